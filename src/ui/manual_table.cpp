/*
 * Keeps the table as rows of text cells and changes it row by row so that the heading and one data
 * row are left after each operation. Adding, deleting and tagging set modified_, which Modified
 * weighs against the cells that still hold text. CopyText and AppendCopy form a pair: the second
 * reads what the first writes and numbers the rows afresh, since column 0 is not part of the copy.
 */
#include "manual_table.h"

#include <algorithm>

ManualTable::ManualTable()
    : rows_{Row{"No.", "    X [mT]", "    Y [mT]", "    Z [mT]", "    Tag 1", "    Tag 2",
                "    Tag 3", "    Tag 4"},
            Row{}} {}

void ManualTable::SetTag(int row, int column, const std::string& text) {
  if (row < 1 || row >= RowCount() || !IsEditableColumn(column) || column >= ColumnCount) return;
  if (rows_[row][column] == text) return;
  rows_[row][column] = text;
  modified_ = true;
}

std::string ManualTable::ReadingCellText(std::string text) {
  if (const auto unit = text.find("mT"); unit != std::string::npos) text.erase(unit, 2);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

int ManualTable::Add(const std::string& x, const std::string& y, const std::string& z) {
  // The row is appended before the reference below is taken, because growing the vector may move
  // its rows.
  if (!FirstDataRowEmpty()) rows_.emplace_back();
  const int target = RowCount() - 1;
  Row& row = rows_[target];
  row[0] = std::to_string(target);
  row[1] = ReadingCellText(x);
  row[2] = ReadingCellText(y);
  row[3] = ReadingCellText(z);
  tag_ = 1;
  modified_ = true;
  return target;
}

// With data rows 1 to 3, deleting row 3 makes row 2 current, while deleting row 1 leaves 1, now
// holding the old row 2. With rows 1 and 2, deleting row 2 first gives 2, which the later min
// brings down to 1.
int ManualTable::Delete(int currentRow) {
  if (FirstDataRowEmpty()) return currentRow;
  const int r = std::clamp(currentRow, 1, RowCount() - 1);
  for (int k = r + 1; k < RowCount(); ++k) rows_[k - 1] = rows_[k];
  int current = r > 2 ? r - 1 : r;
  // Cleared before the size is tested: a sole data row stays behind as the empty one.
  rows_.back() = Row{};
  if (RowCount() > 2) rows_.pop_back();
  current = std::min(current, RowCount() - 1);
  if (!FirstDataRowEmpty()) {
    for (int n = 1; n < RowCount(); ++n) rows_[n][0] = std::to_string(n);
  }
  tag_ = 1;
  modified_ = true;
  return current;
}

bool ManualTable::DeleteAll() {
  if (tag_ == 0) return false;
  rows_.resize(2);
  rows_[1] = Row{};
  tag_ = 0;
  modified_ = false;
  return true;
}

bool ManualTable::Modified() const {
  if (!modified_) return false;
  // A table left with nothing in it has nothing to lose.
  for (int r = 1; r < RowCount(); ++r) {
    for (int c = 1; c < ColumnCount; ++c) {
      if (!rows_[r][c].empty()) return true;
    }
  }
  return false;
}

std::string ManualTable::CopyText() const {
  std::string text;
  for (int r = 1; r < RowCount(); ++r) {
    for (int c = 1; c < ColumnCount; ++c) {
      if (c > 1) text += '\t';
      for (const char ch : rows_[r][c]) {
        if (ch == '\\') {
          text += "\\\\";
        } else if (ch == '\t') {
          text += "\\t";
        } else if (ch == '\n') {
          text += "\\n";
        } else {
          text += ch;
        }
      }
    }
    text += '\n';
  }
  return text;
}

bool ManualTable::AppendCopy(const std::string& text) {
  // Rows gather here first, so a fault found late in the text leaves the table untouched.
  std::vector<Row> copied;
  Row row;
  int column = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\t') {
      if (++column >= ColumnCount) return false;
    } else if (ch == '\n') {
      if (column != ColumnCount - 1) return false;
      copied.push_back(row);
      row = Row{};
      column = 1;
    } else if (ch == '\\') {
      if (++i == text.size()) return false;
      const char escaped = text[i];
      if (escaped != '\\' && escaped != 't' && escaped != 'n') return false;
      row[column] += escaped == 't' ? '\t' : escaped == 'n' ? '\n' : '\\';
    } else {
      row[column] += ch;
    }
  }
  // An unfinished last row is refused: a complete copy ends with LF, which sets column back to 1
  // and empties row.
  if (column != 1 || !row[1].empty()) return false;
  const auto blank = [](const Row& r) {
    return std::all_of(r.begin() + 1, r.end(),
                       [](const std::string& cell) { return cell.empty(); });
  };
  for (const Row& r : copied) {
    if (blank(r)) continue;
    if (RowCount() == 2 && blank(rows_[1])) {
      rows_[1] = r;
    } else {
      rows_.push_back(r);
    }
    rows_.back()[0] = std::to_string(RowCount() - 1);
    tag_ = 1;
    modified_ = true;
  }
  return true;
}
