#include "recovery_copies.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

#include "core/silent_abort.h"
#include "manual_table.h"
#include "platform/file_lock.h"
#include "platform/files.h"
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

// Locks folder's lock file; not held when a living process holds it (or it cannot be had).
platform::FileLock LockFolder(const std::string& folder, bool wait) {
  platform::FileLock lock;
  lock.Take(folder + "/" + LockName, wait);
  return lock;
}

constexpr const char* TableName = "table.txt";
constexpr const char* UnreadableFolder = "unreadable";

bool IsCopyName(const std::string& name) {
  return name.size() > 4 && name.ends_with(".ivx") &&
         std::all_of(name.begin(), name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

// "3.ivx" -> "3.name", the file that holds the record's list text.
std::string NameFileOf(const std::string& copy) {
  return copy.substr(0, copy.size() - 4) + ".name";
}

// A run that ended without a normal close: its folder, held locked by us, and its copies.
struct EarlierRun {
  std::string folder;
  platform::FileLock lock;
  std::vector<std::string> copies;
  std::string table;  // its manual table's copy, if any
  bool keep = false;  // holds a copy that could not be read nor moved aside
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
    platform::FileLock lock = LockFolder(folder, false);
    if (!lock.Held()) continue;  // a window that is running now
    EarlierRun run{folder, std::move(lock), {}, {}, false};
    for (const auto& file : fs::directory_iterator(folder, error)) {
      const std::string fileName = file.path().filename().string();
      if (!file.is_regular_file(error)) continue;
      if (IsCopyName(fileName)) run.copies.push_back(file.path().string());
      if (fileName == TableName) run.table = file.path().string();
    }
    // By number, so that copy 10 comes after copy 9 and not after copy 1.
    std::sort(run.copies.begin(), run.copies.end(), [](const std::string& a, const std::string& b) {
      const std::string na = fs::path(a).filename().string();
      const std::string nb = fs::path(b).filename().string();
      return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
    });
    runs.push_back(std::move(run));
  }
  std::sort(runs.begin(), runs.end(),
            [](const EarlierRun& a, const EarlierRun& b) { return a.folder < b.folder; });
  return runs;
}

void RemoveRun(EarlierRun& run) {
  std::error_code error;
  if (!run.keep) fs::remove_all(run.folder, error);
  run.lock.Release();
}

// A small text file whole, or nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(64 * std::size_t{1024}, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return std::nullopt;
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The record's list text from its name file; without one (a live record has none), "Recovered "
// and the local date and time of the record's first sample, or of the copy when it holds none.
std::string RecoveredText(const tdatarec& record, const std::string& copy) {
  if (const auto name = ReadSmallFile(NameFileOf(copy));
      name && !name->empty() && name->find('\n') == std::string::npos) {
    return *name;
  }
  if (record.Count() > 0) {
    const std::string first = FormatDateTime(record.Sample(0).DateTime, LocaleSeparators{}, false);
    if (!first.empty()) return "Recovered " + first;
  }
  const QDateTime modified = QFileInfo(QString::fromStdString(copy)).lastModified();
  return "Recovered " + modified.toString("yyyy-MM-dd hh:mm:ss").toStdString();
}

// Whether the file path is gone, removed now or missing already.
bool RemoveIfThere(const std::string& path) {
  const int error = platform::RemoveFile(path);
  return error == 0 || error == ENOENT;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  AtomicFileWriter out;
  return out.Open(path) && out.Write(bytes) && out.Commit();
}

}  // namespace

RecoveryCopies::RecoveryCopies(const std::string& stateFolder, const RecordList& records,
                               const ManualTable& table, UserPrompts& prompts)
    : records_(records), table_(table), prompts_(prompts) {
  recoveryFolder_ = stateFolder + "/recovery";
  const auto unavailable = [this](const std::string& folder) {
    unavailable_ =
        "Recordings and the manual table cannot be kept for recovery after a crash: " + folder +
        ": " + std::strerror(errno) + ". Save your work yourself.";
  };
  if (stateFolder.empty()) return;
  if (!MakeFolder(recoveryFolder_)) {
    unavailable(recoveryFolder_);
    return;
  }
  // The folder gets its final name only once it is locked, so that a window starting meanwhile
  // never mistakes it for the folder of a run that has ended.
  std::string draft = recoveryFolder_ + "/new-XXXXXX";
  if (const int error = platform::CreateUniqueFolder(draft); error != 0) {
    errno = error;
    unavailable(recoveryFolder_);
    return;
  }
  lock_ = LockFolder(draft, true);
  const std::string folder = recoveryFolder_ + "/" + RunPrefix + draft.substr(draft.size() - 6);
  if (!lock_.Held() || std::rename(draft.c_str(), folder.c_str()) != 0) {
    unavailable(recoveryFolder_);
    std::error_code error;
    fs::remove_all(draft, error);
    lock_.Release();
    return;
  }
  runFolder_ = folder;
  connect(&writeTimer_, &QTimer::timeout, this, &RecoveryCopies::WriteNow);
  connect(&dropTimer_, &QTimer::timeout, this, &RecoveryCopies::DropStale);
}

RecoveryCopies::~RecoveryCopies() {
  if (runFolder_.empty()) return;
  if (copies_.empty() && !tableWritten_) {
    std::error_code error;
    fs::remove_all(runFolder_, error);
  }
  lock_.Release();
}

void RecoveryCopies::Start(const AddRecord& add, const AddTable& addTable) {
  if (runFolder_.empty()) {
    if (!unavailable_.empty()) prompts_.ShowMessage(unavailable_);
    return;
  }
  std::vector<EarlierRun> runs = TakeEarlierRuns(recoveryFolder_, runFolder_);
  const bool any = std::any_of(runs.begin(), runs.end(), [](const EarlierRun& run) {
    return !run.copies.empty() || !run.table.empty();
  });
  // Only an explicit No deletes: Escape or closing the box keeps the work.
  if (any && prompts_.AskBeforeDeleting(Question) != UserPrompts::Answer::No) {
    std::vector<std::string> unreadable;
    // A copy that cannot be read goes aside for the user to look at; where that fails, its run
    // folder stays as it is.
    const auto setAside = [&](EarlierRun& run, const std::string& copy) {
      const std::string aside = recoveryFolder_ + "/" + UnreadableFolder;
      const std::string target = aside + "/" + fs::path(run.folder).filename().string() + "-" +
                                 fs::path(copy).filename().string();
      if (MakeFolder(aside) && std::rename(copy.c_str(), target.c_str()) == 0) {
        unreadable.push_back(target);
      } else {
        run.keep = true;
        unreadable.push_back(copy);
      }
    };
    for (EarlierRun& run : runs) {
      for (const std::string& copy : run.copies) {
        std::unique_ptr<tdatarec> record;
        try {
          record = tdatarec::LoadFromFile(copy);
        } catch (const SilentAbort&) {
          setAside(run, copy);
          continue;
        }
        record->MarkModified();
        const std::string text = RecoveredText(*record, copy);
        add(text, std::move(record));
      }
      if (!run.table.empty()) {
        const auto text = ReadSmallFile(run.table);
        if (!text || !addTable(*text)) setAside(run, run.table);
      }
    }
    // The recovered work is this run's copies before the earlier ones go.
    WriteNow();
    if (!unreadable.empty()) {
      std::string message = "These recovery copies could not be read and were kept:";
      for (const std::string& path : unreadable) message += "\n" + path;
      prompts_.ShowMessage(message);
    }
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
    // A copy that cannot be written now is tried again at the next round.
    if ((!copy.written || copy.hash != hash) && WriteWhole(CopyPath(copy.number), bytes)) {
      copy.hash = hash;
      copy.written = true;
    }
    // The live record's entry names no file: it comes back under the time of its first sample.
    const std::string& text = records_.Text(i);
    if (copy.written && copy.name != text) {
      const std::string namePath = NamePath(copy.number);
      if (text == RecordList::LiveText ? RemoveIfThere(namePath) : WriteWhole(namePath, text)) {
        copy.name = text;
      }
    }
  }
  WriteTableCopy();
  DropStale();
}

void RecoveryCopies::WriteTableCopy() {
  if (!table_.Modified()) {
    if (tableWritten_ && platform::RemoveFile(TablePath()) == 0) tableWritten_ = false;
    return;
  }
  const std::string text = table_.CopyText();
  const std::size_t hash = std::hash<std::string>{}(text);
  if (tableWritten_ && tableHash_ == hash) return;
  if (WriteWhole(TablePath(), text)) {
    tableHash_ = hash;
    tableWritten_ = true;
  }
}

void RecoveryCopies::DropAll() {
  closed_ = true;
  writeTimer_.stop();
  dropTimer_.stop();
  for (const auto& [record, copy] : copies_) {
    platform::RemoveFile(CopyPath(copy.number));
    platform::RemoveFile(NamePath(copy.number));
  }
  copies_.clear();
  platform::RemoveFile(TablePath());
  tableWritten_ = false;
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
      platform::RemoveFile(CopyPath(it->second.number));
      platform::RemoveFile(NamePath(it->second.number));
      it = copies_.erase(it);
    }
  }
  if (tableWritten_ && !table_.Modified() && platform::RemoveFile(TablePath()) == 0) {
    tableWritten_ = false;
  }
}

std::string RecoveryCopies::CopyPath(int number) const {
  return runFolder_ + "/" + std::to_string(number) + ".ivx";
}

std::string RecoveryCopies::NamePath(int number) const {
  return runFolder_ + "/" + std::to_string(number) + ".name";
}

std::string RecoveryCopies::TablePath() const {
  return runFolder_ + "/" + TableName;
}
