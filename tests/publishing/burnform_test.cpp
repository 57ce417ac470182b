// The CD page and the menu "Auf CD brennen", headless, with fake disc tools first on
// the search path.
#include "publishing/ui/burnform.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "editor/ui/burnpage.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/startform.h"
#include "common/uniquefd.h"
#include "files/fileops.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFontMetrics>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../generator/shopfixture.h"
#include "faketools.h"
#include "upload_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Script body for the fake cdrecord. "-scanbus" lists a hard disk at 0,0,0, a removable CD-ROM at
// 0,1,0 and an empty slot at 0,2,0. "-checkdrive" exits 0 only for "-dev=0,1,0" and 255 for any
// other device, so exactly one recorder is listed. Tests append text to this script; that text
// runs for every other call, giving the write or the blank its own output and exit code.
constexpr const char* Recorders =
    "if [ \"$1\" = -scanbus ]; then\n"
    "printf 'scsibus0:\\n\\t0,0,0\\t  0) '\"'\"'VBOX'\"'\"' '\"'\"'HARDDISK'\"'\"' '\"'\"'1.0'\"'\"' Disk\\n'\n"
    "printf '\\t0,1,0\\t  1) '\"'\"'PLEXTOR '\"'\"' '\"'\"'CD-R   PX-W1210A'\"'\"' '\"'\"'1.10'\"'\"' Removable "
    "CD-ROM\\n'\n"
    "printf '\\t0,2,0\\t  2) *\\n'\n"
    "exit 0; fi\n"
    "if [ \"$2\" = -checkdrive ]; then case \"$3\" in -dev=0,1,0) exit 0;; *) exit 255;; esac; fi\n";

// mkisofs that writes its image file (the last but one argument after -o).
constexpr const char* GoodMkisofs =
    "while [ $# -gt 0 ]; do if [ \"$1\" = -o ]; then echo image > \"$2\"; fi; shift; done\n"
    "printf ' 50.00%% done, estimate finish\\r'\nexit 0";

// A tool that hangs: "Abbrechen" is clicked while the page waits for it.
void AbortWhileWaiting(TBurnForm& f) {
  // Each call of ProcessMessages counts up the lambda's own mutable counter. Only the fifth call
  // clicks "Abbrechen", and it does so once, since later counts never equal 5 again.
  f.Tools.ProcessMessages = [&f, polls = 0]() mutable {
    if (++polls == 5) f.btnabort->click();
  };
}

// Fixture for the CD page. It points XDG_STATE_HOME, TMPDIR and XDG_CACHE_HOME at folders owned by
// the test, and builds a project whose "burn" folder is not empty. TearDown puts the environment
// back. The FakeTools member keeps the tool scripts and the record of their calls in its Dir.
class BurnPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need the application object, so it must exist before any page is built.
    EnsureApp();
    // The old value is saved for TearDown. The page's state file "vendrakor/vkburn.txt" then lands
    // under fake.Dir()/state, as the first test checks.
    XDG = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QByteArray::fromStdString((fake.Dir() / "state").string()));
    // The other places an image may go: a temporary and a cache folder of the test's own.
    tmpDir = fake.Dir() / "tmp";
    // Only the path is set here; the folder itself exists only where a test creates it.
    cacheDir = cacheHome.Path() / "vendrakor";
    fs::create_directories(tmpDir);
    TMP = qgetenv("TMPDIR");
    CACHE = qgetenv("XDG_CACHE_HOME");
    // With these overrides, the three places an image may go are the project folder, tmpDir and
    // cacheDir, all owned by the test.
    qputenv("TMPDIR", QByteArray::fromStdString(tmpDir.string()));
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cacheHome.Path().string()));
    project = fake.Dir() / "projekt";
    fs::create_directories(project / "burn");
    // The "burn" folder gets one file, so there is something to write.
    std::ofstream(project / "burn" / "index.htm") << "x";
    // The trailing slash matters: tests build paths such as ProjectDir + "burn/" from it.
    ProjectDir = project.string() + "/";
  }
  // Puts the saved variables back so later tests see the environment they started with.
  void TearDown() override {
    qputenv("XDG_STATE_HOME", XDG);
    Restore("TMPDIR", TMP);
    Restore("XDG_CACHE_HOME", CACHE);
  }
  // A null QByteArray means the variable was unset before SetUp, so it is removed rather than set
  // to an empty value.
  static void Restore(const char* name, const QByteArray& value) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  // Every cdrecord call but the scan's.
  std::vector<std::vector<std::string>> Writes() {
    // Each entry is one call's argument list. Calls whose first argument is "-scanbus", or whose
    // second is "-checkdrive", belong to showing the page. Dropping them leaves only the burn and
    // blank calls.
    std::vector<std::vector<std::string>> w;
    for (auto& c : fake.Calls("cdrecord"))
      if (!c.empty() && c[0] != "-scanbus" && !(c.size() > 1 && c[1] == "-checkdrive")) w.push_back(c);
    return w;
  }
  // Images written into the project folder end in ".raw" there. An empty result shows that the
  // image was deleted after the run.
  std::vector<fs::path> ImagesLeft() {
    std::vector<fs::path> left;
    for (auto& e : fs::directory_iterator(project))
      if (e.path().extension() == ".raw") left.push_back(e.path());
    return left;
  }
  // The log as plain text, for substring and suffix matching.
  std::string Log(const TBurnForm& f) { return f.LogView->toPlainText().toStdString(); }

  QByteArray XDG, TMP, CACHE;
  // Records message boxes and dialogs, and hands out queued answers and inputs in order.
  TFakeUiPort ui;
  // The tests delete "<tool>.args" in fake.Dir() to forget earlier calls of a tool.
  FakeTools fake;
  TempDir cacheHome;
  fs::path project, tmpDir, cacheDir;
};

// The listed text joins the scan's quoted fields and writes the id "0,1,0" as "0:1:0".
// SelectedDevice keeps the comma form for "-dev=". The defaults are speed "Max", name "Shop" and
// simulation on. No message box may appear.
TEST_F(BurnPage, ShowingScansAndChoosesTheFirstRecorderWithTheDefaults) {
  fake.Tool("cdrecord", Recorders);
  fake.Tool("mkisofs", GoodMkisofs);
  TBurnForm f;
  f.FormShow();
  ASSERT_EQ(f.drives->count(), 1);
  EXPECT_EQ(f.drives->currentText(), "0:1:0 PLEXTOR CD-R PX-W1210A 1.10 Removable CD-ROM");
  EXPECT_EQ(SelectedDevice, "0,1,0");
  EXPECT_TRUE(f.burnbtn->isEnabled());
  EXPECT_FALSE(f.btnabort->isEnabled());
  EXPECT_EQ(f.cdspeed->currentText(), "Max");
  EXPECT_EQ(f.cdname->text(), "Shop");
  EXPECT_TRUE(f.testmode->isChecked());
  EXPECT_TRUE(fs::exists(fake.Dir() / "state" / "vendrakor" / "vkburn.txt"));
  EXPECT_TRUE(ui.calls.empty());
}

TEST_F(BurnPage, WithoutToolsTheListStaysEmptyAndBurningDisabled) {
  // With this FakeTools neither tool is found. Showing the page gives two errors, in this order,
  // and leaves erasing enabled so that its own refusal can be shown.
  FakeTools none(true);
  TBurnForm f;
  f.FormShow();
  EXPECT_EQ(f.drives->count(), 0);
  EXPECT_FALSE(f.burnbtn->isEnabled());
  EXPECT_TRUE(f.erasebtn->isEnabled());
  const auto boxes = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "cdrecord not found !");
  EXPECT_EQ(boxes[1].text, "Error #002");
}

// The speed list maps index 13 to "-speed=99", 7 to "-speed=16" and 0 to "-speed=1". Simulation
// adds "-dummy" and "-nofix" after "-vvvv".
TEST_F(BurnPage, WritesTheImageOfTheFolderWithTheChosenSpeedAndSimulation) {
  struct Case {
    int speedIndex;  // in the speed list
    bool simulate;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {13, true, {"-vvvv", "-dummy", "-nofix", "-speed=99"}},
      {7, false, {"-vvvv", "-speed=16"}},
      {0, true, {"-vvvv", "-dummy", "-nofix", "-speed=1"}},
  };
  // The progress line ends in "\r", not a newline. The log must still show label 249, "done" and
  // label 250 on consecutive lines, so the progress text never becomes a line of its own between
  // them.
  fake.Tool("cdrecord", std::string(Recorders) +
                            "printf 'Track 01:   12 of  345 MB written (fifo 100%%) [buf  98%%]   4.0x.\\r'\n"
                            "echo done");
  fake.Tool("mkisofs", GoodMkisofs);
  for (const auto& c : cases) {
    fs::remove(fake.Dir() / "cdrecord.args");
    fs::remove(fake.Dir() / "mkisofs.args");
    // A space, a semicolon and "$x" in the folder must reach mkisofs as one unchanged argument, as
    // mk[0][7] checks.
    BurnSourceDir = project.string() + "/burn dir; $x/";
    TBurnForm f;
    f.FormShow();
    f.cdspeed->setCurrentIndex(c.speedIndex);
    f.testmode->setChecked(c.simulate);
    f.cdname->setText("Mein Shop");
    f.burnbtn->click();

    const auto mk = fake.Calls("mkisofs");
    ASSERT_EQ(mk.size(), 1u);
    // Eight arguments: six fixed options, then the image path, then the source folder.
    ASSERT_EQ(mk[0].size(), 8u);
    EXPECT_THAT(std::vector<std::string>(mk[0].begin(), mk[0].begin() + 6),
                ElementsAre("-l", "-R", "-J", "-V", "Mein Shop", "-o"));
    const std::string image = mk[0][6];
    EXPECT_EQ(fs::path(image).parent_path(), project);  // in the project folder, not a drive root
    EXPECT_EQ(mk[0][7], BurnSourceDir);
    auto expected = c.options;
    // cdrecord gets the chosen options, then "-eject" and the device, with the image path last.
    for (const std::string& a : {std::string("-eject"), std::string("-dev=0,1,0"), image}) expected.push_back(a);
    EXPECT_THAT(Writes(), ElementsAre(expected)) << c.speedIndex;
    EXPECT_TRUE(ImagesLeft().empty());
    EXPECT_THAT(Log(f), HasSubstr(lang.Label(249) + "\ndone\n" + lang.Label(250)));
    EXPECT_FALSE(f.btnabort->isEnabled());
    EXPECT_TRUE(f.burnbtn->isEnabled());
  }
}

// A failing mkisofs (exit 2) or an aborted one must never reach cdrecord. The log keeps the tool's
// text or "Abgebrochen.", never shows label 249, and no image remains.
TEST_F(BurnPage, FailedOrAbortedImageWritesNoDisc) {
  fake.Tool("cdrecord", Recorders);
  struct Case {
    const char* mkisofs;
    std::string logHas;
    bool hangs;
  };
  const std::vector<Case> cases = {
      {"echo 'mkisofs: No such file or directory. Invalid node - /x' >&2; exit 2", "Invalid node - /x", false},
      {"echo go; sleep 300", "Abgebrochen.", true},
  };
  for (const auto& c : cases) {
    fake.Tool("mkisofs", c.mkisofs);
    BurnSourceDir = project.string() + "/burn/";
    TBurnForm f;
    f.FormShow();
    if (c.hangs) AbortWhileWaiting(f);
    f.burnbtn->click();
    EXPECT_TRUE(Writes().empty()) << c.mkisofs;
    EXPECT_THAT(Log(f), HasSubstr(c.logHas));
    EXPECT_THAT(Log(f), ::testing::Not(HasSubstr(lang.Label(249))));
    EXPECT_TRUE(ImagesLeft().empty());
    EXPECT_FALSE(f.btnabort->isEnabled());
  }
}

// Showing the page deletes "cdimage-" + six characters + ".raw" in the project, temporary and
// cache folders. "cdimage.raw" has another name and stays.
TEST_F(BurnPage, ImagesThatEndedProgramsLeftAreRemovedWhereverTheyLie) {
  fake.Tool("cdrecord", Recorders);
  fake.Tool("mkisofs", GoodMkisofs);
  fs::create_directories(cacheDir);
  std::vector<fs::path> stale, kept;
  for (const fs::path& dir : {project, tmpDir, cacheDir}) {
    stale.push_back(dir / "cdimage-Ab12Cd.raw");
    kept.push_back(dir / "cdimage.raw");  // not one of ours
  }
  for (const auto& p : stale) std::ofstream(p) << "old image";
  for (const auto& p : kept) std::ofstream(p) << "other";
  // An image that a running write holds (another window of the program) stays.
  const fs::path held = tmpDir / "cdimage-Zz99Yy.raw";
  std::ofstream(held) << "being written";
  // An exclusive, non-blocking lock held through `holder` until the test ends stands for a write
  // running in another window. The locked image must survive the cleanup.
  const UniqueFd holder(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
  kept.push_back(held);

  TBurnForm f;
  f.FormShow();
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// When the source is the project folder, the project folder is ruled out and the image goes to
// tmpDir. When the source is fake.Dir(), which holds both project and tmpDir, the image goes to
// cacheDir.
TEST_F(BurnPage, TheImageNeverLiesInsideTheFolderBeingWritten) {
  fake.Tool("cdrecord", Recorders);
  fake.Tool("mkisofs", GoodMkisofs);
  // The first place outside the folder: the project folder itself gives the
  // temporary folder; a folder holding the project and the temporary folder, the
  // cache folder.
  const std::vector<std::pair<std::string, fs::path>> cases = {{ProjectDir, tmpDir},
                                                               {fake.Dir().string() + "/", cacheDir}};
  for (const auto& [source, place] : cases) {
    fs::remove(fake.Dir() / "mkisofs.args");
    fs::remove(fake.Dir() / "cdrecord.args");
    BurnSourceDir = source;
    TBurnForm f;
    f.FormShow();
    f.burnbtn->click();
    const auto mk = fake.Calls("mkisofs");
    ASSERT_EQ(mk.size(), 1u) << source;
    ASSERT_EQ(mk[0].size(), 8u) << source;
    // Checked for each case: the image path lies outside the source, in the expected place, is
    // written once and is deleted afterwards.
    EXPECT_FALSE(gen::PathIsInside(mk[0][6], BurnSourceDir)) << mk[0][6];
    EXPECT_EQ(fs::path(mk[0][6]).parent_path(), place) << source;
    EXPECT_EQ(Writes().size(), 1u) << source;
    EXPECT_FALSE(fs::exists(mk[0][6])) << source;  // removed after the write
  }
  {
    // It holds every place an image may go: refused with the reason, nothing runs.
    fs::remove(fake.Dir() / "mkisofs.args");
    fs::remove(fake.Dir() / "cdrecord.args");
    // The cache home now also lies under fake.Dir(), and BurnSourceDir is still fake.Dir() + "/"
    // from the last case. So every place lies inside the source.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((fake.Dir() / "cache").string()));
    TBurnForm f;
    f.FormShow();
    // Clearing the record means only the boxes raised by the click are counted.
    ui.calls.clear();
    f.burnbtn->click();
    EXPECT_TRUE(fake.Calls("mkisofs").empty());
    EXPECT_TRUE(Writes().empty());
    const auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].text, HasSubstr("nur außerhalb des Ordners"));
    // The refusal names the folders it could not use, tmpDir among them.
    EXPECT_THAT(errors[0].text, HasSubstr(tmpDir.string()));
    EXPECT_FALSE(f.btnabort->isEnabled());
    EXPECT_TRUE(f.burnbtn->isEnabled());
  }
}

// The appended text runs after the scan part of the script. The tool's stderr line must come just
// before the failure message with exit code 255, and label 250, which marks the end of a burn,
// must not appear.
TEST_F(BurnPage, FailedBurnIsNotReportedAsFinished) {
  fake.Tool("cdrecord", std::string(Recorders) + "echo 'cdrecord: No disk / Wrong disk!' >&2; exit 255");
  fake.Tool("mkisofs", GoodMkisofs);
  BurnSourceDir = project.string() + "/burn/";
  TBurnForm f;
  f.FormShow();
  f.burnbtn->click();
  EXPECT_THAT(Log(f), HasSubstr("No disk / Wrong disk!\nDer Brennvorgang ist fehlgeschlagen (Code 255)."));
  EXPECT_THAT(Log(f), ::testing::Not(HasSubstr(lang.Label(250))));
  EXPECT_TRUE(ImagesLeft().empty());
}

// The first page is shown without tools, so nothing is listed. The earlier selection is cleared,
// so erasing can only be refused with "Kein CD-Recorder".
TEST_F(BurnPage, BlankNeedsARecorder) {
  FakeTools none(true);
  fake.Tool("cdrecord", Recorders);
  fake.Tool("mkisofs", GoodMkisofs);
  {
    SelectedRecorder.clear();
    SelectedDevice.clear();
    TBurnForm f;  // no tools: nothing listed
    f.FormShow();
    ui.calls.clear();
    f.erasebtn->click();
    ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
    EXPECT_THAT(ui.Boxes(TMsgDlgType::Error)[0].text, HasSubstr("Kein CD-Recorder"));
  }
  // PATH puts the fake tools first again. The next page lists the recorder, and blanking calls
  // cdrecord with "-v -force -eject", the device and "blank=fast".
  qputenv("PATH", QByteArray::fromStdString(fake.Dir().string()) + ":/usr/bin:/bin");
  TBurnForm f;
  f.FormShow();
  f.erasebtn->click();
  EXPECT_THAT(Writes(), ElementsAre(ElementsAre("-v", "-force", "-eject", "-dev=0,1,0", "blank=fast")));
}

// A blank that fails or is aborted says so after the tool's own lines, as the burn does.
TEST_F(BurnPage, FailedOrAbortedBlankIsSaidSo) {
  fake.Tool("mkisofs", GoodMkisofs);
  struct Case {
    const char* blank;
    bool hangs;
    std::string logEnds;
  };
  // Exit 254 adds the failure message with its code. A hang that is aborted adds "Abgebrochen.".
  // Exit 0 adds nothing after the tool's own line.
  const std::vector<Case> cases = {
      {"echo 'cdrecord: Cannot blank disk, aborting.' >&2; exit 254", false,
       "Cannot blank disk, aborting.\nDas Löschen der CD-RW ist fehlgeschlagen (Code 254)."},
      {"echo 'Blanking PMA, TOC, pregap'; sleep 300", true, "Blanking PMA, TOC, pregap\nAbgebrochen."},
      {"echo 'Blanking time:   12.345s'; exit 0", false, "Blanking time:   12.345s"},
  };
  for (const auto& c : cases) {
    fake.Tool("cdrecord", std::string(Recorders) + c.blank);
    TBurnForm f;
    f.FormShow();
    if (c.hangs) AbortWhileWaiting(f);
    f.erasebtn->click();
    EXPECT_THAT(Log(f), ::testing::EndsWith(c.logEnds)) << c.blank;
    EXPECT_FALSE(f.btnabort->isEnabled());
    EXPECT_TRUE(f.erasebtn->isEnabled());
  }
}

// ---------------------------------------------------------------- the menu

class BurnMenu : public BurnPage {
 protected:
  // Every menu test starts with the recorder script and the working mkisofs.
  void SetUp() override {
    BurnPage::SetUp();
    fake.Tool("cdrecord", Recorders);
    fake.Tool("mkisofs", GoodMkisofs);
  }
};

TEST_F(BurnMenu, YesGeneratesIntoBurnAndOpensTheCdPage) {
  shopfixture::TempShop shop("burnmenu");
  shop.Options({{"Maxitems", std::int64_t{3}}, {"Startname", std::string("index.htm")}});
  shop.Layout("index.htm", "Hallo");
  shopfixture::WriteFile(shop.programDir + "Autorun/Autorun.inf", "[autorun]");
  shopfixture::WriteFile(shop.programDir + "Autorun/Autorun.exe", "MZ");
  // The Yes answers message 21, which asks about generating into the project's "burn" folder.
  ui.answers.push_back(TModalResult::Yes);  // message 21
  int posts = 0;
  THauptForm::TDataModulCalls calls;
  calls.PostAll = [&] { ++posts; };
  THauptForm form(calls);
  form.ProgramFolder = shop.programDir;
  form.FormCreate();
  form.OpenProject(shop.projectFile);
  RegisterBurnMenu(form);
  ASSERT_TRUE(form.MenuItem("actionBurn")->isEnabled());
  form.MenuItem("actionBurn")->trigger();
  // The page opens from the event loop after the action returns, so one pass of processEvents is
  // needed before checking it.
  QCoreApplication::processEvents();  // the run's hand-over follows the click

  const auto q = ui.Boxes(TMsgDlgType::Confirmation);
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q[0].text, lang.Message(21) + shop.projectDir + "burn/");
  EXPECT_EQ(posts, 1);
  // The layout text "Hallo" is written with a CRLF line end. The Autorun files are copied into the
  // folder as well.
  EXPECT_EQ(shopfixture::ReadFile(shop.projectDir + "burn/index.htm"), "Hallo\r\n");
  EXPECT_TRUE(fs::exists(shop.projectDir + "burn/Autorun.inf"));
  ASSERT_TRUE(form.ShownPage());
  EXPECT_EQ(form.ShownPage()->FormName(), "BurnForm");
  EXPECT_EQ(BurnSourceDir, shop.projectDir + "burn/");
  auto* page = form.ShownPage()->findChild<TBurnForm*>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->SourceLabel->text().toStdString(), lang.Label(232) + shop.projectDir + "burn/");
  EXPECT_EQ(page->drives->count(), 1);

  // While a tool runs the main window keeps the page and refuses to close.
  bool heldDuringRun = false;
  // Polled while the burn waits for its tools. It records whether the window counted a run as
  // active at any poll; after the click returns, none is active.
  page->Tools.ProcessMessages = [&] { heldDuringRun = heldDuringRun || form.RunActive(); };
  page->burnbtn->click();
  EXPECT_TRUE(heldDuringRun);
  EXPECT_FALSE(form.RunActive());
}

// On the first poll during a burn, three menu commands and the window's close are tried. Each must
// leave the refusal text in the status bar.
TEST_F(BurnMenu, WhileAToolRunsTheRefusedCommandsSayWhy) {
  THauptForm::TDataModulCalls calls;
  THauptForm form(calls);
  RegisterBurnMenu(form);
  form.RegisterPage(QStringLiteral("FirmenForm"), [] { return new TStartForm; });
  TBurnForm* page = OpenBurnPage(form, project.string() + "/burn/");
  ASSERT_EQ(page->drives->count(), 1);
  const std::string why = "Bitte zuerst den Brennvorgang abbrechen.";
  // "Beenden", "Öffnen", the page key F2, and the window's close button.
  std::vector<std::pair<std::string, std::string>> said;
  bool tried = false;
  page->Tools.ProcessMessages = [&] {
    // `tried` limits the attempt to one poll, and only to a poll taken while the run is active.
    if (tried || !form.RunActive()) return;
    tried = true;
    for (const char* item : {"actionQuit", "actionNewProject", "actionCompanyPage"}) {
      form.statusBar()->clearMessage();
      form.MenuItem(item)->trigger();
      said.emplace_back(item, form.statusBar()->currentMessage().toStdString());
    }
    form.statusBar()->clearMessage();
    EXPECT_FALSE(form.close());
    said.emplace_back("close", form.statusBar()->currentMessage().toStdString());
  };
  page->burnbtn->click();
  ASSERT_TRUE(tried);
  ASSERT_EQ(said.size(), 4u);
  for (const auto& [what, text] : said) EXPECT_THAT(text, HasSubstr(why)) << what;
  // The bar's own panels (clock, project folder) leave the message its room.
  form.resize(1000, 700);
  form.show();
  QCoreApplication::processEvents();
  int panelsFrom = form.statusBar()->width();
  for (QLabel* panel : form.statusBar()->findChildren<QLabel*>())
    if (panel->isVisible()) panelsFrom = std::min(panelsFrom, panel->geometry().left());
  QFontMetrics metrics(form.statusBar()->font());
  EXPECT_GE(panelsFrom, metrics.horizontalAdvance(QString::fromStdString(why)));
  EXPECT_EQ(form.ShownPage()->findChild<TBurnForm*>(), page);
  // No open dialog and no confirmation means the refused commands did nothing beyond their
  // message.
  EXPECT_TRUE(ui.CallsOf("OpenFileDialog").empty());         // "Öffnen" did not start
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Confirmation).empty());  // no "wirklich beenden ?"
  // Once the tool has ended the status bar no longer holds the refusal.
  EXPECT_TRUE(form.statusBar()->currentMessage().isEmpty());
}

// Answering No opens a folder chooser titled with label 231, starting at ProjectDir + "burn/". The
// chosen folder gets a trailing slash in BurnSourceDir and in the label.
TEST_F(BurnMenu, NoLetsTheUserChooseTheFolder) {
  THauptForm::TDataModulCalls calls;
  THauptForm form(calls);
  RegisterBurnMenu(form);
  const std::string chosen = (fake.Dir() / "eigener Ordner").string();
  fs::create_directories(chosen);
  ui.answers.push_back(TModalResult::No);
  ui.inputs.push_back(chosen);
  BurnShop(form);
  const auto choose = ui.CallsOf("ChooseFolder");
  ASSERT_EQ(choose.size(), 1u);
  EXPECT_EQ(choose[0].text, lang.Label(231));
  EXPECT_EQ(choose[0].detail, ProjectDir + "burn/");
  ASSERT_TRUE(form.ShownPage());
  auto* page = form.ShownPage()->findChild<TBurnForm*>();
  ASSERT_TRUE(page);
  EXPECT_EQ(BurnSourceDir, chosen + "/");
  EXPECT_EQ(page->SourceLabel->text().toStdString(), lang.Label(232) + chosen + "/");

  // A cancelled chooser changes nothing.
  ui.answers.push_back(TModalResult::No);
  BurnShop(form);
  EXPECT_EQ(form.ShownPage()->findChild<TBurnForm*>(), page);
}

TEST_F(BurnMenu, TheRecorderScanHoldsThePageAndCanBeAborted) {
  THauptForm::TDataModulCalls calls;
  THauptForm form(calls);
  RegisterBurnMenu(form);
  // A menu chosen while the scan waits for cdrecord: the page must stay, the window
  // must not close (a freed page under the running scan would crash).
  int triggered = 0;
  std::string pathDuringScan;
  // singleShot(0) fires from the event loop the scan runs while waiting for cdrecord, so it acts
  // during OpenBurnPage; triggered == 1 confirms that. The refused About and close account for the
  // two beeps.
  QTimer::singleShot(0, &form, [&] {
    ++triggered;
    if (form.ShownPage() && form.ShownPage()->findChild<TBurnForm*>())
      pathDuringScan = form.ShownPage()->findChild<TBurnForm*>()->SourceLabel->text().toStdString();
    form.MenuItem("actionAbout")->trigger();
    EXPECT_FALSE(form.close());
  });
  TBurnForm* page = OpenBurnPage(form, project.string() + "/burn/");
  EXPECT_EQ(triggered, 1);
  EXPECT_EQ(pathDuringScan, lang.Label(232) + project.string() + "/burn/");
  ASSERT_TRUE(form.ShownPage());
  EXPECT_EQ(form.ShownPage()->FormName(), "BurnForm");
  ASSERT_EQ(form.ShownPage()->findChild<TBurnForm*>(), page);
  EXPECT_EQ(page->drives->count(), 1);
  EXPECT_TRUE(page->burnbtn->isEnabled());
  EXPECT_FALSE(page->btnabort->isEnabled());
  EXPECT_FALSE(form.RunActive());
  EXPECT_EQ(ui.CallsOf("Beep").size(), 2u);

  // A scan that hangs is ended by "Abbrechen" and lists nothing; no drive check follows.
  const fs::path listed = fake.Dir() / "listed";
  // This scan prints one drive, creates the marker file and then sleeps. Any other call exits 0 at
  // once.
  fake.Tool("cdrecord", R"(if [ "$1" = -scanbus ]; then
printf '\t0,1,0\t  1) '\''PLEXTOR'\'' '\''CD-R'\'' '\''1.10'\'' Removable CD-ROM\n'
touch ')" + listed.string() +
                            R"('; exec sleep 300; fi
exit 0)");
  fs::remove(fake.Dir() / "cdrecord.args");
  bool abortable = false;
  // The abort comes only once the marker exists, that is, after the listing was printed. The page
  // must still list nothing and call cdrecord no more than once, for the scan, with no drive
  // check.
  page->Tools.ProcessMessages = [&] {
    abortable = abortable || page->btnabort->isEnabled();
    if (fs::exists(listed) && page->btnabort->isEnabled()) page->btnabort->click();
  };
  // The list is cleared so that what the aborted scan adds can be seen.
  page->drives->clear();
  page->ScanRecorders();
  EXPECT_TRUE(abortable);
  EXPECT_EQ(fake.Calls("cdrecord").size(), 1u);
  EXPECT_FALSE(page->btnabort->isEnabled());
  EXPECT_FALSE(form.RunActive());

  // Once the scan is over, the menus work again.
  form.MenuItem("actionAbout")->trigger();
  ASSERT_TRUE(form.ShownPage());
  EXPECT_EQ(form.ShownPage()->FormName(), "StartForm");
}

TEST_F(BurnPage, ALongFolderPathDoesNotWidenThePage) {
  fake.Tool("cdrecord", Recorders);
  fake.Tool("mkisofs", GoodMkisofs);
  TBurnForm f;
  f.SetSourceFolder(project.string() + "/burn/");
  const int width = f.minimumSizeHint().width();
  std::string folder = "/";
  // Twelve segments of about thirty characters each give a path of over 350 characters. It goes
  // into the tooltip in full, while the minimum width stays as it was.
  for (int i = 0; i < 12; ++i) folder += "ein_sehr_langer_Ordnername_" + std::to_string(i) + "/";
  f.SetSourceFolder(folder);
  EXPECT_EQ(f.minimumSizeHint().width(), width);
  EXPECT_LT(width, 1000);
  EXPECT_EQ(f.SourceLabel->toolTip().toStdString(), lang.Label(232) + folder);
}

TEST_F(BurnPage, ImagesLeftByACrashAreRemovedAndBlankTakesOnlyAListedRecorder) {
  fake.Tool("mkisofs", GoodMkisofs);
  // Both names match "cdimage-" + six characters + ".raw" and are deleted. The kept names differ
  // in length or extension, or are not images.
  for (const char* name : {"cdimage-Ab12Cd.raw", "cdimage-zzzzzz.raw"}) std::ofstream(project / name) << "old image";
  const std::vector<std::string> kept = {"cdimage.raw", "cdimage-1.raw", "cdimage-Ab12Cd.raw.txt", "index.htm"};
  for (const auto& name : kept) std::ofstream(project / name) << "user's";
  std::ofstream(fake.Dir() / "outside.raw") << "outside";
  // A symlink with a matching name stays, and so does the file it points to outside the project.
  fs::create_symlink(fake.Dir() / "outside.raw", project / "cdimage-link00.raw");
  {
    FakeTools none(true);  // the page is shown without tools: no recorder
    fake.Tool("cdrecord", Recorders);
    TBurnForm f;
    f.FormShow();
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(project))
      if (e.is_regular_file() || e.is_symlink()) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_THAT(
        left, ElementsAre("cdimage-1.raw", "cdimage-Ab12Cd.raw.txt", "cdimage-link00.raw", "cdimage.raw", "index.htm"));
    EXPECT_TRUE(fs::exists(fake.Dir() / "outside.raw"));

    // A device chosen on an earlier page is no choice on this one.
    SelectedRecorder = "0:1:0 PLEXTOR";
    SelectedDevice = "0,1,0";
    ASSERT_EQ(f.drives->count(), 0);
    ui.calls.clear();
    f.erasebtn->click();
    ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
    EXPECT_THAT(ui.Boxes(TMsgDlgType::Error)[0].text, HasSubstr("Kein CD-Recorder"));
  }
  // Neither the refused blank nor anything else recorded a burn or blank call.
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
