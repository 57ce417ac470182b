/*
 * Tests the main window's startup, menu, page switching, closing, run lock, help, window size and
 * UI trace, using fakes for everything around it. A fake UI port records message boxes, beeps and
 * shell calls and hands back queued answers. Fake pages and the data-module callbacks write each
 * step into the shared journal, so a test can compare the exact order of create, show, hide,
 * OpenAll, PostAll and CloseAll. Each test builds the window with Start, which registers the pages
 * before RunFormCreate, then drives it through menu actions or close. SetUp points QSettings at
 * the temporary folder, so every test begins without a settings file and SettingsFile shows what
 * closing wrote.
 */
#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "common/settings.h"
#include "editor/ui/hauptform.h"
#include "tests/editor/editortest.h"
#include "editor/ui/startform.h"
#include "editor/ui/uitrace.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Everything the main window does to the data module and to pages, in order.
std::vector<std::string> journal;

// A page whose creation, show and hide handlers log "create", "show" and "hide" with its form
// name. With failHide the hide handler logs first and then throws, so tests can check that the
// window reports the error and still replaces the page.
class TFakePage : public TPageForm {
 public:
  explicit TFakePage(const char* name, bool failHide = false)
      : TPageForm(QString::fromLatin1(name)), failHide_(failHide) {
    journal.push_back(std::string("create ") + name);
  }
  void FormShow() override { journal.push_back("show " + FormName().toStdString()); }
  void FormHide() override {
    journal.push_back("hide " + FormName().toStdString());
    if (failHide_) throw std::runtime_error("hide failed");
  }

 private:
  // Fixed in the constructor; only OptionenForm is registered with it set.
  bool failHide_;
};

class HauptFormTest : public ::testing::Test {
 protected:
  // The globals get values opposite to what the default settings give, so the start tests can see
  // that reading overwrites them. With no file, for example, ProxyPort "x" becomes "" and
  // ShowReturnPolicy false becomes true. The journal is global and must be cleared for each test.
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(dir.isValid());
    // User-scope INI files now go under dir/config, so no real user settings are read and
    // SettingsFile finds what the window writes.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + "/config");
    journal.clear();
    ProjectDir.clear();
    ProxyPort = "x";
    IClearId = "x";
    ShowReturnPolicy = false;
    ShowWithdrawalPolicy = true;
  }

  // OpenAll logs the ProjectDir it finds at call time, so the journal shows which folder was
  // opened. With failOpen it throws after logging, with the text the missing-folder test expects
  // in the error box. The lambdas capture the fixture, so it must outlive the window; each test's
  // window is local to the test body.
  THauptForm::TDataModulCalls Calls() {
    THauptForm::TDataModulCalls c;
    c.OpenAll = [this] {
      journal.push_back("OpenAll " + ProjectDir);
      if (failOpen) throw std::runtime_error("Table file missing: options.db");
    };
    c.PostAll = [] { journal.push_back("PostAll"); };
    c.CloseAll = [] { journal.push_back("CloseAll"); };
    // When the open succeeds, the auto-backup menu item comes up checked exactly when this returns
    // true.
    c.BackupSwitch = [this] { return backupSwitch; };
    return c;
  }

  // ProgramFolder must be set before RunFormCreate, because startup derives ProgramDir and the
  // default ProjectDir "<dir>/projekt/" from it. FirmenForm carries a line edit named "pp", which
  // AfterPostAll reads the proxy port from. OptionenForm fails on hide. LayoutForm gets a second
  // callback that logs "startbut" after the page is shown. Pages left unregistered here have their
  // menu items disabled.
  std::unique_ptr<THauptForm> Start() {
    auto f = std::make_unique<THauptForm>(Calls());
    f->ProgramFolder = dir.path().toStdString();
    f->RegisterPage("ArtikelForm", [] { return new TFakePage("ArtikelForm"); });
    f->RegisterPage("FirmenForm", [] {
      auto* p = new TFakePage("FirmenForm");
      auto* pp = new QLineEdit(p);
      pp->setObjectName("pp");
      return p;
    });
    f->RegisterPage("OptionenForm", [] { return new TFakePage("OptionenForm", true); });
    f->RegisterPage(
        "LayoutForm", [] { return new TFakePage("LayoutForm"); },
        [](TPageForm* p) { journal.push_back("startbut " + p->FormName().toStdString()); });
    RunFormCreate(*f);
    return f;
  }

  // An ASSERT in a void helper only returns from the helper, so a missing action fails the test
  // while its remaining steps still run.
  void Click(THauptForm& f, const char* item) {
    QAction* a = f.MenuItem(QString::fromLatin1(item));
    ASSERT_NE(a, nullptr) << item;
    a->trigger();
  }

  // Empty when no page is shown, for example after a failed data open.
  QString Shown(THauptForm& f) { return f.ShownPage() ? f.ShownPage()->FormName() : QString(); }

  QByteArray SettingsFile() {
    QFile file(dir.path() + "/config/Vendrakor/2.6.ini");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
  }

  QTemporaryDir dir;
  TFakeUiPort ui;
  bool failOpen = false;
  bool backupSwitch = false;
};

// With no INI file, the defaults apply and only OpenAll runs. The fake UI got no calls, so no box
// appeared.
TEST_F(HauptFormTest, StartWithoutSettingsFileOpensTheDefaultProjectAndShowsTheStartPage) {
  auto f = Start();
  EXPECT_EQ(ProxyPort, "");
  EXPECT_EQ(IClearId, "");
  EXPECT_TRUE(ShowReturnPolicy);
  EXPECT_FALSE(ShowWithdrawalPolicy);
  const std::string programDir = dir.path().toStdString() + "/";
  EXPECT_EQ(ProgramDir, programDir);
  EXPECT_EQ(ProjectDir, programDir + "projekt/");
  EXPECT_EQ(journal, std::vector<std::string>{"OpenAll " + programDir + "projekt/"});
  EXPECT_EQ(Shown(*f), "StartForm");
  EXPECT_EQ(f->ProjectPanelText().toStdString(), ProjectDir);
  EXPECT_FALSE(f->AutoBackupItem()->isChecked());  // options.Backup is off
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_EQ(SettingsFile(), "<none>");  // reading creates nothing
}

// BLR=0 reads as false and BLW=5 as true. PP and ICID are taken as plain strings.
TEST_F(HauptFormTest, StartReadsStoredSettings) {
  QDir().mkpath(dir.path() + "/config/Vendrakor");
  QFile file(dir.path() + "/config/Vendrakor/2.6.ini");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[General]\nPP=8080\nBLR=0\nBLW=5\nICID=merchant-7\n");
  file.close();
  auto f = Start();
  EXPECT_EQ(ProxyPort, "8080");
  EXPECT_EQ(IClearId, "merchant-7");
  EXPECT_FALSE(ShowReturnPolicy);
  EXPECT_TRUE(ShowWithdrawalPolicy);
}

// backupSwitch is true here, so the auto-backup item must come up checked.
TEST_F(HauptFormTest, MenuAsListedWithLabelsHintsAndKeys) {
  backupSwitch = true;
  auto f = Start();
  struct Item {
    const char* name;
    int label;
    const char* key;
  };
  // Each label number indexes both lang.Label and lang.Hint. An empty key means no shortcut, since
  // an empty QKeySequence prints as "". The 27 items are the same 27 menu lines the trace test
  // expects.
  const Item items[] = {
      {"actionNewProject", 6, "Ctrl+N"},
      {"actionOpenProject", 7, "Ctrl+O"},
      {"actionSave", 8, "Ctrl+S"},
      {"actionSaveProjectAs", 9, ""},
      {"actionQuit", 10, ""},
      {"actionPreview", 15, ""},
      {"actionSaveShopInto", 16, ""},
      {"actionUpload", 17, ""},
      {"actionBurn", 18, ""},
      {"actionArticlePage", 11, "F1"},
      {"actionCompanyPage", 12, "F2"},
      {"actionShippingPage", 63, "F3"},
      {"actionDiscountPage", 14, "F4"},
      {"actionTermsPage", 64, "F5"},
      {"actionOptionsPage", 65, "F6"},
      {"actionLayoutPage", 66, "F7"},
      {"actionContentPage", 95, "F8"},
      {"actionImport", 67, "Ctrl+F1"},
      {"actionExport", 68, "Ctrl+F2"},
      {"actionWriteBackup", 69, "Ctrl+F3"},
      {"actionAutoBackup", 71, ""},
      {"actionReadBackup", 70, "Ctrl+F4"},
      {"actionReadDemoBackup", 326, "Shift+Del"},
      {"actionReindexTables", 72, "Ctrl+F5"},
      {"actionEmptyGroupsAndArticles", 73, ""},
      {"actionHelp", 74, "Ctrl+H"},
      {"actionAbout", 75, "Ctrl+A"},
  };
  for (const auto& it : items) {
    QAction* a = f->MenuItem(it.name);
    ASSERT_NE(a, nullptr) << it.name;
    EXPECT_EQ(a->text().toStdString(), lang.Label(it.label)) << it.name;
    EXPECT_EQ(a->statusTip().toStdString(), lang.Hint(it.label)) << it.name;
    EXPECT_EQ(a->shortcut().toString().toStdString(), it.key) << it.name;
  }
  // One hint is checked word for word, so the language table itself is tested, not only its
  // agreement with the actions.
  EXPECT_EQ(f->MenuItem("actionUpload")->statusTip().toStdString(),
            "Erstellt die Seiten und lädt sie dann mittels FTP ins Internet hoch");
  EXPECT_TRUE(f->AutoBackupItem()->isCheckable());
  EXPECT_TRUE(f->AutoBackupItem()->isChecked());
  // What has no operation yet is disabled; the main window's own items and the
  // registered pages work.
  EXPECT_FALSE(f->MenuItem("actionPreview")->isEnabled());
  // No shipping page is registered, so its item is off. The registered article page keeps its item
  // on.
  EXPECT_FALSE(f->MenuItem("actionShippingPage")->isEnabled());
  for (const char* on : {"actionSave", "actionQuit", "actionHelp", "actionAbout", "actionArticlePage"})
    EXPECT_TRUE(f->MenuItem(on)->isEnabled()) << on;
  // Menus in order with their labels.
  QStringList titles;
  // The menu bar's top-level actions are the menus, in the order they were added.
  for (QAction* m : f->menuBar()->actions()) titles << m->text();
  EXPECT_EQ(titles.join('|').toStdString(), "Projekt|Shopseiten|Verwaltung|Import/Export|Datenbanken|Hilfe");
}

// A page that is replaced is freed, not hidden and kept. The QPointers turn null when their page
// is deleted.
TEST_F(HauptFormTest, PageSwitchComparesFormNamesAndAboutAlwaysReplaces) {
  auto f = Start();
  QPointer<TPageForm> start = f->ShownPage();
  // The start page from RunFormCreate is no TFakePage and logs nothing, so clearing here leaves
  // only the switches below in the journal.
  journal.clear();
  Click(*f, "actionCompanyPage");  // start page -> company page
  EXPECT_TRUE(start.isNull());
  EXPECT_EQ(Shown(*f), "FirmenForm");
  QPointer<TPageForm> firmen = f->ShownPage();
  // A page is replaced only when the form names differ, so clicking the shown page runs no handler
  // at all.
  Click(*f, "actionCompanyPage");  // same page: nothing, not even its hide handler
  EXPECT_EQ(f->ShownPage(), firmen.data());
  Click(*f, "actionLayoutPage");  // the layout page also lists its sets
  EXPECT_TRUE(firmen.isNull());
  // The old page's hide handler runs before the new page is created. The layout page's extra
  // callback runs after its show.
  EXPECT_EQ(journal, (std::vector<std::string>{"create FirmenForm", "show FirmenForm", "hide FirmenForm",
                                               "create LayoutForm", "show LayoutForm", "startbut LayoutForm"}));
  Click(*f, "actionAbout");
  EXPECT_EQ(Shown(*f), "StartForm");
  QPointer<TPageForm> about = f->ShownPage();
  // About ignores the name comparison: even a shown start page is freed and replaced.
  Click(*f, "actionAbout");  // a start page is replaced by a new one
  EXPECT_TRUE(about.isNull());
  EXPECT_EQ(Shown(*f), "StartForm");
  // Every page is placed in the formsb panel.
  EXPECT_EQ(f->ShownPage()->parentWidget(), f->formsb());
}

TEST_F(HauptFormTest, HideHandlerErrorIsShownAndThePageReplacedAllTheSame) {
  auto f = Start();
  Click(*f, "actionOptionsPage");
  ASSERT_EQ(Shown(*f), "OptionenForm");
  Click(*f, "actionArticlePage");
  EXPECT_EQ(Shown(*f), "ArtikelForm");
  // The exception's what() text becomes the error box text.
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "hide failed");
}

// When OpenAll throws, ProjectDir stays set but no page is shown. Page items then do nothing, not
// even creating a page, until About shows the start page.
TEST_F(HauptFormTest, MissingDataFolderLeavesAnEmptyPanelUntilAbout) {
  failOpen = true;
  auto f = Start();
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Table file missing: options.db");
  EXPECT_EQ(f->ShownPage(), nullptr);
  EXPECT_EQ(ProjectDir, dir.path().toStdString() + "/projekt/");
  EXPECT_TRUE(f->AutoBackupItem()->isChecked());  // keeps its form value
  journal.clear();
  for (const char* item : {"actionArticlePage", "actionCompanyPage", "actionLayoutPage"}) Click(*f, item);
  EXPECT_EQ(f->ShownPage(), nullptr);
  EXPECT_TRUE(journal.empty());
  Click(*f, "actionAbout");
  EXPECT_EQ(Shown(*f), "StartForm");
  Click(*f, "actionCompanyPage");
  EXPECT_EQ(Shown(*f), "FirmenForm");
}

// Two No answers are queued: one for the window's close and one for the Quit item. Neither closes
// the window.
TEST_F(HauptFormTest, CloseAnsweredNoChangesNothingButBeendenHasPostedAlready) {
  auto f = Start();
  f->show();
  journal.clear();
  ui.answers = {TModalResult::No, TModalResult::No};
  // The close query ends before any data call when the answer is No.
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(journal.empty());
  Click(*f, "actionQuit");
  // Quit posts the data before it asks, so that PostAll has run even though the answer is No.
  EXPECT_EQ(journal, std::vector<std::string>{"PostAll"});
  EXPECT_TRUE(f->isVisible());
  const auto questions = ui.Boxes(TMsgDlgType::Confirmation);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].text, "Möchten Sie das Programm wirklich beenden ?");
  EXPECT_EQ(questions[0].buttons, TMsgDlgButtons::YesNo);
  // SettingsWrites counts the writes of the settings, which happen only on a confirmed close.
  EXPECT_EQ(f->SettingsWrites(), 0);
  EXPECT_EQ(SettingsFile(), "<none>");
}

// On Yes, the order is: post, hide the article page, back up, post again, close the tables. The
// globals changed just before the close are what lands in the INI file. ShowReturnPolicy false is
// written as BLR=0 and ShowWithdrawalPolicy true as BLW=1.
TEST_F(HauptFormTest, CloseAnsweredYesHidesTheArticlePageBacksUpPostsClosesAndWritesSettings) {
  auto f = Start();
  f->AutoBackupHandler = [] { journal.push_back("AutoBackup"); };
  f->show();
  Click(*f, "actionArticlePage");
  journal.clear();
  ProxyPort = "3128";
  IClearId = "abc";
  ShowReturnPolicy = false;
  ShowWithdrawalPolicy = true;
  ui.answers = {TModalResult::Yes};
  EXPECT_TRUE(f->close());
  EXPECT_EQ(journal, (std::vector<std::string>{"PostAll", "hide ArtikelForm", "AutoBackup", "PostAll", "CloseAll"}));
  EXPECT_EQ(f->SettingsWrites(), 1);
  const QByteArray ini = SettingsFile();
  for (const char* line : {"PP=3128\n", "BLR=0\n", "BLW=1\n", "ICID=abc\n"})
    EXPECT_TRUE(ini.contains(line)) << line << " in " << ini.constData();
  // The hidden page does not run its hide handler a second time when it is freed.
  journal.clear();
  // Freeing the window after a confirmed close must not run the article page's hide handler again.
  f.reset();
  EXPECT_TRUE(journal.empty());
}

// FormCloseQuery is called directly, without showing the window. A shown company page gets no hide
// handler at close. A ProjectDir of blanks counts as no project, so the backup handler is skipped
// and only one PostAll precedes CloseAll.
TEST_F(HauptFormTest, OtherPagesAreNotHiddenAtCloseAndAProjectlessCloseSkipsTheBackup) {
  auto f = Start();
  f->AutoBackupHandler = [] { journal.push_back("AutoBackup"); };
  Click(*f, "actionCompanyPage");
  ProjectDir = "  ";
  journal.clear();
  ui.answers = {TModalResult::Yes};
  EXPECT_TRUE(f->FormCloseQuery());
  EXPECT_EQ(journal, (std::vector<std::string>{"PostAll", "CloseAll"}));
}

// A backup that throws stops the close before CloseAll and the settings write. Its message is
// shown together with the question, in a box whose default button is No. The article page, already
// hidden, is freed rather than left in the panel, and the start page takes its place.
TEST_F(HauptFormTest, BackupErrorAbandonsTheCloseAndShowsTheStartPage) {
  auto f = Start();
  f->AutoBackupHandler = [] { throw std::runtime_error("Backup konnte nicht geschrieben werden"); };
  f->show();
  Click(*f, "actionArticlePage");
  QPointer<TPageForm> article = f->ShownPage();
  journal.clear();
  // The first Yes confirms the close. The second answer, No, goes to the backup warning.
  ui.answers = {TModalResult::Yes, TModalResult::No};
  EXPECT_FALSE(f->close());
  EXPECT_TRUE(f->isVisible());
  // One box says why and asks; No (also the Enter key) stays.
  const auto warnings = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "Backup konnte nicht geschrieben werden\r\n\r\nDas Programm trotzdem beenden? Es wird kein Backup "
            "geschrieben.");
  EXPECT_EQ(warnings[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_EQ(journal, (std::vector<std::string>{"PostAll", "hide ArtikelForm"}));
  EXPECT_EQ(f->SettingsWrites(), 0);
  EXPECT_EQ(SettingsFile(), "<none>");
  // Not left hidden in the panel: "Gruppen und Artikel" opens it afresh.
  EXPECT_TRUE(article.isNull());
  EXPECT_EQ(Shown(*f), "StartForm");
  Click(*f, "actionArticlePage");
  EXPECT_EQ(Shown(*f), "ArtikelForm");
  // A reopened page is a new one and must be visible, not the hidden page shown again.
  EXPECT_TRUE(f->ShownPage()->isVisible());
}

// Yes on the backup warning finishes the close: the data is posted, the tables close and the
// settings are written once. Only the warning box of that kind appears.
TEST_F(HauptFormTest, BackupErrorAnsweredYesQuitsWithoutTheBackupEveryTime) {
  auto f = Start();
  f->AutoBackupHandler = [] { throw std::runtime_error("Backup konnte nicht geschrieben werden"); };
  f->show();
  journal.clear();
  ui.answers = {TModalResult::Yes, TModalResult::Yes};
  EXPECT_TRUE(f->close());
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Warning).size(), 1u);
  EXPECT_EQ(journal, (std::vector<std::string>{"PostAll", "PostAll", "CloseAll"}));
  EXPECT_EQ(f->SettingsWrites(), 1);
}

// AfterPostAll calls the renumber handler unless the article page is shown. On the company page it
// also copies the "pp" line edit into ProxyPort: after the start page, the article page and the
// company page, the count is 1, 1, 2.
TEST_F(HauptFormTest, PostAllFollowUpRenumbersAndTakesTheProxyPortFromTheCompanyPage) {
  auto f = Start();
  int renumbered = 0;
  f->RenumberGroupsHandler = [&] { ++renumbered; };
  f->AfterPostAll();  // start page
  EXPECT_EQ(renumbered, 1);
  Click(*f, "actionArticlePage");
  f->AfterPostAll();  // article page: it keeps its own order
  EXPECT_EQ(renumbered, 1);
  Click(*f, "actionCompanyPage");
  f->ShownPage()->findChild<QLineEdit*>("pp")->setText("8080");
  f->AfterPostAll();
  EXPECT_EQ(renumbered, 2);
  EXPECT_EQ(ProxyPort, "8080");
}

// BeginRun locks the shown page. Each menu item then only beeps, so three clicks give three beeps
// and the page stays. A second BeginRun, a direct ShowPage and closing the window are all refused.
TEST_F(HauptFormTest, WhileARunIsActiveNothingFreesItsPage) {
  auto f = Start();
  f->show();
  f->BeginRun();
  QPointer<TPageForm> page = f->ShownPage();
  Click(*f, "actionAbout");
  Click(*f, "actionCompanyPage");
  Click(*f, "actionSave");
  EXPECT_EQ(f->ShownPage(), page.data());
  EXPECT_EQ(ui.CallsOf("Beep").size(), 3u);
  EXPECT_THROW(f->BeginRun(), std::logic_error);  // no second run
  EXPECT_THROW(f->ShowPage(new TStartForm), std::logic_error);
  EXPECT_FALSE(f->close());
  // The run's own request for the start page waits until the run has returned.
  f->ShowStartPage();
  EXPECT_EQ(f->ShownPage(), page.data());
  f->EndRun();
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.isNull());
  EXPECT_EQ(Shown(*f), "StartForm");
}

// Help opens help/vkshop2.html under ProgramDir with the shell. If the file is missing, nothing is
// called and no box is shown. If the shell finds no program, a warning gives the file's full path.
TEST_F(HauptFormTest, HelpOpensTheShippedPageAndIgnoresAMissingOne) {
  auto f = Start();
  Click(*f, "actionHelp");
  EXPECT_TRUE(ui.CallsOf("ShellOpen").empty());
  QDir().mkpath(dir.path() + "/help");
  QFile page(dir.path() + "/help/vkshop2.html");
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.close();
  Click(*f, "actionHelp");
  const auto opened = ui.CallsOf("ShellOpen");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].text, ProgramDir + "help/vkshop2.html");
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Warning).empty());
  // No program to show it: said, with the place of the file.
  ui.shellOpenResult = false;
  Click(*f, "actionHelp");
  const auto warnings = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "Es ließ sich kein Programm starten, das \"vkshop2.html\" öffnet.\r\nDie Datei liegt "
            "hier:\r\n" +
                ProgramDir + "help/vkshop2.html");
}

}  // namespace

namespace {

// The size is stored when the window is closed with Yes. The inner scope frees the first window
// before the second one reads the same INI file.
TEST_F(HauptFormTest, TheWindowOpensAtTheSizeItHadWhenItWasClosedLast) {
  // A size that fits the test's screen (800x600).
  {
    auto f = Start();
    f->show();
    f->resize(777, 555);
    ui.answers = {TModalResult::Yes};
    EXPECT_TRUE(f->close());
  }
  auto f = Start();
  EXPECT_EQ(f->size(), QSize(777, 555));
}

// Kept from a larger screen (1260x770 on the test's 800x600), the window is fitted to
// this one: all of it, the status bar and the pages' right side, lies on the screen.
TEST_F(HauptFormTest, ASizeKeptFromALargerScreenIsFittedToThisOne) {
  {
    auto f = Start();
    f->show();
    f->setGeometry(40, 30, 1260, 770);
    ASSERT_EQ(f->size(), QSize(1260, 770));
    ui.answers = {TModalResult::Yes};
    EXPECT_TRUE(f->close());
  }
  auto f = Start();
  // The second window is fitted to the available area of the screen it opens on.
  const QRect screen = f->screen()->availableGeometry();
  // Guards the premise: on a screen at least 1260 wide nothing would need fitting, and the checks
  // below would prove nothing.
  ASSERT_LT(screen.width(), 1260);
  EXPECT_TRUE(screen.contains(f->geometry()))
      << f->geometry().x() << "," << f->geometry().y() << " " << f->width() << "x" << f->height();
  // As large as the screen lets it be, with room for a frame.
  EXPECT_GE(f->width(), screen.width() - 20);
  // The 20 and 40 pixels of slack leave room for the window frame.
  EXPECT_GE(f->height(), screen.height() - 40);
  f->show();
  EXPECT_TRUE(screen.contains(f->geometry()));
}

// FitToScreen shrinks the kept rectangle to the available area and then moves it inside. In
// "beyond the right and bottom edges" the 800x600 window is moved to 1024-800=224 and 768-600=168,
// so its edges meet the area's. On a second screen, a rectangle starting at x 1300 becomes the
// 1024x768 area starting at 1280.
TEST(HauptFormSize, AKeptPlaceIsFittedToTheScreenItOpensOn) {
  const QMargins frame(10, 30, 10, 10);
  const struct {
    const char* what;
    QRect kept, available, opens;
  } cases[] = {
      {"fits", {100, 50, 800, 600}, {0, 0, 1280, 800}, {100, 50, 800, 600}},
      {"too large", {0, 0, 1280, 810}, {0, 0, 1024, 768}, {0, 0, 1024, 768}},
      {"beyond the right and bottom edges", {500, 400, 800, 600}, {0, 0, 1024, 768}, {224, 168, 800, 600}},
      {"beyond the left and top edges", {-100, -50, 600, 400}, {0, 0, 1024, 768}, {0, 0, 600, 400}},
      {"a panel at the top", {0, 0, 1280, 800}, {0, 28, 1024, 740}, {0, 28, 1024, 740}},
      {"on a second screen", {1300, 0, 1280, 800}, {1280, 0, 1024, 768}, {1280, 0, 1024, 768}},
  };
  for (const auto& c : cases) EXPECT_EQ(THauptForm::FitToScreen(c.kept, frame, c.available), c.opens) << c.what;
}

TEST(HauptFormSize, TheFirstSizeShowsTheArticlePageOnA1280x800ScreenAndFillsSmallerOnes) {
  const struct {
    QSize available, opens;
  } cases[] = {
      {{1280, 800}, {1260, 760}},
      {{1920, 1080}, {1260, 770}},
      {{1024, 768}, {1004, 728}},
      {{600, 400}, {640, 480}},
  };
  // DefaultSize leaves 20 by 40 pixels on a 1280x800 screen or smaller, giving 1260x760 and
  // 1004x728. It is capped at 1260x770 on larger screens and never goes below 640x480, even on a
  // 600x400 screen.
  for (const auto& c : cases) EXPECT_EQ(THauptForm::DefaultSize(c.available), c.opens) << c.available.width();
}

}  // namespace

namespace {

// A trace file that cannot be opened reads as no lines. Empty lines, such as the final newline,
// are dropped.
QStringList TraceLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Global position of the top-left corner plus size, in the comma form the trace uses.
QString Geometry(QWidget* w) {
  const QPoint at = w->mapToGlobal(QPoint(0, 0));
  return QStringLiteral("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
}

// What a tool that drives the program from outside reads: the menu in key order, the
// pages, and each window shown with its place and buttons, and hidden again.
TEST_F(HauptFormTest, TheTraceNamesMenuPagesAndWindowsWithTheirPlaces) {
  auto f = Start();
  const QString path = dir.path() + "/trace.txt";
  // The trace writes to path and follows the given main window.
  TUiTrace trace(path, *f);
  ASSERT_TRUE(trace.Active());
  f->show();
  // Lets queued show and paint events reach the trace before the next step.
  LetTheEventLoopWait();
  Click(*f, "actionCompanyPage");
  LetTheEventLoopWait();
  QDialog dialog(f.get());
  dialog.setObjectName("AskForm");
  dialog.setWindowTitle("Frage");
  dialog.setModal(true);
  auto* yes = new QPushButton("Ja", &dialog);
  yes->setGeometry(10, 20, 80, 24);
  dialog.resize(300, 100);
  dialog.show();
  LetTheEventLoopWait();
  // The native window id is read while the dialog is shown, because the trace names windows by
  // this id.
  const QString id = QString::number(static_cast<quint64>(dialog.winId()));
  dialog.hide();
  LetTheEventLoopWait();

  const QStringList lines = TraceLines(path);
  // The trace begins with one line for each of the 27 menu items. Each line holds the menu's index
  // and title, the item's position within its menu, its object name and its text.
  ASSERT_GE(lines.size(), 27);
  const QStringList menu = lines.mid(0, 27);
  EXPECT_EQ(menu.first(), "menu\t0\tProjekt\t0\tactionNewProject\tNeu");
  EXPECT_EQ(menu[5], "menu\t1\tShopseiten\t0\tactionPreview\tVorschau");  // the separator is no step of the keys
  EXPECT_EQ(menu[10], "menu\t2\tVerwaltung\t1\tactionCompanyPage\tFirmendaten und FTP");
  EXPECT_EQ(menu.last(), "menu\t5\tHilfe\t1\tactionAbout\tÜber ...");
  const QString mainId = QString::number(static_cast<quint64>(f->winId()));
  const QStringList rest = lines.mid(27);
  // After the menu come page changes and windows. Each "shown" line gives the id, the kind, the
  // object name, the title, a modal flag and the geometry. A "target" line follows for each
  // button, and "hidden" marks a window leaving the screen.
  const QStringList expected = {
      "page\tStartForm",
      "shown\t" + mainId + "\twindow\tHauptForm\tVendrakor 2.6\t0\t" + Geometry(f.get()),
      "page\tFirmenForm",
      "shown\t" + id + "\tdialog\tAskForm\tFrage\t1\t" + Geometry(&dialog),
      "target\t" + id + "\t" + Geometry(yes) + "\tJa",
      "hidden\t" + id,
  };
  EXPECT_EQ(rest, expected);
}

// UiTraceFromEnvironment returns null when VK_UI_TRACE is unset or names a file that cannot be
// created. The variable is unset at the end so it cannot reach other tests.
TEST_F(HauptFormTest, TheTraceIsOffUnlessTheEnvironmentNamesAWritableFile) {
  auto f = Start();
  qunsetenv("VK_UI_TRACE");
  EXPECT_EQ(UiTraceFromEnvironment(*f), nullptr);
  qputenv("VK_UI_TRACE", QFile::encodeName(dir.path() + "/no/such/folder/trace.txt"));
  EXPECT_EQ(UiTraceFromEnvironment(*f), nullptr);
  qputenv("VK_UI_TRACE", QFile::encodeName(dir.path() + "/trace.txt"));
  EXPECT_NE(UiTraceFromEnvironment(*f), nullptr);
  qunsetenv("VK_UI_TRACE");
}

}  // namespace
