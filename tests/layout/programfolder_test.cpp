// What the build lays out beside the program for the shop: the layout set with
// its preview, the standard database with its demo backup, and the default
// project's demo shop.
#include "database/dataset.h"
#include "database/pictureblob.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <zip.h>
#include <unzip.h>

namespace fs = std::filesystem;

namespace {

// Paths are formed by appending directly to this value, so it must end with a path separator.
const std::string kProgramDir = VK_PROGRAM_DIR;

// Opens the table read-only and closes it in the destructor, so each table stays open only for its
// enclosing scope.
struct TOpen {
  TOpen(const std::string& dir, const std::string& table) {
    t.SetDatabaseName(dir);
    t.SetTableName(table);
    t.SetReadOnly(true);
    t.Open();
  }
  ~TOpen() { t.Close(); }
  TTable t;
};

// Every picture of a graphic field decodes; returns the classes seen.
std::set<std::string> CheckPictures(TTable& t, const char* field) {
  std::set<std::string> classes;
  for (t.First(); !t.Eof(); t.Next()) {
    const std::string bytes = t.FieldByName(field).AsBytes();
    // Records with an empty picture are skipped; they add no class and cause no failure.
    if (bytes.empty()) continue;
    // The class is recorded before the decode check, so a picture that fails to decode still
    // counts toward the returned set.
    classes.insert(ReadPictureBlob(bytes).className);
    EXPECT_FALSE(PictureBlobImage(bytes).isNull()) << t.TableName() << " " << field << " record " << t.RecNo();
  }
  return classes;
}

TEST(ProgramFolder, LayoutSetStandardWithItsPreview) {
  const std::string set = kProgramDir + "templates/Standard/";
  EXPECT_TRUE(fs::is_regular_file(set + "index.htm"));
  EXPECT_TRUE(fs::is_regular_file(set + "pages/order.php"));
  QImage preview(QString::fromStdString(set + "preview.jpg"));
  ASSERT_FALSE(preview.isNull());
  EXPECT_GE(preview.width(), 200);
}

TEST(ProgramFolder, StandardDatabaseHoldsContentsAndAttributePictures) {
  const std::string stdb = kProgramDir + "stdb/";
  {
    TOpen c(stdb, "content.db");
    // Ids go into a set, so the comparison below checks which distinct ids exist, not how many
    // records there are.
    std::set<std::int64_t> ids;
    for (c.t.First(); !c.t.Eof(); c.t.Next()) {
      ids.insert(c.t.FieldByName("Id").AsInteger());
      EXPECT_FALSE(c.t.FieldByName("Name").AsString().empty());
      EXPECT_FALSE(c.t.FieldByName("Text").AsString().empty());
    }
    // the ids the layout "Standard" asks for
    EXPECT_EQ(ids, (std::set<std::int64_t>{1, 2, 3, 4, 5}));
  }
  TOpen a(stdb, "attributs.db");
  EXPECT_GE(a.t.RecordCount(), 4);
  // An exact match: a missing or an extra picture class fails the test.
  EXPECT_EQ(CheckPictures(a.t, "Thumb"), (std::set<std::string>{"TBitmap", "TGIFImage", "TJPEGImage"}));
}

TEST(ProgramFolder, DemoBackupHoldsEveryTableUnderItsBareName) {
  unzFile z = unzOpen64((kProgramDir + "stdb/demo.zip").c_str());
  ASSERT_NE(z, nullptr);
  std::set<std::string> names;
  // The walk ends when unzGoToNextFile returns something other than UNZ_OK, such as the end of the
  // list.
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    char name[256];
    unz_file_info64 info;
    ASSERT_EQ(unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    // Every entry must be stored deflated.
    EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED));
    names.insert(name);
  }
  unzClose(z);
  // Each name is kept exactly as stored, so a table inside a folder, such as "x/items.db", would
  // not match the bare names checked below.
  EXPECT_EQ(names.size(), 18u);
  for (const char* n : {"items.db", "groups.db", "options.db", "attributs.db", "content.db", "ftp.db"})
    EXPECT_TRUE(names.count(n)) << n;
}

TEST(ProgramFolder, NewProjectArchiveHoldsTablesLayoutAndBackupFolder) {
  const std::string zipPath = kProgramDir + "new.zip";
  if (!fs::exists(kProgramDir + "projekt.vk2")) GTEST_SKIP() << "the default project tool is not part of the build yet";
  unzFile z = unzOpen64(zipPath.c_str());
  ASSERT_NE(z, nullptr);
  std::set<std::string> names;
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    char name[256];
    // No file info is needed here, so nullptr is passed and only the name is filled.
    ASSERT_EQ(unzGetCurrentFileInfo64(z, nullptr, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
    names.insert(name);
  }
  unzClose(z);
  int tables = 0;
  for (const std::string& n : names)
    tables += n.rfind("data/", 0) == 0 && n.size() > 8 && n.substr(n.size() - 3) == ".db";
  EXPECT_EQ(tables, 18);
  for (const char* n : {"data/options.db", "template/index.htm", "template/pages/wi.php", "backup/liesmich.txt"})
    EXPECT_TRUE(names.count(n)) << n;
  // Entry names must use forward slashes.
  for (const std::string& n : names) EXPECT_EQ(n.find('\\'), std::string::npos) << n;
}

TEST(ProgramFolder, DefaultProjectHoldsTheDemoShop) {
  const std::string data = kProgramDir + "projekt/data/";
  if (!fs::exists(data + "items.db")) GTEST_SKIP() << "the default project tool is not part of the build yet";
  EXPECT_TRUE(fs::is_regular_file(kProgramDir + "projekt/template/index.htm"));
  TOpen items(data, "items.DB");
  EXPECT_GE(items.t.RecordCount(), 40);
  int startpage = 0, second = 0, third = 0, attribute = 0, input = 0;
  for (items.t.First(); !items.t.Eof(); items.t.Next()) {
    // Booleans add as 0 or 1, and each non-null group field counts as one article.
    startpage += items.t.FieldByName("Startpage").AsBoolean();
    second += !items.t.FieldByName("Group1").IsNull();
    third += !items.t.FieldByName("Group2").IsNull();
    attribute += !items.t.FieldByName("Attribut").IsNull();
    input += items.t.FieldByName("Input").AsBoolean();
  }
  EXPECT_GE(startpage, 4);
  EXPECT_GE(second, 5);
  EXPECT_GE(third, 5);
  EXPECT_GE(attribute, 10);
  EXPECT_GE(input, 1);
  // CheckPictures starts again from First, so it can run right after the counting loop.
  EXPECT_GE(CheckPictures(items.t, "Thumb").size(), 2u);
  EXPECT_GE(CheckPictures(items.t, "Image").size(), 2u);
  TOpen groups(data, "groups.DB");
  int maxLevel = 0;
  for (groups.t.First(); !groups.t.Eof(); groups.t.Next())
    maxLevel = std::max<int>(maxLevel, static_cast<int>(groups.t.FieldByName("Level").AsInteger()));
  EXPECT_EQ(maxLevel, 2);  // three levels
  for (const char* t : {"variants.db", "variantslist.DB", "itemsdiscount.db", "images.db", "shipping.db",
                        "dispatchamount.db", "dispatchweight.DB", "dispatchprice.DB", "discountamount.db",
                        "discountweight.DB", "discountprice.DB", "hidden.db", "content.db", "attributs.db"}) {
    // Each table is opened and closed within one iteration.
    TOpen x(data, t);
    EXPECT_GT(x.t.RecordCount(), 0) << t;
  }
  TOpen images(data, "images.db");
  // The result is ignored; only the decode expectations inside CheckPictures matter here.
  CheckPictures(images.t, "Image");
  TOpen options(data, "options.DB");
  for (const char* f :
       {"Company", "Ordermail", "HAREGNO", "Registername", "Aufsichtname", "Vertretung", "Bank", "EUUSTID", "Policy"})
    EXPECT_FALSE(options.t.FieldByName(f).AsString().empty()) << f;
  EXPECT_GE(options.t.FieldByName("Maxitems").AsInteger(), 1);
}

}  // namespace

namespace {

TEST(ProgramFolder, TheLegalTextEditorsDocumentIsAPdf) {
  std::ifstream in(kProgramDir + "widerruf.pdf", std::ios::binary);
  ASSERT_TRUE(in) << kProgramDir << "widerruf.pdf";
  std::string head(5, '\0');
  // If the file is shorter than 5 bytes, the remaining characters of head stay zero and the
  // comparison fails.
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_GT(fs::file_size(kProgramDir + "widerruf.pdf"), 1000u);
}

}  // namespace
