// Titles as the X server shows them: the platform may add to a window's title what windowTitle()
// does not report, so the title is read back from the server with xprop. Runs under Xvfb (xcb).
#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "app/window_main.h"
#include "ui/main_window.h"
#include "ui/qt_user_prompts.h"

namespace {

QString ServerTitle(const QWidget& window) {
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_NAME"});
  if (!xprop.waitForFinished(10000)) return "(xprop did not answer)";
  // _NET_WM_NAME(UTF8_STRING) = "Load data"
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  const qsizetype open = out.indexOf('"');
  return open < 0 ? out : out.mid(open + 1, out.lastIndexOf('"') - open - 1);
}

// Runs ask() and, once its modal window is up, takes the window's title from the server and
// closes the window without a choice.
std::string TitleOfModal(const std::function<void()>& ask) {
  QString title = "(no modal window)";
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    poll.stop();
    title = ServerTitle(*modal);
    modal->close();
  });
  poll.start(50);
  ask();
  return title.toStdString();
}

TEST(WindowTitlesX11, DialogsAndBoxesShowExactlyTheirTitles) {
  static int argc = 1;
  static char name[] = "ui_x11_tests";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ConfigureApplication();

  QWidget owner;
  owner.setWindowTitle(TForm1::Title);
  owner.show();
  QtUserPrompts prompts(&owner);
  const UserPrompts::FileDialog load{"Load data", {{"raw data (*.ivx)", "*.ivx"}}, 1, ""};
  const UserPrompts::FileDialog save{"Save/export data", {{"Raw data (*.ivx)", "*.ivx"}}, 1, "x"};
  const UserPrompts::FileDialog table{"Save table", {{"Excel (*.xls)", "*.xls"}}, 1, ""};

  EXPECT_EQ(ServerTitle(owner).toStdString(), "Induvantix 2000 USB  v. 3.03");
  EXPECT_EQ(TitleOfModal([&] { prompts.AskOpenFile(load); }), "Load data");
  EXPECT_EQ(TitleOfModal([&] { prompts.AskSaveFile(save); }), "Save/export data");
  EXPECT_EQ(TitleOfModal([&] { prompts.AskSaveFile(table); }), "Save table");
  EXPECT_EQ(TitleOfModal([&] { prompts.AskYesNo("Delete all data from table?"); }), "Warning");
  EXPECT_EQ(TitleOfModal([&] { prompts.ShowError("disk full"); }), "Induvantix 2000 USB  v. 3.03");
}

}  // namespace
