/*
 * Records samples to a CSV file through a stream that lives from Start to Stop. Take hands samples
 * to the stream, while a timer calls Tick to sync it or, after a failure, to retry. Changed tells
 * listeners to read the state again.
 */
#include "ui/file_recording.h"

#include "platform/error_reason.h"
#include "records/csv_stream.h"
#include "records/live_capacity.h"
#include "ui/user_prompts.h"

namespace {

constexpr int SyncIntervalMs = 1000;

std::string BaseName(const std::string& fileName) {
  // Without a slash, npos + 1 wraps to 0 and the whole name is returned.
  return fileName.substr(fileName.find_last_of('/') + 1);
}

}  // namespace

FileRecording::FileRecording(UserPrompts& prompts, LocaleSeparators locale, QObject* parent)
    : QObject(parent), prompts_(prompts), locale_(locale) {
  sync_.setInterval(SyncIntervalMs);
  connect(&sync_, &QTimer::timeout, this, &FileRecording::Tick);
}

FileRecording::~FileRecording() = default;

bool FileRecording::Failing() const {
  return stream_ != nullptr && stream_->Failed();
}

void FileRecording::Start(const std::string& fileName, int channelCount) {
  stream_ = std::make_unique<CsvStream>(channelCount);
  fileName_ = fileName;
  channelCount_ = channelCount;
  taken_ = false;
  failing_ = false;
  sync_.start();
  emit Changed();
}

void FileRecording::Take(const TSample& sample, const std::optional<FieldReference>& reference) {
  if (!stream_) return;
  // The file is replaced only once there is a sample to put in it.
  if (!taken_) {
    taken_ = true;
    stream_->Start(fileName_, sample, reference);
  } else {
    stream_->Append(sample, reference);
  }
}

void FileRecording::Tick() {
  // Before the first sample the stream has not been started, so there is nothing to sync.
  if (!stream_ || !taken_) return;
  const bool ok = stream_->Failed() ? stream_->Retry() : stream_->Sync();
  // The old state is kept for the comparison below: ticks that fail, fail, succeed and fail show
  // the message at the first and fourth.
  const bool told = failing_;
  failing_ = !ok;
  emit Changed();
  // Told once per failure: the panel shows that it goes on until the disk takes the file again.
  if (!ok && !told) {
    prompts_.ShowError("Cannot write " + fileName_ + ": " + SystemErrorText(stream_->Error()) +
                       ".\nThe readings wait in memory and are written to the file as soon as "
                       "it can take them again.");
  }
}

bool FileRecording::Stop() {
  if (!stream_) return true;
  // Stopped first, so that no Tick can run while the error message is open.
  sync_.stop();
  const bool closed = stream_->Close();
  if (!closed) {
    prompts_.ShowError("Cannot write " + fileName_ + ": " + SystemErrorText(stream_->Error()) +
                       ".\n" + std::to_string(stream_->Waiting()) +
                       " readings could not be written to it; the live record keeps the "
                       "latest of them.");
  }
  // Released after the message, which still reads the error and waiting count, and before Changed,
  // so listeners find an empty status.
  stream_.reset();
  emit Changed();
  return closed;
}

std::string FileRecording::StatusText() const {
  if (!stream_) return {};
  const std::string name = BaseName(fileName_);
  if (stream_->Failed()) {
    return "cannot write " + name + ": " + SystemErrorText(stream_->Error()) + ", " +
           std::to_string(stream_->Waiting()) + " waiting";
  }
  return "to " + name + " " + FileSizeText(stream_->SyncedBytes(), locale_);
}
