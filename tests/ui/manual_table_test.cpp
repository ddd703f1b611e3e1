/*
 * Checks a text table whose row 0 holds the headings, column 0 the row number, columns 1 to 3 the
 * readings and columns 4 to 7 the tags. Add, Delete and SetTag change its cells, and two separate
 * states follow them. Tag() turns 1 when a reading is added or deleted and lets DeleteAll work,
 * while Modified() tells whether there is content or a change that no save has taken. The copy
 * text moves whole rows from one table to another.
 */
#include "ui/manual_table.h"

#include <gtest/gtest.h>

namespace {

// Column 0 and column 1 of every data row, e.g. {"1", "+1"}.
std::vector<std::pair<std::string, std::string>> NumbersAndX(const ManualTable& t) {
  std::vector<std::pair<std::string, std::string>> rows;
  for (int r = 1; r < t.RowCount(); ++r) rows.emplace_back(t.Cell(r, 0), t.Cell(r, 1));
  return rows;
}

// Row i gets X "+i" once the unit is dropped, so the X text still names the original row after
// Delete has renumbered column 0.
ManualTable TableOf(int rows) {
  ManualTable t;
  for (int i = 1; i <= rows; ++i) t.Add("+" + std::to_string(i) + "mT", "", "");
  return t;
}

TEST(ManualTable, StartsWithHeadingsAndOneEmptyRow) {
  const ManualTable t;
  ASSERT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Cell(0, 0), "No.");
  EXPECT_EQ(t.Cell(0, 1), "    X [mT]");
  EXPECT_EQ(t.Cell(0, 7), "    Tag 4");
  EXPECT_TRUE(t.FirstDataRowEmpty());
  EXPECT_EQ(t.Tag(), 0);
}

TEST(ManualTable, ReadingCellTextDropsTheFirstUnitAndEveryBlank) {
  // "1 mT mT" loses its first mT and then its blanks, which leaves "1mT". Text without the unit,
  // such as "OFF", passes unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"+12,279mT", "+12,279"}, {" 1,5mT", "1,5"}, {"", ""}, {"1 mT mT", "1mT"}, {"OFF", "OFF"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ManualTable::ReadingCellText(in), out) << in;
}

TEST(ManualTable, AddFillsTheEmptyFirstRowThenAppends) {
  ManualTable t;
  // A tag alone does not make row 1 count as taken, so the first reading joins it there.
  t.SetTag(1, 5, "typed first");
  EXPECT_EQ(t.Add("+1,000mT", " 2,000mT", "-3,000mT"), 1);
  EXPECT_EQ(t.Cell(1, 0), "1");
  EXPECT_EQ(t.Cell(1, 2), "2,000");
  EXPECT_EQ(t.Cell(1, 3), "-3,000");
  EXPECT_EQ(t.Cell(1, 5), "typed first");
  EXPECT_EQ(t.Tag(), 1);
  EXPECT_EQ(t.Add("+4,000mT", "", ""), 2);
  EXPECT_EQ(t.Cell(2, 0), "2");
  EXPECT_EQ(t.Cell(2, 2), "");
}

// The row number does not count as content: after an Add of three empty texts row 1 is numbered
// but still empty, and the next Add fills it again.
TEST(ManualTable, AddBeforeTheFirstReadingKeepsReusingRowOne) {
  ManualTable t;
  t.Add("", "", "");
  EXPECT_EQ(t.Cell(1, 0), "1");
  EXPECT_TRUE(t.FirstDataRowEmpty());
  EXPECT_EQ(t.Add("+1mT", "", ""), 1);
  EXPECT_EQ(t.RowCount(), 2);
}

TEST(ManualTable, DeleteMovesRowsUpAndRenumbers) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  // Deleting row 3 of 5 moves "+4" and "+5" up as rows 3 and 4 and makes row 2 current. The only
  // data row is blanked, not removed, so its number goes too.
  const struct {
    int rows, current, newCurrent;
    Rows left;
  } cases[] = {
      {5, 3, 2, {{"1", "+1"}, {"2", "+2"}, {"3", "+4"}, {"4", "+5"}}},
      {3, 2, 2, {{"1", "+1"}, {"2", "+3"}}},
      {3, 1, 1, {{"1", "+2"}, {"2", "+3"}}},
      {3, 3, 2, {{"1", "+1"}, {"2", "+2"}}},
      {1, 1, 1, {{"", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + "/" + std::to_string(c.current));
    ManualTable t = TableOf(c.rows);
    t.SetTag(c.rows, 7, "tag of the last row");
    EXPECT_EQ(t.Delete(c.current), c.newCurrent);
    EXPECT_EQ(NumbersAndX(t), c.left);
    EXPECT_EQ(t.Tag(), 1);
    // The last row's cells travel with it or go; none is left behind in a removed row.
    if (c.current < c.rows) {
      EXPECT_EQ(t.Cell(c.rows - 1, 7), "tag of the last row");
    }
  }
}

TEST(ManualTable, DeleteOnAnEmptyTableDoesNothing) {
  ManualTable t;
  // A tag without a reading gives Delete nothing to remove, so the note survives and Tag() stays
  // 0.
  t.SetTag(1, 4, "note");
  EXPECT_EQ(t.Delete(1), 1);
  EXPECT_EQ(t.Tag(), 0);
  EXPECT_EQ(t.Cell(1, 4), "note");
}

TEST(ManualTable, DeleteAllOnlyAfterAddOrDeleteAndLeavesNothingBehind) {
  ManualTable fresh;
  fresh.SetTag(1, 4, "note");
  EXPECT_FALSE(fresh.DeleteAll());
  EXPECT_EQ(fresh.Cell(1, 4), "note");

  ManualTable t = TableOf(3);
  t.SetTag(3, 6, "old tag");
  ASSERT_TRUE(t.DeleteAll());
  EXPECT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Tag(), 0);
  EXPECT_FALSE(t.DeleteAll());
  // Three rows are added again because a tag left behind in row 3 would only show once that row is
  // back.
  t.Add("+1mT", "", "");
  t.Add("+2mT", "", "");
  t.Add("+3mT", "", "");
  EXPECT_EQ(t.Cell(3, 6), "");
}

TEST(ManualTable, OnlyTagCellsOfDataRowsCanBeWritten) {
  ManualTable t;
  // The four calls aim at a reading column, the heading row, a column past the last and a row that
  // does not exist. Each is ignored, and the table does not grow.
  t.SetTag(1, 3, "x");
  t.SetTag(0, 4, "heading");
  t.SetTag(1, 8, "beyond");
  t.SetTag(2, 4, "no such row");
  EXPECT_EQ(t.Cell(1, 3), "");
  EXPECT_EQ(t.Cell(0, 4), "    Tag 1");
  EXPECT_EQ(t.RowCount(), 2);
}

// Modified: set by every change of a reading or a tag, cleared by a save, and never while the
// table holds nothing.
TEST(ManualTable, ModifiedFollowsChangesSavesAndAnEmptyTable) {
  ManualTable t;
  EXPECT_FALSE(t.Modified());
  t.SetTag(1, 4, "note");
  EXPECT_TRUE(t.Modified());
  t.SetTag(1, 4, "");
  EXPECT_FALSE(t.Modified());  // nothing left to lose
  t.Add("+1mT", "", "");
  EXPECT_TRUE(t.Modified());
  t.MarkSaved();
  EXPECT_FALSE(t.Modified());
  t.SetTag(1, 4, "");  // the same text: no change
  EXPECT_FALSE(t.Modified());
  t.Add("+2mT", "", "");
  t.MarkSaved();
  // The reading left in row 1 keeps the table from being empty, so the deletion counts as unsaved.
  t.Delete(2);
  EXPECT_TRUE(t.Modified());
  t.DeleteAll();
  EXPECT_FALSE(t.Modified());
}

// The copy text carries every cell, tabs, line breaks and backslashes included; a text that is
// not a copy changes nothing.
TEST(ManualTable, CopyTextComesBackWholeBelowTheRowsThere) {
  ManualTable t = TableOf(2);
  t.SetTag(1, 4, "a\tb");
  t.SetTag(2, 7, "line 1\nline 2\\");
  ManualTable back;
  // The copied rows fill the empty first row instead of following it, hence three rows with the
  // heading and not four.
  ASSERT_TRUE(back.AppendCopy(t.CopyText()));
  ASSERT_EQ(back.RowCount(), 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < ManualTable::ColumnCount; ++c) EXPECT_EQ(back.Cell(r, c), t.Cell(r, c));
  }
  EXPECT_TRUE(back.Modified());
  EXPECT_EQ(back.Tag(), 1);
  // Appended below, numbered on.
  ASSERT_TRUE(back.AppendCopy(t.CopyText()));
  // The two copied rows land in rows 3 and 4, so the second one's tag is found in row 4.
  ASSERT_EQ(back.RowCount(), 5);
  EXPECT_EQ(back.Cell(4, 0), "4");
  EXPECT_EQ(back.Cell(4, 7), "line 1\nline 2\\");

  // In turn: two cells, eight cells, no closing line break, a backslash before a letter that is no
  // known escape, and a backslash with nothing after it.
  for (const char* bad : {"1\t2\n", "1\t2\t3\t4\t5\t6\t7\t8\n", "1\t\t\t\t\t\t",
                          "a\\x\t\t\t\t\t\t\n", "\t\t\t\t\t\t\\"}) {
    ManualTable untouched;
    EXPECT_FALSE(untouched.AppendCopy(bad)) << bad;
    EXPECT_EQ(untouched.RowCount(), 2);
    EXPECT_FALSE(untouched.Modified());
  }
}

}  // namespace
