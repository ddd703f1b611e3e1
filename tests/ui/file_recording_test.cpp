#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <vector>

#include "records/csv_export.h"
#include "records/datarec.h"
#include "records/live_capacity.h"
#include "support/small_disk.h"
#include "ui/file_recording.h"
#include "window_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The CSV text the command line writes for the same samples.
std::string CsvOf(const tdatarec& record) {
  std::vector<TSample> samples;
  for (int i = 0; i < record.Count(); ++i) samples.push_back(record.Sample(i));
  return RecordCsv(record.ChannelCount(), samples);
}

class FileRecordingTest : public WindowTest {
 protected:
  void RecordToFile(const std::string& typedName) {
    prompts.ChooseSave(UserPrompts::FileChoice{typedName, 1});
    Find<QAction>("recordtofile1")->trigger();
  }
  // The panel's whole text: the label shows as much of it as fits.
  std::string Storage() const { return Find<QLabel>("storage")->toolTip().toStdString(); }
};

// What the window streams is byte for byte what `--record OUT.csv` writes for the same samples;
// the name gets its extension, recording starts with it, and the panel names the file.
TEST_F(FileRecordingTest, StreamsEveryRecordedSampleAsTheCommandLineDoes) {
  for (const int axes : {1, 3}) {
    SCOPED_TRACE(axes);
    Open(axes);
    Connect();
    EXPECT_FALSE(Button("recbutton")->isChecked());
    const std::string name = Path("run" + std::to_string(axes));
    RecordToFile(name);
    EXPECT_TRUE(Button("recbutton")->isChecked());
    EXPECT_TRUE(window->FileRecorder().Active());
    Pass(20);
    ASSERT_NE(window->LiveRecord(), nullptr);
    ASSERT_GE(window->LiveRecord()->Count(), 10);
    ServeFor(1500, [&] { return Storage().find(" kB") != std::string::npos; });
    EXPECT_NE(Storage().find("to run" + std::to_string(axes) + ".csv "), std::string::npos)
        << Storage();
    window->RecordToFileClick();
    EXPECT_FALSE(window->FileRecorder().Active());
    EXPECT_EQ(ReadAll(name + ".csv"), CsvOf(*window->LiveRecord()));
    // Recording in the window goes on without the file.
    EXPECT_TRUE(Button("recbutton")->isChecked());
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog.filters.size(), 1u);
    EXPECT_EQ(asked[0].dialog.filters[0].pattern, "*.csv");
  }
}

// A cancelled dialog starts nothing, and no file is made before the first sample. Ctrl+Shift+R
// asks as the menu entry does.
TEST_F(FileRecordingTest, NothingIsWrittenWithoutAChoiceOrBeforeTheFirstSample) {
  Open(1);
  Connect();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  prompts.ChooseSave(std::nullopt);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(prompts.Take().size(), 1u);
  EXPECT_FALSE(window->FileRecorder().Active());
  EXPECT_FALSE(Button("recbutton")->isChecked());

  const std::string name = Path("old.csv");
  std::ofstream(name) << "an older file\n";
  RecordToFile(name);
  window->RecordToFileClick();
  EXPECT_EQ(ReadAll(name), "an older file\n");
}

// The user is told once, before the first sample would be pushed out, and not while every
// sample goes to a file anyway.
TEST_F(FileRecordingTest, WarnsOnceBeforeTheLiveRecordDropsItsOldestSamples) {
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile);
    Open(1);
    Connect();
    if (toFile) {
      RecordToFile(Path("all.csv"));
    } else {
      New()->click();
      Button("recbutton")->click();
    }
    ASSERT_NE(window->LiveRecord(), nullptr);
    prompts.Take();
    TSample sample;
    const auto add = [&](int count) {
      for (int i = 0; i < count; ++i) {
        sample.DateTime += 0.2 / 86400;
        window->AppendToLiveRecord(sample);
      }
      QApplication::processEvents();
    };
    add(tdatarec::Capacity - LiveWarningRemaining - window->LiveRecord()->Count() - 1);
    EXPECT_TRUE(prompts.AskedSoFar().empty());
    EXPECT_NE(Storage().find("live record 94 %"), std::string::npos) << Storage();
    if (!toFile) prompts.ExpectMessage();
    add(1);
    add(LiveWarningRemaining + 10);
    const auto asked = prompts.Take();
    if (toFile) {
      EXPECT_TRUE(asked.empty());
      window->RecordToFileClick();
    } else {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_NE(asked[0].text.find("Record to file"), std::string::npos);
    }
    EXPECT_EQ(window->LiveRecord()->Count(), tdatarec::Capacity);
    EXPECT_NE(Storage().find("live record 100 %"), std::string::npos) << Storage();
  }
}

// A real full disk: the user is told once, the panel says so until the disk takes the file again,
// closing asks first, and in the end every sample is in the file once and in order.
TEST_F(FileRecordingTest, AFullDiskIsToldAndTheFileCatchesUpWhenThereIsRoom) {
  const SmallDisk small(Path("disk"));
  if (!small.Why().empty()) GTEST_SKIP() << small.Why();
  const std::string& disk = small.Path();

  Open(3);
  Connect();
  const std::string out = disk + "/rec.csv";
  RecordToFile(out);
  prompts.Take();
  Pass(5);
  ASSERT_TRUE(
      ServeFor(2000, [&] { return window->FileRecorder().Active() && !ReadAll(out).empty(); }));
  small.Fill("filler");
  prompts.ExpectError();
  for (int i = 0; i < 40 && !window->FileRecorder().Failing(); ++i) {
    Pass(5);
    ServeFor(200, [] { return false; });
  }
  ASSERT_TRUE(window->FileRecorder().Failing());
  EXPECT_NE(Storage().find("cannot write rec.csv: No space left on device"), std::string::npos)
      << Storage();
  Pass(5);
  ServeFor(1200, [] { return false; });
  // Told once, not at every retry.
  auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find("No space left on device"), std::string::npos);
  EXPECT_TRUE(ReadAll(out).ends_with("\n"));

  // Closing while readings wait asks first, after the modified live record; No keeps the window.
  prompts.AnswerYesNoAll(UserPrompts::Answer::All);
  prompts.AnswerYesNo(UserPrompts::Answer::No);
  window->show();
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->FileRecorder().Active());

  fs::remove(disk + "/filler");
  ASSERT_TRUE(ServeFor(3000, [&] { return !window->FileRecorder().Failing(); }));
  EXPECT_EQ(Storage().find("cannot write"), std::string::npos) << Storage();
  Pass(3);
  window->RecordToFileClick();
  EXPECT_EQ(ReadAll(out), CsvOf(*window->LiveRecord()));
  EXPECT_TRUE(prompts.ScriptUsedUp());
}

}  // namespace
