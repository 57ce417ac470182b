/*
 * Checks that a table exported to an office file and imported back comes out unchanged, through
 * the ExchangeTest helpers Export, Import, Snapshot and Insert. Each format is imported twice:
 * once over the rows already present, where every row must be updated, and once into a table
 * emptied with TTable, where every row must be added. A last test changes prices in the exported
 * workbook with a Python openpyxl script and checks that only those cells changed.
 */
#include "exchangefixture.h"

// A table exported and imported again gives the same table, pictures and memos
// included: into an emptied table (every row added) and over itself (every row updated).
TEST_F(ExchangeTest, RoundTripOfArticlesInEveryImportFormat) {
  FillItems();
  // Taken once for all three formats, so each case must leave the table exactly as it found it, or
  // the cases after it fail as well.
  const auto before = Snapshot("items");
  struct Case {
    TOfficeType type;
    TImportSource source;
    const char* file;
  } cases[] = {{TOfficeType::Excel, TImportSource::Excel, "artikel.xlsx"},
               {TOfficeType::Dbf, TImportSource::Dbf, "artikel.dbf"},
               {TOfficeType::Csv, TImportSource::Csv, "artikel.csv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Export("items", c.type, Ex(c.file));
    // The file holds the same three Ids that FillItems wrote, so each row matches an existing one:
    // 3 updated, 0 added.
    TImportResult over = Import("items", c.source, Ex(c.file));
    EXPECT_EQ(over.updated, 3);
    EXPECT_EQ(over.added, 0);
    EXPECT_EQ(Snapshot("items"), before);

    // Emptied through its own TTable, opened and closed around EmptyTable, so the next import
    // finds no Id to match and has to add every row.
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName("items");
    t.Open();
    t.EmptyTable();
    t.Close();
    TImportResult fresh = Import("items", c.source, Ex(c.file));
    EXPECT_EQ(fresh.added, 3);
    EXPECT_EQ(Snapshot("items"), before);
  }
}

TEST_F(ExchangeTest, RoundTripOfTheOtherTables) {
  Insert("groups", {{{"Id", I(1)},
                     {"Parent", I(-1)},
                     {"Name", S("Obst & Gemüse")},
                     {"Level", I(0)},
                     {"Info", S("Frisch\r\nvom Markt")},
                     {"Sindex", I(1)}},
                    {{"Id", I(2)}, {"Parent", I(1)}, {"Name", S("Äpfel")}, {"Level", I(1)}, {"Sindex", I(2)}}});
  Insert("itemsdiscount", {{{"Id", I(1)}, {"Percent", F(2.5)}, {"Parent", I(12)}, {"Fromamount", I(10)}}});
  Insert("variants", {{{"Id", I(5)}, {"Name", S("Größe")}, {"Parent", I(12)}}});
  Insert("variantslist",
         {{{"Id", I(7)}, {"Name", S("XL")}, {"Subno", S("12-XL")}, {"Price_one", F(1.05)}, {"Parent", I(5)}}});
  Insert("images",
         {{{"Id", I(3)}, {"Parent", I(12)}, {"Image", TValue{PictureBlobFromFileData(jpeg_)}}, {"Text", S("Seite")}}});
  // Each table gets its own snapshot, and each of the three formats must rebuild exactly that
  // snapshot from an emptied table.
  for (const char* table : {"groups", "itemsdiscount", "variants", "variantslist", "images"}) {
    const auto before = Snapshot(table);
    for (auto [type, source] :
         {std::pair{TOfficeType::Excel, TImportSource::Excel}, std::pair{TOfficeType::Dbf, TImportSource::Dbf},
          std::pair{TOfficeType::Csv, TImportSource::Csv}}) {
      // The table name plus the format's extension gives one file per table and format, so one
      // export never overwrites another.
      const std::string file = Ex(std::string(table) + OfficeExtension(type));
      SCOPED_TRACE(file);
      Export(table, type, file);
      TTable t;
      t.SetDatabaseName(Data());
      t.SetTableName(table);
      t.Open();
      t.EmptyTable();
      t.Close();
      // The counts are ignored here; only the snapshot comparison below decides the case.
      Import(table, source, file);
      EXPECT_EQ(Snapshot(table), before);
    }
  }
}

// The shop owner's way: export the articles, change prices in a spreadsheet program,
// import the file.
TEST_F(ExchangeTest, PricesChangedInASpreadsheetComeBack) {
  FillItems();
  const auto before = Snapshot("items");
  Export("items", TOfficeType::Excel, Ex("preise.xlsx"));
  // Finds both columns by header name, then writes Id 13's price as the number 3.49 and Id 14's
  // price as the text "21,50" with a decimal comma.
  RunPython(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
head = [c.value for c in ws[1]]
pc, ic = head.index("Price_one") + 1, head.index("Id") + 1
for row in range(2, ws.max_row + 1):
    if ws.cell(row, ic).value == 13:
        ws.cell(row, pc).value = 3.49
    if ws.cell(row, ic).value == 14:
        ws.cell(row, pc).value = "21,50"
wb.save(sys.argv[1])
)",
            {QString::fromStdString(Ex("preise.xlsx"))});
  Import("items", TImportSource::Excel, Ex("preise.xlsx"));
  auto after = Snapshot("items");
  EXPECT_EQ(after[13]["Price_one"], "3.49");
  // The text "21,50" arrives as the number 21.5, so the import reads a decimal comma in a text
  // cell.
  EXPECT_EQ(after[14]["Price_one"], "21.5");
  // The old prices go back into the copy so the whole-table comparison checks every other field.
  after[13]["Price_one"] = before.at(13).at("Price_one");
  after[14]["Price_one"] = before.at(14).at("Price_one");
  EXPECT_EQ(after, before);  // nothing else moved, pictures and memos included
}
