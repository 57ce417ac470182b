/*
 * Tests a data-bound tree view that turns the Id/Parent records of a table into nodes and keeps
 * its selection and the table's cursor in step. The fixture writes a groups table file from (Id,
 * Parent) pairs and opens a cursor on it. Setup binds the tree with root id -1, so records whose
 * Parent is -1 become top nodes, and Shape prints the nodes as text for comparison. Other cursors
 * on the same file make changes the tree did not make, and owner callbacks accept or refuse
 * inserts, deletes and edits.
 */
#include "dbcontrols/ui/dbtreeview.h"

#include "database/shoptables.h"
#include "fixture.h"

#include <QTest>

namespace {

// Each test gets a fresh tree.db in the temporary folder of TableFixture, so records never carry
// over between tests.
class TreeTest : public TableFixture {
 protected:
  // groups records (Id, Parent), named "G<id>".
  std::unique_ptr<TTable> Groups(std::initializer_list<std::pair<int, int>> recs, bool uniqueIds = true) {
    // The definition is built by a lambda that runs at once: the shop's groups layout, saved as
    // tree.db. With uniqueIds false every index loses its unique and primary marks, so the same Id
    // can be appended twice.
    CreateTableFile(dir + "tree.db", [&] {
      TTableDef d = ShopTableDef("groups.DB");
      d.fileName = "tree.db";
      if (!uniqueIds)
        for (auto& ix : d.indexes) ix.unique = ix.primary = false;
      return d;
    }());
    // The records are written through an ordinary cursor, so they are in the file before any tree
    // reads them.
    auto t = OpenTable("tree.db");
    for (auto [id, parent] : recs) {
      t->Append();
      t->FieldByName("Id").SetAsInteger(id);
      t->FieldByName("Parent").SetAsInteger(parent);
      t->FieldByName("Name").SetAsString("G" + std::to_string(id));
      t->Post();
    }
    // Appending leaves the cursor on the last record; First puts it back on the first one.
    t->First();
    return t;
  }
  // The data source is bound last, after the id, parent and display fields. Every test reads Shape
  // right after this returns, so the tree has been built by then.
  void Setup(TDBTreeView& tree, TTable* ds) {
    tree.SetRootID(-1);
    tree.SetIDField("Id");
    tree.SetParentIDField("Parent");
    tree.SetDisplayField("Name");
    tree.SetDataSource(ds);
  }
  // The tree as text: "1(2)3" is nodes 1 and 3 on top with 2 below 1.
  static std::string Shape(const TTreeNode* n) {
    std::string s;
    // Walks the children depth first. For top nodes 1 (with child 2) and 3 the result is "1(2) 3".
    for (int i = 0; i < n->Count(); ++i) {
      s += std::to_string(n->Item(i)->Id());
      // A node's children are added in brackets only when it has any, so a leaf prints as its bare
      // id.
      if (n->Item(i)->HasChildren()) s += "(" + Shape(n->Item(i)) + ")";
      // The space goes only between siblings, so there is never a trailing space.
      if (i + 1 < n->Count()) s += " ";
    }
    return s;
  }
  // The root holds the top nodes as its children and does not print itself.
  static std::string Shape(TDBTreeView& t) { return Shape(t.Nodes()->Root()); }
  // The id of the record the table's cursor stands on, used to check where the tree has moved the
  // dataset.
  static std::int64_t CurId(TTable& t) { return t.FieldByName("Id").AsInteger(); }
};

TEST_F(TreeTest, BuildsFromTheRecordsLeavingOutOrphans) {
  // Record 4 names parent 9, which does not exist, so it never reaches root -1 and is left out: 3
  // nodes.
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}, {4, 9}});
  TDBTreeView tree;
  // With "Name" stored, each entry of NodeValues holds the node's id and then its name, for
  // example {"1", "G1"}.
  tree.SetStoredFieldsList({"Name"});
  int rebuilt = 0;
  tree.OnRebuildTree = [&](TDBTreeView&) { ++rebuilt; };
  Setup(tree, t.get());
  EXPECT_EQ(Shape(tree), "1(2) 3");
  // The top node is expanded once the tree is built.
  EXPECT_TRUE(tree.Expanded(tree.TopItem(0)));
  EXPECT_EQ(tree.TopItem(0)->Text(), "G1");
  ASSERT_EQ(tree.NodeValues.size(), 3u);
  EXPECT_EQ(tree.NodeValues[0].Values, (std::vector<std::string>{"1", "G1"}));
  // Entry 2 belongs to node 2, so this list is not in display order, where node 2 comes second.
  EXPECT_EQ(tree.NodeValues[2].Values, (std::vector<std::string>{"2", "G2"}));
  // At least once, because binding the fields and the source may build the tree more than once.
  EXPECT_GE(rebuilt, 1);
  EXPECT_EQ(tree.NodeCount(), 3);
  // In display order 1, 2, 3, node 3 comes after its neighbour's child 2, so its absolute index is
  // 2, not 1.
  EXPECT_EQ(tree.AbsoluteIndex(tree.FindNode(3)), 2);
  EXPECT_EQ(tree.FindNode(2)->Level(), 1);
}

TEST_F(TreeTest, RepeatedIdsAndCyclesShowEachRecordOnce) {
  // Record 3 repeats id 1 below 2: following it would lead back to 2 without end.
  auto t = Groups({{1, -1}, {2, 1}, {1, 2}, {5, 6}, {6, 5}}, false);
  TDBTreeView tree;
  Setup(tree, t.get());
  // The second record with id 1 shows once below 2, and nothing is hung below it.
  EXPECT_EQ(Shape(tree), "1(2(1))");
  EXPECT_EQ(tree.NodeCount(), 3);
}

TEST_F(TreeTest, ReadsThroughTheDatasetFilterAndRestoresIt) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}, {4, 1}});
  // The filter hides record 4, which would otherwise be a child of 1.
  t->SetFilter("Id <> 4");
  t->SetFiltered(true);
  TDBTreeView tree;
  Setup(tree, t.get());
  EXPECT_EQ(Shape(tree), "1(2) 3");
  // The filter text and the Filtered flag are as they were before the build, and the count of 3 is
  // the filtered count.
  EXPECT_EQ(t->Filter(), "Id <> 4");
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(TreeTest, KeepsTheCurrentRecordOrFallsBackToTheFirstNode) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}});
  TDBTreeView tree;
  Setup(tree, t.get());
  // Selecting a node moves the table's cursor to that node's record.
  tree.Select(tree.FindNode(2));
  EXPECT_EQ(CurId(*t), 2);
  // A rebuild keeps node 2 selected and the cursor on record 2.
  tree.RebuildTree(true);
  EXPECT_EQ(tree.Selected()->Id(), 2);
  EXPECT_EQ(CurId(*t), 2);

  // Record 2 deleted elsewhere: the first node is selected.
  auto other = OpenTable("tree.db");
  other->Locate("Id", TValue{std::int64_t{2}});
  other->Delete();
  // Node 2 is gone after the rebuild, so selection falls back to node 1, the first node.
  tree.RebuildTree(true);
  EXPECT_EQ(Shape(tree), "1 3");
  EXPECT_EQ(tree.Selected()->Id(), 1);
  EXPECT_EQ(CurId(*t), 1);  // the dataset is on the selected node's record
}

TEST_F(TreeTest, EmptyDatasetLeavesTheTreeAlone) {
  // No records: the rebuild adds no nodes and does not call OnRebuildTree.
  auto t = Groups({});
  TDBTreeView tree;
  int rebuilt = 0;
  tree.OnRebuildTree = [&](TDBTreeView&) { ++rebuilt; };
  Setup(tree, t.get());
  tree.RebuildTree(true);
  EXPECT_EQ(tree.NodeCount(), 0);
  EXPECT_EQ(rebuilt, 0);
  // The lock is not left set after a rebuild that found nothing to build.
  EXPECT_FALSE(tree.SyncLock);
}

TEST_F(TreeTest, SelectionAndDatasetFollowEachOther) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}});
  TDBTreeView tree;
  Setup(tree, t.get());
  tree.Select(tree.FindNode(3));
  EXPECT_EQ(CurId(*t), 3);
  // While SyncLock is set, selecting a node does not move the cursor.
  tree.SyncLock = true;
  tree.Select(tree.FindNode(1));
  EXPECT_EQ(CurId(*t), 3);  // locked: the dataset stays
  tree.SyncLock = false;

  // A change the tree did not make rebuilds it and selects the current record.
  t->Append();
  t->FieldByName("Id").SetAsInteger(9);
  t->FieldByName("Parent").SetAsInteger(3);
  t->FieldByName("Name").SetAsString("G9");
  // A post through the bound cursor makes the tree rebuild. Node 9 is selected because the cursor
  // stands on the record just posted.
  t->Post();
  EXPECT_EQ(Shape(tree), "1(2) 3(9)");
  EXPECT_EQ(tree.Selected()->Id(), 9);

  tree.SyncLock = true;  // owners changing data themselves
  // With the lock still set, deleting record 2 does not rebuild the tree, so node 2 stays shown.
  t->Locate("Id", TValue{std::int64_t{2}});
  t->Delete();
  EXPECT_EQ(Shape(tree), "1(2) 3(9)");
}

TEST_F(TreeTest, InsertKeyTakesTheTablesNextIdAndStartsTheLabelEdit) {
  // Record 7 hangs below a group that does not exist: not shown, but its id counts.
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}, {7, 99}});
  TDBTreeView tree;
  Setup(tree, t.get());
  tree.show();
  tree.Select(tree.FindNode(1));
  // Insert adds a child below the selected node 1. Its id is 8, one past the table's highest id 7,
  // not past the highest shown id 3.
  QTest::keyClick(&tree, Qt::Key_Insert);
  EXPECT_EQ(Shape(tree), "1(2 8) 3");
  EXPECT_EQ(tree.Selected()->Id(), 8);
  EXPECT_TRUE(tree.IsEditingLabel());
  // A separate cursor reads the file and finds the new record posted with parent 1 and the default
  // caption.
  auto other = OpenTable("tree.db");
  ASSERT_TRUE(other->Locate("Id", TValue{std::int64_t{8}}));
  EXPECT_EQ(other->FieldByName("Parent").AsInteger(), 1);
  EXPECT_EQ(other->FieldByName("Name").AsString(), "New item");
  EXPECT_EQ(CurId(*t), 8);
}

TEST_F(TreeTest, InsertWithoutSelectionGoesToTheTopLevelAndOwnersMayRefuse) {
  auto t = Groups({{1, -1}});
  TDBTreeView tree;
  Setup(tree, t.get());
  // With no parent node the record is posted with the root id -1 as its parent, and id 2, one past
  // 1.
  tree.InsertChildNode(nullptr);
  EXPECT_EQ(Shape(tree), "1 2");
  auto other = OpenTable("tree.db");
  other->Locate("Id", TValue{std::int64_t{2}});
  EXPECT_EQ(other->FieldByName("Parent").AsInteger(), -1);

  // The owner refuses any insert whose caption is the default "New item", so this second insert
  // posts nothing.
  tree.OnInsertingNode = [](TDBTreeView&, std::string& caption, bool& allow) { allow = caption != "New item"; };
  tree.InsertChildNode(nullptr);
  EXPECT_EQ(t->RecordCount(), 2);
}

TEST_F(TreeTest, DeleteKeyRemovesTheBranchChildrenFirst) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}, {4, 2}});
  std::vector<std::int64_t> deleted;
  // Records the order in which records are deleted.
  t->BeforeDelete = [&](TTable& ds) { deleted.push_back(ds.FieldByName("Id").AsInteger()); };
  TDBTreeView tree;
  Setup(tree, t.get());
  bool allow = false;
  // OnDeletingNode decides; while allow is false the Delete key removes nothing.
  tree.OnDeletingNode = [&](TDBTreeView&, bool& a) { a = allow; };
  tree.Select(tree.FindNode(1));
  QTest::keyClick(&tree, Qt::Key_Delete);
  EXPECT_TRUE(deleted.empty());
  allow = true;
  QTest::keyClick(&tree, Qt::Key_Delete);
  // The deepest record goes first: 4 (below 2), then 2, then 1. Record 3 is another top node and
  // stays.
  EXPECT_EQ(deleted, (std::vector<std::int64_t>{4, 2, 1}));
  EXPECT_EQ(Shape(tree), "3");
  EXPECT_EQ(t->RecordCount(), 1);
}

TEST_F(TreeTest, AFailedDeleteKeepsTheNodeAndItsParent) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}});
  t->BeforeDelete = [](TTable& ds) {
    // Record 2 is the child of 1 and is deleted first, so its failure comes before 1 is touched.
    if (ds.FieldByName("Id").AsInteger() == 2) throw EDatabaseError("kept");
  };
  TDBTreeView tree;
  Setup(tree, t.get());
  // The error passes through DeleteBranch unchanged, and all three records remain.
  EXPECT_THROW(tree.DeleteBranch(tree.FindNode(1)), EDatabaseError);
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(TreeTest, EnterOpensAndClosesAndReadOnlyDisablesTheKeys) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}, {4, 3}});
  TDBTreeView tree;
  Setup(tree, t.get());
  tree.show();
  QTest::keyClick(&tree, Qt::Key_Return);  // nothing selected yet? the first node is
  TTreeNode* n3 = tree.FindNode(3);
  tree.Select(n3);
  EXPECT_FALSE(tree.Expanded(n3));
  // Return toggles the selected node: the first press expands it, the second collapses it.
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_TRUE(tree.Expanded(n3));
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_FALSE(tree.Expanded(n3));

  // When read-only, Return no longer expands and Delete and Insert change no record. Selection
  // still moves the cursor.
  tree.SetReadOnly(true);
  QTest::keyClick(&tree, Qt::Key_Return);
  EXPECT_FALSE(tree.Expanded(n3));
  QTest::keyClick(&tree, Qt::Key_Delete);
  QTest::keyClick(&tree, Qt::Key_Insert);
  EXPECT_EQ(t->RecordCount(), 4);
  tree.Select(tree.FindNode(1));
  EXPECT_EQ(CurId(*t), 1);
}

TEST_F(TreeTest, FieldSetupErrorsWarnAndKeepTheOldValue) {
  auto t = Groups({{1, -1}});
  TDBTreeView tree("gview");
  Setup(tree, t.get());
  // Clears the box calls made during Setup so that only the three warnings below are counted.
  ui.calls.clear();
  // The parent field may not be the id field: a warning, and "Parent" is kept.
  tree.SetParentIDField("Id");
  EXPECT_EQ(tree.ParentIDField(), "Parent");
  // Name is a text field and is refused as the id field with "Incorrect field type", so "Id" is
  // kept.
  tree.SetIDField("Name");
  EXPECT_EQ(tree.IDField(), "Id");
  tree.SetDisplayField("Nope");
  const auto boxes = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(boxes.size(), 3u);
  // Each warning begins with the tree's name, "gview".
  EXPECT_EQ(boxes[0].text, "gview: IDField and ParendIDField cann't refer to the same field!");
  EXPECT_EQ(boxes[1].text, "gview: Incorrect field type");
  EXPECT_EQ(boxes[2].text, "gview: DisplayField not defined");
  EXPECT_EQ(tree.NodeCount(), 1);  // a failed build leaves the nodes
}

TEST_F(TreeTest, InPlaceRenamePostsTheNodesRecord) {
  auto t = Groups({{1, -1}, {3, -1}});
  TDBTreeView tree;
  Setup(tree, t.get());
  // Selecting 3, then 1 under the lock, leaves the cursor on record 3 while node 1 is selected.
  tree.Select(tree.FindNode(3));
  tree.SyncLock = true;  // the cursor stays on another record
  tree.Select(tree.FindNode(1));
  tree.SyncLock = false;
  TTreeNode* n1 = tree.FindNode(1);
  // An edit through the model, as the in-place editor makes it. It must write record 1, the node's
  // own record, and not record 3 under the cursor.
  tree.Nodes()->setData(tree.Nodes()->IndexOf(n1), "Umbenannt", Qt::EditRole);
  EXPECT_EQ(n1->Text(), "Umbenannt");
  auto other = OpenTable("tree.db");
  other->Locate("Id", TValue{std::int64_t{1}});
  EXPECT_EQ(other->FieldByName("Name").AsString(), "Umbenannt");
  other->Locate("Id", TValue{std::int64_t{3}});
  EXPECT_EQ(other->FieldByName("Name").AsString(), "G3");
}

// The owner may change or refuse the text of an in-place edit; an edit that changes
// nothing writes nothing.
TEST_F(TreeTest, InPlaceRenameGoesThroughTheOwnerAndWritesOnlyAChange) {
  auto t = Groups({{1, -1}, {3, -1}});
  TDBTreeView tree;
  Setup(tree, t.get());
  // The owner refuses "nein" and turns "klein" into "Klein" before it is written.
  tree.OnEdited = [](TDBTreeView&, TTreeNode*, std::string& text, bool& accept) {
    if (text == "nein") accept = false;
    if (text == "klein") text = "Klein";
  };
  int posts = 0;
  t->BeforePost = [&](TTable&) { ++posts; };
  const struct {
    const char* typed;
    const char* stored;
    int posts;
  } cases[] = {{"nein", "G1", 0}, {"G1", "G1", 0}, {"klein", "Klein", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    posts = 0;
    TTreeNode* n1 = tree.FindNode(1);
    tree.Nodes()->setData(tree.Nodes()->IndexOf(n1), c.typed, Qt::EditRole);
    EXPECT_EQ(posts, c.posts);
    EXPECT_EQ(n1->Text(), c.stored);
    // A fresh cursor shows what reached the file, not what the tree's cursor holds.
    auto other = OpenTable("tree.db");
    other->Locate("Id", TValue{std::int64_t{1}});
    EXPECT_EQ(other->FieldByName("Name").AsString(), c.stored);
  }
}

TEST_F(TreeTest, MovingANodeKeepsSelectionAndDatasetPosition) {
  auto t = Groups({{1, -1}, {2, 1}, {3, -1}});
  TDBTreeView tree;
  Setup(tree, t.get());
  tree.Select(tree.FindNode(3));
  int scrolls = 0;
  // Counts cursor moves from here on; the move must cause none.
  t->AfterScroll = [&](TTable&) { ++scrolls; };
  // Moves top node 3 to position 0. Node 3 stays selected, the cursor does not scroll, and node 1
  // keeps its expanded state.
  tree.MoveNode(tree.FindNode(3), 0);
  EXPECT_EQ(Shape(tree), "3 1(2)");
  EXPECT_EQ(tree.Selected()->Id(), 3);
  EXPECT_EQ(scrolls, 0);
  EXPECT_TRUE(tree.Expanded(tree.FindNode(1)));
}

TEST_F(TreeTest, SpaceEditsTheNodesRecordThroughTheOwner) {
  auto t = Groups({{1, -1}, {2, -1}});
  TDBTreeView tree;
  tree.SetStoredFieldsList({"Name"});
  Setup(tree, t.get());
  tree.show();
  tree.Select(tree.FindNode(2));
  // The owner edits the record under the cursor. Space is sent while node 2 is selected, so that
  // is record 2.
  tree.OnEditNode = [](TDBTreeView& tv) {
    TTable* ds = tv.DataSource();
    ds->Edit();
    ds->FieldByName("Name").SetAsString("Neu");
    ds->Post();
  };
  QTest::keyClick(&tree, Qt::Key_Space);
  EXPECT_EQ(tree.FindNode(2)->Text(), "Neu");
  // The tree takes the new name into both the node text and its stored values, here entry 1.
  EXPECT_EQ(tree.NodeValues[1].Values, (std::vector<std::string>{"2", "Neu"}));

  // A node whose record has gone: the error box, nothing else.
  auto other = OpenTable("tree.db");
  other->Locate("Id", TValue{std::int64_t{1}});
  other->Delete();
  // Record 1 was deleted by another cursor, so the node cannot be matched to a record: one error
  // box and no edit.
  tree.EditNodeRecord(tree.FindNode(1));
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Error)[0].text,
            "Impossible to synchronize data tree: possibly dataset have been changed!");
}

}  // namespace
