#include "editor/ui/artikelform.h"

#include "common/fakeuiport.h"
#include "common/globals.h"
#include "common/lang.h"
#include "database/datamodul.h"
#include "database/shoptables.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ArtikelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    ProjectDir = tmp.path().toStdString() + "/";
    QDir().mkpath(tmp.filePath("data"));
    for (const TTableDef& d : ShopTableDefs()) CreateTableFile(ProjectDataDir() + TableStem(d.fileName) + ".db", d);
    auto opt = Open("options.db");
    opt->Append();
    opt->FieldByName("Tax").SetAsFloat(19);
    opt->FieldByName("Shownet").SetAsBoolean(false);
    opt->Post();
  }
  void TearDown() override {
    page.reset();
    dm.CloseAll();
  }
  std::unique_ptr<TTable> Open(const std::string& file) {
    auto t = std::make_unique<TTable>();
    t->SetDatabaseName(ProjectDataDir());
    t->SetTableName(file);
    t->Open();
    return t;
  }
  // Groups A (1, top), A1 (2, below A), B (3, top) stored in that order.
  void AddGroups(bool numbered = true) {
    auto g = Open("groups.db");
    int sindex = 0;
    for (auto [id, parent, name, level] : {std::tuple{1, -1, "A", 0}, std::tuple{2, 1, "A1", 1}, std::tuple{3, -1, "B", 0}}) {
      g->Append();
      g->FieldByName("Id").SetAsInteger(id);
      g->FieldByName("Parent").SetAsInteger(parent);
      g->FieldByName("Name").SetAsString(name);
      if (numbered) {
        g->FieldByName("Sindex").SetAsInteger(sindex);
        g->FieldByName("Level").SetAsInteger(level);
      }
      ++sindex;
      g->Post();
    }
  }
  void AddItem(int id, int parent, const char* name) {
    auto t = Open("items.db");
    t->Append();
    t->FieldByName("Id").SetAsInteger(id);
    t->FieldByName("Parent").SetAsInteger(parent);
    t->FieldByName("Name").SetAsString(name);
    t->Post();
  }
  void OpenPage() {
    dm.OpenAll();
    page = std::make_unique<TArtikelForm>(dm);
    page->FormShow();
  }
  std::string Shape(const TTreeNode* n) {
    std::string s;
    for (int i = 0; i < n->Count(); ++i) {
      s += n->Item(i)->Text();
      if (n->Item(i)->HasChildren()) s += "(" + Shape(n->Item(i)) + ")";
      if (i + 1 < n->Count()) s += " ";
    }
    return s;
  }
  std::string Tree() { return Shape(page->gview->Nodes()->Root()); }
  // Stored "name:sindex/level" in index order.
  std::string StoredOrder() {
    auto g = Open("groups.db");
    g->SetIndexName("indexindex");
    std::string s;
    for (g->First(); !g->Eof(); g->Next()) {
      if (!s.empty()) s += " ";
      s += g->FieldByName("Name").AsString() + ":" + g->FieldByName("Sindex").AsString() + "/" +
           g->FieldByName("Level").AsString();
    }
    return s;
  }
  void SelectGroup(std::int64_t id) { page->gview->Select(page->gview->FindNode(id)); }

  QTemporaryDir tmp;
  TFakeUiPort ui;
  TDataModul dm;
  std::unique_ptr<TArtikelForm> page;
};

TEST_F(ArtikelTest, CreationOpensTheTablesAndBuildsTheTree) {
  AddGroups();
  OpenPage();
  for (TTable* t : {&dm.variantslist, &dm.variants, &dm.images, &dm.itemsdiscount, &dm.items, &dm.groups})
    EXPECT_TRUE(t->Active()) << t->Name();
  EXPECT_EQ(Tree(), "A(A1) B");
  EXPECT_FALSE(dm.ArticleFilterOn);
  EXPECT_EQ(page->objectName(), "ArtikelForm");
  EXPECT_EQ(page->checkfilter->text().toStdString(), lang.Label(33));
}

TEST_F(ArtikelTest, HidingWritesTheArrangedOrderAndClosesThePageTables) {
  AddGroups();
  OpenPage();
  SelectGroup(3);
  page->JfMenuItem6Click();  // B up
  EXPECT_EQ(Tree(), "B A(A1)");
  EXPECT_EQ(page->gview->Selected()->Text(), "B");
  page->FormHide();
  EXPECT_EQ(StoredOrder(), "B:0/0 A:1/0 A1:2/1");
  for (TTable* t : {&dm.variantslist, &dm.variants, &dm.images, &dm.itemsdiscount, &dm.items})
    EXPECT_FALSE(t->Active()) << t->Name();
  EXPECT_TRUE(dm.groups.Active());
  EXPECT_EQ(page->gview->NodeCount(), 0);
  EXPECT_FALSE(dm.ArticleFilterOn);
  EXPECT_FALSE(dm.SuspendGroupScroll);
}

TEST_F(ArtikelTest, MoveDownAndRenumberingOfUnnumberedGroups) {
  AddGroups(false);
  OpenPage();
  SelectGroup(1);
  page->JfMenuItem7Click();  // B moves in front of A
  EXPECT_EQ(Tree(), "B A(A1)");
  page->RenumberGroups();
  EXPECT_EQ(StoredOrder(), "B:0/0 A:1/0 A1:2/1");
}

TEST_F(ArtikelTest, AnUnchangedOrderWritesNothing) {
  AddGroups();
  OpenPage();
  int posts = 0;
  dm.groups.BeforePost = [&](TTable&) { ++posts; };
  page->FormHide();
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(StoredOrder(), "A:0/0 A1:1/1 B:2/0");
}

TEST_F(ArtikelTest, RenumberingWritesEachNodesOwnRecordWhereverTheCursorIs) {
  AddGroups(false);
  OpenPage();
  page->gview->SyncLock = true;  // the cursor is left on another record
  dm.groups.Locate("Id", TValue{std::int64_t{2}});
  page->gview->SyncLock = false;
  page->RenumberGroups();
  EXPECT_EQ(StoredOrder(), "A:0/0 A1:1/1 B:2/0");
}

TEST_F(ArtikelTest, ANewGroupBringsBackTheStoredOrder) {
  AddGroups();
  OpenPage();
  SelectGroup(3);
  page->JfMenuItem6Click();
  page->JfMenuItem2Click();
  // The moves are gone; the new group has no Sindex yet and stands where the index puts it.
  EXPECT_EQ(Tree(), "Neue Gruppe A(A1) B");
  EXPECT_EQ(page->gview->Selected()->Text(), "Neue Gruppe");
  EXPECT_EQ(dm.groups.FieldByName("Id").AsInteger(), 4);
  EXPECT_EQ(dm.groups.FieldByName("Parent").AsInteger(), -1);
  EXPECT_FALSE(page->gview->SyncLock);
}

TEST_F(ArtikelTest, NewGroupAndNewSubgroupBesideAndBelowTheSelection) {
  AddGroups();
  OpenPage();
  SelectGroup(2);
  page->JfMenuItem2Click();
  auto g = Open("groups.db");
  ASSERT_TRUE(g->Locate("Id", TValue{std::int64_t{4}}));
  EXPECT_EQ(g->FieldByName("Parent").AsInteger(), 1);
  EXPECT_EQ(g->FieldByName("Name").AsString(), "Neue Gruppe");

  SelectGroup(2);
  page->JfMenuItem3Click();
  g->Refresh();
  ASSERT_TRUE(g->Locate("Id", TValue{std::int64_t{5}}));
  EXPECT_EQ(g->FieldByName("Parent").AsInteger(), 2);
  EXPECT_EQ(g->FieldByName("Name").AsString(), "Neue Untergruppe");
  EXPECT_EQ(page->gview->FindNode(5)->Parent()->Id(), 2);
  EXPECT_EQ(page->gview->FindNode(4)->Parent()->Id(), 1);
}

TEST_F(ArtikelTest, DeleteRefusesGroupsWithSubgroupsAndCascadesArticles) {
  AddGroups();
  AddItem(1, 2, "in A1");
  AddItem(2, 3, "in B");
  OpenPage();
  SelectGroup(1);
  page->JfMenuItem4Click();
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, lang.Message(11));
  EXPECT_EQ(Tree(), "A(A1) B");

  SelectGroup(2);
  page->JfMenuItem4Click();
  EXPECT_EQ(Tree(), "A B");
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Confirmation).size(), 0u);
  auto items = Open("items.db");
  EXPECT_EQ(items->RecordCount(), 1);
  EXPECT_EQ(items->FieldByName("Name").AsString(), "in B");
  EXPECT_EQ(dm.items.RecordCount(), 1);  // the page's article list follows
}

TEST_F(ArtikelTest, RenameThroughTheInputBox) {
  AddGroups();
  OpenPage();
  SelectGroup(3);
  ui.inputs.push_back(std::string("Bücher"));
  page->JfMenuItem5Click();
  ASSERT_EQ(ui.CallsOf("InputQuery").size(), 1u);
  EXPECT_EQ(ui.CallsOf("InputQuery")[0].text, lang.Label(234));
  EXPECT_EQ(Tree(), "A(A1) Bücher");
  auto g = Open("groups.db");
  g->Locate("Id", TValue{std::int64_t{3}});
  EXPECT_EQ(g->FieldByName("Name").AsString(), "Bücher");

  page->JfMenuItem5Click();  // cancelled
  EXPECT_EQ(Tree(), "A(A1) Bücher");
  EXPECT_FALSE(page->gview->SyncLock);
}

TEST_F(ArtikelTest, FilterCheckBoxFiltersTheArticlesByTheCurrentGroup) {
  AddGroups();
  AddItem(1, 2, "in A1");
  AddItem(2, 3, "in B");
  AddItem(3, -1, "ohne");
  OpenPage();
  SelectGroup(3);
  page->checkfilter->click();
  EXPECT_TRUE(dm.ArticleFilterOn);
  EXPECT_EQ(page->checkfilter->text().toStdString(), lang.Label(34));
  EXPECT_EQ(dm.items.Filter(), "parent = -1 OR parent = 3 OR group1 = 3 OR group2 = 3");
  EXPECT_TRUE(dm.items.Filtered());
  EXPECT_EQ(page->JfDbGrid1->model()->rowCount(), 2);
  page->checkfilter->click();
  EXPECT_FALSE(dm.items.Filtered());
  EXPECT_EQ(page->JfDbGrid1->model()->rowCount(), 3);
}

TEST_F(ArtikelTest, TitleDoubleClickPicksTheIndexOfTheCurrentColumn) {
  AddItem(1, -1, "b");
  AddItem(2, -1, "a");
  OpenPage();
  struct Case { int column; const char* index; };
  for (Case c : {Case{5, ""}, Case{2, "indexno"}, Case{1, "indexname"}, Case{5, "indexname"}, Case{3, "indexprice_one"}}) {
    page->JfDbGrid1->setCurrentIndex(page->JfDbGrid1->model()->index(0, c.column));
    page->JfDbGrid1DblClick();
    EXPECT_EQ(dm.items.IndexName(), c.index) << c.column;
  }
}

TEST_F(ArtikelTest, ClipboardTextBecomesOneLineWhenAnEditStarts) {
  EXPECT_EQ(CleanClipboardText("erste\r\nzweite"), "erste  zweite");
  EXPECT_EQ(CleanClipboardText(" 12 \r\n"), "12");
  EXPECT_EQ(CleanClipboardText("\t\r\n"), "");
  EXPECT_EQ(CleanClipboardText("a\rb\nc"), "a b c");

  AddItem(1, -1, "x");
  OpenPage();
  QGuiApplication::clipboard()->setText(QStringLiteral(" 42 \r\n"));
  QTest::keyClicks(page->JfDbEdit2, "7");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "42");
}

TEST_F(ArtikelTest, PriceCaptionsFollowTheNetSwitch) {
  {
    auto opt = Open("options.db");
    opt->Edit();
    opt->FieldByName("Shownet").SetAsBoolean(true);
    opt->Post();
  }
  OpenPage();
  auto title = [](TDBGrid* g, int c) { return g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(); };
  EXPECT_EQ(title(page->JfDbGrid1, 3), lang.Label(45));
  EXPECT_EQ(title(page->JfDbGrid1, 4), lang.Label(44));
  EXPECT_EQ(title(page->JfDbGrid3, 2), lang.Label(45));
  EXPECT_EQ(page->PriceOneLabel->text().toStdString(), "Netto");
  EXPECT_EQ(page->PriceTwoLabel->text().toStdString(), "Brutto");

  dm.options.Edit();
  dm.options.FieldByName("Shownet").SetAsBoolean(false);
  dm.options.Post();
  page->FormShow();
  EXPECT_EQ(title(page->JfDbGrid1, 3), "Brutto");
}

TEST_F(ArtikelTest, ArticleAndDetailMenus) {
  AddGroups();
  OpenPage();
  SelectGroup(3);
  page->JfMenuItem11Click();  // empty: nothing
  page->JfMenuItem10Click();
  EXPECT_EQ(dm.items.State(), TDataSetState::dsInsert);
  EXPECT_EQ(dm.items.FieldByName("Parent").AsInteger(), 3);
  dm.items.FieldByName("Name").SetAsString("Neu");
  page->JfMenuItem10Click();  // posts the first, appends a second
  EXPECT_EQ(dm.items.RecordCount(), 1);
  dm.items.Cancel();
  page->JfMenuItem14Click();
  dm.variants.FieldByName("Name").SetAsString("Farbe");
  dm.variants.Post();
  page->JfMenuItem19Click();  // a value of the variant
  EXPECT_EQ(dm.variants.RecordCount(), 1);
  EXPECT_EQ(dm.variantslist.FieldByName("Parent").AsInteger(), dm.variants.FieldByName("Id").AsInteger());
  dm.variantslist.FieldByName("Name").SetAsString("rot");
  dm.variantslist.Post();
  EXPECT_EQ(page->JfDbGrid3->model()->rowCount(), 1);
  page->JfMenuItem16Click();
  dm.itemsdiscount.FieldByName("Percent").SetAsFloat(5);
  dm.itemsdiscount.Post();
  EXPECT_EQ(page->JfDbGrid4->model()->rowCount(), 1);
  page->JfMenuItem17Click();
  EXPECT_EQ(dm.itemsdiscount.RecordCount(), 0);
  page->JfMenuItem11Click();  // the article with its variant and value
  EXPECT_EQ(Open("items.db")->RecordCount(), 0);
  EXPECT_EQ(Open("variants.db")->RecordCount(), 0);
  EXPECT_EQ(Open("variantslist.db")->RecordCount(), 0);
}

TEST_F(ArtikelTest, MainWindowRenumberingReadsTheStoredOrder) {
  AddGroups(false);
  {
    auto g = Open("groups.db");
    g->Append();
    g->FieldByName("Id").SetAsInteger(9);
    g->FieldByName("Parent").SetAsInteger(77);  // not in the tree: left alone
    g->FieldByName("Name").SetAsString("Waise");
    g->FieldByName("Sindex").SetAsInteger(42);
    g->Post();
  }
  dm.OpenAll();
  TDBTreeView gview2("gview2");
  SetupGroupTree(gview2);
  gview2.SetReadOnly(true);
  RenumberGroupsOnHiddenTree(gview2, dm);
  EXPECT_EQ(gview2.NodeCount(), 0);
  EXPECT_EQ(gview2.DataSource(), nullptr);
  EXPECT_TRUE(gview2.isEnabled());
  EXPECT_EQ(StoredOrder(), "A:0/0 A1:1/1 B:2/0 Waise:42/");
}

}  // namespace

// --- the article page in the main window

#include "editor/ui/hauptform.h"
#include "editor/ui/startform.h"

namespace {

class FakeFirmenForm : public TPageForm {
 public:
  FakeFirmenForm() : TPageForm(QStringLiteral("FirmenForm")) {}
};

class MainWindowTest : public ArtikelTest {
 protected:
  void SetUp() override {
    ArtikelTest::SetUp();
    AddGroups(false);
    dm.OpenAll();
    form = std::make_unique<THauptForm>(dm);
    RegisterArtikelPage(*form, dm);
  }
  void TearDown() override {
    form.reset();
    ArtikelTest::TearDown();
  }
  // Changes the groups behind the page's back.
  void Exec(const std::string& sql) {
    TQuery q;
    q.SetDatabaseName(ProjectDataDir());
    q.SetSQL(sql);
    q.ExecSQL();
    dm.groups.Refresh();
  }
  std::unique_ptr<THauptForm> form;
};

TEST_F(MainWindowTest, TheMenuItemOpensThePage) {
  EXPECT_TRUE(form->MenuItem(QStringLiteral("JfMenuItem17"))->isEnabled());
  EXPECT_EQ(form->MenuItem(QStringLiteral("JfMenuItem17"))->shortcut(), QKeySequence(Qt::Key_F1));
  form->ShowPage(new TStartForm);
  form->MenuItem(QStringLiteral("JfMenuItem17"))->trigger();
  ASSERT_NE(form->ShownPage(), nullptr);
  EXPECT_EQ(form->ShownPage()->FormName(), "ArtikelForm");
  EXPECT_TRUE(dm.items.Active());
  form->ShowPage(new TStartForm);  // hiding the page renumbers and closes its tables
  EXPECT_FALSE(dm.items.Active());
  EXPECT_EQ(StoredOrder(), "A:0/0 A1:1/1 B:2/0");
}

TEST_F(MainWindowTest, PostAllRenumbersUnlessThePanelIsEmptyOrShowsTheArticlePage) {
  dm.PostAll();  // empty panel
  EXPECT_EQ(StoredOrder(), "A:/ A1:/ B:/");

  form->ShowPage(new TStartForm);
  form->PageSwitch(QStringLiteral("ArtikelForm"));
  dm.PostAll();
  EXPECT_EQ(StoredOrder(), "A:/ A1:/ B:/");

  form->ShowPage(new FakeFirmenForm);  // hiding the article page renumbers its tree
  Exec("UPDATE groups SET Sindex = NULL WHERE Id > 0");
  dm.PostAll();
  EXPECT_EQ(StoredOrder(), "A:0/0 A1:1/1 B:2/0");

  form->ShowPage(new TStartForm);
  Exec("UPDATE groups SET Sindex = 7 WHERE Id = 1");
  dm.PostAll();
  // The stored order (A1 and B before A now) becomes 0, 1, 2 again.
  EXPECT_EQ(StoredOrder(), "B:0/0 A:1/0 A1:2/1");
}

}  // namespace
