#include "dbcontrols/ui/dbgrid.h"

#include "database/pictureblob.h"
#include "fixture.h"

#include "dbcontrols/ui/dbnavigator.h"
#include "ownerinput.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using GridTest = TableFixture;

namespace {
QString Cell(TDBGrid& g, int row, int col) {
  return g.model()->data(g.model()->index(row, col), Qt::DisplayRole).toString();
}
std::vector<TDBGridColumn> Columns() {
  return {{"Pic", "Bild", false, true}, {"Name", "Name"}, {"Price", "Preis"}, {"Double", "Doppelt"}};
}
}  // namespace

TEST_F(GridTest, ShowsRowsWithReadOnlyCalculatedColumns) {
  auto t = OpenItems(3);
  TDBGrid g;
  g.SetColumns(Columns());
  g.SetDataSet(t.get());
  ASSERT_EQ(g.model()->rowCount(), 3);
  EXPECT_EQ(Cell(g, 1, 1), "Item2");
  EXPECT_EQ(Cell(g, 1, 2), "3");
  EXPECT_EQ(Cell(g, 2, 3), "9");
  EXPECT_EQ(g.model()->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "Doppelt");
  EXPECT_TRUE(g.model()->flags(g.model()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_FALSE(g.model()->flags(g.model()->index(0, 3)) & Qt::ItemIsEditable);
  EXPECT_FALSE(g.model()->setData(g.model()->index(0, 3), "5", Qt::EditRole));
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(g.ShowsEmptyText());
}

TEST_F(GridTest, CurrentRowFollowsTheCursorBothWays) {
  auto t = OpenItems(5);
  TDBGrid g;
  g.SetDataSet(t.get());
  EXPECT_EQ(g.currentIndex().row(), 0);
  t->Next();
  t->Next();
  EXPECT_EQ(g.currentIndex().row(), 2);
  t->Last();
  EXPECT_EQ(g.currentIndex().row(), 4);

  g.setCurrentIndex(g.model()->index(1, 1));
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Item2");
  EXPECT_EQ(g.SelectedField()->FieldName(), "Name");

  // A new order: the grid reads the rows in it and stays on the same record and column.
  t->SetIndexName("indexname");
  EXPECT_EQ(g.SelectedField()->FieldName(), "Name");
  t->Locate("Id", TValue{std::int64_t{3}});
  EXPECT_EQ(Cell(g, g.currentIndex().row(), 1), "Item3");
  t->Refresh();
  EXPECT_EQ(g.SelectedField()->FieldName(), "Name");
  t->Edit();
  t->Cancel();
  EXPECT_EQ(g.SelectedField()->FieldName(), "Name");
}

TEST_F(GridTest, InPlaceEditWritesTheRecordAndMovingPostsIt) {
  auto t = OpenItems(3);
  TDBGrid g;
  g.SetColumns(Columns());
  g.SetDataSet(t.get());
  ASSERT_TRUE(g.model()->setData(g.model()->index(1, 1), "Neu", Qt::EditRole));
  EXPECT_EQ(t->RecNo(), 2);
  EXPECT_EQ(t->State(), TDataSetState::dsEdit);
  EXPECT_EQ(Cell(g, 1, 1), "Neu");  // shown before the post
  ASSERT_TRUE(g.model()->setData(g.model()->index(1, 2), "2,5", Qt::EditRole));
  EXPECT_EQ(Cell(g, 1, 3), "5");  // calculated from the pending value

  g.setCurrentIndex(g.model()->index(2, 1));
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(t->RecNo(), 3);
  auto other = OpenTable("items.db");
  other->Locate("Id", TValue{std::int64_t{2}});
  EXPECT_EQ(other->FieldByName("Name").AsString(), "Neu");
  EXPECT_DOUBLE_EQ(other->FieldByName("Price").AsFloat(), 2.5);

  // Bad number: error, record unchanged.
  EXPECT_THROW(g.model()->setData(g.model()->index(2, 2), "abc", Qt::EditRole), EDatabaseError);
  EXPECT_DOUBLE_EQ(t->FieldByName("Price").AsFloat(), 4.5);
}

TEST_F(GridTest, OpenEditorTextReachesTheRecordBeforeThePost) {
  auto t = OpenItems(2);
  TDBGrid g;
  g.SetColumns(Columns());
  g.SetDataSet(t.get());
  int starts = 0;
  g.OnInpStartEdit = [&] { ++starts; };
  g.resize(400, 300);
  g.show();
  const QModelIndex idx = g.model()->index(0, 1);
  g.setCurrentIndex(idx);
  g.edit(idx);
  auto* editor = g.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(editor->maxLength(), 10);
  editor->setText("Offen");
  t->Post();
  auto other = OpenTable("items.db");
  other->Locate("Id", TValue{std::int64_t{1}});
  EXPECT_EQ(other->FieldByName("Name").AsString(), "Offen");
}

// Keys a cell's field cannot take (text past its size, letters in a number) are refused
// and named in one warning, shown after the editor is done with the keys. A modal box
// shown inside the editor's own key handling took the focus from under it, the grid
// closed the editor, and Qt's line edit crashed on the next key.
TEST_F(GridTest, RefusedKeysAreNamedInOneWarningAfterTheEditorIsDoneWithThem) {
  const struct {
    int column;
    const char* typed;
    const char* kept;
    const char* named;
  } cases[] = {
      {1, "12345678901234", "1234567890", "\"Name\" nimmt höchstens 10 Zeichen"},
      {2, "2a,5b", "2,5", "\"Preis\" nimmt nur Zahlen"},
  };
  auto t = OpenItems(2);
  TDBGrid g;
  g.SetColumns(Columns());
  g.SetDataSet(t.get());
  g.resize(400, 300);
  g.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ui.calls.clear();
    const QModelIndex idx = g.model()->index(0, c.column);
    g.setCurrentIndex(idx);
    g.edit(idx);
    auto* editor = qobject_cast<QLineEdit*>(g.indexWidget(idx));
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, c.typed);
    EXPECT_TRUE(ui.Boxes(TMsgDlgType::Warning).empty());  // not while the keys are handled
    EXPECT_EQ(editor->text(), c.kept);
    QApplication::processEvents();
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    ASSERT_EQ(warnings.size(), 1u);  // one for the run of refused keys
    EXPECT_NE(warnings[0].text.find(c.named), std::string::npos) << warnings[0].text;
    // A later refused key is named again.
    QTest::keyClick(editor, Qt::Key_X);
    QApplication::processEvents();
    EXPECT_EQ(ui.Boxes(TMsgDlgType::Warning).size(), 2u);
    QTest::keyClick(editor, Qt::Key_Return);
  }
  t->Post();
  EXPECT_EQ(std::get<std::string>(Stored(1, "Name")), "1234567890");
  EXPECT_DOUBLE_EQ(std::get<double>(Stored(1, "Price")), 2.5);
}

TEST_F(GridTest, AppendInsertAndDeleteRows) {
  auto t = OpenItems(2);
  int lastId = 2;  // ids come from the table, as in every table of the shop
  t->OnNewRecord = [&](TTable& ds) { ds.FieldByName("Id").SetAsInteger(++lastId); };
  TDBGrid g;
  g.SetColumns(Columns());
  g.SetDataSet(t.get());
  t->Last();
  QTest::keyClick(&g, Qt::Key_Down);
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  EXPECT_EQ(g.model()->rowCount(), 3);
  EXPECT_EQ(g.currentIndex().row(), 2);
  QTest::keyClick(&g, Qt::Key_Down);  // an untouched new row stays the only one
  EXPECT_EQ(g.model()->rowCount(), 3);
  QTest::keyClick(&g, Qt::Key_Up);  // leaving it cancels it
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(g.model()->rowCount(), 2);

  t->First();
  QTest::keyClick(&g, Qt::Key_Insert);
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  EXPECT_EQ(g.model()->rowCount(), 3);
  const int newRow = g.currentIndex().row();
  t->FieldByName("Id").SetAsInteger(7);
  ASSERT_TRUE(g.model()->setData(g.model()->index(newRow, 1), "Sieben", Qt::EditRole));
  t->Post();
  EXPECT_EQ(g.model()->rowCount(), 3);
  EXPECT_EQ(t->RecordCount(), 3);
  EXPECT_EQ(Cell(g, g.currentIndex().row(), 1), "Sieben");

  QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);  // asked; Enter: No
  EXPECT_EQ(t->RecordCount(), 3);
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Confirmation).size(), 1u);
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Confirmation)[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  ui.answers = {TModalResult::Yes, TModalResult::Yes, TModalResult::Yes};
  QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(t->RecordCount(), 2);
  EXPECT_EQ(g.model()->rowCount(), 2);
  t->First();
  QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(g.model()->rowCount(), 0);
  EXPECT_TRUE(g.ShowsEmptyText());
  QTest::keyClick(&g, Qt::Key_Delete, Qt::ControlModifier);  // empty: nothing
}

TEST_F(GridTest, EmptyAndClosedDatasetsShowNoRows) {
  auto t = OpenItems(0);
  TDBGrid g;
  g.SetDataSet(t.get());
  EXPECT_TRUE(g.ShowsEmptyText());
  EXPECT_EQ(TDBGrid::EmptyText(), "(Kein Datensatz)");
  t->Close();
  EXPECT_EQ(g.model()->rowCount(), 0);
  t->Open();
  EXPECT_EQ(g.model()->rowCount(), 0);
}

TEST_F(GridTest, PictureCellsShowGoodPicturesAndNothingForBadData) {
  auto t = OpenItems(2);
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::blue);
  QByteArray bmp;
  QBuffer buf(&bmp);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "BMP");
  t->Edit();
  t->FieldByName("Pic").SetAsBytes(PictureBlobFromFileData(bmp.toStdString()));
  t->Post();
  t->Next();
  t->Edit();
  t->FieldByName("Pic").SetAsBytes(std::string("\x07TBitmap", 8) + "junk");
  t->Post();
  t->First();
  TDBGrid g;
  g.SetColumns(Columns());
  g.SetDataSet(t.get());
  for (int row : {0, 1}) {  // current record and a stored row alike
    const QVariant good = g.model()->data(g.model()->index(0, 0), Qt::DecorationRole);
    const QVariant bad = g.model()->data(g.model()->index(1, 0), Qt::DecorationRole);
    EXPECT_FALSE(good.value<QImage>().isNull()) << row;
    EXPECT_FALSE(bad.isValid()) << row;
    t->Next();
  }
  EXPECT_FALSE(g.model()->flags(g.model()->index(0, 0)) & Qt::ItemIsEditable);

  const QString path = tmp.filePath("cell.bmp");
  img.save(path, "BMP");
  g.setCurrentIndex(g.model()->index(1, 0));
  g.LoadPictureCell(0, path);
  EXPECT_EQ(t->State(), TDataSetState::dsEdit);
  t->Post();
  EXPECT_FALSE(g.model()->data(g.model()->index(1, 0), Qt::DecorationRole).value<QImage>().isNull());
}

TEST_F(GridTest, ReadsOnlyTheRowsItShows) {
  auto t = OpenItems(0);
  t->DisableControls();
  for (int i = 1; i <= 300; ++i) {
    t->Append();
    t->FieldByName("Id").SetAsInteger(i);
    t->FieldByName("Price").SetAsFloat(i);
    t->Post();
  }
  t->EnableControls();
  t->First();
  TDBGrid g;
  g.SetColumns(Columns());
  g.resize(400, 300);
  calcCount = 0;
  g.SetDataSet(t.get());
  g.show();
  QApplication::processEvents();
  EXPECT_EQ(g.model()->rowCount(), 300);
  EXPECT_LT(calcCount, 100);
  t->Last();
  QApplication::processEvents();
  EXPECT_EQ(g.currentIndex().row(), 299);
  EXPECT_EQ(Cell(g, 299, 3), "600");
  EXPECT_LT(calcCount, 200);
}

namespace {
// A grid and its navigator in one window, as the pages place them.
struct GridWindow {
  QWidget window;
  TDBGrid* grid;
  TDBNavigator* nav;
  explicit GridWindow(TTable* t, std::vector<TDBGridColumn> columns = Columns()) {
    auto* lay = new QVBoxLayout(&window);
    grid = new TDBGrid(&window);
    grid->SetColumns(std::move(columns));
    grid->SetDataSet(t);
    nav = new TDBNavigator(&window);
    nav->SetDataSet(t);
    lay->addWidget(grid, 1);
    lay->addWidget(nav);
  }
  // The cell editor open in the grid (nullptr: none).
  QLineEdit* Editor() const {
    auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return e && grid->isAncestorOf(e) ? e : nullptr;
  }
  // The row the highlight marks (-1: none or more than one).
  int HighlightedRow() const {
    const auto sel = grid->selectionModel()->selectedIndexes();
    return sel.size() == 1 ? sel[0].row() : -1;
  }
};
}  // namespace

// "+" puts the editor into the new row at once, in the first cell the owner has to fill,
// and shows the row where the grid's order will put it: typing goes into the new record
// and a click on another row after it falls on that row's record.
TEST_F(GridTest, PlusPutsTheEditorIntoTheNewRowWhereTheOrderWillPutIt) {
  const struct {
    const char* index;
    const char* defaultName;  // set by the table's new-record handler ("" none)
    int row;                  // where the new row stands
    int column;               // where the editor opens
  } cases[] = {
      {"", "", 3, 1},                 // by id, and the new id is the highest: last
      {"indexname", "", 0, 1},        // no name yet: before every named row
      {"indexname", "item2b", 2, 2},  // between Item2 and Item3 (without case)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.index) + "/" + c.defaultName);
    QFile::remove(tmp.filePath("items.db"));
    CreateTableFile(dir + "items.db", ItemsDef());
    auto t = OpenItems(3);
    t->OnNewRecord = [&](TTable& ds) {
      ds.FieldByName("Id").SetAsInteger(9);
      if (*c.defaultName) ds.FieldByName("Name").SetAsString(c.defaultName);
    };
    t->SetIndexName(c.index);
    t->First();
    t->Next();  // the second row is current, as after a click on it
    GridWindow w(t.get());
    ASSERT_TRUE(owner::Show(w.window));
    owner::Click(w.nav->Button(TNavigateBtn::nbInsert));
    ASSERT_EQ(t->State(), TDataSetState::dsInsert);
    EXPECT_EQ(w.grid->model()->headerData(c.row, Qt::Vertical, Qt::DisplayRole).toString(), "*");
    ASSERT_NE(w.Editor(), nullptr);
    EXPECT_EQ(w.grid->currentIndex(), w.grid->model()->index(c.row, c.column));
    EXPECT_EQ(w.HighlightedRow(), c.row);
    owner::Type("77");
    owner::Key(Qt::Key_Return);
    // A click on the row below the new one posts it and lands on the record that was
    // shown there.
    const int below = (c.row + 1) % w.grid->model()->rowCount();
    const QString belowName = Cell(*w.grid, below, 1);
    owner::ClickCell(w.grid, below, 1);
    EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(QString::fromStdString(t->FieldByName("Name").AsString()), belowName);
    EXPECT_EQ(w.HighlightedRow(), w.grid->currentIndex().row());
    EXPECT_EQ(t->RecordCount(), 4);
    for (int id = 1; id <= 3; ++id) EXPECT_EQ(std::get<std::string>(Stored(id, "Name")), "Item" + std::to_string(id));
    if (c.column == 1)
      EXPECT_EQ(std::get<std::string>(Stored(9, "Name")), "77");
    else
      EXPECT_DOUBLE_EQ(std::get<double>(Stored(9, "Price")), 77);
  }
}

// The first click of a double click posts the record being edited; when that post
// re-sorts the rows, the record clicked has left the pointer. The second click must not
// open the editor on the record that took its place, and the highlight marks the record
// clicked.
TEST_F(GridTest, ADoubleClickOpensNoEditorOnARecordThatAPostMovedUnderThePointer) {
  auto t = OpenItems(3);
  t->SetIndexName("indexname");
  GridWindow w(t.get());
  ASSERT_TRUE(owner::Show(w.window));
  owner::DoubleClickCell(w.grid, 1, 1);  // "Item2"
  ASSERT_NE(w.Editor(), nullptr);
  owner::Key(Qt::Key_Home);
  owner::Type("Z");  // "ZItem2" will sort after "Item3"
  const int item3 = owner::RowShowing(w.grid, 1, "Item3");
  owner::DoubleClickCell(w.grid, item3, 2);  // its price
  EXPECT_EQ(w.Editor(), nullptr);
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Item3");
  EXPECT_EQ(w.grid->currentIndex().row(), owner::RowShowing(w.grid, 1, "Item3"));
  EXPECT_EQ(w.HighlightedRow(), w.grid->currentIndex().row());
  // Typing goes into the record clicked.
  owner::Type("7");
  owner::Key(Qt::Key_Return);
  t->CheckBrowseMode();
  EXPECT_EQ(std::get<std::string>(Stored(2, "Name")), "ZItem2");
  EXPECT_DOUBLE_EQ(std::get<double>(Stored(2, "Price")), 3);
  EXPECT_DOUBLE_EQ(std::get<double>(Stored(3, "Price")), 7);

  // Where the post moves nothing, a double click opens the editor on the row clicked.
  owner::DoubleClickCell(w.grid, 0, 1);
  ASSERT_NE(w.Editor(), nullptr);
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Item1");
}
