#include "generator/buildrun.h"

#include "common/asciicase.h"
#include "common/globals.h"
#include "database/shoptables.h"
#include "shopfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using shopfixture::ReadFile;
using shopfixture::WriteFile;

namespace {

std::set<std::string> TreeOf(const std::string& dir) {
  std::set<std::string> out;
  if (!fs::exists(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    out.insert(e.path().string().substr(dir.size()) + (e.is_directory() ? "/" : ""));
  return out;
}

class BuildRunTest : public ::testing::Test {
 protected:
  BuildRunTest() : shop(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  void SetUp() override {
    out = shop.root + "out/";
    shop.Options({{"Maxitems", std::int64_t{4}}, {"Startname", std::string("index.htm")}});
  }

  // Groups: 1 "Obst" (3 articles), 2 "Leer" (none), 3 without name (1 article),
  // 7 "Mehr" (10 articles, two of them only through Group1 / Group2).
  void AddShopRows() {
    shop.Add("groups", {{{"Id", std::int64_t{1}},
                         {"Parent", std::int64_t{-1}},
                         {"Name", std::string("Obst")},
                         {"Sindex", std::int64_t{1}}},
                        {{"Id", std::int64_t{2}},
                         {"Parent", std::int64_t{-1}},
                         {"Name", std::string("Leer")},
                         {"Sindex", std::int64_t{2}}},
                        {{"Id", std::int64_t{3}}, {"Parent", std::int64_t{-1}}, {"Sindex", std::int64_t{3}}},
                        {{"Id", std::int64_t{7}},
                         {"Parent", std::int64_t{-1}},
                         {"Name", std::string("Mehr")},
                         {"Sindex", std::int64_t{4}}}});
    addItem(11, 1, "Kiwi", "K-3", 3.0);
    addItem(12, 1, "Apfel", "K-1", 2.0);
    addItem(13, 1, "Birne", "K-2", 1.0);
    addItem(21, 3, "Ohne", "O-1", 1.0);
    for (int i = 0; i < 8; ++i) addItem(30 + i, 7, "M" + std::to_string(i), "M-" + std::to_string(i), i);
    addItem(40, 1, "Zweitgruppe", "Z-1", 9.0, 7, 0);
    addItem(41, 1, "Drittgruppe", "Z-2", 9.5, 0, 7);
  }
  void addItem(int id, int parent, const std::string& name, const std::string& no, double price, int g1 = 0,
               int g2 = 0) {
    shop.Add("items", {{{"Id", std::int64_t{id}},
                        {"Parent", std::int64_t{parent}},
                        {"Name", name},
                        {"Itemno", no},
                        {"Price_one", price},
                        {"Group1", std::int64_t{g1}},
                        {"Group2", std::int64_t{g2}},
                        {"Startpage", id == 12}}});
  }

  // Starts a run the way the menus do: flags, page creation, target, the whole run.
  void Run(TBuildRun& run, bool clear) {
    run.State().OutputDir = out;
    run.State().ClearOutputDir = clear;
    run.ShowInformation = [this](const std::string& s) { infos.push_back(s); };
    run.OpenDocument = [this](const std::string& s) { opened.push_back(s); };
    run.OnUpload = [this] { ++uploads; };
    run.OnProgress = [this](int pos, int max) {
      EXPECT_GE(max, 0);
      lastMax = max;
      lastPos = pos;
    };
    run.RunWholeBuild();
  }
  void Run(bool clear = true) {
    TBuildRun run(ProjectDir, ProgramDir);
    Run(run, clear);
    afterRun = run.AfterRun();
    log = run.Log;
  }

  shopfixture::TempShop shop;
  std::string out;
  std::vector<std::string> infos, opened, log;
  int uploads = 0, lastMax = -1, lastPos = -1;
  TAfterRun afterRun = TAfterRun::None;
};

// The run's copies are the schema's, in its order (the order templates' data names are
// matched in), open on their files and indexes with the stored fields of their file and
// then their calculated fields, each of those with its handler; the named copies are
// the copies of their name.
TEST_F(BuildRunTest, CopiesAreTheSchemasInRunOrder) {
  TBuildRun run(ProjectDir, ProgramDir);
  const std::vector<TBuildCopy>& schema = ShopBuildCopies();
  ASSERT_EQ(run.Tables().size(), schema.size());
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const TBuildCopy& c = schema[i];
    TTable& t = *run.Tables()[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.Name(), c.name);
    EXPECT_EQ(run.FindTable(AsciiUpper(c.name)), &t);
    EXPECT_EQ(t.TableName(), c.tableName);
    EXPECT_EQ(t.IndexName(), c.indexName);
    EXPECT_EQ(t.ReadOnly(), c.readOnly);
    EXPECT_TRUE(t.Active());
    std::vector<std::string> want;
    for (const TFieldDef& f : ShopTableDef(c.tableName).fields) want.push_back(f.name);
    want.insert(want.end(), c.calcFields.begin(), c.calcFields.end());
    std::vector<std::string> got;
    for (int f = 0; f < t.FieldCount(); ++f) got.push_back(t.Fields(f).FieldName());
    EXPECT_EQ(got, want);
    EXPECT_EQ(static_cast<bool>(t.OnCalcFields), !c.calcFields.empty());
  }
  // Each named copy is the one of its name.
#define NAMED(m) std::pair<std::string, TTable*>(#m, &run.m)
  for (const auto& [name, t] :
       {NAMED(groups), NAMED(items), NAMED(itemsdiscount), NAMED(variants), NAMED(variantslist), NAMED(images),
        NAMED(shipping), NAMED(dispatcham), NAMED(dispatchwe), NAMED(dispatchpr), NAMED(discountam), NAMED(discountwe),
        NAMED(discountpr), NAMED(options), NAMED(content), NAMED(attributs), NAMED(hidden)})
    EXPECT_EQ(t->Name(), name);
#undef NAMED
}

TEST_F(BuildRunTest, MirrorsTheLayoutRunsTemplatesAndCopiesTheRest) {
  shop.Layout("index.htm", "Start<macro name=\"optionsName\"/>seite");
  shop.Layout("pages/main.htm", "<if name=\"x\">Haupt</if name=\"x\">");
  shop.Layout("pages/Style.Css", "body{}");
  shop.Layout("pages/deep/er/note.NFO", "n");
  shop.Layout("img/logo.gif", std::string("GIF89a<macro name=\"x\"/>\0\1", 24));
  shop.Layout("README", "<macro name=\"x\"/>");
  shop.Layout("script.php5", "<macro name=\"x\"/>");
  fs::create_directories(shop.projectDir + "template/empty");
  Run();

  EXPECT_EQ(TreeOf(out), (std::set<std::string>{"README", "empty/", "img/", "img/logo.gif", "index.htm", "pages/",
                                                "pages/Style.Css", "pages/deep/", "pages/deep/er/",
                                                "pages/deep/er/note.NFO", "pages/main.htm", "script.php5"}));
  EXPECT_EQ(ReadFile(out + "index.htm"), "Startseite\r\n");
  EXPECT_EQ(ReadFile(out + "pages/main.htm"), "Haupt\r\n");
  EXPECT_EQ(ReadFile(out + "pages/Style.Css"), "body{}\r\n");
  // Copied byte for byte, tags and all.
  EXPECT_EQ(ReadFile(out + "img/logo.gif"), ReadFile(shop.projectDir + "template/img/logo.gif"));
  EXPECT_EQ(ReadFile(out + "README"), "<macro name=\"x\"/>");
  EXPECT_EQ(ReadFile(out + "script.php5"), "<macro name=\"x\"/>");
  // One log line per file, in walk order (sorted, folders where they stand).
  EXPECT_EQ(log, (std::vector<std::string>{"Erstelle: img/logo.gif", "Erstelle: index.htm",
                                           "Erstelle: pages/deep/er/note.NFO", "Erstelle: pages/main.htm",
                                           "Erstelle: pages/Style.Css", "Erstelle: README", "Erstelle: script.php5"}));
  EXPECT_EQ(lastPos, lastMax);
  EXPECT_EQ(opened, (std::vector<std::string>{out + "index.htm"}));
  EXPECT_EQ(afterRun, TAfterRun::StartPage);
  EXPECT_TRUE(infos.empty());
  EXPECT_FALSE(BuildRunActive());
}

// The log names what the shop gets and nothing else: not the layout's own files that
// stay out, not the attribute picture list (run for its pictures only), not a
// template name that is no regular file.
TEST_F(BuildRunTest, TheLogNamesOnlyTheFilesTheRunWrites) {
  shop.Layout("index.htm", "Start");
  shop.Layout("pages/attributs.txt",
              "<repeat name=\"attributs\"><macro name=\"attributsId\"/></repeat name=\"attributs\">");
  shop.Layout("pages/wi.php", "Widerruf");
  shop.Layout("pages/ru.php", "Rückgabe");
  shop.Layout("preview.jpg", "picture of the layout");
  shop.Layout("pages/agb.htm", "AGB");
  ASSERT_EQ(::mkfifo((shop.projectDir + "template/pages/rohr.htm").c_str(), 0600), 0);
  fs::create_directory_symlink(shop.projectDir + "template/pages", shop.projectDir + "template/verweis.htm");
  Run();
  EXPECT_EQ(log, (std::vector<std::string>{"Erstelle: index.htm", "Erstelle: pages/agb.htm"}));
  for (const std::string& line : log) {
    const std::string rel = line.substr(std::string("Erstelle: ").size());
    EXPECT_TRUE(fs::is_regular_file(out + rel)) << rel;
  }
  EXPECT_EQ(TreeOf(out), (std::set<std::string>{"index.htm", "pages/", "pages/agb.htm"}));
}

TEST_F(BuildRunTest, ItemTemplatesRunPerNamedGroupWithArticles) {
  AddShopRows();
  for (const char* t : {"items.htm", "itemsna.htm", "itemsno.htm", "itemspr.htm"}) shop.Layout(t, t);
  shop.Layout("Items.htm", "gross");        // other letter case: an ordinary template
  shop.Layout("pages/items.htm", "unten");  // in a sub-folder: an ordinary template
  Run();

  std::set<std::string> tree = TreeOf(out);
  // Groups 2 (no articles) and 3 (no name) get nothing.
  EXPECT_EQ(tree, (std::set<std::string>{"Items.htm", "groups/", "groups/g_1/", "groups/g_1/images/",
                                         "groups/g_1/items12.htm", "groups/g_1/itemsna1.htm", "groups/g_1/itemsno1.htm",
                                         "groups/g_1/itemspr1.htm", "groups/g_7/", "groups/g_7/images/",
                                         "groups/g_7/items41.htm", "groups/g_7/itemsna1.htm", "groups/g_7/itemsno1.htm",
                                         "groups/g_7/itemspr1.htm", "pages/", "pages/items.htm"}));
  EXPECT_EQ(ReadFile(out + "groups/g_1/itemsna1.htm"), "itemsna.htm\r\n");
  EXPECT_EQ(ReadFile(out + "Items.htm"), "gross\r\n");
  // 4 groups + list pages (2 + 1 + 3, the nameless group counted too) + 14 articles + 6 files - 3.
  EXPECT_EQ(lastMax, 27);
}

// A layout's page for its folders ("groups/index.html", run like any template) goes
// into every folder the run makes for a group and its picture folder, so no web
// server lists them; a layout without it gives them none.
TEST_F(BuildRunTest, GroupFoldersGetTheLayoutsFolderPage) {
  AddShopRows();
  shop.Layout("itemsna.htm", "Liste");
  shop.Layout("groups/index.html", "<macro name=\"optionsName\"/>Keine Seite");
  shop.Layout("images/index.html", "Bilder");
  Run();
  EXPECT_EQ(TreeOf(out), (std::set<std::string>{"groups/", "groups/index.html", "groups/g_1/", "groups/g_1/index.html",
                                                "groups/g_1/images/", "groups/g_1/images/index.html",
                                                "groups/g_1/itemsna1.htm", "groups/g_7/", "groups/g_7/index.html",
                                                "groups/g_7/images/", "groups/g_7/images/index.html",
                                                "groups/g_7/itemsna1.htm", "images/", "images/index.html"}));
  for (const char* f : {"groups/index.html", "groups/g_1/index.html", "groups/g_7/images/index.html"})
    EXPECT_EQ(ReadFile(out + f), "Keine Seite\r\n") << f;
  EXPECT_EQ(ReadFile(out + "images/index.html"), "Bilder\r\n");
  // the page is the run's own: a second run into the same folder writes it again
  fs::remove(shop.projectDir + "template/groups/index.html");
  fs::remove_all(out);
  Run();
  EXPECT_FALSE(fs::exists(out + "groups/g_1/index.html"));
  EXPECT_TRUE(fs::exists(out + "groups/g_1/itemsna1.htm"));
}

TEST_F(BuildRunTest, ListPagesAreNumberedAndCountedPerGroup) {
  AddShopRows();
  shop.Layout("itemsna.htm", "<repeat name=\"l\">x</repeat name=\"l\">");
  TBuildRun run(ProjectDir, ProgramDir);
  std::vector<int> pageCounts;
  // A loop that breaks the page after every pass, PageCount pages per group.
  run.mlreport.OnLoopIteration = [&](TElMLGen* e, int k, const std::string&, TStringParameters&, bool& done) {
    if (!done) return;
    pageCounts.push_back(run.State().PageCount);
    if (e->LoopCounter(k) < run.State().PageCount) {
      done = false;
      e->NewPage();
    }
  };
  Run(run, true);
  // 10 articles at 4 per page in group 7 (8 own, one each through Group1 and Group2).
  EXPECT_TRUE(fs::exists(out + "groups/g_7/itemsna3.htm"));
  EXPECT_FALSE(fs::exists(out + "groups/g_7/itemsna4.htm"));
  EXPECT_TRUE(fs::exists(out + "groups/g_1/itemsna2.htm"));  // 5 articles
  EXPECT_FALSE(fs::exists(out + "groups/g_1/itemsna3.htm"));
  EXPECT_EQ(std::set<int>(pageCounts.begin(), pageCounts.end()), (std::set<int>{2, 3}));
}

struct StartCase {
  const char* startname;
  bool existingTarget;
  const char* expectIndex;   // content of index.htm afterwards, "" when gone
  const char* expectStart;   // file that holds the new start page, "" when none
  const char* expectOpened;  // relative to the output folder
};

class StartPageTest : public BuildRunTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartPageTest, RenamesOnlyToABareNameAndOpensOnlyTheOutput) {
  const StartCase& c = GetParam();
  shop.Options({{"Startname", std::string(c.startname)}});
  shop.Layout("index.htm", "neu");
  if (c.existingTarget) WriteFile(out + c.startname, "alt");
  Run(false);
  if (*c.expectIndex)
    EXPECT_EQ(ReadFile(out + "index.htm"), c.expectIndex);
  else
    EXPECT_FALSE(fs::exists(out + "index.htm"));
  if (*c.expectStart) EXPECT_EQ(ReadFile(out + c.expectStart), c.existingTarget ? "alt" : "neu\r\n");
  EXPECT_EQ(opened, (std::vector<std::string>{out + c.expectOpened}));
  EXPECT_FALSE(fs::exists(shop.root + "evil.htm"));
}

INSTANTIATE_TEST_SUITE_P(Startname, StartPageTest,
                         ::testing::Values(StartCase{"", false, "neu\r\n", "", ""},
                                           StartCase{"index.htm", false, "neu\r\n", "index.htm", "index.htm"},
                                           StartCase{"start.htm", false, "", "start.htm", "start.htm"},
                                           StartCase{"start.htm", true, "neu\r\n", "start.htm", "start.htm"},
                                           StartCase{"../evil.htm", false, "neu\r\n", "", ""},
                                           StartCase{"sub/x.htm", false, "neu\r\n", "", ""}),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return "case" + std::to_string(i.index); });

TEST_F(BuildRunTest, ClearingEmptiesTheFolderButKeepsReadOnlyFilesAndNeverFollowsLinks) {
  shop.Layout("index.htm", "i");
  WriteFile(out + "stale.htm", "s");
  WriteFile(out + "old/sub/stale.txt", "s");
  WriteFile(out + "keep/ro.txt", "ro");
  ::chmod((out + "keep/ro.txt").c_str(), 0444);
  const std::string outside = shop.root + "outside/";
  WriteFile(outside + "precious.txt", "p");
  fs::create_directory_symlink(outside, out + "link");
  Run(true);
  EXPECT_EQ(TreeOf(out), (std::set<std::string>{"index.htm", "keep/", "keep/ro.txt"}));
  EXPECT_EQ(ReadFile(outside + "precious.txt"), "p");
}

TEST_F(BuildRunTest, WithoutClearingOldFilesStayAndProducedOnesAreReplaced) {
  shop.Layout("index.htm", "neu");
  shop.Layout("pic.gif", "neu");
  WriteFile(out + "index.htm", "alt");
  WriteFile(out + "pic.gif", "alt");
  WriteFile(out + "stale/x.txt", "s");
  Run(false);
  EXPECT_EQ(ReadFile(out + "index.htm"), "neu\r\n");
  EXPECT_EQ(ReadFile(out + "pic.gif"), "neu");
  EXPECT_EQ(ReadFile(out + "stale/x.txt"), "s");
}

// A file the run cannot write completely ends the run with an error naming it: the
// shop would otherwise be reported (and uploaded) with an old or a cut file.
struct WriteFailCase {
  const char* what;
  const char* layoutFile;  // the file that fails
  std::size_t size;        // of its content in the layout
  const char* blocker;     // "ro": a read-only file in its place, "dir": a folder, "": none
  long fileSizeLimit;      // bytes a file may grow to (a full disk), 0: no limit
};

class BuildRunWriteFails : public BuildRunTest, public ::testing::WithParamInterface<WriteFailCase> {};

// Runs f in a child process whose files cannot grow beyond limit bytes (writes
// beyond it fail as on a full disk); gives "" or the message of the error f raised.
std::string InChildWithFileSizeLimit(long limit, const std::function<void()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    if (limit > 0) {
      const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::string message;
    try {
      f();
    } catch (const std::exception& e) {
      message = e.what();
      if (message.empty()) message = "error without message";
    }
    if (!message.empty() && ::write(fds[1], message.data(), message.size()) < 0) std::_Exit(2);
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return message;
}

TEST_P(BuildRunWriteFails, TheRunEndsWithAnErrorNamingTheFile) {
  const WriteFailCase& c = GetParam();
  shop.Layout("a.htm", "vorher");
  shop.Layout(c.layoutFile, std::string(c.size, 'x'));
  shop.Layout("zz.htm", "danach");
  const std::string target = out + c.layoutFile;
  if (std::string(c.blocker) == "ro") {
    WriteFile(target, "alt");
    ::chmod(target.c_str(), 0444);
  } else if (std::string(c.blocker) == "dir") {
    fs::create_directories(target);
  }
  bool finished = false;
  const std::string error = InChildWithFileSizeLimit(c.fileSizeLimit, [&] {
    TBuildRun run(ProjectDir, ProgramDir);
    Run(run, false);
    finished = run.AfterRun() != TAfterRun::None || !opened.empty();
    if (finished) throw std::runtime_error("finished");
  });
  EXPECT_NE(error.find("\"" + target + "\""), std::string::npos) << error;
  EXPECT_EQ(ReadFile(out + "a.htm"), "vorher\r\n");
  EXPECT_FALSE(fs::exists(out + "zz.htm"));  // the run stopped there
  if (std::string(c.blocker) == "ro") EXPECT_EQ(ReadFile(target), "alt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRunWriteFails,
    ::testing::Values(WriteFailCase{"read-only copy target", "pic.gif", 10, "ro", 0},
                      WriteFailCase{"folder in place of a copy", "pic.gif", 10, "dir", 0},
                      WriteFailCase{"folder in place of a page", "c.css", 10, "dir", 0},
                      WriteFailCase{"copy on a full disk", "pic.gif", 3000, "", 1000},
                      WriteFailCase{"page cut at its close on a full disk", "c.css", 3000, "", 1000},
                      WriteFailCase{"page cut while written on a full disk", "c.css", 100000, "", 1000}),
    [](const ::testing::TestParamInfo<WriteFailCase>& i) { return "case" + std::to_string(i.index); });

// Copies made before anything else created the target folder were lost.
TEST_F(BuildRunTest, TheTargetFolderIsCreatedBeforeTheFirstCopy) {
  shop.Layout("logo.gif", "GIF");
  shop.Layout("robots", "r");
  out = shop.root + "neu/tief/";
  Run(false);
  EXPECT_EQ(ReadFile(out + "logo.gif"), "GIF");
  EXPECT_EQ(ReadFile(out + "robots"), "r");
}

TEST_F(BuildRunTest, ReadOnlyPageFileEndsTheRunWithItsError) {
  shop.Layout("a.htm", "neu");
  shop.Layout("b.htm", "neu");
  WriteFile(out + "a.htm", "alt");
  ::chmod((out + "a.htm").c_str(), 0444);
  TBuildRun run(ProjectDir, ProgramDir);
  try {
    Run(run, false);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(out + "a.htm"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(out + "b.htm"));
  EXPECT_EQ(run.AfterRun(), TAfterRun::None);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(BuildRunActive());
}

TEST_F(BuildRunTest, TemplateErrorEndsTheRunWithItsPosition) {
  shop.Options({{"Startname", std::string("start.htm")}});
  shop.Layout("index.htm", "ok");
  shop.Layout("pages/bad.htm", "vorher<macro name=\"a\"/>\n<macro name=\"x\">");
  shop.Layout("zz.htm", "danach");
  TBuildRun run(ProjectDir, ProgramDir);
  try {
    Run(run, true);
    FAIL() << "no error";
  } catch (const MlGenException& e) {
    EXPECT_STREQ(e.what(), "Error in macro declaration. Line: 2, Char: 17.");
  }
  EXPECT_EQ(ReadFile(out + "pages/bad.htm"), "vorher");  // written before the error, closed
  EXPECT_FALSE(fs::exists(out + "zz.htm"));
  EXPECT_TRUE(fs::exists(out + "index.htm"));  // no rename
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(run.AfterRun(), TAfterRun::None);
  EXPECT_FALSE(BuildRunActive());
}

TEST_F(BuildRunTest, EmptyLayoutGivesAnEmptyShop) {
  Run();
  EXPECT_TRUE(TreeOf(out).empty());
  EXPECT_EQ(lastMax, 0);  // 0 groups + 0 articles + 0 files - 3, clamped
  EXPECT_EQ(opened, (std::vector<std::string>{out}));
  EXPECT_EQ(afterRun, TAfterRun::StartPage);
}

TEST_F(BuildRunTest, BadArticlesPerPageStopsBeforeAnyFileIsTouched) {
  for (std::int64_t bad : {std::int64_t{0}, std::int64_t{-2}}) {
    shop.Options({{"Maxitems", bad}});
    shop.Layout("index.htm", "i");
    WriteFile(out + "stale.htm", "s");
    try {
      Run();
      FAIL();
    } catch (const EBuildError& e) {
      EXPECT_NE(std::string(e.what()).find("mindestens 1"), std::string::npos);
    }
    EXPECT_EQ(TreeOf(out), (std::set<std::string>{"stale.htm"}));
  }
}

TEST_F(BuildRunTest, OutputInOrAroundTheLayoutOrTheTablesIsRefused) {
  shop.Layout("index.htm", "i");
  // A layout with a folder named like the project's data folder.
  shop.Layout("data/options.db", "kein Shop");
  const std::string options = ReadFile(shop.projectDir + "data/options.db");
  fs::create_directory_symlink(shop.projectDir, shop.root + "link");
  for (const std::string& target :
       {shop.projectDir + "template/", shop.projectDir + "template/pages/x/", shop.projectDir + "template/../template/",
        std::string("relativ/"), shop.projectDir, shop.root, shop.projectDir + "data/", shop.projectDir + "data/sub/",
        shop.root + "link/", shop.root + "link/data/"}) {
    for (bool clear : {false, true}) {
      out = target;
      EXPECT_THROW(Run(clear), EBuildError) << target << (clear ? " emptied" : "");
    }
  }
  EXPECT_EQ(TreeOf(shop.projectDir + "template/"), (std::set<std::string>{"data/", "data/options.db", "index.htm"}));
  EXPECT_EQ(ReadFile(shop.projectDir + "data/options.db"), options);
  EXPECT_FALSE(fs::exists(shop.projectDir + "index.htm"));
  EXPECT_FALSE(BuildRunActive());
  EXPECT_FALSE(fs::exists("relativ"));
  // Beside them is fine.
  out = shop.projectDir + "preview/";
  Run(true);
  EXPECT_EQ(ReadFile(out + "data/options.db"), "kein Shop");
  ProjectDir.clear();  // start-up failed before a project was opened
  EXPECT_THROW(TBuildRun(ProjectDir, ProgramDir), EBuildError);
}

TEST_F(BuildRunTest, OutputInOrAroundTheShippedLayoutsOrTheStandardDatabaseIsRefused) {
  shop.Layout("index.htm", "i");
  const std::string standard = shop.programDir + "templates/Standard/";
  WriteFile(standard + "index.htm", "<#shopname>");
  WriteFile(shop.programDir + "stdb/options.db", "standard");
  fs::create_directory_symlink(shop.programDir + "templates", shop.root + "vorlagen");
  for (const std::string& target :
       {standard, shop.programDir + "templates/", standard + "pages/", shop.programDir, shop.programDir + "stdb/",
        shop.programDir + "stdb/neu/", shop.root + "vorlagen/Standard/"}) {
    for (bool clear : {false, true}) {
      out = target;
      EXPECT_THROW(Run(clear), EBuildError) << target << (clear ? " emptied" : "");
    }
  }
  EXPECT_EQ(TreeOf(shop.programDir + "templates/"), (std::set<std::string>{"Standard/", "Standard/index.htm"}));
  EXPECT_EQ(ReadFile(standard + "index.htm"), "<#shopname>");
  EXPECT_EQ(TreeOf(shop.programDir + "stdb/"), (std::set<std::string>{"options.db"}));
  // Beside them is fine.
  out = shop.programDir + "vorschau/";
  Run(true);
  EXPECT_EQ(ReadFile(out + "index.htm"), "i\r\n");
}

TEST_F(BuildRunTest, HandsOverToTheUploadOrTheCdPage) {
  shop.Layout("index.htm", "i");
  WriteFile(shop.programDir + "Autorun/Autorun.inf", "[autorun]");
  WriteFile(shop.programDir + "Autorun/Autorun.exe", "MZ");
  {
    TBuildRun run(ProjectDir, ProgramDir);
    run.State().UploadAfterBuild = true;
    Run(run, true);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(run.AfterRun(), TAfterRun::None);
  }
  {
    TBuildRun run(ProjectDir, ProgramDir);
    EXPECT_FALSE(run.State().UploadAfterBuild);  // the page's creation resets the flags
    run.State().BurnAfterBuild = true;
    Run(run, true);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(run.AfterRun(), TAfterRun::CdPage);
    EXPECT_EQ(ReadFile(out + "Autorun.inf"), "[autorun]");
    EXPECT_EQ(ReadFile(out + "Autorun.exe"), "MZ");
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(BuildRunTest, NoSecondPageOrRunWhileOneIsActive) {
  shop.Layout("index.htm", "i");
  TBuildRun run(ProjectDir, ProgramDir);
  int refused = 0;
  run.ProcessMessages = [&] {
    if (refused) return;
    run.State().UploadAfterBuild = true;  // as if a hand-over were pending
    try {
      TBuildRun second(ProjectDir, ProgramDir);  // a menu creating its page
    } catch (const EBuildError&) {
      ++refused;
    }
    try {
      run.RunWholeBuild();  // a second click
    } catch (const EBuildError&) {
      ++refused;
    }
    EXPECT_TRUE(run.State().UploadAfterBuild);
    run.State().UploadAfterBuild = false;
  };
  Run(run, true);
  EXPECT_EQ(refused, 2);
  EXPECT_FALSE(BuildRunActive());
  EXPECT_EQ(opened.size(), 1u);
  TBuildRun after(ProjectDir, ProgramDir);  // free again once the run has returned
}

// Cancel pressed at the n-th point where the run lets window messages through.
class CancelTest : public BuildRunTest, public ::testing::WithParamInterface<int> {};

TEST_P(CancelTest, StopsWithMessage12AndNoRenameOrHandOver) {
  AddShopRows();
  shop.Options({{"Startname", std::string("start.htm")}});
  shop.Layout("a.gif", "copy");
  shop.Layout("index.htm", "eins zwei");
  shop.Layout("itemsna.htm", "liste");
  shop.Layout("z.htm", "z");
  TBuildRun run(ProjectDir, ProgramDir);
  int calls = 0;
  run.ProcessMessages = [&] {
    if (++calls == GetParam()) run.CancelBuild();
  };
  run.State().UploadAfterBuild = false;
  Run(run, true);
  EXPECT_EQ(infos, (std::vector<std::string>{"Abbruch durch Benutzer."}));
  EXPECT_EQ(lastPos, 0);
  EXPECT_EQ(run.AfterRun(), TAfterRun::StartPage);
  EXPECT_TRUE(opened.empty());
  EXPECT_FALSE(fs::exists(out + "start.htm"));
  EXPECT_FALSE(fs::exists(out + "z.htm"));
  if (GetParam() >= 5) EXPECT_FALSE(fs::exists(out + "groups/g_7/itemsna1.htm"));
  EXPECT_FALSE(BuildRunActive());
}

// 1: before the copy; 2-4: index.htm (template load, page begin, write); 5-7: the
// first group of itemsna.htm (load, page begin, write); 8: before the second group.
INSTANTIATE_TEST_SUITE_P(Points, CancelTest, ::testing::Values(1, 2, 3, 4, 6, 8));

TEST_F(BuildRunTest, CancelWhileWritingKeepsWhatWasWritten) {
  shop.Layout("index.htm", "eins<macro name=\"a\"/>zwei<macro name=\"b\"/>drei");
  TBuildRun run(ProjectDir, ProgramDir);
  int macros = 0;
  run.mlreport.OnMacroFound = [&](TElMLGen*, const std::string&, TStringParameters&, std::string&, bool&) {
    if (++macros == 2) run.CancelBuild();
  };
  Run(run, true);
  // The text before a macro goes out after its answer: "zwei" already meets the cancel.
  EXPECT_EQ(ReadFile(out + "index.htm"), "eins");
  // Cancelled in the last file: still a cancel, no start page opened.
  EXPECT_EQ(infos, (std::vector<std::string>{"Abbruch durch Benutzer."}));
  EXPECT_TRUE(opened.empty());
}

}  // namespace
