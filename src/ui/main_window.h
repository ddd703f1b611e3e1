#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "acquisition/acquisition_thread.h"
#include "chart/chart_view.h"
#include "manual_table.h"
#include "prompts_export_feedback.h"
#include "record_list.h"
#include "user_prompts.h"

class ChartContextMenu;
class FileRecording;
class Publisher;
class QAction;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class PanelFieldAids;
struct PublishChoice;
struct WindowPublishing;
class RecoveryCopies;
class SpreadsheetApp;
class WindowSettings;

// Everything the window works with; all of it must outlive the window.
struct WindowContext {
  FtdiDriver& driver;
  Clock& clock;
  MainThreadCaller& caller;
  LocaleSeparators locale;
  UserPrompts& prompts;
  SpreadsheetApp& spreadsheet;
  // False in tests, which step the acquisition by hand with Acquisition()->RunPass().
  bool startThread = true;
  // What is remembered between runs; none: nothing is restored or remembered.
  WindowSettings* settings = nullptr;
};

// The program's one window: the status panel above two pages, "auto" (chart and record list) and
// "manual" (the manual measurement table). It owns the acquisition thread and every record.
class TForm1 : public QWidget, public LiveView, public ChartHost {
  Q_OBJECT
 public:
  static constexpr const char* Title = "Induvantix 2000 USB  v. 3.03";

  // Lays out the controls, then runs FormCreate.
  explicit TForm1(const WindowContext& context, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TForm1() override;

  // LiveView: called on the main thread while the acquisition thread waits.
  void UpdateStatus() override;
  void SetLabelText(Label label, const std::string& text) override;
  void ShowReading(const TSample& sample, int channelCount) override;
  void SetRecordingColour(std::uint32_t colour) override;
  bool HasLiveRecord() const override { return liveRecord_ != nullptr; }
  void AppendToLiveRecord(const TSample& sample) override;

  // ChartHost
  int SelectedIndex() const override { return records_.Selected(); }
  tdatarec* SelectedRecord() const override { return records_.SelectedRecord(); }
  tdatarec* LiveRecord() const override { return liveRecord_; }

  TRSth* Acquisition() const { return acquisition_.get(); }
  ChartView* Chart() const { return chart_; }
  const RecordList& Records() const { return records_; }
  const ManualTable& Table() const { return table_; }
  PanelFieldAids& FieldAids() const { return *fieldAids_; }

  // Page switching: "Manual" shows page 1, "Automatic" page 0.
  void BitBtn13Click();
  void BitBtn12Click();

  // Record list.
  void flistChange();
  void newbuttonClick();
  void recbuttonClick(bool down);
  void clrbuttonClick();
  void savebuttonClick();
  void BitBtn10Click();
  void removebuttonClick();
  // Asks about every modified record and an unsaved manual table; true when the window may close.
  bool FormCloseQuery();
  // Loads a record file as Load does after its dialog. A file that cannot be read is skipped and
  // the reason returned ("Cannot load NAME: not a record file"); the caller says it.
  std::optional<std::string> LoadRecordFile(const std::string& fileName);

  // Keeps copies of modified records in stateFolder from now on, after offering back those of an
  // earlier run that did not close normally. A normal close deletes them.
  void StartRecoveryCopies(const std::string& stateFolder);
  // Brings the copies up to date at once, for an end that asks no close query.
  void WriteRecoveryCopies();
  const RecoveryCopies* Recovery() const { return recovery_.get(); }

  // Appends the rows of a recovery copy of the manual table; false when the text is not one.
  bool RecoverManualTable(const std::string& copyText);
  // Asks whether an unsaved manual table may be lost; true when the window may close.
  bool ManualTableCloseQuery();

  // "Record to file…" in the chart's menu: asks for a CSV file and streams every recorded sample
  // to it, or ends that.
  void RecordToFileClick();
  const FileRecording& FileRecorder() const { return *fileRecording_; }

  // Publishes every recorded sample and the meter's status as choice says, through publisher
  // (none: publishing stops), and shows the broker link. simulateAxes names a simulated meter.
  void PublishTo(std::unique_ptr<Publisher> publisher, const PublishChoice& choice,
                 int simulateAxes);
  // Publishes as the remembered settings say, when they name a broker; simulateAxes names a
  // simulated meter for the publishing dialog's choices too.
  void PublishAsStored(int simulateAxes);
  // "Publishing…": asks for the broker and its options; OK applies and remembers them.
  void EditPublishing();

  // Manual table: Add, Delete, Delete all, Save.
  void BitBtn1Click();
  void BitBtn8Click();
  void BitBtn9Click();
  void BitBtn11Click();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Menu captions, empty record list, the acquisition thread, first status and list refresh.
  void FormCreate(bool startThread);
  // Stops the acquisition thread before the records it may still touch are destroyed.
  void FormDestroy();
  void BuildStatusPanel();
  void BuildAutoPage(QWidget* page);
  void BuildManualPage(QWidget* page);
  void SetPanelWide(bool wide);
  // Shortcuts, mnemonics, key tooltips, the Tab order and the first focus.
  void SetUpKeyboard();
  // The manual page's plus and minus keys; true when the key is used up.
  bool ManualPageKey(QObject* watched, const QKeyEvent& key);
  // Accessible names and descriptions of the controls and the panel's values.
  void SetUpAccessibility();
  // "rec." in words, for those who cannot tell its colours apart.
  void DescribeRecordingState(bool recording);
  // The remembered size and place, and the Y scale chosen for live records.
  void RestorePlacement();
  void StorePlacement();
  void RememberLiveScale(int mode);
  // The chart's |B| trace and clock time as last chosen, remembered when they change.
  void RestoreChartChoices();
  // Offline: a recording keeps its live record and waits in it for the meter; otherwise the
  // record that was live becomes an ordinary record.
  void KeepOrEndLiveRecord();
  // Online: a recording that waited goes on in its live record, or in a new one when the meter
  // now has another number of axes; "rec." and Record show whether samples are recorded.
  void ResumeLiveRecording();
  // Mirrors the record list into the drop-down list without running its change handler.
  void ShowRecordList();
  // Inserts a record that is not live below the live entry, or at the top, and selects it.
  void InsertRecord(const std::string& text, std::unique_ptr<tdatarec> record);
  // Mirrors the manual table into the grid; the current cell moves to currentRow when given.
  void ShowManualTable(int currentRow = -1);
  void OnTagEdited(int gridRow, int gridColumn);
  // The fill level of the live record and the file recording's state on the panel.
  void BuildLiveStorage(QWidget* panel, ChartContextMenu& chartMenu);
  // A sample just added to the live record: to the file, and a warning once it is nearly full.
  void StoreLiveSample(const TSample& sample);
  void ShowLiveStorage();
  // Asks whether the window may close while the file cannot be written.
  bool FileRecordingCloseQuery();
  // The link's label and the "Publishing…" command.
  void BuildPublishing();
  // The meter's status and each recorded sample to the publisher; the link on its label.
  void PublishStatus();
  void PublishChangedStatus();
  void PublishSample(const TSample& sample);
  void ShowPublishLink();
  // Runs a command: the silent abort ends it unseen, any other error goes to the error box.
  void RunCommand(const std::function<void()>& command);

  FtdiDriver& driver_;
  Clock& clock_;
  MainThreadCaller& caller_;
  LocaleSeparators locale_;
  UserPrompts& prompts_;
  SpreadsheetApp& spreadsheet_;
  WindowSettings* settings_;
  PromptsExportFeedback exportFeedback_;

  RecordList records_;
  tdatarec* liveRecord_ = nullptr;  // points into records_, never owns
  ManualTable table_;
  std::unique_ptr<TRSth> acquisition_;
  std::unique_ptr<RecoveryCopies> recovery_;
  std::unique_ptr<FileRecording> fileRecording_;
  PanelFieldAids* fieldAids_ = nullptr;  // a child of the window
  std::unique_ptr<WindowPublishing> publishing_;
  const tdatarec* warnedRecord_ = nullptr;  // the live record whose filling was last warned of
  int saveFilter_ = 1;                      // filter offered by the record list's save dialog
  int openFilter_ = 1;                      // filter offered by the load dialog
  int tableFilter_ = 1;                     // filter offered by the table's save dialog

  QLabel* serial_ = nullptr;
  QFrame* panel1_ = nullptr;
  QLabel* ox_ = nullptr;
  QLabel* oy_ = nullptr;
  QLabel* oz_ = nullptr;
  QLabel* range_ = nullptr;
  QLabel* rec_ = nullptr;
  QLabel* bat_ = nullptr;
  QLabel* dc_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* storage_ = nullptr;
  QAction* recordToFile_ = nullptr;
  QStackedWidget* notebook_ = nullptr;
  QComboBox* flist_ = nullptr;
  ChartView* chart_ = nullptr;
  QPushButton* speedButton1_ = nullptr;
  QPushButton* recbutton_ = nullptr;
  QPushButton* newbutton_ = nullptr;
  QPushButton* clrbutton_ = nullptr;
  QPushButton* savebutton_ = nullptr;
  QPushButton* removebutton_ = nullptr;
  QTableWidget* manual_ = nullptr;
};
