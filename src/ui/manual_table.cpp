#include "manual_table.h"

#include <algorithm>

ManualTable::ManualTable()
    : rows_{Row{"No.", "    X [mT]", "    Y [mT]", "    Z [mT]", "    Tag 1", "    Tag 2",
                "    Tag 3", "    Tag 4"},
            Row{}} {}

void ManualTable::SetTag(int row, int column, const std::string& text) {
  if (row < 1 || row >= RowCount() || !IsEditableColumn(column) || column >= ColumnCount) return;
  rows_[row][column] = text;
}

std::string ManualTable::ReadingCellText(std::string text) {
  if (const auto unit = text.find("mT"); unit != std::string::npos) text.erase(unit, 2);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

int ManualTable::Add(const std::string& x, const std::string& y, const std::string& z) {
  if (!FirstDataRowEmpty()) rows_.emplace_back();
  const int target = RowCount() - 1;
  Row& row = rows_[target];
  row[0] = std::to_string(target);
  row[1] = ReadingCellText(x);
  row[2] = ReadingCellText(y);
  row[3] = ReadingCellText(z);
  tag_ = 1;
  return target;
}

int ManualTable::Delete(int currentRow) {
  if (FirstDataRowEmpty()) return currentRow;
  const int r = std::clamp(currentRow, 1, RowCount() - 1);
  for (int k = r + 1; k < RowCount(); ++k) rows_[k - 1] = rows_[k];
  int current = r > 2 ? r - 1 : r;
  rows_.back() = Row{};
  if (RowCount() > 2) rows_.pop_back();
  current = std::min(current, RowCount() - 1);
  if (!FirstDataRowEmpty()) {
    for (int n = 1; n < RowCount(); ++n) rows_[n][0] = std::to_string(n);
  }
  tag_ = 1;
  return current;
}

bool ManualTable::DeleteAll() {
  if (tag_ == 0) return false;
  rows_.resize(2);
  rows_[1] = Row{};
  tag_ = 0;
  return true;
}
