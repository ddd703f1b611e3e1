#pragma once

#include <QFont>
#include <QObject>
#include <array>
#include <functional>
#include <span>
#include <string>

#include "core/locale_separators.h"
#include "core/sample.h"
#include "records/field_display.h"
#include "records/field_hold.h"

class ChartContextMenu;
class ChartView;
class QAction;
class QLabel;
class QWidget;
class UserPrompts;
class WindowSettings;

// The status panel's aids for reading a field: |B| of a three-axis probe, the relative reading
// ("Zero"), max/min hold, limits with their alarm and sound, and the unit. It owns the window's
// one FieldDisplay and hands every change of it to the chart. Its commands are in the panel's
// context menu and on keys of the window.
class PanelFieldAids : public QObject {
  Q_OBJECT
 public:
  struct Context {
    QWidget& window;                // holds the keys, the hold section and the REL indicator
    QWidget& panel;                 // the green panel: its context menu and the |B| label
    std::array<QLabel*, 3> values;  // the X, Y and Z readings
    ChartView& chart;
    ChartContextMenu& chartMenu;  // its statistics show values as the panel does
    UserPrompts& prompts;
    WindowSettings* settings;  // none: nothing is restored or remembered
    LocaleSeparators locale;
  };
  explicit PanelFieldAids(const Context& context);

  // The meter's text of the axis's reading; gives the reading's decimals, and is what the label
  // shows in mT and absolute, or for a reading that did not read.
  void TakeMeterText(int axis, const std::string& text);
  // The reading those texts belong to: the panel's values in the unit, relative, |B|, the hold
  // and the alarms.
  void ShowReading(const TSample& sample, int channelCount);
  // The meter is gone: no live reading to zero on, no |B| and no alarm.
  void Offline();

  const FieldDisplay& Display() const { return display_; }
  const FieldHold& Hold() const { return hold_; }
  // What sounds the alarm; QApplication::beep() unless a test counts it.
  void SetBeep(std::function<void()> beep) { beep_ = std::move(beep); }

  // "Zero": the current reading becomes the reference; refused without a readable live reading.
  void Zero();
  void ZeroOff();
  void SetUnit(FieldUnit unit);
  // "Limits…": asks for the limits in the unit until they read or the dialog is cancelled.
  void EditLimits();
  // Limits as the dialog sets them: checked from the next reading on, and remembered.
  void SetLimits(const FieldLimits& limits);
  void SetHoldShown(bool shown);
  void ResetHold();
  void SetAlarmSound(bool on);

 private:
  void BuildActions();
  void Restore();
  // The display changed: the chart, the menu's state and the panel follow.
  void DisplayChanged();
  void ShowValues(bool displayChanged);
  void ShowHold();
  // The value label's text and alarm state; its font is narrowed when the text is wider.
  void ShowValue(QLabel* label, int index, const QString& text, LimitSide side);
  // The labels' own fonts again, fitted anew to the texts that follow.
  void UnfitFonts();

  // A label's font, narrowed rather than its text clipped. Until Reset it only narrows, and it
  // measures only when a line grew longer than any before, so that a sign or an alarm word that
  // comes and goes neither measures nor changes it with every reading.
  struct FittedFont {
    QFont own;
    qsizetype length = 0;  // of the longest line fitted to
    int stretch = 100;     // 100: not narrowed
    void Fit(QLabel& label, std::span<const QString> lines);
    void Reset(QLabel& label);
  };

  Context context_;
  FieldDisplay display_;
  FieldHold hold_;
  ExcursionTracker tracker_{FieldLimits{}};
  std::function<void()> beep_;
  bool sound_ = false;
  bool holdShown_ = false;
  int channelCount_ = 0;
  bool haveReading_ = false;
  TSample last_;
  std::array<int, 3> decimals_{};
  std::array<LimitSide, 4> sides_{};
  std::array<QString, 3> meterTexts_;
  std::array<FittedFont, 4> valueFonts_;  // X, Y, Z and |B|
  FittedFont holdFont_;
  std::string text_;  // reused for each value's text
  QLabel* magnitude_ = nullptr;
  QLabel* relative_ = nullptr;
  QLabel* holdLabel_ = nullptr;
  std::array<QAction*, 5> unitActions_{};
  QAction* zeroOff_ = nullptr;
  QAction* holdShownAction_ = nullptr;
  QAction* soundAction_ = nullptr;
};
