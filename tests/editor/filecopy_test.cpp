// The file copier on real folders.
#include "tests/support/fakeuiport.h"
#include "editor/filecopy.h"
#include "editor/ui/hauptform.h"
#include "tests/common/filesizelimit.h"
#include "tests/common/ziptools.h"
#include "tests/editor/editortest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

class FileCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The trailing slash lets each test append a relative name directly, as in root +
    // "a/eins.txt"; every path in these tests is built from it.
    root = tmp.path().toStdString() + "/";
    // Errors are collected in order instead of being shown, so tests can check their exact text
    // and count.
    copier.OnError = [this](TFileCopyNew&, const std::string& text) { errors.push_back(text); };
    // Off here because most tests set no Memo; the no-memo test shows that leaving it on without
    // one reports an error for each copied file.
    copier.ShowProgressOnMemo = false;
  }

  // Lists every entry below folder, folders as well as files, as sorted forward-slash paths
  // relative to it, so an expected tree can be written as a literal vector; a folder that does not
  // exist gives an empty list.
  static std::vector<std::string> Tree(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      names.push_back(e.path().lexically_relative(folder).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Builds the summary error that follows a specific cause, with the source and target patterns
  // exactly as they were set.
  std::string Failed(const std::string& src, const std::string& tgt) {
    return "Execution failed :\r\n\r\n" + src + " -> " + tgt;
  }

  QTemporaryDir tmp;
  std::string root;
  TFakeUiPort ui;
  TFileCopyNew copier;
  std::vector<std::string> errors;
};

TEST_F(FileCopyTest, WildcardCopiesEveryFileAndSubFolderReadmeWithoutDotIncluded) {
  // The source holds two top-level files, one with no dot in its name, a 40000-byte random file
  // one level down and an empty file two levels down.
  WriteBytes(root + "a/eins.txt", "1");
  WriteBytes(root + "a/README", "lies");
  WriteBytes(root + "a/sub/zwei.db", RandomBytes(40000));
  WriteBytes(root + "a/sub/tiefer/drei", "");
  struct Case {
    bool sub;
    std::vector<std::string> tree;
  };
  // With sub-folders the target gets the whole tree including the folders themselves; without,
  // only the two top-level files; in both cases README matches *.* although it has no dot.
  for (const Case& c : {Case{true, {"README", "eins.txt", "sub", "sub/tiefer", "sub/tiefer/drei", "sub/zwei.db"}},
                        Case{false, {"README", "eins.txt"}}}) {
    // Each case gets its own target, so the second run does not see the first run's files; neu/
    // does not exist beforehand, so the copier has to create the folder chain.
    const std::string target = root + (c.sub ? "mit" : "ohne") + "/neu/";
    std::vector<std::string> memo;
    copier.Memo = [&](const std::string& line) { memo.push_back(line); };
    copier.ShowProgressOnMemo = true;
    copier.IncludeSubFolders = c.sub;
    copier.SourceFile = root + "a/*.*";
    copier.TargetFile = target + "egal.*";  // the name part plays no part
    copier.Execute();
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_TRUE(copier.Succeeded());
    EXPECT_EQ(Tree(target), c.tree);
    EXPECT_EQ(ReadBytes(target + "README"), "lies");
    // The random file is compared in full, byte for byte.
    if (c.sub) EXPECT_EQ(ReadBytes(target + "sub/zwei.db"), ReadBytes(root + "a/sub/zwei.db"));
    // In byte order README would come first, since 'R' is below 'e'; eins.txt coming first shows
    // the case-blind order ("eins" before "readme").
    EXPECT_EQ(memo.front(), "Ok - " + root + "a/eins.txt");  // sorted without regard to case
  }
}

TEST_F(FileCopyTest, TargetInsideTheSourceIsRefusedWhateverItsName) {
  WriteBytes(root + "a/1.txt", "1");
  WriteBytes(root + "a/sub/2.txt", "2");
  // alias points at a, so alias/c lies inside the source under another name.
  fs::create_directory_symlink(root + "a", root + "alias");
  copier.IncludeSubFolders = true;
  // Three spellings of a folder inside the source: plain, through the directory link, and through
  // a .. that leads back into a; each must be caught once the path is resolved.
  for (const std::string& target : {root + "a/b/*.*", root + "alias/c/*.*", root + "a/x/../d/*.*"}) {
    SCOPED_TRACE(target);
    errors.clear();
    copier.SourceFile = root + "a/*.*";
    copier.TargetFile = target;
    copier.Execute();
    // Exactly two errors: the recursion message first, then the summary.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "ERROR : folder recursion\r\n\r\nCan't copy !");
    EXPECT_EQ(errors[1], Failed(root + "a/*.*", target));
    EXPECT_FALSE(copier.Succeeded());
  }
  // The file met before the sub-folder is copied; nothing recursed.
  EXPECT_EQ(ReadBytes(root + "a/b/1.txt"), "1");
  EXPECT_FALSE(fs::exists(root + "a/b/sub"));
}

TEST_F(FileCopyTest, AFileIsNotCopiedOnItselfUnderAnyName) {
  WriteBytes(root + "a/f.txt", "inhalt");
  fs::create_directory_symlink(root + "a", root + "alias");
  // The same file reached by its own path, by a .. detour and through the directory link; all
  // three count as the file itself.
  for (const std::string& target : {root + "a/f.txt", root + "a/../a/f.txt", root + "alias/f.txt"}) {
    errors.clear();
    copier.SourceFile = root + "a/f.txt";
    copier.TargetFile = target;
    copier.Execute();
    ASSERT_EQ(errors.size(), 2u) << target;
    EXPECT_EQ(errors[0], "Error !!!\r\nI can't copy " + root + "a/f.txt on itself");
    EXPECT_EQ(errors[1], Failed(root + "a/f.txt", target));
    // The source is read again after each attempt, so any write to the target before the check
    // would show here as lost content.
    EXPECT_EQ(ReadBytes(root + "a/f.txt"), "inhalt");
  }
}

TEST_F(FileCopyTest, OverwriteQuestionOfTheMainWindowAnsweredEachWay) {
  EnsureApp();
  // The form's own copier is used, so its overwrite handler asks the question through the UI port.
  THauptForm form(THauptForm::TDataModulCalls{});
  TFileCopyNew& fcopy = form.fcopy;
  WriteBytes(root + "a/x.txt", "neu");
  WriteBytes(root + "a/y.txt", "y");
  struct Case {
    std::optional<TModalResult> answer;  // none: no overwrite handler at all
    const char* x;
    bool y;  // the later file of the folder copied
  };
  int n = 0;
  for (const Case& c :
       {Case{TModalResult::Yes, "neu", true}, Case{TModalResult::No, "alt", false}, Case{std::nullopt, "alt", false}}) {
    // Targets t0, t1 and t2, each seeded with an old x.txt, so every run meets an existing file.
    const std::string target = root + "t" + std::to_string(n++) + "/";
    WriteBytes(target + "x.txt", "alt");
    ui.calls.clear();
    // One queued answer for the one question; the no-handler case queues none because nothing is
    // asked.
    if (c.answer) ui.answers = {*c.answer};
    TFileCopyNew::TOnOverriding saved = fcopy.OnOverriding;
    if (!c.answer) fcopy.OnOverriding = nullptr;
    fcopy.SourceFile = root + "a/*.*";
    fcopy.TargetFile = target + "*.*";
    fcopy.Execute();
    // The handler is put back after Execute, so the form's copier is unchanged for the next case.
    fcopy.OnOverriding = saved;
    EXPECT_EQ(ReadBytes(target + "x.txt"), c.x);
    EXPECT_EQ(fs::exists(target + "y.txt"), c.y);
    const auto questions = ui.Boxes(TMsgDlgType::Confirmation);
    ASSERT_EQ(questions.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      // The question names the file in the target, not the source.
      EXPECT_NE(questions[0].text.find(target + "x.txt"), std::string::npos);
      EXPECT_EQ(questions[0].buttons, TMsgDlgButtons::YesNo);
    }
    // Only the top level's failure shows, in a plain box: no text of its own for the kept file.
    const auto shown = ui.CallsOf("ShowMessage");
    if (c.y) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, Failed(root + "a/*.*", target + "*.*"));
    }
  }
}

TEST_F(FileCopyTest, ProgressEmptyFilesLinksAndMissingNames) {
  // An empty file: progress has no bytes to count, yet the copy must still end at 100.
  WriteBytes(root + "leer", "");
  std::vector<std::pair<int, int>> progress;
  // Each report is checked to stay at or below 100, and the last one must be exactly 100 and 100.
  copier.OnCopyProgress = [&](TFileCopyNew&, std::uint16_t r, std::uint16_t w) { progress.emplace_back(r, w); };
  ASSERT_TRUE(copier.CopyOneFile(root + "leer", root + "leer2"));
  EXPECT_TRUE(fs::exists(root + "leer2"));
  EXPECT_EQ(fs::file_size(root + "leer2"), 0u);
  for (const auto& [r, w] : progress) EXPECT_LE(std::max(r, w), 100);
  EXPECT_EQ(progress.back(), std::make_pair(100, 100));

  progress.clear();
  // 49157 bytes, a few bytes past a multiple of 16384, so the copy has to handle a short
  // remainder.
  WriteBytes(root + "gross", RandomBytes(16384 * 3 + 5));
  ASSERT_TRUE(copier.CopyOneFile(root + "gross", root + "gross2"));
  EXPECT_EQ(ReadBytes(root + "gross2"), ReadBytes(root + "gross"));
  // Read progress never goes back from one report to the next.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(progress.back(), std::make_pair(100, 100));

  // A link in the source tree is neither followed nor copied; the copy goes on
  // without it and names it.
  WriteBytes(root + "geheim/passwort.txt", "geheim");
  WriteBytes(root + "q/a.txt", "a");
  WriteBytes(root + "q/c.txt", "c");
  // b-link sorts between a.txt and c.txt, so the copy has to go on past it to reach c.txt.
  fs::create_directory_symlink(root + "geheim", root + "q/b-link");
  errors.clear();
  copier.IncludeSubFolders = true;
  copier.SourceFile = root + "q/*.*";
  // A target with no name part, only the folder.
  copier.TargetFile = root + "z/";
  copier.Execute();
  EXPECT_EQ(Tree(root + "z"), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(copier.Succeeded());
  // The link is reported by its source path and is not counted as an error.
  EXPECT_EQ(copier.Skipped(), std::vector<std::string>{root + "q/b-link"});

  struct Case {
    std::string source, target, error;
  };
  // An empty source, an empty target and a missing source file each fail with a first message of
  // their own.
  for (const Case& c : {Case{"", "x", "I can't copy\r\nSource File name missing"},
                        Case{"x", "", "I can't copy\r\nTarget File name missing"},
                        Case{root + "fehlt.txt", root + "f2.txt",
                             root + "fehlt.txt missing or corrupted or opened for exclusive use"}}) {
    errors.clear();
    copier.SourceFile = c.source;
    copier.TargetFile = c.target;
    copier.Execute();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], c.error);
  }
  // Three failures but one beep, so only the missing file beeps and the two empty names do not.
  EXPECT_EQ(ui.CallsOf("Beep").size(), 1u);  // the missing source

  // No match: nothing made, nothing reported.
  errors.clear();
  copier.SourceFile = root + "q/*.xyz";
  copier.TargetFile = root + "nichts/*.*";
  copier.Execute();
  EXPECT_TRUE(errors.empty());
  // Folders are made only for a file that is copied, so a pattern with no match creates none.
  EXPECT_FALSE(fs::exists(root + "nichts"));
}

TEST_F(FileCopyTest, WithoutAMemoEveryCopiedFileReportsTheMissingMemo) {
  WriteBytes(root + "a/1", "1");
  WriteBytes(root + "a/2", "2");
  TFileCopyNew fresh;  // the defaults: ShowProgressOnMemo on, no memo
  std::vector<std::string> texts;
  fresh.OnError = [&](TFileCopyNew&, const std::string& t) { texts.push_back(t); };
  fresh.SourceFile = root + "a/*.*";
  fresh.TargetFile = root + "b/";
  fresh.Execute();
  // Two files copied and two messages, so the missing-memo error comes once for each copied file,
  // not once per run.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            "Error : you must assign an exsisting TMemo to memo property,\r\nbefore setting ShowProgressOnMemo = True");
  // The files are still copied despite the error.
  EXPECT_EQ(ReadBytes(root + "b/2"), "2");
}

// Links anywhere in the tree and special files are left out and named; a pipe is
// never opened (it would wait for a writer for ever); the folders keep their modes.
TEST_F(FileCopyTest, LinksAndSpecialFilesAreLeftOutAndFoldersKeepTheirModes) {
  WriteBytes(root + "p/data/options.db", "tabelle");
  WriteBytes(root + "p/data/z.db", "z");
  WriteBytes(root + "p/template/index.htm", "seite");
  WriteBytes(root + "aussen/geheim.txt", "geheim");
  ASSERT_EQ(::mkfifo((root + "p/data/a-pipe").c_str(), 0600), 0);
  // A file link inside a sub-folder and a folder link at the top level, both pointing outside p.
  fs::create_symlink(root + "aussen/geheim.txt", root + "p/template/b-link.txt");
  fs::create_directory_symlink(root + "aussen", root + "p/c-ordner");
  // Modes that differ from each other, so the target folders can match them only by copying them.
  fs::permissions(root + "p/data", fs::perms(0700));
  fs::permissions(root + "p/template", fs::perms(0750));
  copier.IncludeSubFolders = true;
  copier.SourceFile = root + "p/*.*";
  copier.TargetFile = root + "k/*.*";
  copier.Execute();
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Neither the pipe nor either link appears, and nothing from aussen.
  EXPECT_EQ(Tree(root + "k"),
            (std::vector<std::string>{"data", "data/options.db", "data/z.db", "template", "template/index.htm"}));
  std::vector<std::string> skipped = copier.Skipped();
  // Sorted before comparing, because the test does not depend on the order in which the walk finds
  // the skipped entries.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped,
            (std::vector<std::string>{root + "p/c-ordner", root + "p/data/a-pipe", root + "p/template/b-link.txt"}));
  EXPECT_EQ(fs::status(root + "k/data").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root + "k/template").permissions(), fs::perms(0750));
}

// A disk that fills up: one German message with the system's reason, the copy ends
// there, and no half file is left.
TEST_F(FileCopyTest, AFullDiskGivesOneGermanMessageWithTheReason) {
  WriteBytes(root + "p/data/gross.db", RandomBytes(300000));
  WriteBytes(root + "p/data/klein.db", "k");
  // index.htm sits in a folder the walk reaches after data, so its absence below shows that the
  // copy stopped.
  WriteBytes(root + "p/template/index.htm", RandomBytes(300000));
  copier.IncludeSubFolders = true;
  copier.SourceFile = root + "p/*.*";
  copier.TargetFile = root + "k/*.*";
  {
    // Going by the EFBIG expected below, writes past 100000 bytes fail while full exists; the
    // inner scope ends the limit before the assertions read files.
    TFileSizeLimit full(100000);
    copier.Execute();
  }
  // One error only: no summary line follows, unlike the other failures.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Die Datei " + root + "k/data/gross.db konnte nicht geschrieben werden: " +
                           std::strerror(EFBIG) + "\r\nDas Kopieren wurde abgebrochen.");
  EXPECT_FALSE(copier.Succeeded());
  // The partly written gross.db is removed rather than left behind.
  EXPECT_FALSE(fs::exists(root + "k/data/gross.db"));
  EXPECT_FALSE(fs::exists(root + "k/template"));
}

}  // namespace
