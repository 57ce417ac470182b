// The content page on the real data module and real table files.
#include "editor/ui/inhaltform.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "database/sqliteconn.h"
#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "editor/ui/hauptform.h"
#include "tests/editor/editortest.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace fs = std::filesystem;

namespace {

using TRow = std::tuple<std::int64_t, std::string, std::string>;  // Id, Name, Text

// The whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rows of a content table file, in stored order.
std::vector<TRow> RowsOf(const std::string& path) {
  // A TTable is addressed by its folder, with a trailing slash, and its file name.
  TTable t;
  t.SetDatabaseName(fs::path(path).parent_path().string() + "/");
  t.SetTableName(fs::path(path).filename().string());
  t.Open();
  std::vector<TRow> rows;
  for (t.First(); !t.Eof(); t.Next())
    rows.emplace_back(t.FieldByName("Id").AsInteger(), t.FieldByName("Name").AsString(),
                      t.FieldByName("Text").AsString());
  t.Close();
  return rows;
}

// Creates the folder and, when the file is missing, a table file of the content definition. Rows
// are then appended after any rows already there.
void WriteRows(const std::string& path, const std::vector<TRow>& rows) {
  fs::create_directories(fs::path(path).parent_path());
  if (!fs::exists(path)) CreateTableFile(path, ShopTableDef("content.db"));
  TTable t;
  t.SetDatabaseName(fs::path(path).parent_path().string() + "/");
  t.SetTableName(fs::path(path).filename().string());
  t.Open();
  for (const auto& [id, name, text] : rows) {
    t.Append();
    t.FieldByName("Id").SetAsInteger(id);
    t.FieldByName("Name").SetAsString(name);
    t.FieldByName("Text").SetAsString(text);
    t.Post();
  }
  t.Close();
}

// The ids 1, 2 and 5 leave a gap, so a restored table's next id, 6, shows it is taken from the
// highest id. The CRLF text checks the memo's line breaks, and "Leer" gives a row with an empty
// text.
const std::vector<TRow> kProjectRows = {
    {1, "Willkommen", "Grüß Gott!\r\nZweite Zeile"}, {2, "Versand", "Wir liefern ab 20 €."}, {5, "Leer", ""}};

class InhaltFormTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named by process id and test name, so tests and parallel runs
  // share no files. Leftovers from an earlier run are removed first. The read-only standard table
  // under ProgramDir lets the standard-content test check that the project file's mode is kept.
  // OpenAll comes last, once every file exists.
  void SetUp() override {
    EnsureApp();
    root = (fs::temp_directory_path() / ("vkinhalt_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           "/";
    fs::remove_all(root);
    ProgramDir = root + "program/";
    ProjectDir = root + "project/";
    fs::create_directories(ProjectDataDir());
    CreateShopTableFiles(ProjectDataDir());
    WriteRows(ProjectDataDir() + "content.db", kProjectRows);
    WriteRows(ProgramDir + "stdb/content.db", {{10, "Standard A", "Text A"}, {11, "Standard B", "Text B"}});
    ::chmod((ProgramDir + "stdb/content.db").c_str(), 0444);
    dm.OpenAll(ProjectDir);
  }
  // The page's hide handler runs before the page is freed. The data module is closed before its
  // files are removed.
  void TearDown() override {
    if (page) page->FormHide();
    page.reset();
    dm.CloseAll();
    fs::remove_all(root);
    ProjectDir.clear();
  }
  void OpenPage() {
    page = std::make_unique<TInhaltForm>(dm);
    page->resize(900, 600);
    page->show();
  }
  std::string ContentFile() { return ProjectDataDir() + "content.db"; }
  // Every file of the data folder with its bytes.
  std::map<std::string, std::string> DataFiles() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(ProjectDataDir()))
      out[e.path().filename().string()] = ReadFile(e.path().string());
    return out;
  }
  std::string CurrentName() { return dm.content.FieldByName("Name").AsString(); }
  // Imports file and expects the refusal: the dialog, then message 13 alone. Its text.
  std::string ImportRefused(const std::string& file) {
    ui.calls.clear();
    ui.inputs.push_back(file);
    page->importButton->click();
    EXPECT_EQ(ui.calls.size(), 2u);
    if (ui.calls.size() != 2u) return {};
    EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Error);
    EXPECT_EQ(ui.calls[1].text.rfind(lang.Message(13), 0), 0u) << ui.calls[1].text;
    return ui.calls[1].text;
  }

  std::string root;
  TFakeUiPort ui;
  TDataModul dm;
  std::unique_ptr<TInhaltForm> page;
};

// While the page waits for the user, the program holds no lock on the table: another
// program can write it, and the page goes on with its rows.
TEST_F(InhaltFormTest, AnotherProgramWritesTheTableWhileThePageWaits) {
  OpenPage();
  ASSERT_EQ(CurrentName(), "Willkommen");
  LetTheEventLoopWait();
  // SQLITE_OK from a separate connection shows that the open page holds no lock on the file.
  EXPECT_EQ(WriteFromOutside(ContentFile(), "INSERT INTO content (Name, Id) VALUES ('Von außen', 9)"), SQLITE_OK);
  dm.content.Next();
  // The dataset goes on with the rows it read; the new row appears only after Refresh, at the end
  // in id order.
  EXPECT_EQ(CurrentName(), "Versand");
  dm.content.Refresh();
  std::vector<std::int64_t> ids;
  for (dm.content.First(); !dm.content.Eof(); dm.content.Next())
    ids.push_back(dm.content.FieldByName("Id").AsInteger());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 5, 9}));
}

TEST_F(InhaltFormTest, ExportThenImportRestoresExactlyTheExportedRows) {
  OpenPage();
  const std::string file = root + "out/inhalte.db";
  fs::create_directories(root + "out");
  // An older table file there is replaced completely.
  WriteRows(file, {{99, "Alt", "alt"}, {98, "Älter", "älter"}});
  ui.inputs.push_back(file);
  page->exportButton->click();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[0].kind, "SaveFileDialog");
  EXPECT_EQ(ui.calls[0].detail, "");
  EXPECT_EQ(ui.calls[1].text, lang.Message(14));
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Information);
  EXPECT_EQ(RowsOf(file), kProjectRows);
  EXPECT_TRUE(dm.content.Active());

  // Whatever content holds meanwhile, the import brings back the exported rows.
  dm.content.Locate("Id", TValue(std::int64_t{2}));
  dm.content.Delete();
  dm.content.Append();
  dm.content.FieldByName("Name").SetAsString("Neu");
  dm.content.Post();
  dm.content.First();
  dm.content.Edit();
  dm.content.FieldByName("Text").SetAsString("geändert, nicht gespeichert");
  ui.calls.clear();
  ui.inputs.push_back(file);
  page->importButton->click();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[0].kind, "OpenFileDialog");
  EXPECT_EQ(ui.calls[1].text, lang.Message(15));
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Information);
  EXPECT_EQ(RowsOf(ContentFile()), kProjectRows);
  // The page shows the new rows from the first on.
  ASSERT_TRUE(dm.content.Active());
  EXPECT_EQ(dm.content.RecNo(), 1);
  EXPECT_EQ(CurrentName(), "Willkommen");
  EXPECT_EQ(page->ContentGrid->model()->rowCount(), 3);
  // The CRLF stored in the first row shows as a plain line break in the memo.
  EXPECT_EQ(page->TextMemo->toPlainText().toStdString(), "Grüß Gott!\nZweite Zeile");
  // New texts get the next free id of the restored rows.
  dm.content.Append();
  // The highest restored id is 5, so the next new row gets 6. Cancel keeps it out of the file.
  EXPECT_EQ(dm.content.FieldByName("Id").AsInteger(), 6);
  dm.content.Cancel();
}

// With no queued input, both file dialogs come back cancelled. The two calls are just the two
// dialogs, with no box, and the unposted edit stays in place.
TEST_F(InhaltFormTest, CancelledDialogsChangeNothing) {
  OpenPage();
  dm.content.Edit();
  dm.content.FieldByName("Name").SetAsString("In Arbeit");
  const auto before = DataFiles();
  page->exportButton->click();
  page->importButton->click();
  EXPECT_EQ(ui.calls.size(), 2u);
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_EQ(dm.content.State(), TDataSetState::dsEdit);
  EXPECT_EQ(CurrentName(), "In Arbeit");
  EXPECT_EQ(DataFiles(), before);
}

TEST_F(InhaltFormTest, TheProjectsOwnTableFilesAreNeitherOverwrittenNorRead) {
  fs::create_directories(root + "elsewhere");
  fs::create_symlink(ContentFile(), root + "elsewhere/link.db");
  fs::create_hard_link(ContentFile(), root + "elsewhere/hard.db");
  fs::create_directory_symlink(ProjectDataDir(), root + "datalink");
  // Covers the data folder's own files reached in several ways: directly, by other names, with
  // "..", and through a file link, a hard link and a folder link. Also covered are a file that
  // does not exist yet and a name in other case. Every one must be refused for both export and
  // import, naming the file.
  const std::string cases[] = {
      ContentFile(),
      ProjectDataDir() + "groups.db",
      ProjectDataDir() + "CONTENT.DB",
      ProjectDataDir() + "neu.db",
      ProjectDir + "data/../data/content.db",
      root + "elsewhere/link.db",
      root + "elsewhere/hard.db",
      root + "datalink/content.db",
  };
  OpenPage();
  dm.content.Edit();
  dm.content.FieldByName("Name").SetAsString("In Arbeit");
  const auto before = DataFiles();
  for (const std::string& file : cases) {
    for (QPushButton* button : {page->exportButton, page->importButton}) {
      SCOPED_TRACE(file + (button == page->exportButton ? " (export)" : " (import)"));
      ui.calls.clear();
      ui.inputs.push_back(file);
      button->click();
      ASSERT_EQ(ui.calls.size(), 2u);
      EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Error);
      EXPECT_EQ(ui.calls[1].text.rfind(lang.Message(13), 0), 0u);
      EXPECT_NE(ui.calls[1].text.find(file), std::string::npos) << ui.calls[1].text;
      EXPECT_EQ(DataFiles(), before);
      EXPECT_EQ(dm.content.State(), TDataSetState::dsEdit);
      EXPECT_EQ(CurrentName(), "In Arbeit");
    }
  }
}

TEST_F(InhaltFormTest, AFileThatHoldsNoContentTableIsRefusedAndContentStaysAsItWas) {
  fs::create_directories(root + "in");
  CreateTableFile(root + "in/groups.db", ShopTableDef("groups.db"));
  TTableDef wider = ShopTableDef("content.db");
  // Only the size of Name differs, so the import must compare field sizes as well as names.
  for (TFieldDef& f : wider.fields)
    if (f.name == "Name") f.size = 80;
  CreateTableFile(root + "in/wider.db", wider);
  TTableDef more = ShopTableDef("content.db");
  more.fields.push_back({"Extra", TFieldKind::Integer, 0});
  CreateTableFile(root + "in/more.db", more);
  std::ofstream(root + "in/text.db") << "kein Tabellenfile";
  const std::string cases[] = {root + "in/groups.db", root + "in/wider.db", root + "in/more.db", root + "in/text.db",
                               root + "in/fehlt.db"};
  OpenPage();
  dm.content.Edit();
  dm.content.FieldByName("Name").SetAsString("In Arbeit");
  const auto before = DataFiles();
  for (const std::string& file : cases) {
    SCOPED_TRACE(file);
    ImportRefused(file);
    EXPECT_EQ(DataFiles(), before);
    EXPECT_EQ(dm.content.State(), TDataSetState::dsEdit);
    EXPECT_EQ(CurrentName(), "In Arbeit");
    EXPECT_FALSE(page->ctable.Active());
  }
}

// Without a unique index, a file can hold two rows with the same id, or a row with no id. Either
// is refused, and the message names the case.
TEST_F(InhaltFormTest, AFileWithTextsWithoutOrOfOneIdIsRefused) {
  // Files of the right fields made elsewhere: no unique index keeps their ids apart.
  TTableDef loose = ShopTableDef("content.db");
  loose.indexes.clear();
  struct Case {
    const char* file;
    std::vector<TRow> rows;
    bool withoutId;  // one more row without an id
    std::string said;
  } cases[] = {
      {"doppelt.db", {{3, "Drei", "c"}, {1, "Eins", "a"}, {1, "Eins doppelt", "x"}}, false, "mit der ID 1"},
      {"ohne.db", {{3, "Drei", "c"}}, true, "ohne ID"},
  };
  OpenPage();
  const auto before = DataFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = root + "in/" + c.file;
    fs::create_directories(root + "in");
    CreateTableFile(file, loose);
    WriteRows(file, c.rows);
    // Appended without setting Id, so this row has no id.
    if (c.withoutId) {
      TTable t;
      t.SetDatabaseName(root + "in/");
      t.SetTableName(c.file);
      t.Open();
      t.Append();
      t.FieldByName("Name").SetAsString("Ohne");
      t.Post();
      t.Close();
    }
    const std::string said = ImportRefused(file);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(DataFiles(), before);
    EXPECT_EQ(RowsOf(ContentFile()), kProjectRows);
    EXPECT_TRUE(dm.content.Active());
    EXPECT_FALSE(page->ctable.Active());
  }
}

// The rows come back sorted by id. Querying sqlite_master for index rows whose sql is not null
// leaves out SQLite's automatic indexes, so the list must match exactly the indexes of the content
// definition.
TEST_F(InhaltFormTest, AnImportedFileWithoutIndexesLeavesContentItsOwnIndexes) {
  // A file of the right fields made elsewhere, without the unique id index.
  TTableDef loose = ShopTableDef("content.db");
  loose.indexes.clear();
  const std::string file = root + "in/lose.db";
  fs::create_directories(root + "in");
  CreateTableFile(file, loose);
  WriteRows(file, {{7, "Sieben", "g"}, {3, "Drei", "c"}});
  OpenPage();
  ui.inputs.push_back(file);
  page->importButton->click();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[1].text, lang.Message(15));
  // The texts stand in the order of their ids again, and the indexes are the table's own.
  EXPECT_EQ(RowsOf(ContentFile()), (std::vector<TRow>{{3, "Drei", "c"}, {7, "Sieben", "g"}}));
  std::vector<std::string> names;
  vkdb::SqliteConn db(ContentFile(), SQLITE_OPEN_READONLY);
  ASSERT_TRUE(db.Ok()) << db.Error();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  db.Close();
  std::vector<std::string> expected;
  for (const TIndexDef& idx : ShopTableDef("content.db").indexes) expected.push_back(IndexSqlName(idx));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

// The project file is made 0640 first, to tell its own mode apart from the standard file's 0444.
TEST_F(InhaltFormTest, StandardContentsReplaceTheTextsOnlyWhenTheUserSaysYes) {
  ::chmod(ContentFile().c_str(), 0640);
  OpenPage();
  dm.content.Last();
  const auto rowsBefore = RowsOf(ContentFile());
  // Asked first, No on the Enter key: a No (or the box closed) changes nothing.
  page->standardButton->click();
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].type, TMsgDlgType::Confirmation);
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_NE(ui.calls[0].text.find("Standardinhalte"), std::string::npos) << ui.calls[0].text;
  EXPECT_EQ(RowsOf(ContentFile()), rowsBefore);
  EXPECT_TRUE(dm.content.Active());
  EXPECT_TRUE(dm.content.Eof());  // still on the last row

  ui.calls.clear();
  ui.answers = {TModalResult::Yes};
  page->standardButton->click();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[1].text, lang.Message(15));
  // Yes replaces every text with the standard table's rows and moves to the first of them.
  EXPECT_EQ(RowsOf(ContentFile()), (std::vector<TRow>{{10, "Standard A", "Text A"}, {11, "Standard B", "Text B"}}));
  EXPECT_EQ(dm.content.RecNo(), 1);
  EXPECT_EQ(CurrentName(), "Standard A");
  // The project's file stays writable as it was, though the standard file is read-only.
  struct stat st {};
  ASSERT_EQ(::stat(ContentFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  dm.content.Edit();
  dm.content.FieldByName("Name").SetAsString("Geändert");
  dm.content.Post();
  EXPECT_EQ(std::get<1>(RowsOf(ContentFile())[0]), "Geändert");

  // Without a standard table nothing changes and the error says so.
  fs::remove(ProgramDir + "stdb/content.db");
  const auto before = DataFiles();
  ui.calls.clear();
  ui.answers = {TModalResult::Yes};
  page->standardButton->click();
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Error);
  EXPECT_EQ(DataFiles(), before);
  EXPECT_TRUE(dm.content.Active());
}

// Uses the real main window on this data module. Startup opens ProgramFolder's "projekt" folder,
// so the project is moved there first.
TEST_F(InhaltFormTest, TheMenuItemOpensThePageAndLeavingItPostsAndClosesContent) {
  THauptForm form(dm);
  RegisterInhaltPage(form, dm);
  form.ProgramFolder = root + "program/";
  fs::create_directories(root + "program/projekt");
  fs::rename(root + "project", root + "program/projekt");
  ProjectDir = root + "program/projekt/";
  RunFormCreate(form);
  QAction* item = form.MenuItem(QStringLiteral("actionContentPage"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F8));
  item->trigger();
  ASSERT_TRUE(dynamic_cast<TInhaltForm*>(form.ShownPage()));
  ASSERT_TRUE(dm.content.Active());
  dm.content.Edit();
  dm.content.FieldByName("Name").SetAsString("Gespeichert");
  // Leaving the page posts the pending edit and closes the content table, without any box.
  form.ShowStartPage();
  EXPECT_FALSE(dm.content.Active());
  EXPECT_EQ(std::get<1>(RowsOf(ProjectDir + "data/content.db")[0]), "Gespeichert");
  EXPECT_TRUE(ui.calls.empty());
}

}  // namespace
