/*
 * Exercises TFtw, a callback-driven folder walker, and FtwMatchesMask, its name mask, with each
 * test on a fresh folder under the system temp directory. Tests fill the folder with touch(), set
 * StartPath, Recursive or Filter, and call walk(). walk() installs OnProcessFile to record each
 * reported entry in order, then runs Execute. The recorded order pins down sorting, where "." and
 * ".." appear, which folders are entered, and how a false return or a thrown exception ends the
 * walk.
 */
#include "files/ftw.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FtwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent test processes and tests in separate folders;
    // remove_all first drops anything an earlier run left there.
    root = fs::temp_directory_path() / ("ftw_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
  }
  void touch(const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    // Creates the parent folders first, so "Sub/z.txt" also makes Sub.
    std::ofstream(root / rel) << "x";
  }
  // "Path|Name" per reported entry, Path relative to root ("" for root itself).
  std::vector<std::string> walk(TFtw& w, std::function<bool(const std::string&, const TSearchRec&)> keep = {}) {
    std::vector<std::string> seen;
    const std::string top = root.string();
    // Checks that no path ends in '/'. Stripping the root prefix leaves an empty path for the root
    // itself, which gives "|.".
    w.OnProcessFile = [&](const std::string& path, const TSearchRec& r) {
      EXPECT_TRUE(path.empty() || path.back() != '/');
      seen.push_back(path.substr(top.size()) + "|" + r.Name);
      return keep ? keep(path, r) : true;
    };
    // A StartPath still equal to "/" is pointed at the test root; a test that set its own
    // StartPath keeps it.
    if (w.StartPath == "/") w.StartPath = top;
    w.Execute();
    return seen;
  }
  fs::path root;
};

using V = std::vector<std::string>;

TEST_F(FtwTest, ReportsEachFolderSortedCaseInsensitivelyBeforeItsContents) {
  touch("b.htm");
  touch("A.htm");
  touch("c");
  touch("Sub/z.txt");
  touch("sub2/Y.txt");
  fs::create_directories(root / "Empty");
  TFtw w;
  // Names compare without case, so "A.htm" precedes "b.htm" and "Sub" precedes "sub2". A folder's
  // own ".", ".." and entries follow its name at once, before the parent's next name.
  EXPECT_EQ(walk(w), (V{"|.", "|..", "|A.htm", "|b.htm", "|c", "|Empty", "/Empty|.", "/Empty|..", "|Sub", "/Sub|.",
                        "/Sub|..", "/Sub|z.txt", "|sub2", "/sub2|.", "/sub2|..", "/sub2|Y.txt"}));
}

TEST_F(FtwTest, EmptyFolderGivesDotAndDotDot) {
  TFtw w;
  EXPECT_EQ(walk(w), (V{"|.", "|.."}));
}

TEST_F(FtwTest, NonRecursiveListsOnlyTheStartFolder) {
  touch("a/b.txt");
  touch("c.txt");
  TFtw w;
  w.Recursive = false;
  EXPECT_EQ(walk(w), (V{"|.", "|..", "|a", "|c.txt"}));
}

TEST_F(FtwTest, FalseEndsTheFolderListingAndSkipsTheSubfolder) {
  touch("a/x/deep.txt");
  touch("a/y.txt");
  touch("a/zz.txt");
  touch("b.txt");
  TFtw w;
  // Returning false for "x" ends only the listing of "a": y.txt and zz.txt are never reported, yet
  // the root goes on with b.txt.
  auto seen = walk(w, [](const std::string&, const TSearchRec& r) { return r.Name != "x"; });
  // "x" is reported but neither entered nor followed by the rest of "a".
  EXPECT_EQ(seen, (V{"|.", "|..", "|a", "/a|.", "/a|..", "/a|x", "|b.txt"}));
}

TEST_F(FtwTest, TrailingSlashGivesTheSameWalk) {
  touch("s/f.txt");
  TFtw a, b;
  a.StartPath = root.string();
  b.StartPath = root.string() + "/";
  EXPECT_EQ(walk(a), walk(b));
}

TEST_F(FtwTest, LinkIsReportedButNeverEntered) {
  const fs::path outside = root.string() + "_outside";
  fs::create_directories(outside);
  std::ofstream(outside / "secret.txt") << "x";
  fs::create_directory_symlink(outside, root / "link");
  touch("real/f.txt");
  TFtw w;
  int linkAttr = -1;
  auto seen = walk(w, [&](const std::string&, const TSearchRec& r) {
    if (r.Name == "link") linkAttr = r.Attr;
    return true;
  });
  fs::remove_all(outside);
  EXPECT_EQ(seen, (V{"|.", "|..", "|link", "|real", "/real|.", "/real|..", "/real|f.txt"}));
  // The link's attribute is faSymLink alone, with no faDirectory, although its target is a folder.
  EXPECT_EQ(linkAttr, faSymLink);
}

TEST_F(FtwTest, AttributesMarkFoldersAndReadOnlyEntries) {
  touch("ro.txt");
  touch("rw.txt");
  fs::create_directories(root / "dir");
  fs::create_directories(root / "rodir");
  ::chmod((root / "ro.txt").c_str(), 0444);
  ::chmod((root / "rodir").c_str(), 0555);
  TFtw w;
  w.Recursive = false;
  std::map<std::string, int> attr;
  walk(w, [&](const std::string&, const TSearchRec& r) {
    attr[r.Name] = r.Attr;
    return true;
  });
  ::chmod((root / "rodir").c_str(), 0755);
  EXPECT_EQ(attr["ro.txt"], faReadOnly);
  EXPECT_EQ(attr["rw.txt"], 0);
  EXPECT_EQ(attr["dir"], faDirectory);
  // The 0444 file yields faReadOnly, the 0555 folder faDirectory | faReadOnly, and the writable
  // file 0.
  EXPECT_EQ(attr["rodir"], faDirectory | faReadOnly);
}

TEST_F(FtwTest, MaskAppliesToFilesAndFolders) {
  touch("a.htm");
  touch("b.HTM");
  touch("c.txt");
  touch("d.htm/inner.htm");
  touch("sub/e.htm");
  TFtw w;
  w.Filter = "*.htm";
  // The mask is matched without case and against folders too. "sub" fails it and is never entered,
  // while "d.htm" passes and is entered. "." and ".." fail "*.htm" and are not reported.
  EXPECT_EQ(walk(w), (V{"|a.htm", "|b.HTM", "|d.htm", "/d.htm|inner.htm"}));
}

TEST(FtwMask, Wildcards) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"readme", "*.*", true},      {".", "*.*", true},          {"a.b.c", "*.c", true},
      {"abc.txt", "a?c.*", true},   {"ac.txt", "a?c.*", false},  {"abc", "abc.*", true},
      {"ABC.TXT", "abc.txt", true}, {"abc.txt", "*.htm", false}, {"x", "", false},
  };
  // "*.*" matches a name with no dot, and "abc.*" matches "abc". "?" needs exactly one character,
  // and an empty mask matches nothing.
  for (const Case& c : cases) EXPECT_EQ(FtwMatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST_F(FtwTest, MissingStartFolderGivesNoEntries) {
  TFtw w;
  w.StartPath = root.string() + "/nothere";
  EXPECT_TRUE(walk(w).empty());
}

TEST_F(FtwTest, RefusesMissingCallbackAndEmptyStartPath) {
  TFtw w;
  w.StartPath = root.string();
  try {
    w.Execute();
    FAIL();
  } catch (const EFtwException& e) {
    EXPECT_STREQ(e.what(), "TFtw : OnProcessFile function has not been assigned");
  }
  int calls = 0;
  w.OnProcessFile = [&](const std::string&, const TSearchRec&) { return ++calls, true; };
  w.StartPath.clear();
  EXPECT_THROW(w.Execute(), EFtwException);
  EXPECT_EQ(calls, 0);
}

TEST_F(FtwTest, CallbackErrorEndsTheWholeWalk) {
  touch("a/x.txt");
  touch("b.txt");
  TFtw w;
  w.StartPath = root.string();
  int calls = 0;
  w.OnProcessFile = [&](const std::string&, const TSearchRec& r) {
    ++calls;
    if (r.Name == "x.txt") throw std::runtime_error("stop");
    return true;
  };
  // The callback's exception passes out of Execute and ends the whole walk, so b.txt is never
  // reported.
  EXPECT_THROW(w.Execute(), std::runtime_error);
  EXPECT_EQ(calls, 6);  // ., .., a, a/., a/.., a/x.txt
}

}  // namespace
