#include "recovery_copies.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "acquisition/silent_abort.h"
#include "record_list.h"
#include "records/atomic_file.h"
#include "records/datarec.h"
#include "records/state_folder.h"
#include "records/value_format.h"
#include "user_prompts.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* RunPrefix = "run-";
constexpr const char* LockName = "lock";

// Opens and locks folder's lock file; -1 when a living process holds it (or it cannot be had).
int LockFolder(const std::string& folder, bool wait) {
  const std::string lock = folder + "/" + LockName;
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  int result;
  do {
    result = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool IsCopyName(const std::string& name) {
  return name.size() > 4 && name.ends_with(".ivx") &&
         std::all_of(name.begin(), name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// A run that ended without a normal close: its folder, held locked by us, and its copies.
struct EarlierRun {
  std::string folder;
  int lockFd = -1;
  std::vector<std::string> copies;
};

std::vector<EarlierRun> TakeEarlierRuns(const std::string& recoveryFolder,
                                        const std::string& ownFolder) {
  std::vector<EarlierRun> runs;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(recoveryFolder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string folder = entry.path().string();
    if (!name.starts_with(RunPrefix) || folder == ownFolder || !entry.is_directory(error) ||
        entry.is_symlink(error)) {
      continue;
    }
    const int fd = LockFolder(folder, false);
    if (fd < 0) continue;  // a window that is running now
    EarlierRun run{folder, fd, {}};
    for (const auto& file : fs::directory_iterator(folder, error)) {
      if (IsCopyName(file.path().filename().string()) && file.is_regular_file(error)) {
        run.copies.push_back(file.path().string());
      }
    }
    std::sort(run.copies.begin(), run.copies.end());
    runs.push_back(std::move(run));
  }
  std::sort(runs.begin(), runs.end(),
            [](const EarlierRun& a, const EarlierRun& b) { return a.folder < b.folder; });
  return runs;
}

void RemoveRun(EarlierRun& run) {
  std::error_code error;
  fs::remove_all(run.folder, error);
  close(run.lockFd);
  run.lockFd = -1;
}

// "Recovered " and the local date and time of the record's first sample, or of the copy when the
// record holds none.
std::string RecoveredText(const tdatarec& record, const std::string& copy) {
  if (record.Count() > 0) {
    const std::string first = FormatDateTime(record.Sample(0).DateTime, LocaleSeparators{}, false);
    if (!first.empty()) return "Recovered " + first;
  }
  const QDateTime modified = QFileInfo(QString::fromStdString(copy)).lastModified();
  return "Recovered " + modified.toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

}  // namespace

RecoveryCopies::RecoveryCopies(const std::string& stateFolder, const RecordList& records,
                               UserPrompts& prompts)
    : records_(records), prompts_(prompts) {
  recoveryFolder_ = stateFolder + "/recovery";
  if (stateFolder.empty() || !MakeFolder(recoveryFolder_)) return;
  // The folder gets its final name only once it is locked, so that a window starting meanwhile
  // never mistakes it for the folder of a run that has ended.
  std::string draft = recoveryFolder_ + "/new-XXXXXX";
  if (mkdtemp(draft.data()) == nullptr) return;
  lockFd_ = LockFolder(draft, true);
  const std::string folder = recoveryFolder_ + "/" + RunPrefix + draft.substr(draft.size() - 6);
  if (lockFd_ < 0 || rename(draft.c_str(), folder.c_str()) != 0) {
    std::error_code error;
    fs::remove_all(draft, error);
    if (lockFd_ >= 0) close(lockFd_);
    lockFd_ = -1;
    return;
  }
  runFolder_ = folder;
  connect(&writeTimer_, &QTimer::timeout, this, &RecoveryCopies::WriteNow);
  connect(&dropTimer_, &QTimer::timeout, this, &RecoveryCopies::DropStale);
}

RecoveryCopies::~RecoveryCopies() {
  if (runFolder_.empty()) return;
  if (copies_.empty()) {
    std::error_code error;
    fs::remove_all(runFolder_, error);
  }
  close(lockFd_);
}

void RecoveryCopies::Start(const AddRecord& add) {
  if (runFolder_.empty()) return;
  std::vector<EarlierRun> runs = TakeEarlierRuns(recoveryFolder_, runFolder_);
  const bool any = std::any_of(runs.begin(), runs.end(),
                               [](const EarlierRun& run) { return !run.copies.empty(); });
  if (any && prompts_.AskYesNo(Question) != UserPrompts::Answer::No) {
    for (const EarlierRun& run : runs) {
      for (const std::string& copy : run.copies) {
        std::unique_ptr<tdatarec> record;
        try {
          record = tdatarec::LoadFromFile(copy);
        } catch (const SilentAbort&) {
          continue;  // a damaged copy holds nothing that could be shown
        }
        record->MarkModified();
        const std::string text = RecoveredText(*record, copy);
        add(text, std::move(record));
      }
    }
    // The recovered records are this run's copies before the earlier ones go.
    WriteNow();
  }
  for (EarlierRun& run : runs) RemoveRun(run);
  writeTimer_.start(WriteIntervalMs);
  dropTimer_.start(DropIntervalMs);
}

void RecoveryCopies::WriteNow() {
  if (closed_ || runFolder_.empty()) return;
  for (int i = 0; i < records_.Count(); ++i) {
    const tdatarec* record = records_.Record(i);
    if (record == nullptr || !record->Modified()) continue;
    const std::string bytes = record->RawFileBytes();
    const std::size_t hash = std::hash<std::string_view>{}(bytes);
    Copy& copy = copies_[record];
    if (copy.number == 0) copy.number = nextNumber_++;
    if (copy.written && copy.hash == hash) continue;
    AtomicFileWriter out;
    // A copy that cannot be written now is tried again at the next round.
    if (out.Open(CopyPath(copy.number)) && out.Write(bytes) && out.Commit()) {
      copy.hash = hash;
      copy.written = true;
    }
  }
  DropStale();
}

void RecoveryCopies::DropAll() {
  closed_ = true;
  writeTimer_.stop();
  dropTimer_.stop();
  for (const auto& [record, copy] : copies_) unlink(CopyPath(copy.number).c_str());
  copies_.clear();
}

void RecoveryCopies::DropStale() {
  for (auto it = copies_.begin(); it != copies_.end();) {
    bool kept = false;
    for (int i = 0; i < records_.Count() && !kept; ++i) {
      kept = records_.Record(i) == it->first && it->first->Modified();
    }
    if (kept) {
      ++it;
    } else {
      unlink(CopyPath(it->second.number).c_str());
      it = copies_.erase(it);
    }
  }
}

std::string RecoveryCopies::CopyPath(int number) const {
  return runFolder_ + "/" + std::to_string(number) + ".ivx";
}
