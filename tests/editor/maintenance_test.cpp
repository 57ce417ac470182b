// "Alle Tabellen reindizieren" and "Gruppen- und Artikeltabelle löschen" through the
// main window on the real data module and real table files.
#include "editor/ui/maintenance.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "database/datamodul.h"
#include "database/shoptables.h"
#include "database/sqliteconn.h"
#include "editor/ui/artikelform.h"
#include "editor/ui/hauptform.h"
#include "tests/editor/editortest.h"

#include <QAction>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

using TRows = std::vector<std::string>;  // one line per row: its values separated by "|"

// These are the six tables the "empty groups and articles" action clears. TableStem of each table
// file is matched against them.
const char* const kSix[] = {"groups", "items", "variants", "variantslist", "itemsdiscount", "images"};

bool IsOneOfSix(const std::string& stem) {
  for (const char* s : kSix)
    if (stem == s) return true;
  return false;
}

// Each test builds a real data module and main window over real table files under its own
// temporary root. Dialogs and busy state go to the fake UI port.
class MaintenanceTest : public ::testing::Test {
 protected:
  // Clearing ProjectDir lets Start prove that creating the form finds the project at root +
  // "projekt/". CreateShopTableFiles gives every table file, still empty.
  void SetUp() override {
    EnsureApp();
    root = (fs::temp_directory_path() / ("vkmaint_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string() +
           "/";
    fs::remove_all(root);
    ProjectDir.clear();
    fs::create_directories(root + "projekt/data");
    CreateShopTableFiles(root + "projekt/data/");
  }
  // The form is destroyed before the data module's tables are closed, since the form works on
  // them.
  void TearDown() override {
    form.reset();
    dm.CloseAll();
    fs::remove_all(root);
    ProjectDir.clear();
  }
  std::string Data() { return root + "projekt/data/"; }

  // Rows in every stored field, by kind; ids from first on.
  void Fill(const TTableDef& def, int first, int count, const std::string& memo = "memo") {
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName(def.fileName);
    t.Open();
    // Ids run from first to first + count − 1. Each row is appended and posted on its own.
    for (int n = first; n < first + count; ++n) {
      t.Append();
      for (const TFieldDef& f : def.fields) {
        TField& field = t.FieldByName(f.name);
        switch (f.kind) {
          // Strings are the first three letters of the field name plus n, so "Name" in row 2 holds
          // "Nam2".
          case TFieldKind::String: field.SetAsString(f.name.substr(0, 3) + std::to_string(n)); break;
          case TFieldKind::Integer:
          case TFieldKind::Smallint:
            // Groups in a numbered order, so that the renumbering after a save keeps it.
            field.SetAsInteger(f.name == "Parent"   ? -1
                               : f.name == "Sindex" ? n - first
                               : f.name == "Level"  ? 0
                                                    : (n * 7) % 100);
            break;
          case TFieldKind::Float: field.SetAsFloat(n + 0.25); break;
          case TFieldKind::Boolean: field.SetAsBoolean(n % 2 == 0); break;
          case TFieldKind::Memo: field.SetAsString(memo + " " + std::to_string(n)); break;
          default: break;
        }
      }
      // Id is set after the loop, so it equals n whatever kind the loop gave it.
      if (t.FindField("Id")) t.FieldByName("Id").SetAsInteger(n);
      t.Post();
    }
    t.Close();
  }
  void FillAll() {
    // "options" and "ftp" get one row, every other table three.
    for (const TTableDef& d : ShopTableDefs())
      Fill(d, 1, TableStem(d.fileName) == "options" || TableStem(d.fileName) == "ftp" ? 1 : 3);
  }
  // Every row of a table file in every field, in the order of an index ("" natural).
  TRows Dump(const std::string& file, const std::string& index = {}) {
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName(file);
    t.SetIndexName(index);
    t.Open();
    TRows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (int i = 0; i < t.FieldCount(); ++i) row += (t.Fields(i).IsNull() ? "<null>" : t.Fields(i).AsString()) + "|";
      rows.push_back(row);
    }
    t.Close();
    return rows;
  }
  // Each table file in natural order and in the order of each of its indexes.
  std::map<std::string, TRows> DumpAll() {
    std::map<std::string, TRows> out;
    for (const TTableDef& d : ShopTableDefs()) {
      out[d.fileName] = Dump(d.fileName);
      for (const TIndexDef& i : d.indexes) out[d.fileName + "/" + i.name] = Dump(d.fileName, i.name);
    }
    return out;
  }

  void ExpectUnchanged(const std::map<std::string, TRows>& before) {
    const auto after = DumpAll();
    // Only the keys in before are compared. at throws if a key has vanished.
    for (const auto& [key, rows] : before) EXPECT_EQ(after.at(key), rows) << key;
  }

  // Pages and menus are registered before RunFormCreate. ProgramFolder is the root, and the
  // project must be found at root + "projekt/".
  void Start() {
    form = std::make_unique<THauptForm>(dm);
    RegisterArtikelPage(*form, dm);
    RegisterMaintenanceMenus(*form, dm);
    form->ProgramFolder = root;
    RunFormCreate(*form);
    ASSERT_EQ(ProjectDir, root + "projekt/");
  }
  void ShowArticlePage() {
    form->MenuItem(QStringLiteral("actionArticlePage"))->trigger();
    ASSERT_TRUE(dynamic_cast<TArtikelForm*>(form->ShownPage()));
  }
  QString ShownForm() { return form->ShownPage() ? form->ShownPage()->FormName() : QString(); }
  void ExpectPermanentTablesOpen() {
    // These five tables must be open again, on the project's data folder, after every action,
    // failed or not.
    for (TTable* t : {&dm.options, &dm.ftp, &dm.groups, &dm.groupslook, &dm.attributs})
      EXPECT_TRUE(t->Active()) << t->Name();
    EXPECT_EQ(dm.groups.DatabaseName(), Data());
  }

  std::string root;
  TFakeUiPort ui;
  TDataModul dm;
  std::unique_ptr<THauptForm> form;
};

TEST_F(MaintenanceTest, AnsweringNoToTheQuestionChangesNothingNotEvenThePage) {
  FillAll();
  Start();
  ShowArticlePage();
  TPageForm* page = form->ShownPage();
  const auto before = DumpAll();
  form->MenuItem(QStringLiteral("actionEmptyGroupsAndArticles"))->trigger();
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, lang.Message(29));
  EXPECT_EQ(ui.calls[0].type, TMsgDlgType::Confirmation);
  // The confirmation is Message 29 with buttons where Enter means No. Answering No keeps the
  // article page and its open table.
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNoSafeNo);  // No on the Enter key
  EXPECT_EQ(form->ShownPage(), page);
  EXPECT_TRUE(dm.items.Active());
  ExpectUnchanged(before);
}

TEST_F(MaintenanceTest, EmptyingGroupsAndArticlesKeepsTheOtherTwelveTables) {
  FillAll();
  Start();
  ShowArticlePage();
  const auto before = DumpAll();
  ui.answers.push_back(TModalResult::Yes);
  form->MenuItem(QStringLiteral("actionEmptyGroupsAndArticles"))->trigger();
  // Success shows no message after the question, and the start page is shown.
  EXPECT_EQ(ui.calls.size(), 1u);  // the question, no message after
  EXPECT_EQ(ShownForm(), "StartForm");
  const auto after = DumpAll();
  int others = 0;
  for (const TTableDef& d : ShopTableDefs()) {
    const std::string stem = TableStem(d.fileName);
    // The six tables end up empty. Each other table keeps its rows, and FillAll gave each of them
    // rows.
    if (IsOneOfSix(stem)) {
      EXPECT_TRUE(after.at(d.fileName).empty()) << stem;
    } else {
      ++others;
      EXPECT_EQ(after.at(d.fileName), before.at(d.fileName)) << stem;
      EXPECT_FALSE(after.at(d.fileName).empty()) << stem;
    }
  }
  // Exactly twelve tables lie outside the six.
  EXPECT_EQ(others, 12);
  ExpectPermanentTablesOpen();
  // The article page then shows no groups and no articles.
  ShowArticlePage();
  auto* page = static_cast<TArtikelForm*>(form->ShownPage());
  EXPECT_EQ(page->gview->NodeCount(), 0);
  EXPECT_TRUE(dm.items.IsEmpty());
}

TEST_F(MaintenanceTest, AFailureWhileEmptyingLeavesAllSixTablesAsTheyWere) {
  FillAll();
  Start();
  const auto before = DumpAll();
  // The pictures file, the last of the six, refuses to be emptied.
  vkdb::SqliteConn db(Data() + "images.db", SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(db.Ok()) << db.Error();
  ASSERT_EQ(sqlite3_exec(db.get(), "CREATE TRIGGER keep BEFORE DELETE ON images BEGIN SELECT RAISE(ABORT, 'kept'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The connection is closed before the action, so only the trigger, not this handle, stands in
  // the way.
  db.Close();
  ui.answers.push_back(TModalResult::Yes);
  form->MenuItem(QStringLiteral("actionEmptyGroupsAndArticles"))->trigger();
  // One error box, and all six tables are back as they were: the emptying is undone as a whole.
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  ExpectUnchanged(before);
  ExpectPermanentTablesOpen();
}

TEST_F(MaintenanceTest, ReindexKeepsEveryRowAndIndexOrderAndShrinksAFileWithDeletedRows) {
  FillAll();
  // Many long articles, most of them deleted again: their space stays in the file.
  {
    vkdb::SqliteConn db(Data() + "items.db", SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db.Ok()) << db.Error();
    // Ids 100 to 499 are inserted, each with a 4000-character Info. Ids from 120 on are deleted
    // again, so 20 of those rows remain next to FillAll's 3 and the freed space stays in the file.
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 499) "
                           "INSERT INTO items (Id, Name, Parent, Info) SELECT i, 'Artikel ' || i, -1, "
                           "printf('%.4000c', 'x') FROM n; DELETE FROM items WHERE Id >= 120;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << db.Error();
  }
  const auto sizeBefore = fs::file_size(Data() + "items.db");
  Start();
  const auto before = DumpAll();
  form->MenuItem(QStringLiteral("actionReindexTables"))->trigger();
  EXPECT_TRUE(ui.CallsOf("MessageDlg").empty());
  EXPECT_EQ(ShownForm(), "StartForm");
  ExpectUnchanged(before);
  // Reindexing must bring the file below a quarter of its size while keeping every row and index
  // order.
  EXPECT_LT(fs::file_size(Data() + "items.db"), sizeBefore / 4);
  ExpectPermanentTablesOpen();
  // The busy state was shown at least once and ended every time it began.
  EXPECT_EQ(ui.busyDepth, 0);
  EXPECT_GE(ui.busyCount, 1);
}

TEST_F(MaintenanceTest, ReindexWhileTheArticlePageIsShownSavesItsEditsAndGroupOrderFirst) {
  Fill(ShopTableDef("options.db"), 1, 1);
  {
    TTable g;
    g.SetDatabaseName(Data());
    g.SetTableName("groups.db");
    g.Open();
    int sindex = 0;
    for (auto [id, parent, name, level] :
         {std::tuple{1, -1, "A", 0}, std::tuple{2, 1, "A1", 1}, std::tuple{3, -1, "B", 0}}) {
      g.Append();
      g.FieldByName("Id").SetAsInteger(id);
      g.FieldByName("Parent").SetAsInteger(parent);
      g.FieldByName("Name").SetAsString(name);
      g.FieldByName("Sindex").SetAsInteger(sindex++);
      g.FieldByName("Level").SetAsInteger(level);
      g.Post();
    }
  }
  Fill(ShopTableDef("items.db"), 1, 1);
  Start();
  ShowArticlePage();
  auto* page = static_cast<TArtikelForm*>(form->ShownPage());
  // Moving B up and editing the article are both left unsaved. The reindex must store them before
  // it closes the tables.
  page->gview->Select(page->gview->FindNode(3));
  page->MoveGroupUp();  // B up, not stored yet
  dm.items.Edit();
  dm.items.FieldByName("Name").SetAsString("Geändert");
  form->MenuItem(QStringLiteral("actionReindexTables"))->trigger();
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_EQ(Dump("items.db").size(), 1u);
  TTable t;
  t.SetDatabaseName(Data());
  t.SetTableName("items.db");
  t.Open();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "Geändert");
  t.Close();
  TTable g;
  g.SetDatabaseName(Data());
  g.SetTableName("groups.db");
  g.SetIndexName("indexindex");
  g.Open();
  std::string stored;
  for (g.First(); !g.Eof(); g.Next()) stored += g.FieldByName("Name").AsString() + " ";
  g.Close();
  // In index order B now comes before A, which keeps its child A1 behind it.
  EXPECT_EQ(stored, "B A A1 ");
}

TEST_F(MaintenanceTest, AFailingPackIsReportedAfterTheTablesAreOpenAgain) {
  FillAll();
  Start();
  // A second handle keeps "content.db" open during the action, which makes its pack fail.
  TTable holder;
  holder.SetDatabaseName(Data());
  holder.SetTableName("content.db");
  holder.Open();
  form->MenuItem(QStringLiteral("actionReindexTables"))->trigger();
  holder.Close();
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  // The one error names the pack failure. It is shown after the tables are open again, and the
  // busy state has ended.
  EXPECT_NE(ui.Boxes(TMsgDlgType::Error)[0].text.find("Table Pack Error"), std::string::npos);
  ExpectPermanentTablesOpen();
  EXPECT_EQ(ui.busyDepth, 0);
}

}  // namespace
