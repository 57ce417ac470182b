// Imports large enough that the table's indexes are built anew after the rows, and
// the failures of such imports.
#include "exchangefixture.h"

#include "common/asciicase.h"
#include "database/sqliteconn.h"
#include "office/csv.h"

#include <sqlite3.h>

#include <functional>

namespace {

constexpr int kRows = 1500;

// Every schema entry of a table file (type, name, table, statement) in its order.
std::vector<std::string> Schema(const std::string& file) {
  vkdb::SqliteConn db(file, SQLITE_OPEN_READONLY);
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT type, name, tbl_name, IFNULL(sql, '') FROM sqlite_master ORDER BY rowid", -1,
                     &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string entry;
    for (int c = 0; c < 4; ++c) entry += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "|";
    out.push_back(entry);
  }
  sqlite3_finalize(st);
  return out;
}

std::string IntegrityCheck(const std::string& file) {
  vkdb::SqliteConn db(file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &st, nullptr);
  std::string out;
  while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  return out;
}

// Articles 101 .. 100 + kRows as an export writes them; line(i) may change the
// article in line i of the file (the header is line 1).
void WriteArticles(const std::string& path, const std::function<void(int line, std::vector<std::string>&)>& line = {}) {
  TSheet s;
  s.columns = {{"Id", TColumnType::Text},        {"Name", TColumnType::Text},   {"Itemno", TColumnType::Text},
               {"Price_one", TColumnType::Text}, {"Parent", TColumnType::Text}, {"Info", TColumnType::Text}};
  for (int i = 0; i < kRows; ++i) {
    std::vector<std::string> cells = {std::to_string(101 + i),
                                      "Artikel " + std::to_string((i * 7919) % kRows),
                                      "A-" + std::to_string(kRows - i),
                                      std::to_string(i % 50) + ",50",
                                      std::to_string(i % 7),
                                      "Zeile 1°^Zeile 2"};
    if (line) line(i + 2, cells);
    s.rows.push_back(std::vector<TCell>(cells.begin(), cells.end()));
  }
  WriteCsv(path, s);
}

}  // namespace

// The table's indexes are the same ones afterwards, in the same order, and find the
// new rows as they find the old ones; a cursor open on the table meanwhile reads them.
TEST_F(ExchangeTest, ALargeImportLeavesTheIndexesAsTheyWereAndFilled) {
  FillItems();
  const std::vector<std::string> schema = Schema(FileOf("items"));
  TTable open;
  open.SetDatabaseName(Data());
  open.SetTableName("items.DB");
  open.SetIndexName("indexname");
  open.Open();
  ASSERT_EQ(open.FieldByName("Name").AsString(), "Kaffee");
  WriteArticles(Ex("viele.csv"));
  const TImportResult r = Import("items", TImportSource::Csv, Ex("viele.csv"));
  open.First();
  EXPECT_EQ(open.FieldByName("Name").AsString(), "Artikel 0");
  EXPECT_EQ(open.RecordCount(), kRows + 3);
  open.Close();
  EXPECT_EQ(r.added, kRows);
  EXPECT_EQ(r.updated, 0);
  EXPECT_EQ(Schema(FileOf("items")), schema);
  EXPECT_EQ(IntegrityCheck(FileOf("items")), "ok");
  // In the order of the name index: the articles of the file and the three before.
  const std::vector<TValue> names = Column("items", "Name", "indexname");
  ASSERT_EQ(names.size(), static_cast<size_t>(kRows) + 3);
  EXPECT_EQ(names.front(), S("Artikel 0"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.begin() + kRows, [](const TValue& a, const TValue& b) {
    return AsciiICompare(std::get<std::string>(a), std::get<std::string>(b)) < 0;
  }));
  EXPECT_EQ(Snapshot("items")[101]["Info"], "Zeile 1\r\nZeile 2");
  // Importing the same file again updates every row.
  const TImportResult again = Import("items", TImportSource::Csv, Ex("viele.csv"));
  EXPECT_EQ(again.updated, kRows);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(Schema(FileOf("items")), schema);
  EXPECT_EQ(IntegrityCheck(FileOf("items")), "ok");
}

// The rows are written from the file's last one up; a failure near the top comes when
// the rows below are written and the indexes dropped: all of it is undone. Values that
// cannot be taken are named first, the uppermost of them, as they are checked before
// anything is written.
TEST_F(ExchangeTest, ALargeImportThatFailsChangesNothingAndNamesTheRowToMendFirst) {
  FillItems();
  ASSERT_NO_FATAL_FAILURE(RefuseBoomInItems());
  const auto before = Snapshot("items");
  const std::vector<std::string> schema = Schema(FileOf("items"));
  struct Case {
    std::map<int, std::pair<int, std::string>> changes;  // line: column, cell
    std::string named;
  } cases[] = {
      {{{2, {3, "abc"}}, {1400, {3, "xyz"}}}, "Zeile 2, Spalte \"Price_one\""},
      {{{1400, {3, "xyz"}}}, "Zeile 1400, Spalte \"Price_one\""},
      {{{5, {4, "1,5"}}, {1000, {1, "boom"}}}, "Zeile 5, Spalte \"Parent\""},
      {{{1000, {1, "boom"}}}, "Zeile 1000: Table 'items': Key violation (refused by the file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    WriteArticles(Ex("fehler.csv"), [&](int line, std::vector<std::string>& cells) {
      if (auto it = c.changes.find(line); it != c.changes.end()) cells[it->second.first] = it->second.second;
    });
    try {
      Import("items", TImportSource::Csv, Ex("fehler.csv"));
      ADD_FAILURE() << "imported";
    } catch (const EImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot("items"), before);
    EXPECT_EQ(Schema(FileOf("items")), schema);
    EXPECT_EQ(IntegrityCheck(FileOf("items")), "ok");
  }
}
