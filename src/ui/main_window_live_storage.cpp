// The live record's fill level on the status panel, the warning before it drops its oldest
// samples, and "Record to file…", which streams every recorded sample to a CSV file.
#include <QAction>
#include <QColor>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include "file_names.h"
#include "file_recording.h"
#include "main_window.h"
#include "records/datarec.h"
#include "records/live_capacity.h"
#include "records/record_formats.h"
#include "ui/chart_context_menu.h"
#include "ui/panel_field_aids.h"

namespace {

std::string FullWarning() {
  return "The live record is almost full. Once it holds " + std::to_string(tdatarec::Capacity) +
         " samples, each new reading pushes out the oldest one.\nTo keep every reading, choose "
         "\"Record to file\u2026\" in the chart's menu (right click on the chart): the readings "
         "then also go to a CSV file without limit.";
}

void SetForeground(QLabel* label, QColor colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

}  // namespace

void TForm1::BuildLiveStorage(QWidget* panel, ChartContextMenu& chartMenu) {
  fileRecording_ = std::make_unique<FileRecording>(prompts_, locale_, this);
  storage_ = new QLabel(panel);
  storage_->setObjectName("storage");
  storage_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  storage_->setFont(rec_->font());
  connect(fileRecording_.get(), &FileRecording::Changed, this, &TForm1::ShowLiveStorage);

  QMenu* menu = chartMenu.Menu();
  menu->addSeparator();
  recordToFile_ = menu->addAction(QString::fromUtf8("Record to file\u2026"));
  recordToFile_->setObjectName("recordtofile1");
  connect(recordToFile_, &QAction::triggered, this, &TForm1::RecordToFileClick);
  // Also from the keyboard, without opening the menu.
  recordToFile_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  addAction(recordToFile_);
  connect(menu, &QMenu::aboutToShow, this, [this] {
    recordToFile_->setText(fileRecording_->Active() ? QString("Stop recording to file")
                                                    : QString::fromUtf8("Record to file\u2026"));
    recordToFile_->setEnabled(fileRecording_->Active() || newbutton_->isEnabled());
  });
}

void TForm1::RecordToFileClick() {
  if (fileRecording_->Active()) {
    fileRecording_->Stop();
    return;
  }
  // Without a live record there is nothing to record into yet: "New" makes one.
  if (liveRecord_ == nullptr && newbutton_->isEnabled()) newbuttonClick();
  if (liveRecord_ == nullptr) return;
  const RecordFormat& csv = *RecordFormatOf(".csv");
  UserPrompts::FileDialog dialog;
  dialog.title = "Record to file";
  dialog.filters = {{csv.dialogCaption, csv.dialogPattern}};
  dialog.fileName = "recording.csv";
  const auto choice = prompts_.AskSaveFile(dialog);
  if (!choice) return;
  // The live record may have ended while the dialog was open.
  if (liveRecord_ == nullptr) return;
  fileRecording_->Start(WithFilterExtension(choice->fileName, csv.dialogPattern),
                        liveRecord_->ChannelCount());
  // Asking for a file to record to asks for recording.
  if (!recbutton_->isChecked() && recbutton_->isEnabled()) {
    recbutton_->setChecked(true);
    recbuttonClick(true);
  }
}

void TForm1::StoreLiveSample(const TSample& sample) {
  if (fileRecording_->Active()) {
    if (liveRecord_->ChannelCount() == fileRecording_->ChannelCount()) {
      fileRecording_->Take(sample, fieldAids_->Display().reference);
    } else {
      // Another probe: its columns would not fit the file. Stopped outside the acquisition's call.
      QTimer::singleShot(0, this, [this] {
        // Samples that came before this ran queued a stop each: the first one ends it.
        if (!fileRecording_->Active()) return;
        const std::string name = fileRecording_->FileName();
        if (fileRecording_->Stop()) {
          prompts_.ShowMessage("The probe has changed; recording to " + name + " has ended.");
        }
      });
    }
  }
  const LiveCapacity capacity = LiveCapacityOf(liveRecord_->Count(), tdatarec::Capacity);
  if (capacity.warn && warnedRecord_ != liveRecord_ && !fileRecording_->Active()) {
    warnedRecord_ = liveRecord_;
    // Shown after the acquisition's call returns, so that the meter is read while the box is up.
    QTimer::singleShot(0, this, [this] { prompts_.ShowMessage(FullWarning()); });
  }
  ShowLiveStorage();
}

void TForm1::ShowLiveStorage() {
  std::string text;
  if (liveRecord_ != nullptr) text = LiveFillText(liveRecord_->Count(), tdatarec::Capacity);
  const std::string file = fileRecording_->StatusText();
  if (!file.empty()) text += (text.empty() ? "" : ", ") + file;
  // Right of |B| up to the panel's edge, which moves when the panel widens.
  constexpr int kLeft = 444;
  storage_->setGeometry(kLeft, 56, panel1_->width() - kLeft - 8, 18);
  const QString shown = QString::fromStdString(text);
  // The whole text is the tooltip; the label shows as much as fits.
  if (storage_->toolTip() != shown) {
    storage_->setText(
        storage_->fontMetrics().elidedText(shown, Qt::ElideMiddle, storage_->width()));
    storage_->setToolTip(shown);
  }
  // The small labels' light green, yellow while the file cannot be written.
  SetForeground(storage_, fileRecording_->Failing() ? QColor(255, 255, 96) : QColor(167, 255, 167));
}

bool TForm1::FileRecordingCloseQuery() {
  if (!fileRecording_->Failing()) return true;
  return prompts_.AskYesNo("Cannot write " + fileRecording_->FileName() +
                           " at present; readings wait for it in memory.\nClose anyway and "
                           "lose those the live record does not keep?") == UserPrompts::Answer::Yes;
}
