/*
 * Tests the office file formats: CSV, RTF and DBF are written from a sheet and read back, and the
 * bytes are checked against what other programs expect (a BOM, quoting, 7-bit RTF, dBASE field
 * types read by shapelib). Damaged or oversized input must end in an EOfficeError rather than in
 * runaway memory use or partial results. Reading CSV in blocks must give the same sheet as parsing
 * the whole text. The TFileBatch tests check the write order Add, Sync, Commit: nothing reaches
 * its final name before Commit, and files keep or get the expected permission bits.
 */
#include "office/csv.h"
#include "office/dbf.h"
#include "office/officefile.h"
#include "office/rtf.h"
#include "officetest.h"

#include <shapefil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstring>

namespace {

// Texts that break naive writers: separators, quotes, line breaks, umlauts, spaces.
const std::vector<std::string> kHardTexts = {
    "Grüße aus Köln – 30° waschbar ^",
    "Er sagte \"ja\"; dann ging er, \"nein\"",
    "Zeile 1\r\nZeile 2\r\n\r\nZeile 4",
    "nur LF\nzweite",
    "  führende und folgende Leerzeichen  ",
    "=1+1",
    "Tab\tgetrennt",
    "€ ß Ä Ö Ü 😀",
    "",
};

// Two columns, with a header that holds the separator so it must be quoted, and one row per hard
// text whose Id is the row's index as text.
TSheet HardSheet() {
  TSheet s;
  s.columns = {{"Id", TColumnType::Integer}, {"Name; mit Trenner", TColumnType::Text}};
  for (size_t i = 0; i < kHardTexts.size(); ++i) s.rows.push_back({TCell(std::to_string(i)), TCell(kHardTexts[i])});
  return s;
}

}  // namespace

TEST(Csv, RoundTripKeepsEveryCellAndStartsWithBom) {
  TempDir dir;
  const std::string path = dir.File("t.csv");
  WriteCsv(path, HardSheet());
  const std::string bytes = ReadFileWhole(path);
  // The UTF-8 byte order mark comes first.
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  // The header name contains ';', so it is quoted, and records end in CRLF.
  EXPECT_NE(bytes.find("Id;\"Name; mit Trenner\"\r\n"), std::string::npos);
  const TSheet back = ReadCsv(path);
  ASSERT_EQ(back.columns.size(), 2u);
  EXPECT_EQ(back.columns[1].name, "Name; mit Trenner");
  ASSERT_EQ(back.rows.size(), kHardTexts.size());
  int line = 2;
  for (size_t i = 0; i < kHardTexts.size(); ++i) {
    EXPECT_EQ(std::get<std::string>(back.rows[i][1]), kHardTexts[i]) << i;
    EXPECT_EQ(back.fileRows[i], line) << i;  // a record's first line in the file
    for (char c : kHardTexts[i]) line += c == '\n';
    ++line;
  }
}

TEST(Csv, ReadsCommaTabAndLegacyFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> header, row;
  } cases[] = {
      {"comma", "a,b,c\r\n1,\"x,y\",3\r\n", {"a", "b", "c"}, {"1", "x,y", "3"}},
      {"tab", "a\tb\n1\t2,5\n", {"a", "b"}, {"1", "2,5"}},
      {"semicolon with commas inside", "a;b\n1,5;2,5\n", {"a", "b"}, {"1,5", "2,5"}},
      {"windows-1252",
       "Name;Preis\r\nM\xFC"
       "sli \x80;1\r\n",
       {"Name", "Preis"},
       {"Müsli €", "1"}},
      {"short record, no final line end", "a;b;c\n1", {"a", "b", "c"}, {"1", "", ""}},
      {"blank lines skipped", "a\n\n1\n\n", {"a"}, {"1"}},
  };
  // The separator and the encoding are not given to ParseCsv; they must be recognised from the
  // bytes alone.
  for (const Case& c : cases) {
    const TSheet s = ParseCsv(c.bytes, c.what);
    ASSERT_EQ(s.columns.size(), c.header.size()) << c.what;
    for (size_t i = 0; i < c.header.size(); ++i) EXPECT_EQ(s.columns[i].name, c.header[i]) << c.what;
    // Every case has exactly one data row after its header.
    ASSERT_EQ(s.rows.size(), 1u) << c.what;
    for (size_t i = 0; i < c.row.size(); ++i) EXPECT_EQ(std::get<std::string>(s.rows[0][i]), c.row[i]) << c.what;
  }
  // A quote that is never closed is an error, not a record that runs to the end of the file.
  EXPECT_THROW(ParseCsv("a\n\"offen\n", "x"), EOfficeError);
}

TEST(Rtf, EscapesAndTableRows) {
  EXPECT_EQ(RtfEscape("a{b}\\c"), "a\\{b\\}\\\\c");
  EXPECT_EQ(RtfEscape("Grüße"), "Gr\\u252?\\u223?e");
  EXPECT_EQ(RtfEscape("x\r\ny\nz"), "x\\line y\\line z");
  EXPECT_EQ(RtfEscape("€"), "\\u8364?");
  // Characters outside 16 bits become their UTF-16 surrogate pair as signed values: 0xD83D - 65536
  // = -10179 and 0xDE00 - 65536 = -8704.
  EXPECT_EQ(RtfEscape("😀"), "\\u-10179?\\u-8704?");
  TempDir dir;
  TSheet s = HardSheet();
  WriteRtf(dir.File("t.rtf"), s, "items");
  const std::string doc = ReadFileWhole(dir.File("t.rtf"));
  EXPECT_EQ(doc.rfind("{\\rtf1", 0), 0u);
  size_t rows = 0;
  for (size_t p = 0; (p = doc.find("\\row", p)) != std::string::npos; ++p) ++rows;
  // One \row per data row plus one for the header row.
  EXPECT_EQ(rows, s.rows.size() + 1);
  for (char c : doc) EXPECT_LT(static_cast<unsigned char>(c), 0x80);  // 7-bit document
  int depth = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\\')
      ++i;
    else if (doc[i] == '{')
      ++depth;
    else if (doc[i] == '}')
      --depth;
    // A '}' without an earlier '{' would drop below zero.
    ASSERT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
}

TEST(Dbf, RoundTripOfTypedColumns) {
  TempDir dir;
  TSheet s;
  s.columns = {{"Id", TColumnType::Integer},
               {"Name", TColumnType::Text},
               {"Price_one", TColumnType::Float},
               {"Symbol", TColumnType::Boolean},
               {"Weight", TColumnType::Float}};
  // Row 2 leaves most cells empty (TCell()) to check that empty cells come back empty, not as 0,
  // "" or false.
  s.rows = {{1.0, std::string("Müsli \"Spezial\"; 30°"), 1234.5, true, 0.125},
            {-2.0, std::string(), 19.99, false, TCell()},
            {300000.0, TCell(), TCell(), TCell(), 1e6}};
  const std::string path = dir.File("t.dbf");
  WriteDbf(path, s);
  // The sidecar .cpg file tells other dBASE readers that the texts are UTF-8.
  EXPECT_EQ(ReadFileWhole(dir.File("t.cpg")), "UTF-8");
  const TSheet back = ReadDbf(path);
  ASSERT_EQ(back.columns.size(), 5u);
  for (size_t c = 0; c < 5; ++c) EXPECT_EQ(back.columns[c].name, s.columns[c].name);
  ASSERT_EQ(back.rows.size(), 3u);
  // The Integer column comes back as a double cell.
  EXPECT_EQ(back.rows[0][0], TCell(1.0));
  EXPECT_EQ(back.rows[0][1], TCell(std::string("Müsli \"Spezial\"; 30°")));
  EXPECT_EQ(back.rows[0][2], TCell(1234.5));
  EXPECT_EQ(back.rows[0][3], TCell(true));
  EXPECT_EQ(back.rows[0][4], TCell(0.125));
  EXPECT_EQ(back.rows[1][0], TCell(-2.0));
  EXPECT_EQ(back.rows[1][2], TCell(19.99));
  EXPECT_EQ(back.rows[1][3], TCell(false));
  EXPECT_EQ(back.rows[1][4], TCell());
  EXPECT_EQ(back.rows[2][1], TCell());
  EXPECT_EQ(back.rows[2][3], TCell());
  EXPECT_EQ(back.rows[2][4], TCell(1e6));
  // Records are numbered from 2, as CSV records are.
  EXPECT_EQ(back.fileRows, (std::vector<int>{2, 3, 4}));

  // The field types as another dBASE reader sees them.
  DBFHandle h = DBFOpen(path.c_str(), "rb");
  ASSERT_NE(h, nullptr);
  char name[12];
  int width = 0, decimals = 0;
  DBFGetFieldInfo(h, 0, name, &width, &decimals);
  // The Integer column is numeric with no decimals; the two Float columns are expected with 2 and
  // 3 decimals (0.125 has three places).
  EXPECT_EQ(DBFGetNativeFieldType(h, 0), 'N');
  EXPECT_EQ(decimals, 0);
  EXPECT_EQ(DBFGetNativeFieldType(h, 1), 'C');
  EXPECT_EQ(DBFGetFieldInfo(h, 2, name, &width, &decimals), FTDouble);
  EXPECT_EQ(decimals, 2);
  EXPECT_EQ(DBFGetFieldInfo(h, 3, name, &width, &decimals), FTLogical);
  EXPECT_EQ(DBFGetFieldInfo(h, 4, name, &width, &decimals), FTDouble);
  EXPECT_EQ(decimals, 3);
  DBFClose(h);
}

TEST(Dbf, RefusesWhatItCannotHoldAndKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("t.dbf");
  WriteFileWhole(path, "old");
  TSheet longName;
  // This 17-character name is longer than a dBASE field name may be.
  longName.columns = {{"Dispatchprice_one", TColumnType::Float}};
  EXPECT_THROW(WriteDbf(path, longName), EOfficeError);
  TSheet longText;
  longText.columns = {{"Name", TColumnType::Text}};
  // 255 characters do not fit a dBASE character field.
  longText.rows = {{std::string(255, 'x')}};
  EXPECT_THROW(WriteDbf(path, longText), EOfficeError);
  // A refused write leaves the earlier file exactly as it was.
  EXPECT_EQ(ReadFileWhole(path), "old");
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // no temporary file left behind
}

// A damaged record count: before, the reader went on past the file's end, one empty
// row per missing record, until the memory was gone (found with mutated files).
TEST(Dbf, ACountBeyondTheFilesEndIsAnError) {
  TempDir dir;
  TSheet s;
  s.columns = {{"Name", TColumnType::Text}};
  for (int i = 0; i < 30; ++i) s.rows.push_back({std::string("Artikel ") + std::to_string(i)});
  const std::string path = dir.File("t.dbf");
  WriteDbf(path, s);
  ASSERT_EQ(ReadDbf(path).rows.size(), 30u);
  std::string bytes = ReadFileWhole(path);
  // The record count sits at bytes 4 to 7. The values are one past the real 30, the largest signed
  // value, and all bits set.
  for (const std::uint32_t count : {31u, 0x7fffffffu, 0xffffffffu}) {
    SCOPED_TRACE(count);
    std::memcpy(&bytes[4], &count, 4);  // little-endian, as the format stores it
    WriteFileWhole(path, bytes);
    const std::string error = OfficeErrorOf([&] { ReadDbf(path); });
    // Each count must be reported as damage and not be read as a huge empty table.
    EXPECT_NE(error.find("beschädigt"), std::string::npos) << error;
  }
}

TEST(Sheet, SizeLimitOfAFileToRead) {
  struct Case {
    std::size_t rows, columns;
    bool refused;
  };
  // The cases test the cell limit from both sides, a column count past the limit with a single
  // row, and 100000 rows at 100 and 101 columns. SIZE_MAX rows, whose product with 2 overflows
  // size_t, must be refused. Rows without columns are also capped at kMaxSheetCells.
  for (const Case c : {Case{0, 0, false}, Case{kMaxSheetCells, 1, false}, Case{kMaxSheetCells + 1, 1, true},
                       Case{1, kMaxSheetCells + 1, true}, Case{100000, 100, false}, Case{100000, 101, true},
                       Case{SIZE_MAX, 2, true}, Case{kMaxSheetCells, 0, false}, Case{kMaxSheetCells + 1, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    if (c.refused)
      EXPECT_THROW(CheckSheetSize(c.rows, c.columns, "f.xlsx"), EOfficeError);
    else
      EXPECT_NO_THROW(CheckSheetSize(c.rows, c.columns, "f.xlsx"));
  }
}

TEST(OfficeFile, WriteIntoMissingFolderFails) {
  // A missing folder must raise EOfficeError and not another exception type.
  EXPECT_THROW(WriteFileWhole("/nonexistent-vk/x.csv", "a"), EOfficeError);
  TSheet s;
  s.columns = {{"a", TColumnType::Text}};
  EXPECT_THROW(WriteCsv("/nonexistent-vk/x.csv", s), EOfficeError);
  EXPECT_THROW(WriteDbf("/nonexistent-vk/x.dbf", s), EOfficeError);
}

// A file with more columns than any sheet (a binary file read as CSV, or a broken
// export) is refused as soon as its first record is that wide.
TEST(Csv, MoreColumnsThanASheetHasAreRefusedWhileReading) {
  TempDir dir;
  for (const bool inHeader : {true, false}) {
    SCOPED_TRACE(inHeader ? "header" : "first record");
    // kMaxSheetColumns separators give kMaxSheetColumns + 1 fields, one more than a sheet may
    // have.
    const std::string wide(kMaxSheetColumns, ';');
    const std::string path = dir.File("breit.csv");
    // Behind the wide record, far more of the file than one read block.
    std::string rest;
    // 200000 records of 5 bytes, about 1 MB, behind the wide record.
    for (int i = 0; i < 200000; ++i) rest += "1;2\r\n";
    WriteFileWhole(path, "\xEF\xBB\xBF" + (inHeader ? wide + "\r\n" : "a;b\r\n" + wide + "\r\n") + rest);
    long long mostDone = 0;
    const std::string error = OfficeErrorOf([&] {
      ReadCsv(path, [&](long long done, long long) {
        mostDone = std::max(mostDone, done);
        return true;
      });
    });
    EXPECT_NE(error.find("zu groß zum Einlesen"), std::string::npos) << error;
    // Progress never got near the end, so the reader stopped at the wide record instead of reading
    // on.
    EXPECT_LT(mostDone, 200000LL);
  }
}

// Read in blocks: records, quotes and line ends that span two blocks come out as
// from the whole text; a legacy file is decided on as a whole.
TEST(Csv, ReadingInBlocksGivesTheSameSheet) {
  TempDir dir;
  std::string text = "Name;Info\r\n";
  // Every record has a quoted ';', doubled quotes and a quoted CRLF, so block boundaries are bound
  // to fall inside quotes and between CR and LF.
  for (int i = 0; i < 30000; ++i) text += "\"Artikel " + std::to_string(i) + ";\"\"x\"\"\";\"Zeile 1\r\nZeile 2\"\r\n";
  // Plain UTF-8, UTF-8 with one legacy-encoded line at the end, and UTF-8 with a BOM.
  for (const std::string& bytes : {text,
                                   text + "Gr\xFC\xDF"
                                          "e;1\r\n",
                                   "\xEF\xBB\xBF" + text}) {
    const std::string path = dir.File("block.csv");
    WriteFileWhole(path, bytes);
    int calls = 0;
    const TSheet streamed = ReadCsv(path, [&](long long, long long) { return ++calls > 0; });
    const TSheet whole = ParseCsv(bytes, path);
    // More than one progress call shows that the file was really read in several blocks.
    EXPECT_GT(calls, 1);
    EXPECT_EQ(streamed.rows, whole.rows);
    EXPECT_EQ(streamed.fileRows, whole.fileRows);
    ASSERT_EQ(streamed.rows.size(), whole.rows.size());
  }
  WriteFileWhole(dir.File("legacy.csv"), text +
                                             "Gr\xFC\xDF"
                                             "e;1\r\n");
  // The single legacy line at the end makes the whole file be read as legacy, so it comes out as
  // "Grüße".
  EXPECT_EQ(std::get<std::string>(ReadCsv(dir.File("legacy.csv")).rows.back()[0]), "Grüße");
  int calls = 0;
  // The callback returns false on its second call, which cancels the read with EOfficeCancelled
  // and returns no partial sheet.
  EXPECT_THROW(ReadCsv(dir.File("legacy.csv"), [&](long long, long long) { return ++calls < 2; }), EOfficeCancelled);
}

TEST(FileBatch, FilesReachTheirNamesOnlyWithTheCommitAndGoAwayWithoutIt) {
  const std::string dir = ::testing::TempDir() + "vk-filebatch-" + std::to_string(::getpid());
  // Clears leftovers of an earlier run with the same process id.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto names = [&] {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  };
  {
    TFileBatch batch;
    batch.Add(dir + "/a.txt", "eins");
    batch.Add(dir + "/b.jpg", std::string(100000, 'x'));
    batch.Sync();
    // Written and flushed, but under no final name: a run killed now leaves only hidden files.
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/b.jpg"));
    // Both files exist, but under other names.
    EXPECT_EQ(names().size(), 2u);
  }
  // A batch destroyed without Commit removes what it wrote.
  EXPECT_EQ(names(), std::vector<std::string>{});  // not committed: gone

  TFileBatch batch;
  batch.Add(dir + "/a.txt", "eins");
  batch.Add(dir + "/a.txt", "zwei");  // the later one counts
  batch.Add(dir + "/c.txt", "");
  batch.Sync();
  // Sync comes before Commit, so the contents are flushed before the names change.
  batch.Commit();
  EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(ReadFileWhole(dir + "/a.txt"), "zwei");
  // Remove deletes the committed files again.
  batch.Remove();
  EXPECT_EQ(names(), std::vector<std::string>{});
  std::filesystem::remove_all(dir);
}

TEST(FileBatch, AReplacedFileKeepsItsRightsAndANewOneGetsTheUsualOnes) {
  const std::string dir = ::testing::TempDir() + "vk-filebatch-modes-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  WriteFileWhole(dir + "/old.txt", "alt");
  ASSERT_EQ(::chmod((dir + "/old.txt").c_str(), 0600), 0);
  // With umask 022 a new file is expected to get 0644; the old mask is restored after the batch.
  const mode_t oldMask = ::umask(022);
  {
    TFileBatch batch;
    batch.Add(dir + "/old.txt", "neu");
    batch.Add(dir + "/new.txt", "x");
    batch.Sync();
    batch.Commit();
    // After Release, leaving the scope keeps the committed files, which are checked below.
    batch.Release();
  }
  ::umask(oldMask);
  auto mode = [&](const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/" + name).c_str(), &st), 0) << name;
    // Only the permission bits, without the file type.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(ReadFileWhole(dir + "/old.txt"), "neu");
  EXPECT_EQ(mode("old.txt"), 0600u);
  EXPECT_EQ(mode("new.txt"), 0644u);
  std::filesystem::remove_all(dir);
}
