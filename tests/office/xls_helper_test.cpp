// Legacy .xls files go through the helper program: what the helper does wrong ends
// in a clear error and no cells, and what it hands back arrives whole.
#include "common/globals.h"
#include "office/csv.h"
#include "office/excel.h"
#include "office/officefile.h"
#include "office/xlshelper.h"
#include "officetest.h"

namespace {

std::string WriteLegacyWorkbook(const TempDir& dir) {
  const std::string path = dir.File("alt.xls");
  RunPython(R"(
import sys, xlwt
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Artikel")
ws.write(0, 0, "Id")
ws.write(0, 1, "Name")
ws.write(1, 0, 12)
ws.write(1, 1, "Müsli")
wb.save(sys.argv[1])
)",
            {QString::fromStdString(path)});
  return path;
}

}  // namespace

TEST(XlsHelper, ACrashAHangARefusalOrTooMuchMemoryIsAClearError) {
  TempDir dir;
  const std::string xls = WriteLegacyWorkbook(dir);
  WriteFileWhole(dir.File("kaputt.xls"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'));
  struct Case {
    const char* what;
    std::vector<std::string> testArgs;
    std::string file, expected;
  } cases[] = {
      {"crash", {"--test-crash"}, xls, "abgestürzt"},
      {"hang", {"--test-hang"}, xls, "dauerte länger als 1 Sekunden"},
      {"memory beyond the limit", {"--test-alloc"}, xls, "MB Speicher"},
      {"a file freexl refuses", {}, dir.File("kaputt.xls"), "keine lesbare Excel-Datei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsHelperRun run = DefaultXlsHelperRun(ProgramDir);
    run.testArgs = c.testArgs;
    run.wallSeconds = 1;
    const std::string error = OfficeErrorOf([&] { ReadXlsWithHelper(c.file, run); });
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
  }
  TXlsHelperRun missing = DefaultXlsHelperRun(ProgramDir);
  missing.program = dir.File("gibt-es-nicht");
  EXPECT_NE(OfficeErrorOf([&] { ReadXlsWithHelper(xls, missing); }).find("lässt sich nicht starten"),
            std::string::npos);
}

// "Abbrechen" while the helper reads: it is ended, nothing comes back.
TEST(XlsHelper, StoppingTheReadEndsTheHelper) {
  TempDir dir;
  const std::string xls = WriteLegacyWorkbook(dir);
  TXlsHelperRun run = DefaultXlsHelperRun(ProgramDir);
  run.testArgs = {"--test-hang"};
  int asked = 0;
  EXPECT_THROW(ReadXlsWithHelper(xls, run, [&](long long, long long) { return ++asked < 3; }), EOfficeCancelled);
  EXPECT_EQ(asked, 3);
}

TEST(XlsHelper, TheSheetCrossesThePipeWholeAndBadBytesAreRefused) {
  TSheet s;
  s.columns = {{"Id", TColumnType::Text}, {"Name", TColumnType::Text}, {"Leer", TColumnType::Text}};
  s.rows = {{1.5, std::string("Grüße\r\n\"x\""), true}, {TCell(), std::string(), false}, {-0.0}};
  s.fileRows = {2, 5, 9};
  const std::string bytes = EncodeSheet(s);
  const TSheet back = DecodeSheet(bytes, "x.xls");
  ASSERT_EQ(back.columns.size(), 3u);
  EXPECT_EQ(back.columns[2].name, "Leer");
  EXPECT_EQ(back.rows, s.rows);
  EXPECT_EQ(back.fileRows, s.fileRows);

  std::string tooWide = bytes;
  tooWide[7] = '\x7F';  // the column count's lowest byte
  for (const std::string& bad :
       {std::string(), bytes.substr(0, bytes.size() - 1), bytes + "x", std::string("VKXLS0\n"), tooWide}) {
    SCOPED_TRACE(bad.size());
    EXPECT_THROW(DecodeSheet(bad, "x.xls"), EOfficeError);
  }
}
