/*
 * Adds field aids to the live panel: a choice of unit, a zero for relative readings, limits with
 * an alarm, the magnitude and the highest and lowest values. Each reading comes in as the meter's
 * text for an axis through TakeMeterText and as numbers through ShowReading, which updates the
 * alarm tracker and the hold before it writes the labels. The commands change display_, the one
 * record of unit, reference and limits, and DisplayChanged then carries it to the menu, the chart
 * and the labels. Readings, limits and extremes stay in millitesla throughout; the unit and the
 * zero come in only when text is made.
 */
#include "ui/panel_field_aids.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "chart/chart_view.h"
#include "core/field_magnitude.h"
#include "records/field_panel_text.h"
#include "records/value_format.h"
#include "ui/chart_context_menu.h"
#include "ui/readable_palette.h"
#include "ui/user_prompts.h"
#include "ui/value_label.h"
#include "ui/window_settings.h"

namespace {

// The order here is the order of the unit menu and of the next-unit key, and unitActions_ is
// indexed by it too.
constexpr FieldUnit kUnits[] = {FieldUnit::MilliTesla, FieldUnit::MicroTesla, FieldUnit::Tesla,
                                FieldUnit::Gauss, FieldUnit::KiloAmperePerMetre};
// REL's red, made lighter or darker where the window's background needs it.
const QColor kAlarmColour(200, 0, 0);
// Behind a value outside its limits: dark enough that each axis's light text stands out 4.5:1.
const QColor kAlarmBackground(128, 0, 0);

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A value's text, with every reading: ASCII but for a character or two of two bytes ("Δ", "µ").
// QString's own decoder leaves its fast path at the first of them.
QString ValueText(std::string_view text) {
  // One QChar for each byte is enough room, as no byte yields more than one; the uninitialised
  // rest is cut off by truncate below.
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  QChar* to = out.data();
  qsizetype n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      to[n++] = QChar(b);
      continue;
    }
    // At the end of the text the missing byte reads as 0, which is no continuation byte, so a text
    // cut inside a character goes to Q as well.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    // Only lead bytes C2 to DF start a two-byte character. For a longer or broken sequence the
    // work so far is dropped and Q decodes the whole text again.
    if (b < 0xC2 || b > 0xDF || (next & 0xC0) != 0x80) return Q(text);
    // Five bits come from the first byte and six from the second: "µ" is C2 B5, so 0x02 << 6 gives
    // 0x80, and with 0x35 it is U+00B5.
    to[n++] = QChar(static_cast<char16_t>(((b & 0x1Fu) << 6) | (next & 0x3Fu)));
    ++i;
  }
  out.truncate(n);
  return out;
}

// Asks for limits in the form of --limits; a text that does not read keeps the dialog open with
// the reason.
class LimitsDialog final : public QDialog {
 public:
  LimitsDialog(const FieldLimits& limits, FieldUnit unit, QWidget* parent)
      : QDialog(parent), unit_(unit) {
    setObjectName("LimitsDialog");
    setWindowTitle("Limits");
    auto* hint = new QLabel(QString("Lower and upper limits in %1, e.g. x=-5..5,magnitude=..50\n"
                                    "(channels x, y, z and magnitude; empty for none):")
                                .arg(Q(FieldUnitSymbol(unit))),
                            this);
    // Written in the display unit, the same one Check reads with, so pressing OK on an unchanged
    // text is meant to give the same limits.
    edit_ = new QLineEdit(Q(FieldLimitsText(limits, unit)), this);
    edit_->setObjectName("limitsText");
    // Selected, so that typing replaces the limits in force and the arrow keys edit them.
    edit_->selectAll();
    error_ = new QLabel(this);
    error_->setObjectName("limitsError");
    error_->setWordWrap(true);
    error_->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to Check and not straight to accept, so the dialog closes only with limits that were
    // read.
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::Check);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(edit_);
    layout->addWidget(error_);
    layout->addWidget(buttons);
    resize(420, sizeHint().height());
  }
  // Holds the result only after the dialog was accepted; before that, and after Cancel, it is the
  // default set and not the limits in force.
  const FieldLimits& Limits() const { return limits_; }

 private:
  // Closes the dialog with the new limits, or shows why the text was refused and leaves it in
  // place for correction.
  void Check() {
    const std::string text = edit_->text().trimmed().toStdString();
    if (text.empty()) {
      // An empty text, or one of blanks only, takes all limits away; it never reaches the parser.
      limits_ = {};
      accept();
      return;
    }
    std::string error;
    if (auto read = ParseFieldLimits(text, unit_, error)) {
      limits_ = *read;
      accept();
      return;
    }
    error_->setText(QString::fromStdString("Not taken: " + error));
    error_->show();
  }

  FieldUnit unit_;
  QLineEdit* edit_;
  QLabel* error_;
  FieldLimits limits_;
};

}  // namespace

// The window is the QObject parent and so deletes this object. The labels and actions must exist
// before Restore, which checks actions and shows the stored choices on the labels.
PanelFieldAids::PanelFieldAids(const Context& context)
    : QObject(&context.window), context_(context), beep_([] { QApplication::beep(); }) {
  // Taken before any text is fitted: own is the unstretched font that Fit measures with and Reset
  // returns to.
  for (std::size_t i = 0; i < 3; ++i) valueFonts_[i].own = context_.values[i]->font();

  QFont small;
  small.setFamilies({"Liberation Sans", "Arial", "DejaVu Sans"});
  small.setPixelSize(13);
  small.setBold(true);
  magnitude_ = new ValueLabel(QString(), &context_.panel);
  magnitude_->setObjectName("magnitude");
  // Left of the live record's and the file's state, which begins at 444.
  magnitude_->setGeometry(250, 54, 190, 17);
  magnitude_->setFont(small);
  magnitude_->setAutoFillBackground(false);
  QPalette white = magnitude_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  magnitude_->setPalette(white);
  magnitude_->hide();
  // Index 3 in valueFonts_ and sides_ is the magnitude; 0 to 2 are the axes.
  valueFonts_[3].own = small;

  relative_ = new QLabel("REL", &context_.window);
  relative_->setObjectName("relative");
  QFont rel = small;
  rel.setPixelSize(15);
  relative_->setFont(rel);
  relative_->setToolTip("Relative reading: the panel shows differences from the zeroed reading");
  relative_->move(16, 34);
  relative_->adjustSize();
  relative_->hide();

  holdLabel_ = new ValueLabel(QString(), &context_.window);
  holdLabel_->setObjectName("hold");
  QFont holdFont = small;
  holdFont.setBold(false);
  holdFont.setPixelSize(10);
  holdLabel_->setFont(holdFont);
  holdFont_.own = holdFont;
  holdLabel_->setGeometry(456, 2, 236, 53);
  holdLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  holdLabel_->hide();

  // Must come before Restore, which uses soundAction_, holdShownAction_, zeroOff_ and
  // unitActions_.
  BuildActions();
  Restore();
}

void PanelFieldAids::BuildActions() {
  QWidget& window = context_.window;
  QWidget& panel = context_.panel;
  // The panel's own list of actions is its context menu, in the order they are added below.
  panel.setContextMenuPolicy(Qt::ActionsContextMenu);
  // Each action goes to the window, so that its shortcut works without the panel having the focus,
  // and to the panel for the menu. Commands hang on triggered, which setChecked does not emit, so
  // ticking an action from code does not run its command again.
  const auto add = [&](const char* name, const QString& text, const QKeySequence& keys,
                       auto command) {
    auto* action = new QAction(text, &window);
    action->setObjectName(name);
    action->setShortcut(keys);
    window.addAction(action);
    panel.addAction(action);
    connect(action, &QAction::triggered, this, command);
    return action;
  };
  add("zero", "Zero (relative reading)", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
      [this] { Zero(); });
  zeroOff_ = add("zeroOff", "Zero off", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O),
                 [this] { ZeroOff(); });
  holdShownAction_ =
      add("holdShown", "Show max/min hold", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H),
          [this](bool on) { SetHoldShown(on); });
  holdShownAction_->setCheckable(true);
  add("resetHold", "Reset max/min hold", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
      [this] { ResetHold(); });
  add("limits", "Limits\u2026", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
      [this] { EditLimits(); });
  soundAction_ = add("alarmSound", "Alarm sound", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B),
                     [this](bool on) { SetAlarmSound(on); });
  soundAction_->setCheckable(true);

  auto* units = new QMenu("Unit", &panel);
  units->setObjectName("unitMenu");
  // The group is exclusive by default, so one unit is ticked at a time.
  auto* group = new QActionGroup(units);
  for (std::size_t i = 0; i < std::size(kUnits); ++i) {
    const FieldUnit unit = kUnits[i];
    auto* action = units->addAction(Q(FieldUnitSymbol(unit)));
    action->setObjectName(QString("unit_") + Q(FieldUnitName(unit)).replace('/', ""));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, unit] { SetUnit(unit); });
    unitActions_[i] = action;
  }
  // One key goes through the units in the menu's order.
  units->addSeparator();
  units->addAction(
      add("nextUnit", "Next unit", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), [this] {
        const auto at = std::find(std::begin(kUnits), std::end(kUnits), display_.unit);
        // Wraps round: from the last unit, index 4 of 5, (4 + 1) % 5 is 0, the first.
        const auto next =
            (at - std::begin(kUnits) + 1) % static_cast<std::ptrdiff_t>(std::size(kUnits));
        SetUnit(kUnits[static_cast<std::size_t>(next)]);
      }));
  // add has put the action directly into the panel's menu as well; it is taken out there to show
  // only in the submenu. It stays with the window, which keeps the shortcut working.
  panel.removeAction(units->actions().last());
  panel.addAction(units->menuAction());
}

// Without settings, or where a stored text does not read, the members keep their initial values.
void PanelFieldAids::Restore() {
  WindowSettings* settings = context_.settings;
  if (settings != nullptr) {
    if (auto unit = ParseFieldUnit(settings->FieldUnitName().toStdString())) display_.unit = *unit;
    std::string error;
    const std::string limits = settings->FieldLimitsText().toStdString();
    // Stored limits are in millitesla whatever unit is displayed, as SetLimits writes them.
    if (auto read = ParseFieldLimits(limits, FieldUnit::MilliTesla, error)) display_.limits = *read;
    sound_ = settings->AlarmSound();
    holdShown_ = settings->HoldShown();
  }
  // The reference is not remembered: a zero taken at yesterday's position of the probe, or with
  // another probe, would make today's readings wrong without anyone noticing.
  tracker_ = ExcursionTracker(display_.limits);
  soundAction_->setChecked(sound_);
  holdShownAction_->setChecked(holdShown_);
  holdLabel_->setVisible(holdShown_);
  DisplayChanged();
}

// To be called after each change of display_: it brings the menu ticks, the REL mark, the chart,
// its menu and the labels into line with it.
void PanelFieldAids::DisplayChanged() {
  for (std::size_t i = 0; i < std::size(kUnits); ++i) {
    unitActions_[i]->setChecked(kUnits[i] == display_.unit);
  }
  zeroOff_->setEnabled(display_.Relative());
  // In the window's palette of the moment, which the desktop may have changed since.
  QPalette red = relative_->palette();
  red.setColor(QPalette::WindowText,
               TextReadableOn(kAlarmColour, context_.window.palette().color(QPalette::Window)));
  relative_->setPalette(red);
  relative_->setVisible(display_.Relative());
  context_.chart.SetFieldDisplay(display_);
  context_.chartMenu.SetFieldDisplay(display_);
  // Before the labels are written: a font narrowed for the longer text of another unit would
  // otherwise stay narrow, since Fit never widens.
  UnfitFonts();
  // The values are formatted anew even in absolute millitesla, because the labels still show the
  // former display.
  if (haveReading_) ShowValues(true);
  ShowHold();
}

// Keeps the meter's text and its number of decimals for one axis; another axis number is ignored.
// ShowReading uses what was kept last, so the texts of a reading have to come before its sample.
void PanelFieldAids::TakeMeterText(int axis, const std::string& text) {
  if (axis >= 0 && axis < 3) {
    decimals_[static_cast<std::size_t>(axis)] = TextDecimals(text, context_.locale.Decimal);
    meterTexts_[static_cast<std::size_t>(axis)] = QString::fromStdString(text);
  }
}

void PanelFieldAids::ShowReading(const TSample& sample, int channelCount) {
  if (channelCount != channelCount_) {
    // Another probe: its zero and its extremes are not this one's.
    channelCount_ = channelCount;
    // Dropped before DisplayChanged, so that the REL mark, the chart and the hold lines are
    // brought up to date along with it.
    display_.reference.reset();
    hold_.Reset();
    tracker_ = ExcursionTracker(display_.limits);
    sides_ = {};
    DisplayChanged();
  }
  last_ = sample;
  haveReading_ = true;

  // Without limits the tracker is not fed, as nothing can be exceeded.
  if (std::ranges::any_of(display_.limits.channels, &ChannelLimits::Set)) {
    tracker_.Take(sample);
    if (sound_) {
      for (FieldChannel c : FieldChannels) {
        if (c != FieldChannel::X && channelCount < 3) continue;
        const auto& open = tracker_.Open(c);
        // An excursion sounds at its first sample and is silent as its count grows. The break
        // gives one beep for a sample, even when several channels leave their limits at once.
        if (open && open->samples == 1) {
          beep_();
          break;
        }
      }
    }
  }
  // The copy shows whether this sample moved an extreme; most hold text need not be built again.
  // Extremes are collected even while the label is hidden, so showing it later gives them at once.
  const FieldHold before = hold_;
  hold_.Take(sample, channelCount);
  ShowValues(false);
  if (holdShown_ && hold_ != before) ShowHold();
}

// Writes the axis labels and the magnitude from last_. Every path ends in ShowValue, which also
// sets or clears the alarm colour.
void PanelFieldAids::ShowValues(bool displayChanged) {
  // In mT and absolute the label keeps the meter's own text, unless the display just changed
  // from another one.
  const bool converted =
      displayChanged || display_.unit != FieldUnit::MilliTesla || display_.Relative();
  // Fewer than three channels count as a single axis, X.
  const int axes = channelCount_ >= 3 ? 3 : 1;
  for (int axis = 0; axis < axes; ++axis) {
    const auto channel = static_cast<FieldChannel>(axis);
    const double value = last_.Value[axis];
    QLabel* label = context_.values[static_cast<std::size_t>(axis)];
    const QString& meterText = meterTexts_[static_cast<std::size_t>(axis)];
    if (!IsReadable(value)) {
      // An unreadable reading shows the meter's own text.
      ShowValue(label, axis, meterText, LimitSide::Inside);
      continue;
    }
    // The limits are tested on the absolute reading, before unit and zero: with an upper limit of
    // 5 mT and a zero at 4 mT, a reading of 6 mT is HIGH although the panel shows a difference of
    // 2 mT.
    const LimitSide side = display_.limits[channel].Check(value);
    // A value outside its limits is formatted here even in absolute millitesla, because the alarm
    // word has to be appended.
    if (!converted && side == LimitSide::Inside) {
      ShowValue(label, axis, meterText, side);
      continue;
    }
    FormatPanelValue(value, decimals_[static_cast<std::size_t>(axis)], channel, display_,
                     context_.locale.Decimal, text_);
    if (side != LimitSide::Inside) text_ += side == LimitSide::Above ? " HIGH" : " LOW";
    text_ += ' ';
    ShowValue(label, axis, ValueText(text_), side);
  }
  magnitude_->setVisible(channelCount_ >= 3);
  if (channelCount_ < 3) return;
  const double magnitude = FieldMagnitude(last_.Value[0], last_.Value[1], last_.Value[2]);
  if (!IsReadable(magnitude)) {
    ShowValue(magnitude_, 3, "|B| ---", LimitSide::Inside);
    return;
  }
  const LimitSide side = display_.limits[FieldChannel::Magnitude].Check(magnitude);
  // The magnitude gets the decimals of the finest axis: with 2, 2 and 3 decimals it shows 3.
  FormatPanelValue(magnitude, *std::max_element(decimals_.begin(), decimals_.end()),
                   FieldChannel::Magnitude, display_, context_.locale.Decimal, text_);
  text_.insert(0, "|B| ");
  if (side != LimitSide::Inside) text_ += side == LimitSide::Above ? " HIGH" : " LOW";
  ShowValue(magnitude_, 3, ValueText(text_), side);
}

// Runs for each value of every reading, so text, font and palette are touched only when they
// change. index selects the entry in valueFonts_ and sides_ and must belong to the label.
void PanelFieldAids::ShowValue(QLabel* label, int index, const QString& text, LimitSide side) {
  const auto i = static_cast<std::size_t>(index);
  if (label->text() != text) label->setText(text);
  // A unit, a Δ or an alarm word makes the text longer.
  valueFonts_[i].Fit(*label, {&text, 1});
  if (sides_[i] == side) return;
  sides_[i] = side;
  // The alarm colour is put into the palette in either case; whether it is painted depends on this
  // switch.
  label->setAutoFillBackground(side != LimitSide::Inside);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, kAlarmBackground);
  label->setPalette(palette);
  label->setToolTip(side == LimitSide::Above   ? "Above the upper limit"
                    : side == LimitSide::Below ? "Below the lower limit"
                                               : QString());
}

// Narrows the font until the widest line fits the label. It never widens it again before Reset, so
// the digits do not change width from reading to reading.
void PanelFieldAids::FittedFont::Fit(QLabel& label, std::span<const QString> lines) {
  qsizetype longest = 0;
  for (const QString& line : lines) longest = std::max(longest, line.size());
  // Measuring is costly at every reading, so it is done only for a text with more characters than
  // any since the last Reset.
  if (longest <= length) return;
  length = longest;
  const QFontMetrics metrics(own);
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  // The stretch is a percentage of the own font's width: a text 250 wide in a label of 190 gives
  // 190 * 100 / 250 = 76. It does not go below 50, so a still longer text is cut off.
  const int fitting = widest > label.width() ? std::max(50, label.width() * 100 / widest) : 100;
  if (fitting >= stretch) return;
  stretch = fitting;
  QFont font = own;
  font.setStretch(fitting);
  label.setFont(font);
}

// Clearing length makes the next Fit measure again, even for a text of the same length.
void PanelFieldAids::FittedFont::Reset(QLabel& label) {
  length = 0;
  if (stretch == 100) return;
  stretch = 100;
  label.setFont(own);
}

void PanelFieldAids::UnfitFonts() {
  for (std::size_t i = 0; i < valueFonts_.size(); ++i) {
    valueFonts_[i].Reset(*(i < 3 ? context_.values[i] : magnitude_));
  }
  holdFont_.Reset(*holdLabel_);
}

// Writes one line for each channel with both extremes and their times, in the current unit and
// relative to the zero if one is set.
void PanelFieldAids::ShowHold() {
  holdLabel_->setVisible(holdShown_);
  if (!holdShown_) return;
  static const char* const kNames[] = {"X", "Y", "Z", "|B|"};
  QStringList lines;
  std::string value;
  const auto part = [&](double milliTesla, double time, FieldChannel channel, int decimals) {
    FormatPanelValue(milliTesla, decimals, channel, display_, context_.locale.Decimal, value);
    // The time is cut to eight characters, the length of 12:34:56, to keep the line short.
    return QString::fromStdString(value) + " " +
           QString::fromStdString(FormatTimeOfDay(time, context_.locale)).left(8);
  };
  const int decimals = *std::max_element(decimals_.begin(), decimals_.end());
  for (FieldChannel c : FieldChannels) {
    const FieldHold::Extremes& e = hold_.Of(c);
    // With fewer than three channels the loop ends at the first channel other than X.
    if (c != FieldChannel::X && channelCount_ < 3) break;
    const std::size_t i = static_cast<std::size_t>(c);
    const int d = i < 3 ? decimals_[i] : decimals;
    // A channel without a reading since the last reset shows dashes, as in "X max ---, min ---".
    lines << QString("%1 max %2, min %3")
                 .arg(kNames[i], e.seen ? part(e.highest, e.highestTime, c, d) : "---",
                      e.seen ? part(e.lowest, e.lowestTime, c, d) : "---");
  }
  const QString text = lines.join('\n');
  if (text == holdLabel_->text()) return;
  // The lines are passed one by one, since the label's width limits each line and not the joined
  // text.
  holdFont_.Fit(*holdLabel_, lines);
  holdLabel_->setText(text);
}

// Ends the live display but keeps unit, zero, limits and extremes. With haveReading_ false, Zero
// refuses and DisplayChanged leaves the value labels alone.
void PanelFieldAids::Offline() {
  haveReading_ = false;
  magnitude_->hide();
  UnfitFonts();
  for (std::size_t i = 0; i < 3; ++i) {
    // Passing the label's own text leaves what it shows and takes away only the alarm colour and
    // the tooltip.
    ShowValue(context_.values[i], static_cast<int>(i), context_.values[i]->text(),
              LimitSide::Inside);
  }
}

// Takes the last single reading as the reference. Nothing is changed unless every axis in use is
// readable, as one bad axis would spoil all later differences.
void PanelFieldAids::Zero() {
  if (!haveReading_) {
    context_.prompts.ShowMessage("Zero needs a live reading: the meter is off line.");
    return;
  }
  const int axes = channelCount_ >= 3 ? 3 : 1;
  for (int axis = 0; axis < axes; ++axis) {
    if (!IsReadable(last_.Value[axis])) {
      context_.prompts.ShowMessage(
          "Zero needs a readable reading: the meter's last reading of an axis did not read.");
      return;
    }
  }
  // The fourth entry is the magnitude of the same reading; with one axis it is 0.0, as no
  // magnitude is shown then.
  display_.reference = std::array<double, 4>{
      last_.Value[0], last_.Value[1], last_.Value[2],
      axes == 3 ? FieldMagnitude(last_.Value[0], last_.Value[1], last_.Value[2]) : 0.0};
  DisplayChanged();
}

void PanelFieldAids::ZeroOff() {
  display_.reference.reset();
  DisplayChanged();
}

// Only the display changes: reference, limits and extremes are in millitesla and need no
// conversion.
void PanelFieldAids::SetUnit(FieldUnit unit) {
  display_.unit = unit;
  if (context_.settings != nullptr) context_.settings->SetFieldUnitName(Q(FieldUnitName(unit)));
  DisplayChanged();
}

void PanelFieldAids::EditLimits() {
  LimitsDialog dialog(display_.limits, display_.unit, &context_.window);
  if (dialog.exec() == QDialog::Accepted) SetLimits(dialog.Limits());
}

// The tracker starts afresh with the new limits, so an excursion measured against the old ones is
// not carried on. The text is saved in millitesla because Restore reads it before any choice of
// unit could matter.
void PanelFieldAids::SetLimits(const FieldLimits& limits) {
  display_.limits = limits;
  tracker_ = ExcursionTracker(display_.limits);
  if (context_.settings != nullptr) {
    context_.settings->SetFieldLimitsText(
        Q(FieldLimitsText(display_.limits, FieldUnit::MilliTesla)));
  }
  DisplayChanged();
}

void PanelFieldAids::SetHoldShown(bool shown) {
  holdShown_ = shown;
  // Keeps the menu's tick right when the call does not come from the menu.
  holdShownAction_->setChecked(shown);
  if (context_.settings != nullptr) context_.settings->SetHoldShown(shown);
  ShowHold();
}

void PanelFieldAids::ResetHold() {
  hold_.Reset();
  // The dashes are shorter than the values they replace, so the font may be wide again until
  // longer lines come.
  holdFont_.Reset(*holdLabel_);
  ShowHold();
}

// The tracker runs on while the sound is off, so switching it on during a long excursion gives no
// beep until a new one begins.
void PanelFieldAids::SetAlarmSound(bool on) {
  sound_ = on;
  soundAction_->setChecked(on);
  if (context_.settings != nullptr) context_.settings->SetAlarmSound(on);
}
