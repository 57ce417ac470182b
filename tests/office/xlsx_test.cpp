#include "common/globals.h"
#include "office/excel.h"
#include "office/officefile.h"
#include "officetest.h"

TEST(Xlsx, CellsAreTypedAsAnotherReaderSeesThem) {
  TempDir dir;
  TSheet s;
  s.columns = {{"Id", TColumnType::Integer},
               {"Name", TColumnType::Text},
               {"Price_one", TColumnType::Float},
               {"Symbol", TColumnType::Boolean},
               {"Info", TColumnType::Text}};
  s.rows = {{1.0, std::string("=SUMME(A1:A9)"), 1234.5, true, std::string("Zeile 1\r\nZeile 2")},
            {2.0, std::string("Grüße \"x\"; y"), 0.125, false, TCell()},
            {3.0, TCell(), TCell(), TCell(), std::string("_x000D_ bleibt")}};
  const std::string path = dir.File("t.xlsx");
  WriteXlsx(path, s, "items");
  const QJsonArray rows = OpenpyxlCells(path);
  ASSERT_EQ(rows.size(), 4);
  const QJsonArray head = rows[0].toArray();
  EXPECT_EQ(head[2].toObject()["v"].toString(), "Price_one");
  const QJsonArray r1 = rows[1].toArray();
  EXPECT_EQ(r1[0].toObject()["t"].toString(), "n");
  EXPECT_EQ(r1[0].toObject()["v"].toDouble(), 1.0);
  EXPECT_EQ(r1[1].toObject()["t"].toString(), "s");  // a text, never a formula
  EXPECT_EQ(r1[1].toObject()["v"].toString(), "=SUMME(A1:A9)");
  EXPECT_EQ(r1[2].toObject()["v"].toDouble(), 1234.5);
  EXPECT_EQ(r1[3].toObject()["t"].toString(), "b");
  EXPECT_TRUE(r1[3].toObject()["v"].toBool());
  // Excel keeps a CR as "_x000D_"; this openpyxl leaves that escape in place.
  EXPECT_EQ(r1[4].toObject()["v"].toString().replace("_x000D_", "\r"), "Zeile 1\r\nZeile 2");
  const QJsonArray r2 = rows[2].toArray();
  EXPECT_EQ(r2[1].toObject()["v"].toString(), "Grüße \"x\"; y");
  EXPECT_EQ(r2[2].toObject()["v"].toDouble(), 0.125);
  EXPECT_TRUE(r2[4].toObject()["v"].isNull());

  // And our own reader gives back what was written.
  const TSheet back = ReadExcel(path, ProgramDir);
  ASSERT_EQ(back.rows.size(), 3u);
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 5; ++c) EXPECT_EQ(back.rows[r][c], s.rows[r][c]) << r << "," << c;
  EXPECT_EQ(back.fileRows, (std::vector<int>{2, 3, 4}));
}

TEST(Xlsx, ReadsAWorkbookWrittenByAnotherProgram) {
  TempDir dir;
  const std::string path = dir.File("fremd.xlsx");
  RunPython(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
first = wb.active
first.title = "Artikel"
first.append(["ID", "Name", "Price_one", "Symbol", "Info"])
first.append([7, "Müsli", 2.5, True, "a\nb"])
first.append([])
first["A4"] = 8
first["C4"] = "3,75"
first["E4"] = "=not a formula"
first["E4"].data_type = "s"
wb.create_sheet("Zweites")["A1"] = "nicht gelesen"
wb.move_sheet("Artikel", 0)
wb.save(sys.argv[1])
)",
            {QString::fromStdString(path)});
  const TSheet s = ReadExcel(path, ProgramDir);
  ASSERT_EQ(s.columns.size(), 5u);
  EXPECT_EQ(s.columns[0].name, "ID");
  ASSERT_EQ(s.rows.size(), 2u);  // the empty row is skipped
  EXPECT_EQ(s.rows[0][0], TCell(7.0));
  EXPECT_EQ(s.rows[0][1], TCell(std::string("Müsli")));
  EXPECT_EQ(s.rows[0][2], TCell(2.5));
  EXPECT_EQ(s.rows[0][3], TCell(true));
  EXPECT_EQ(s.rows[0][4], TCell(std::string("a\nb")));
  EXPECT_EQ(s.rows[1][0], TCell(8.0));
  EXPECT_EQ(s.rows[1][1], TCell());
  EXPECT_EQ(s.rows[1][2], TCell(std::string("3,75")));
  EXPECT_EQ(s.fileRows, (std::vector<int>{2, 4}));
}

TEST(Xlsx, BrokenFilesGiveClearErrors) {
  TempDir dir;
  WriteFileWhole(dir.File("kaputt.xlsx"), "PK\x03\x04 kein Archiv");
  WriteFileWhole(dir.File("text.xlsx"), "Id;Name\r\n");
  EXPECT_THROW(ReadExcel(dir.File("kaputt.xlsx"), ProgramDir), EOfficeError);
  EXPECT_THROW(ReadExcel(dir.File("text.xlsx"), ProgramDir), EOfficeError);
  EXPECT_THROW(ReadExcel(dir.File("fehlt.xlsx"), ProgramDir), EOfficeError);
  EXPECT_THROW(WriteXlsx("/nonexistent-vk/x.xlsx", TSheet{}, "x"), EOfficeError);
}

// Legacy .xls files, as older spreadsheet programs save them (written by xlwt).
TEST(Xls, ReadsALegacyWorkbook) {
  TempDir dir;
  const std::string path = dir.File("alt.xls");
  RunPython(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Artikel")
for c, h in enumerate(["Id", "Name", "Price_one", "Symbol", "Info"]):
    ws.write(0, c, h)
ws.write(1, 0, 12)
ws.write(1, 1, "Müsli \"grob\"; 30°")
ws.write(1, 2, 1234.5)
ws.write(1, 3, "Wahr")
ws.write(1, 4, "Zeile 1\nZeile 2")
ws.write(3, 0, 13)
ws.write(3, 2, 0.125)
wb.save(sys.argv[1])
)",
            {QString::fromStdString(path)});
  const TSheet s = ReadExcel(path, ProgramDir);
  ASSERT_EQ(s.columns.size(), 5u);
  EXPECT_EQ(s.columns[4].name, "Info");
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0][0], TCell(12.0));
  EXPECT_EQ(s.rows[0][1], TCell(std::string("Müsli \"grob\"; 30°")));
  EXPECT_EQ(s.rows[0][2], TCell(1234.5));
  EXPECT_EQ(s.rows[0][3], TCell(std::string("Wahr")));
  EXPECT_EQ(s.rows[0][4], TCell(std::string("Zeile 1\nZeile 2")));
  EXPECT_EQ(s.rows[1][0], TCell(13.0));
  EXPECT_EQ(s.rows[1][1], TCell());
  EXPECT_EQ(s.rows[1][2], TCell(0.125));
  EXPECT_EQ(s.fileRows, (std::vector<int>{2, 4}));
}

// One value typed into the sheet's last column: every row would be made 16,384 cells
// wide, gigabytes for a few thousand articles; the reader says so instead.
TEST(Xlsx, AValueInTheLastColumnOfALongSheetIsRefusedNotSpreadOut) {
  TempDir dir;
  const std::string path = dir.File("weit.xlsx");
  RunPython(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Id", "Name"])
for i in range(700):
    ws.append([i, "Artikel %d" % i])
ws["XFD2"] = "verirrt"
wb.save(sys.argv[1])
)",
            {QString::fromStdString(path)});
  const std::string error = OfficeErrorOf([&] { ReadExcel(path, ProgramDir); });
  EXPECT_NE(error.find("zu groß"), std::string::npos) << error;
}

// Cells that only carry a format (spreadsheet programs write them for formatted
// columns far to the right) add no columns.
TEST(Xlsx, FormattedEmptyCellsAddNoColumns) {
  TempDir dir;
  const std::string path = dir.File("format.xlsx");
  RunPython(R"(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
ws = wb.active
ws.append(["Id", "Name"])
ws.append([1, "a"])
ws["XFD2"].font = Font(bold=True)
wb.save(sys.argv[1])
)",
            {QString::fromStdString(path)});
  const TSheet s = ReadExcel(path, ProgramDir);
  EXPECT_EQ(s.columns.size(), 2u);
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(s.rows[0].size(), 2u);
}

// A few hundred kilobytes of zip that unpack to a huge sheet: millions of empty rows,
// or hundreds of megabytes of blanks. The reader stops at the limit, with the message
// of a file too large, instead of building the sheet (or holding the part) first.
TEST(Xlsx, HugeUnpackedSheetsAreRefusedWhileStreaming) {
  TempDir dir;
  struct Case {
    const char* what;
    const char* body;  // python expression of the sheet's rows: pieces written one by one
  } cases[] = {
      {"more empty rows than a sheet has", "('<row r=\"%d\"/>' % i for i in range(1, 1100001))"},
      {"rows numbered beyond a sheet", "['<row r=\"1\"><c><v>1</v></c></row><row r=\"2000000\"/>']"},
      {"300 MB of blanks", "(' ' * (1 << 20) for i in range(300))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("gross.xlsx");
    RunPython(std::string(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("xl/worksheets/sheet1.xml", "w") as f:
        f.write(b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                b'<sheetData>')
        for piece in )") +
                  c.body + R"(:
            f.write(piece.encode())
        f.write(b'</sheetData></worksheet>')
)",
              {QString::fromStdString(path)});
    long long mostDone = 0;
    const std::string error = OfficeErrorOf([&] {
      ReadXlsx(path, [&](long long done, long long) {
        mostDone = std::max(mostDone, done);
        return true;
      });
    });
    EXPECT_TRUE(error.find("zu groß") != std::string::npos || error.find("beschädigt") != std::string::npos) << error;
    EXPECT_LT(mostDone, 200LL << 20);
  }
}

// A document type could define entities that expand; a sheet never has one.
TEST(Xlsx, ADocumentTypeInASheetIsRefused) {
  TempDir dir;
  const std::string path = dir.File("dtd.xlsx");
  RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("xl/worksheets/sheet1.xml",
               '<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa">]>'
               '<worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>&a;</t></is></c></row></sheetData></worksheet>')
)",
            {QString::fromStdString(path)});
  EXPECT_NE(OfficeErrorOf([&] { ReadXlsx(path); }).find("beschädigt"), std::string::npos);
}
