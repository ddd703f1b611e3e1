// Recovery copies of modified records: kept while the window runs, dropped when the record no
// longer needs them, offered back after a window died, never taken from a window still running.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "app/command_line.h"
#include "app/window_main.h"
#include "records/datarec.h"
#include "ui/recovery_copies.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

using Answer = UserPrompts::Answer;
using Kind = ScriptedPrompts::Kind;

// Every copy under a state folder, in any run's folder.
std::vector<std::string> CopiesIn(const std::string& stateFolder) {
  std::vector<std::string> copies;
  std::error_code error;
  for (const auto& e : fs::recursive_directory_iterator(stateFolder, error)) {
    if (e.path().extension() == ".ivx") copies.push_back(e.path().string());
  }
  return copies;
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class RecoveryCopiesTest : public WindowTest {
 protected:
  std::string State() const { return Path("state"); }
  std::vector<std::string> Copies() const { return CopiesIn(State()); }
};

TEST_F(RecoveryCopiesTest, CopiesFollowTheModifiedRecordsAndGoWhenTheyAreSavedClearedOrRemoved) {
  Open(3);
  window->StartRecoveryCopies(State());
  Connect();
  New()->click();
  Button("recbutton")->click();
  Pass(3);
  window->WriteRecoveryCopies();
  const auto copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(tdatarec::LoadFromFile(copies[0])->Count(), window->LiveRecord()->Count());
  // A copy is written again only when its record changed.
  const ino_t first = Inode(copies[0]);
  window->WriteRecoveryCopies();
  EXPECT_EQ(Inode(copies[0]), first);
  Pass(1);
  window->WriteRecoveryCopies();
  EXPECT_NE(Inode(copies[0]), first);
  EXPECT_EQ(tdatarec::LoadFromFile(copies[0])->Count(), window->LiveRecord()->Count());

  // Clear: the live record holds no changes any more, and its copy goes without a new write.
  prompts.AnswerYesNo(Answer::Yes);
  Button("clrbutton")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Copies().empty(); }, 3000));

  // Save as a raw file.
  Pass(2);
  window->WriteRecoveryCopies();
  ASSERT_EQ(Copies().size(), 1u);
  prompts.ChooseSave(UserPrompts::FileChoice{Path("saved.ivx"), 1});
  Button("savebutton")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Copies().empty(); }, 3000));

  // An archived live record that is removed unsaved.
  Pass(2);
  New()->click();
  window->WriteRecoveryCopies();
  ASSERT_EQ(Copies().size(), 1u);
  List()->setCurrentIndex(1);
  prompts.AnswerYesNo(Answer::Yes);
  Button("removebutton")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Copies().empty(); }, 3000));

  // A normal close after the close query drops every copy.
  Pass(2);
  window->WriteRecoveryCopies();
  ASSERT_EQ(Copies().size(), 1u);
  window->show();
  prompts.AnswerYesNoAll(Answer::No);
  window->close();
  EXPECT_EQ(Copies().size(), 1u);  // the user kept the window open
  prompts.AnswerYesNoAll(Answer::Yes);
  window->close();
  EXPECT_TRUE(Copies().empty());
  window.reset();
  // Nothing of the run is left.
  EXPECT_TRUE(fs::is_empty(State() + "/recovery"));
}

// A window of the program, run by a child process of these tests: it records from the simulated
// meter after New and Record were clicked, until it is killed or signalled.
TEST(RecoveryChild, RecordsUntilItEnds) {
  if (std::getenv("IVX_RECOVERY_CHILD") == nullptr) GTEST_SKIP() << "the recovery tests' child";
  EnsureQtApp();
  ScriptedPrompts prompts;
  CommandLine commandLine;
  commandLine.simulateAxes = 3;
  WindowProgram program(commandLine, &prompts);
  TForm1& window = program.Window();
  window.show();
  auto* newButton = window.findChild<QPushButton*>("newbutton");
  ASSERT_TRUE(QTest::qWaitFor([&] { return newButton->isEnabled(); }, 10000));
  QTest::mouseClick(newButton, Qt::LeftButton);
  QTest::mouseClick(window.findChild<QPushButton*>("recbutton"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.LiveRecord()->Count() >= 2; }, 10000));
  std::puts("recording");
  std::fflush(stdout);
  QApplication::exec();
}

// Windows of the program started the way main() starts them, with scripted prompts, beside
// children that are killed.
class RecoveryAcrossRunsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureQtApp(); }
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    state_ = dir_.filePath("state").toStdString();
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    ResetDeviceHandle();
  }
  void TearDown() override {
    unsetenv("XDG_STATE_HOME");
    ResetDeviceHandle();
  }

  void StartChild(QProcess& child) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("IVX_RECOVERY_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RecoveryChild.*"});
    ASSERT_TRUE(child.waitForStarted(5000));
    std::string out;
    while (out.find("recording") == std::string::npos) {
      ASSERT_TRUE(child.waitForReadyRead(20000)) << out << child.readAllStandardError().data();
      out += child.readAllStandardOutput().toStdString();
    }
  }
  static void Signal(QProcess& child, int signal) {
    ::kill(static_cast<pid_t>(child.processId()), signal);
    ASSERT_TRUE(child.waitForFinished(10000));
  }
  // A window without a meter, as the program starts it.
  static std::unique_ptr<WindowProgram> StartWindow(ScriptedPrompts& prompts) {
    CommandLine commandLine;
    commandLine.port = "/nonexistent/port";
    return std::make_unique<WindowProgram>(commandLine, &prompts);
  }
  std::vector<std::string> Copies() const { return CopiesIn(state_ + "/induvantix"); }

  QTemporaryDir dir_;
  std::string state_;
};

TEST_F(RecoveryAcrossRunsTest, AKilledWindowsRecordsComeBackOnceAndNeverFromARunningOne) {
  QProcess child;
  StartChild(child);
  // The copy of the live record, at most ten seconds after recording began.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Copies().size() == 1; }, 15000));

  // The child still runs: its copies are not ours to take.
  ScriptedPrompts besidePrompts;
  auto beside = StartWindow(besidePrompts);
  EXPECT_TRUE(besidePrompts.AskedSoFar().empty());
  EXPECT_EQ(beside->Window().Records().Count(), 0);

  Signal(child, SIGKILL);
  ScriptedPrompts prompts;
  prompts.AnswerYesNo(Answer::Yes);
  auto program = StartWindow(prompts);
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, Kind::YesNo);
  EXPECT_EQ(asked[0].text, "Recordings of an earlier run were not saved. Recover them?");
  TForm1& window = program->Window();
  ASSERT_EQ(window.Records().Count(), 1);
  EXPECT_EQ(window.Records().Text(0).rfind("Recovered 20", 0), 0u) << window.Records().Text(0);
  EXPECT_EQ(window.Records().Text(0).size(), std::string("Recovered 2026-12-17 10:15:30").size());
  const tdatarec* record = window.Records().Record(0);
  EXPECT_TRUE(record->Modified());
  EXPECT_EQ(record->ChannelCount(), 3);
  EXPECT_GE(record->Count(), 2);
  EXPECT_EQ(window.SelectedIndex(), 0);
  // The dead run's copy is now this window's copy, and nobody else's.
  const auto copies = Copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(fs::path(copies[0]).parent_path().string(), window.Recovery()->RunFolder());
  EXPECT_TRUE(besidePrompts.AskedSoFar().empty());

  // A normal close: the close query asks about the recovered record, then its copy goes.
  window.show();
  prompts.AnswerYesNoAll(Answer::Yes);
  window.close();
  EXPECT_TRUE(Copies().empty());
  program.reset();
  beside.reset();

  ScriptedPrompts laterPrompts;
  auto later = StartWindow(laterPrompts);
  EXPECT_TRUE(laterPrompts.AskedSoFar().empty());
}

TEST_F(RecoveryAcrossRunsTest, SigtermWritesTheCopiesAndNoDeletesThem) {
  QProcess child;
  StartChild(child);
  // Well before the first ten seconds: only the signal can have written the copy.
  EXPECT_TRUE(Copies().empty());
  Signal(child, SIGTERM);
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(Copies().size(), 1u);
  EXPECT_GE(tdatarec::LoadFromFile(Copies()[0])->Count(), 2);

  ScriptedPrompts prompts;
  prompts.AnswerYesNo(Answer::No);
  auto program = StartWindow(prompts);
  EXPECT_EQ(prompts.Take().size(), 1u);
  EXPECT_EQ(program->Window().Records().Count(), 0);
  EXPECT_TRUE(Copies().empty());
  program.reset();

  ScriptedPrompts laterPrompts;
  auto later = StartWindow(laterPrompts);
  EXPECT_TRUE(laterPrompts.AskedSoFar().empty());
}

}  // namespace
