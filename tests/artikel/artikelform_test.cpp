#include "editor/ui/artikelform.h"

#include "tests/support/fakeuiport.h"
#include "common/guard.h"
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
    for (auto [id, parent, name, level] :
         {std::tuple{1, -1, "A", 0}, std::tuple{2, 1, "A1", 1}, std::tuple{3, -1, "B", 0}}) {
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
    dm.OpenAll(ProjectDir);
    page = std::make_unique<TArtikelForm>(dm);
    page->FormShow();
  }

 public:
  // Tabs of the article area: their controls exist once the tab was shown.
  enum Tab { kList = 0, kDetails = 1, kMorePictures = 4, kVariants = 5, kDiscounts = 6 };

 protected:
  void ShowTabs(std::initializer_list<Tab> tabs) {
    for (Tab t : tabs) page->ArticleTabs->setCurrentIndex(t);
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
  page->MoveGroupUp();  // B up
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
  page->MoveGroupDown();  // B moves in front of A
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
  page->MoveGroupUp();
  page->AddGroup();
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
  page->AddGroup();
  auto g = Open("groups.db");
  ASSERT_TRUE(g->Locate("Id", TValue{std::int64_t{4}}));
  EXPECT_EQ(g->FieldByName("Parent").AsInteger(), 1);
  EXPECT_EQ(g->FieldByName("Name").AsString(), "Neue Gruppe");

  SelectGroup(2);
  page->AddSubgroup();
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
  page->DeleteGroup();
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, lang.Message(11));
  EXPECT_EQ(Tree(), "A(A1) B");

  SelectGroup(2);
  ui.answers = {TModalResult::Yes};
  page->DeleteGroup();
  EXPECT_EQ(Tree(), "A B");
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Confirmation).size(), 1u);
  auto items = Open("items.db");
  EXPECT_EQ(items->RecordCount(), 1);
  EXPECT_EQ(items->FieldByName("Name").AsString(), "in B");
  EXPECT_EQ(dm.items.RecordCount(), 1);  // the page's article list follows
}

// The tree's Delete key takes a group with all groups below it and their articles:
// asked first, with No on the Enter key (before, one key press did it).
TEST_F(ArtikelTest, TheTreesDeleteKeyAsksBeforeItTakesTheBranch) {
  AddGroups();
  AddItem(1, 2, "in A1");
  AddItem(2, 3, "in B");
  OpenPage();
  SelectGroup(1);
  QTest::keyClick(page->gview, Qt::Key_Delete);
  const auto questions = ui.Boxes(TMsgDlgType::Confirmation);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_NE(questions[0].text.find("\"A\""), std::string::npos) << questions[0].text;
  EXPECT_EQ(Tree(), "A(A1) B");
  EXPECT_EQ(Open("items.db")->RecordCount(), 2);

  ui.answers = {TModalResult::Yes};
  QTest::keyClick(page->gview, Qt::Key_Delete);
  EXPECT_EQ(Tree(), "B");
  auto items = Open("items.db");
  EXPECT_EQ(items->RecordCount(), 1);
  EXPECT_EQ(items->FieldByName("Name").AsString(), "in B");
}

TEST_F(ArtikelTest, RenameThroughTheInputBox) {
  AddGroups();
  OpenPage();
  SelectGroup(3);
  ui.inputs.push_back(std::string("Bücher"));
  page->RenameGroup();
  ASSERT_EQ(ui.CallsOf("InputQuery").size(), 1u);
  EXPECT_EQ(ui.CallsOf("InputQuery")[0].text, lang.Label(234));
  EXPECT_EQ(Tree(), "A(A1) Bücher");
  auto g = Open("groups.db");
  g->Locate("Id", TValue{std::int64_t{3}});
  EXPECT_EQ(g->FieldByName("Name").AsString(), "Bücher");

  page->RenameGroup();  // cancelled
  EXPECT_EQ(Tree(), "A(A1) Bücher");
  EXPECT_FALSE(page->gview->SyncLock);
}

// A read-only project folder or a full disk: a new group or a new name that cannot be
// written is not left pending (before, the unwritten new group failed again at every
// click into the tree, and the tree showed a name that was not stored).
TEST_F(ArtikelTest, AGroupOperationThatCannotBeWrittenLeavesNothingPending) {
  AddGroups();
  OpenPage();
  dm.groups.BeforePost = [](TTable&) { throw EDatabaseError("Table 'groups': the file cannot be written"); };
  SelectGroup(2);
  EXPECT_THROW(page->AddGroup(), EDatabaseError);
  EXPECT_EQ(dm.groups.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Tree(), "A(A1) B");
  EXPECT_EQ(Open("groups.db")->RecordCount(), 3);
  EXPECT_FALSE(page->gview->SyncLock);

  SelectGroup(3);
  ui.inputs.push_back(std::string("Bücher"));
  EXPECT_THROW(page->RenameGroup(), EDatabaseError);
  EXPECT_EQ(dm.groups.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Tree(), "A(A1) B");
  auto g = Open("groups.db");
  g->Locate("Id", TValue{std::int64_t{3}});
  EXPECT_EQ(g->FieldByName("Name").AsString(), "B");

  // Written again, the same operations go through.
  dm.groups.BeforePost = nullptr;
  SelectGroup(2);
  page->AddGroup();
  EXPECT_EQ(Tree(), "A(Neue Gruppe A1) B");
}

// The group's description typed into its memo stays an edit of the groups table until
// something posts it; a group operation does, and that rebuilds the tree under it.
struct GroupOperation {
  const char* what;
  void (*act)(TArtikelForm&, TFakeUiPort&);
  const char* tree;
};
const GroupOperation kGroupOperations[] = {
    {"new group", [](TArtikelForm& p, TFakeUiPort&) { p.AddGroup(); }, "A(Neue Gruppe A1) B"},
    {"new subgroup", [](TArtikelForm& p, TFakeUiPort&) { p.AddSubgroup(); }, "A(A1(Neue Untergruppe)) B"},
    {"rename",
     [](TArtikelForm& p, TFakeUiPort& ui) {
       ui.inputs.push_back(std::string("A2"));
       p.RenameGroup();
     },
     "A(A2) B"},
    {"delete",
     [](TArtikelForm& p, TFakeUiPort& ui) {
       ui.answers.push_back(TModalResult::Yes);
       p.DeleteGroup();
     },
     "A B"},
};

void PrintTo(const GroupOperation& o, std::ostream* os) { *os << o.what; }

class GroupOperationTest : public ArtikelTest, public ::testing::WithParamInterface<GroupOperation> {};

TEST_P(GroupOperationTest, ActsOnTheSelectedGroupWithItsDescriptionStillBeingEdited) {
  const GroupOperation& op = GetParam();
  AddGroups();
  OpenPage();
  SelectGroup(2);
  ASSERT_EQ(dm.groups.FieldByName("Id").AsInteger(), 2);
  dm.groups.Edit();
  dm.groups.FieldByName("Info").SetAsString("Beschreibung");
  ASSERT_FALSE(page->gview->SyncLock);  // the memo has lost the focus
  Guarded([&] { op.act(*page, ui); });
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_EQ(Tree(), op.tree);
  EXPECT_EQ(dm.groups.State(), TDataSetState::dsBrowse);
  auto g = Open("groups.db");
  if (g->Locate("Id", TValue{std::int64_t{2}})) EXPECT_EQ(g->FieldByName("Info").AsString(), "Beschreibung");
}

INSTANTIATE_TEST_SUITE_P(Operations, GroupOperationTest, ::testing::ValuesIn(kGroupOperations),
                         [](const auto& info) { return std::to_string(info.index); });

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
  EXPECT_EQ(page->ArticleGrid->model()->rowCount(), 2);
  page->checkfilter->click();
  EXPECT_FALSE(dm.items.Filtered());
  EXPECT_EQ(page->ArticleGrid->model()->rowCount(), 3);
}

TEST_F(ArtikelTest, TitleDoubleClickPicksTheIndexOfTheCurrentColumn) {
  AddItem(1, -1, "b");
  AddItem(2, -1, "a");
  OpenPage();
  struct Case {
    int column;
    const char* index;
  };
  for (Case c :
       {Case{5, ""}, Case{2, "indexno"}, Case{1, "indexname"}, Case{5, "indexname"}, Case{3, "indexprice_one"}}) {
    page->ArticleGrid->setCurrentIndex(page->ArticleGrid->model()->index(0, c.column));
    page->SortArticlesByColumn();
    EXPECT_EQ(dm.items.IndexName(), c.index) << c.column;
  }
}

TEST_F(ArtikelTest, TheOtherTabsAreBuiltWhenFirstShown) {
  AddGroups();
  AddItem(1, 2, "Tasse");
  OpenPage();
  page->resize(1000, 700);
  page->show();
  EXPECT_EQ(page->ParentLookup, nullptr);
  EXPECT_EQ(page->VariantValueGrid, nullptr);
  ShowTabs({kDetails});
  ASSERT_NE(page->ParentLookup, nullptr);
  EXPECT_TRUE(page->ParentLookup->isVisible());  // at once, not one event later
  EXPECT_EQ(page->NameEdit->text().toStdString(), "Tasse");
  EXPECT_EQ(page->ParentLookup->currentText().toStdString(), "A1");
  TDBLookupComboBox* built = page->ParentLookup;
  page->ArticleTabs->setCurrentIndex(0);
  ShowTabs({kDetails});
  EXPECT_EQ(page->ParentLookup, built);
  EXPECT_EQ(page->VariantValueGrid, nullptr);
}

TEST_F(ArtikelTest, ClipboardTextBecomesOneLineWhenAnEditStarts) {
  EXPECT_EQ(CleanClipboardText("erste\r\nzweite"), "erste  zweite");
  EXPECT_EQ(CleanClipboardText(" 12 \r\n"), "12");
  EXPECT_EQ(CleanClipboardText("\t\r\n"), "");
  EXPECT_EQ(CleanClipboardText("a\rb\nc"), "a b c");

  AddItem(1, -1, "x");
  OpenPage();
  ShowTabs({kDetails});
  QGuiApplication::clipboard()->setText(QStringLiteral(" 42 \r\n"));
  QTest::keyClicks(page->ItemnoEdit, "7");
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
  auto title = [](TDBGrid* g, int c) {
    return g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
  };
  EXPECT_EQ(title(page->ArticleGrid, 3), lang.Label(45));
  EXPECT_EQ(title(page->ArticleGrid, 4), lang.Label(44));
  // Tabs built after FormShow get its titles.
  ShowTabs({kDetails, kVariants});
  EXPECT_EQ(title(page->VariantValueGrid, 2), lang.Label(45));
  EXPECT_EQ(page->PriceOneLabel->text().toStdString(), "Netto");
  EXPECT_EQ(page->PriceTwoLabel->text().toStdString(), "Brutto");

  dm.options.Edit();
  dm.options.FieldByName("Shownet").SetAsBoolean(false);
  dm.options.Post();
  page->FormShow();
  EXPECT_EQ(title(page->ArticleGrid, 3), "Brutto");
  EXPECT_EQ(title(page->VariantValueGrid, 2), "Brutto");
  EXPECT_EQ(page->PriceOneLabel->text().toStdString(), "Brutto");
}

TEST_F(ArtikelTest, ArticleAndDetailMenus) {
  AddGroups();
  OpenPage();
  ShowTabs({kVariants, kDiscounts});
  SelectGroup(3);
  page->DeleteArticle();  // empty: nothing
  page->AddArticle();
  EXPECT_EQ(dm.items.State(), TDataSetState::dsInsert);
  EXPECT_EQ(dm.items.FieldByName("Parent").AsInteger(), 3);
  dm.items.FieldByName("Name").SetAsString("Neu");
  page->AddArticle();  // posts the first, appends a second
  EXPECT_EQ(dm.items.RecordCount(), 1);
  dm.items.Cancel();
  page->AddVariant();
  dm.variants.FieldByName("Name").SetAsString("Farbe");
  dm.variants.Post();
  page->AddVariantValue();  // a value of the variant
  EXPECT_EQ(dm.variants.RecordCount(), 1);
  EXPECT_EQ(dm.variantslist.FieldByName("Parent").AsInteger(), dm.variants.FieldByName("Id").AsInteger());
  dm.variantslist.FieldByName("Name").SetAsString("rot");
  dm.variantslist.Post();
  EXPECT_EQ(page->VariantValueGrid->model()->rowCount(), 1);
  page->AddQuantityDiscount();
  dm.itemsdiscount.FieldByName("Percent").SetAsFloat(5);
  dm.itemsdiscount.Post();
  EXPECT_EQ(page->QuantityDiscountGrid->model()->rowCount(), 1);
  ui.answers = {TModalResult::Yes, TModalResult::Yes};
  page->DeleteQuantityDiscount();
  EXPECT_EQ(dm.itemsdiscount.RecordCount(), 0);
  page->DeleteArticle();  // the article with its variant and value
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
  dm.OpenAll(ProjectDir);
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
    dm.OpenAll(ProjectDir);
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
  EXPECT_TRUE(form->MenuItem(QStringLiteral("actionArticlePage"))->isEnabled());
  EXPECT_EQ(form->MenuItem(QStringLiteral("actionArticlePage"))->shortcut(), QKeySequence(Qt::Key_F1));
  form->ShowPage(new TStartForm);
  form->MenuItem(QStringLiteral("actionArticlePage"))->trigger();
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

namespace {

// Groups A(A1(A1a)) B(B1) C, stored in that order.
class ReturnTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    auto g = Open("groups.db");
    for (auto [id, parent, name] : {std::tuple{4, 2, "A1a"}, std::tuple{5, 3, "B1"}, std::tuple{6, -1, "C"}}) {
      g->Append();
      g->FieldByName("Id").SetAsInteger(id);
      g->FieldByName("Parent").SetAsInteger(parent);
      g->FieldByName("Name").SetAsString(name);
      g->Post();
    }
    dm.groups.Refresh();
  }
  TArtikelForm* Page() { return dynamic_cast<TArtikelForm*>(form->ShownPage()); }
  void F1() { form->MenuItem(QStringLiteral("actionArticlePage"))->trigger(); }
  // The highlighted node, the shown id and the groups record agree.
  void ExpectAgreement(const std::string& way) {
    TArtikelForm* p = Page();
    ASSERT_NE(p, nullptr) << way;
    TTreeNode* sel = p->gview->Selected();
    ASSERT_NE(sel, nullptr) << way;
    EXPECT_EQ(dm.groups.FieldByName("Id").AsInteger(), sel->Id()) << way;
    EXPECT_EQ(p->GroupIdText->text().toStdString(), std::to_string(sel->Id())) << way;
  }
  std::int64_t ParentOf(std::int64_t id) {
    auto g = Open("groups.db");
    EXPECT_TRUE(g->Locate("Id", TValue{id}));
    return g->FieldByName("Parent").AsInteger();
  }
};

TEST_F(ReturnTest, OnEveryWayOntoThePageTreeIdAndRecordAgreeAndTheGroupOperationsActOnTheHighlightedGroup) {
  form->ShowPage(new TStartForm);
  const struct {
    const char* way;
    std::function<void()> leave;
  } ways[] = {
      {"first opening", [] {}},
      {"back from the start page", [&] { form->ShowStartPage(); }},
      {"back from another page", [&] { form->ShowPage(new FakeFirmenForm); }},
      {"back after saving on another page",
       [&] {
         form->ShowPage(new FakeFirmenForm);
         dm.PostAll();
       }},
  };
  for (const auto& w : ways) {
    if (Page()) {
      // Something other than the first group is highlighted when the page is left.
      Page()->gview->Select(Page()->gview->FindNode(5));
    }
    w.leave();
    F1();
    ExpectAgreement(w.way);
    const std::int64_t highlighted = Page()->gview->Selected()->Id();
    const std::int64_t itsParent = ParentOf(highlighted);
    Page()->AddSubgroup();  // "Neue Untergruppe"
    const std::int64_t sub = dm.groups.FieldByName("Id").AsInteger();
    EXPECT_EQ(ParentOf(sub), highlighted) << w.way;
    ExpectAgreement(w.way);
    EXPECT_EQ(Page()->gview->Selected()->Id(), sub) << w.way;

    form->ShowStartPage();
    F1();
    ExpectAgreement(w.way);
    Page()->gview->Select(Page()->gview->FindNode(highlighted));
    form->ShowStartPage();
    F1();
    ExpectAgreement(w.way);
    Page()->AddGroup();  // "Neue Gruppe"
    EXPECT_EQ(ParentOf(dm.groups.FieldByName("Id").AsInteger()), itsParent) << w.way;
    ExpectAgreement(w.way);
  }
}

}  // namespace

namespace {

// The names a lookup box lists, as the user sees them when it opens.
std::string Listed(TDBLookupComboBox* box) {
  std::string s;
  const int n = box->RowCount();
  for (int i = 0; i < n; ++i) {
    if (!s.empty()) s += " ";
    s += box->model()->index(i, 0).data().toString().toStdString();
  }
  return s;
}

TEST_F(ArtikelTest, TheGroupBoxesFollowEveryChangeOfTheGroups) {
  AddGroups();
  AddItem(1, 3, "in B");
  {
    auto t = Open("items.db");
    t->Edit();
    t->FieldByName("Group1").SetAsInteger(2);
    t->Post();
  }
  OpenPage();
  ShowTabs({kDetails});
  TDBLookupComboBox* boxes[] = {page->ParentLookup, page->Group1Lookup, page->Group2Lookup};
  for (auto* b : boxes) EXPECT_EQ(Listed(b), "A A1 B");
  EXPECT_EQ(page->ParentLookup->currentText().toStdString(), "B");
  EXPECT_EQ(page->Group1Lookup->currentText().toStdString(), "A1");

  const struct {
    const char* what;
    std::function<void()> change;
    const char* listed;
    const char* parentShown;
  } cases[] = {
      {"new group",
       [&] {
         SelectGroup(1);
         page->AddGroup();
       },
       "A A1 B Neue Gruppe", "B"},
      {"new subgroup",
       [&] {
         SelectGroup(3);
         page->AddSubgroup();
       },
       "A A1 B Neue Gruppe Neue Untergruppe", "B"},
      {"rename",
       [&] {
         SelectGroup(3);
         ui.inputs.push_back(std::string("Bücher"));
         page->RenameGroup();
       },
       "A A1 Bücher Neue Gruppe Neue Untergruppe", "Bücher"},
      {"delete",
       [&] {
         SelectGroup(4);
         ui.answers.push_back(TModalResult::Yes);
         page->DeleteGroup();
       },
       "A A1 Bücher Neue Untergruppe", "Bücher"},
      {"tree's insert key",
       [&] {
         SelectGroup(1);
         page->gview->InsertChildNode(page->gview->Selected());
       },
       "A A1 Bücher Neue Untergruppe New item", "Bücher"},
      {"tree's delete key",
       [&] {
         ui.answers.push_back(TModalResult::Yes);
         page->gview->DeleteBranch(page->gview->FindNode(5));
       },
       "A A1 Bücher New item", "Bücher"},
  };
  for (const auto& c : cases) {
    c.change();
    for (auto* b : boxes) EXPECT_EQ(Listed(b), c.listed) << c.what;
    EXPECT_EQ(page->ParentLookup->currentText().toStdString(), c.parentShown) << c.what;
  }
  // A deleted group cannot be chosen: the box offers only what exists.
  SelectGroup(2);
  ui.answers.push_back(TModalResult::Yes);
  page->DeleteGroup();
  EXPECT_EQ(Listed(page->Group2Lookup), "A Bücher New item");
  EXPECT_EQ(page->Group1Lookup->currentText().toStdString(), "");  // the reference was cleared
}

}  // namespace

namespace {

class CascadeTest : public ArtikelTest {
 protected:
  // A, A1 (below A), B; article 1 in A1 with a discount step and a variant with a
  // value; article 2 in B.
  void SetUp() override {
    ArtikelTest::SetUp();
    AddGroups();
    AddItem(1, 2, "in A1");
    AddItem(2, 3, "in B");
    for (const char* file : {"itemsdiscount.db", "variants.db", "variantslist.db"}) {
      auto t = Open(file);
      t->Append();
      t->FieldByName("Id").SetAsInteger(1);
      t->FieldByName("Parent").SetAsInteger(1);
      if (t->FindField("Name")) t->FieldByName("Name").SetAsString("x");
      t->Post();
    }
    OpenPage();
  }
  int Stored(const char* file) { return Open(file)->RecordCount(); }
  bool GroupStored(std::int64_t id) { return Open("groups.db")->Locate("Id", TValue{id}); }
};

struct PendingEdit {
  const char* what;
  std::int64_t article;  // whose record is being edited
  TTable& (*table)(TDataModul&);
  const char* field;
};
const PendingEdit kPendingEdits[] = {
    {"article of the group", 1, [](TDataModul& d) -> TTable& { return d.items; }, "Name"},
    {"article of another group", 2, [](TDataModul& d) -> TTable& { return d.items; }, "Name"},
    {"quantity discount", 1, [](TDataModul& d) -> TTable& { return d.itemsdiscount; }, "Percent"},
    {"variant", 1, [](TDataModul& d) -> TTable& { return d.variants; }, "Name"},
    {"variant value", 1, [](TDataModul& d) -> TTable& { return d.variantslist; }, "Name"},
};

void PrintTo(const PendingEdit& e, std::ostream* os) { *os << e.what; }

class CascadeEditTest : public CascadeTest, public ::testing::WithParamInterface<PendingEdit> {};

TEST_P(CascadeEditTest, DeletingAGroupPostsThePendingEditsOfTheTablesItTouchesFirst) {
  const PendingEdit& c = GetParam();
  ASSERT_TRUE(dm.items.Locate("Id", TValue{c.article}));
  TTable& t = c.table(dm);
  ASSERT_FALSE(t.IsEmpty());
  t.Edit();
  if (t.FieldByName(c.field).Kind() == TFieldKind::Float)
    t.FieldByName(c.field).SetAsFloat(7);
  else
    t.FieldByName(c.field).SetAsString("geändert");
  SelectGroup(2);
  ui.answers.push_back(TModalResult::Yes);
  Guarded([&] { page->DeleteGroup(); });
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_EQ(Tree(), "A B");
  EXPECT_FALSE(GroupStored(2));
  EXPECT_EQ(Stored("items.db"), 1);
  for (const char* file : {"itemsdiscount.db", "variants.db", "variantslist.db"}) EXPECT_EQ(Stored(file), 0) << file;
  for (TTable* d : {&dm.items, &dm.itemsdiscount, &dm.variants, &dm.variantslist, &dm.images})
    EXPECT_EQ(d->State(), TDataSetState::dsBrowse) << d->Name();
  // Later moves work.
  EXPECT_NO_THROW({
    dm.items.First();
    dm.items.Next();
    dm.items.Last();
    dm.items.Prior();
  });
  EXPECT_EQ(dm.items.FieldByName("Id").AsInteger(), 2);
  if (c.article == 2) EXPECT_EQ(Open("items.db")->FieldByName("Name").AsString(), "geändert");  // posted, kept
}

INSTANTIATE_TEST_SUITE_P(Tables, CascadeEditTest, ::testing::ValuesIn(kPendingEdits),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(CascadeTest, APendingEditThatCannotBePostedStopsTheDeleteBeforeAnythingGoes) {
  ASSERT_TRUE(dm.items.Locate("Id", TValue{std::int64_t{1}}));
  dm.items.Edit();
  dm.items.FieldByName("Name").SetAsString("geändert");
  dm.items.BeforePost = [](TTable&) { throw EDatabaseError("Schlüsselverletzung"); };
  SelectGroup(2);
  ui.answers.push_back(TModalResult::Yes);
  Guarded([&] { page->DeleteGroup(); });
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("Schlüsselverletzung"), std::string::npos);
  EXPECT_TRUE(GroupStored(2));
  EXPECT_EQ(Tree(), "A(A1) B");
  EXPECT_EQ(Stored("items.db"), 2);
  for (const char* file : {"itemsdiscount.db", "variants.db", "variantslist.db"}) EXPECT_EQ(Stored(file), 1) << file;
  EXPECT_EQ(dm.items.State(), TDataSetState::dsEdit);  // the user still has the edit
  dm.items.BeforePost = nullptr;
}

}  // namespace

namespace {

TEST_F(ArtikelTest, AnArticleThatLeavesTheFilteredListByItsNewGroupIsFollowedByTheNextArticle) {
  AddGroups();
  AddItem(1, 3, "eins");
  AddItem(2, 3, "zwei");
  AddItem(3, 1, "in A");
  AddItem(4, 3, "drei");
  OpenPage();
  ShowTabs({kDetails});
  SelectGroup(3);
  page->checkfilter->click();
  ASSERT_EQ(page->ArticleGrid->model()->rowCount(), 3);
  ASSERT_TRUE(dm.items.Locate("Id", TValue{std::int64_t{2}}));
  page->ParentLookup->ChooseRow(0);  // "A": the article leaves the list of B
  dm.items.Post();
  dm.items.Next();
  EXPECT_EQ(dm.items.FieldByName("Name").AsString(), "drei");
  dm.items.Prior();
  EXPECT_EQ(dm.items.FieldByName("Name").AsString(), "eins");
  EXPECT_EQ(page->ArticleGrid->model()->rowCount(), 2);
}

}  // namespace

namespace {

TEST_F(ArtikelTest, CalculatedPricesShowTwoPlacesWithADecimalComma) {
  const struct {
    bool shownet;
    double price, tax;
    const char* shown;
  } cases[] = {
      {false, 12.9, 19, "10,84"},  // 10.840336...
      {true, 100, 19, "119,00"},
      {false, 0.1, 7, "0,09"},
      {false, 1234.5, 0, "1234,50"},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    SCOPED_TRACE(c.shown);
    page.reset();
    dm.CloseAll();
    {
      auto opt = Open("options.db");
      opt->Edit();
      opt->FieldByName("Shownet").SetAsBoolean(c.shownet);
      opt->Post();
      auto t = Open("items.db");
      t->EmptyTable();
      t->Append();
      t->FieldByName("Id").SetAsInteger(id);
      t->FieldByName("Parent").SetAsInteger(-1);
      t->FieldByName("Name").SetAsString("x");
      t->FieldByName("Price_one").SetAsFloat(c.price);
      t->FieldByName("Tax").SetAsFloat(c.tax);
      t->Post();
      for (const char* file : {"variants.db", "variantslist.db"}) {
        auto v = Open(file);
        v->EmptyTable();
        v->Append();
        v->FieldByName("Id").SetAsInteger(1);
        v->FieldByName("Parent").SetAsInteger(std::string(file) == "variantslist.db" ? 1 : id);
        v->FieldByName("Name").SetAsString("v");
        if (v->FindField("Price_one")) v->FieldByName("Price_one").SetAsFloat(c.price);
        v->Post();
      }
    }
    OpenPage();
    ShowTabs({kDetails, kVariants});
    auto cell = [](TDBGrid* g, int col) {
      return g->model()->index(0, col).data(Qt::DisplayRole).toString().toStdString();
    };
    EXPECT_EQ(cell(page->ArticleGrid, 4), c.shown);
    EXPECT_EQ(page->PriceTwoEdit->text().toStdString(), c.shown);
    EXPECT_EQ(cell(page->VariantValueGrid, 3), c.shown);
  }
}

}  // namespace

#include <QScrollBar>
#include <QTabBar>

namespace {

TEST_F(MainWindowTest, AtItsFirstSizeOnA1280x800ScreenTheArticlePageIsShownWhole) {
  {
    auto g = Open("groups.db");
    g->Append();
    g->FieldByName("Id").SetAsInteger(4);
    g->FieldByName("Parent").SetAsInteger(-1);
    g->FieldByName("Name").SetAsString("Haushaltswaren und Küche");
    g->Post();
    dm.groups.Refresh();
  }
  AddItem(1, 4, "Espressotassen im 2er-Set");
  form->resize(THauptForm::DefaultSize(QSize(1280, 800)));
  form->show();
  form->ShowPage(new TStartForm);
  form->MenuItem(QStringLiteral("actionArticlePage"))->trigger();
  auto* page = dynamic_cast<TArtikelForm*>(form->ShownPage());
  ASSERT_NE(page, nullptr);
  QCoreApplication::processEvents();  // lays the shown window out
  // Every tab of the article area without scrolling.
  QTabBar* tabs = page->ArticleTabs->tabBar();
  EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << tabs->width();
  // The grid's columns, the name getting room for a long name.
  QHeaderView* head = page->ArticleGrid->horizontalHeader();
  EXPECT_LE(head->length(), page->ArticleGrid->viewport()->width());
  EXPECT_GE(head->sectionSize(1), page->ArticleGrid->fontMetrics().horizontalAdvance("Espressotassen im 2er-Set"));
  // The tree's names.
  TTreeNode* longest = page->gview->FindNode(4);
  ASSERT_NE(longest, nullptr);
  const QRect r = page->gview->visualRect(page->gview->Nodes()->IndexOf(longest));
  EXPECT_LE(r.left() + page->gview->fontMetrics().horizontalAdvance(QString::fromStdString(longest->Text())),
            page->gview->viewport()->width());
}

// On a 1024x768 screen the window opens at 1004x728: the article names keep a readable
// column and the other columns scroll.
TEST_F(MainWindowTest, OnA1024x768ScreenTheArticleNamesKeepAReadableColumn) {
  AddItem(1, -1, "Espressotassen im 2er-Set");
  form->resize(THauptForm::DefaultSize(QSize(1024, 768)));
  form->show();
  form->ShowPage(new TStartForm);
  form->MenuItem(QStringLiteral("actionArticlePage"))->trigger();
  auto* page = dynamic_cast<TArtikelForm*>(form->ShownPage());
  ASSERT_NE(page, nullptr);
  QCoreApplication::processEvents();
  TDBGrid* grid = page->ArticleGrid;
  QHeaderView* head = grid->horizontalHeader();
  EXPECT_GE(head->sectionSize(1), grid->fontMetrics().horizontalAdvance("Espressotassen im 2"));
  // Every column can be reached.
  grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
  EXPECT_LE(head->sectionViewportPosition(5) + head->sectionSize(5), grid->viewport()->width());
}

}  // namespace

#include <QSettings>
#include <QStyleHints>
#include <map>
#include <QToolButton>

// Data entry on the page as the owner does it: clicks on the tree, the tabs, the
// navigators and the edits of a shown window.
namespace {

class EntryTest : public ArtikelTest {
 protected:
  void SetUp() override {
    ArtikelTest::SetUp();
    // The tree opens its rename box one double-click time after a second click on the
    // selected group; without that wait here.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
  }
  void TearDown() override {
    ArtikelTest::TearDown();
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(-1);
  }
  void ShowPage() {
    OpenPage();
    page->resize(1200, 800);
    page->show();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
  }
  void ClickGroup(std::int64_t id) {
    TTreeNode* n = page->gview->FindNode(id);
    ASSERT_NE(n, nullptr) << id;
    const QPoint at = page->gview->visualRect(page->gview->Nodes()->IndexOf(n)).center();
    QTest::mouseClick(page->gview->viewport(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }
  void ClickTab(int tab) {
    QTabBar* bar = page->ArticleTabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
  }
  static void Press(TDBNavigator* nav, const char* button) {
    auto* b = nav->findChild<QToolButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }

 public:
  // Keys as the keyboard sends them: each to the control that has the focus then (a
  // grid's first key opens its cell editor, which takes the next ones).
  static void Type(const char* text) {
    for (const char* c = text; *c; ++c) {
      QWidget* w = QApplication::focusWidget();
      ASSERT_NE(w, nullptr);
      QTest::keyClick(w, *c);
    }
  }
  static void Key(Qt::Key key) {
    QWidget* w = QApplication::focusWidget();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, key);
  }
  static void TypeInto(QWidget* w, const char* text) {
    QTest::mouseClick(w, Qt::LeftButton);
    Type(text);
  }

 protected:
  void ClickMenu(int label) {
    auto* b = page->findChild<QToolButton*>(QStringLiteral("menu%1").arg(label));
    ASSERT_NE(b, nullptr) << label;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // The stored rows of a detail table: "parent:text" in Id order, and whether each
  // row's owner is stored.
  std::string StoredRows(const char* file, const char* text, const char* ownerFile) {
    auto t = Open(file);
    auto owners = Open(ownerFile);
    std::map<std::int64_t, std::string> byId;
    for (t->First(); !t->Eof(); t->Next()) {
      const std::int64_t parent = t->FieldByName("Parent").AsInteger();
      byId[t->FieldByName("Id").AsInteger()] = std::to_string(parent) + ":" + t->FieldByName(text).AsString() +
                                               (owners->Locate("Id", TValue{parent}) ? "" : "(ohne Besitzer)");
    }
    std::string s;
    for (const auto& [id, row] : byId) s += (s.empty() ? "" : " ") + row;
    return s;
  }
  // A stored row of a detail table.
  void AddRow(const char* file, int id, int parent, const char* field, const char* text) {
    auto t = Open(file);
    t->Append();
    t->FieldByName("Id").SetAsInteger(id);
    t->FieldByName("Parent").SetAsInteger(parent);
    t->FieldByName(field).SetAsString(text);
    t->Post();
  }
  // "Id:Name" of every stored article in Id order.
  std::string StoredItems() {
    auto t = Open("items.db");
    std::map<std::int64_t, std::string> byId;
    for (t->First(); !t->Eof(); t->Next()) byId[t->FieldByName("Id").AsInteger()] = t->FieldByName("Name").AsString();
    std::string s;
    for (const auto& [id, name] : byId) s += (s.empty() ? "" : " ") + std::to_string(id) + ":" + name;
    return s;
  }
};

// A second click on the selected group opens its rename box; the box was closed by the
// next click elsewhere, which wrote the unchanged name back and so refiltered the article
// list: the new article was dropped and the typing went into the group's first article.
// Closed with the name as it was, or with a new name typed into it.
TEST_F(EntryTest, PlusAddsAnArticleAlsoWhileTheTreeRenamesTheGroup) {
  for (const char* renamed : {"", "Teeservice"}) {
    SCOPED_TRACE(renamed);
    page.reset();
    dm.CloseAll();
    for (const char* file : {"groups.db", "items.db"}) Open(file)->EmptyTable();
    AddGroups();
    AddItem(7, 3, "Teekanne Gusseisen");
    AddItem(8, 3, "Becher");
    ShowPage();
    page->checkfilter->click();
    ClickGroup(3);
    ClickGroup(3);
    ASSERT_TRUE(page->gview->IsEditingLabel());
    Type(renamed);
    ClickTab(kDetails);
    Press(page->ItemsNavigators[1], "insert");
    TypeInto(page->NameEdit, "X-Test");
    Press(page->ItemsNavigators[1], "post");
    EXPECT_EQ(StoredItems(), "7:Teekanne Gusseisen 8:Becher 9:X-Test");
    auto t = Open("items.db");
    ASSERT_TRUE(t->Locate("Id", TValue{std::int64_t{9}}));
    EXPECT_EQ(t->FieldByName("Parent").AsInteger(), 3);
    EXPECT_EQ(page->gview->FindNode(3)->Text(), *renamed ? renamed : "B");
  }
}

}  // namespace

namespace {

// A detail row typed while its article is only being entered was stored under the Id the
// article was about to get; cancelling the article left it behind, and the next new
// article got that Id and showed the row as its own.
struct DetailEntry {
  const char* what;
  EntryTest::Tab tab;
  TDBNavigator* TArtikelForm::*navigator;
  void (*fill)(TArtikelForm&);
  const char* file;
  const char* text;
  const char* stored;  // the rows afterwards
};
const DetailEntry kDetailEntries[] = {
    {"Weitere Bilder", EntryTest::kMorePictures, &TArtikelForm::ImagesNavigator,
     [](TArtikelForm& p) { EntryTest::TypeInto(p.ImageTextEdit, "Bild eins"); }, "images.db", "Text", "2:Bild eins"},
    {"Mengenrabatt", EntryTest::kDiscounts, &TArtikelForm::DiscountNavigator,
     [](TArtikelForm&) {
       EntryTest::Type("20");
       EntryTest::Key(Qt::Key_Tab);
       EntryTest::Type("15");
       EntryTest::Key(Qt::Key_Return);
     },
     "itemsdiscount.db", "Percent", "2:15"},
};

void PrintTo(const DetailEntry& e, std::ostream* os) { *os << e.what; }

class DetailEntryTest : public EntryTest, public ::testing::WithParamInterface<DetailEntry> {};

TEST_P(DetailEntryTest, ARowAddedToANewArticleStaysWithItAndNoOtherArticleGetsIt) {
  const DetailEntry& c = GetParam();
  AddGroups();
  AddItem(1, 3, "Teekanne");
  ShowPage();
  ClickTab(kDetails);
  Press(page->ItemsNavigators[1], "insert");
  TypeInto(page->NameEdit, "Kanne");
  ClickTab(c.tab);
  Press(page.get()->*c.navigator, "insert");
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  c.fill(*page);
  Press(page.get()->*c.navigator, "post");
  // The owner cancels the article; it was stored with its first row, so there is
  // nothing left to cancel.
  ClickTab(kDetails);
  if (page->ItemsNavigators[1]->ButtonEnabled(TNavigateBtn::nbCancel)) Press(page->ItemsNavigators[1], "cancel");
  Press(page->ItemsNavigators[1], "insert");
  TypeInto(page->NameEdit, "Zweiter");
  Press(page->ItemsNavigators[1], "post");
  EXPECT_EQ(StoredItems(), "1:Teekanne 2:Kanne 3:Zweiter");
  EXPECT_EQ(StoredRows(c.file, c.text, "items.db"), c.stored);
  ClickTab(c.tab);
  EXPECT_EQ(dm.items.FieldByName("Name").AsString(), "Zweiter");
  EXPECT_TRUE(dm.TableByName(TableStem(c.file))->IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Tabs, DetailEntryTest, ::testing::ValuesIn(kDetailEntries),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(EntryTest, AValueOfANewVariantStaysWithItAndNoOtherVariantGetsIt) {
  AddGroups();
  AddItem(1, 3, "Hemd");
  AddItem(2, 3, "Hose");
  AddRow("variants.db", 1, 1, "Name", "Farbe");
  ShowPage();
  ClickTab(kVariants);
  Press(page->VariantsNavigator, "insert");
  Type("Groesse");
  Press(page->VariantslistNavigator, "insert");
  Type("XXL");
  Key(Qt::Key_Return);
  Press(page->VariantslistNavigator, "post");
  // Escape in the variant list: the variant is stored already.
  QModelIndex groesse;
  for (int r = 0; r < page->VariantGrid->model()->rowCount(); ++r)
    if (page->VariantGrid->model()->index(r, 0).data().toString() == "Groesse")
      groesse = page->VariantGrid->model()->index(r, 0);
  ASSERT_TRUE(groesse.isValid());
  QTest::mouseClick(page->VariantGrid->viewport(), Qt::LeftButton, {}, page->VariantGrid->visualRect(groesse).center());
  Key(Qt::Key_Escape);
  ClickTab(kList);
  Press(page->ItemsNavigators[0], "next");
  ASSERT_EQ(dm.items.FieldByName("Name").AsString(), "Hose");
  ClickTab(kVariants);
  Press(page->VariantsNavigator, "insert");
  Type("Farbe");
  Key(Qt::Key_Return);
  Press(page->VariantsNavigator, "post");
  EXPECT_EQ(StoredRows("variants.db", "Name", "items.db"), "1:Farbe 1:Groesse 2:Farbe");
  EXPECT_EQ(StoredRows("variantslist.db", "Name", "variants.db"), "2:XXL");
  EXPECT_TRUE(dm.variantslist.IsEmpty());  // "Farbe" has no values
}

// Rows that name an Id no article has (from an older version, or written by another
// program) do not become a new article's.
TEST_F(EntryTest, ANewArticleGetsNoIdThatRowsPointToAlready) {
  AddGroups();
  AddItem(1, 3, "Teekanne");
  AddRow("images.db", 1, 4, "Text", "verwaist");
  AddRow("variantslist.db", 1, 1, "Name", "verwaist");
  ShowPage();
  ClickTab(kDetails);
  Press(page->ItemsNavigators[1], "insert");
  TypeInto(page->NameEdit, "Neu");
  Press(page->ItemsNavigators[1], "post");
  EXPECT_EQ(StoredItems(), "1:Teekanne 5:Neu");
  ClickTab(kVariants);
  Press(page->VariantsNavigator, "insert");
  Type("Farbe");
  Key(Qt::Key_Return);
  Press(page->VariantsNavigator, "post");
  EXPECT_EQ(StoredRows("variants.db", "Name", "items.db"), "5:Farbe");
  EXPECT_EQ(dm.variants.FieldByName("Id").AsInteger(), 2);
  EXPECT_TRUE(dm.variantslist.IsEmpty());
}

// Without an article a detail row would belong to no one, and no one would ever show
// it: it is not stored, and the owner is told why; what was typed stays in the form.
TEST_F(EntryTest, ADetailRowNeedsAnArticle) {
  AddGroups();
  ShowPage();
  ClickTab(kMorePictures);
  Press(page->ImagesNavigator, "insert");
  TypeInto(page->ImageTextEdit, "Bild ohne Artikel");
  Press(page->ImagesNavigator, "post");
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text, "Bitte legen Sie zuerst einen Artikel an.");
  EXPECT_EQ(dm.images.State(), TDataSetState::dsInsert);
  EXPECT_EQ(page->ImageTextEdit->text().toStdString(), "Bild ohne Artikel");
  EXPECT_EQ(Open("images.db")->RecordCount(), 0);
}

// The rename box of the tree: an emptied or blank name is refused and the old one stays;
// closing the box without a change writes nothing.
TEST_F(EntryTest, TheTreesRenameBoxRefusesAnEmptyName) {
  const struct {
    const char* typed;  // nullptr: the Delete key on the selected name
    const char* stored;
    size_t warnings;
    int posts;
  } cases[] = {
      {nullptr, "B", 1, 0},
      {"   ", "B", 1, 0},
      {"B", "B", 0, 0},
      {"Buecher", "Buecher", 0, 1},
  };
  AddGroups();
  ShowPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "<Entf>");
    ui.calls.clear();
    ClickGroup(1);
    ClickGroup(3);
    ClickGroup(3);
    ASSERT_TRUE(page->gview->IsEditingLabel());
    int posts = 0;
    dm.groups.BeforePost = [&](TTable&) { ++posts; };
    if (c.typed)
      Type(c.typed);
    else
      Key(Qt::Key_Delete);
    ClickGroup(1);  // closes the box
    QCoreApplication::processEvents();
    dm.groups.BeforePost = nullptr;
    EXPECT_FALSE(page->gview->IsEditingLabel());
    EXPECT_EQ(ui.Boxes(TMsgDlgType::Warning).size(), c.warnings);
    EXPECT_EQ(posts, c.posts);
    auto g = Open("groups.db");
    ASSERT_TRUE(g->Locate("Id", TValue{std::int64_t{3}}));
    EXPECT_EQ(g->FieldByName("Name").AsString(), c.stored);
    EXPECT_EQ(page->gview->FindNode(3)->Text(), c.stored);
    // Reset for the next case.
    if (std::string(c.stored) != "B") {
      page->gview->SyncLock = true;
      dm.groups.Locate("Id", TValue{std::int64_t{3}});
      dm.groups.Edit();
      dm.groups.FieldByName("Name").SetAsString("B");
      dm.groups.Post();
      page->gview->SyncLock = false;
      page->gview->RebuildTree(true);
    }
  }
}

TEST_F(EntryTest, TheRenameMenuRefusesAnEmptyName) {
  AddGroups();
  OpenPage();
  SelectGroup(3);
  ui.inputs.push_back(std::string(" "));
  page->RenameGroup();
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Warning).size(), 1u);
  EXPECT_EQ(Tree(), "A(A1) B");
  auto g = Open("groups.db");
  ASSERT_TRUE(g->Locate("Id", TValue{std::int64_t{3}}));
  EXPECT_EQ(g->FieldByName("Name").AsString(), "B");
}

// After "Neue Gruppe anlegen" the tree had the focus; the keys typed after "+" went to
// the tree, which jumped to the group of that letter.
TEST_F(EntryTest, AfterANewGroupTheArticlePlusTakesTheTyping) {
  AddGroups();
  ShowPage();
  ClickGroup(3);
  ClickMenu(27);
  ASSERT_EQ(page->gview->Selected()->Text(), "Neue Gruppe");
  ASSERT_TRUE(page->gview->hasFocus());
  ClickTab(kDetails);
  Press(page->ItemsNavigators[1], "insert");
  EXPECT_EQ(QApplication::focusWidget(), page->NameEdit);
  Type("Becher");
  Press(page->ItemsNavigators[1], "post");
  EXPECT_EQ(StoredItems(), "1:Becher");
  EXPECT_EQ(page->gview->Selected()->Text(), "Neue Gruppe");
  auto t = Open("items.db");
  EXPECT_EQ(t->FieldByName("Parent").AsInteger(), 4);
}

// A new article nobody typed into was stored as an empty article by a second "+" of the
// panel menu and when the page was left.
TEST_F(EntryTest, ANewArticleNobodyTypedIntoIsNotStored) {
  AddGroups();
  AddItem(1, 3, "Hemd");
  ShowPage();
  ClickMenu(56);
  ClickMenu(56);
  Type("Hose");
  Key(Qt::Key_Return);
  Press(page->ItemsNavigators[0], "post");
  ClickMenu(56);
  page->FormHide();
  EXPECT_EQ(StoredItems(), "1:Hemd 2:Hose");
}

// "+" of a navigator or a panel menu: the focus goes into the new record's first field.
TEST_F(EntryTest, PlusPutsTheFocusIntoTheNewRecordsFirstField) {
  AddGroups();
  AddItem(1, 3, "Hemd");
  ShowPage();
  // The article list: the new row's name.
  ClickTab(kList);
  ClickGroup(3);  // the focus is in the tree
  Press(page->ItemsNavigators[0], "insert");
  EXPECT_EQ(QApplication::focusWidget(), page->ArticleGrid);
  EXPECT_EQ(page->ArticleGrid->currentIndex().column(), 1);
  Type("Hose");
  Key(Qt::Key_Return);
  Press(page->ItemsNavigators[0], "post");
  EXPECT_EQ(StoredItems(), "1:Hemd 2:Hose");
  ClickMenu(56);
  EXPECT_EQ(QApplication::focusWidget(), page->ArticleGrid);
  Press(page->ItemsNavigators[0], "cancel");

  // Variants: typing after the second "+" goes into the second new variant, not into
  // the first one's still open editor.
  ClickTab(kVariants);
  Press(page->VariantsNavigator, "insert");
  Type("Muster");
  Press(page->VariantsNavigator, "insert");
  Type("Streifen");
  Key(Qt::Key_Return);
  Press(page->VariantsNavigator, "post");
  const std::string article = dm.items.FieldByName("Id").AsString();
  EXPECT_EQ(StoredRows("variants.db", "Name", "items.db"), article + ":Muster " + article + ":Streifen");
}

}  // namespace

// Deletes on the page as the owner makes them: every one of a stored record asks first,
// naming it, with No on the Enter key; none reaches a record the list does not show.
namespace {

// The question boxes shown since the last clear.
std::vector<TUiCall> Questions(const TFakeUiPort& ui) { return ui.Boxes(TMsgDlgType::Confirmation); }

TEST_F(EntryTest, EveryWayOfDeletingAnArticleAsksFirstNamingIt) {
  AddGroups();
  AddItem(1, 3, "Shirt Frieda");
  AddRow("variants.db", 1, 1, "Name", "Farbe");
  AddRow("variantslist.db", 1, 1, "Name", "rot");
  ShowPage();
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"menu", [&] { ClickMenu(57); }},
      {"list navigator", [&] { Press(page->ItemsNavigators[0], "delete"); }},
      {"Ctrl+Del in the list", [&] { QTest::keyClick(page->ArticleGrid, Qt::Key_Delete, Qt::ControlModifier); }},
      {"details navigator",
       [&] {
         ClickTab(kDetails);
         Press(page->ItemsNavigators[1], "delete");
         ClickTab(kList);
       }},
  };
  for (const auto& [what, act] : ways) {
    SCOPED_TRACE(what);
    ui.calls.clear();
    act();  // Enter: No
    const auto q = Questions(ui);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].buttons, TMsgDlgButtons::YesNoSafeNo);
    EXPECT_EQ(q[0].text, lang.Text(kTextDeleteArticle, {"Shirt Frieda"}));
    EXPECT_EQ(StoredItems(), "1:Shirt Frieda");
  }
  ui.answers = {TModalResult::Yes};
  ClickMenu(57);
  EXPECT_EQ(StoredItems(), "");
  EXPECT_EQ(Open("variants.db")->RecordCount(), 0);
  EXPECT_EQ(Open("variantslist.db")->RecordCount(), 0);
}

// Variants, their values, quantity discounts and further pictures: the menu, the
// navigator and Ctrl+Del in the grid ask the same question.
TEST_F(EntryTest, TheDetailDeletesAskNamingTheRow) {
  struct Detail {
    const char* what;
    Tab tab;
    TDBNavigator* TArtikelForm::*navigator;
    TDBGrid* TArtikelForm::*grid;  // nullptr: none
    int menu;                      // 0: none
    const char* file;
    std::string question;
  };
  AddGroups();
  AddItem(1, 3, "Hemd");
  AddRow("variants.db", 1, 1, "Name", "Farbe");
  AddRow("variantslist.db", 1, 1, "Name", "rot");
  AddRow("images.db", 1, 1, "Text", "Vorderseite");
  {
    auto t = Open("itemsdiscount.db");
    t->Append();
    t->FieldByName("Id").SetAsInteger(1);
    t->FieldByName("Parent").SetAsInteger(1);
    t->FieldByName("Fromamount").SetAsInteger(10);
    t->FieldByName("Percent").SetAsFloat(5);
    t->Post();
  }
  ShowPage();
  const Detail details[] = {
      {"value", kVariants, &TArtikelForm::VariantslistNavigator, &TArtikelForm::VariantValueGrid, 111,
       "variantslist.db", lang.Text(kTextDeleteVariantValue, {"rot"})},
      {"variant", kVariants, &TArtikelForm::VariantsNavigator, &TArtikelForm::VariantGrid, 103, "variants.db",
       lang.Text(kTextDeleteVariant, {"Farbe"})},
      {"quantity discount", kDiscounts, &TArtikelForm::DiscountNavigator, &TArtikelForm::QuantityDiscountGrid, 106,
       "itemsdiscount.db", lang.Text(kTextDeleteFromRow, {"10"})},
      {"picture", kMorePictures, &TArtikelForm::ImagesNavigator, nullptr, 0, "images.db",
       lang.Text(kTextDeletePicture, {"Vorderseite"})},
  };
  for (const Detail& d : details) {
    SCOPED_TRACE(d.what);
    ClickTab(d.tab);
    std::vector<std::function<void()>> ways = {[&] { Press(page.get()->*d.navigator, "delete"); }};
    if (d.grid) ways.push_back([&] { QTest::keyClick(page.get()->*d.grid, Qt::Key_Delete, Qt::ControlModifier); });
    if (d.menu) ways.push_back([&] { ClickMenu(d.menu); });
    for (const auto& act : ways) {
      ui.calls.clear();
      act();
      const auto q = Questions(ui);
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0].buttons, TMsgDlgButtons::YesNoSafeNo);
      EXPECT_EQ(q[0].text, d.question);
      EXPECT_EQ(Open(d.file)->RecordCount(), 1);
    }
    ui.answers = {TModalResult::Yes};
    Press(page.get()->*d.navigator, "delete");
    EXPECT_EQ(Open(d.file)->RecordCount(), 0);
  }
}

// "Aktuelle Gruppe löschen" and the tree's Delete key name the group and what goes
// with it: the articles whose main group it is, and with the key its subgroups too.
TEST_F(EntryTest, AGroupDeleteAsksWithTheSubgroupsAndArticlesThatGoWithIt) {
  AddGroups();
  AddItem(1, 2, "in A1");
  AddItem(2, 2, "auch in A1");
  AddItem(3, 1, "in A");
  AddItem(4, 3, "in B");
  ShowPage();
  ClickGroup(2);
  ClickMenu(29);  // "Aktuelle Gruppe löschen", answered No
  auto q = Questions(ui);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_EQ(q[0].text, lang.Text(kTextDeleteGroup, {"A1"}) + "\r\n" + lang.Text(kTextGroupGoesWithArticles, {"2"}));
  EXPECT_EQ(Tree(), "A(A1) B");

  ui.calls.clear();
  ClickGroup(1);
  QTest::keyClick(page->gview, Qt::Key_Delete);
  q = Questions(ui);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text,
            lang.Text(kTextDeleteGroupBranch, {"A"}) + "\r\n" + lang.Text(kTextGroupGoesWithBranch, {"1", "3"}));
  EXPECT_EQ(Tree(), "A(A1) B");
  EXPECT_EQ(StoredItems(), "1:in A1 2:auch in A1 3:in A 4:in B");

  ui.answers = {TModalResult::Yes};
  ClickGroup(2);
  ClickMenu(29);
  EXPECT_EQ(Tree(), "A B");
  EXPECT_EQ(StoredItems(), "3:in A 4:in B");
}

// With the list showing one group's articles, "Shirt Frieda" gets another main group on
// the Details tab: it leaves the list, and it no longer is the article the list's
// deletes act on (before, "-" deleted it with its variants, unseen and unasked).
TEST_F(EntryTest, AnArticleThatAPostTakesOutOfTheListIsNotTheOneDeleted) {
  const struct {
    const char* what;
    bool second;          // a second article of the group stays in the list
    const char* current;  // the list's current article afterwards (nullptr: none)
  } cases[] = {
      {"another article stays in the list", true, "Longsleeve Mara"},
      {"the list empties", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page.reset();
    dm.CloseAll();
    for (const char* file : {"groups.db", "items.db", "variants.db"}) Open(file)->EmptyTable();
    ui.calls.clear();
    AddGroups();
    AddItem(1, 3, "Shirt Frieda");
    if (c.second) AddItem(2, 3, "Longsleeve Mara");
    AddRow("variants.db", 1, 1, "Name", "Farbe");
    ShowPage();
    page->checkfilter->click();
    ClickGroup(3);
    ClickTab(kDetails);
    ASSERT_EQ(dm.items.FieldByName("Name").AsString(), "Shirt Frieda");
    page->ParentLookup->ChooseRow(0);  // "A"
    Press(page->ItemsNavigators[1], "post");
    ClickTab(kList);
    ASSERT_EQ(page->ArticleGrid->model()->rowCount(), c.second ? 1 : 0);
    if (c.current) {
      EXPECT_EQ(dm.items.FieldByName("Name").AsString(), c.current);
      EXPECT_EQ(page->ArticleGrid->currentIndex().row(), 0);
      ClickMenu(57);  // answered No
      const auto q = Questions(ui);
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0].text, lang.Text(kTextDeleteArticle, {c.current}));
    } else {
      EXPECT_TRUE(dm.items.IsEmpty());
      for (TDBNavigator* nav : {page->ItemsNavigators[0], page->ItemsNavigators[1]})
        EXPECT_FALSE(nav->ButtonEnabled(TNavigateBtn::nbDelete));
      ClickMenu(57);
      QTest::keyClick(page->ArticleGrid, Qt::Key_Delete, Qt::ControlModifier);
      page->ItemsNavigators[0]->BtnClick(TNavigateBtn::nbDelete);
      EXPECT_TRUE(Questions(ui).empty());
    }
    page->FormHide();
    EXPECT_EQ(StoredItems(), c.second ? "1:Shirt Frieda 2:Longsleeve Mara" : "1:Shirt Frieda");
    EXPECT_EQ(StoredRows("variants.db", "Name", "items.db"), "1:Farbe");
    auto t = Open("items.db");
    ASSERT_TRUE(t->Locate("Id", TValue{std::int64_t{1}}));
    EXPECT_EQ(t->FieldByName("Parent").AsInteger(), 1);
  }
}

// A new article given another main group is stored for its first picture and stays the
// current one for it, out of the list: the list's deletes do not reach it.
TEST_F(EntryTest, TheListsDeletesDoNotReachAnArticleTheListDoesNotShow) {
  AddGroups();
  AddItem(1, 3, "Hemd");
  ShowPage();
  page->checkfilter->click();
  ClickGroup(3);
  ClickTab(kDetails);
  Press(page->ItemsNavigators[1], "insert");
  TypeInto(page->NameEdit, "Shirt Frieda");
  page->ParentLookup->ChooseRow(0);  // "A"
  ClickTab(kMorePictures);
  Press(page->ImagesNavigator, "insert");
  TypeInto(page->ImageTextEdit, "vorne");
  Press(page->ImagesNavigator, "post");
  ASSERT_EQ(StoredRows("images.db", "Text", "items.db"), "2:vorne");
  ClickTab(kList);
  ASSERT_EQ(page->ArticleGrid->model()->rowCount(), 1);
  EXPECT_FALSE(page->ItemsNavigators[0]->ButtonEnabled(TNavigateBtn::nbDelete));
  ui.calls.clear();
  ClickMenu(57);
  QTest::keyClick(page->ArticleGrid, Qt::Key_Delete, Qt::ControlModifier);
  page->ItemsNavigators[0]->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_TRUE(Questions(ui).empty());
  page->FormHide();
  EXPECT_EQ(StoredItems(), "1:Hemd 2:Shirt Frieda");
  EXPECT_EQ(StoredRows("images.db", "Text", "items.db"), "2:vorne");
}

// "+" under "Weitere Bilder", "Mengenrabatt" or the values while the new article (or
// variant) above has nothing typed into it: before, that stored the nameless article
// (variant) at once, and it stayed when the row was cancelled.
TEST_F(EntryTest, ADetailPlusUnderANewRecordNobodyTypedIntoIsRefusedAndStoresNothing) {
  const struct {
    const char* what;
    Tab tab;
    TDBNavigator* TArtikelForm::*navigator;
    bool newVariant;  // else a new article
    const char* refusal;
  } cases[] = {
      {"Weitere Bilder", kMorePictures, &TArtikelForm::ImagesNavigator, false,
       "Bitte legen Sie zuerst einen Artikel an."},
      {"Mengenrabatt", kDiscounts, &TArtikelForm::DiscountNavigator, false, "Bitte legen Sie zuerst einen Artikel an."},
      {"Variantenwerte", kVariants, &TArtikelForm::VariantslistNavigator, true,
       "Bitte legen Sie zuerst eine Variante an."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    page.reset();
    dm.CloseAll();
    for (const char* file :
         {"groups.db", "items.db", "variants.db", "variantslist.db", "images.db", "itemsdiscount.db"})
      Open(file)->EmptyTable();
    ui.calls.clear();
    AddGroups();
    AddItem(1, 3, "Hemd");
    ShowPage();
    if (c.newVariant) {
      ClickTab(kVariants);
      Press(page->VariantsNavigator, "insert");
    } else {
      ClickTab(kDetails);
      Press(page->ItemsNavigators[1], "insert");
      ClickTab(c.tab);
    }
    Press(page.get()->*c.navigator, "insert");
    const auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, c.refusal);
    TDBNavigator* nav = page.get()->*c.navigator;
    if (nav->ButtonEnabled(TNavigateBtn::nbCancel)) Press(nav, "cancel");
    page->FormHide();
    EXPECT_EQ(StoredItems(), "1:Hemd");
    for (const char* file : {"variants.db", "variantslist.db", "images.db", "itemsdiscount.db"})
      EXPECT_EQ(Open(file)->RecordCount(), 0) << file;
  }
}

}  // namespace

// The group menu's buttons take no focus: the rename box was still open when one of
// them ran, and the operation's rebuild of the tree closed it without storing its text
// (the delete question named the old name).
TEST_F(EntryTest, AGroupOperationStoresTheRenameBoxFirst) {
  const struct {
    int menu;
    const char* stored;  // "Id:Name" of the groups afterwards
  } cases[] = {
      {27, "1:A 2:A1 3:XYZ 4:Neue Gruppe"},
      {28, "1:A 2:A1 3:XYZ 4:Neue Untergruppe"},
      {29, "1:A 2:A1 3:XYZ"},  // the question (answered No) names the new name
      {30, "1:A 2:A1 3:XYZ"},  // the input box (cancelled)
      {31, "1:A 2:A1 3:XYZ"},
      {32, "1:A 2:A1 3:XYZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.menu);
    page.reset();
    dm.CloseAll();
    Open("groups.db")->EmptyTable();
    ui.calls.clear();
    AddGroups();
    ShowPage();
    ClickGroup(3);
    ClickGroup(3);
    ASSERT_TRUE(page->gview->IsEditingLabel());
    Key(Qt::Key_End);
    for (int i = 0; i < 3; ++i) Key(Qt::Key_Backspace);
    Type("XYZ");
    ClickMenu(c.menu);
    EXPECT_FALSE(page->gview->IsEditingLabel());
    auto g = Open("groups.db");
    std::map<std::int64_t, std::string> byId;
    for (g->First(); !g->Eof(); g->Next()) byId[g->FieldByName("Id").AsInteger()] = g->FieldByName("Name").AsString();
    std::string stored;
    for (const auto& [id, name] : byId) stored += (stored.empty() ? "" : " ") + std::to_string(id) + ":" + name;
    EXPECT_EQ(stored, c.stored);
    EXPECT_NE(page->gview->FindNode(3), nullptr);
    if (page->gview->FindNode(3)) EXPECT_EQ(page->gview->FindNode(3)->Text(), "XYZ");
    if (c.menu == 29) {
      const auto q = Questions(ui);
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0].text.substr(0, lang.Text(kTextDeleteGroup, {"XYZ"}).size()), lang.Text(kTextDeleteGroup, {"XYZ"}));
    }
  }
}

// The rename box of the group tree holds a name until Enter or a click elsewhere; what it
// holds is stored wherever the grids' cell editors are: at a page change, at "Speichern"
// and at the program's end.
namespace {

class RenameBoxTest : public EntryTest {
 protected:
  void TearDown() override {
    (void)page.release();  // the window's page: the window frees it
    form.reset();
    EntryTest::TearDown();
  }
  void ShowInWindow() {
    // The end writes the window's settings: into the test's folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, tmp.path() + "/config");
    dm.OpenAll(ProjectDir);
    form = std::make_unique<THauptForm>(dm);
    RegisterArtikelPage(*form, dm);
    form->RegisterPage(QStringLiteral("VersandForm"), [] { return new TPageForm(QStringLiteral("VersandForm")); });
    form->ShowPage(new TStartForm);
    form->resize(1260, 770);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->MenuItem(QStringLiteral("actionArticlePage"))->trigger();
    page.reset(dynamic_cast<TArtikelForm*>(form->ShownPage()));
    ASSERT_NE(page, nullptr);
    QCoreApplication::processEvents();
  }
  // "Id:Name" of every stored group in Id order.
  std::string StoredGroups() {
    auto t = Open("groups.db");
    std::map<std::int64_t, std::string> byId;
    for (t->First(); !t->Eof(); t->Next()) byId[t->FieldByName("Id").AsInteger()] = t->FieldByName("Name").AsString();
    std::string s;
    for (const auto& [id, name] : byId) s += (s.empty() ? "" : " ") + std::to_string(id) + ":" + name;
    return s;
  }
  std::unique_ptr<THauptForm> form;
};

TEST_F(RenameBoxTest, WhatTheBoxHoldsIsStoredAtAPageChangeASaveAndTheEnd) {
  const struct {
    const char* way;
    bool pageGoes;
  } ways[] = {{"F3", true}, {"Ctrl+S", false}, {"the end", true}};
  const struct {
    const char* what;
    bool insert;  // the Insert key's new group, else a second click on B
    const char* typed;
    const char* stored;
  } edits[] = {
      {"rename", false, "XYZ", "1:A 2:A1 3:XYZ"},
      {"new group", true, "Tee", "1:A 2:A1 3:B 4:Tee"},
  };
  for (const auto& w : ways) {
    for (const auto& e : edits) {
      SCOPED_TRACE(std::string(w.way) + ", " + e.what);
      (void)page.release();
      form.reset();
      dm.CloseAll();
      Open("groups.db")->EmptyTable();
      AddGroups();
      ui.calls.clear();
      ShowInWindow();
      ClickGroup(3);
      if (e.insert)
        Key(Qt::Key_Insert);
      else
        ClickGroup(3);
      ASSERT_TRUE(page->gview->IsEditingLabel());
      Type(e.typed);
      if (w.pageGoes) (void)page.release();
      if (std::string(w.way) == "F3") {
        Key(Qt::Key_F3);
        ASSERT_EQ(form->ShownPage()->FormName(), "VersandForm");
      } else if (std::string(w.way) == "Ctrl+S") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(page->gview->IsEditingLabel());
      } else {
        ui.answers = {TModalResult::Yes};
        EXPECT_TRUE(form->close());
      }
      EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
      EXPECT_EQ(StoredGroups(), e.stored);
    }
  }
}

// A blank name stays refused when the page goes: the warning comes, the old name stays.
TEST_F(RenameBoxTest, ABlankNameIsRefusedAlsoWhenThePageGoes) {
  AddGroups();
  ShowInWindow();
  ClickGroup(3);
  ClickGroup(3);
  ASSERT_TRUE(page->gview->IsEditingLabel());
  Type("   ");
  (void)page.release();
  Key(Qt::Key_F3);
  ASSERT_EQ(form->ShownPage()->FormName(), "VersandForm");
  const auto warnings = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text, lang.Text(kTextGroupNameNeeded));
  EXPECT_EQ(StoredGroups(), "1:A 2:A1 3:B");
}

}  // namespace
