// The record list's commands and the close query of the main window.
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <algorithm>

#include "chart/chart_navigation.h"
#include "core/silent_abort.h"
#include "file_names.h"
#include "live_record.h"
#include "main_window.h"
#include "records/datarec.h"
#include "records/record_formats.h"
#include "ui/panel_field_aids.h"
#include "window_settings.h"

namespace {

// Text of the live record's row. newbuttonClick compares row 0 with it, so that a live row is
// renamed only while it still carries this text.
const std::string kLiveText = RecordList::LiveText;
const std::string kModifiedQuestion = " is modified, continue without saveing?";

// The save dialog offers every kind of file a record can be written as.
UserPrompts::FileDialog SaveDialog1(const std::string& fileName, int filterIndex) {
  // The filters follow the order of RecordFormats(), and savebuttonClick relies on that: filter
  // number n, counted from 1, is format n - 1.
  UserPrompts::FileDialog dialog{"Save/export data", {}, filterIndex, fileName};
  for (const RecordFormat& format : RecordFormats()) {
    dialog.filters.push_back({format.dialogCaption, format.dialogPattern});
  }
  return dialog;
}

// The extensions each of SaveDialog1's filters writes; a typed one decides the kind.
std::vector<std::vector<std::string>> SaveKinds() {
  std::vector<std::vector<std::string>> kinds;
  for (const RecordFormat& format : RecordFormats()) kinds.push_back(format.dialogExtensions);
  return kinds;
}

// With a single filter, the clamp in BitBtn10Click yields 1 whatever index the dialog returns.
UserPrompts::FileDialog OpenDialog1(int filterIndex) {
  return {"Load data", {{"raw data (*.ivx)", "*.ivx"}}, filterIndex, ""};
}

}  // namespace

// Rebuilds the combo box from records_, which holds the real list and selection. It does not
// update the buttons or the chart; callers run flistChange for that.
void TForm1::ShowRecordList() {
  // Clearing, filling and selecting would each emit index changes for half-built states.
  const QSignalBlocker block(flist_);
  flist_->clear();
  for (int i = 0; i < records_.Count(); ++i)
    flist_->addItem(QString::fromStdString(records_.Text(i)));
  flist_->setCurrentIndex(records_.Selected());
}

// Brings the buttons and the chart in line with the selected record. It must run after each change
// of records_, of its selection or of liveRecord_, since the enabled states depend on all three.
void TForm1::flistChange() {
  ShowLiveStorage();
  chart_->CancelSelection();
  const int selected = records_.Selected();
  if (selected < 0) {
    clrbutton_->setEnabled(false);
    savebutton_->setEnabled(false);
    removebutton_->setEnabled(false);
    return;
  }
  // The live record is always row 0 while there is one: it can be cleared but not removed. Once
  // liveRecord_ is null, row 0 can be removed like the others.
  clrbutton_->setEnabled(selected == 0 && liveRecord_ != nullptr);
  savebutton_->setEnabled(true);
  removebutton_->setEnabled(selected > 0 || liveRecord_ == nullptr);
  const tdatarec* record = records_.Record(selected);
  // Setting the check mark below only shows the record's scale; it must not act as if the user had
  // toggled it.
  const QSignalBlocker block(speedButton1_);
  // The window's length in seconds, as the tooltips state it: a plot width of 600 gives 150 s.
  const int window = chart_->Geometry().PlotWidth / 4;
  // A disabled toggle says why, so that a short record does not look as if the button failed.
  if (record == nullptr || record == liveRecord_) {
    speedButton1_->setEnabled(false);
    speedButton1_->setChecked(false);
    speedButton1_->setToolTip(QStringLiteral("Not available for the live record"));
  } else if (WholeRecordAlreadyInView(*record, chart_->Geometry().PlotWidth)) {
    speedButton1_->setEnabled(false);
    speedButton1_->setChecked(false);
    speedButton1_->setToolTip(
        QStringLiteral("The whole record is in view: it is shorter than the chart's %1 s")
            .arg(window));
  } else {
    speedButton1_->setEnabled(true);
    speedButton1_->setChecked(!record->FixedTimeScale());
    speedButton1_->setToolTip(
        QStringLiteral("Whole record / %1 s window (W in the chart)").arg(window));
  }
  chart_->RepaintWhole();
}

// Turns the current live record into an ordinary one under a numbered name, then puts a new live
// record at row 0. If that fails, the old record stays in the list but is no longer live.
void TForm1::newbuttonClick() {
  if (liveRecord_ != nullptr && records_.Count() > 0 && records_.Text(0) == kLiveText) {
    records_.SetText(0, "Live" + std::to_string(records_.TakeArchiveNumber()));
  }
  liveRecord_ = nullptr;
  try {
    // Takes the same silent way out as a failure in CreateLiveRecord.
    if (!acquisition_) throw SilentAbort();
    std::unique_ptr<tdatarec> record = CreateLiveRecord(
        *acquisition_, settings_ != nullptr ? settings_->LiveScaleMode() : std::nullopt);
    // records_ takes ownership, so the plain pointer is fetched before the move. liveRecord_ is
    // set only once the insertion has succeeded.
    tdatarec* live = record.get();
    records_.Insert(0, kLiveText, std::move(record));
    liveRecord_ = live;
  } catch (...) {
    // Without a meter no live record is made, and nothing is said.
    ShowRecordList();
    return;
  }
  records_.Select(0);
  ShowRecordList();
  flistChange();
  recbutton_->setEnabled(true);
}

void TForm1::recbuttonClick(bool down) {
  if (acquisition_) acquisition_->SetRecording(down);
  // Recording may have been refused, or stopped while it waited for the meter.
  UpdateStatus();
}

// A recording that is still requested keeps its live record, so that it can go on later. Otherwise
// only the live role ends: the record stays in records_, and flistChange then offers Remove
// instead of Clear for it.
void TForm1::KeepOrEndLiveRecord() {
  SetRecordingColour(TRSth::IdleColour);
  const bool waiting = liveRecord_ != nullptr && acquisition_ && acquisition_->IsRecording();
  if (!waiting && liveRecord_ != nullptr) {
    liveRecord_ = nullptr;
    flistChange();
  }
  recbutton_->setEnabled(waiting);
  recbutton_->setChecked(waiting);
}

// Needs acquisition_ to be set. A channel count of 0 is not taken as a change of probe: a live
// record of 3 channels stays at 0 but is replaced at 1.
void TForm1::ResumeLiveRecording() {
  const int channels = acquisition_->GetChannelCount();
  if (liveRecord_ != nullptr && acquisition_->IsRecording() && channels != 0 &&
      liveRecord_->ChannelCount() != channels) {
    // Another probe: its samples go to a live record of their own.
    newbuttonClick();
    // Without a new live record the samples have nowhere to go. The recording state is therefore
    // read only after this.
    if (liveRecord_ == nullptr) acquisition_->SetRecording(false);
  }
  const bool recording = acquisition_->IsRecording();
  SetRecordingColour(recording ? TRSth::RecordingColour : TRSth::IdleColour);
  recbutton_->setEnabled(liveRecord_ != nullptr);
  recbutton_->setChecked(recording);
}

void TForm1::clrbuttonClick() {
  if (liveRecord_ == nullptr) return;
  if (liveRecord_->Modified() &&
      prompts_.AskYesNo("Clear current (Live) record") == UserPrompts::Answer::No) {
    return;
  }
  // The meter may have gone offline while the question was open, ending the live role; the
  // record that was live is then an ordinary record and keeps its samples.
  if (liveRecord_ == nullptr) return;
  liveRecord_->Clear();
  chart_->RepaintWhole();
}

void TForm1::savebuttonClick() {
  const int selected = records_.Selected();
  if (selected < 0) return;
  const UserPrompts::FileDialog dialog =
      SaveDialog1(ProposedFileName(records_.Text(selected)), saveFilter_);
  const auto choice = prompts_.AskSaveFile(dialog);
  if (!choice) return;
  const int chosen = std::clamp(choice->filterIndex, 1, static_cast<int>(dialog.filters.size()));
  // Remembers the filter picked in the dialog, even when a typed extension selects another format
  // below.
  saveFilter_ = chosen;
  const std::string fileName =
      WithFilterExtension(choice->fileName, dialog.filters[chosen - 1].pattern);
  const int filter = FilterOfTypedName(fileName, SaveKinds(), chosen);
  tdatarec* record = records_.Record(selected);
  if (record == nullptr) return;
  const RecordFormat& format = RecordFormats()[static_cast<std::size_t>(filter - 1)];
  // A relative reading shows every record as differences from its reference: a CSV file gets it.
  const RecordWriteContext context{locale_, spreadsheet_, exportFeedback_, FieldUnit::MilliTesla,
                                   fieldAids_->Display().reference};
  RunCommand([&] { format.write(*record, fileName, context); });
}

void TForm1::BitBtn10Click() {
  const UserPrompts::FileDialog dialog = OpenDialog1(openFilter_);
  const auto choice = prompts_.AskOpenFile(dialog);
  if (!choice) return;
  openFilter_ = std::clamp(choice->filterIndex, 1, static_cast<int>(dialog.filters.size()));
  std::string fileName = choice->fileName;
  // A bare name that names no file is taken with the filter's extension.
  if (!QFileInfo::exists(QString::fromStdString(fileName))) {
    fileName = WithFilterExtension(fileName, dialog.filters[openFilter_ - 1].pattern);
  }
  if (const auto error = LoadRecordFile(fileName)) prompts_.ShowError(*error);
}

// Returns the message of a RecordFileError, or nullopt on success. The list changes only after the
// whole file has loaded; other exceptions pass to the caller.
std::optional<std::string> TForm1::LoadRecordFile(const std::string& fileName) {
  std::unique_ptr<tdatarec> record;
  try {
    record = tdatarec::LoadFromFile(fileName);
  } catch (const RecordFileError& e) {
    return e.what();
  }
  InsertRecord(NameWithoutFolderAndExtension(fileName), std::move(record));
  return std::nullopt;
}

// A live record keeps row 0, which the other commands rely on, so the new one goes to row 1
// beneath it, or to row 0 when none is live.
void TForm1::InsertRecord(const std::string& text, std::unique_ptr<tdatarec> record) {
  const int index = liveRecord_ != nullptr ? 1 : 0;
  records_.Insert(index, text, std::move(record));
  records_.Select(index);
  ShowRecordList();
  flistChange();
}

void TForm1::removebuttonClick() {
  const int selected = records_.Selected();
  if (selected < 0 || (selected == 0 && liveRecord_ != nullptr)) return;
  const tdatarec* record = records_.Record(selected);
  if (record != nullptr && record->Modified() &&
      prompts_.AskYesNo(records_.Text(selected) + kModifiedQuestion) == UserPrompts::Answer::No) {
    return;
  }
  records_.Remove(selected);
  // Selects the row above: removing row 2 selects row 1, and removing row 0 passes -1.
  records_.Select(selected - 1);
  ShowRecordList();
  flistChange();
  // With nothing selected, flistChange returns before its own repaint, and the removed record
  // would stay on the chart.
  if (records_.Selected() < 0) chart_->RepaintWhole();
}

// Asks about each modified record in list order. No keeps the window open at once; Yes goes on to
// the next; All skips the remaining records and the manual table's question too.
bool TForm1::FormCloseQuery() {
  for (int i = 0; i < records_.Count(); ++i) {
    const tdatarec* record = records_.Record(i);
    if (record == nullptr || !record->Modified()) continue;
    switch (prompts_.AskYesNoAll(records_.Text(i) + kModifiedQuestion)) {
      case UserPrompts::Answer::No:
        return false;
      case UserPrompts::Answer::All:
        return true;
      default:
        break;
    }
  }
  return ManualTableCloseQuery();
}
