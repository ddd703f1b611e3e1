/*
 * Keeps the window's remembered values in one QSettings object in INI format and turns a stored
 * rectangle into a place to start at. Getters pass through Int, Flag or a plain string read, so a
 * missing entry comes back as nullopt, off or an empty string. Setters end in a sync, through
 * Write for a single value or after a run of setValue calls for a group. Getter and setter are
 * tied only by spelling the same key, so a key has to be changed in both.
 */
#include "window_settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace {

constexpr int TitleStripHeight = 20;     // rows of the window's top edge that must show
constexpr int TitleStripMinWidth = 100;  // ... over at least this width, to be dragged back

// Shared by LastFolder and SetLastFolder, so both use the same key; a value other than Load falls
// to the save key.
QString FolderKey(WindowSettings::Folder folder) {
  return folder == WindowSettings::Folder::Load ? QStringLiteral("dialogs/loadFolder")
                                                : QStringLiteral("dialogs/saveFolder");
}

// Dialog titles hold blanks and slashes ("Save/export data"), which QSettings keys cannot.
QString FilterKey(const QString& dialogTitle) {
  // Two hex digits for each UTF-8 byte, so "A/b" becomes "412f62". A dialog whose title changes
  // starts without a remembered filter.
  return QStringLiteral("saveFilters/") + QString::fromLatin1(dialogTitle.toUtf8().toHex());
}

}  // namespace

WindowPlacement RestoredPlacement(const std::optional<QRect>& stored, const QList<QRect>& screens,
                                  QSize minimum, QSize maximum) {
  WindowPlacement placement;
  // A stored size without area gives up the position too.
  if (!stored || stored->width() <= 0 || stored->height() <= 0) return placement;
  // The maximum is applied last and so wins over a larger minimum. A stored 300x900 with limits
  // 400x300 and 1920x1080 becomes 400x900.
  const QSize size = stored->size().expandedTo(minimum).boundedTo(maximum);
  placement.size = size;
  // Measured with the corrected size, as that is what will be shown. At x = 1850 on a screen of
  // columns 0 to 1919 only 70 columns show, fewer than 100, and the position is dropped.
  const QRect strip(stored->topLeft(),
                    QSize(size.width(), std::min(size.height(), TitleStripHeight)));
  const int needWidth = std::min(size.width(), TitleStripMinWidth);
  for (const QRect& screen : screens) {
    // Each screen is judged alone: parts of the strip on two screens are not added up. All its
    // rows must show, so a window at y = -5 on a screen starting at 0 fails with 15 of 20.
    const QRect shown = strip & screen;
    if (shown.width() >= needWidth && shown.height() == strip.height()) {
      placement.position = stored->topLeft();
      break;
    }
  }
  return placement;
}

WindowSettings::WindowSettings(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {
  // A file that cannot be read as a whole is not trusted in part: its values might be anything.
  // The next change writes a new one.
  if (settings_->status() != QSettings::NoError) settings_->clear();
}

// Defined here because the unique_ptr needs the complete QSettings type to delete it, and the
// header only declares it.
WindowSettings::~WindowSettings() = default;

QString WindowSettings::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/induvantix/induvantix.conf");
}

// Text that is not a whole number, such as "12a", gives nullopt just as a missing key does.
std::optional<int> WindowSettings::Int(const char* key) const {
  const QVariant value = settings_->value(QString::fromLatin1(key));
  bool ok = false;
  const int n = value.toInt(&ok);
  return ok ? std::optional<int>(n) : std::nullopt;
}

void WindowSettings::Write(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
  settings_->sync();
}

// All four numbers or nothing. Their ranges are not checked here; RestoredPlacement turns down
// sizes of zero or less.
std::optional<QRect> WindowSettings::Geometry() const {
  const auto x = Int("window/x"), y = Int("window/y");
  const auto w = Int("window/width"), h = Int("window/height");
  if (!x || !y || !w || !h) return std::nullopt;
  return QRect(*x, *y, *w, *h);
}

// One sync after the four values, so that they are written out together.
void WindowSettings::SetGeometry(const QRect& frame) {
  settings_->setValue("window/x", frame.x());
  settings_->setValue("window/y", frame.y());
  settings_->setValue("window/width", frame.width());
  settings_->setValue("window/height", frame.height());
  settings_->sync();
}

bool WindowSettings::Maximised() const {
  return Flag("window/maximised");
}

void WindowSettings::SetMaximised(bool maximised) {
  Write("window/maximised", maximised);
}

QString WindowSettings::LastFolder(Folder folder) const {
  return settings_->value(FolderKey(folder)).toString();
}

void WindowSettings::SetLastFolder(Folder folder, const QString& path) {
  Write(FolderKey(folder), path);
}

QString WindowSettings::LastFilter(const QString& dialogTitle) const {
  return settings_->value(FilterKey(dialogTitle)).toString();
}

void WindowSettings::SetLastFilter(const QString& dialogTitle, const QString& filter) {
  Write(FilterKey(dialogTitle), filter);
}

std::optional<int> WindowSettings::LiveScaleMode() const {
  const auto mode = Int("chart/liveScaleMode");
  // Checked on reading, since the setter stores any number: a 7 in the file reads as no choice.
  return mode && *mode >= 0 && *mode <= 6 ? mode : std::nullopt;
}

void WindowSettings::SetLiveScaleMode(int mode) {
  Write("chart/liveScaleMode", mode);
}

QString WindowSettings::FieldUnitName() const {
  return settings_->value("panel/unit").toString();
}

void WindowSettings::SetFieldUnitName(const QString& name) {
  Write("panel/unit", name);
}

QString WindowSettings::FieldLimitsText() const {
  return settings_->value("panel/limits").toString();
}

void WindowSettings::SetFieldLimitsText(const QString& text) {
  Write("panel/limits", text);
}

bool WindowSettings::AlarmSound() const {
  // Kept as 1 or 0, unlike the true/false entries that Flag reads; any other number is off.
  return Int("panel/alarmSound").value_or(0) == 1;
}

void WindowSettings::SetAlarmSound(bool on) {
  Write("panel/alarmSound", on ? 1 : 0);
}

bool WindowSettings::HoldShown() const {
  return Int("panel/holdShown").value_or(0) == 1;
}

void WindowSettings::SetHoldShown(bool shown) {
  Write("panel/holdShown", shown ? 1 : 0);
}

bool WindowSettings::Flag(const char* key) const {
  // Only the words written below count: anything else in the file is the default, off.
  return settings_->value(QString::fromLatin1(key)).toString() == QStringLiteral("true");
}

bool WindowSettings::ChartMagnitudeTrace() const {
  return Flag("chart/magnitudeTrace");
}

void WindowSettings::SetChartMagnitudeTrace(bool shown) {
  Write("chart/magnitudeTrace", shown);
}

bool WindowSettings::ChartClockTime() const {
  return Flag("chart/clockTime");
}

void WindowSettings::SetChartClockTime(bool shown) {
  Write("chart/clockTime", shown);
}

PublishChoice WindowSettings::Publishing() const {
  const auto text = [this](const char* key) {
    return settings_->value(QString::fromLatin1(key)).toString().toStdString();
  };
  PublishChoice choice;
  choice.url = text("publishing/url");
  // Only 1 is taken over; a 2 in the file, like a missing entry, reads as 0.
  choice.qos = Int("publishing/qos").value_or(0) == 1 ? 1 : 0;
  choice.caFile = text("publishing/caFile");
  choice.certFile = text("publishing/certFile");
  choice.keyFile = text("publishing/keyFile");
  choice.passwordFile = text("publishing/passwordFile");
  return choice;
}

// Empty fields are written as well, so clearing one replaces what was stored before.
void WindowSettings::SetPublishing(const PublishChoice& choice) {
  const auto text = [](const std::string& value) { return QString::fromStdString(value); };
  settings_->setValue("publishing/url", text(choice.url));
  settings_->setValue("publishing/qos", choice.qos);
  settings_->setValue("publishing/caFile", text(choice.caFile));
  settings_->setValue("publishing/certFile", text(choice.certFile));
  settings_->setValue("publishing/keyFile", text(choice.keyFile));
  settings_->setValue("publishing/passwordFile", text(choice.passwordFile));
  settings_->sync();
}
