#include "window_main.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "acquisition/driver_factory.h"
#include "acquisition/remote_meter_driver.h"
#include "command_line.h"
#include "mqtt/publish_choice.h"
#include "mqtt/publisher.h"
#include "platform/stop_signals.h"
#include "publish_options.h"
#include "recording_checkpoint.h"
#include "records/state_folder.h"
#include "system_locale.h"
#include "ui/remote_meter_label.h"

namespace {

// The choice that --publish and its options make, as the publishing dialog shows it.
PublishChoice CommandLineChoice(const CommandLine& commandLine) {
  PublishChoice choice;
  std::string url = commandLine.publish->Text();
  if (!commandLine.publish->user.empty()) {
    url.insert(url.find("://") + 3, commandLine.publish->user + "@");
  }
  choice.url = url;
  choice.qos = commandLine.publishQos;
  choice.caFile = commandLine.publishCa;
  choice.certFile = commandLine.publishCert;
  choice.keyFile = commandLine.publishKey;
  choice.passwordFile = commandLine.publishPasswordFile;
  return choice;
}

}  // namespace

WindowProgram::WindowProgram(const CommandLine& commandLine, UserPrompts* prompts,
                             std::unique_ptr<Publisher> publisher,
                             std::unique_ptr<FtdiDriver> driver)
    : driver_(driver ? std::move(driver)
                     : CreateDriver(commandLine.simulateAxes, commandLine.port, clock_)),
      prompts_(prompts != nullptr ? *prompts : qtPrompts_) {
  const LocaleSeparators locale = SystemLocaleSeparators();
  spreadsheet_ = std::make_unique<XlsxSpreadsheet>(locale);
  window_ = std::make_unique<TForm1>(
      WindowContext{*driver_, clock_, caller_, locale, prompts_, *spreadsheet_, true, &settings_});
  qtPrompts_.SetParent(window_.get());
  qtPrompts_.SetSettings(&settings_);
  // Files named on the command line are reported where it was typed, not in a box each.
  for (const std::string& file : commandLine.loadFiles) {
    if (const auto error = window_->LoadRecordFile(file)) {
      std::fprintf(stderr, "induvantix: %s\n", error->c_str());
    }
  }
  // --publish wins over the remembered settings, for this run only.
  if (publisher) {
    window_->PublishTo(std::move(publisher), CommandLineChoice(commandLine),
                       commandLine.simulateAxes);
  } else {
    window_->PublishAsStored(commandLine.simulateAxes);
  }
  window_->StartRecoveryCopies(StateFolder());
  // No close query can be asked at a logout or shutdown; the copies keep what it would protect.
  stopSignals_ =
      std::make_unique<StopSignals>(StopSignalSet::TerminateAndInterrupt, [this](int signal) {
        window_->WriteRecoveryCopies();
        QCoreApplication::exit(128 + signal);
      });
}

WindowProgram::~WindowProgram() = default;

void ConfigureApplication() {
  // No display name: the platform would append it to every dialog and message box title.
  QApplication::setApplicationName("induvantix");
  // The desktop entry and icon that the package installs; also the window's app id on Wayland.
  QApplication::setDesktopFileName("org.induvantix.Induvantix");
  QApplication::setWindowIcon(QIcon::fromTheme("induvantix"));
}

int RunWindow(const CommandLine& commandLine, int& argc, char** argv) {
  std::string publishError;
  std::unique_ptr<Publisher> publisher = CreatePublisher(commandLine, publishError);
  if (commandLine.publish && !publisher) {
    std::fprintf(stderr, "induvantix: %s\n", publishError.c_str());
    return 2;
  }
  std::string remoteError;
  std::unique_ptr<RemoteMeterDriver> remote = CreateRemoteMeter(commandLine, remoteError);
  if (commandLine.remote && !remote) {
    std::fprintf(stderr, "induvantix: %s\n", remoteError.c_str());
    return 2;
  }
  const RemoteMeterDriver* remoteMeter = remote.get();
  QApplication app(argc, argv);
  ConfigureApplication();
  ReportLeftCheckpoints(std::cerr);
  WindowProgram program(commandLine, nullptr, std::move(publisher), std::move(remote));
  if (remoteMeter) {
    ShowRemoteMeter(&program.Window(), *remoteMeter,
                    commandLine.remote->Text() + "/" + commandLine.remoteMeter);
  }
  program.Window().show();
  // For checks of the running program from outside: INDUVANTIX_TRACE_READINGS prints each new text
  // of the X reading on stderr.
  QTimer trace;
  if (qEnvironmentVariableIsSet("INDUVANTIX_TRACE_READINGS")) {
    const QLabel* reading = program.Window().findChild<QLabel*>("ox");
    QObject::connect(&trace, &QTimer::timeout, [reading, last = QString()]() mutable {
      if (reading == nullptr || reading->text() == last) return;
      last = reading->text();
      std::fprintf(stderr, "reading: %s\n", qPrintable(last));
    });
    trace.start(50);
  }
  return QApplication::exec();
}
