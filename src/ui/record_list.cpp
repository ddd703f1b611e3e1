/*
 * Keeps the entries and their selection in step as records come and go.
 */
#include "record_list.h"

#include <algorithm>

#include "records/datarec.h"

RecordList::RecordList() = default;
RecordList::~RecordList() = default;

void RecordList::Insert(int index, std::string text, std::unique_ptr<tdatarec> record) {
  index = std::clamp(index, 0, Count());
  entries_.insert(entries_.begin() + index, Entry{std::move(text), std::move(record)});
  // Inserting at 1 with 1 selected makes it 2; no selection, -1, stays below any clamped index.
  if (selected_ >= index) ++selected_;
}

void RecordList::Remove(int index) {
  entries_.erase(entries_.begin() + index);
  if (selected_ >= Count()) selected_ = -1;
}

void RecordList::DestroyRecords() {
  for (Entry& e : entries_) e.record.reset();
}
