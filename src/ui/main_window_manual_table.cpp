// The manual table page of the main window: Add, Delete, Delete all, Save and tag editing.
#include <QTableWidget>
#include <algorithm>

#include "file_names.h"

#include "main_window.h"
#include "records/excel_export.h"
#include "records/table_cells.h"
#include "records/text_export.h"

namespace {

class ManualTableCells final : public TableCells {
 public:
  explicit ManualTableCells(const ManualTable& table) : table_(table) {}
  int RowCount() const override { return table_.RowCount(); }
  int ColumnCount() const override { return ManualTable::ColumnCount; }
  std::string Cell(int column, int row) const override { return table_.Cell(row, column); }

 private:
  const ManualTable& table_;
};

// How the close query names the table.
constexpr const char* ManualTableName = "Manual table";

UserPrompts::FileDialog SaveDialog2(int filterIndex) {
  return {"Save table",
          {{"Text file with tab separators (*.txt)", "*.txt"}, {"Excel (*.xls)", "*.xls"}},
          filterIndex,
          ""};
}

}  // namespace

// Grid row r and column c show table row r + 1 and column c + 1; the table's heading row and
// number column are the grid's header row and column.
void TForm1::ShowManualTable(int currentRow) {
  const QSignalBlocker block(manual_);
  // Items are reused, so that a tag cell being edited keeps its editor across Add and Delete.
  const auto cell = [](QTableWidgetItem* item, const std::string& text, Qt::ItemFlags flags) {
    if (item == nullptr) item = new QTableWidgetItem;
    item->setText(QString::fromStdString(text));
    item->setFlags(flags);
    return item;
  };
  const int dataRows = table_.RowCount() - 1;
  manual_->setRowCount(dataRows);
  for (int c = 1; c < ManualTable::ColumnCount; ++c) {
    QTableWidgetItem* heading = manual_->horizontalHeaderItem(c - 1);
    if (heading == nullptr) manual_->setHorizontalHeaderItem(c - 1, heading = new QTableWidgetItem);
    heading->setText(QString::fromStdString(table_.Cell(0, c)));
    // As typed: the leading blanks of the headings show, as they do in the saved table.
    heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  for (int r = 1; r <= dataRows; ++r) {
    QTableWidgetItem* number = manual_->verticalHeaderItem(r - 1);
    if (number == nullptr) manual_->setVerticalHeaderItem(r - 1, number = new QTableWidgetItem);
    number->setText(QString::fromStdString(table_.Cell(r, 0)));
    for (int c = 1; c < ManualTable::ColumnCount; ++c) {
      Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
      if (ManualTable::IsEditableColumn(c)) flags |= Qt::ItemIsEditable;
      QTableWidgetItem* item = manual_->item(r - 1, c - 1);
      const bool created = item == nullptr;
      item = cell(item, table_.Cell(r, c), flags);
      if (created) manual_->setItem(r - 1, c - 1, item);
    }
  }
  if (currentRow >= 1) {
    manual_->setCurrentCell(currentRow - 1, std::max(manual_->currentColumn(), 0));
  }
}

void TForm1::OnTagEdited(int gridRow, int gridColumn) {
  const QTableWidgetItem* item = manual_->item(gridRow, gridColumn);
  if (item == nullptr) return;
  table_.SetTag(gridRow + 1, gridColumn + 1, item->text().toStdString());
}

bool TForm1::RecoverManualTable(const std::string& copyText) {
  if (!table_.AppendCopy(copyText)) return false;
  ShowManualTable();
  return true;
}

bool TForm1::ManualTableCloseQuery() {
  return !table_.Modified() ||
         prompts_.AskYesNoAll(std::string(ManualTableName) +
                              " is modified, continue without saveing?") != UserPrompts::Answer::No;
}

void TForm1::BitBtn1Click() {
  if (!acquisition_ || acquisition_->IsOffline()) return;
  const std::string x = acquisition_->GetValueText(0);
  const std::string y = acquisition_->GetValueText(1);
  const std::string z = acquisition_->GetValueText(2);
  table_.Add(x, y, z);
  ShowManualTable();
}

void TForm1::BitBtn8Click() {
  if (table_.FirstDataRowEmpty()) return;
  const int currentRow = std::max(manual_->currentRow(), 0) + 1;
  ShowManualTable(table_.Delete(currentRow));
}

void TForm1::BitBtn9Click() {
  if (table_.Tag() == 0) return;
  if (prompts_.AskYesNo("Delete all data from table?") == UserPrompts::Answer::No) return;
  table_.DeleteAll();
  ShowManualTable(1);
}

void TForm1::BitBtn11Click() {
  const UserPrompts::FileDialog dialog = SaveDialog2(tableFilter_);
  const auto choice = prompts_.AskSaveFile(dialog);
  if (!choice) return;
  const int chosen = std::clamp(choice->filterIndex, 1, static_cast<int>(dialog.filters.size()));
  tableFilter_ = chosen;
  const std::string fileName =
      WithFilterExtension(choice->fileName, dialog.filters[chosen - 1].pattern);
  // A typed extension of a kind the table is written as decides the kind.
  const int filter = FilterOfTypedName(fileName, {{".txt"}, {".xls", ".xlsx"}}, chosen);
  const ManualTableCells cells(table_);
  RunCommand([&] {
    if (filter == 1) {
      ExportTableToText(fileName, cells);
      table_.MarkSaved();
    } else if (ExportTableToExcel(fileName, cells, spreadsheet_, exportFeedback_)) {
      table_.MarkSaved();
    }
  });
}
