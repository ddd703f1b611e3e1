#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include "mqtt/publish_choice.h"

class QSettings;

// Where the window goes at start: the stored size, kept within the window's limits, and the stored
// position only where the window's top edge would show on a screen. Nothing stored, nothing
// restored: the window keeps its default size, centred.
struct WindowPlacement {
  std::optional<QPoint> position;
  std::optional<QSize> size;
};
// stored: the frame's position and the window's size as written at the last close; screens: the
// screens' available areas.
WindowPlacement RestoredPlacement(const std::optional<QRect>& stored, const QList<QRect>& screens,
                                  QSize minimum, QSize maximum);

// What the window remembers between runs, in an INI file in the user's configuration folder: the
// window's place and size and whether it was maximised, the last folders of the open and save
// dialogs, the last filter of each save dialog, the Y scale chosen for live records and the
// panel's unit, limits, alarm sound and max/min hold, and publishing. A value that is missing or
// cannot be read gives its default; each change is written at once.
class WindowSettings {
 public:
  enum class Folder { Load, Save };

  explicit WindowSettings(const QString& filePath);
  ~WindowSettings();
  // $XDG_CONFIG_HOME/induvantix/induvantix.conf (default ~/.config/induvantix/induvantix.conf).
  static QString DefaultPath();

  std::optional<QRect> Geometry() const;
  void SetGeometry(const QRect& frame);
  // Whether the window was maximised at the last close; Geometry() is then its size and place
  // before, to come back to.
  bool Maximised() const;
  void SetMaximised(bool maximised);
  // Empty when none is remembered.
  QString LastFolder(Folder folder) const;
  void SetLastFolder(Folder folder, const QString& path);
  // The filter last chosen in the save dialog of this title, as its text; empty when none.
  QString LastFilter(const QString& dialogTitle) const;
  void SetLastFilter(const QString& dialogTitle, const QString& filter);
  // The Y-scale mode (0 to 6) last chosen for a live record.
  std::optional<int> LiveScaleMode() const;
  void SetLiveScaleMode(int mode);
  // The panel's unit by its name, the limits in mT as --limits reads them (empty: none), whether
  // the alarm sounds and whether max/min hold is shown.
  QString FieldUnitName() const;
  void SetFieldUnitName(const QString& name);
  QString FieldLimitsText() const;
  void SetFieldLimitsText(const QString& text);
  bool AlarmSound() const;
  void SetAlarmSound(bool on);
  bool HoldShown() const;
  void SetHoldShown(bool shown);
  // The chart's |B| trace and clock time on its time axis, off unless chosen.
  bool ChartMagnitudeTrace() const;
  void SetChartMagnitudeTrace(bool shown);
  bool ChartClockTime() const;
  void SetChartClockTime(bool shown);
  // Publishing as chosen in the window's dialog: the URL (empty: off), the QoS and the names of
  // the TLS and password files. Never a password.
  PublishChoice Publishing() const;
  void SetPublishing(const PublishChoice& choice);

 private:
  std::optional<int> Int(const char* key) const;
  bool Flag(const char* key) const;
  void Write(const QString& key, const QVariant& value);

  std::unique_ptr<QSettings> settings_;
};
