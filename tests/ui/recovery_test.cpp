// Recovery copies of modified records: kept while the window runs, dropped when the record no
// longer needs them, offered back after a window died, never taken from a window still running.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/command_line.h"
#include "app/window_main.h"
#include "records/datarec.h"
#include "support/process_signal.h"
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

// An unsaved manual table is copied as records are, comes back after a run that did not close
// normally, and its copy goes once it is saved.
TEST_F(RecoveryCopiesTest, AnUnsavedManualTableIsCopiedAndComesBack) {
  Open(3);
  window->StartRecoveryCopies(State());
  Connect();
  Button("BitBtn1")->click();
  Button("BitBtn1")->click();
  auto* grid = Find<QTableWidget>("manual");
  grid->item(1, 4)->setText("probe\tat 5 cm\\");
  const ManualTable table = window->Table();
  ASSERT_EQ(table.Cell(2, 5), "probe\tat 5 cm\\");
  window->WriteRecoveryCopies();
  const std::string run = window->Recovery()->RunFolder();
  EXPECT_TRUE(fs::exists(run + "/table.txt"));
  EXPECT_TRUE(Copies().empty());  // no record was modified

  // The window ends without its close query, as at a crash or a logout.
  Open(3);
  prompts.AnswerYesNo(Answer::Yes);
  window->StartRecoveryCopies(State());
  EXPECT_EQ(prompts.Take().at(0).text, RecoveryCopies::Question);
  ASSERT_EQ(window->Table().RowCount(), table.RowCount());
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < ManualTable::ColumnCount; ++c) {
      EXPECT_EQ(window->Table().Cell(r, c), table.Cell(r, c)) << r << "," << c;
    }
  }
  EXPECT_EQ(Find<QTableWidget>("manual")->item(1, 4)->text(), "probe\tat 5 cm\\");
  EXPECT_TRUE(window->Table().Modified());
  const std::string ownCopy = window->Recovery()->RunFolder() + "/table.txt";
  EXPECT_TRUE(fs::exists(ownCopy));

  prompts.ChooseSave(UserPrompts::FileChoice{Path("table"), 1});
  Button("BitBtn11")->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !fs::exists(ownCopy); }, 3000));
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
    SignalProcess(child, signal);
    ASSERT_TRUE(child.waitForFinished(10000));
  }
  // A window without a meter, as the program starts it; with Qt's own boxes when no prompts are
  // given.
  static std::unique_ptr<WindowProgram> StartWindow(UserPrompts* prompts) {
    CommandLine commandLine;
    commandLine.port = "/nonexistent/port";
    return std::make_unique<WindowProgram>(commandLine, prompts);
  }
  static std::unique_ptr<WindowProgram> StartWindow(ScriptedPrompts& prompts) {
    return StartWindow(static_cast<UserPrompts*>(&prompts));
  }
  // The folder of an earlier run that ended without closing, as the program names it.
  std::string EarlierRunFolder(const std::string& id) const {
    const std::string folder = state_ + "/induvantix/recovery/run-" + id;
    fs::create_directories(folder);
    return folder;
  }
  // A record of a three-axis meter, 300 samples a second apart, saved at path.
  static void SaveRecord(const std::string& path) {
    auto record = tdatarec::CreateEmpty(3, 0, 20, 0);
    for (int i = 0; i < 300; ++i) {
      record->AddSample(TSample{45000.5 + i / 86400.0, {1.0 + i % 7, 2, 3}});
    }
    record->SaveToFile(path);
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

// Yes, Return, Escape and the title bar's close button all keep the work of the earlier run; only
// the No button deletes it.
TEST_F(RecoveryAcrossRunsTest, OnlyTheNoButtonDeletesTheCopiesOfAnEarlierRun) {
  const struct {
    const char* what;
    std::function<void(QMessageBox*)> act;
    bool recovered;
  } cases[] = {
      {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, true},
      {"close button", [](QMessageBox* box) { box->close(); }, true},
      {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, true},
      {"No", [](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SaveRecord(EarlierRunFolder("Ab12Cd") + "/1.ivx");
    QString asked;
    WhenShown<QMessageBox>([&](QMessageBox* box) {
      asked = box->text();
      c.act(box);
    });
    auto program = StartWindow(nullptr);
    EXPECT_EQ(asked, RecoveryCopies::Question);
    EXPECT_EQ(program->Window().Records().Count(), c.recovered ? 1 : 0);
    EXPECT_EQ(Copies().size(), c.recovered ? 1u : 0u);
    program.reset();
    fs::remove_all(state_);
  }
}

// A copy that cannot be read is moved aside, kept byte for byte, and named to the user; the ones
// that can be read come back. It is not offered again.
TEST_F(RecoveryAcrossRunsTest, CopiesThatCannotBeReadAreKeptAndNamed) {
  const std::string run = EarlierRunFolder("dAm4g3");
  SaveRecord(run + "/1.ivx");
  WriteFile(run + "/2.ivx", "IVX but not a record file");
  WriteFile(run + "/table.txt", "1\t2\n");  // too few columns for a manual table
  ScriptedPrompts prompts;
  prompts.AnswerYesNo(Answer::Yes);
  prompts.ExpectMessage();
  auto program = StartWindow(prompts);
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 2u);
  const std::string aside = state_ + "/induvantix/recovery/unreadable/";
  EXPECT_EQ(asked[1].text, "These recovery copies could not be read and were kept:\n" + aside +
                               "run-dAm4g3-2.ivx\n" + aside + "run-dAm4g3-table.txt");
  EXPECT_EQ(ReadFile(aside + "run-dAm4g3-2.ivx"), "IVX but not a record file");
  EXPECT_EQ(ReadFile(aside + "run-dAm4g3-table.txt"), "1\t2\n");
  EXPECT_EQ(program->Window().Records().Count(), 1);
  EXPECT_FALSE(fs::exists(run));

  TForm1& window = program->Window();
  window.show();
  prompts.AnswerYesNoAll(Answer::Yes);
  window.close();
  program.reset();
  ScriptedPrompts laterPrompts;
  auto later = StartWindow(laterPrompts);
  EXPECT_TRUE(laterPrompts.AskedSoFar().empty());
  EXPECT_TRUE(fs::exists(aside + "run-dAm4g3-2.ivx"));
}

// A window numbers its copies 1, 2, ... as its records get modified: the ninth and the tenth come
// back as well as the first.
TEST_F(RecoveryAcrossRunsTest, CopiesOfEveryNumberComeBack) {
  const std::string run = EarlierRunFolder("n1neT0");
  for (const char* number : {"1", "9", "10"}) {
    SaveRecord(run + "/" + number + ".ivx");
    WriteFile(run + "/" + number + ".name", std::string("record ") + number);
  }
  ScriptedPrompts prompts;
  prompts.AnswerYesNo(Answer::Yes);
  auto program = StartWindow(prompts);
  EXPECT_EQ(prompts.Take().size(), 1u);
  std::vector<std::string> texts;
  const RecordList& records = program->Window().Records();
  for (int i = 0; i < records.Count(); ++i) texts.push_back(records.Text(i));
  // Taken back by number, each placed at the top as the list places new records: 10 before 9.
  EXPECT_EQ(texts, (std::vector<std::string>{"record 10", "record 9", "record 1"}));
}

// Where no copy can be kept the user hears so at start, and the window works on.
TEST_F(RecoveryAcrossRunsTest, AStateFolderThatCannotBeWrittenIsToldAtStart) {
  fs::create_directories(state_);
  WriteFile(state_ + "/induvantix", "a file where the program's folder belongs");
  ScriptedPrompts prompts;
  prompts.ExpectMessage();
  auto program = StartWindow(prompts);
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].kind, Kind::Message);
  EXPECT_EQ(asked[0].text,
            "Recordings and the manual table cannot be kept for recovery after a crash: " + state_ +
                "/induvantix/recovery: Not a directory. Save your work yourself.");
  EXPECT_EQ(program->Window().Recovery()->RunFolder(), "");
}

// A loaded record whose view was only paged comes back under its own name, its view as it was;
// a live record has no name of its own and comes back under its time.
TEST_F(RecoveryAcrossRunsTest, ALoadedRecordComesBackUnderItsName) {
  const std::string file = dir_.filePath("field day.ivx").toStdString();
  SaveRecord(file);
  ScriptedPrompts prompts;
  auto program = StartWindow(prompts);
  TForm1& window = program->Window();
  window.LoadRecordFile(file);
  window.show();
  QTest::mouseClick(window.findChild<QPushButton*>("BitBtn7"), Qt::LeftButton);  // ">|"
  const tdatarec* loaded = window.Records().Record(0);
  ASSERT_TRUE(loaded->Modified());
  const double viewStart = loaded->ViewStart();
  window.WriteRecoveryCopies();
  program.reset();  // ends without the close query, as after SIGTERM

  prompts.AnswerYesNo(Answer::Yes);
  auto again = StartWindow(prompts);
  ASSERT_EQ(again->Window().Records().Count(), 1);
  EXPECT_EQ(again->Window().Records().Text(0), "field day");
  EXPECT_DOUBLE_EQ(again->Window().Records().Record(0)->ViewStart(), viewStart);
  EXPECT_TRUE(again->Window().Records().Record(0)->Modified());
}

}  // namespace
