/*
 * Tests the text file writer and the cleanup of its temporaries. WriteFileReplacing replaces a
 * file's content, keeps its permission bits and writes through a symbolic link to the link's
 * target. On failure it throws a runtime_error that names the file and the errno text, and it
 * leaves the old file whole with no temporary beside it. RemoveDeadWritersTemporaries deletes
 * regular files whose names have the writer-temporary form and carry the process id of a writer
 * that has ended. It returns how many it removed.
 */
#include "common/textfile.h"
#include "tests/common/filesizelimit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sorted, so the lists compare the same whatever order the directory yields. Hidden names such as
// leftover temporaries are included.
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
  // A mode other than the usual default shows that the replacement keeps 0640 rather than taking a
  // fresh file's mode.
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
  // The link stays a link, and no temporary file is left beside the two names.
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
    // Caps the file size for this scope, so writing 1 MiB fails with EFBIG. The cap ends before
    // the checks, so the reads that follow are not affected.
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

// Only what carries the temporary name of a writer that no longer runs goes: not the
// files of a running writer (this one, the parent of this test), not names of
// another form, not folders or links of such a name.
TEST(RemoveDeadWritersTemporaries, RemovesOnlyTheFilesOfWritersThatAreGone) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString() + "/";
  // a writer that has ended: a child, reaped
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  // The parent of the test process is still running, so its id stands for a live writer.
  const std::string gone = std::to_string(child), parent = std::to_string(::getppid());
  // Names of the form .vk-<name>-<pid>-<suffix>. The name part may hold dashes and digits itself,
  // as in .vk-a-b-7-, and the pid is still the field before the last dash.
  const std::vector<std::string> removed = {".vk-Info_1.txt-" + gone + "-1", ".vk-items.xlsx-" + gone + "-Ab3xZ9.xlsx",
                                            ".vk-a-b-7-" + gone + "-12", ".vk-agb.txt-" + gone + "-q1W2e3"};
  // Each kept name breaks one part of the form. They cover a live writer (this process through
  // TempStemBeside, and the parent), no leading dot, an empty suffix, a pid with a non-digit, an
  // empty name, pid 0, and a plain file name.
  const std::vector<std::string> kept = {TempStemBeside("Info_2.txt") + "1",
                                         ".vk-Info_3.txt-" + parent + "-1",
                                         "vk-Info_4.txt-" + gone + "-1",
                                         ".vk-Info_5.txt-" + gone + "-",
                                         ".vk-Info_6.txt-x" + gone + "-1",
                                         ".vk--" + gone + "-1",
                                         ".vk-Info_7.txt-0-1",
                                         "Info_1.txt"};
  for (const auto& n : removed) WriteFileReplacing(dir + n, "x");
  for (const auto& n : kept) WriteFileReplacing(dir + n, "x");
  ASSERT_EQ(::mkdir((dir + ".vk-ordner-" + gone + "-1").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("Info_1.txt", (dir + ".vk-link-" + gone + "-1").c_str()), 0);
  // Exactly the four removed names count. The folder and the link of matching names stay.
  EXPECT_EQ(RemoveDeadWritersTemporaries(dir), removed.size());
  std::vector<std::string> want = kept;
  want.push_back(".vk-ordner-" + gone + "-1");
  want.push_back(".vk-link-" + gone + "-1");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(dir), want);
  // A missing folder gives 0 rather than an exception.
  EXPECT_EQ(RemoveDeadWritersTemporaries(dir + "fehlt/"), 0u);
}
