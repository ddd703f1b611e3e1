#pragma once

#include <array>
#include <string>
#include <vector>

// The contents of the manual measurement table, without widgets: row 0 holds the headings,
// column 0 the row numbers, columns 1..3 the readings of X, Y and Z, columns 4..7 the user's tags.
// There is always at least one data row; a table without data holds one empty data row.
class ManualTable {
 public:
  static constexpr int ColumnCount = 8;
  static constexpr int FirstTagColumn = 4;
  using Row = std::array<std::string, ColumnCount>;

  ManualTable();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const std::string& Cell(int row, int column) const { return rows_[row][column]; }
  static bool IsEditableColumn(int column) { return column >= FirstTagColumn; }
  // Writes a tag cell; a cell outside the tag columns or the data rows is left alone.
  void SetTag(int row, int column, const std::string& text);

  // 0 at start and after DeleteAll, 1 after Add and Delete; DeleteAll acts only when it is 1.
  int Tag() const { return tag_; }
  // The first data row counts as empty while its X cell is empty.
  bool FirstDataRowEmpty() const { return rows_[1][1].empty(); }

  // Writes a reading into the last row, appending a row first unless the first data row is empty.
  // Takes the meter's display texts ("+12,279mT"); returns the row written.
  int Add(const std::string& x, const std::string& y, const std::string& z);
  // Deletes data row currentRow by moving the rows below it up; returns the new current row.
  int Delete(int currentRow);
  // Leaves one empty data row and resets Tag; false (and nothing changed) while Tag is 0.
  bool DeleteAll();

  // A display text as it goes into a reading cell: the first "mT" and then every blank removed.
  static std::string ReadingCellText(std::string text);

  // True while the table holds a reading or a tag that no save has taken since it was entered.
  bool Modified() const;
  void MarkSaved() { modified_ = false; }

  // The data rows as text for a recovery copy: cells separated by TAB, rows ended by LF, with
  // backslash, TAB and LF inside a cell written as "\\", "\t" and "\n".
  std::string CopyText() const;
  // Appends the rows of a copy below the table's readings, numbered on, as unsaved data. False,
  // and nothing changed, for a text that is not such a copy.
  bool AppendCopy(const std::string& text);

 private:
  std::vector<Row> rows_;
  int tag_ = 0;
  bool modified_ = false;
};
