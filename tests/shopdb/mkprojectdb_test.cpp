/*
 * Runs the MKPROJECTDB program on a fresh temporary folder and checks what it writes. The fixture
 * makes a new directory before each test and deletes it afterwards. Run passes that directory,
 * with a trailing slash, and an optional stamp path, and returns the program's exit code. Company
 * and SetCompany reach into the written options table through a TTable of their own. The tests
 * cover three things: the default project's files and values, a second run without a stamp, and
 * the stamp rule under which an edited project survives.
 */
#include "database/dataset.h"
#include "database/shoptables.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>

namespace fs = std::filesystem;

namespace {

class MkProjectDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array rather than
    // a string literal.
    char tmpl[] = "/tmp/vk-mkprojectdb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir_, ec);
  }
  int Run(const std::string& stamp = {}) {
    QStringList args{QString::fromStdString(dir_ + "/")};
    if (!stamp.empty()) args << QString::fromStdString(stamp);
    // QProcess::execute gives the program's exit code, or a negative value when it cannot be
    // started or crashes, so only 0 counts as success.
    return QProcess::execute(MKPROJECTDB, args);
  }
  std::string Company() {
    TTable t;
    t.SetDatabaseName(dir_ + "/projekt/data/");
    t.SetTableName("options");
    t.Open();
    return t.FieldByName("Company").AsString();
  }
  void SetCompany(const std::string& name) {
    TTable t;
    t.SetDatabaseName(dir_ + "/projekt/data/");
    t.SetTableName("options");
    t.Open();
    t.Edit();
    t.FieldByName("Company").SetAsString(name);
    t.Post();
  }
  std::string dir_;
};

TEST_F(MkProjectDb, WritesTheDefaultProject) {
  ASSERT_EQ(Run(), 0);
  const std::string data = dir_ + "/projekt/data/";
  std::vector<std::string> files;
  // directory_iterator yields entries in no fixed order, so both lists are sorted before
  // comparing.
  for (const auto& e : fs::directory_iterator(data)) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  std::vector<std::string> expected;
  // Whatever the case of the extension in a definition's fileName, the program must write the stem
  // followed by a lowercase ".db".
  for (const TTableDef& t : ShopTableDefs()) expected.push_back(TableStem(t.fileName) + ".db");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);

  struct stat st {};
  ASSERT_EQ(stat((data + "ftp.db").c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits; the ftp table, which holds the Password
  // field, must be readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TTable options;
  options.SetDatabaseName(data);
  options.SetTableName("options.DB");
  options.Open();
  ASSERT_EQ(options.RecordCount(), 1);
  EXPECT_EQ(options.FieldByName("Tax").AsFloat(), 19);
  EXPECT_EQ(options.FieldByName("Stdcur").AsString(), "EUR");
  EXPECT_EQ(options.FieldByName("Maxitems").AsInteger(), 10);
  EXPECT_EQ(options.FieldByName("Startname").AsString(), "index.htm");
  for (const char* f : {"Maxthumbwidth", "Maxthumbheight", "Maximgwidth", "Maximgheight"})
    EXPECT_GT(options.FieldByName(f).AsInteger(), 0) << f;
  options.Close();

  TTable ftp;
  ftp.SetDatabaseName(data);
  ftp.SetTableName("ftp.db");
  ftp.Open();
  EXPECT_EQ(ftp.RecordCount(), 1);
  EXPECT_TRUE(ftp.FieldByName("Password").IsNull());
  ftp.Close();

  std::ifstream in(dir_ + "/projekt.vk2", std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is read in binary mode so that the CRLF ending is compared byte for byte: the file
  // holds its own full path and nothing else.
  EXPECT_EQ(content, dir_ + "/projekt.vk2\r\n");
}

TEST_F(MkProjectDb, SecondRunReplacesTheTablesWhole) {
  ASSERT_EQ(Run(), 0);
  // A file the program never writes is planted between two stampless runs; its disappearance shows
  // the data folder is replaced rather than merged.
  std::ofstream(dir_ + "/projekt/data/stray.db") << "x";
  ASSERT_EQ(Run(), 0);
  EXPECT_FALSE(fs::exists(dir_ + "/projekt/data/stray.db"));
  // After the rebuild, "data" must be the only entry under projekt.
  for (const auto& e : fs::directory_iterator(dir_ + "/projekt"))
    EXPECT_TRUE(e.path().filename() == "data") << e.path();
}

// With a stamp, the user's project stays until the tables' definitions change or a
// table is missing.
TEST_F(MkProjectDb, KeepsAnEditedProjectWhileTheTablesAreCurrent) {
  const std::string stamp = dir_ + "/stamp";
  ASSERT_EQ(Run(stamp), 0);
  SetCompany("Muster GmbH");
  // The stamp still matches the current definitions and every table exists, so this run must leave
  // the edited Company alone.
  ASSERT_EQ(Run(stamp), 0);
  EXPECT_EQ(Company(), "Muster GmbH");

  // Removing a single table is enough to make the next run rebuild, which resets Company to its
  // empty default.
  fs::remove(dir_ + "/projekt/data/images.db");
  ASSERT_EQ(Run(stamp), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/projekt/data/images.db"));
  EXPECT_EQ(Company(), "");

  SetCompany("Muster GmbH");
  // Overwriting the stamp with other text makes it disagree with the current definitions, which
  // forces a rebuild.
  std::ofstream(stamp) << "older definitions\n";
  ASSERT_EQ(Run(stamp), 0);
  EXPECT_EQ(Company(), "");
}

}  // namespace
