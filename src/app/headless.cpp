#include "app/headless.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/driver_factory.h"
#include "acquisition/qt_main_thread_caller.h"
#include "app/command_line.h"
#include "app/recording_checkpoint.h"
#include "core/silent_abort.h"
#include "records/atomic_file.h"
#include "records/csv_stream.h"
#include "records/datarec.h"
#include "records/export_feedback.h"
#include "records/spreadsheet_app.h"
#include "records/state_folder.h"
#include "records/text_export.h"
#include "records/view_statistics.h"
#include "records/xlsx_spreadsheet.h"
#include "ui/live_record.h"

namespace {

// How long --record waits for a meter to answer before it gives up.
constexpr int MeterWaitSeconds = 10;
constexpr int PollIntervalMs = 100;

// How often a recording is put on disk while it goes on: the raw record file is rewritten, a CSV
// stream is synced. A crash loses at most about this much beside the write itself.
constexpr auto CheckpointInterval = std::chrono::seconds(5);
constexpr auto SyncInterval = std::chrono::seconds(1);

volatile std::sig_atomic_t stopSignal = 0;
std::atomic<int> stopSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler counts without a lock");

// What a third stop signal says before it ends the process at once: where the recording is kept.
// Both texts are made before the handlers are installed; the flag says which one is true.
char keptWords[8192];
std::size_t keptWordsLength = 0;
char nothingKeptWords[8192];
std::size_t nothingKeptWordsLength = 0;
volatile std::sig_atomic_t checkpointWritten = 0;

void SetWords(char* buffer, std::size_t& length, const std::string& text) {
  length = std::min(text.size(), sizeof keptWords);
  std::memcpy(buffer, text.data(), length);
}

void OnStopSignal(int signal) {
  // timeout(1) signals the process and then its group, a user presses Ctrl+C again: the
  // second signal must not cost the recording. Only a third ends the process while it writes.
  if (signal != SIGPIPE && stopSignalCount.fetch_add(1) + 1 >= 3) {
    if (checkpointWritten != 0) {
      [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, keptWords, keptWordsLength);
    } else {
      [[maybe_unused]] const ssize_t n =
          write(STDERR_FILENO, nothingKeptWords, nothingKeptWordsLength);
    }
    _exit(128 + signal);
  }
  stopSignal = signal;
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the recording, SIGPIPE too (whoever read our messages
// went away); all stay caught, since the messages that follow would raise SIGPIPE again.
void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // An absorbed signal must not fail a write of the file with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    sigaction(signal, &action, nullptr);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The workbook export needs no cursor here; its message goes to stderr.
class ConsoleFeedback final : public ExportFeedback {
 public:
  void BeginBusy() override {}
  void EndBusy() override {}
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "induvantix: %s\n", text.c_str());
  }
};

std::string Clock(double seconds) {
  const long s = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

// The live side of a headless recording: makes the live record once the meter has named its probe,
// switches recording on and takes every sample. Runs on the main thread only.
class RecordingView final : public LiveView {
 public:
  void Attach(TRSth& acquisition) { acquisition_ = &acquisition; }
  // Streams every sample to a CSV file besides keeping the latest ones in the record.
  void StreamTo(const std::string& fileName) { streamFile_ = fileName; }

  void UpdateStatus() override {
    if (record_ || !acquisition_ || acquisition_->GetChannelCount() == 0) return;
    try {
      record_ = CreateLiveRecord(*acquisition_);
    } catch (const SilentAbort&) {
      return;  // the meter went away meanwhile; the next status refresh tries again
    }
    if (!streamFile_.empty()) stream_ = std::make_unique<CsvStream>(record_->ChannelCount());
    acquisition_->SetRecording(true);
  }
  void SetLabelText(Label, const std::string&) override {}
  void SetRecordingColour(std::uint32_t) override {}
  bool HasLiveRecord() const override { return record_ != nullptr; }
  void AppendToLiveRecord(const TSample& sample) override {
    // The duration counts from the first sample, not from when the meter named its probe.
    if (received_ == 0) recordingSince_ = std::chrono::steady_clock::now();
    record_->AddSample(sample);
    ++received_;
    // The file is replaced only now that there is a sample to put in it.
    if (stream_) {
      if (received_ == 1) {
        stream_->Start(streamFile_, sample);
      } else {
        stream_->Append(sample);
      }
    }
  }

  tdatarec* Record() const { return record_.get(); }
  CsvStream* Stream() const { return stream_.get(); }
  long Received() const { return received_; }
  double RecordingSeconds() const {
    if (received_ == 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingSince_)
        .count();
  }

 private:
  TRSth* acquisition_ = nullptr;
  std::unique_ptr<tdatarec> record_;
  std::string streamFile_;
  std::unique_ptr<CsvStream> stream_;
  std::chrono::steady_clock::time_point recordingSince_;
  long received_ = 0;
};

// The progress line: rewritten in place on a terminal, otherwise one line per change of state.
class Progress {
 public:
  Progress() : terminal_(isatty(STDERR_FILENO) == 1) {}

  void Show(const TRSth& acquisition, const RecordingView& view) {
    std::string state;
    if (acquisition.IsNotResponding()) {
      state = "meter not responding";
    } else if (acquisition.IsOffline()) {
      state = "waiting for the meter";
    } else {
      const int axes = acquisition.GetChannelCount();
      state = "meter online";
      if (axes != 0) state += axes == 1 ? ", one axis" : ", " + std::to_string(axes) + " axes";
    }
    if (terminal_) {
      std::fprintf(stderr, "\r%ld samples, %s recorded, %s\033[K", view.Received(),
                   Clock(view.RecordingSeconds()).c_str(), state.c_str());
      std::fflush(stderr);
      shown_ = true;
    } else if (state != lastState_) {
      std::fprintf(stderr, "%ld samples, %s recorded, %s\n", view.Received(),
                   Clock(view.RecordingSeconds()).c_str(), state.c_str());
    }
    lastState_ = state;
  }
  // Ends the line being rewritten, so that what follows starts on a line of its own.
  void Finish() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  bool terminal_;
  bool shown_ = false;
  std::string lastState_;
};

// Puts a recording on disk while it goes on, so that a crash loses only its last seconds: a
// record file is rewritten through the safe writer (OUT itself for .ivx, a checkpoint in the state
// folder for .txt and .xlsx), a CSV stream is synced, or written again after a failure. Says once
// when that fails, and again when it works after a failure.
class Safekeeping {
 public:
  Safekeeping(std::string out, std::string checkpoint)
      : out_(std::move(out)), checkpoint_(std::move(checkpoint)) {}

  bool Written() const { return written_; }

  void Tick(const RecordingView& view, Progress& progress) {
    const auto now = std::chrono::steady_clock::now();
    bool ok = true;
    long caughtUp = 0;
    if (!checkpoint_.empty()) {
      tdatarec* record = view.Record();
      if (record == nullptr || record->Count() == 0) return;
      if (tried_ && now - last_ < CheckpointInterval) return;
      last_ = now;
      tried_ = true;
      try {
        record->SaveToFile(checkpoint_);
        written_ = true;
        checkpointWritten = 1;
      } catch (const FileWriteError& e) {
        ok = false;
        reason_ = e.what();
      }
    } else if (CsvStream* stream = view.Stream()) {
      if (now - last_ < SyncInterval) return;
      last_ = now;
      if (stream->Failed()) {
        caughtUp = stream->Waiting();
        ok = stream->Retry();
      } else {
        ok = stream->Sync();
      }
      if (stream->Started()) checkpointWritten = 1;
    } else {
      return;
    }
    if (ok == failing_) {
      progress.Finish();
      if (ok && caughtUp > 0) {
        std::fprintf(stderr,
                     "induvantix: %s is written again, with the %ld samples kept meanwhile\n",
                     out_.c_str(), caughtUp);
      } else if (ok) {
        std::fprintf(stderr, "induvantix: %s is written again\n",
                     (checkpoint_.empty() ? out_ : checkpoint_).c_str());
      } else if (checkpoint_.empty()) {
        std::fprintf(stderr,
                     "induvantix: cannot write %s: %s; recording goes on in memory and %s is "
                     "written again when it can be\n",
                     out_.c_str(), std::strerror(view.Stream()->Error()), out_.c_str());
      } else {
        std::fprintf(stderr, "induvantix: %s; trying again\n", reason_.c_str());
      }
      failing_ = !ok;
    }
  }

 private:
  std::string out_;
  std::string checkpoint_;
  std::chrono::steady_clock::time_point last_;
  std::string reason_;
  bool tried_ = false;
  bool written_ = false;
  bool failing_ = false;
};

// Writes a recording whose file could not be written to a new raw record file in the user's
// state folder and says where; a recording is never dropped without a word.
bool KeepInStateFolder(tdatarec& record, const std::string& fileName) {
  if (record.Count() == 0) return false;
  const std::string folder = StateFolder();
  std::string name = fileName.substr(fileName.find_last_of('/') + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  const std::string base = folder + "/" + name + "-" + LocalTimeStamp();
  std::string kept = base + ".ivx";
  for (int n = 2; access(kept.c_str(), F_OK) == 0; ++n)
    kept = base + "-" + std::to_string(n) + ".ivx";
  bool saved = MakeFolder(folder);
  if (saved) {
    try {
      record.SaveToFile(kept);
    } catch (const FileWriteError&) {
      saved = false;
    }
  }
  if (!saved) {
    std::fprintf(stderr, "induvantix: cannot keep the recording for %s in %s either; it is lost\n",
                 fileName.c_str(), folder.empty() ? "the state folder" : folder.c_str());
    return false;
  }
  std::fprintf(stderr, "induvantix: the recording for %s (%d samples) is kept in %s\n",
               fileName.c_str(), record.Count(), kept.c_str());
  return true;
}

// The checkpoint of a recording written only at its end, in the state folder; empty, after saying
// why, when that folder cannot be made.
std::string MakeCheckpointPath(const std::string& out) {
  const std::string folder = StateFolder();
  if (!MakeFolder(folder)) {
    std::fprintf(stderr,
                 "induvantix: cannot keep checkpoints of the recording in %s: %s; a crash would "
                 "lose it\n",
                 folder.empty() ? "the state folder" : folder.c_str(), std::strerror(errno));
    return {};
  }
  return CheckpointPath(folder, out);
}

}  // namespace

LocaleSeparators SystemLocaleSeparators() {
  const QLocale locale = QLocale::system();
  LocaleSeparators separators;
  const QString decimal = locale.decimalPoint();
  if (decimal.size() == 1 && decimal[0].unicode() < 0x80) {
    separators.Decimal = static_cast<char>(decimal[0].unicode());
  }
  // Qt names no time separator; it is the first character after the hours in the time format.
  const QString format = locale.timeFormat(QLocale::ShortFormat);
  const qsizetype hours = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
  if (hours >= 0) {
    for (qsizetype i = hours; i < format.size(); ++i) {
      const QChar c = format[i];
      if (c.toLower() == QLatin1Char('h')) continue;
      if (c.unicode() < 0x80 && !c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\'')) {
        separators.Time = static_cast<char>(c.unicode());
      }
      break;
    }
  }
  return separators;
}

std::optional<OutputKind> OutputKindOf(const std::string& fileName) {
  const std::string name = Lower(fileName);
  const auto endsWith = [&](const char* ext) { return name.ends_with(ext); };
  if (endsWith(".ivx")) return OutputKind::RawRecord;
  if (endsWith(".txt")) return OutputKind::Text;
  if (endsWith(".xlsx")) return OutputKind::Workbook;
  if (endsWith(".csv")) return OutputKind::Csv;
  return std::nullopt;
}

std::optional<std::string> WriteRecord(tdatarec& record, const std::string& fileName,
                                       const LocaleSeparators& locale) {
  const auto kind = OutputKindOf(fileName);
  if (!kind) return fileName + ": unknown kind of file (use .ivx, .txt, .xlsx or .csv)";
  try {
    switch (*kind) {
      case OutputKind::RawRecord:
        record.SaveToFile(fileName);
        break;
      case OutputKind::Text:
        record.ExportToText(fileName, locale);
        break;
      case OutputKind::Csv:
        record.ExportToCsv(fileName);
        break;
      case OutputKind::Workbook: {
        XlsxSpreadsheet spreadsheet(locale);
        ConsoleFeedback feedback;
        record.ExportToExcel(fileName, locale, spreadsheet, feedback);
        break;
      }
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::nullopt;
}

std::unique_ptr<tdatarec> LoadRecordOrSay(const std::string& in, std::ostream& err) {
  try {
    return tdatarec::LoadFromFile(in);
  } catch (const RecordFileError& e) {
    err << "induvantix: " << e.what() << "\n";
    return nullptr;
  }
}

int RunConvert(const std::string& in, const std::string& out, const LocaleSeparators& locale,
               std::ostream& err) {
  if (!OutputKindOf(out)) {
    err << "induvantix: " << out << ": unknown kind of file (use .ivx, .txt, .xlsx or .csv)\n";
    return 1;
  }
  const std::unique_ptr<tdatarec> record = LoadRecordOrSay(in, err);
  if (!record) return 1;
  if (const auto error = WriteRecord(*record, out, locale)) {
    err << "induvantix: " << *error << "\n";
    return 1;
  }
  return 0;
}

int RunStats(const std::string& in, bool whole, std::ostream& out, std::ostream& err) {
  const std::unique_ptr<tdatarec> record = LoadRecordOrSay(in, err);
  if (!record) return 1;
  const SampleRange range =
      whole ? AllSamples(*record) : SamplesBetween(*record, record->ViewStart(), record->ViewEnd());
  errno = 0;
  out << StatisticsTable(ComputeStatistics(*record, range)) << std::flush;
  if (!out) {
    err << "induvantix: cannot write the statistics: " << ErrorReason(errno != 0 ? errno : EIO)
        << "\n";
    return 1;
  }
  return 0;
}

int RunRecord(const CommandLine& commandLine, int& argc, char** argv) {
  const std::string& out = commandLine.recordOut;
  const auto kind = OutputKindOf(out);
  if (!kind) {
    std::fprintf(stderr, "induvantix: %s: unknown kind of file (use .ivx, .txt, .xlsx or .csv)\n",
                 out.c_str());
    return 1;
  }
  {
    // Find out now, not after an hour of recording, that the file cannot be written there.
    AtomicFileWriter probe;
    if (!probe.Open(out)) {
      std::fprintf(stderr, "induvantix: cannot write %s: %s\n", out.c_str(),
                   probe.ErrorText().c_str());
      return 1;
    }
  }
  ReportLeftCheckpoints();
  QCoreApplication app(argc, argv);
  const LocaleSeparators locale = SystemLocaleSeparators();
  std::string checkpoint;
  if (*kind == OutputKind::RawRecord) checkpoint = out;
  if (*kind == OutputKind::Text || *kind == OutputKind::Workbook) {
    checkpoint = MakeCheckpointPath(out);
  }
  const std::string keptIn = *kind == OutputKind::Csv ? out : checkpoint;
  SetWords(keptWords, keptWordsLength,
           "\ninduvantix: stopped at once; what was recorded up to the last checkpoint is in " +
               keptIn + "\n");
  SetWords(nothingKeptWords, nothingKeptWordsLength,
           "\ninduvantix: stopped at once; nothing of the recording was kept\n");
  InstallStopHandlers();

  SystemClock clock;
  const std::unique_ptr<FtdiDriver> driver =
      CreateDriver(commandLine.simulateAxes, commandLine.port, clock);
  QtMainThreadCaller caller;
  RecordingView view;
  if (*kind == OutputKind::Csv) view.StreamTo(out);
  auto acquisition =
      std::make_unique<TRSth>(AcquisitionContext{*driver, clock, caller, locale}, view);
  view.Attach(*acquisition);

  Progress progress;
  Safekeeping safekeeping(out, checkpoint);
  const auto started = std::chrono::steady_clock::now();
  bool gaveUp = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    progress.Show(*acquisition, view);
    safekeeping.Tick(view, progress);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool timeUp = commandLine.durationSeconds && view.Received() > 0 &&
                        view.RecordingSeconds() >= *commandLine.durationSeconds;
    gaveUp = !view.Record() && waited >= MeterWaitSeconds;
    if (stopSignal != 0 || timeUp || gaveUp) app.quit();
  });
  poll.start(PollIntervalMs);
  app.exec();
  poll.stop();

  progress.Show(*acquisition, view);
  progress.Finish();
  // The thread ends before the record is written, so that nothing changes it meanwhile.
  acquisition.reset();

  tdatarec* record = view.Record();
  if (record == nullptr) {
    if (gaveUp) {
      std::fprintf(stderr, "induvantix: no meter answered within %d seconds\n", MeterWaitSeconds);
    } else {
      std::fputs("induvantix: no meter answered\n", stderr);
    }
    return 1;
  }
  // An existing file is replaced only by a recording that holds something.
  if (view.Received() == 0) {
    std::fprintf(stderr, "induvantix: no sample arrived; %s is left as it was\n", out.c_str());
    return 1;
  }
  if (CsvStream* stream = view.Stream()) {
    if (stream->Close()) {
      std::fprintf(stderr, "induvantix: wrote %ld samples to %s\n", stream->Written(), out.c_str());
      return 0;
    }
    std::fprintf(stderr, "induvantix: cannot write %s: %s\n", out.c_str(),
                 std::strerror(stream->Error()));
    KeepInStateFolder(*record, out);
    return 1;
  }
  // The checkpoint in the state folder has served once OUT, or a file kept in its place, is
  // written; until then it is what a crash would leave.
  const auto dropCheckpoint = [&] {
    if (checkpoint != out && !checkpoint.empty()) unlink(checkpoint.c_str());
  };
  if (const auto error = WriteRecord(*record, out, locale)) {
    std::fprintf(stderr, "induvantix: %s\n", error->c_str());
    if (KeepInStateFolder(*record, out)) {
      dropCheckpoint();
    } else if (safekeeping.Written() && checkpoint != out) {
      std::fprintf(stderr, "induvantix: the recording up to its last checkpoint is in %s\n",
                   checkpoint.c_str());
    }
    return 1;
  }
  dropCheckpoint();
  if (view.Received() > record->Count()) {
    std::fprintf(stderr, "induvantix: wrote the latest %d of %ld samples to %s\n", record->Count(),
                 view.Received(), out.c_str());
  } else {
    std::fprintf(stderr, "induvantix: wrote %d samples to %s\n", record->Count(), out.c_str());
  }
  return 0;
}
