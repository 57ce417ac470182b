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
  // Only the hang waits for the wall clock: the others end on their own, however
  // slowly a loaded machine or the sanitizer build starts the helper.
  struct Case {
    const char* what;
    std::vector<std::string> testArgs;
    std::string file, expected;
    int wallSeconds = 180;
  } cases[] = {
      {"crash", {"--test-crash"}, xls, "abgestürzt"},
      {"hang", {"--test-hang"}, xls, "dauerte länger als 1 Sekunden", 1},
      {"memory beyond the limit", {"--test-alloc"}, xls, "MB Speicher"},
      {"a file freexl refuses", {}, dir.File("kaputt.xls"), "keine lesbare Excel-Datei"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXlsHelperRun run = DefaultXlsHelperRun(ProgramDir);
    run.testArgs = c.testArgs;
    run.wallSeconds = c.wallSeconds;
    const std::string error = OfficeErrorOf([&] { ReadXlsWithHelper(c.file, run); });
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find(c.file), std::string::npos) << error;
  }
  TXlsHelperRun missing = DefaultXlsHelperRun(ProgramDir);
  missing.program = dir.File("gibt-es-nicht");
  EXPECT_NE(OfficeErrorOf([&] { ReadXlsWithHelper(xls, missing); }).find("lässt sich nicht starten"),
            std::string::npos);
}

// A helper that takes its memory in small steps: stopped at the limit, not at the
// end of the wall-clock time (in the sanitizer build, where the address space is not
// limited, only the watch on its resident size stops it).
TEST(XlsHelper, MemoryTakenStepByStepIsStoppedAtTheLimit) {
  TempDir dir;
  const std::string xls = WriteLegacyWorkbook(dir);
  TXlsHelperRun run = DefaultXlsHelperRun(ProgramDir);
  run.testArgs = {"--test-grow"};
  run.memoryBytes = 256ull << 20;
  const std::string error = OfficeErrorOf([&] { ReadXlsWithHelper(xls, run); });
  EXPECT_NE(error.find("mehr als 256 MB Speicher"), std::string::npos) << error;
}

// A sheet whose header claims more rows or columns than an .xls sheet can have is
// refused as damaged before its rows are read; without columns it would otherwise
// be read row by row, a billion times, until the memory runs out.
TEST(XlsHelper, ASheetLargerThanTheFormatAllowsIsRefusedAtOnce) {
  TempDir dir;
  struct Case {
    std::uint32_t rows;
    std::uint16_t columns;
    bool damaged;
  } cases[] = {
      {1'000'000'000, 0, true}, {50'000'000, 0, true}, {0xFFFFFFFF, 0, true},
      {65537, 1, true},         {65536, 1, false},     {5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    const std::string path = dir.File("blatt.xls");
    // An empty sheet; its size record then states the size of the case.
    RunPython(R"(
import struct, sys, xlwt
wb = xlwt.Workbook()
wb.add_sheet("Leer")
wb.save(sys.argv[1])
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(struct.pack("<HH", 0x0200, 14))
assert at > 0 and data.find(struct.pack("<HH", 0x0200, 14), at + 1) < 0
struct.pack_into("<IIHHH", data, at + 4, 0, int(sys.argv[2]), 0, int(sys.argv[3]), 0)
open(sys.argv[1], "wb").write(data)
)",
              {QString::fromStdString(path), QString::number(c.rows), QString::number(c.columns)});
    TXlsHelperRun run = DefaultXlsHelperRun(ProgramDir);
    run.memoryBytes = 256ull << 20;
    if (c.damaged) {
      const std::string error = OfficeErrorOf([&] { ReadXlsWithHelper(path, run); });
      EXPECT_NE(error.find("ist beschädigt"), std::string::npos) << error;
      EXPECT_NE(error.find(std::to_string(c.rows) + " Zeilen"), std::string::npos) << error;
    } else {
      const TSheet sheet = ReadXlsWithHelper(path, run);
      EXPECT_TRUE(sheet.columns.empty());
      EXPECT_TRUE(sheet.rows.empty());
    }
  }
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
