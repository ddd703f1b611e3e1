#include "app/recorder.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <system_error>

#include "acquisition/acquisition_thread.h"
#include "acquisition/clock.h"
#include "acquisition/driver_factory.h"
#include "acquisition/qt_main_thread_caller.h"
#include "acquisition/remote_meter_driver.h"
#include "app/command_line.h"
#include "app/file_modes.h"
#include "app/publish_options.h"
#include "app/recording_checkpoint.h"
#include "app/recording_progress.h"
#include "app/say.h"
#include "app/system_locale.h"
#include "core/silent_abort.h"
#include "mqtt/publisher.h"
#include "platform/error_reason.h"
#include "platform/stop_signals.h"
#include "records/atomic_file.h"
#include "records/csv_stream.h"
#include "records/datarec.h"
#include "records/field_limits.h"
#include "records/record_formats.h"
#include "records/state_folder.h"
#include "records/value_format.h"
#include "ui/live_publishing.h"
#include "ui/live_record.h"

namespace {

// How long --record waits for a meter to answer before it gives up.
constexpr int MeterWaitSeconds = 10;
constexpr int PollIntervalMs = 100;

// How often a recording is put on disk while it goes on: the raw record file is rewritten, a CSV
// stream is synced. A crash loses at most about this much beside the write itself.
constexpr auto CheckpointInterval = std::chrono::seconds(5);
constexpr auto SyncInterval = std::chrono::seconds(1);
// Messages of a remote meter that were dropped are said at most this often.
constexpr auto DroppedReportInterval = std::chrono::seconds(1);

// The live side of a headless recording: makes the live record once the meter has named its probe,
// switches recording on and takes every sample. Runs on the main thread only.
class RecordingView final : public LiveView {
 public:
  void Attach(TRSth& acquisition) { acquisition_ = &acquisition; }
  // Streams every sample to a CSV file, values in unit, besides keeping the latest ones in the
  // record.
  void StreamTo(const std::string& fileName, FieldUnit unit) {
    streamFile_ = fileName;
    unit_ = unit;
  }
  // Follows every sample against the limits and hands each excursion to report when it ends.
  void WatchLimits(const FieldLimits& limits,
                   std::function<void(std::span<const Excursion>)> report) {
    tracker_.emplace(limits);
    report_ = std::move(report);
  }

  // Publishes every sample recorded and the meter's status.
  void PublishTo(Publisher& publisher, int simulateAxes) {
    publisher_ = &publisher;
    simulateAxes_ = simulateAxes;
  }

  void UpdateStatus() override {
    PublishStatus();
    if (record_ || missing_ || !acquisition_ || acquisition_->GetChannelCount() == 0) return;
    // Limits on a channel the meter lacks cannot be kept: nothing is recorded.
    if (tracker_) missing_ = tracker_->Limits().MissingFrom(acquisition_->GetChannelCount());
    if (missing_) return;
    try {
      record_ = CreateLiveRecord(*acquisition_);
    } catch (const SilentAbort&) {
      return;  // the meter went away meanwhile; the next status refresh tries again
    }
    if (!streamFile_.empty()) {
      stream_ = std::make_unique<CsvStream>(record_->ChannelCount(), unit_);
    }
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
    if (publisher_) {
      if (statusWatch_.Changed(*acquisition_)) PublishStatus();
      publisher_->Enqueue(sample);
    }
    // The file is replaced only now that there is a sample to put in it.
    if (stream_) {
      if (received_ == 1) {
        stream_->Start(streamFile_, sample);
      } else {
        stream_->Append(sample);
      }
    }
    if (tracker_) {
      if (const std::span<const Excursion> ended = tracker_->Take(sample); !ended.empty()) {
        report_(ended);
      }
    }
  }

  tdatarec* Record() const { return record_.get(); }
  CsvStream* Stream() const { return stream_.get(); }
  // The limited channel that the meter turned out to lack, if any.
  std::optional<FieldChannel> MissingChannel() const { return missing_; }
  ExcursionTracker* Tracker() { return tracker_ ? &*tracker_ : nullptr; }
  long Received() const { return received_; }
  double RecordingSeconds() const {
    if (received_ == 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingSince_)
        .count();
  }

 private:
  // The meter is named to the publisher once it has named its probe; later changes of its status
  // follow.
  void PublishStatus() {
    if (!publisher_ || !acquisition_) return;
    const MeterStatus status = PublishedStatus(*acquisition_, published_);
    if (status.online) {
      const std::string name = PublishedMeterName(*acquisition_, simulateAxes_);
      if (name != meterName_) {
        meterName_ = name;
        publisher_->SetMeter(name, status);
      }
    }
    if (!meterName_.empty()) publisher_->SetStatus(status);
    published_ = status;
  }

  TRSth* acquisition_ = nullptr;
  Publisher* publisher_ = nullptr;
  int simulateAxes_ = 0;
  std::string meterName_;
  MeterStatus published_;
  MeterStatusWatch statusWatch_;
  std::unique_ptr<tdatarec> record_;
  std::string streamFile_;
  FieldUnit unit_ = FieldUnit::MilliTesla;
  std::unique_ptr<CsvStream> stream_;
  std::optional<ExcursionTracker> tracker_;
  std::function<void(std::span<const Excursion>)> report_;
  std::optional<FieldChannel> missing_;
  std::chrono::steady_clock::time_point recordingSince_;
  long received_ = 0;
};

// Puts a recording on disk while it goes on, so that a crash loses only its last seconds: a
// record file is rewritten through the safe writer (OUT itself for .ivx, a checkpoint in the state
// folder for .txt and .xlsx), a CSV stream is synced, or written again after a failure. Says once
// when that fails, and again when it works after a failure.
class Safekeeping {
 public:
  // What is kept is told to stopSignals, so that a stop at once can say where it is.
  Safekeeping(std::string out, std::string checkpoint, StopSignals& stopSignals, std::ostream& err)
      : out_(std::move(out)),
        checkpoint_(std::move(checkpoint)),
        signals_(stopSignals),
        err_(err) {}

  bool Written() const { return written_; }

  void Tick(const RecordingView& view, RecordingProgress& progress) {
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
        signals_.Kept();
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
      if (stream->Started()) signals_.Kept();
    } else {
      return;
    }
    if (ok == failing_) {
      progress.Finish();
      if (ok && caughtUp > 0) {
        Say(err_, "induvantix: ", out_, " is written again, with the ", caughtUp,
            " samples kept meanwhile\n");
      } else if (ok) {
        Say(err_, "induvantix: ", (checkpoint_.empty() ? out_ : checkpoint_),
            " is written again\n");
      } else if (checkpoint_.empty()) {
        Say(err_, "induvantix: cannot write ", out_, ": ", SystemErrorText(view.Stream()->Error()),
            "; recording goes on in memory and ", out_, " is written again when it can be\n");
      } else {
        Say(err_, "induvantix: ", reason_, "; trying again\n");
      }
      failing_ = !ok;
    }
  }

 private:
  std::string out_;
  std::string checkpoint_;
  StopSignals& signals_;
  std::ostream& err_;
  std::chrono::steady_clock::time_point last_;
  std::string reason_;
  bool tried_ = false;
  bool written_ = false;
  bool failing_ = false;
};

// Writes a recording whose file could not be written to a new raw record file in the user's
// state folder and says where; a recording is never dropped without a word.
bool KeepInStateFolder(tdatarec& record, const std::string& fileName, std::ostream& err) {
  if (record.Count() == 0) return false;
  const std::string folder = StateFolder();
  std::string name = fileName.substr(fileName.find_last_of('/') + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
  const std::string base = folder + "/" + name + "-" + LocalTimeStamp();
  std::string kept = base + ".ivx";
  std::error_code error;
  for (int n = 2; std::filesystem::exists(kept, error); ++n)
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
    Say(err, "induvantix: cannot keep the recording for ", fileName, " in ",
        (folder.empty() ? "the state folder" : folder), " either; it is lost\n");
    return false;
  }
  Say(err, "induvantix: the recording for ", fileName, " (", record.Count(),
      " samples) is kept in ", kept, "\n");
  return true;
}

// One line per excursion: the channel, the limit, its first and last sample's date-time, how many
// samples and the extreme, in the unit the user reads.
std::string ExcursionText(const Excursion& e, const FieldLimits& limits, FieldUnit unit,
                          bool stillOutside) {
  constexpr LocaleSeparators Plain{'.', ':'};
  const bool above = e.side == LimitSide::Above;
  const ChannelLimits& limit = limits[e.channel];
  const std::string u(FieldUnitName(unit));
  return "induvantix: limit broken: " + std::string(FieldChannelName(e.channel)) +
         (above ? " above " : " below ") +
         FieldValueText(above ? limit.upper.value_or(0) : limit.lower.value_or(0), unit) + " " + u +
         " from " + FormatDateTime(e.start, Plain, true) + " to " +
         FormatDateTime(e.end, Plain, true) + " (" + std::to_string(e.samples) +
         (e.samples == 1 ? " sample" : " samples") +
         (stillOutside ? ", still outside at the end" : "") + "), " +
         (above ? "highest " : "lowest ") + FieldValueText(e.extreme, unit) + " " + u;
}

// The checkpoint of a recording written only at its end, in the state folder; empty, after saying
// why, when that folder cannot be made.
std::string MakeCheckpointPath(const std::string& out, std::ostream& err) {
  const std::string folder = StateFolder();
  if (!MakeFolder(folder)) {
    const int error = errno;
    Say(err, "induvantix: cannot keep checkpoints of the recording in ",
        (folder.empty() ? "the state folder" : folder), ": ", SystemErrorText(error),
        "; a crash would lose it\n");
    return {};
  }
  return CheckpointPath(folder, out);
}

}  // namespace

int RunRecord(const CommandLine& commandLine, int& argc, char** argv, std::ostream& err,
              bool errIsTerminal) {
  const std::string& out = commandLine.recordOut;
  std::string publishError;
  const std::unique_ptr<Publisher> publisher = CreatePublisher(commandLine, publishError);
  if (commandLine.publish && !publisher) {
    Say(err, "induvantix: ", publishError, "\n");
    return 2;
  }
  std::string remoteError;
  std::unique_ptr<RemoteMeterDriver> remote = CreateRemoteMeter(commandLine, remoteError);
  if (commandLine.remote && !remote) {
    Say(err, "induvantix: ", remoteError, "\n");
    return 2;
  }
  const RecordFormat* format = RecordFormatOf(out);
  if (format == nullptr) {
    Say(err, "induvantix: ", UnknownRecordKindText(out), "\n");
    return 1;
  }
  {
    // Find out now, not after an hour of recording, that the file cannot be written there.
    AtomicFileWriter probe;
    if (!probe.Open(out)) {
      Say(err, "induvantix: cannot write ", out, ": ", probe.ErrorText(), "\n");
      return 1;
    }
  }
  ReportLeftCheckpoints(err);
  QCoreApplication app(argc, argv);
  const LocaleSeparators locale = SystemLocaleSeparators();
  std::string checkpoint;
  if (format->safekeeping == RecordingSafekeeping::RewriteTheFile) checkpoint = out;
  if (format->safekeeping == RecordingSafekeeping::CheckpointInStateFolder) {
    checkpoint = MakeCheckpointPath(out, err);
  }
  const bool streamed = format->safekeeping == RecordingSafekeeping::StreamAndSync;
  const std::string keptIn = streamed ? out : checkpoint;
  // timeout(1) signals the process and then its group, a user presses Ctrl+C again: the second
  // signal must not cost the recording. Only a third ends the process while it writes.
  bool stopRequested = false;
  StopSignals stopSignals(
      StopSignalSet::AnyEnd, [&](int) { stopRequested = true; },
      {3, "\ninduvantix: stopped at once; nothing of the recording was kept\n",
       "\ninduvantix: stopped at once; what was recorded up to the last checkpoint is in " +
           keptIn + "\n"});

  SystemClock clock;
  RemoteMeterDriver* const remoteMeter = remote.get();
  const std::unique_ptr<FtdiDriver> driver =
      remote ? std::move(remote) : CreateDriver(commandLine.simulateAxes, commandLine.port, clock);
  QtMainThreadCaller caller;
  RecordingProgress progress(err, errIsTerminal);
  const FieldUnit unit = commandLine.unit.value_or(FieldUnit::MilliTesla);
  RecordingView view;
  if (streamed) view.StreamTo(out, unit);
  if (commandLine.limits) {
    view.WatchLimits(*commandLine.limits, [&](std::span<const Excursion> ended) {
      for (const Excursion& e : ended) {
        progress.Note(ExcursionText(e, *commandLine.limits, unit, false));
      }
    });
  }
  if (publisher) view.PublishTo(*publisher, commandLine.simulateAxes);
  auto acquisition =
      std::make_unique<TRSth>(AcquisitionContext{*driver, clock, caller, locale}, view);
  view.Attach(*acquisition);

  Safekeeping safekeeping(out, checkpoint, stopSignals, err);
  const auto started = std::chrono::steady_clock::now();
  bool gaveUp = false;
  // The broker link is reported when it fails, and when it works again after that.
  std::uint64_t linkChange = 0;
  bool linkDown = false;
  const auto reportLink = [&] {
    if (!publisher) return;
    const PublishLink link = publisher->Link();
    if (link.change == linkChange) return;
    linkChange = link.change;
    if (!link.up && !linkDown) {
      progress.Note("induvantix: cannot publish to " + commandLine.publish->Text() + ": " +
                    link.reason + "; readings wait for the broker (at most " +
                    std::to_string(PublishQueueReadings) + ")");
    } else if (link.up && linkDown) {
      progress.Note("induvantix: publishing to " + commandLine.publish->Text() + " again");
    }
    linkDown = !link.up;
  };
  // Messages of a remote meter that were dropped, said as their count grows.
  long long saidDropped = 0;
  std::chrono::steady_clock::time_point droppedSaid;
  const auto reportDropped = [&](bool now) {
    if (!remoteMeter) return;
    const RemoteMeterReport report = remoteMeter->Report();
    if (report.dropped == saidDropped) return;
    if (!now && std::chrono::steady_clock::now() - droppedSaid < DroppedReportInterval) return;
    saidDropped = report.dropped;
    droppedSaid = std::chrono::steady_clock::now();
    progress.Note("induvantix: " + std::to_string(report.dropped) + " messages from " +
                  commandLine.remote->Text() + "/" + commandLine.remoteMeter +
                  " dropped so far; the latest: " + report.lastReason);
  };
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    reportLink();
    reportDropped(false);
    progress.Show(*acquisition, view.Received(), view.RecordingSeconds());
    safekeeping.Tick(view, progress);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool timeUp = commandLine.durationSeconds && view.Received() > 0 &&
                        view.RecordingSeconds() >= *commandLine.durationSeconds;
    gaveUp = !view.Record() && waited >= MeterWaitSeconds;
    if (stopRequested || timeUp || gaveUp || view.MissingChannel()) app.quit();
  });
  poll.start(PollIntervalMs);
  app.exec();
  poll.stop();

  progress.Show(*acquisition, view.Received(), view.RecordingSeconds());
  reportDropped(true);
  progress.Finish();
  // The thread ends before the record is written, so that nothing changes it meanwhile.
  acquisition.reset();

  if (const auto missing = view.MissingChannel()) {
    Say(err, "induvantix: --limits names ", FieldChannelName(*missing),
        ", but the meter has one axis; nothing was recorded\n");
    return 2;
  }
  // An excursion still open at the end is said too, and any excursion makes a written file's
  // exit status 3.
  int writtenCode = 0;
  if (ExcursionTracker* tracker = view.Tracker()) {
    for (const Excursion& e : tracker->Finish()) {
      progress.Note(ExcursionText(e, *commandLine.limits, unit, true));
    }
    if (tracker->AnyBroken()) writtenCode = 3;
  }
  tdatarec* record = view.Record();
  if (record == nullptr) {
    if (gaveUp) {
      Say(err, "induvantix: no meter answered within ", MeterWaitSeconds, " seconds\n");
    } else {
      Say(err, "induvantix: no meter answered\n");
    }
    return 1;
  }
  // An existing file is replaced only by a recording that holds something.
  if (view.Received() == 0) {
    Say(err, "induvantix: no sample arrived; ", out, " is left as it was\n");
    return 1;
  }
  if (CsvStream* stream = view.Stream()) {
    if (stream->Close()) {
      stopSignals.IgnoreFromNow();
      Say(err, "induvantix: wrote ", stream->Written(), " samples to ", out, "\n");
      return writtenCode;
    }
    Say(err, "induvantix: cannot write ", out, ": ", SystemErrorText(stream->Error()), "\n");
    KeepInStateFolder(*record, out, err);
    return 1;
  }
  // The checkpoint in the state folder has served once OUT, or a file kept in its place, is
  // written; until then it is what a crash would leave.
  const auto dropCheckpoint = [&] {
    std::error_code error;
    if (checkpoint != out && !checkpoint.empty()) std::filesystem::remove(checkpoint, error);
  };
  if (const auto error = WriteRecord(*record, out, locale, err, unit)) {
    Say(err, "induvantix: ", *error, "\n");
    if (KeepInStateFolder(*record, out, err)) {
      dropCheckpoint();
    } else if (safekeeping.Written() && checkpoint != out) {
      Say(err, "induvantix: the recording up to its last checkpoint is in ", checkpoint, "\n");
    }
    return 1;
  }
  dropCheckpoint();
  stopSignals.IgnoreFromNow();
  if (view.Received() > record->Count()) {
    Say(err, "induvantix: wrote the latest ", record->Count(), " of ", view.Received(),
        " samples to ", out, "\n");
  } else {
    Say(err, "induvantix: wrote ", record->Count(), " samples to ", out, "\n");
  }
  return writtenCode;
}
