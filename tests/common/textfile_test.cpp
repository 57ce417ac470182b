#include "common/textfile.h"
#include "tests/common/filesizelimit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(WriteFileReplacing, ReplacesTheFileKeepsItsRightsAndWritesThroughALink) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString() + "/";
  WriteFileReplacing(dir + "agb.txt", "alt");
  ASSERT_EQ(::chmod((dir + "agb.txt").c_str(), 0640), 0);
  WriteFileReplacing(dir + "agb.txt", "neu\r\n");
  EXPECT_EQ(ReadWholeFile(dir + "agb.txt"), "neu\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "agb.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  fs::create_symlink(dir + "agb.txt", dir + "link.txt");
  WriteFileReplacing(dir + "link.txt", "über den Verweis");
  EXPECT_TRUE(fs::is_symlink(dir + "link.txt"));
  EXPECT_EQ(ReadWholeFile(dir + "agb.txt"), "über den Verweis");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"agb.txt", "link.txt"}));
}

// A full disk or a missing folder: the error names the file and the reason, the old
// file stays whole and no temporary file is left.
TEST(WriteFileReplacing, AFailedWriteSaysWhyAndLeavesTheOldFile) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString() + "/";
  WriteFileReplacing(dir + "daten.csv", "alt");
  const std::string big(1 << 20, 'x');
  std::string why;
  {
    TFileSizeLimit full(64 * 1024);
    try {
      WriteFileReplacing(dir + "daten.csv", big);
    } catch (const std::runtime_error& e) {
      why = e.what();
    }
  }
  EXPECT_NE(why.find(dir + "daten.csv"), std::string::npos) << why;
  EXPECT_NE(why.find(std::strerror(EFBIG)), std::string::npos) << why;
  EXPECT_EQ(ReadWholeFile(dir + "daten.csv"), "alt");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"daten.csv"}));

  try {
    WriteFileReplacing(dir + "fehlt/daten.csv", "x");
    ADD_FAILURE() << "written into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
}
