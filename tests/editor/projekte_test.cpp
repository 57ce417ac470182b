// Projects and backups of the main window on the real data module, real table files,
// real archives (python3's zipfile and unzip as independent readers and writers) in a
// temporary program folder.
#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/ziparchive.h"
#include "database/datamodul.h"
#include "editor/backup.h"
#include "editor/ui/hauptform.h"
#include "tests/common/ziptools.h"
#include "tests/editor/editortest.h"

#include <QAction>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace ziptest;

namespace {

bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// Runs the restore child until it stops itself at the named point (VK_STOP_AT), then
// kills it with SIGKILL. False when it ended without reaching the point.
bool KillChildAt(const std::string& point, const std::vector<std::string>& args) {
  std::vector<std::string> env{"VK_STOP_AT=" + point};
  for (char** e = environ; *e; ++e)
    if (!StartsWith(*e, "VK_STOP_AT=")) env.emplace_back(*e);
  std::vector<char*> argv{const_cast<char*>(VK_RESTORE_CHILD)}, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, VK_RESTORE_CHILD, nullptr, nullptr, argv.data(), envp.data()) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, WUNTRACED) != pid) return false;
  const bool stopped = WIFSTOPPED(status);
  ::kill(pid, SIGKILL);
  if (stopped) ::waitpid(pid, &status, 0);
  return stopped;
}

// Every file below a folder with its bytes (relative names).
using TSnapshot = std::map<std::string, std::string>;

TSnapshot Snapshot(const std::string& folder) {
  TSnapshot s;
  if (!fs::exists(folder)) return s;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) s[e.path().lexically_relative(folder).generic_string()] = ReadBytes(e.path().string());
  return s;
}

class ProjekteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(tmp.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/config");
    root = tmp.path().toStdString() + "/";
    program = root + "prog/";
    ProjectDir.clear();
    // The program folder: new.zip and the standard database as the build lays them out.
    fs::create_directories(program + "stdb");
    fs::copy_file(std::string(VK_PROGRAM_DIR) + "new.zip", program + "new.zip");
    for (const char* f : {"content.db", "attributs.db", "demo.zip"})
      fs::copy_file(std::string(VK_PROGRAM_DIR) + "stdb/" + f, program + "stdb/" + f);
    MakeProject(program + "projekt/", "Alte Firma", true);
  }

  void TearDown() override { f.reset(); }

  // A project folder made from new.zip, with a company name and the backup switch.
  void MakeProject(const std::string& dir, const std::string& company, bool backup) {
    TMiniZip z;
    z.SetUnzipFile(program + "new.zip");
    ASSERT_TRUE(z.UnzipAll(dir)) << z.LastError();
    TTable t;
    t.SetDatabaseName(dir + "data/");
    t.SetTableName("options.DB");
    t.Open();
    t.Edit();
    t.FieldByName("Company").SetAsString(company);
    t.FieldByName("Backup").SetAsBoolean(backup);
    t.Post();
    t.Close();
  }

  void Start() {
    f = std::make_unique<THauptForm>(dm);
    f->ProgramFolder = program;
    f->Today = [this](int& y, int& m, int& d) { y = year, m = month, d = day; };
    RunFormCreate(*f);
    ASSERT_TRUE(ui.calls.empty()) << ui.calls[0].text;
  }

  void PythonZipStoredTable(const std::string& zipPath, const std::string& table) {
    const TRun r = Python(
        "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED)\n"
        "z.write(sys.argv[2], 'options.db')\nz.close()\n",
        {Q(zipPath), Q(table)});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  // A writer of the options table that dies in the middle of its transaction: the
  // table file holds pages of the transaction, its hot journal the pages before.
  void DieInATransaction(const std::string& table) {
    const TRun crash = Python(
        "import sys, os, sqlite3\n"
        "con = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "con.execute('PRAGMA cache_size=1')\n"
        "con.execute('BEGIN')\n"
        "con.execute(\"UPDATE options SET Company='Halb geschrieben'\")\n"
        "con.execute('CREATE TABLE ballast(x)')\n"
        "for i in range(2000): con.execute('INSERT INTO ballast VALUES (?)', ('x' * 500,))\n"
        "os._exit(0)\n",
        {Q(table)});
    ASSERT_EQ(crash.exitCode, 0) << crash.out;
    ASSERT_TRUE(fs::exists(table + "-journal"));
  }

  std::string Company() {
    return dm.options.Active() ? dm.options.FieldByName("Company").AsString() : std::string("<closed>");
  }

  void Click(const char* item) { f->MenuItem(QString::fromLatin1(item))->trigger(); }

  std::string Shown() { return f->ShownPage() ? f->ShownPage()->FormName().toStdString() : "<none>"; }

  // Nothing left beside the data folder by a restore.
  std::vector<std::string> LeftOvers(const std::string& project) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(project))
      if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    return names;
  }

  QTemporaryDir tmp;
  std::string root, program;
  int year = 2007, month = 3, day = 5;
  TFakeUiPort ui;
  TDataModul dm;
  std::unique_ptr<THauptForm> f;
};

TEST(AutoBackupArchive, YearMonthDayWithoutLeadingZeros) {
  struct Case {
    int y, m, d;
    const char* path;
  } cases[] = {{2007, 3, 5, "/p/backup/2007/3/2007_3_5.zip"},
               {2026, 12, 24, "/p/backup/2026/12/2026_12_24.zip"},
               {2010, 10, 1, "/p/backup/2010/10/2010_10_1.zip"}};
  for (const Case& c : cases) EXPECT_EQ(AutoBackupArchive("/p/", c.y, c.m, c.d), c.path);
}

TEST_F(ProjekteTest, BackupAndRestoreRoundTripByteForByte) {
  Start();
  const std::string data = program + "projekt/data/";
  const std::string zipPath = root + "sicherung.zip";
  ui.answers = {TModalResult::Yes};
  ui.inputs = {zipPath};
  Click("actionWriteBackup");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_EQ(Shown(), "StartForm");
  EXPECT_EQ(Company(), "Alte Firma");  // the tables are open again
  const TSnapshot saved = Snapshot(data);

  // Independent readers: every data file under its bare name, intact.
  const TRun t = RunProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), Q(zipPath)});
  EXPECT_EQ(t.exitCode, 0) << t.out;
  const TRun py = Python(
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "z.extractall(sys.argv[2])\n"
      "print(sorted(i.filename for i in z.infolist()) == sorted(set(i.filename for i in z.infolist())))\n",
      {Q(zipPath), Q(root + "py/")});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  EXPECT_EQ(Snapshot(root + "py/"), saved);

  // Edits, a stray file and a lost table; then the restore brings back the saved state.
  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  dm.options.Post();
  WriteBytes(data + "zusatz.txt", "weg damit");
  ui.answers = {TModalResult::Yes};
  ui.inputs = {zipPath};
  Click("actionReadBackup");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_EQ(Company(), "Alte Firma");
  EXPECT_TRUE(dm.content.Active());
  dm.CloseAll();
  dm.content.Close();
  EXPECT_EQ(Snapshot(data), saved);
  EXPECT_TRUE(LeftOvers(program + "projekt/").empty());
}

TEST_F(ProjekteTest, UnreadableOrDamagedArchivesShowMessage0AndChangeNothing) {
  // A good backup, then damaged copies of it.
  const std::string data = program + "projekt/data/";
  WriteBackupArchive(data, root + "gut.zip");
  const std::string good = ReadBytes(root + "gut.zip");
  const auto itemsAt = good.find("items.db");
  ASSERT_NE(itemsAt, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string damaged = good;
  for (std::size_t i = itemsAt + 60; i < itemsAt + 70; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  std::vector<Case> cases = {{"text file", "Das ist keine Sicherung.\r\n"},
                             {"damaged entry", damaged},
                             {"cut short", good.substr(0, good.size() / 2)},
                             {"empty", ""}};
  // A stored entry whose bytes no longer match its CRC, written by python.
  PythonZipStoredTable(root + "crc.zip", data + "options.db");
  std::string crc = ReadBytes(root + "crc.zip");
  const auto payload = crc.find("SQLite format 3");
  ASSERT_NE(payload, std::string::npos);
  crc[payload + 200] = static_cast<char>(crc[payload + 200] ^ 1);
  cases.push_back({"crc mismatch", crc});
  // An entry that leads outside the data folder.
  const TRun py = Python(
      "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "z.writestr('options.db', open(sys.argv[2], 'rb').read())\n"
      "z.writestr('bilder/../../boese.db', 'x')\nz.close()\n",
      {Q(root + "boese.zip"), Q(data + "options.db")});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  cases.push_back({"hostile", ReadBytes(root + "boese.zip")});

  Start();
  const TSnapshot before = Snapshot(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.calls.clear();
    WriteBytes(root + "test.zip", c.bytes);
    ui.answers = {TModalResult::Yes};
    ui.inputs = {root + "test.zip"};
    Click("actionReadBackup");
    const auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(StartsWith(errors[0].text, "Konnte das Backup nicht einlesen.\r\n")) << errors[0].text;
    EXPECT_EQ(Company(), "Alte Firma");
    EXPECT_TRUE(LeftOvers(program + "projekt/").empty());
    EXPECT_FALSE(fs::exists(program + "boese.db"));
    EXPECT_FALSE(fs::exists(program + "projekt/boese.db"));
  }
  dm.CloseAll();
  EXPECT_EQ(Snapshot(data), before);
}

// A backup that lacks a table is refused before anything changes; the message names
// the table of the backup, not the folder the restore unpacked it into.
TEST_F(ProjekteTest, ABackupWithoutATableSaysWhichAndChangesNothing) {
  const std::string data = program + "projekt/data/";
  fs::copy(data, root + "teil");
  fs::remove(root + "teil/options.db");
  WriteBackupArchive(root + "teil/", root + "teil.zip");
  Start();
  const TSnapshot before = Snapshot(data);
  ui.answers = {TModalResult::Yes};
  ui.inputs = {root + "teil.zip"};
  Click("actionReadBackup");
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text,
            "Konnte das Backup nicht einlesen.\r\nDas Backup enthält die Tabelle \"options.db\" nicht.");
  EXPECT_EQ(Company(), "Alte Firma");
  EXPECT_TRUE(LeftOvers(program + "projekt/").empty());
  dm.CloseAll();
  EXPECT_EQ(Snapshot(data), before);
}

TEST_F(ProjekteTest, RestoreCompletesFromTheStandardDatabaseAndDropsJournals) {
  Start();
  const std::string data = program + "projekt/data/";
  // A backup without the attribute pictures, whose content lacks standard record 1
  // and holds its own text under another standard id, with a stale journal.
  dm.CloseAll();
  TTable c;
  c.SetDatabaseName(data);
  c.SetTableName("content");
  c.Open();
  ASSERT_TRUE(c.Locate("Id", TValue{std::int64_t{1}}));
  const std::string standardText = c.FieldByName("Text").AsString();
  c.Delete();
  c.Last();
  const std::int64_t ownId = c.FieldByName("Id").AsInteger();
  c.Edit();
  c.FieldByName("Text").SetAsString("Eigener Text");
  c.Post();
  c.Close();
  const std::string work = root + "work/";
  fs::create_directories(work);
  for (const auto& e : fs::directory_iterator(data))
    if (e.path().filename() != "attributs.db") fs::copy_file(e.path(), work + e.path().filename().string());
  WriteBytes(work + "options.db-journal", RandomBytes(4096));
  TMiniZip z;
  z.SetZipFile(root + "alt.zip");
  for (const auto& e : fs::directory_iterator(work))
    ASSERT_EQ(z.AddFile(e.path().string(), e.path().filename().string()), 0);
  ASSERT_EQ(z.CloseZip(), 0);
  fs::remove(data + "attributs.db");

  f->ReadBackup(root + "alt.zip");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_TRUE(dm.attributs.Active());
  EXPECT_EQ(ReadBytes(data + "attributs.db"), ReadBytes(program + "stdb/attributs.db"));
  EXPECT_FALSE(fs::exists(data + "options.db-journal"));
  EXPECT_EQ(Company(), "Alte Firma");
  ASSERT_TRUE(dm.content.Locate("Id", TValue{std::int64_t{1}}));
  EXPECT_EQ(dm.content.FieldByName("Text").AsString(), standardText);
  ASSERT_TRUE(dm.content.Locate("Id", TValue{ownId}));
  EXPECT_EQ(dm.content.FieldByName("Text").AsString(), "Eigener Text");
}

TEST_F(ProjekteTest, BackupRecoversATableLeftByACrashAndStoresNoJournalNorArchive) {
  const std::string data = program + "projekt/data/";
  // A writer that dies in the middle of a transaction leaves a hot journal.
  DieInATransaction(data + "options.db");
  WriteBytes(data + "alte-sicherung.zip", "PK");
  WriteBackupArchive(data, data + "heute.zip");
  EXPECT_FALSE(fs::exists(data + "options.db-journal"));
  TZipReader r;
  ASSERT_TRUE(r.Open(data + "heute.zip"));
  for (const auto& e : r.Entries()) {
    EXPECT_EQ(e.name.find("journal"), std::string::npos);
    EXPECT_EQ(e.name.find(".zip"), std::string::npos);
  }
  EXPECT_TRUE(r.Contains("options.db"));
  Start();
  EXPECT_EQ(Company(), "Alte Firma");
}

TEST_F(ProjekteTest, AutomaticBackupAtEverySwitchAsksMessage17ForTheDaysSecond) {
  MakeProject(root + "zweit/", "Zweite Firma", true);
  WriteBytes(root + "zweit.vk2", root + "zweit.vk2\r\n");
  fs::remove_all(program + "projekt/backup");  // a missing backup folder is made
  Start();
  const std::string first = program + "projekt/backup/2007/3/2007_3_5.zip";
  ui.inputs = {root + "zweit.vk2"};
  Click("actionOpenProject");
  ASSERT_TRUE(ui.calls.size() == 1u) << ui.calls.back().text;  // only the dialog
  EXPECT_EQ(ProjectDir, root + "zweit/");
  EXPECT_EQ(Company(), "Zweite Firma");
  EXPECT_EQ(f->ProjectPanelText().toStdString(), root + "zweit/");
  ASSERT_TRUE(fs::exists(first));
  EXPECT_EQ(RunProgram(QStringLiteral("unzip"), {QStringLiteral("-t"), Q(first)}).exitCode, 0);
  EXPECT_EQ(ui.calls[0].detail, program);  // the dialogs start in the program folder

  // Back and forth on the same day: the day's archive exists, message 17 decides.
  for (TModalResult answer : {TModalResult::No, TModalResult::Yes}) {
    ui.calls.clear();
    ui.inputs = {program + "projekt.vk2", root + "zweit.vk2"};
    Click("actionOpenProject");
    ASSERT_EQ(ProjectDir, program + "projekt/");
    dm.options.Edit();
    dm.options.FieldByName("Company").SetAsString(answer == TModalResult::Yes ? "Ja" : "Nein");
    dm.options.Post();
    const std::string before = ReadBytes(first);
    ui.answers = {answer};
    Click("actionOpenProject");
    ASSERT_EQ(ProjectDir, root + "zweit/");
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    ASSERT_FALSE(warnings.empty());  // the last one: leaving projekt
    EXPECT_EQ(warnings.back().text,
              "Eine Sicherungsdatei von diesem Tag liegt bereits vor.\r\nMöchten Sie diese Sicherungsdatei "
              "überschreiben ?");
    EXPECT_EQ(ReadBytes(first) == before, answer == TModalResult::No);
    ui.answers.clear();
  }
}

TEST_F(ProjekteTest, AutomaticBackupSwitchIsStoredAndOffWritesNothing) {
  Start();
  EXPECT_TRUE(f->AutoBackupItem()->isChecked());
  Click("actionAutoBackup");
  EXPECT_FALSE(f->AutoBackupItem()->isChecked());
  EXPECT_FALSE(dm.options.FieldByName("Backup").AsBoolean());
  MakeProject(root + "zweit/", "Zweite Firma", true);
  ui.inputs = {root + "zweit.vk2"};
  Click("actionOpenProject");
  EXPECT_EQ(ProjectDir, root + "zweit/");
  EXPECT_FALSE(fs::exists(program + "projekt/backup/2007"));
  EXPECT_TRUE(f->AutoBackupItem()->isChecked());  // follows the project opened
}

TEST_F(ProjekteTest, OpeningAFolderWithoutTablesChangesNothing) {
  Start();
  fs::create_directories(root + "leer/data");
  for (const std::string& file : {root + "leer.vk2", root + "fehlt.vk2"}) {
    ui.calls.clear();
    ui.inputs = {file};
    Click("actionOpenProject");
    const auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u) << file;
    EXPECT_TRUE(StartsWith(errors[0].text, "Das Projekt kann nicht geöffnet werden.\r\n")) << errors[0].text;
    EXPECT_EQ(ProjectDir, program + "projekt/");
    EXPECT_EQ(Company(), "Alte Firma");
    EXPECT_FALSE(fs::exists(program + "projekt/backup/2007"));  // left nothing, saved nothing
  }
}

TEST_F(ProjekteTest, NeuExtractsTheNewProjectArchiveAndOpensItsTables) {
  Start();
  const std::string file = root + "Muster.vk2";
  ui.inputs = {file};
  Click("actionNewProject");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_EQ(ProjectDir, root + "Muster/");
  EXPECT_EQ(ReadBytes(file), file + "\r\n");
  for (const char* sub : {"data/options.db", "data/attributs.db", "template", "backup"})
    EXPECT_TRUE(fs::exists(root + "Muster/" + sub)) << sub;
  EXPECT_TRUE(dm.options.Active());
  EXPECT_EQ(dm.options.DatabaseName(), root + "Muster/data/");
  EXPECT_EQ(fs::status(root + "Muster/data/ftp.db").permissions() & fs::perms::others_read, fs::perms::none);
  EXPECT_EQ(f->ProjectPanelText().toStdString(), root + "Muster/");
  EXPECT_EQ(Shown(), "StartForm");
  EXPECT_TRUE(fs::exists(program + "projekt/backup/2007/3/2007_3_5.zip"));  // the project left

  // The same name again: message 18, nothing else.
  ui.calls.clear();
  ui.inputs = {file};
  Click("actionNewProject");
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Error)[0].text,
            "Ein Projekt gleichen Namens existiert bereits.\r\nBitte wählen Sie einen anderes Verzeichnis\r\noder "
            "einen anderen Namen.");

  // A new file name whose folder exists, or whose folder cannot be made: nothing changes.
  fs::create_directories(root + "Belegt");
  for (const std::string& bad : {root + "Belegt.vk2", root + "fehlt/Neu.vk2"}) {
    ui.calls.clear();
    ui.inputs = {bad};
    Click("actionNewProject");
    const auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u) << bad;
    EXPECT_TRUE(StartsWith(errors[0].text, "Der Projektordner konnte nicht angelegt werden.\r\n")) << errors[0].text;
    EXPECT_FALSE(fs::exists(bad));
    EXPECT_EQ(ProjectDir, root + "Muster/");
    EXPECT_TRUE(dm.options.Active());
  }

  // A broken new.zip: message 1, no half project left.
  WriteBytes(program + "new.zip", "kaputt");
  ui.calls.clear();
  ui.inputs = {root + "Zweit.vk2"};
  Click("actionNewProject");
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_TRUE(StartsWith(ui.Boxes(TMsgDlgType::Error)[0].text, "Konnte leider kein neues Projekt anlegen.\r\n"));
  EXPECT_FALSE(fs::exists(root + "Zweit"));
  EXPECT_FALSE(fs::exists(root + "Zweit.vk2"));
  EXPECT_EQ(ProjectDir, root + "Muster/");
}

TEST_F(ProjekteTest, SpeichernAlsCopiesTheProjectAndSwitchesToTheCopy) {
  fs::permissions(program + "projekt/data/ftp.db", fs::perms(0600));
  Start();
  const std::string file = root + "Kopie.vk2";
  ui.inputs = {file};
  Click("actionSaveProjectAs");
  ASSERT_TRUE(ui.calls.size() == 1u) << ui.calls.back().text;
  EXPECT_EQ(ProjectDir, root + "Kopie/");
  EXPECT_EQ(ReadBytes(file), file + "\r\n");
  EXPECT_EQ(Company(), "Alte Firma");
  EXPECT_EQ(Shown(), "StartForm");
  dm.CloseAll();
  // The copy holds everything, the automatic backup made before the copy included.
  EXPECT_EQ(Snapshot(root + "Kopie/"), Snapshot(program + "projekt/"));
  EXPECT_TRUE(fs::exists(root + "Kopie/backup/2007/3/2007_3_5.zip"));
  EXPECT_EQ(fs::status(root + "Kopie/data/ftp.db").permissions() & fs::perms::others_read, fs::perms::none);
  dm.OpenAll(ProjectDir);

  // Into a folder that holds files, or into the project's own folder: nothing changes.
  WriteBytes(root + "Voll/x.txt", "x");
  for (const std::string& bad : {root + "Voll.vk2", root + "Kopie/unter.vk2", root + "Kopie.vk2"}) {
    ui.calls.clear();
    ui.inputs = {bad};
    Click("actionSaveProjectAs");
    ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u) << bad;
    EXPECT_EQ(ProjectDir, root + "Kopie/");
    EXPECT_EQ(Company(), "Alte Firma");
    EXPECT_FALSE(fs::exists(root + "Kopie/unter"));
  }
  EXPECT_EQ(Snapshot(root + "Voll/").size(), 1u);
}

TEST_F(ProjekteTest, DemobackupReplacesTheDataWithTheDemoShop) {
  Start();
  EXPECT_TRUE(dm.groups.IsEmpty());
  ui.answers = {TModalResult::No};
  Click("actionReadDemoBackup");
  EXPECT_TRUE(dm.groups.IsEmpty());
  // One key reaches it and no file chooser follows: the question says what the demo
  // data replaces, and Enter answers No.
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].type, TMsgDlgType::Confirmation);
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_EQ(ui.calls[0].text,
            "Möchten Sie die Demodaten einlesen?\r\nAlle Daten dieses Projekts (Gruppen und Artikel, Firmendaten, "
            "Versanddaten, Rabatte, AGB, Optionen und Inhalte) werden dann durch die Daten des Demoshops ersetzt!");
  ui.answers = {TModalResult::Yes};
  Click("actionReadDemoBackup");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_FALSE(dm.groups.IsEmpty());
  EXPECT_EQ(ProjectDir, program + "projekt/");
  // The demo shop keeps no automatic backups; the check mark follows its options.
  EXPECT_FALSE(dm.options.FieldByName("Backup").AsBoolean());
  EXPECT_FALSE(f->AutoBackupItem()->isChecked());
}

// A kill at any step of a restore leaves one whole version; the next start puts it
// in place, says what happened, and leaves nothing hidden behind.
TEST_F(ProjekteTest, AKilledRestoreIsFinishedOrUndoneAtTheNextStart) {
  MakeProject(root + "quelle/", "Aus dem Backup", true);
  WriteBackupArchive(root + "quelle/data/", root + "sicherung.zip");
  const std::string project = program + "projekt/";
  fs::create_directories(project + "data/bilder");
  WriteBytes(project + "data/bilder/a.txt", "bleibt");
  const TSnapshot original = Snapshot(project + "data/");
  struct Case {
    const char* point;
    bool twoRenames;
    const char* company;  // after the next start
    const char* message;  // the information box, "" for none
  };
  const Case cases[] = {
      {"restore-extracted", false, "Alte Firma", ""},
      {"restore-prepared", false, "Alte Firma", "Die Daten sind im Stand vor dem Einlesen."},
      {"restore-swapped", false, "Aus dem Backup", "Es ist jetzt abgeschlossen"},
      {"restore-finishing", false, "Aus dem Backup", "Es ist jetzt abgeschlossen"},
      {"restore-moved-aside", true, "Aus dem Backup", "Es ist jetzt abgeschlossen"},
      {"restore-swapped", true, "Aus dem Backup", "Es ist jetzt abgeschlossen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.twoRenames ? " with two renames" : ""));
    fs::remove_all(project + "data");
    for (const auto& [name, bytes] : original) WriteBytes(project + "data/" + name, bytes);
    std::vector<std::string> args{"restore", root + "sicherung.zip", project, program + "stdb/"};
    if (c.twoRenames) args.push_back("two-renames");
    ASSERT_TRUE(KillChildAt(c.point, args));
    ui.calls.clear();
    f = std::make_unique<THauptForm>(dm);
    f->ProgramFolder = program;
    RunFormCreate(*f);
    EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
    const auto infos = ui.Boxes(TMsgDlgType::Information);
    if (*c.message) {
      ASSERT_EQ(infos.size(), 1u);
      EXPECT_NE(infos[0].text.find(c.message), std::string::npos) << infos[0].text;
    } else {
      EXPECT_TRUE(infos.empty());
    }
    EXPECT_EQ(Company(), c.company);
    EXPECT_TRUE(dm.groups.Active());
    EXPECT_TRUE(LeftOvers(project).empty());
    EXPECT_EQ(ReadBytes(project + "data/bilder/a.txt"), "bleibt");  // the old folder's pictures stay
    EXPECT_FALSE(fs::exists(project + "data/.restore-complete"));
    f.reset();
    dm.CloseAll();
  }
}

// Temporary files of a backup killed before its archive was complete go at the next
// start; an archive already there stays as it was.
TEST_F(ProjekteTest, AKilledBackupLeavesNothingAfterTheNextStart) {
  const std::string project = program + "projekt/";
  const std::string day = project + "backup/2007/3/2007_3_5.zip";
  fs::create_directories(project + "backup/2007/3");
  WriteBytes(day, "die Sicherung von heute morgen");
  ASSERT_TRUE(KillChildAt("archive-written", {"backup", project + "data/", day}));
  ASSERT_TRUE(KillChildAt("archive-written", {"backup", project + "data/", project + "data/selbst.zip"}));
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(project))
      if (StartsWith(e.path().filename().string(), ".") && e.path().string().find(".zip.") != std::string::npos)
        names.push_back(e.path().string());
    return names;
  };
  ASSERT_EQ(hidden().size(), 2u);
  Start();
  EXPECT_TRUE(hidden().empty());
  EXPECT_EQ(ReadBytes(day), "die Sicherung von heute morgen");
  EXPECT_FALSE(fs::exists(project + "data/selbst.zip"));
}

// An archive made while a writer was in its transaction holds the table with its
// hot journal: the restore rolls the journal back and the table is whole.
TEST_F(ProjekteTest, ATableWithItsHotJournalIsRolledBackByTheRestore) {
  const std::string work = root + "work/";
  fs::create_directories(work);
  for (const auto& e : fs::directory_iterator(program + "projekt/data/"))
    if (e.is_regular_file()) fs::copy_file(e.path(), work + e.path().filename().string());
  DieInATransaction(work + "options.db");
  TMiniZip z;
  z.SetZipFile(root + "heiss.zip");
  for (const auto& e : fs::directory_iterator(work))
    ASSERT_EQ(z.AddFile(e.path().string(), e.path().filename().string()), 0);
  ASSERT_EQ(z.CloseZip(), 0);

  MakeProject(program + "projekt/", "Vorher", true);
  Start();
  f->ReadBackup(root + "heiss.zip");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_EQ(Company(), "Alte Firma");
  dm.CloseAll();
  dm.content.Close();
  const std::string data = program + "projekt/data/";
  EXPECT_FALSE(fs::exists(data + "options.db-journal"));
  const TRun check = Python(
      "import sys, sqlite3\n"
      "con = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
      "print(con.execute('PRAGMA integrity_check').fetchone()[0])\n"
      "print(con.execute(\"SELECT count(*) FROM sqlite_master WHERE name='ballast'\").fetchone()[0])\n",
      {Q(data + "options.db")});
  EXPECT_EQ(check.out, "ok\n0\n");
}

// The backup the owner keeps in the data folder outlives its own restore, and both
// steps show their progress.
TEST_F(ProjekteTest, ABackupInsideTheDataFolderIsKeptAndProgressIsShown) {
  Start();
  const std::string data = program + "projekt/data/";
  ui.answers = {TModalResult::Yes};
  ui.inputs = {data + "selbst.zip"};
  Click("actionWriteBackup");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  const std::string saved = ReadBytes(data + "selbst.zip");
  ASSERT_FALSE(saved.empty());
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_EQ(ui.progress.front().second, 0);
  EXPECT_EQ(ui.progress.back(), std::make_pair("Das Backup wird geschrieben ...\r\n" + data + "selbst.zip", 1000));
  EXPECT_FALSE(ui.progressOpen);

  dm.options.Edit();
  dm.options.FieldByName("Company").SetAsString("Neue Firma");
  dm.options.Post();
  ui.progress.clear();
  ui.answers = {TModalResult::Yes};
  ui.inputs = {data + "selbst.zip"};
  Click("actionReadBackup");
  ASSERT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << ui.Boxes(TMsgDlgType::Error)[0].text;
  EXPECT_EQ(Company(), "Alte Firma");
  EXPECT_EQ(ReadBytes(data + "selbst.zip"), saved);
  ASSERT_FALSE(ui.progress.empty());
  EXPECT_EQ(ui.progress.back(), std::make_pair("Das Backup wird eingelesen ...\r\n" + data + "selbst.zip", 1000));
  EXPECT_FALSE(ui.progressOpen);
  EXPECT_TRUE(LeftOvers(program + "projekt/").empty());
}

// A restore larger than the limit is refused with that reason and changes nothing.
TEST_F(ProjekteTest, ARestoreLargerThanTheLimitSaysSo) {
  Start();
  const std::string data = program + "projekt/data/";
  WriteBackupArchive(data, root + "gut.zip");
  const TSnapshot before = Snapshot(data);
  f->RestoreSizeLimit = 1000;
  f->ReadBackup(root + "gut.zip");
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(StartsWith(errors[0].text, "Konnte das Backup nicht einlesen.\r\nDas Archiv entpackt "))
      << errors[0].text;
  EXPECT_NE(errors[0].text.find("mehr als die Grenze"), std::string::npos) << errors[0].text;
  EXPECT_EQ(Company(), "Alte Firma");
  dm.CloseAll();
  EXPECT_EQ(Snapshot(data), before);
}

// "Speichern als ..." with a pipe and a link in the project folder: the copy does not
// hang, leaves both out, names them, and the copy becomes current.
TEST_F(ProjekteTest, SpeichernAlsLeavesPipesAndLinksOutAndNamesThem) {
  const std::string project = program + "projekt/";
  ASSERT_EQ(::mkfifo((project + "data/pipe").c_str(), 0600), 0);
  fs::create_directory_symlink(root, project + "template/link");
  fs::permissions(project + "data", fs::perms(0700));
  Start();
  ui.inputs = {root + "Kopie.vk2"};
  Click("actionSaveProjectAs");
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_EQ(ProjectDir, root + "Kopie/");
  EXPECT_EQ(Company(), "Alte Firma");
  const auto infos = ui.Boxes(TMsgDlgType::Information);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_NE(infos[0].text.find(project + "data/pipe"), std::string::npos) << infos[0].text;
  EXPECT_NE(infos[0].text.find(project + "template/link"), std::string::npos) << infos[0].text;
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "Kopie/data/pipe")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "Kopie/template/link")));
  EXPECT_EQ(fs::status(root + "Kopie/data").permissions(), fs::perms(0700));
}

}  // namespace
