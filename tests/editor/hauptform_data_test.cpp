// The main window on the real data module and real table files.
#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "editor/ui/hauptform.h"
#include "tests/editor/editortest.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixture with a temporary program folder, settings redirected into it, a fake UI port that
// records boxes and hands out queued answers, and a real data module for the form.
class HauptFormDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(dir.isValid());
    // User-scope INI settings go under the temporary folder, so SettingsWritten can see whether a
    // close wrote them, and no test writes into the real user configuration.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path() + "/config");
    program = dir.path().toStdString() + "/";
    // ProjectDir is a global that the start sets; clearing it keeps one test's project from
    // carrying over into the next.
    ProjectDir.clear();
  }

  // The default project of the program folder with its tables and an options record.
  void MakeDefaultProject(bool backup) {
    // The tables live under projekt/data of the program folder, which Start gives to the form.
    const std::string data = program + "projekt/data/";
    QDir().mkpath(QString::fromStdString(data));
    CreateShopTableFiles(data);
    TTable t;
    t.SetDatabaseName(data);
    t.SetTableName("options.DB");
    t.Open();
    // One options record holding the old company name and the Backup flag that the form mirrors
    // into its menu.
    t.Append();
    t.FieldByName("Company").SetAsString("Alte Firma");
    t.FieldByName("Backup").SetAsBoolean(backup);
    t.Post();
    t.Close();
  }

  // Reads Company through a separate table object, so it shows what is on disk and not a pending
  // edit in dm.options.
  std::string StoredCompany() {
    TTable t;
    t.SetDatabaseName(program + "projekt/data/");
    t.SetTableName("options.DB");
    t.Open();
    std::string v = t.FieldByName("Company").AsString();
    t.Close();
    return v;
  }

  // ProgramFolder is set before the creation steps run, so the start finds the project under it.
  std::unique_ptr<THauptForm> Start() {
    auto f = std::make_unique<THauptForm>(dm);
    f->ProgramFolder = program;
    RunFormCreate(*f);
    return f;
  }

  bool SettingsWritten() { return QFile::exists(dir.path() + "/config/Vendrakor/2.6.ini"); }

  QTemporaryDir dir;
  std::string program;
  TFakeUiPort ui;
  TDataModul dm;
};

// The start page waits for the user with the project's tables open, and holds no lock
// on them: another program can write them meanwhile.
TEST_F(HauptFormDataTest, TheOpenTablesCanBeWrittenByAnotherProgramWhileTheStartPageWaits) {
  MakeDefaultProject(false);
  const std::string data = program + "projekt/data/";
  // Three groups are written straight into the file before the start.
  for (int id : {1, 2, 3})
    ASSERT_EQ(WriteFromOutside(data + "groups.db", "INSERT INTO groups (Id, Parent, Name, Sindex) VALUES (" +
                                                       std::to_string(id) + ", -1, 'G', " + std::to_string(id) + ")"),
              SQLITE_OK);
  auto f = Start();
  ASSERT_TRUE(dm.groups.Active());
  LetTheEventLoopWait();
  // Both outside writes succeed while the form has the tables open, so no lock is held on them.
  EXPECT_EQ(WriteFromOutside(data + "groups.db", "UPDATE groups SET Name = 'Von außen' WHERE Id = 2"), SQLITE_OK);
  EXPECT_EQ(WriteFromOutside(data + "options.db", "UPDATE options SET Company = 'Neue Firma'"), SQLITE_OK);
  // After moving on, the record changed from outside shows its new name, so the table reads the
  // file's current content.
  dm.groups.Next();
  EXPECT_EQ(dm.groups.FieldByName("Name").AsString(), "Von außen");
}

TEST_F(HauptFormDataTest, StartOpensTheDefaultProjectsTablesAndMirrorsTheBackupSwitch) {
  MakeDefaultProject(false);
  auto f = Start();
  EXPECT_TRUE(ui.calls.empty());
  EXPECT_EQ(ProjectDir, program + "projekt/");
  // The start opens these five tables but leaves items closed.
  for (TTable* t : {&dm.options, &dm.ftp, &dm.groups, &dm.groupslook, &dm.attributs}) EXPECT_TRUE(t->Active());
  EXPECT_FALSE(dm.items.Active());
  // Backup false in the record gives an unchecked menu item.
  EXPECT_FALSE(f->AutoBackupItem()->isChecked());
  ASSERT_NE(f->ShownPage(), nullptr);
  EXPECT_EQ(f->ShownPage()->FormName(), "StartForm");
}

TEST_F(HauptFormDataTest, MissingDataFolderShowsTheErrorAndLeavesThePanelEmpty) {
  // No project was made, so the start cannot find the options table.
  auto f = Start();
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("options"), std::string::npos) << errors[0].text;
  EXPECT_EQ(f->ShownPage(), nullptr);
  // With no options read, the backup item stays checked.
  EXPECT_TRUE(f->AutoBackupItem()->isChecked());
  EXPECT_FALSE(dm.options.Active());
  // The About action still shows a page, so the menu works without a project.
  f->MenuItem("actionAbout")->trigger();
  ASSERT_NE(f->ShownPage(), nullptr);
}

TEST_F(HauptFormDataTest, CloseAnsweredNoKeepsTheEditPendingAndWritesNothing) {
  MakeDefaultProject(true);
  auto f = Start();
  f->show();
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  // No to the close question keeps the window open.
  ui.answers = {TModalResult::No};
  EXPECT_FALSE(f->close());
  EXPECT_EQ(dm.options.State(), TDataSetState::dsEdit);
  EXPECT_EQ(StoredCompany(), "Alte Firma");
  EXPECT_FALSE(SettingsWritten());
}

TEST_F(HauptFormDataTest, CloseAnsweredYesPostsClosesAndWritesTheSettings) {
  MakeDefaultProject(true);
  auto f = Start();
  f->show();
  int followUps = 0;
  f->RenumberGroupsHandler = [&] { ++followUps; };
  // Today is fixed, so the backup path checked below is known in advance.
  f->Today = [](int& y, int& m, int& d) { y = 2007, m = 3, d = 5; };
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  ui.answers = {TModalResult::Yes};
  EXPECT_TRUE(f->close());
  // PostAll ends with the main window's follow-up: before the steps of the close, for
  // the automatic backup and for the shutdown.
  EXPECT_EQ(followUps, 3);
  // Backup is true in the record, so the close writes the automatic backup zip.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(program + "projekt/backup/2007/3/2007_3_5.zip")));
  EXPECT_FALSE(dm.options.Active());
  EXPECT_FALSE(dm.groups.Active());
  EXPECT_EQ(StoredCompany(), "Neue Firma");
  EXPECT_TRUE(SettingsWritten());
}

TEST_F(HauptFormDataTest, SpeichernPostsEveryPendingEdit) {
  MakeDefaultProject(true);
  auto f = Start();
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Gespeichert");
  f->MenuItem("actionSave")->trigger();
  EXPECT_EQ(dm.options.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(StoredCompany(), "Gespeichert");
  EXPECT_TRUE(ui.calls.empty());  // no message
}

TEST_F(HauptFormDataTest, TheShippedDefaultProjectOpensWithoutAnError) {
  // The project shipped with the program rather than one made by the test.
  program = VK_PROGRAM_DIR;
  auto f = Start();
  EXPECT_TRUE(ui.calls.empty()) << ui.calls[0].text;
  ASSERT_NE(f->ShownPage(), nullptr);
  EXPECT_EQ(f->ShownPage()->FormName(), "StartForm");
  dm.CloseAll();
}

}  // namespace

namespace {

// What a full disk or a read-only project folder does to a post.
void RefuseOptionsPosts(TDataModul& dm) {
  // Every post of options throws a disk-full database error naming the table file, so nothing
  // reaches the file and the edit stays pending.
  dm.options.BeforePost = [](TTable& t) {
    throw EDatabaseError(TDbFailure::DiskFull, "options",
                         "Table 'options': the file cannot be written (database or disk is full)", {}, t.FilePath());
  };
}

}  // namespace

TEST_F(HauptFormDataTest, SpeichernSaysWhenAnEditCannotBeWrittenAndKeepsIt) {
  MakeDefaultProject(true);
  auto f = Start();
  RefuseOptionsPosts(dm);
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  f->MenuItem("actionSave")->trigger();
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  // The general message comes first, then the disk-full reason naming the options file.
  EXPECT_EQ(errors[0].text,
            "Die Änderungen konnten nicht gespeichert werden.\r\n"
            "Die Änderungen können nicht gespeichert werden, denn auf dem Datenträger der Datei \"" +
                program + "projekt/data/options.db\" ist kein Platz mehr.");
  EXPECT_EQ(dm.options.State(), TDataSetState::dsEdit);
  EXPECT_EQ(dm.options.FieldByName("Company").AsString(), "Neue Firma");
  EXPECT_EQ(StoredCompany(), "Alte Firma");
}

// Before, the close posted (silently failing), closed the tables and the edit was gone.
TEST_F(HauptFormDataTest, CloseWithAnEditThatCannotBeWrittenAsksAndNoKeepsTheEdit) {
  MakeDefaultProject(true);
  auto f = Start();
  f->show();
  f->Today = [](int& y, int& m, int& d) { y = 2007, m = 3, d = 5; };
  RefuseOptionsPosts(dm);
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  // Yes to closing, then No to quitting despite the edit that cannot be written.
  ui.answers = {TModalResult::Yes, TModalResult::No};
  EXPECT_FALSE(f->close());
  const auto warnings = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  // A warning whose safe choice is No.
  EXPECT_EQ(warnings[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_NE(warnings[0].text.find("ist kein Platz mehr"), std::string::npos) << warnings[0].text;
  EXPECT_NE(warnings[0].text.find("trotzdem beenden"), std::string::npos) << warnings[0].text;
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_EQ(dm.options.State(), TDataSetState::dsEdit);
  EXPECT_EQ(dm.options.FieldByName("Company").AsString(), "Neue Firma");
  // Neither the backup nor the settings are written, so a close that was refused changes nothing
  // on disk.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(program + "projekt/backup/2007/3/2007_3_5.zip")));
  EXPECT_FALSE(SettingsWritten());

  // The disk has room again: the next close writes the edit.
  dm.options.BeforePost = nullptr;
  ui.answers = {TModalResult::Yes};
  EXPECT_TRUE(f->close());
  EXPECT_EQ(StoredCompany(), "Neue Firma");
}

TEST_F(HauptFormDataTest, CloseWithAnEditThatCannotBeWrittenGoesOnWhenTheUserSaysSoAndAsksOnce) {
  MakeDefaultProject(false);
  auto f = Start();
  f->show();
  RefuseOptionsPosts(dm);
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  // Both questions are answered Yes, yet only one warning follows.
  ui.answers = {TModalResult::Yes, TModalResult::Yes};
  EXPECT_TRUE(f->close());
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Warning).size(), 1u);
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());  // the later posts of the close fail quietly
  EXPECT_FALSE(dm.options.Active());
  // The edit was never written, so the file keeps the old company.
  EXPECT_EQ(StoredCompany(), "Alte Firma");
  EXPECT_TRUE(SettingsWritten());
}

// "Automatisches Backup" on a disk that takes nothing: the check mark and the pending
// record agree on the old value (before, the switch stayed pending and a later save
// stored what the menu no longer showed).
TEST_F(HauptFormDataTest, ABackupSwitchThatCannotBeWrittenGoesBackEverywhere) {
  MakeDefaultProject(false);
  auto f = Start();
  RefuseOptionsPosts(dm);
  QAction* item = f->AutoBackupItem();
  ASSERT_FALSE(item->isChecked());
  // The trigger posts the flipped flag; the post fails, one error shows and the check mark goes
  // back.
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  // Back in browse with the old flag, so nothing is left pending.
  EXPECT_EQ(dm.options.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(dm.options.FieldByName("Backup").AsBoolean());

  // With a company edit pending, that edit stays and only the switch goes back.
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  // Only the switch is reverted; the pending company edit survives the failed post.
  item->trigger();
  EXPECT_FALSE(item->isChecked());
  EXPECT_EQ(dm.options.State(), TDataSetState::dsEdit);
  EXPECT_FALSE(dm.options.FieldByName("Backup").AsBoolean());
  EXPECT_EQ(dm.options.FieldByName("Company").AsString(), "Neue Firma");
  dm.options.BeforePost = nullptr;
  // Once posts get through, the kept company edit is what gets stored.
  dm.options.Post();
  EXPECT_EQ(StoredCompany(), "Neue Firma");
}
