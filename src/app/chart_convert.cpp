#include "app/chart_convert.h"

#include <QGuiApplication>
#include <memory>
#include <ostream>

#include "app/command_line.h"
#include "app/file_modes.h"
#include "chart/chart_image.h"
#include "chart/chart_image_formats.h"
#include "records/atomic_file.h"
#include "records/datarec.h"
#include "records/record_name.h"

int RunConvertChart(const std::string& in, const std::string& out, const ChartImageFormat& format,
                    int width, int height, bool clockTime, const LocaleSeparators& locale,
                    std::ostream& err, int& argc, char** argv) {
  const std::unique_ptr<tdatarec> record = LoadRecordOrSay(in, err);
  if (!record) return 1;
  AtomicFileWriter file;
  if (!file.Open(out)) {
    err << "induvantix: Cannot save " << out << ": " << file.ErrorText() << "\n";
    return 1;
  }
  // Fonts and painting need a GUI application, but never a display. The platform's notes about
  // its runtime folder are not ours to pass on: the one line on failure is.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QGuiApplication app(argc, argv);
  const QSize size = width > 0 ? QSize(width, height) : DefaultChartImageSize();
  // Titled as the window titles the same file's chart once loaded: by the record's name.
  const QString title =
      ChartImageTitle(QString::fromStdString(NameWithoutFolderAndExtension(in)), *record);
  ChartOptions options;
  options.clockTime = clockTime;
  const QByteArray bytes = format.draw(*record, title, size, locale, options);
  if (bytes.isEmpty()) {
    err << "induvantix: Cannot draw the chart image at " << size.width() << "x" << size.height()
        << "\n";
    return 1;
  }
  if (!file.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) || !file.Commit()) {
    err << "induvantix: Cannot save " << out << ": " << file.ErrorText() << "\n";
    return 1;
  }
  return 0;
}
