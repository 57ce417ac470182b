#include "exchangefixture.h"

#include "office/csv.h"
#include "office/dbf.h"
#include "office/rtf.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/smalldisk.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {
std::string RtfPathText(const std::string& p) { return RtfEscape(p); }
}  // namespace

TEST_F(ExchangeTest, ExcelExportShowsTheDeclaredFieldOrderTypedCellsAndPictureFiles) {
  FillItems();
  Export("items", TOfficeType::Excel, Ex("items.xlsx"));
  const QJsonArray rows = OpenpyxlCells(Ex("items.xlsx"));
  ASSERT_EQ(rows.size(), 4);
  QStringList head;
  for (const auto& c : rows[0].toArray()) head << c.toObject()["v"].toString();
  EXPECT_EQ(head, QStringList({"Id", "Name", "Parent", "Group1", "Group2", "Subtitle", "Price_one", "Tax", "Info",
                               "Thumb", "Image", "Symbol", "Pricetext", "Shortinfo", "Attribut", "Input", "Startpage",
                               "Itemno", "Weight"}));
  auto cell = [&](int row, const char* col) { return rows[row].toArray()[head.indexOf(col)].toObject(); };
  EXPECT_EQ(cell(1, "Id")["t"].toString(), "n");
  EXPECT_EQ(cell(1, "Price_one")["v"].toDouble(), 1234.5);
  EXPECT_EQ(cell(1, "Weight")["v"].toDouble(), 0.125);
  EXPECT_EQ(cell(1, "Symbol")["t"].toString(), "b");
  EXPECT_EQ(cell(1, "Thumb")["v"].toString().toStdString(), Ex("Thumb_12.jpg"));
  EXPECT_EQ(cell(1, "Image")["v"].toString().toStdString(), Ex("Image_12.bmp"));
  EXPECT_EQ(cell(3, "Thumb")["v"].toString().toStdString(), Ex("Thumb_14.gif"));
  EXPECT_TRUE(cell(2, "Thumb")["v"].isNull());  // no picture, no file
  EXPECT_EQ(cell(1, "Info")["v"].toString().replace("_x000D_", "\r"), "Zeile 1\r\nZeile 2\r\n\r\nEnde");
  EXPECT_EQ(ReadFileWhole(Ex("Thumb_12.jpg")), jpeg_);
  EXPECT_EQ(ReadFileWhole(Ex("Image_12.bmp")), bmp_);
  EXPECT_EQ(ReadFileWhole(Ex("Thumb_14.gif")), gif_);
  EXPECT_FALSE(std::filesystem::exists(Ex("Thumb_13.jpg")));
  EXPECT_FALSE(std::filesystem::exists(Ex("Info_12.txt")));  // memos stay texts outside DBF
}

TEST_F(ExchangeTest, CsvShowsDisplayTextsAndKeepsEachRecordOnOneLine) {
  FillItems();
  Export("items", TOfficeType::Csv, Ex("items.csv"));
  const std::string csv = ReadFileWhole(Ex("items.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);
  const TSheet s = ParseCsv(csv, "items.csv");
  ASSERT_EQ(s.rows.size(), 3u);
  auto cell = [&](size_t row, const std::string& col) {
    for (size_t c = 0; c < s.columns.size(); ++c)
      if (s.columns[c].name == col) return std::get<std::string>(s.rows[row][c]);
    return std::string("?");
  };
  EXPECT_EQ(cell(0, "Info"), "Zeile 1°^Zeile 2°^°^Ende");
  EXPECT_EQ(cell(0, "Price_one"), "1.234,50");
  EXPECT_EQ(cell(0, "Weight"), "0,125");
  EXPECT_EQ(cell(1, "Weight"), "1,00");
  EXPECT_EQ(cell(0, "Symbol"), "Wahr");
  EXPECT_EQ(cell(1, "Symbol"), "Falsch");
  EXPECT_EQ(cell(2, "Symbol"), "null");
  EXPECT_EQ(cell(2, "Group1"), "null");
  EXPECT_EQ(cell(0, "Name"), "Müsli \"Spezial\"; grob");
  EXPECT_EQ(cell(0, "Thumb"), Ex("Thumb_12.jpg"));
  EXPECT_EQ(cell(1, "Info"), "");
}

TEST_F(ExchangeTest, DbfWritesEveryMemoIntoASideFileAndExportsItsPath) {
  FillItems();
  Export("items", TOfficeType::Dbf, Ex("items.dbf"));
  const TSheet s = ReadDbf(Ex("items.dbf"));
  ASSERT_EQ(s.rows.size(), 3u);
  size_t info = 0, shortinfo = 0;
  for (size_t c = 0; c < s.columns.size(); ++c) {
    if (s.columns[c].name == "Info") info = c;
    if (s.columns[c].name == "Shortinfo") shortinfo = c;
  }
  EXPECT_EQ(s.rows[0][info], TCell(Ex("Info_12.txt")));
  EXPECT_EQ(ReadFileWhole(Ex("Info_12.txt")), "Zeile 1\r\nZeile 2\r\n\r\nEnde");
  EXPECT_EQ(s.rows[1][info], TCell(Ex("Info_13.txt")));
  EXPECT_EQ(ReadFileWhole(Ex("Info_13.txt")), "");  // an empty memo gives a file too
  EXPECT_EQ(ReadFileWhole(Ex("Shortinfo_13.txt")), "");
  EXPECT_EQ(s.rows[2][shortinfo], TCell(Ex("Shortinfo_14.txt")));
  EXPECT_EQ(ReadFileWhole(Ex("Shortinfo_14.txt")), "a\r\nb");
}

TEST_F(ExchangeTest, TheTypeFollowsEveryChangeAndATableWithoutBlobsWritesNoSideFile) {
  FillItems();
  Insert("itemsdiscount", {{{"Id", I(1)}, {"Percent", F(2.5)}, {"Parent", I(12)}, {"Fromamount", I(10)}}});
  // DBF chosen, then Excel: memos are texts again.
  ExportTypeName = "DBF";
  Export("items", TOfficeType::Excel, Ex("items.xlsx"));
  EXPECT_FALSE(std::filesystem::exists(Ex("Info_12.txt")));
  for (TOfficeType type : {TOfficeType::Excel, TOfficeType::Rtf, TOfficeType::Dbf, TOfficeType::Csv}) {
    std::filesystem::create_directories(Ex("rabatt"));
    Export("itemsdiscount", type, Ex("rabatt/rabatt" + OfficeExtension(type)));
  }
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Ex("rabatt"))) files += e.is_regular_file();
  EXPECT_EQ(files, 5u);  // four files and the DBF's code page file
}

TEST_F(ExchangeTest, RtfExportIsADocumentOfTheRows) {
  FillItems();
  Export("items", TOfficeType::Rtf, Ex("items.rtf"));
  const std::string rtf = ReadFileWhole(Ex("items.rtf"));
  EXPECT_NE(rtf.find("M\\u252?sli"), std::string::npos);
  EXPECT_NE(rtf.find("1.234,50"), std::string::npos);
  EXPECT_NE(rtf.find("Zeile 1\\line Zeile 2"), std::string::npos);
  EXPECT_NE(rtf.find(RtfPathText(Ex("Thumb_12.jpg"))), std::string::npos);
}

// Every file in a folder, hidden temporary files included.
static std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ExchangeTest, AnExportThatFailsOnAFullDiskNamesTheReasonAndLeavesNoFileBehind) {
  FillItems();
  // Unlimited, the side files are small and every main file is larger than the limit.
  constexpr std::uintmax_t kLimit = 1500;
  for (TOfficeType type : {TOfficeType::Excel, TOfficeType::Rtf, TOfficeType::Dbf}) {
    const std::string dir = Ex("ok" + OfficeExtension(type));
    std::filesystem::create_directories(dir);
    Export("items", type, dir + "/items" + OfficeExtension(type));
    for (const std::string& name : FilesIn(dir)) {
      const auto size = std::filesystem::file_size(dir + "/" + name);
      if (name.rfind("items.", 0) == 0 && name != "items.cpg")
        EXPECT_GT(size, kLimit) << name;
      else
        EXPECT_LT(size, kLimit) << name;
    }
  }
  for (TOfficeType type : {TOfficeType::Excel, TOfficeType::Rtf, TOfficeType::Dbf}) {
    SCOPED_TRACE(OfficeExtension(type));
    const std::string dir = Ex("full" + OfficeExtension(type));
    std::filesystem::create_directories(dir);
    std::string message;
    {
      TFileSizeLimit full(kLimit);
      try {
        Export("items", type, dir + "/items" + OfficeExtension(type));
      } catch (const std::exception& e) {
        message = e.what();
      }
    }
    EXPECT_NE(message, "");
    if (type == TOfficeType::Dbf) {
      EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
      EXPECT_EQ(message.find("passt nicht"), std::string::npos) << message;
    }
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
  }
}

// Articles enough that their side files (a picture and two memos each) fill a small
// disk.
void FillManyItems(const std::string& dataDir, int count, const std::string& picture) {
  TTable t;
  t.SetDatabaseName(dataDir);
  t.SetTableName("items");
  t.Open();
  for (int id = 1; id <= count; ++id) {
    t.Append();
    t.FieldByName("Id").SetAsInteger(id);
    t.FieldByName("Name").SetAsString("Artikel " + std::to_string(id));
    t.FieldByName("Info").SetAsString("Beschreibung\r\nvon Artikel " + std::to_string(id));
    t.FieldByName("Shortinfo").SetAsString("kurz");
    t.FieldByName("Thumb").SetValue(TValue{PictureBlobFromFileData(picture)});
    t.Post();
  }
  t.Close();
}

// The hidden temporary files in a folder.
std::vector<std::string> TemporariesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& n : FilesIn(folder))
    if (n.rfind(".vk-", 0) == 0) names.push_back(n);
  return names;
}

// How many descriptors of this process are open on folder or a file in it.
int DescriptorsInto(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && (target == folder || target.rfind(folder + "/", 0) == 0)) ++n;
  }
  return n;
}

// An export that fills the disk gives the system's reason and takes back all it wrote
// at once, while its dialog is still open: no temporary file, no side file, no table
// stays, and the disk has its room again. The dialog can export again.
TEST_F(ExchangeTest, AnExportThatFillsTheDiskTakesBackAllItWroteAtOnce) {
  FillManyItems(Data(), 120, jpeg_);
  for (TOfficeType type : {TOfficeType::Dbf, TOfficeType::Excel, TOfficeType::Csv}) {
    const std::string ext = OfficeExtension(type);
    SCOPED_TRACE(ext);
    const std::string dir = Ex("klein" + ext);
    TSmallDisk disk(dir, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const unsigned long long room = disk.Free();
    const std::string path = dir + "/items" + ext;
    ExportFileName = path;
    ExportTypeName = ExportTypeNameOf(type);
    TTableExport exporter(Data());
    exporter.Stage("items");
    std::string message;
    try {
      exporter.Write(type, path);
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
    EXPECT_EQ(disk.Free(), room);
    EXPECT_EQ(DescriptorsInto(dir), 0) << "the disk could not be taken away";
    // chosen again with room to spare, the same staging exports whole
    const std::string elsewhere = Ex("raum" + ext);
    std::filesystem::create_directories(elsewhere);
    ExportFileName = elsewhere + "/items" + ext;
    exporter.Write(type, ExportFileName);
    exporter.Finish();
    EXPECT_TRUE(std::filesystem::is_regular_file(ExportFileName));
    EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere + "/Thumb_120.jpg"));
    EXPECT_EQ(TemporariesIn(elsewhere), std::vector<std::string>{});
  }
}

// An export killed while it writes leaves its temporary files; the next export into
// that folder removes them once their writer is gone, and leaves those of a writer
// that still runs (stopped here, as a slow export would be) alone.
TEST_F(ExchangeTest, TheNextExportRemovesWhatAKilledOneLeftOnceItsWriterIsGone) {
  FillManyItems(Data(), 40, jpeg_);
  const struct {
    TOfficeType type;
    const char* stopAfterRows;  // "": at the point stopAt
    const char* stopAt;
  } cases[] = {
      {TOfficeType::Dbf, "30", ""},  // among the side files
      {TOfficeType::Csv, "30", ""},
      {TOfficeType::Excel, "", "office-file-written"},  // the table written, not yet named
  };
  for (const auto& c : cases) {
    const std::string ext = OfficeExtension(c.type);
    SCOPED_TRACE(ext);
    const std::string dir = Ex("kill" + ext);
    std::filesystem::create_directories(dir);
    std::vector<std::string> args{VK_EXPORT_CHILD, Data(), "items", ext.substr(1), dir + "/items" + ext};
    if (*c.stopAfterRows) args.emplace_back(c.stopAfterRows);
    std::vector<std::string> env{std::string("VK_STOP_AT=") + c.stopAt};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "VK_STOP_AT=", 11) != 0) env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, VK_EXPORT_CHILD, nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the export ended before its stop";
    const std::vector<std::string> left = TemporariesIn(dir);
    EXPECT_GT(left.size(), 10u);
    if (*c.stopAt)  // the table's own temporary file among them
      EXPECT_EQ(std::count_if(left.begin(), left.end(),
                              [&](const std::string& n) { return n.rfind(".vk-items" + ext + "-", 0) == 0; }),
                1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/items" + ext));

    // its writer still runs: another export into the folder leaves them
    Export("items", c.type, dir + "/zweit" + ext);
    EXPECT_EQ(TemporariesIn(dir), left);
    ::kill(pid, SIGKILL);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // gone now: the next export takes them away, and writes its own files whole
    Export("items", c.type, dir + "/dritt" + ext);
    EXPECT_EQ(TemporariesIn(dir), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/dritt" + ext));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/Thumb_40.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/items" + ext));
  }
}

TEST_F(ExchangeTest, EveryFileOfAnExportGetsTheRightsOfTheUsersUmask) {
  FillItems();
  for (mode_t mask : {022, 027, 002}) {
    const mode_t old = ::umask(mask);
    const std::string dir = Ex("umask" + std::to_string(mask));
    std::filesystem::create_directories(dir);
    for (TOfficeType type : {TOfficeType::Excel, TOfficeType::Rtf, TOfficeType::Dbf, TOfficeType::Csv})
      Export("items", type, dir + "/items" + OfficeExtension(type));
    ::umask(old);
    const auto names = FilesIn(dir);
    EXPECT_GT(names.size(), 10u);  // the four files, the code page file and the side files
    for (const std::string& name : names) {
      struct stat st {};
      ASSERT_EQ(::stat((dir + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << name << " with umask 0" << std::oct << mask;
    }
  }
}
