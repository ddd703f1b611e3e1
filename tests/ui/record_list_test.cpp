/*
 * Works the window's record list through its buttons and checks the entry texts, the selection,
 * the files on disk and the questions put to the user. Scripted prompts stand in for the dialogs:
 * an answer or an expected message is queued before the click that needs it, and Take() afterwards
 * hands over what was asked and starts a new log. A live record takes a fixed order of calls: open
 * the window, connect the meter, click New, click Record, then let samples arrive. Tests that need
 * a file to load first make one with a window of their own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <optional>
#include <string>
#include <utility>

#include "export_test_support.h"

#include "records/datarec.h"
#include "support/recording_spreadsheet.h"
#include "window_fixture.h"

namespace {

using Kind = ScriptedPrompts::Kind;
using Answer = UserPrompts::Answer;
using Texts = std::vector<std::string>;

// The helpers build on each other: MakeRecordFile uses OpenWithLiveRecord and SaveSelected, and
// leaves no window behind, so a test calls Open again after it.
class RecordListTest : public WindowTest {
 protected:
  // An online three-axis meter and a live record holding `samples` samples.
  void OpenWithLiveRecord(int samples) {
    Open(3);
    Connect();
    // Comes after Connect, because New makes no live record without a meter.
    New()->click();
    Button("recbutton")->click();
    Pass(samples);
  }

  // Saves the selected entry; filter counts from 1 in the order raw, text, Excel, CSV. The prompt
  // stays in the log for the caller to take.
  void SaveSelected(const std::string& name, int filter) {
    prompts.ChooseSave(UserPrompts::FileChoice{Path(name), filter});
    Button("savebutton")->click();
  }

  // Writes a record file of a few samples and returns its path.
  std::string MakeRecordFile(const std::string& name) {
    OpenWithLiveRecord(2);
    SaveSelected(name, 1);
    // Empties the log, so that the test's own Take() does not begin with this save.
    prompts.Take();
    // The window goes first, so none exists while the device handle is reset, and the next Open
    // starts without a meter.
    window.reset();
    ResetDeviceHandle();
    return Path(name + ".ivx");
  }

  // Loads path through the dialog; refused, it expects the error message.
  void Load(const std::string& path, bool refused = false) {
    prompts.ChooseOpen(UserPrompts::FileChoice{path, 1});
    // A refused load asks two things in turn, the file and then the error, so both are queued
    // before the click.
    if (refused) prompts.ExpectError();
    Button("BitBtn10")->click();
  }

  void Select(int index) { List()->setCurrentIndex(index); }

  // Returns at most the given number of bytes. A file that cannot be opened gives an empty array,
  // which fails the comparison with any expected signature.
  QByteArray Head(const std::string& path, qsizetype bytes) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.read(bytes) : QByteArray();
  }
};

TEST_F(RecordListTest, NewArchivesTheLiveEntryWithNumbersThatAreNeverReused) {
  Open(1);
  Connect();
  // The first New adds " Live". The second renames it "Live1" and puts a new " Live" on top, and
  // the third makes that one "Live2".
  for (int i = 0; i < 3; ++i) New()->click();
  EXPECT_EQ(Entries(), (Texts{" Live", "Live2", "Live1"}));
  EXPECT_EQ(List()->currentIndex(), 0);
  EXPECT_EQ(window->LiveRecord(), window->Records().Record(0));
  EXPECT_TRUE(Button("recbutton")->isEnabled());
  // The live entry: Clear and Save yes, Remove and the whole-record toggle no.
  EXPECT_TRUE(Button("clrbutton")->isEnabled());
  EXPECT_TRUE(Button("savebutton")->isEnabled());
  EXPECT_FALSE(Button("removebutton")->isEnabled());
  EXPECT_FALSE(Button("SpeedButton1")->isEnabled());

  Select(1);
  EXPECT_TRUE(Button("removebutton")->isEnabled());
  // Archived without samples: the whole record is in view already, and the toggle says so.
  EXPECT_FALSE(Button("SpeedButton1")->isEnabled());
  EXPECT_TRUE(Button("SpeedButton1")->toolTip().contains("whole record is in view"));
  // Clear belongs to the live entry alone, Remove to the archived ones.
  EXPECT_FALSE(Button("clrbutton")->isEnabled());
  Button("removebutton")->click();  // not modified: no question
  EXPECT_EQ(Entries(), (Texts{" Live", "Live1"}));
  // The selection moves to the entry above the removed one, from index 1 to 0.
  EXPECT_EQ(List()->currentIndex(), 0);

  New()->click();
  // The number 2 is free again after the removal, yet the entry archived now becomes "Live3".
  EXPECT_EQ(Entries(), (Texts{" Live", "Live3", "Live1"}));
}

TEST_F(RecordListTest, AnEntryThatStoppedBeingLiveKeepsItsText) {
  OpenWithLiveRecord(1);
  // Kept to show later that the entry further down is still this same record and not a copy.
  tdatarec* former = window->LiveRecord();
  // Not recording: the live role ends with the meter (a recording would wait for it).
  Button("recbutton")->click();
  Unplug(true);
  // The loss of the meter is noticed only as time passes, so the live record is checked after
  // this.
  Pass(2);
  ASSERT_EQ(window->LiveRecord(), nullptr);
  // New without a meter makes no live record and says nothing.
  window->newbuttonClick();
  EXPECT_EQ(Entries(), Texts{" Live"});
  EXPECT_EQ(window->LiveRecord(), nullptr);

  // Back online, New renames only a current live entry: two entries read " Live".
  Unplug(false);
  Connect();
  New()->click();
  EXPECT_EQ(Entries(), (Texts{" Live", " Live"}));
  EXPECT_EQ(window->Records().Record(1), former);
  EXPECT_EQ(window->LiveRecord(), window->Records().Record(0));
  New()->click();
  // Only the current live entry is renamed. It gets number 1, since the former one never took a
  // number.
  EXPECT_EQ(Entries(), (Texts{" Live", "Live1", " Live"}));
}

TEST_F(RecordListTest, SaveWritesEachKindAndOffersTheLastFilterAgain) {
  OpenWithLiveRecord(3);
  // Makes sure that the cleared flag checked at the end is the work of a save.
  ASSERT_TRUE(window->LiveRecord()->Modified());

  const struct {
    int filter;
    const char* file;
    QByteArray head;
  } cases[] = {{2, "a.txt", QByteArray("Time\tX\tY\tZ\r\n")},
               {3, "b.xls", QByteArray("PK")},
               {4, "d.csv", QByteArray("time,elapsed_s,x_mT,y_mT,z_mT,magnitude_mT\n")},
               {1, "c.ivx", QByteArray("\x99\xD6\x2B\x01", 4)}};
  // The filter the dialog should start with: 1 at first, then the one used before. The rows choose
  // 2, 3, 4, 1, so the dialogs offer 1, 2, 3, 4.
  int offered = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A bare name gets the extension of the chosen filter.
    SaveSelected(std::string(c.file).substr(0, 1), c.filter);
    const auto asked = prompts.Take();
    // Stops here if nothing was asked, since asked[0] is read next.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dialog.title, "Save/export data");
    // The entry text " Live" begins with a blank; the suggested file name does not.
    EXPECT_EQ(asked[0].dialog.fileName, "Live");
    EXPECT_EQ(asked[0].dialog.filterIndex, offered);
    ASSERT_EQ(asked[0].dialog.filters.size(), 4u);
    EXPECT_EQ(asked[0].dialog.filters[2].description, "Excel (*.xls)");
    EXPECT_EQ(asked[0].dialog.filters[3].description, "CSV (*.csv)");
    EXPECT_EQ(asked[0].dialog.filters[3].pattern, "*.csv");
    // Every filter in the wording and order the dialog has always had.
    const std::pair<std::string, std::string> filters[] = {
        {"Raw data (*.ivx)", "*.ivx"},
        {"Text file with tab separators (*.txt)", "*.txt"},
        {"Excel (*.xls)", "*.xls"},
        {"CSV (*.csv)", "*.csv"}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(asked[0].dialog.filters[i].description, filters[i].first) << i;
      EXPECT_EQ(asked[0].dialog.filters[i].pattern, filters[i].second) << i;
    }
    // Only the first bytes are compared, enough to tell the kinds apart: the .xls file starts with
    // "PK", the signature of a zip archive.
    EXPECT_EQ(Head(Path(c.file), c.head.size()), c.head);
    offered = c.filter;
  }
  // Only the raw save clears the modified flag; the entry text stays.
  EXPECT_FALSE(window->LiveRecord()->Modified());
  EXPECT_EQ(Entries(), Texts{" Live"});

  // A cancelled dialog ends the save: one prompt is logged and no message follows.
  prompts.ChooseSave(std::nullopt);
  Button("savebutton")->click();
  EXPECT_EQ(prompts.Take().size(), 1u);
}

TEST_F(RecordListTest, ATypedExtensionOfAKindWeWriteDecidesTheKindWhateverTheFilter) {
  OpenWithLiveRecord(3);
  const QByteArray raw("\x99\xD6\x2B\x01", 4), text("Time\t"), zip("PK"), csv("time,");
  const struct {
    const char* typed;
    // Decides only when the typed extension is none of ours: "g" with filter 2 becomes "g.txt",
    // and "h.dat" with filter 4 keeps its name but holds CSV.
    int filter;
    // The spelling stays as typed, although case does not matter for the kind: "e.XLS" is written
    // as a workbook under exactly that name.
    const char* file;  // written under this name
    QByteArray head;   // with this kind's signature
  } cases[] = {
      {"a.csv", 1, "a.csv", csv},   {"b.ivx", 4, "b.ivx", raw}, {"c.txt", 3, "c.txt", text},
      {"d.xlsx", 1, "d.xlsx", zip}, {"e.XLS", 2, "e.XLS", zip}, {"f.Csv", 2, "f.Csv", csv},
      {"g", 2, "g.txt", text},      {"h.dat", 4, "h.dat", csv}, {"i.v2", 1, "i.v2", raw},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " with filter " + std::to_string(c.filter));
    SaveSelected(c.typed, c.filter);
    EXPECT_EQ(prompts.Take().size(), 1u);
    EXPECT_EQ(Head(Path(c.file), c.head.size()), c.head);
  }
  // The dialog offers the filter chosen last, not the kind the name made.
  prompts.ChooseSave(std::nullopt);
  Button("savebutton")->click();
  // The last row chose filter 1.
  EXPECT_EQ(prompts.Take()[0].dialog.filterIndex, 1);
  // One file for each of the nine rows. Hidden files are counted too, so a temporary file left
  // behind would show.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 9);
}

TEST_F(RecordListTest, AFailedSaveNamesFileAndReasonAndKeepsTheRecordModified) {
  OpenWithLiveRecord(3);
  // A folder that already has the name the save will use, for the "is a directory" case.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ivx"));
  QFile earlier(QString::fromStdString(Path("kept.ivx")));
  ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
  earlier.write("earlier");
  earlier.close();
  const struct {
    const char* name;
    int filter;
    rlim_t sizeLimit;  // 0: none
    std::string message;
  } cases[] = {
      {"missing/x", 1, 0, "Cannot save " + Path("missing/x.ivx") + ": no such file or directory"},
      {"missing/x", 2, 0, "Cannot save " + Path("missing/x.txt") + ": no such file or directory"},
      {"missing/x", 3, 0, "Cannot save " + Path("missing/x.xls") + ": no such file or directory"},
      {"folder", 1, 0, "Cannot save " + Path("folder.ivx") + ": is a directory"},
      // A disk that fills up part way; the record file is larger than this.
      {"kept", 1, 100, "Cannot save " + Path("kept.ivx") + ": file too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    prompts.ChooseSave(UserPrompts::FileChoice{Path(c.name), c.filter});
    prompts.ExpectError();
    {
      // Lives only inside this block, so the size limit is lifted again before the results are
      // checked. It is optional because most rows set no limit.
      std::optional<export_test::FileSizeLimit> limit;
      if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
      Button("savebutton")->click();
    }
    const auto asked = prompts.Take();
    // The file dialog first, then the error.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, Kind::Error);
    EXPECT_EQ(asked[1].text, c.message);
    // The busy cursor has to be taken back on the failure path as well.
    EXPECT_EQ(prompts.BusyDepth(), 0);
    // If a failed save cleared the flag, the window would later close without asking and the
    // samples would be lost.
    EXPECT_TRUE(window->LiveRecord()->Modified());
  }
  // The save that broke off at 100 bytes must leave the earlier file of that name whole.
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), "earlier");
  // Nothing else may remain in the folder, neither a partial file nor a hidden temporary one.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"folder.ivx", "kept.ivx"}));
  // The close query still asks about the record.
  prompts.AnswerYesNoAll(Answer::No);
  // No keeps the window open, so close() returns false.
  EXPECT_FALSE(window->close());
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, " Live is modified, continue without saveing?");
}

TEST_F(RecordListTest, ASaveDoesNotFollowAnotherUsersLinkInAStickyFolder) {
  // Only root may give a link to another user, which lchown does below.
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  OpenWithLiveRecord(3);
  const std::string shared = Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  // mkdir has its mode cut down by the umask, so the sticky bit and write access for everyone are
  // set separately.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string own = shared + "/own.ivx";
  // A link of the user's own in the same folder, which a save does follow, as checked at the end.
  ASSERT_EQ(::symlink(Path("mine.ivx").c_str(), own.c_str()), 0);
  int filter = 0;
  // In the order of the filters, so ++filter picks the matching kind: 1 for ".ivx" up to 4 for
  // ".csv".
  for (const std::string ext : {".ivx", ".txt", ".xls", ".csv"}) {
    SCOPED_TRACE(ext);
    const std::string foreign = shared + "/foreign" + ext, victim = Path("victim" + ext);
    ASSERT_EQ(::symlink(victim.c_str(), foreign.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it to a target that does not
    // exist.
    ASSERT_EQ(::lchown(foreign.c_str(), 4244, 4244), 0);
    prompts.ChooseSave(UserPrompts::FileChoice{foreign, ++filter});
    prompts.ExpectError();
    Button("savebutton")->click();
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "Cannot save " + foreign + ": not following " + foreign +
                                 ", another user's symbolic link in a sticky, world-writable "
                                 "folder");
    // The target was absent before, so its presence would mean that the save wrote through the
    // link.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(victim)));
  }
  SaveSelected("shared/own.ivx", 1);
  EXPECT_EQ(prompts.Take().size(), 1u);
  // The data arrived in the link's target, outside the shared folder.
  EXPECT_EQ(Head(Path("mine.ivx"), 4), QByteArray("\x99\xD6\x2B\x01", 4));
}

TEST_F(RecordListTest, WithoutTheSpreadsheetTheWorkbookSaveSaysSoAndRestoresTheCursor) {
  RecordingSpreadsheet refusing;
  refusing.refuseStart = true;
  // Set before the window opens, so that the refusing spreadsheet is in place from the start.
  sheet = &refusing;
  OpenWithLiveRecord(1);
  prompts.ChooseSave(UserPrompts::FileChoice{Path("w"), 3});
  // This refusal comes as a plain message, unlike the failed saves above, which report an error.
  prompts.ExpectMessage();
  Button("savebutton")->click();
  const auto asked = prompts.Take();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text, "Can''t open Excel");
  EXPECT_EQ(prompts.BusyDepth(), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("w.xls"))));
}

TEST_F(RecordListTest, LoadPlacesTheRecordBelowALiveOneAndRefusesForeignFiles) {
  const std::string file = MakeRecordFile("rec");
  Open(3);
  Load(file);
  // The entry is named after the file, without folder and extension.
  EXPECT_EQ(Entries(), Texts{"rec"});
  EXPECT_EQ(List()->currentIndex(), 0);
  EXPECT_EQ(window->Records().Record(0)->Count(), 2);
  EXPECT_FALSE(window->Records().Record(0)->Modified());
  EXPECT_EQ(prompts.Take()[0].dialog.title, "Load data");

  Connect();
  New()->click();
  Load(file);
  // Equal names are allowed. The live entry stays at index 0 and the newly loaded record goes in
  // at 1, above the one loaded earlier.
  EXPECT_EQ(Entries(), (Texts{" Live", "rec", "rec"}));
  EXPECT_EQ(List()->currentIndex(), 1);

  // Clears the log of the second load, so that each refused file below accounts for exactly two
  // prompts.
  prompts.Take();
  // Each refused file is named with the reason, as a failed save is.
  const auto writeFile = [this](const std::string& name, const QByteArray& bytes) {
    QFile f(QString::fromStdString(Path(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  writeFile("foreign.ivx", "not a record file at all");
  // The magic number, one axis and two samples announced, but only one there.
  writeFile("cut.ivx",
            QByteArray("\x99\xD6\x2B\x01\x01\0\0\0\x02\0\0\0", 12) + QByteArray(16, '\0'));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ivx"));
  const struct {
    std::string file;
    std::string reason;
  } refused[] = {{"foreign.ivx", "not a record file"},
                 {"cut.ivx", "damaged record file (it is cut short)"},
                 {"folder.ivx", "is a directory"},
                 {"gone.ivx", "no such file or directory"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.file);
    Load(Path(r.file), true);
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, Kind::Error);
    EXPECT_EQ(asked[1].text, "Cannot load " + Path(r.file) + ": " + r.reason);
    // A refused file leaves the list as it was.
    EXPECT_EQ(Entries(), (Texts{" Live", "rec", "rec"}));
  }

  // A FIFO is refused without waiting for a writer.
  {
    // An ordinary open of a FIFO for reading blocks until something opens it for writing, which
    // would freeze the window here.
    GuardedFifo fifo(Path("fifo.ivx"));
    Load(fifo.Path(), true);
    EXPECT_FALSE(fifo.Released());
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "Cannot load " + fifo.Path() + ": not a regular file");
  }
  EXPECT_EQ(Entries(), (Texts{" Live", "rec", "rec"}));

  prompts.ChooseOpen(std::nullopt);
  Button("BitBtn10")->click();
  EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(RecordListTest, RemoveAsksOnlyAboutModifiedRecords) {
  const std::string file = MakeRecordFile("rec");
  Open(3);
  Load(file);
  Load(file);
  prompts.Take();
  // A loaded record whose view was moved counts as modified.
  tdatarec* moved = window->Records().Record(0);
  // Even a shift this small sets the modified flag.
  moved->SetViewStart(moved->ViewStart() + 1e-6);
  ASSERT_TRUE(moved->Modified());

  prompts.AnswerYesNo(Answer::No);
  Button("removebutton")->click();
  EXPECT_EQ(Entries().size(), 2u);
  EXPECT_EQ(prompts.Take()[0].text, "rec is modified, continue without saveing?");

  prompts.AnswerYesNo(Answer::Yes);
  Button("removebutton")->click();
  // The entry left is the one whose view was not moved.
  EXPECT_EQ(Entries(), Texts{"rec"});
  // Removing index 0 leaves no selection, even though an entry remains.
  EXPECT_EQ(List()->currentIndex(), -1);
  EXPECT_FALSE(Button("savebutton")->isEnabled());
  EXPECT_FALSE(Button("removebutton")->isEnabled());
  EXPECT_FALSE(Button("clrbutton")->isEnabled());
  // A disabled button ignores click(), so no question comes up and the entry stays.
  Button("removebutton")->click();
  EXPECT_EQ(Entries(), Texts{"rec"});
}

TEST_F(RecordListTest, TheLiveRecordCannotBeRemovedAndClearAsksWhenModified) {
  OpenWithLiveRecord(2);
  // Called directly, since the button is disabled for a live entry; the handler must refuse by
  // itself.
  window->removebuttonClick();
  EXPECT_EQ(Entries(), Texts{" Live"});

  prompts.AnswerYesNo(Answer::No);
  Button("clrbutton")->click();
  EXPECT_EQ(window->LiveRecord()->Count(), 2);
  prompts.AnswerYesNo(Answer::Yes);
  Button("clrbutton")->click();
  // Clear empties the record, but it stays the live one.
  EXPECT_EQ(window->LiveRecord()->Count(), 0);
  EXPECT_EQ(prompts.Take()[0].text, "Clear current (Live) record");
}

TEST_F(RecordListTest, MeterLostWhileClearAsksLeavesTheFormerLiveRecordAlone) {
  OpenWithLiveRecord(2);
  tdatarec* live = window->LiveRecord();
  // Recording is stopped first, because a running recording would hold on to the live role and
  // wait for the meter.
  Button("recbutton")->click();
  // Runs while the Clear question is still open, so the Yes queued below arrives when there is no
  // live record any more.
  prompts.WhileNextPromptIsOpen([&] {
    Unplug(true);
    Pass(2);
  });
  prompts.AnswerYesNo(Answer::Yes);
  Button("clrbutton")->click();
  EXPECT_EQ(window->LiveRecord(), nullptr);
  // The Yes was meant for a live record, so the one that has lost that role keeps its 2 samples.
  EXPECT_EQ(live->Count(), 2);
}

TEST_F(RecordListTest, CloseQueryAnswers) {
  const struct {
    // One answer for each question expected, in order. Two modified records are loaded: All
    // settles both at once, No stops at the first, and Closed lets the query go on to the second.
    std::vector<Answer> answers;
    bool closes;
  } cases[] = {{{Answer::Yes, Answer::Yes}, true},
               {{Answer::No}, false},
               {{Answer::All}, true},
               {{Answer::Closed, Answer::No}, false}};
  const std::string file = MakeRecordFile("rec");
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answers.size()));
    Open(3);
    Load(file);
    Load(file);
    // Changes both records, since the close query asks about modified ones only.
    for (int i = 0; i < 2; ++i) window->Records().Record(i)->SetScaleMode(3);
    prompts.Take();
    for (Answer a : c.answers) prompts.AnswerYesNoAll(a);
    EXPECT_EQ(window->close(), c.closes);
    // As many questions as answers: none was left out, and none came after All or No.
    EXPECT_EQ(prompts.Take().size(), c.answers.size());
  }
}

}  // namespace
