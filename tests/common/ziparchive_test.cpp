// The zip component against independent readers and writers: python3's zipfile and
// Info-ZIP's unzip read what we write; archives python writes are read by us.
#include "common/ziparchive.h"
#include "tests/common/ziptools.h"

#include "tests/common/filesizelimit.h"

#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

// Fixture with a fresh temporary folder per test. root ends in a slash, so paths join by plain
// concatenation.
class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = tmp.path().toStdString() + "/";
  }

  // Writes an archive with python: entries given as (name, text) pairs; a name that
  // starts with "@" is stored as a symbolic link (Unix mode), "!" stores without
  // compression.
  void PythonZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The date is fixed at 2020-06-01 12:00:00, so tests can check restored times. For a link
    // entry, create_system 3 marks Unix and 0o120777 in the high 16 bits of external_attr marks a
    // symbolic link, whose text is the link target.
    std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "args = sys.argv[2:]\n"
        "for i in range(0, len(args), 2):\n"
        "    name, text = args[i], args[i + 1]\n"
        "    method = zipfile.ZIP_DEFLATED\n"
        "    if name.startswith('!'):\n"
        "        name, method = name[1:], zipfile.ZIP_STORED\n"
        "    zi = zipfile.ZipInfo(name.lstrip('@'), (2020, 6, 1, 12, 0, 0))\n"
        "    zi.compress_type = method\n"
        "    if name.startswith('@'):\n"
        "        zi.create_system = 3\n"
        "        zi.external_attr = 0o120777 << 16\n"
        "    z.writestr(zi, text)\n"
        "z.close()\n";
    QStringList args{Q(zipPath)};
    for (const auto& [n, t] : entries) args << Q(n) << Q(t);
    // A failing script stops the test and shows python's output.
    const TRun r = Python(script, args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // Names of the regular files below folder, relative, sorted.
  static std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that was never created gives an empty list instead of an iterator error.
    if (!fs::exists(folder)) return names;
    // Only regular files count, so folders and links made by an unzip do not show.
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

  QTemporaryDir tmp;
  std::string root;
};

TEST_F(ZipTest, WrittenArchiveIsReadByPythonAndUnzipAndRestoresBytesAndTimes) {
  // One file per month of the year, sizes around the 8192-byte block.
  const std::size_t sizes[] = {0, 1, 8191, 8192, 8193, 16384, 16385, 200000, 3, 65536, 100, 12345};
  const std::string src = root + "src/";
  std::vector<std::string> names;
  std::string expected;
  for (int m = 1; m <= 12; ++m) {
    // Month 12 gets a name with UTF-8 non-ASCII bytes, to check that such names pass through
    // unchanged.
    const std::string name = (m == 12 ? std::string("preise-\xC3\xA4") : "tabelle" + std::to_string(m)) + ".db";
    std::string bytes = RandomBytes(sizes[m - 1], m);
    if (m == 8) bytes = std::string(200000, 'a') + bytes.substr(0, 100);  // compresses well
    WriteBytes(src + name, bytes);
    // Every field of the time differs per month, and seconds are even (2*m) because zip times step
    // by two seconds. For example, m = 7 gives 2007-07-05 16:49:14.
    SetMTime(src + name, LocalTime(2007, m, m == 2 ? 28 : 5, 9 + m, 7 * m % 60, 2 * m));
    names.push_back(name);
    char line[200];
    // One line as the python reader below prints it. It shows compress type 8 (deflate) and the
    // flag bits masked with 6 equal to 2. It also shows the date, the size, an empty extra field
    // and comment, and external_attr 0, so the writer must add none of these.
    std::snprintf(line, sizeof line, "%s 8 2 (2007, %d, %d, %d, %d, %d) %zu b'' b'' 0\n", name.c_str(), m,
                  m == 2 ? 28 : 5, 9 + m, 7 * m % 60, 2 * m, bytes.size());
    expected += line;
  }
  const std::string zipPath = root + "backup.zip";
  TMiniZip zip;
  zip.SetZipFile(zipPath);
  for (const auto& n : names) ASSERT_EQ(zip.AddFile(src + n, n), 0) << zip.LastError();
  EXPECT_FALSE(fs::exists(zipPath));  // only the complete archive appears under its name
  // CloseZip returns 0 on success and only then puts the archive under its name.
  ASSERT_EQ(zip.CloseZip(), 0) << zip.LastError();
  ASSERT_TRUE(fs::exists(zipPath));

  // testzip checks the CRC of every entry. The printed lines must match expected exactly, in the
  // order of adding.
  const TRun py = Python(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "assert z.comment == b''\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.compress_type, i.flag_bits & 6, i.date_time, i.file_size, i.extra, i.comment,"
      " i.external_attr)\n",
      {Q(zipPath)});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  EXPECT_EQ(py.out, expected);
  // unzip -t gives a second independent check of the archive.
  const TRun t = RunProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), Q(zipPath)});
  EXPECT_EQ(t.exitCode, 0) << t.out;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;

  TMiniZip reader;
  reader.UzWithoutPath = true;
  reader.SetUnzipFile(zipPath);
  ASSERT_TRUE(reader.UnzipAll(root + "out")) << reader.LastError();
  for (const auto& n : names) {
    EXPECT_EQ(ReadBytes(root + "out/" + n), ReadBytes(src + n)) << n;
    // Times come back exactly, because all seconds were even.
    EXPECT_EQ(MTime(root + "out/" + n), MTime(src + n)) << n;
  }
  // No extra files appear beside the twelve.
  EXPECT_EQ(FilesBelow(root + "out").size(), names.size());
}

TEST_F(ZipTest, ProgressOfAFileOfTwoWholeBlocks) {
  WriteBytes(root + "f.db", RandomBytes(16384));
  TMiniZip zip;
  std::vector<std::pair<int, std::int64_t>> events;
  // Records each progress event as (code, count) and checks that it names the source file.
  zip.OnProgress = [&](TMiniZip&, int code, const std::string& file, std::int64_t n) {
    EXPECT_EQ(file, root + "f.db");
    events.emplace_back(code, n);
  };
  zip.SetZipFile(root + "f.zip");
  ASSERT_EQ(zip.AddFile(root + "f.db", "f.db"), 0);
  ASSERT_EQ(zip.CloseZip(), 0);
  using E = std::pair<int, std::int64_t>;
  // A 16384-byte file gives one begin with the total size, two blocks of 8192, and a closing block
  // of 0.
  EXPECT_EQ(events,
            (std::vector<E>{{prgsAddBegin, 16384}, {prgsAddBlock, 8192}, {prgsAddBlock, 8192}, {prgsAddBlock, 0}}));
  // The archive is also read back, so the progress check does not stand alone.
  TZipReader r;
  ASSERT_TRUE(r.Open(root + "f.zip"));
  std::string bytes;
  ASSERT_TRUE(r.ReadEntry("f.db", bytes));
  EXPECT_EQ(bytes, ReadBytes(root + "f.db"));
}

TEST_F(ZipTest, EntryNamesAndTheWithoutPathSetting) {
  const std::string zipPath = root + "fremd.zip";
  // The archive holds a folder entry, a stored entry whose name has a backslash, and a name with
  // "./" parts.
  PythonZip(zipPath, {{"sub/", ""}, {"sub/x.txt", "x"}, {"!win\\y.txt", "y"}, {"./a/./b.txt", "b"}, {"z.txt", "z"}});
  struct Case {
    bool withoutPath;
    std::vector<std::string> files;
  };
  // Only the backslash name differs between the two settings. "./" parts are dropped either way,
  // giving a/b.txt, and sub/x.txt keeps its folder in both.
  for (const Case& c : {Case{true, {"a/b.txt", "sub/x.txt", "y.txt", "z.txt"}},
                        Case{false, {"a/b.txt", "sub/x.txt", "win/y.txt", "z.txt"}}}) {
    const std::string dest = root + (c.withoutPath ? "mit/" : "ohne/");
    TMiniZip zip;
    zip.UzWithoutPath = c.withoutPath;
    zip.SetUnzipFile(zipPath);
    ASSERT_TRUE(zip.UnzipAll(dest)) << zip.LastError();
    EXPECT_EQ(FilesBelow(dest), c.files) << c.withoutPath;
    EXPECT_EQ(ReadBytes(dest + "sub/x.txt"), "x");
    // The time comes from the python script: 2020-06-01 12:00:00.
    EXPECT_EQ(MTime(dest + "z.txt"), LocalTime(2020, 6, 1, 12, 0, 0));
  }
}

TEST_F(ZipTest, HostileEntriesNeverWriteOutsideTheTarget) {
  struct Case {
    const char* name;
    bool withoutPath;
  };
  // Parent steps, absolute paths, backslash and drive-letter forms, a symbolic link entry, and an
  // entry through the prepared link sub must each make UnzipAll fail.
  const Case cases[] = {
      {"../x.txt", true},    {"../x.txt", false},  {"a/../../x.txt", true}, {"/abs/x.txt", true},
      {"/abs/x.txt", false}, {"..\\x.txt", false}, {"C:/x.txt", false},     {"a\\..\\..\\x.txt", false},
      {"@link", true},       {"sub/x.txt", true},  // sub is a link to the outside folder
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.withoutPath ? " without path" : " with path"));
    const std::string base = root + "case" + std::to_string(i++) + "/";
    const std::string dest = base + "a/b/";
    fs::create_directories(dest);
    fs::create_directories(base + "outside");
    // dest/sub points to outside, so writing sub/x.txt through it would land outside dest.
    fs::create_directory_symlink(base + "outside", dest + "sub");
    const std::string zipPath = base + "boese.zip";
    // The good entry comes first, so it is written before the hostile one stops the run. For
    // "@link" the text "/etc" becomes the link target.
    PythonZip(zipPath, {{"ok.txt", "gut"}, {c.name, "/etc"}});
    TMiniZip zip;
    zip.UzWithoutPath = c.withoutPath;
    zip.SetUnzipFile(zipPath);
    EXPECT_FALSE(zip.UnzipAll(dest));
    EXPECT_FALSE(zip.LastError().empty());
    EXPECT_EQ(ReadBytes(dest + "ok.txt"), "gut");
    // Nothing but the archive, the good entry and the link itself anywhere below base.
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(base))
      all.push_back(e.path().lexically_relative(base).generic_string());
    std::sort(all.begin(), all.end());
    // No x.txt exists anywhere, outside stays empty, and the hostile entry left no file or link.
    EXPECT_EQ(all, (std::vector<std::string>{"a", "a/b", "a/b/ok.txt", "a/b/sub", "boese.zip", "outside"}));
    EXPECT_TRUE(fs::is_symlink(dest + "sub"));
  }
}

TEST_F(ZipTest, DamagedArchivesFailAndLeaveNoPartOfTheFailedEntry) {
  // Readable text comes first, so the stored case can find it in the archive. The random bytes
  // keep the deflated data from being trivial.
  const std::string text = "Inhalt der Tabelle, gut lesbar. " + std::string(3000, 'x') + RandomBytes(5000);
  struct Case {
    const char* what;
    bool stored;
    int damage;  // 0: byte in the data, 1: archive cut short, 2: no zip archive, 3: missing file
  };
  const Case cases[] = {{"crc of stored data", true, 0},
                        {"deflated data", false, 0},
                        {"cut short", false, 1},
                        {"text file", false, 2},
                        {"missing", false, 3}};
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string base = root + "d" + std::to_string(i++) + "/";
    const std::string zipPath = base + "kaputt.zip";
    fs::create_directories(base);
    PythonZip(zipPath, {{"erst.txt", "eins"}, {c.stored ? "!tab.db" : "tab.db", text}});
    std::string bytes = ReadBytes(zipPath);
    if (c.damage == 0) {
      // Stored data holds the text in clear, so the flip lands in it and only the CRC can catch
      // it. For deflated data the middle of the archive is flipped.
      const auto at = c.stored ? bytes.find("gut lesbar") : bytes.size() / 2;
      ASSERT_NE(at, std::string::npos);
      // Two neighbouring bytes are changed by XOR with 0x55.
      bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
      bytes[at + 1] = static_cast<char>(bytes[at + 1] ^ 0x55);
    } else if (c.damage == 1) {
      // The end-of-central-directory record is 22 bytes without a comment, so cutting 30 removes
      // it and 8 bytes of the central directory.
      bytes.resize(bytes.size() - 30);
    } else if (c.damage == 2) {
      bytes = "Das ist keine Sicherung.\r\n";
    }
    WriteBytes(zipPath, bytes);
    // The file is written first and then removed, so the missing case uses the same path as the
    // others.
    if (c.damage == 3) fs::remove(zipPath);
    TMiniZip zip;
    zip.SetUnzipFile(zipPath);
    EXPECT_FALSE(zip.UnzipAll(base + "out"));
    // tab.db must not exist even in part; erst.txt may already be written.
    EXPECT_FALSE(fs::exists(base + "out/tab.db"));
    std::vector<TZipEntryInfo> entries;
    // A flipped data byte leaves the directory intact, so only the other damages must make listing
    // fail.
    if (c.damage >= 1) EXPECT_FALSE(zip.ListEntries(entries));
  }
}

TEST_F(ZipTest, OverwriteSettingAndHandler) {
  const std::string zipPath = root + "n.zip";
  PythonZip(zipPath, {{"a.txt", "neu a"}, {"b.txt", "neu b"}, {"c.txt", "neu c"}});
  struct Case {
    bool overwrite;
    const char* vetoed;  // the handler keeps this one
    const char* a;
    const char* b;
  };
  for (const Case& c :
       {Case{false, "", "alt a", "neu b"}, Case{true, "", "neu a", "neu b"}, Case{true, "a.txt", "alt a", "neu b"}}) {
    // The folder name differs per case: o0, o1 and o1a.txt.
    const std::string dest = root + "o" + std::to_string(c.overwrite) + c.vetoed + "/";
    WriteBytes(dest + "a.txt", "alt a");
    TMiniZip zip;
    zip.UzOverwrite = c.overwrite;
    std::vector<std::string> seen;
    zip.OnUnzipFile = [&](TMiniZip&, std::time_t&, std::int64_t size, std::int64_t, const std::string& target,
                          bool& canOverwrite) {
      EXPECT_EQ(size, 5);
      EXPECT_EQ(canOverwrite, c.overwrite);
      seen.push_back(target);
      if (*c.vetoed && target == dest + c.vetoed) canOverwrite = false;
    };
    zip.SetUnzipFile(zipPath);
    EXPECT_TRUE(zip.UnzipAll(dest)) << zip.LastError();
    EXPECT_EQ(ReadBytes(dest + "a.txt"), c.a);
    EXPECT_EQ(ReadBytes(dest + "b.txt"), c.b);
    EXPECT_EQ(ReadBytes(dest + "c.txt"), "neu c");  // the entries after a kept file follow
    EXPECT_EQ(seen, (std::vector<std::string>{dest + "a.txt", dest + "b.txt", dest + "c.txt"}));
  }
}

TEST_F(ZipTest, ArchiveIsFinishedByAnotherPathAndAFailedOneReplacesNothing) {
  WriteBytes(root + "a.txt", "a");
  WriteBytes(root + "b.txt", "b");
  fs::create_symlink(root + "a.txt", root + "link.txt");
  TMiniZip zip;
  zip.SetZipFile(root + "eins.zip");
  ASSERT_EQ(zip.AddFile(root + "a.txt", "a.txt"), 0);
  zip.SetZipFile(root + "eins.zip");  // the same path: still open
  ASSERT_EQ(zip.AddFile(root + "b.txt", "b.txt"), 0);
  EXPECT_EQ(zip.AddFile(root + "link.txt", "link.txt"), kZipIoError);  // links are not followed
  EXPECT_EQ(zip.AddFile(root + "fehlt.txt", "fehlt.txt"), kZipIoError);
  // An empty entry name is refused too.
  EXPECT_EQ(zip.AddFile(root + "a.txt", ""), kZipIoError);
  zip.SetZipFile(root + "zwei.zip");  // another path finishes the first
  TZipReader r;
  ASSERT_TRUE(r.Open(root + "eins.zip"));
  // Both good adds, from before and after the repeated SetZipFile, are in eins.zip, and the failed
  // adds left no entry.
  ASSERT_EQ(r.Entries().size(), 2u);
  EXPECT_EQ(r.Entries()[1].name, "b.txt");

  // A good archive stays when its replacement is dropped; no temporary file is left.
  const std::string good = ReadBytes(root + "eins.zip");
  // Opening eins.zip again builds a replacement that AbandonZip then drops.
  zip.SetZipFile(root + "eins.zip");
  ASSERT_EQ(zip.AddFile(root + "a.txt", "neu.txt"), 0);
  zip.AbandonZip();
  EXPECT_EQ(ReadBytes(root + "eins.zip"), good);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt", "eins.zip", "link.txt"}));

  // An archive whose folder is missing cannot be created.
  zip.SetZipFile(root + "fehlt/drei.zip");
  EXPECT_EQ(zip.AddFile(root + "a.txt", "a.txt"), kZipIoError);
  EXPECT_FALSE(zip.LastError().empty());
}

TEST_F(ZipTest, ReaderReadsSingleEntriesAndRefusesBadOnes) {
  // An .xlsx is a zip, and names with brackets and folders are found as given.
  PythonZip(root + "mappe.xlsx", {{"[Content_Types].xml", "<Types/>"}, {"xl/workbook.xml", "<workbook/>"}});
  TZipReader r;
  ASSERT_TRUE(r.Open(root + "mappe.xlsx"));
  EXPECT_TRUE(r.Contains("xl/workbook.xml"));
  std::string s;
  EXPECT_TRUE(r.ReadEntry("xl/workbook.xml", s));
  EXPECT_EQ(s, "<workbook/>");
  // Names are matched with case.
  EXPECT_FALSE(r.ReadEntry("xl/WORKBOOK.xml", s));
  // The third argument caps the size: the 11 bytes of "<workbook/>" exceed 5, and s is left empty.
  EXPECT_FALSE(r.ReadEntry("xl/workbook.xml", s, 5));  // larger than allowed
  EXPECT_TRUE(s.empty());
  WriteBytes(root + "text.xlsx", "kein Archiv");
  // Opening a non-archive fails, as the ReasonsAreGerman test below also checks for UnzipAll.
  EXPECT_FALSE(r.Open(root + "text.xlsx"));
}

// A reader of the blocks may refuse the data part-way by throwing (the .xlsx import
// does): the exception passes on, the inflater's state is freed on that way out, and
// the archive reads as before. A leaked state (some 40 KB each time) would show in the
// heap after a few hundred refusals.
TEST_F(ZipTest, ASinkThatThrowsEndsTheReadingAndHoldsNothing) {
  std::string sheet;
  // 2000 rows give 28893 bytes of text: 9×12 + 90×13 + 900×14 + 1001×15.
  for (int i = 1; i <= 2000; ++i) sheet += "<row r=\"" + std::to_string(i) + "\"/>";
  PythonZip(root + "blatt.xlsx", {{"xl/worksheets/sheet1.xml", sheet}});
  TZipReader r;
  ASSERT_TRUE(r.Open(root + "blatt.xlsx"));
  const auto heapInUse = [] {
    const struct mallinfo2 m = ::mallinfo2();
    // glibc's uordblks counts allocated heap bytes and hblkhd those in mmapped blocks, so their
    // sum is the heap in use.
    return static_cast<long long>(m.uordblks + m.hblkhd);
  };
  const auto refuse = [](const char*, std::size_t) { throw std::runtime_error("zu groß"); };
  const long long before = heapInUse();
  int refused = 0;
  for (int i = 0; i < 200; ++i) {
    try {
      // The 1 MiB cap is far above the entry, so only the sink refuses.
      r.ReadEntryBlocks("xl/worksheets/sheet1.xml", 1 << 20, refuse);
    } catch (const std::runtime_error&) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 200);
  // Over 200 refusals, a leak of some 40 KB each would pass 8 MB, far above this 1 MiB margin.
  EXPECT_LT(heapInUse() - before, 1 << 20);
  std::string s;
  // The same reader still reads the entry after all the refusals.
  EXPECT_TRUE(r.ReadEntry("xl/worksheets/sheet1.xml", s)) << r.LastError();
  EXPECT_EQ(s, sheet);
}

TEST(DosTime, LocalTimesInTwoSecondSteps) {
  const std::time_t t = LocalTime(2007, 3, 5, 14, 30, 59);
  const std::uint32_t dos = DosDateTimeFromTime(t);
  // In the date word, the years since 1980 sit from bit 9 (2007 − 1980 = 27), the month in bits
  // 5–8 and the day in bits 0–4.
  EXPECT_EQ(dos >> 16, (27u << 9) | (3u << 5) | 5u);
  // In the time word, the hour is shifted by 11, the minute by 5, and the seconds are halved: 59 /
  // 2 = 29.
  EXPECT_EQ(dos & 0xFFFF, (14u << 11) | (30u << 5) | 29u);
  // Back to a time, 29 two-second steps give 58 seconds, one less than the input.
  EXPECT_EQ(TimeFromDosDateTime(dos), t - 1);
  // A time before 1980 comes out as 1980-01-01 00:00: year field 0, month 1, day 1, time 0.
  EXPECT_EQ(DosDateTimeFromTime(LocalTime(1970, 1, 2, 0, 0, 0)), (1u << 21) | (1u << 16));
}

}  // namespace

// A disk that fills up while the archive is written: the error says why, and neither
// the archive nor its temporary file is left.
TEST_F(ZipTest, ADiskThatFillsUpFailsWithTheReasonAndLeavesNothing) {
  std::string big(1 << 20, '\0');
  // The top byte of each linear congruential step makes the data incompressible, so the archive
  // grows about as large as the input.
  unsigned x = 12345;
  for (char& c : big) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);  // does not compress
  WriteBytes(root + "gross.bin", big);
  TMiniZip zip;
  int added = 0, closed = 0;
  std::string why;
  {
    // 256 KiB is well below the 1 MiB of data, so writing the archive fails with EFBIG.
    TFileSizeLimit full(256 * 1024);
    zip.SetZipFile(root + "voll.zip");
    added = zip.AddFile(root + "gross.bin", "gross.bin");
    why = zip.LastError();
    // Closing after a failed add also reports failure, and it removes what was written.
    closed = zip.CloseZip();
  }
  EXPECT_EQ(added, kZipIoError);
  EXPECT_NE(closed, 0);
  EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"gross.bin"}));
}

// Every archive the program writes is read back, also one with a file beyond 4 GiB
// (zip64 sizes). The file is sparse and deflates fast: zeros with a mark at the end.
TEST_F(ZipTest, AFileBeyondFourGiBIsWrittenAndReadBack) {
  const std::string big = root + "gross.db";
  // 4 GiB + 12345 does not fit 32 bits, so the sizes need zip64 fields.
  const std::uint64_t size = (std::uint64_t{1} << 32) + 12345;
  {
    std::ofstream out(big, std::ios::binary);
    // Seeking near the end and writing the five-byte mark gives a sparse file of exactly size
    // bytes.
    out.seekp(static_cast<std::streamoff>(size - 5));
    out << "Ende!";
  }
  ASSERT_EQ(fs::file_size(big), size);
  TMiniZip zip;
  zip.SetZipFile(root + "gross.zip");
  ASSERT_EQ(zip.AddFile(big, "gross.db"), 0) << zip.LastError();
  ASSERT_EQ(zip.CloseZip(), 0) << zip.LastError();
  fs::remove(big);
  TMiniZip reader;
  reader.SetUnzipFile(root + "gross.zip");
  std::vector<TZipEntryInfo> entries;
  ASSERT_TRUE(reader.ListEntries(entries)) << reader.LastError();
  ASSERT_EQ(entries.size(), 1u);
  // ListEntries reports the full 64-bit size.
  EXPECT_EQ(entries[0].size, size);
  ASSERT_TRUE(reader.UnzipAll(root + "out")) << reader.LastError();
  EXPECT_EQ(fs::file_size(root + "out/gross.db"), size);
  std::ifstream in(root + "out/gross.db", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(size - 5));
  std::string tail(5, '\0');
  in.read(tail.data(), 5);
  EXPECT_EQ(tail, "Ende!");
}

// An archive whose directory declares more than fits is refused before its first
// byte, with the real reason: the size limit or the room on the disk, never a CRC
// error. The declared size sits in the zip64 field, as in an archive of a large file.
TEST_F(ZipTest, ABombIsRefusedByItsDeclaredSizeWithTheRealReason) {
  const std::string zipPath = root + "bombe.zip";
  // Builds by hand one entry whose local and central headers hold 0xFFFFFFFF in both size fields.
  // A zip64 extra field (tag 1, 16 bytes) carries the declared size of 2^60 and the true
  // compressed length of 100000 deflated zeros.
  const TRun py = Python(
      "import sys, struct, zlib\n"
      "size = int(sys.argv[2])\n"
      "data = zlib.compress(b'\\0' * 100000)[2:-4]\n"
      "name = b'bombe.db'\n"
      "z64 = struct.pack('<HHQQ', 1, 16, size, len(data))\n"
      "crc = zlib.crc32(b'\\0' * 100000)\n"
      "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,"
      " len(name), len(z64)) + name + z64\n"
      "cen = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,"
      " len(name), len(z64), 0, 0, 0, 0, 0) + name + z64\n"
      "body = local + data\n"
      "open(sys.argv[1], 'wb').write(body + cen + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cen),"
      " len(body), 0))\n",
      {Q(zipPath), QString::number(std::uint64_t{1} << 60)});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  struct Case {
    std::uint64_t limit;
    const char* reason;
  };
  for (const Case& c :
       {Case{std::uint64_t{6} << 30, "mehr als die Grenze von 6,0 GB"}, Case{0, "auf dem Datenträger sind aber nur"}}) {
    SCOPED_TRACE(c.reason);
    TMiniZip zip;
    zip.MaxUnzipSize = c.limit;
    zip.SetUnzipFile(zipPath);
    std::vector<TZipEntryInfo> entries;
    // Listing still works and shows the declared size; only extraction is refused.
    ASSERT_TRUE(zip.ListEntries(entries)) << zip.LastError();
    EXPECT_EQ(entries[0].size, std::uint64_t{1} << 60);
    EXPECT_FALSE(zip.UnzipAll(root + "out"));
    EXPECT_NE(zip.LastError().find(c.reason), std::string::npos) << zip.LastError();
    // Nothing is written before the refusal.
    EXPECT_TRUE(FilesBelow(root + "out").empty());
  }
  // Declared small, but the data goes on: cut at the declared size and called damaged.
  const TRun small = Python(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "z.writestr('klein.db', b'\\0' * 100000)\nz.close()\n"
      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
      "i = b.rfind(b'PK\\x01\\x02')\n"
      "b[i + 24:i + 28] = (1000).to_bytes(4, 'little')\n"
      "open(sys.argv[1], 'wb').write(b)\n",
      {Q(root + "klein.zip")});
  ASSERT_EQ(small.exitCode, 0) << small.out;
  TMiniZip zip;
  zip.SetUnzipFile(root + "klein.zip");
  EXPECT_FALSE(zip.UnzipAll(root + "klein"));
  // The reason given is damage, not the limit or the disk.
  EXPECT_EQ(zip.LastError(), "Der Eintrag klein.db ist beschädigt.");
  EXPECT_FALSE(fs::exists(root + "klein/klein.db"));
}

// The reasons the component gives go under German messages: they are German too.
TEST_F(ZipTest, ReasonsAreGerman) {
  WriteBytes(root + "text.zip", "Das ist keine Sicherung.");
  PythonZip(root + "gut.zip", {{"a.txt", "a"}});
  // A file named fest makes the folder fest/unter impossible to create.
  WriteBytes(root + "fest", "eine Datei, wo ein Ordner sein sollte");
  struct Case {
    std::string archive, dest, reason;
  };
  for (const Case& c :
       {Case{root + "text.zip", root + "o1", root + "text.zip ist kein Zip-Archiv oder ist beschädigt."},
        Case{root + "fehlt.zip", root + "o2", root + "fehlt.zip ist keine Datei."},
        Case{root + "gut.zip", root + "fest/unter", "Der Ordner " + root + "fest/unter"}}) {
    TMiniZip zip;
    zip.SetUnzipFile(c.archive);
    EXPECT_FALSE(zip.UnzipAll(c.dest));
    // rfind with position 0 checks that the error starts with the expected reason.
    EXPECT_EQ(zip.LastError().rfind(c.reason, 0), 0u) << zip.LastError();
  }
}
