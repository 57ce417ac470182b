#include "exchangefixture.h"

#include "common/ziparchive.h"
#include "office/csv.h"
#include "office/dbf.h"
#include "database/recordbatch.h"
#include "database/sqliteconn.h"

#include <sqlite3.h>
#include "office/excel.h"

namespace {

// Writes a CSV file of rows (first the header) as a spreadsheet program would.
void WriteRows(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
  TSheet s;
  for (const auto& h : rows[0]) s.columns.push_back({h, TColumnType::Text});
  for (size_t r = 1; r < rows.size(); ++r) {
    std::vector<TCell> row;
    for (const auto& c : rows[r]) row.emplace_back(c);
    s.rows.push_back(row);
  }
  WriteCsv(path, s);
}

}  // namespace

TEST_F(ExchangeTest, UpdateByIdAppendUnderItsIdAndTheUpperOfTwoRowsWins) {
  FillItems();
  WriteFileWhole(Ex("neu.jpg"), EncodeImage("JPEG", Qt::green));
  WriteRows(Ex("a.csv"), {{"ID", "name", "Price_one", "Thumb", "Image"},
                          {"13", "Tee neu", "3,10", "", "fehlt.jpg"},  // picture cells empty / naming no file
                          {"20", "Neu oben", "1.234,5", "neu.jpg", ""},
                          {"12", "Müsli neu", "1", "neu.jpg", ""},
                          {"20", "Neu unten", "9", "", ""}});
  const auto before = Snapshot("items");
  const TImportResult r = Import("items", TImportSource::Csv, Ex("a.csv"));
  EXPECT_EQ(r.updated, 3);  // 13, 12 and the second 20
  EXPECT_EQ(r.added, 1);
  auto after = Snapshot("items");
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[13]["Name"], "Tee neu");
  EXPECT_EQ(after[13]["Price_one"], "3.1");
  EXPECT_EQ(after[13]["Thumb"], before.at(13).at("Thumb"));
  EXPECT_EQ(after[12]["Thumb"], PictureBlobFromFileData(ReadFileWhole(Ex("neu.jpg"))));
  EXPECT_EQ(after[12]["Image"], before.at(12).at("Image"));  // an empty picture cell keeps the picture
  EXPECT_EQ(after[20]["Name"], "Neu oben");
  EXPECT_EQ(after[20]["Price_one"], "1234.5");
  EXPECT_EQ(after[20]["Thumb"], PictureBlobFromFileData(ReadFileWhole(Ex("neu.jpg"))));
  // Fields without a column keep their values in updated records.
  EXPECT_EQ(after[12]["Info"], before.at(12).at("Info"));
  EXPECT_EQ(after[12]["Weight"], before.at(12).at("Weight"));
  EXPECT_EQ(after[12]["Symbol"], before.at(12).at("Symbol"));
  EXPECT_EQ(after[20]["Info"], "");
}

TEST_F(ExchangeTest, MemoLineBreakMarksComeBackFromCsvOnly) {
  FillItems();
  const std::string memo = "30° waschbar ^ Größe";
  // Excel: the marks stay what they are.
  TSheet x;
  x.columns = {{"Id", TColumnType::Integer}, {"Info", TColumnType::Text}};
  x.rows = {{12.0, memo}};
  WriteXlsx(Ex("m.xlsx"), x, "items");
  Import("items", TImportSource::Excel, Ex("m.xlsx"));
  EXPECT_EQ(Snapshot("items")[12]["Info"], memo);
  // CSV: the export's mapping of CR and LF is reversed.
  WriteRows(Ex("m.csv"), {{"Id", "Info"}, {"12", "a°^b"}});
  Import("items", TImportSource::Csv, Ex("m.csv"));
  EXPECT_EQ(Snapshot("items")[12]["Info"], "a\r\nb");
}

TEST_F(ExchangeTest, DbfMemoCellNamingATextFileLoadsItOnlyFromADbfSource) {
  FillItems();
  WriteFileWhole(Ex("Info_12.txt"), "aus der Datei\r\nzweite Zeile");
  TSheet s;
  s.columns = {{"Id", TColumnType::Integer}, {"Info", TColumnType::Text}, {"Shortinfo", TColumnType::Text}};
  s.rows = {{12.0, Ex("Info_12.txt"), std::string("ein Text")}};
  WriteXlsx(Ex("m.xlsx"), s, "items");
  Import("items", TImportSource::Excel, Ex("m.xlsx"));
  EXPECT_EQ(Snapshot("items")[12]["Info"], Ex("Info_12.txt"));
  WriteDbf(Ex("m.dbf"), s);
  Import("items", TImportSource::Dbf, Ex("m.dbf"));
  EXPECT_EQ(Snapshot("items")[12]["Info"], "aus der Datei\r\nzweite Zeile");
  EXPECT_EQ(Snapshot("items")[12]["Shortinfo"], "ein Text");
}

TEST_F(ExchangeTest, RowsWithoutIdGetNewIds) {
  FillItems();
  WriteRows(Ex("n.csv"), {{"Id", "Name"}, {"", "Erster"}, {"30", "Dreißig"}, {"null", "Zweiter"}});
  const TImportResult r = Import("items", TImportSource::Csv, Ex("n.csv"));
  EXPECT_EQ(r.added, 3);
  auto after = Snapshot("items");
  EXPECT_EQ(after[31]["Name"], "Erster");
  EXPECT_EQ(after[30]["Name"], "Dreißig");
  EXPECT_EQ(after[32]["Name"], "Zweiter");
}

// A picture path of more than 200 characters loads its picture.
TEST_F(ExchangeTest, LongPicturePathsLoad) {
  FillItems();
  std::string deep = exchangeDir_;
  while (deep.size() < 230) deep += "/ein_recht_langer_ordnername";
  std::filesystem::create_directories(deep);
  WriteFileWhole(deep + "/Thumb_13.jpg", EncodeImage("JPEG", Qt::yellow));
  const std::string cell = deep + "/Thumb_13.jpg";
  ASSERT_GT(cell.size(), 200u);
  TSheet s;
  s.columns = {{"Id", TColumnType::Integer}, {"Thumb", TColumnType::Text}};
  s.rows = {{13.0, cell}};
  WriteXlsx(deep + "/lang.xlsx", s, "items");
  Import("items", TImportSource::Excel, deep + "/lang.xlsx");
  EXPECT_EQ(Snapshot("items")[13]["Thumb"], PictureBlobFromFileData(ReadFileWhole(cell)));
}

// Side files only from the import file's own folder, only regular files, only pictures:
// a crafted cell changes nothing and names row and column.
TEST_F(ExchangeTest, CellsNamingFilesElsewhereChangeNothing) {
  FillItems();
  WriteFileWhole(root_ + "/geheim.jpg", EncodeImage("JPEG"));
  WriteFileWhole(Ex("kein_bild.jpg"), "nur Text");
  std::filesystem::create_symlink(root_ + "/geheim.jpg", Ex("link.jpg"));
  std::filesystem::create_directories(Ex("ordner.jpg"));
  struct Case {
    const char* field;
    std::string cell;
    TImportSource source;
  } cases[] = {
      {"Thumb", root_ + "/geheim.jpg", TImportSource::Csv},
      {"Thumb", "../geheim.jpg", TImportSource::Csv},
      {"Thumb", "link.jpg", TImportSource::Csv},
      {"Thumb", "ordner.jpg", TImportSource::Csv},
      {"Thumb", "kein_bild.jpg", TImportSource::Csv},
      {"Thumb", "/etc/hostname", TImportSource::Csv},
      {"Info", "/etc/hostname", TImportSource::Dbf},
      {"Info", "../geheim.jpg", TImportSource::Dbf},
  };
  const auto before = Snapshot("items");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    TSheet s;
    s.columns = {{"Id", TColumnType::Integer}, {"Name", TColumnType::Text}, {c.field, TColumnType::Text}};
    s.rows = {{12.0, std::string("geändert"), TCell()}, {13.0, std::string("geändert"), c.cell}};
    std::string path;
    if (c.source == TImportSource::Dbf) {
      path = Ex("boese.dbf");
      WriteDbf(path, s);
    } else {
      path = Ex("boese.csv");
      for (auto& row : s.rows)
        if (std::holds_alternative<double>(row[0])) row[0] = CellText(row[0]);
      WriteCsv(path, s);
    }
    try {
      Import("items", c.source, path);
      ADD_FAILURE() << "imported";
    } catch (const EImportError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Zeile 3, Spalte \"" + std::string(c.field) + "\""), std::string::npos) << what;
    }
    EXPECT_EQ(Snapshot("items"), before);
  }
}

TEST_F(ExchangeTest, AFailingRowLeavesTheTableUnchanged) {
  FillItems();
  const auto before = Snapshot("items");
  struct Case {
    std::vector<std::string> header, bad;
    std::string where;
  } cases[] = {
      {{"Id", "Name", "Price_one"}, {"13", "x", "abc"}, "Zeile 3, Spalte \"Price_one\""},
      {{"Id", "Name", "Parent"}, {"13", "x", "1,5"}, "Zeile 3, Spalte \"Parent\""},
      {{"Id", "Name", "Symbol"}, {"13", "x", "vielleicht"}, "Zeile 3, Spalte \"Symbol\""},
      {{"Id", "Name", "Parent"}, {"13", "x", "99999999999"}, "Zeile 3, Spalte \"Parent\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::vector<std::string> good = {"12", "geändert", "1"};
    WriteRows(Ex("f.csv"), {c.header, good, c.bad, {"99", "neu", "1"}});
    try {
      Import("items", TImportSource::Csv, Ex("f.csv"));
      ADD_FAILURE() << "imported";
    } catch (const EImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot("items"), before);
  }
}

TEST_F(ExchangeTest, AWriteFailureInsideTheTransactionLeavesTheTableUnchanged) {
  FillItems();
  const auto before = Snapshot("items");
  // The last write fails after three went through inside the transaction.
  std::vector<TRecordWrite> writes = {
      {{{"Id", I(12)}, {"Name", S("geändert")}}},
      {{{"Id", I(40)}, {"Name", S("neu")}}},
      {{{"Id", TValue{}}, {"Name", S("a")}}},
      {{{"Id", I(13)}, {"Price_one", S("kein Preis")}}},
  };
  try {
    WriteRecordsAtomic(FileOf("items"), "Id", writes);
    ADD_FAILURE();
  } catch (const ERecordWriteError& e) {
    EXPECT_EQ(e.Index(), 3);
  }
  EXPECT_EQ(Snapshot("items"), before);
}

TEST_F(ExchangeTest, ColumnsMatchFieldsByNameWithoutRegardToCase) {
  TSheet s;
  s.columns = {{"PRICE_ONE", TColumnType::Text}, {" id ", TColumnType::Text}, {"Fremd", TColumnType::Text}};
  const auto fields = ExchangeFields(Data(), "items");
  const std::vector<int> m = MatchColumns(fields, s);
  ASSERT_EQ(m.size(), fields.size());
  EXPECT_EQ(m[0], 1);  // Id
  EXPECT_EQ(m[6], 0);  // Price_one
  EXPECT_EQ(std::count(m.begin(), m.end(), -1), static_cast<long>(fields.size()) - 2);
}

// Cursors that are open on the table (the data module keeps groups open) read the
// imported values; a cursor's pending edit is no obstacle once posted.
TEST_F(ExchangeTest, OpenCursorsSeeTheImport) {
  Insert("groups", {{{"Id", I(1)}, {"Parent", I(-1)}, {"Name", S("Alt")}, {"Sindex", I(1)}}});
  TTable open;
  open.SetDatabaseName(Data());
  open.SetTableName("groups.DB");
  open.Open();
  ASSERT_EQ(open.FieldByName("Name").AsString(), "Alt");
  WriteRows(Ex("g.csv"), {{"Id", "Name"}, {"1", "Neu"}, {"2", "Zweite"}});
  Import("groups", TImportSource::Csv, Ex("g.csv"));
  open.First();
  EXPECT_EQ(open.FieldByName("Name").AsString(), "Neu");
  EXPECT_EQ(open.RecordCount(), 2);
  open.Close();
}

// A row that the table file itself refuses while the rows before it are written
// already (here a trigger of the file): nothing changes, the message names the row.
TEST_F(ExchangeTest, ARowTheFileRefusesUndoesTheRowsBeforeIt) {
  FillItems();
  ASSERT_NO_FATAL_FAILURE(RefuseBoomInItems());
  const auto before = Snapshot("items");
  WriteRows(Ex("t.csv"), {{"Id", "Name"}, {"50", "boom"}, {"12", "geändert"}, {"51", "neu"}});
  try {
    Import("items", TImportSource::Csv, Ex("t.csv"));
    ADD_FAILURE() << "imported";
  } catch (const EImportError& e) {
    EXPECT_NE(std::string(e.what()).find("Zeile 2"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("refused by the file"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Snapshot("items"), before);
}

// A zip file read as CSV (the wizard reads the chosen file again when the type is
// changed): none of its "columns" is a field, and its rows would become empty articles.
TEST_F(ExchangeTest, AFileWhoseColumnsMatchNoFieldIsRefused) {
  FillItems();
  TMiniZip zip;
  WriteFileWhole(Ex("a.txt"), std::string(5000, 'x') + ";\n;;\n" + std::string(3000, '\x01'));
  zip.SetZipFile(Ex("backup.zip"));
  ASSERT_EQ(zip.AddFile(Ex("a.txt"), "a.txt"), 0);
  ASSERT_EQ(zip.CloseZip(), 0);
  const auto before = Snapshot("items");
  try {
    Import("items", TImportSource::Csv, Ex("backup.zip"));
    ADD_FAILURE() << "imported";
  } catch (const EImportError& e) {
    EXPECT_NE(std::string(e.what()).find("Keine Spalte der Datei ist einem Feld der Tabelle zugeordnet"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Snapshot("items"), before);
}

// Rows with nothing in the columns that are imported (blank lines of a spreadsheet,
// notes in a column of its own) add no empty records; the result counts them.
TEST_F(ExchangeTest, RowsWithNothingInTheMappedColumnsAreSkipped) {
  FillItems();
  WriteFileWhole(Ex("leer.csv"), "Id;Name;Notiz\r\n;;nur eine Notiz\r\n12;Müsli neu;\r\n;  ;\r\n");
  const auto before = Snapshot("items");
  const TImportResult r = Import("items", TImportSource::Csv, Ex("leer.csv"));
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.added, 0);
  EXPECT_EQ(r.skipped, 2);
  auto after = Snapshot("items");
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after[12]["Name"], "Müsli neu");
}
