#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_lock.h"

class ManualTable;
class RecordList;
class UserPrompts;
class tdatarec;

// Copies of the window's modified records and of an unsaved manual table in the user's state
// folder, so that a crash, a kill or a logout loses at most the last ten seconds of work. Each
// running window keeps its copies in a folder of its own under <state>/recovery/, locked for as
// long as the process lives; copies in a folder whose lock nobody holds belong to a run that did
// not close normally and are offered back at the next start.
class RecoveryCopies : public QObject {
  Q_OBJECT
 public:
  static constexpr int WriteIntervalMs = 10000;
  // Copies of saved, cleared or removed records go soon after, not only at the next write.
  static constexpr int DropIntervalMs = 1000;
  static constexpr const char* Question =
      "Recordings of an earlier run were not saved. Recover them?";

  using AddRecord = std::function<void(const std::string& text, std::unique_ptr<tdatarec>)>;
  // Takes the manual table's copy text (ManualTable::CopyText); false when it is not one.
  using AddTable = std::function<bool(const std::string& copyText)>;

  // Makes and locks this run's folder under stateFolder; without one nothing is ever copied.
  RecoveryCopies(const std::string& stateFolder, const RecordList& records,
                 const ManualTable& table, UserPrompts& prompts);
  // Removes this run's folder when it holds no copy; copies stay for the next start.
  ~RecoveryCopies() override;
  RecoveryCopies(const RecoveryCopies&) = delete;
  RecoveryCopies& operator=(const RecoveryCopies&) = delete;

  // Tells the user when no copies can be kept. Then asks once about the copies of earlier runs
  // that did not close normally: only No deletes them; otherwise each record goes to add as a
  // modified record under its own name (a live record as "Recovered <date time>"), the manual
  // tables to addTable, and copies that cannot be read are moved aside, and the user told where.
  // Then starts copying.
  void Start(const AddRecord& add, const AddTable& addTable);
  // Writes a copy of every modified record that changed since its last copy and drops the copies
  // of records that are no longer modified or no longer in the list.
  void WriteNow();
  // The window closed normally: every copy goes and no more are made.
  void DropAll();

  // This run's folder; empty when it could not be made.
  const std::string& RunFolder() const { return runFolder_; }

 private:
  struct Copy {
    int number = 0;
    std::size_t hash = 0;
    bool written = false;
    std::string name;  // the list text its name file holds
  };

  void WriteTableCopy();
  void DropStale();
  std::string CopyPath(int number) const;
  std::string NamePath(int number) const;
  std::string TablePath() const;

  const RecordList& records_;
  const ManualTable& table_;
  UserPrompts& prompts_;
  std::string recoveryFolder_;
  std::string runFolder_;
  std::string unavailable_;  // why no copies can be kept, when that is so
  std::size_t tableHash_ = 0;
  bool tableWritten_ = false;
  platform::FileLock lock_;
  bool closed_ = false;
  int nextNumber_ = 1;
  std::map<const tdatarec*, Copy> copies_;
  QTimer writeTimer_;
  QTimer dropTimer_;
};
