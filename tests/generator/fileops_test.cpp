/*
 * Checks the generator's file helpers and its page writer against real files in a temporary
 * folder, including read-only files, symbolic links, FIFOs and missing folders. Each test gets its
 * own empty folder from SetUp, which TearDown removes again. The free functions are checked for
 * the boolean or exception they return and for what is left on disk. TPageWriter tests hand over
 * Open/Write/Close and WriteNewFile calls and read the files only after Drain, since writing may
 * still be in progress before that.
 */
#include "files/fileops.h"
#include "generator/pagewriter.h"

#include "shopfixture.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using shopfixture::ReadFile;
using shopfixture::WriteFile;

namespace {

class FileOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test's name, e.g.
    // "vkfileops_1234_RenameNeverReplaces/", so that tests and parallel processes never share a
    // folder; the trailing slash lets tests append file names with a plain +.
    root = (fs::temp_directory_path() / ("vkfileops_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           "/";
    // Clears whatever an earlier process with the same id and test name left behind, so that every
    // test starts empty.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // Links are skipped because fs::permissions follows a link by default and would change its
    // target's mode; every other entry gets owner rights back so that removal is not stopped by
    // the 0444 modes the tests set.
    for (auto& e : fs::recursive_directory_iterator(root))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
  }
  std::string root;
};

// DeleteFileKeepReadOnly is expected to return true only when it removed something: a read-only
// file, a real folder and a missing path give false, while a link is removed itself and not what
// it points to.
TEST_F(FileOpsTest, DeleteKeepsReadOnlyFilesAndFoldersAndRemovesLinksNotTargets) {
  WriteFile(root + "rw.txt", "a");
  WriteFile(root + "ro.txt", "a");
  ::chmod((root + "ro.txt").c_str(), 0444);
  WriteFile(root + "target/x.txt", "keep");
  fs::create_directory_symlink(root + "target", root + "dirlink");
  fs::create_symlink(root + "ro.txt", root + "filelink");
  EXPECT_TRUE(gen::DeleteFileKeepReadOnly(root + "rw.txt"));
  EXPECT_FALSE(gen::DeleteFileKeepReadOnly(root + "ro.txt"));
  EXPECT_FALSE(gen::DeleteFileKeepReadOnly(root + "target"));
  EXPECT_TRUE(gen::DeleteFileKeepReadOnly(root + "dirlink"));
  EXPECT_TRUE(gen::DeleteFileKeepReadOnly(root + "filelink"));
  EXPECT_FALSE(gen::DeleteFileKeepReadOnly(root + "missing"));
  EXPECT_FALSE(fs::exists(root + "rw.txt"));
  EXPECT_TRUE(fs::exists(root + "ro.txt"));
  // The folder's file survives deleting "dirlink", which shows that only the link went.
  EXPECT_EQ(ReadFile(root + "target/x.txt"), "keep");
}

// A link as target is replaced by a regular file holding the copy, so that the file the link
// pointed to is never written through it.
TEST_F(FileOpsTest, CopyReplacesButNeverWritesThroughALinkOrOverAReadOnlyFile) {
  WriteFile(root + "src.gif", "neu");
  WriteFile(root + "ro.gif", "alt");
  ::chmod((root + "ro.gif").c_str(), 0444);
  WriteFile(root + "old.gif", "alt");
  WriteFile(root + "outside.txt", "fremd");
  fs::create_symlink(root + "outside.txt", root + "link.gif");
  EXPECT_TRUE(gen::CopyFileReplacing(root + "src.gif", root + "old.gif"));
  EXPECT_FALSE(gen::CopyFileReplacing(root + "src.gif", root + "ro.gif"));
  EXPECT_TRUE(gen::CopyFileReplacing(root + "src.gif", root + "link.gif"));
  EXPECT_EQ(ReadFile(root + "old.gif"), "neu");
  EXPECT_EQ(ReadFile(root + "ro.gif"), "alt");
  EXPECT_FALSE(fs::is_symlink(root + "link.gif"));
  EXPECT_EQ(ReadFile(root + "link.gif"), "neu");
  EXPECT_EQ(ReadFile(root + "outside.txt"), "fremd");
  // Only regular files are read: a link or a folder as source copies nothing.
  fs::create_symlink(root + "outside.txt", root + "srclink");
  // A link as source gives false even though its target is a regular file.
  EXPECT_FALSE(gen::CopyFileReplacing(root + "srclink", root + "new2"));
  EXPECT_FALSE(gen::CopyFileReplacing(root, root + "new3"));
  EXPECT_FALSE(fs::exists(root + "new2"));
}

// A FIFO in the layout or in the folder the shop goes to: opening it waits for the other
// end for ever, and the generation stood still.
TEST_F(FileOpsTest, CopyRefusesAFifoAsSourceOrTargetWithoutWaitingForTheOtherEnd) {
  WriteFile(root + "src.gif", "neu");
  ASSERT_EQ(::mkfifo((root + "in.gif").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root + "out.gif").c_str(), 0600), 0);
  TWatchdog dog("a copy from or to a FIFO");
  EXPECT_FALSE(gen::CopyFileReplacing(root + "in.gif", root + "new.gif"));
  EXPECT_FALSE(fs::exists(root + "new.gif"));
  try {
    // CopyFileChecked is expected to throw and to name the target path in its message, rather than
    // block on opening the FIFO.
    gen::CopyFileChecked(root + "src.gif", root + "out.gif");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(root + "out.gif"), std::string::npos) << e.what();
  }
  // The FIFO is left in place, not replaced.
  EXPECT_TRUE(fs::is_fifo(root + "out.gif"));
}

TEST_F(FileOpsTest, RenameNeverReplaces) {
  WriteFile(root + "index.htm", "i");
  WriteFile(root + "taken.htm", "t");
  // An existing target makes the rename fail and keeps the target's content.
  EXPECT_FALSE(gen::RenameNoReplace(root + "index.htm", root + "taken.htm"));
  EXPECT_EQ(ReadFile(root + "taken.htm"), "t");
  EXPECT_TRUE(gen::RenameNoReplace(root + "index.htm", root + "start.htm"));
  EXPECT_EQ(ReadFile(root + "start.htm"), "i");
  // After the successful rename the source no longer exists, so a third call fails.
  EXPECT_FALSE(gen::RenameNoReplace(root + "index.htm", root + "again.htm"));
}

TEST_F(FileOpsTest, PathIsInsideResolvesDotsAndLinks) {
  fs::create_directories(root + "proj/template/pages");
  fs::create_directory_symlink(root + "proj/template", root + "alias");
  struct Case {
    std::string path, folder;
    bool inside;
  } cases[] = {
      {root + "proj/template/", root + "proj/template/", true},
      {root + "proj/template", root + "proj/template/", true},
      {root + "proj/template/pages/new/", root + "proj/template/", true},
      {root + "proj/x/../template/pages/", root + "proj/template/", true},
      {root + "alias/pages/", root + "proj/template/", true},
      {root + "proj/templatex/", root + "proj/template/", false},
      {root + "proj/", root + "proj/template/", false},
      {root + "proj/template/", root + "proj/", true},
  };
  // The cases expect whole path components to be compared: "templatex" is not inside "template"; a
  // missing trailing slash, "..", and a link to the folder all still count; the folder itself
  // counts as inside itself.
  for (const Case& c : cases) EXPECT_EQ(gen::PathIsInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}

TEST_F(FileOpsTest, PageFileRefusesReadOnlyFilesAndLinks) {
  WriteFile(root + "ro.htm", "alt");
  ::chmod((root + "ro.htm").c_str(), 0444);
  WriteFile(root + "outside.txt", "fremd");
  fs::create_symlink(root + "outside.txt", root + "link.htm");
  gen::TPageFile f;
  // Open is expected to throw for a read-only file, a link, and a file whose folder does not
  // exist.
  EXPECT_THROW(f.Open(root + "ro.htm"), std::runtime_error);
  EXPECT_THROW(f.Open(root + "link.htm"), std::runtime_error);
  EXPECT_THROW(f.Open(root + "nofolder/x.htm"), std::runtime_error);
  f.Open(root + "ok.htm");
  f.Write("ab");
  f.Write("c");
  f.Close();
  // A second Close must do nothing.
  f.Close();
  EXPECT_EQ(ReadFile(root + "ok.htm"), "abc");
  EXPECT_EQ(ReadFile(root + "ro.htm"), "alt");
  EXPECT_EQ(ReadFile(root + "outside.txt"), "fremd");
  // A page of an earlier run is written over whole, a longer one too.
  WriteFile(root + "old.htm", "ein langer alter Text");
  // Opening truncates: the longer old text leaves no tail behind "neu".
  f.Open(root + "old.htm");
  f.Write("neu");
  f.Close();
  EXPECT_EQ(ReadFile(root + "old.htm"), "neu");
}

TEST_F(FileOpsTest, PageWriterWritesInHandOverOrderAndRaisesTheFirstErrorOnce) {
  WriteFile(root + "ro.htm", "alt");
  ::chmod((root + "ro.htm").c_str(), 0444);
  gen::TPageWriter w;
  for (int i = 0; i < 200; ++i) {
    // i % 50 writes each of 50 names four times, at i, i+50, i+100 and i+150, so the last versions
    // come from i = 150 to 199.
    w.Open(root + "p" + std::to_string(i % 50) + ".htm");
    w.Write("Seite ");
    w.Write(std::to_string(i));
    w.Close();
  }
  w.Drain();
  // Written four times each: the last version stays.
  for (int i = 150; i < 200; ++i)
    EXPECT_EQ(ReadFile(root + "p" + std::to_string(i % 50) + ".htm"), "Seite " + std::to_string(i));

  w.Open(root + "ro.htm");
  w.Write("neu");
  // The read-only file's error may surface either at Drain or at the next Open, so both calls sit
  // in the try block.
  w.Close();  // the error may still be on its way here
  std::string error;
  try {
    w.Drain();
    w.Open(root + "danach.htm");
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("Cannot create file \"" + root + "ro.htm\""), std::string::npos) << error;
  EXPECT_EQ(ReadFile(root + "ro.htm"), "alt");
  // Raised once: the run that reported it may go on writing.
  w.Open(root + "danach.htm");
  w.Write("x");
  w.Close();
  w.Drain();
  EXPECT_EQ(ReadFile(root + "danach.htm"), "x");
}

// Pictures go through the page writer: created under a free name only, in turn with
// the pages, their errors raised as a page's.
TEST_F(FileOpsTest, PageWriterCreatesANewFileOnlyUnderAFreeName) {
  WriteFile(root + "alt.jpg", "alt");
  gen::TPageWriter w;
  // An existing name is left alone: WriteNewFile only creates.
  w.WriteNewFile(root + "alt.jpg", "neu");
  w.WriteNewFile(root + "neu.jpg", std::string(20000, 'j'));
  w.Open(root + "seite.jpg");
  w.Write("Seite");
  w.Close();
  // The page was handed over first and already holds the name, so the picture is not written.
  w.WriteNewFile(root + "seite.jpg", "Bild");  // handed after the page: the page stays
  w.Drain();
  EXPECT_EQ(ReadFile(root + "alt.jpg"), "alt");
  EXPECT_EQ(ReadFile(root + "neu.jpg"), std::string(20000, 'j'));
  EXPECT_EQ(ReadFile(root + "seite.jpg"), "Seite");

  std::string error;
  try {
    w.WriteNewFile(root + "fehlt/bild.jpg", "x");
    w.Drain();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("Cannot create file \"" + root + "fehlt/bild.jpg\""), std::string::npos) << error;
  // A missing folder is not created; the error names the full path.
  EXPECT_FALSE(fs::exists(root + "fehlt"));
}

// Written buffers come back for later files: none of them carries bytes of an earlier one.
TEST_F(FileOpsTest, PageWriterFilesHoldOnlyTheirOwnBytes) {
  gen::TPageWriter w;
  std::vector<std::string> want;
  for (int i = 0; i < 600; ++i) {
    // Every third file is 100000 + i bytes and the others are a few bytes, so a short file can
    // follow a long one in a reused buffer; ASSERT_EQ stops at the first file that shows foreign
    // bytes.
    const std::string text = (i % 3 == 0) ? std::string(100000 + i, 'L') : "kurz " + std::to_string(i);
    want.push_back(text);
    if (i % 2) {
      w.WriteNewFile(root + std::to_string(i) + ".jpg", text);
    } else {
      w.Open(root + std::to_string(i) + ".htm");
      w.Write(text);
      w.Close();
    }
  }
  w.Drain();
  for (int i = 0; i < 600; ++i) ASSERT_EQ(ReadFile(root + std::to_string(i) + (i % 2 ? ".jpg" : ".htm")), want[i]) << i;
}

TEST_F(FileOpsTest, PageWriterKeepsAnUnfinishedPage) {
  {
    gen::TPageWriter w;
    w.Open(root + "halb.htm");
    w.Write("angefangen");
  }  // like a file closed without a word
  // Destroying the writer without Close still leaves the text written so far.
  EXPECT_EQ(ReadFile(root + "halb.htm"), "angefangen");
}

}  // namespace
