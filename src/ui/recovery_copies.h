#pragma once

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

class RecordList;
class UserPrompts;
class tdatarec;

// Copies of the window's modified records in the user's state folder, so that a crash, a kill or
// a logout loses at most the last ten seconds of work. Each running window keeps its copies in a
// folder of its own under <state>/recovery/, locked for as long as the process lives; copies in
// a folder whose lock nobody holds belong to a run that did not close normally and are offered
// back at the next start.
class RecoveryCopies : public QObject {
  Q_OBJECT
 public:
  static constexpr int WriteIntervalMs = 10000;
  // Copies of saved, cleared or removed records go soon after, not only at the next write.
  static constexpr int DropIntervalMs = 1000;
  static constexpr const char* Question =
      "Recordings of an earlier run were not saved. Recover them?";

  using AddRecord = std::function<void(const std::string& text, std::unique_ptr<tdatarec>)>;

  // Makes and locks this run's folder under stateFolder; without one nothing is ever copied.
  RecoveryCopies(const std::string& stateFolder, const RecordList& records, UserPrompts& prompts);
  // Removes this run's folder when it holds no copy; copies stay for the next start.
  ~RecoveryCopies() override;
  RecoveryCopies(const RecoveryCopies&) = delete;
  RecoveryCopies& operator=(const RecoveryCopies&) = delete;

  // Asks once about the copies of earlier runs that did not close normally: Yes hands each to add
  // as a modified record named "Recovered <date time>", No deletes them. Then starts copying.
  void Start(const AddRecord& add);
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
  };

  void DropStale();
  std::string CopyPath(int number) const;

  const RecordList& records_;
  UserPrompts& prompts_;
  std::string recoveryFolder_;
  std::string runFolder_;
  int lockFd_ = -1;
  bool closed_ = false;
  int nextNumber_ = 1;
  std::map<const tdatarec*, Copy> copies_;
  QTimer writeTimer_;
  QTimer dropTimer_;
};
