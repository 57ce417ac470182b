// The rows of a sheet as they are held: packed, read back cell for cell as they went in.
#include "office/csv.h"
#include "office/sheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Cells of every kind and size: lengths around the one-byte length limit, a text
// larger than a storage block, a negative zero, a NUL inside a text.
std::vector<std::vector<TCell>> AwkwardRows() {
  return {
      {TCell(), 1.5, true, false, std::string()},
      {-0.0, std::numeric_limits<double>::infinity(), 1e300, std::string("Grüße\r\n\"x\"")},
      {std::string(127, 'a'), std::string(128, 'b'), std::string(16383, 'c'), std::string(16384, 'd')},
      {std::string(5 << 20, 'e')},
      {std::string("mit\0Null", 8)},
      {},
  };
}

std::vector<TCell> Cells(const TSheetRow& row) { return {row.begin(), row.end()}; }

TEST(SheetRowsTest, CellsReadBackAsTheyWentIn) {
  const auto rows = AwkwardRows();
  TSheetRows packed;
  for (const auto& r : rows) packed.push_back(r);
  const TSheetRows& read = packed;
  ASSERT_EQ(read.size(), rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Cells(read[r]), rows[r]);
    ASSERT_EQ(read[r].size(), rows[r].size());
    // Cell by cell, backwards too (each read walks from the row's start).
    for (size_t c = rows[r].size(); c-- > 0;) EXPECT_EQ(read[r][c], rows[r][c]);
    std::vector<TCellRef> refs;
    read[r].Refs(refs);
    ASSERT_EQ(refs.size(), rows[r].size());
    for (size_t c = 0; c < refs.size(); ++c) EXPECT_EQ(TSheetRow::ToCell(refs[c]), rows[r][c]);
  }
  EXPECT_TRUE(std::signbit(std::get<double>(read[1][0])));
  EXPECT_THROW(read.at(rows.size()), std::out_of_range);
  EXPECT_THROW(read[0].at(5), std::out_of_range);
}

// Copies and moves keep the rows; changing a copy through the non-const access
// changes neither the original nor its packed form.
TEST(SheetRowsTest, CopiesAreIndependentAndChangesStick) {
  TSheetRows original;
  for (const auto& r : AwkwardRows()) original.push_back(r);
  TSheetRows copy = original;
  EXPECT_EQ(copy, original);
  copy[0][1] = std::string("geändert");
  copy.push_back({1.0});
  EXPECT_EQ(std::get<std::string>(std::as_const(copy)[0][1]), "geändert");
  EXPECT_EQ(std::get<double>(std::as_const(original)[0][1]), 1.5);
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy.size(), original.size() + 1);
  const TSheetRows unpackedCopy = copy;
  EXPECT_EQ(unpackedCopy, copy);
  TSheetRows moved = std::move(copy);
  EXPECT_EQ(moved, unpackedCopy);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from sheet is empty
  moved.clear();
  EXPECT_TRUE(moved.empty());
  moved.push_back({2.0});
  EXPECT_EQ(std::get<double>(std::as_const(moved)[0][0]), 2.0);
}

// A CSV row before a longer one came reads as filled up with empty texts, packed or
// unpacked, as the cells a vector of the full width holds.
TEST(SheetRowsTest, RowsBeforeALongerOneReadAsFilledUp) {
  const TSheet s = ParseCsv("a;b\r\n1;2\r\n3;4;5;6\r\n7\r\n", "f.csv");
  ASSERT_EQ(s.columns.size(), 4u);
  const std::vector<std::vector<TCell>> expected = {
      {std::string("1"), std::string("2"), std::string(), std::string()},
      {std::string("3"), std::string("4"), std::string("5"), std::string("6")},
      {std::string("7"), std::string(), std::string(), std::string()},
  };
  ASSERT_EQ(s.rows.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(Cells(s.rows[r]), expected[r]) << r;
  TSheet changed = s;
  changed.rows[0][3] = std::string("x");
  EXPECT_EQ(changed.rows[2], expected[2]);
  EXPECT_EQ(changed.rows[0][3], TCell(std::string("x")));
}

}  // namespace
