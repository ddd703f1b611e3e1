#pragma once

#include <memory>
#include <string>
#include <vector>

class tdatarec;

// The records kept in memory, one per entry of the record list, each owned by its entry, with the
// list's selection and the counter that numbers archived live records.
class RecordList {
 public:
  // The entry text of the live record.
  static constexpr const char* LiveText = " Live";

  RecordList();
  ~RecordList();
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Text(int index) const { return entries_[index].text; }
  void SetText(int index, std::string text) { entries_[index].text = std::move(text); }
  tdatarec* Record(int index) const { return entries_[index].record.get(); }

  // -1 when nothing is selected.
  int Selected() const { return selected_; }
  tdatarec* SelectedRecord() const { return selected_ < 0 ? nullptr : Record(selected_); }
  void Select(int index) { selected_ = index >= 0 && index < Count() ? index : -1; }

  // Inserts at index, shifting a selection at or below it so that it stays on its entry.
  void Insert(int index, std::string text, std::unique_ptr<tdatarec> record);
  // Destroys the entry's record and deletes the entry; the selection is left to the caller.
  void Remove(int index);
  // Destroys every record; the entries stay, holding none.
  void DestroyRecords();

  // Number for the next archived live entry ("Live1", "Live2", ...); numbers are never reused.
  int TakeArchiveNumber() { return archiveCounter_++; }

 private:
  struct Entry {
    std::string text;
    std::unique_ptr<tdatarec> record;
  };
  std::vector<Entry> entries_;
  int selected_ = -1;
  int archiveCounter_ = 1;
};
