#pragma once

#include <string>

// Read access to a grid of texts (the window's manual table) for the table exports.
class TableCells {
 public:
  virtual ~TableCells() = default;
  virtual int RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  // The text of a cell, column and row counted from 0; row 0 is the heading row.
  virtual std::string Cell(int column, int row) const = 0;
};
