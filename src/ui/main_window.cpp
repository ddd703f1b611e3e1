/*
 * Builds the window's controls in code, ties their signals to the command methods, and carries
 * what the acquisition thread reports to the labels, the live record, the publisher and the chart.
 * The constructor lays out the status panel and both pages first and creates the acquisition
 * object last, because that object gets the window as its view and can call back into the
 * controls. UpdateStatus sets the whole panel for one of two cases, no usable meter or a meter
 * online, while texts, readings and samples arrive through the smaller view methods. Tear-down has
 * a fixed order too: the thread first, then the file recording, the recovery copies and the
 * records.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>

#include "acquisition/ftdi_driver.h"
#include "acquisition/main_thread_caller.h"
#include "core/silent_abort.h"
#include "file_recording.h"
#include "offline_hint.h"
#include "panel_field_aids.h"
#include "records/datarec.h"
#include "recovery_copies.h"
#include "ui/chart_context_menu.h"
#include "ui/readable_palette.h"
#include "ui/value_label.h"
#include "ui/window_anchors.h"
#include "window_publishing.h"

namespace {

constexpr QSize kDefaultSize(703, 485);
// The widths follow from the reading labels, each 201 pixels wide. One reading starts at 7 and
// ends at 208, inside 217; the third of three starts at 431 and ends at 632, inside 665.
constexpr int kNarrowLeft = 232, kNarrowWidth = 217;
constexpr int kWideLeft = 8, kWideWidth = 665;
// The leftmost place of "rec."; SetLabelText moves the label right of it while the range text is
// long and back when it is short again.
constexpr int kRecLeft = 96;
// A deep green, so that every text of the panel (the recording red included) stands out from it
// at least 4.5:1, under any palette.
constexpr std::uint32_t kPanelColour = 0x003000;  // RGB(0, 48, 0)
constexpr std::uint32_t kOxColour = 0xA7FFA7;     // RGB(167, 255, 167)
constexpr std::uint32_t kOyColour = 0xA7A7FF;     // RGB(255, 167, 167)
constexpr std::uint32_t kOzColour = 0xFFA7A7;     // RGB(167, 167, 255)

// Colours are stored with red in the low byte, then green, then blue.
QColor FromStored(std::uint32_t colour) {
  // For example, kOyColour 0xA7A7FF gives red 0xFF = 255 from the low byte, then green 0xA7 = 167
  // and blue 0xA7 = 167.
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

// The sans-serif faces nearest to the classic dialog fonts, at exact pixel sizes.
QFont UiFont(int pixels, bool bold = false, bool italic = false) {
  QFont font;
  font.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
  font.setStyleHint(QFont::SansSerif);
  // Pixels and not points, because the controls are placed by pixel coordinates and the text has
  // to keep its proportion to them.
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

// The substitute faces run wider than the classic ones; a fixed-size label keeps its whole text by
// narrowing the face rather than clipping it.
QFont FittedFont(QFont font, const QString& text, int width) {
  const int needed = QFontMetrics(font).horizontalAdvance(text);
  // A text that needs 250 pixels in a label of 199 gets a stretch of 199 * 100 / 250 = 79 percent;
  // the division rounds down, towards the narrower face. Below 50 percent the face is not narrowed
  // further, so a text more than twice as wide as its label does not fit.
  if (needed > width) font.setStretch(std::max(50, width * 100 / needed));
  return font;
}

// Sets the text colour for the active, inactive and disabled groups alike, so that a label keeps
// its colour when the window loses the focus.
void SetTextColour(QWidget* w, std::uint32_t colour) {
  QPalette p = w->palette();
  const QColor wanted = FromStored(colour);
  // The recording's colour comes with every reading, and setting a palette costs as much as
  // showing the reading: it is set only when it changes.
  const auto holds = [&](QPalette::ColorGroup group) {
    // A colour that only happens to match through inheritance does not count: isBrushSet asks
    // whether it was set on purpose, so the first call still fixes it on the widget.
    return p.isBrushSet(group, QPalette::WindowText) &&
           p.color(group, QPalette::WindowText) == wanted;
  };
  if (holds(QPalette::Active) && holds(QPalette::Inactive) && holds(QPalette::Disabled)) return;
  p.setColor(QPalette::WindowText, wanted);
  w->setPalette(p);
}

// A label that sizes itself to its text, as the auto-sized labels of the layout do.
QLabel* AutoLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(left, top);
  // The size fits the text and font of this moment; a caller that changes either later has to call
  // adjustSize again.
  label->adjustSize();
  return label;
}

QLabel* ReadingLabel(QWidget* parent, const char* name, const QString& text, int left,
                     std::uint32_t colour, const QFont& font) {
  auto* label = new ValueLabel(text, parent);
  label->setObjectName(name);
  // All readings have one fixed size and are aligned right, so the unit stays in place while the
  // number of digits changes, and no adjustSize may follow a new text.
  label->setGeometry(left, 10, 201, 39);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label->setFont(font);
  SetTextColour(label, colour);
  return label;
}

QFrame* Panel(QWidget* parent, const char* name, const QRect& bounds) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setLineWidth(1);
  frame->setGeometry(bounds);
  return frame;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, const QRect& bounds,
                    bool bold) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(bounds);
  if (bold) button->setFont(UiFont(11, true));
  button->setAutoDefault(false);
  return button;
}

// Cell editors pass their keys to the window's key filter too, so the keypad keys also work while
// a tag is being typed.
class KeyForwardingDelegate final : public QStyledItemDelegate {
 public:
  KeyForwardingDelegate(QObject* keyFilter, QObject* parent)
      : QStyledItemDelegate(parent), keyFilter_(keyFilter) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // The view asks for an editor each time an edit begins, so the filter is attached here and not
    // once on the table. The base class may return no editor.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (editor != nullptr) editor->installEventFilter(keyFilter_);
    return editor;
  }

 private:
  QObject* keyFilter_;
};

}  // namespace

TForm1::TForm1(const WindowContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window),
      driver_(context.driver),
      clock_(context.clock),
      caller_(context.caller),
      locale_(context.locale),
      prompts_(context.prompts),
      spreadsheet_(context.spreadsheet),
      settings_(context.settings),
      exportFeedback_(context.prompts) {
  setObjectName("Form1");
  setWindowTitle(Title);
  resize(kDefaultSize);
  setFont(UiFont(11));
  KeepPaletteReadable(*this);

  AutoLabel(this, "Label1", "PROBE Serial No:", 16, 16);
  serial_ = AutoLabel(this, "serial", "", 112, 16);
  serial_->setFont(UiFont(11, true));
  auto* label3 = new QLabel("Current magnetic induction", this);
  label3->setObjectName("Label3");
  label3->setGeometry(252, 32, 199, 20);
  label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label3->setFont(FittedFont(UiFont(17), label3->text(), label3->width()));

  // The panel comes before the pages, because BuildAutoPage hands panel1_ on to BuildLiveStorage.
  BuildStatusPanel();

  notebook_ = new QStackedWidget(this);
  notebook_->setObjectName("Notebook1");
  notebook_->setGeometry(13, 144, 676, 321);
  auto* autoPage = new QWidget;
  autoPage->setObjectName("page_auto");
  auto* manualPage = new QWidget;
  manualPage->setObjectName("page_manual");
  notebook_->addWidget(autoPage);
  notebook_->addWidget(manualPage);
  BuildAutoPage(autoPage);
  BuildManualPage(manualPage);
  // Needs the panel, the three reading labels, the chart and its menu, so both build steps above
  // must have run. UpdateStatus and ShowReading use fieldAids_ without a null test, so it must
  // also exist before FormCreate.
  fieldAids_ = new PanelFieldAids({*this,
                                   *panel1_,
                                   {ox_, oy_, oz_},
                                   *chart_,
                                   *chart_->findChild<ChartContextMenu*>(),
                                   prompts_,
                                   settings_,
                                   locale_});
  notebook_->setCurrentIndex(0);
  // Runs while the controls still have the places given above for the default size; the calls that
  // may resize the window come after it.
  AnchorControls(*this);
  FitOnScreen(*this, kDefaultSize);
  SetUpKeyboard();
  SetUpAccessibility();
  RestorePlacement();
  // Connected after RestorePlacement, so a signal sent while the remembered scale is being
  // restored does not come back as a new choice.
  connect(chart_, &ChartView::ScaleModeChosen, this, &TForm1::RememberLiveScale);
  RestoreChartChoices();
  BuildPublishing();

  // Last, because it calls UpdateStatus and may start the thread, and both reach nearly everything
  // built above.
  FormCreate(context.startThread);
}

TForm1::~TForm1() {
  // Members are destroyed in reverse order of declaration, which would take fileRecording_ and
  // recovery_ away before acquisition_, while the thread could still deliver samples. The explicit
  // call sets the right order.
  FormDestroy();
}

void TForm1::FormCreate(bool startThread) {
  // Captions of the chart menu's fixed Y ranges.
  static const std::pair<const char*, const char*> kRangeCaptions[] = {
      {"r1", "-20..+20 mT"}, {"r2", "-200..+200 mT"}, {"r3", "-2000..+2000 mT"},
      {"r4", "0..20 mT"},    {"r5", "0..200 mT"},     {"r6", "0..2000 mT"}};
  // The captions are matched to the actions by object name; a name that is not found is skipped.
  if (QMenu* menu = chart_->PopupMenu1()) {
    for (const auto& [name, caption] : kRangeCaptions) {
      if (auto* action = menu->findChild<QAction*>(name)) action->setText(caption);
    }
  }

  // The list starts with no live record and no selection, which is what the index -1 stands for.
  liveRecord_ = nullptr;
  records_.Select(-1);
  ShowRecordList();

  // A thread that cannot be made leaves the window working without acquisition.
  try {
    // The window passes itself as the view, so calls from the thread can arrive from here on. Only
    // SilentAbort is caught; any other exception leaves the constructor.
    acquisition_ = std::make_unique<TRSth>(AcquisitionContext{driver_, clock_, caller_, locale_},
                                           *this, startThread);
  } catch (const SilentAbort&) {
    acquisition_.reset();
  }
  // Called once by hand, so that the panel is right even when no thread exists to report a first
  // status.
  UpdateStatus();
  flistChange();
}

void TForm1::FormDestroy() {
  // The thread may be waiting for a call into this thread; once the caller drops calls, it can
  // only finish its pass and end, so joining here cannot deadlock. The records go after it.
  if (acquisition_) {
    // The stop request goes first, so that the thread does not begin another pass once its calls
    // are being dropped.
    acquisition_->RequestStop();
    caller_.Stop();
    acquisition_.reset();
  }
  // After the thread: no sample can come in after the file's last line.
  if (fileRecording_) fileRecording_->Stop();
  // The recovery copies work with references to records_ and table_, so they go before the
  // records. liveRecord_ points into records_ and is cleared before its target is destroyed.
  recovery_.reset();
  liveRecord_ = nullptr;
  records_.DestroyRecords();
}

void TForm1::BuildStatusPanel() {
  QFrame* panel4 = Panel(this, "Panel4", QRect(13, 56, 676, 89));
  hint_ = MakeOfflineHint(panel4);
  panel1_ = new QFrame(panel4);
  panel1_->setObjectName("Panel1");
  panel1_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  // A child widget does not paint its palette's window colour by itself; without this the panel
  // colour set below would not show.
  panel1_->setAutoFillBackground(true);
  QPalette p = panel1_->palette();
  p.setColor(QPalette::Window, FromStored(kPanelColour));
  panel1_->setPalette(p);
  SetPanelWide(false);

  const QFont big = UiFont(35, true, true);
  ox_ = ReadingLabel(panel1_, "ox", "OFF LINE ", 7, kOxColour, big);
  oy_ = ReadingLabel(panel1_, "oy", "+12,279mT", 221, kOyColour, big);
  oz_ = ReadingLabel(panel1_, "oz", "+12,279mT", 431, kOzColour, big);

  const QFont small = UiFont(13);
  range_ = AutoLabel(panel1_, "range", "range:", 8, 56);
  rec_ = AutoLabel(panel1_, "rec", "rec.", kRecLeft, 56);
  bat_ = AutoLabel(panel1_, "bat", "", 136, 57);
  dc_ = AutoLabel(panel1_, "dc", "DC", 192, 56);
  // AutoLabel measured these labels in the window's font, so they are measured again after the
  // larger font is set.
  for (QLabel* label : {range_, rec_, bat_, dc_}) {
    label->setFont(small);
    SetTextColour(label, TRSth::IdleColour);
    label->adjustSize();
  }
}

void TForm1::BuildAutoPage(QWidget* page) {
  QFrame* panel = Panel(page, "Panel3", QRect(0, 0, 676, 321));

  auto* label8 = AutoLabel(panel, "Label8", "Diagram of magnetic induction versus time", 16, 12);
  label8->setFont(UiFont(16));
  label8->adjustSize();

  flist_ = new QComboBox(panel);
  flist_->setObjectName("flist");
  flist_->setEditable(false);
  flist_->setGeometry(344, 12, 313, 21);
  // The signal comes for changes made by code as well as by the user. The selection is moved
  // first, so that flistChange finds the new one in records_.
  connect(flist_, &QComboBox::currentIndexChanged, this, [this](int index) {
    records_.Select(index);
    flistChange();
  });

  auto* panel2 = new QFrame(panel);
  panel2->setObjectName("Panel2");
  panel2->setGeometry(17, 40, 640, 201);
  panel2->setFrameStyle(QFrame::Box | QFrame::Plain);
  panel2->setLineWidth(1);
  panel2->setAutoFillBackground(true);
  QPalette white = panel2->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel2->setPalette(white);
  chart_ = new ChartView(*this, panel2);
  chart_->setObjectName("PaintBox2");
  // One pixel is left on each side for the frame: 1 + 638 = 639 of 640 across, and 1 + 199 = 200
  // of 201 down.
  chart_->setGeometry(1, 1, 638, 199);
  chart_->SetLocaleSeparators(locale_);
  // The menu gets a function and not a text, so it reads the name of the entry that is current
  // when it asks.
  auto* chartMenu =
      new ChartContextMenu(*chart_, *this, prompts_, [this] { return flist_->currentText(); });
  BuildLiveStorage(panel1_, *chartMenu);

  struct Paging {
    const char* name;
    const char* text;
    int left;
    void (ChartView::*click)();
  };
  static const Paging kPaging[] = {{"BitBtn2", "|<", 24, &ChartView::BitBtn2Click},
                                   {"BitBtn3", "<<", 56, &ChartView::BitBtn3Click},
                                   {"BitBtn4", "<", 88, &ChartView::BitBtn4Click},
                                   {"BitBtn5", ">", 120, &ChartView::BitBtn5Click},
                                   {"BitBtn6", ">>", 152, &ChartView::BitBtn6Click},
                                   {"BitBtn7", ">|", 184, &ChartView::BitBtn7Click}};
  for (const Paging& p : kPaging) {
    // The buttons are 30 wide at steps of 32, which leaves a gap of 2 pixels. The click's bool
    // argument is dropped by Qt, since the paging methods take none.
    QPushButton* b = Button(panel, p.name, p.text, QRect(p.left, 248, 30, 25), true);
    connect(b, &QPushButton::clicked, chart_, p.click);
  }
  speedButton1_ = Button(panel, "SpeedButton1", "|<-->|", QRect(240, 248, 33, 25), true);
  speedButton1_->setCheckable(true);
  // Only a click by the user reaches the chart; the record list sets the state silently.
  connect(speedButton1_, &QPushButton::clicked, chart_,
          [this](bool down) { chart_->SpeedButton1Click(down); });

  recbutton_ = Button(panel, "recbutton", "Record", QRect(24, 280, 73, 25), true);
  recbutton_->setCheckable(true);
  recbutton_->setEnabled(false);
  // A checkable button has already toggled when clicked is sent, so down is the new state and not
  // the one before the click.
  connect(recbutton_, &QPushButton::clicked, this, [this](bool down) { recbuttonClick(down); });
  newbutton_ = Button(panel, "newbutton", "New", QRect(112, 280, 57, 25), true);
  // Disabled until UpdateStatus finds a meter online, and disabled again there when the meter
  // goes.
  newbutton_->setEnabled(false);
  connect(newbutton_, &QPushButton::clicked, this, [this] { newbuttonClick(); });
  clrbutton_ = Button(panel, "clrbutton", "Clear", QRect(176, 280, 75, 25), true);
  connect(clrbutton_, &QPushButton::clicked, this, [this] { clrbuttonClick(); });
  savebutton_ = Button(panel, "savebutton", "Save", QRect(256, 280, 75, 25), true);
  connect(savebutton_, &QPushButton::clicked, this, [this] { savebuttonClick(); });
  QPushButton* load = Button(panel, "BitBtn10", "Load", QRect(376, 280, 75, 25), true);
  connect(load, &QPushButton::clicked, this, [this] { BitBtn10Click(); });
  removebutton_ = Button(panel, "removebutton", "Remove", QRect(456, 280, 75, 25), true);
  connect(removebutton_, &QPushButton::clicked, this, [this] { removebuttonClick(); });
  QPushButton* manual = Button(panel, "BitBtn13", "Manual", QRect(576, 280, 75, 25), false);
  connect(manual, &QPushButton::clicked, this, [this] { BitBtn13Click(); });
}

void TForm1::BuildManualPage(QWidget* page) {
  QFrame* panel = Panel(page, "Panel5", QRect(0, 0, 676, 321));

  // Row 0 (headings) and column 0 (row numbers) are the grid's fixed header row and column.
  manual_ = new QTableWidget(panel);
  manual_->setObjectName("manual");
  manual_->setGeometry(16, 16, 521, 289);
  // One less than the table's columns, because the table's column 0 is shown as the vertical
  // header. Grid indexes are therefore one lower than table indexes: grid cell (0, 0) is table
  // cell (1, 1).
  manual_->setColumnCount(ManualTable::ColumnCount - 1);
  manual_->setSelectionMode(QAbstractItemView::ContiguousSelection);
  manual_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
  manual_->setShowGrid(true);
  manual_->setCornerButtonEnabled(false);
  QHeaderView* top = manual_->horizontalHeader();
  top->setSectionResizeMode(QHeaderView::Fixed);
  top->setDefaultSectionSize(64);
  top->setMinimumSectionSize(1);
  top->setFixedHeight(18);
  top->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  top->setHighlightSections(false);
  QHeaderView* side = manual_->verticalHeader();
  side->setSectionResizeMode(QHeaderView::Fixed);
  // A style may demand a larger minimum than the 18 pixels wanted for a row; the minimum of 1 lets
  // the size below take effect.
  side->setMinimumSectionSize(1);
  side->setDefaultSectionSize(18);
  side->setFixedWidth(40);
  side->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  side->setHighlightSections(false);
  // itemChanged is also sent when code changes an item, so whatever fills the grid reaches
  // OnTagEdited unless it blocks the signal. The row and column passed on are grid indexes.
  connect(manual_, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* item) { OnTagEdited(item->row(), item->column()); });
  ShowManualTable(1);
  // A key press goes to the widget with the focus, so the window's filter is installed on the
  // grid, on each cell editor through the delegate, and on the command buttons below.
  manual_->installEventFilter(this);
  manual_->setItemDelegate(new KeyForwardingDelegate(this, manual_));
  // The heading of the number column sits in the grid's corner.
  auto* corner = new QLabel(QString::fromStdString(table_.Cell(0, 0)), manual_);
  corner->setObjectName("manualCorner");
  // Placed inside the grid's frame and sized from the two headers, so their fixed width of 40 and
  // height of 18 must be set before this.
  corner->setGeometry(manual_->frameWidth(), manual_->frameWidth(), side->width(), top->height());
  corner->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The same margin the style gives header texts, so that this heading lines up with the real
  // ones.
  corner->setIndent(top->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, top));
  corner->setAttribute(Qt::WA_TransparentForMouseEvents);
  corner->raise();

  struct Command {
    const char* name;
    const char* text;
    int top;
    void (TForm1::*click)();
  };
  static const Command kCommands[] = {{"BitBtn1", "Add (+)", 24, &TForm1::BitBtn1Click},
                                      {"BitBtn8", "Delete (-)", 64, &TForm1::BitBtn8Click},
                                      {"BitBtn9", "Delete all", 104, &TForm1::BitBtn9Click},
                                      {"BitBtn11", "Save", 152, &TForm1::BitBtn11Click},
                                      {"BitBtn12", "Automatic", 280, &TForm1::BitBtn12Click}};
  for (const Command& c : kCommands) {
    QPushButton* b = Button(panel, c.name, c.text, QRect(576, c.top, 75, 25), false);
    // The method pointer is copied into the lambda, so the connection does not depend on the loop
    // variable.
    connect(b, &QPushButton::clicked, this, [this, click = c.click] { (this->*click)(); });
    b->installEventFilter(this);
  }
}

// Shows or hides the second and third reading by width alone: they start at 221 and 431, beyond
// the narrow panel's 217 pixels, and a child widget is clipped at its parent's edge.
void TForm1::SetPanelWide(bool wide) {
  if (wide) {
    panel1_->setGeometry(kWideLeft, 8, kWideWidth, 73);
  } else {
    panel1_->setGeometry(kNarrowLeft, 8, kNarrowWidth, 73);
  }
}

void TForm1::UpdateStatus() {
  // A missing acquisition object counts as offline. "NO RESP." appears only when the object exists
  // and says that the meter does not answer.
  if (!acquisition_ || acquisition_->IsOffline()) {
    serial_->clear();
    // Only the first reading carries the message; the other two keep their text, since the narrow
    // panel set below cuts them off.
    ox_->setText(acquisition_ && acquisition_->IsNotResponding() ? "NO RESP. " : "OFF LINE ");
    range_->setText("range:");
    range_->adjustSize();
    SetTextColour(rec_, TRSth::IdleColour);
    SetPanelWide(false);
    dc_->setText("DC");
    dc_->adjustSize();
    bat_->clear();
    fieldAids_->Offline();
    hint_->setText(QString::fromStdString(
        OfflineHintText(driver_.OpenFailure(), acquisition_ && acquisition_->IsNotResponding())));
    hint_->show();
    newbutton_->setEnabled(false);
    // Settles what becomes of the live record before its fill level is shown and the status is
    // published.
    KeepOrEndLiveRecord();
    ShowLiveStorage();
    PublishStatus();
    return;
  }
  newbutton_->setEnabled(true);
  hint_->hide();
  serial_->setText(QString::fromStdString(acquisition_->GetSerialText()));
  serial_->adjustSize();
  range_->setText(QString::fromStdString(RangeLabelText(acquisition_->GetRangeText())));
  range_->adjustSize();
  bat_->setText(acquisition_->IsLowBattery() ? "LOBAT" : "");
  bat_->adjustSize();
  dc_->setText(acquisition_->IsAcMode() ? "AC" : "DC");
  dc_->adjustSize();
  // One axis fits the narrow panel; any other number of channels gets the wide one.
  SetPanelWide(acquisition_->GetChannelCount() != 1);
  // May continue in another live record, so it runs before ShowLiveStorage, which then shows the
  // record in use.
  ResumeLiveRecording();
  PublishStatus();
  ShowLiveStorage();
}

void TForm1::SetLabelText(Label label, const std::string& text) {
  QLabel* target = nullptr;
  switch (label) {
    case Label::Ox:
      target = ox_;
      break;
    case Label::Oy:
      target = oy_;
      break;
    case Label::Oz:
      target = oz_;
      break;
    case Label::Dc:
      target = dc_;
      break;
    case Label::Range:
      target = range_;
      break;
    case Label::Bat:
      target = bat_;
      break;
  }
  // The axis number passed on is the distance from Label::Ox, so this relies on Ox, Oy and Oz
  // following one another in the enumeration: Oz gives 2. These labels also skip the adjustSize
  // below, which would undo their fixed size.
  if (target == ox_ || target == oy_ || target == oz_) {
    // The reading that follows shows it, in the unit and relative as the panel is set: the
    // label's text is set once per reading.
    fieldAids_->TakeMeterText(static_cast<int>(label) - static_cast<int>(Label::Ox), text);
    return;
  }
  target->setText(QString::fromStdString(text));
  target->adjustSize();
  // A range with its unit ("range: 199,9 mT") is wider than the gap before "rec.".
  if (target == range_) {
    // With the range label at 8, a width of 100 puts "rec." at 8 + 100 + 4 = 112, while a width of
    // 40 gives 52 and the label stays at 96.
    rec_->move(std::max(kRecLeft, range_->x() + range_->width() + 4), rec_->y());
  }
}

void TForm1::ShowReading(const TSample& sample, int channelCount) {
  fieldAids_->ShowReading(sample, channelCount);
  // A change of AC, range or battery reaches the broker with the reading, recording or not.
  PublishChangedStatus();
}

void TForm1::SetRecordingColour(std::uint32_t colour) {
  SetTextColour(rec_, colour);
  // The state in words is derived from the colour: any colour other than RecordingColour is
  // described as not recording.
  DescribeRecordingState(colour == TRSth::RecordingColour);
}

void TForm1::AppendToLiveRecord(const TSample& sample) {
  // Without a live record the sample goes nowhere: not to the file, the publisher or the chart.
  if (liveRecord_ == nullptr) return;
  // The sample must be in the record before StoreLiveSample judges how full it is and before the
  // chart moves to the newest data.
  liveRecord_->AddSample(sample);
  StoreLiveSample(sample);
  PublishSample(sample);
  chart_->FollowLive();
}

void TForm1::BitBtn13Click() {
  // Page numbers follow the order of the addWidget calls in the constructor: 0 is the automatic
  // page, 1 the manual one.
  notebook_->setCurrentIndex(1);
}
void TForm1::BitBtn12Click() {
  notebook_->setCurrentIndex(0);
}

void TForm1::StartRecoveryCopies(const std::string& stateFolder) {
  recovery_ = std::make_unique<RecoveryCopies>(stateFolder, records_, table_, prompts_);
  // What an earlier run left comes back through two callbacks: the first takes ownership of a
  // record and inserts it into the list, the second appends table rows and returns false for a
  // text that is not a table copy.
  recovery_->Start(
      [this](const std::string& text, std::unique_ptr<tdatarec> record) {
        InsertRecord(text, std::move(record));
      },
      [this](const std::string& copyText) { return RecoverManualTable(copyText); });
}

void TForm1::WriteRecoveryCopies() {
  // Does nothing unless StartRecoveryCopies has been called.
  if (recovery_) recovery_->WriteNow();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The question about the file is asked only after the first one has allowed closing. A refusal
  // of either keeps the window open and leaves the recovery copies in place.
  if (FormCloseQuery() && FileRecordingCloseQuery()) {
    // The user has answered for every modified record; their copies are no longer needed.
    if (recovery_) recovery_->DropAll();
    StorePlacement();
    event->accept();
  } else {
    event->ignore();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // The cast relies on the type test before it, since a KeyPress event is a QKeyEvent. Returning
  // true uses the key up, so the watched widget does not get it.
  if (event->type() == QEvent::KeyPress && ManualPageKey(watched, *static_cast<QKeyEvent*>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

void TForm1::RunCommand(const std::function<void()>& command) {
  // Qt does not support exceptions passing from a handler into its event loop, so they are stopped
  // here. SilentAbort is caught first and so brings up no error box; a thrown type outside
  // std::exception would still pass through.
  try {
    command();
  } catch (const SilentAbort&) {
  } catch (const std::exception& e) {
    prompts_.ShowError(e.what());
  }
}
