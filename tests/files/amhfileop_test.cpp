/*
 * Tests TAMHFileOp, which copies, moves, renames and deletes files named in semicolon-separated
 * path lists, against a real temporary folder for each test. A test builds a tree under root, runs
 * Execute or ExecutePaths, and then compares folders through Tree, which turns every entry into
 * one string so that whole trees compare as sets. Many trees hold symbolic links into
 * root/outside, and ExpectOutsideIntact then proves that nothing reachable only through a link was
 * deleted or overwritten. A failure shows as Execute returning false, with ErrorText naming the
 * path or the reason.
 */
#include "files/amhfileop.h"

#include "tests/generator/shopfixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;
using shopfixture::ReadFile;
using shopfixture::WriteFile;

namespace {

class FileOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs and different tests apart, and the
    // trailing "/" lets paths be built by plain concatenation.
    root = (fs::temp_directory_path() / ("vkamhfileop_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           "/";
    // Clears anything left behind by an earlier run that never reached TearDown.
    fs::remove_all(root);
    fs::create_directories(root);
    // Outside every tree: what a link may point at and must survive.
    WriteFile(root + "outside/keep.txt", "keep");
  }
  void TearDown() override { fs::remove_all(root); }

  // Every entry below folder as "name" (file: "name=content", link: "name->").
  std::set<std::string> Tree(const std::string& folder) {
    std::set<std::string> out;
    // The iterator does not follow directory links by default, so a link into outside appears as
    // one "name->" entry and not as its contents. is_symlink is tested before is_directory because
    // is_directory follows the link.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), folder).string();
      if (it->is_symlink())
        out.insert(rel + "->");
      else if (it->is_directory())
        out.insert(rel + "/");
      else
        out.insert(rel + "=" + ReadFile(it->path().string()));
    }
    return out;
  }
  // Both a deleted keep.txt and an overwritten keep.txt make this set differ.
  void ExpectOutsideIntact() { EXPECT_EQ(Tree(root + "outside"), (std::set<std::string>{"keep.txt=keep"})); }

  // A set with files, a hidden file, nested folders and two links leading outside.
  void MakeSet(const std::string& set) {
    WriteFile(set + "index.htm", "index");
    WriteFile(set + ".hidden", "h");
    WriteFile(set + "pages/ru.php", "ru");
    WriteFile(set + "images/icons/a.gif", "gif");
    fs::create_directory_symlink(root + "outside", set + "dirlink");
    fs::create_symlink(root + "outside/keep.txt", set + "filelink");
  }

  // Delete needs no target, so to and flags default to empty.
  TAMHFileOp Op(TFileOp op, const std::string& from, const std::string& to = {}, TFileOpFlags flags = {}) {
    TAMHFileOp f;
    f.Operation = op;
    f.FilesFrom = from;
    f.FilesTo = to;
    f.Flags = flags;
    return f;
  }

  std::string root;
};

TEST_F(FileOpTest, FlagsGiveTheShellValuesAndPathListsSplitAtSemicolons) {
  TAMHFileOp f;
  f.Flags = {TFileOpFlag::fofMultiDestFiles, TFileOpFlag::fofNoConfirmation, TFileOpFlag::fofNoConfirmMkDir,
             TFileOpFlag::fofSilent};
  // The four flags together give one combined shell value.
  EXPECT_EQ(f.ShellFlags(), 0x215u);
  f.Flags = {TFileOpFlag::fofAllowUndo,         TFileOpFlag::fofConfirmMouse,   TFileOpFlag::fofFilesOnly,
             TFileOpFlag::fofRenameOnCollision, TFileOpFlag::fofSimpleProgress, TFileOpFlag::fofWantMappingHandle};
  // The expected value is written as the OR of one bit per flag, so ShellFlags sets a separate bit
  // for each of these six flags.
  EXPECT_EQ(f.ShellFlags(), 0x40u | 0x2u | 0x80u | 0x8u | 0x100u | 0x20u);
  EXPECT_EQ(TAMHFileOp::SplitPaths("/a/b;/c d/*.*;;/e;"), (std::vector<std::string>{"/a/b", "/c d/*.*", "/e"}));
}

TEST_F(FileOpTest, DeleteOfAWildcardEmptiesTheFolderWithoutFollowingLinks) {
  const std::string set = root + "set/";
  MakeSet(set);
  // "*.*" also takes ".hidden" and the dotless folders and links, yet the folder "set" itself
  // stays.
  auto f = Op(TFileOp::foDelete, set + "*.*", {}, {TFileOpFlag::fofNoConfirmation, TFileOpFlag::fofSilent});
  ASSERT_TRUE(f.Execute()) << f.ErrorText();
  EXPECT_TRUE(fs::is_directory(set));
  EXPECT_TRUE(fs::is_empty(set));
  ExpectOutsideIntact();
}

TEST_F(FileOpTest, DeleteNeverWorksThroughALink) {
  fs::create_directory_symlink(root + "outside", root + "linked");
  // The folder given is a link: nothing is deleted behind it.
  auto f = Op(TFileOp::foDelete, root + "linked/*.*");
  // A wildcard below a linked folder is refused as a whole, and the error names the link.
  EXPECT_FALSE(f.Execute());
  EXPECT_NE(f.ErrorText().find("linked"), std::string::npos) << f.ErrorText();
  ExpectOutsideIntact();
  // The link named itself goes, as a link.
  auto g = Op(TFileOp::foDelete, root + "linked");
  ASSERT_TRUE(g.Execute()) << g.ErrorText();
  // symlink_status looks at the link itself; exists on the path alone would follow the link to
  // outside, which still exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "linked")));
  ExpectOutsideIntact();
}

TEST_F(FileOpTest, FilesOnlyLeavesFoldersAndPatternsSelectByName) {
  const std::string set = root + "set/";
  MakeSet(set);
  // With fofFilesOnly the top-level files and links go, while both folders keep everything inside
  // them.
  auto f = Op(TFileOp::foDelete, set + "*.*", {}, {TFileOpFlag::fofFilesOnly});
  ASSERT_TRUE(f.Execute()) << f.ErrorText();
  EXPECT_EQ(Tree(set),
            (std::set<std::string>{"pages/", "pages/ru.php=ru", "images/", "images/icons/", "images/icons/a.gif=gif"}));
  // "*.PHP" still matches "ru.php", so patterns compare names without regard to case.
  auto g = Op(TFileOp::foDelete, set + "pages/*.PHP");
  ASSERT_TRUE(g.Execute()) << g.ErrorText();
  EXPECT_TRUE(fs::is_empty(set + "pages"));
}

TEST_F(FileOpTest, CopyOfAWildcardBringsTheWholeTreeAndLeavesLinksOut) {
  const std::string set = root + "set/";
  MakeSet(set);
  // Moved 48 hours back, so a kept time cannot be mistaken for a copy's fresh write time.
  const auto mtime = fs::last_write_time(set + "pages/ru.php") - std::chrono::hours(48);
  fs::last_write_time(set + "pages/ru.php", mtime);
  // Neither "new" nor "deeper" exists yet; both are created during the copy.
  auto f = Op(TFileOp::foCopy, set + "*.*", root + "new/deeper/", {TFileOpFlag::fofNoConfirmMkDir});
  ASSERT_TRUE(f.Execute()) << f.ErrorText();
  EXPECT_EQ(Tree(root + "new/deeper"),
            (std::set<std::string>{"index.htm=index", ".hidden=h", "pages/", "pages/ru.php=ru", "images/",
                                   "images/icons/", "images/icons/a.gif=gif"}));
  EXPECT_EQ(fs::last_write_time(root + "new/deeper/pages/ru.php"), mtime);
  // Both links are left out and reported by their full source paths.
  EXPECT_EQ(std::set<std::string>(f.Skipped().begin(), f.Skipped().end()),
            (std::set<std::string>{set + "dirlink", set + "filelink"}));
  ExpectOutsideIntact();
}

TEST_F(FileOpTest, CopyReplacesLinksAtTheTargetInsteadOfWritingThroughThem) {
  const std::string set = root + "set/";
  WriteFile(set + "keep.txt", "new");
  WriteFile(set + "sub/x.txt", "x");
  const std::string target = root + "target/";
  fs::create_directories(target);
  // The target already holds a file link and a folder link into outside; the copy must replace
  // them with a real file and a real folder rather than write into outside.
  fs::create_symlink(root + "outside/keep.txt", target + "keep.txt");
  fs::create_directory_symlink(root + "outside", target + "sub");
  auto f = Op(TFileOp::foCopy, set + "*.*", target);
  ASSERT_TRUE(f.Execute()) << f.ErrorText();
  EXPECT_EQ(Tree(target), (std::set<std::string>{"keep.txt=new", "sub/", "sub/x.txt=x"}));
  ExpectOutsideIntact();
}

TEST_F(FileOpTest, SeveralSourcesSeparatedBySemicolons) {
  WriteFile(root + "a/one.txt", "1");
  WriteFile(root + "b/two.txt", "2");
  WriteFile(root + "b/sub/three.txt", "3");
  struct Case {
    const char* name;
    std::string from, to;
    TFileOpFlags flags;
    // a and b are the expected Tree listings of ta and tb after the copy.
    std::set<std::string> a, b;  // what the targets "ta" and "tb" hold afterwards
  } cases[] = {
      {"one target for both",
       root + "a/one.txt;" + root + "b/*.*",
       root + "ta/",
       {},
       {"one.txt=1", "two.txt=2", "sub/", "sub/three.txt=3"},
       {}},
      {"one target each",
       root + "a/*.*;" + root + "b/sub",
       root + "ta/;" + root + "tb/",
       {TFileOpFlag::fofMultiDestFiles},
       {"one.txt=1"},
       {"sub/", "sub/three.txt=3"}},
      {"a new name per source",
       root + "a/one.txt;" + root + "b/two.txt",
       root + "ta/uno.txt;" + root + "tb/due.txt",
       {TFileOpFlag::fofMultiDestFiles},
       {"uno.txt=1"},
       {"due.txt=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both targets are recreated for every case, so results never pile up from one case to the
    // next.
    fs::remove_all(root + "ta");
    fs::remove_all(root + "tb");
    fs::create_directories(root + "ta");
    fs::create_directories(root + "tb");
    auto f = Op(TFileOp::foCopy, c.from, c.to, c.flags);
    ASSERT_TRUE(f.Execute()) << f.ErrorText();
    EXPECT_EQ(Tree(root + "ta"), c.a);
    EXPECT_EQ(Tree(root + "tb"), c.b);
  }
  // The sources are untouched.
  EXPECT_EQ(Tree(root + "b"), (std::set<std::string>{"two.txt=2", "sub/", "sub/three.txt=3"}));
}

TEST_F(FileOpTest, PathsGivenWholeKeepTheirSemicolons) {
  // "x" beside "x;y": a path split at its ";" would reach it.
  WriteFile(root + "x/keep.txt", "keep");
  // The source folder's name holds ";", and so does the target "x;y", with a folder "x" beside it.
  MakeSet(root + "set;1/");
  TAMHFileOp copy = Op(TFileOp::foCopy, "", "");
  // ExecutePaths takes ready lists, so neither name is split; FilesFrom and FilesTo stay empty.
  ASSERT_TRUE(copy.ExecutePaths({root + "set;1/*.*"}, {root + "x;y/"})) << copy.ErrorText();
  EXPECT_EQ(Tree(root + "x;y"), (std::set<std::string>{".hidden=h", "index.htm=index", "pages/", "pages/ru.php=ru",
                                                       "images/", "images/icons/", "images/icons/a.gif=gif"}));
  TAMHFileOp del = Op(TFileOp::foDelete, "");
  // The delete removes "x;y" while "x" keeps its file, which shows the path stayed whole.
  ASSERT_TRUE(del.ExecutePaths({root + "x;y"}, {})) << del.ErrorText();
  EXPECT_FALSE(fs::exists(root + "x;y"));
  EXPECT_EQ(Tree(root + "x"), (std::set<std::string>{"keep.txt=keep"}));
  EXPECT_TRUE(fs::exists(root + "set;1/index.htm"));
  ExpectOutsideIntact();
}

TEST_F(FileOpTest, FailuresAreReportedAndNamed) {
  WriteFile(root + "set/a.txt", "a");
  WriteFile(root + "afile", "f");
  struct Case {
    const char* name;
    TFileOp op;
    // named is the text that ErrorText must contain: a path or a reason such as "inside" or "No
    // target".
    std::string from, to, named;
  } cases[] = {
      {"missing source folder", TFileOp::foCopy, root + "gone/*.*", root + "t/", root + "gone"},
      {"missing source file", TFileOp::foCopy, root + "set/b.txt", root + "t/", root + "set/b.txt"},
      {"target inside the source", TFileOp::foCopy, root + "set/*.*", root + "set/copy/", "inside"},
      {"folder inside itself", TFileOp::foCopy, root + "set", root + "set/", "inside"},
      {"target below a file", TFileOp::foCopy, root + "set/*.*", root + "afile/x/", root + "afile/x"},
      {"no target", TFileOp::foCopy, root + "set/*.*", "", "No target"},
      {"no source", TFileOp::foDelete, "", "", "No source"},
      {"missing file to delete", TFileOp::foDelete, root + "set/b.txt", "", root + "set/b.txt"},
      {"delete of the root", TFileOp::foDelete, "/", "", "/"},
      {"rename onto an existing name", TFileOp::foRename, root + "set/a.txt", root + "afile", root + "set/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = Op(c.op, c.from, c.to);
    EXPECT_FALSE(f.Execute());
    EXPECT_NE(f.ErrorText().find(c.named), std::string::npos) << f.ErrorText();
  }
  // After all ten failures set still holds only a.txt and afile is unchanged, so none of these
  // cases changed anything.
  EXPECT_EQ(Tree(root + "set"), (std::set<std::string>{"a.txt=a"}));
  EXPECT_EQ(ReadFile(root + "afile"), "f");
}

TEST_F(FileOpTest, RenameOnCollisionGivesANewNameAndReportsTheMapping) {
  WriteFile(root + "set/a.txt", "new");
  WriteFile(root + "t/a.txt", "old");
  WriteFile(root + "t/a - Kopie.txt", "older");
  auto f = Op(TFileOp::foCopy, root + "set/*.*", root + "t/",
              {TFileOpFlag::fofRenameOnCollision, TFileOpFlag::fofWantMappingHandle});
  ASSERT_TRUE(f.Execute()) << f.ErrorText();
  // "a - Kopie.txt" is taken as well, so the new copy becomes "a - Kopie (2).txt" and both older
  // files stay.
  EXPECT_EQ(Tree(root + "t"), (std::set<std::string>{"a.txt=old", "a - Kopie.txt=older", "a - Kopie (2).txt=new"}));
  ASSERT_EQ(f.NameMappings().size(), 1u);
  // Only the renamed file is listed, paired with its new full path.
  EXPECT_EQ(f.NameMappings()[0].second, root + "t/a - Kopie (2).txt");
}

TEST_F(FileOpTest, MoveAndRename) {
  WriteFile(root + "set/a.txt", "a");
  WriteFile(root + "set/sub/b.txt", "b");
  WriteFile(root + "t/sub/old.txt", "old");
  // Moving into t merges set/sub with the existing t/sub and keeps old.txt; set itself stays
  // behind, empty.
  auto f = Op(TFileOp::foMove, root + "set/*.*", root + "t/");
  ASSERT_TRUE(f.Execute()) << f.ErrorText();
  EXPECT_TRUE(fs::is_empty(root + "set"));
  EXPECT_EQ(Tree(root + "t"), (std::set<std::string>{"a.txt=a", "sub/", "sub/b.txt=b", "sub/old.txt=old"}));
  // The new name "z.txt" has no folder and lands beside the source in t.
  auto g = Op(TFileOp::foRename, root + "t/a.txt", "z.txt");
  ASSERT_TRUE(g.Execute()) << g.ErrorText();
  EXPECT_EQ(ReadFile(root + "t/z.txt"), "a");
  EXPECT_FALSE(fs::exists(root + "t/a.txt"));
}

}  // namespace
