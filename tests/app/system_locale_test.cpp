#include "app/system_locale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The separators as a child process of these tests finds them in its environment's locale: Qt
// reads the system locale once per process.
TEST(SystemLocaleChild, PrintsTheSeparators) {
  if (std::getenv("IVX_LOCALE_CHILD") == nullptr) GTEST_SKIP() << "the locale tests' child";
  const LocaleSeparators separators = SystemLocaleSeparators();
  std::printf("[%c%c]\n", separators.Decimal, separators.Time);
}

// The decimal separator of the locale's numbers, and the time separator as the character after
// the hours of its short time format.
TEST(SystemLocale, SeparatorsComeFromTheLocalesNumbersAndTimes) {
  int argc = 1;
  char name[] = "app_system_locale_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const struct {
    const char* locale;
    const char* separators;  // decimal, then time
  } cases[] = {
      {"C", "[.:]"},            // HH:mm:ss
      {"en_US.UTF-8", "[.:]"},  // h:mm AP
      {"de_DE.UTF-8", "[,:]"},  // HH:mm
      {"fi_FI.UTF-8", "[,.]"},  // H.mm
      {"fr_CA.UTF-8", "[,:]"},  // HH 'h' mm: a word follows the hours, not a separator
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("IVX_LOCALE_CHILD", "1");
    env.insert("LC_ALL", c.locale);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SystemLocaleChild.*"});
    ASSERT_TRUE(child.waitForFinished(20000));
    const std::string out = child.readAllStandardOutput().toStdString();
    EXPECT_NE(out.find(c.separators), std::string::npos) << out;
  }
}

}  // namespace
