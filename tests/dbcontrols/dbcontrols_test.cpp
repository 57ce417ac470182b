/*
 * Tests the data-aware Qt controls against tables opened by the shared fixture. Each test binds a
 * control to a field, by SetDataSet/SetDataField or Bind, then drives it with simulated keys,
 * clicks or direct calls. Edits travel from the control into the current record in dsEdit or
 * dsInsert and reach the file only on Post. Cancel or a record move travels back into the control.
 * The fixture's ui object records message boxes and dialog calls and hands out the queued answers
 * and inputs. Picture tests use BMP files written into the fixture's temporary directory.
 */
#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbimage.h"
#include "dbcontrols/ui/dbnavigator.h"

#include "database/pictureblob.h"
#include "fixture.h"

#include "database/sqliteconn.h"

#include <sqlite3.h>

#include <QFile>
#include <QImage>
#include <QClipboard>
#include <QMimeData>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

using ControlsTest = TableFixture;

// Returns the text of a string alternative, "<null>" for monostate and "<other>" for any other
// alternative, so a value of the wrong type fails the comparison instead of throwing as std::get
// would.
static std::string Str(const TValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return *s;
  if (std::holds_alternative<std::monostate>(v)) return "<null>";
  return "<other>";
}

// Each key goes straight into the record, so the field changes before any post. Cancel restores
// the control from the record, and a record move reloads it.
TEST_F(ControlsTest, EditTypesIntoTheRecordPostsAndCancels) {
  auto t = OpenItems(2);
  TDBEdit e;
  e.SetDataSet(t.get());
  e.SetDataField("Name");
  EXPECT_EQ(e.text(), "Item1");

  QTest::keyClicks(&e, "X");
  EXPECT_EQ(t->State(), TDataSetState::dsEdit);
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Item1X");  // before any post
  t->Post();
  // Stored reads the row by id from the file, so this proves the post reached the file and not
  // just the cursor.
  EXPECT_EQ(Str(Stored(1, "Name")), "Item1X");

  QTest::keyClicks(&e, "Y");
  EXPECT_EQ(e.text(), "Item1XY");
  // Cancel drops only the unposted "Y"; the earlier post of "Item1X" stays in the file.
  t->Cancel();
  EXPECT_EQ(e.text(), "Item1X");
  EXPECT_EQ(Str(Stored(1, "Name")), "Item1X");

  t->Next();
  EXPECT_EQ(e.text(), "Item2");
}

TEST_F(ControlsTest, EditKeepsToTheFieldSizeAndStoresNullWhenEmptied) {
  auto t = OpenItems(1);
  TDBEdit e;
  e.SetDataSet(t.get());
  e.SetDataField("Name");
  // The field size of 10 becomes maxLength. "Item1" already uses 5 characters, so only "ABCDE" of
  // the ten typed keys fit.
  EXPECT_EQ(e.maxLength(), 10);
  QTest::keyClicks(&e, "ABCDEFGHIJ");
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Item1ABCDE");

  e.selectAll();
  // Removing all the text stores null, not an empty string.
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_TRUE(t->FieldByName("Name").IsNull());
  t->Post();
  EXPECT_EQ(Str(Stored(1, "Name")), "<null>");
}

// A text longer than the edit is shown from its start, as it is read (the line edit
// would put the cursor, and its view, at the end); typing keeps the cursor where it is.
TEST_F(ControlsTest, ALongTextShowsItsStartInANarrowEdit) {
  auto t = std::make_unique<TTable>("groups");
  t->SetDatabaseName(dir);
  t->SetTableName("groups.db");
  t->Open();
  // Both names are far wider than the 80-pixel edit, so the cursor position shows which end is in
  // view.
  for (const char* name : {"Amtsgericht Charlottenburg, Abteilung B, Berlin", "Regierungspräsidium Darmstadt Hessen"}) {
    t->Append();
    t->FieldByName("Id").SetAsInteger(t->RecordCount() + 1);
    t->FieldByName("Name").SetAsString(name);
    t->Post();
  }
  t->First();
  QWidget window;
  TDBEdit* edit = new TDBEdit(&window);
  edit->resize(80, edit->sizeHint().height());
  edit->Bind(*t, "Name");
  window.show();
  EXPECT_EQ(edit->text(), "Amtsgericht Charlottenburg, Abteilung B, Berlin");
  // Position 0 after binding, and again after the record move, means the start of the text is
  // shown.
  EXPECT_EQ(edit->cursorPosition(), 0);
  t->Next();
  EXPECT_EQ(edit->text(), "Regierungspräsidium Darmstadt Hessen");
  EXPECT_EQ(edit->cursorPosition(), 0);
  edit->setFocus();
  // end(false) moves the cursor without selecting, so the typed "!" appends and the cursor stays
  // at the end.
  edit->end(false);
  QTest::keyClicks(edit, "!");
  EXPECT_EQ(edit->text(), "Regierungspräsidium Darmstadt Hessen!");
  EXPECT_EQ(edit->cursorPosition(), edit->text().size());
}

TEST_F(ControlsTest, EditOnAnEmptyTableInsertsAndPasswordEchoHidesOnlyTheView) {
  auto t = OpenItems(0);
  TDBEdit e;
  e.SetDataSet(t.get());
  e.SetDataField("Name");
  e.SetPasswordEcho(true);
  EXPECT_EQ(e.echoMode(), QLineEdit::Password);
  QTest::keyClicks(&e, "geheim");
  // On a table with no rows, typing starts an insert rather than an edit; the test sets Id itself
  // before posting.
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  t->FieldByName("Id").SetAsInteger(1);
  t->Post();
  // Password echo changes only the view; the plain "geheim" is stored.
  EXPECT_EQ(Str(Stored(1, "Name")), "geheim");
}

TEST_F(ControlsTest, ControlsOnCalculatedFieldsOrReadOnlyDatasetsDoNotEdit) {
  auto t = OpenItems(1);
  TDBNumberEdit calc;
  calc.SetDataSet(t.get());
  calc.SetDataField("Double");
  EXPECT_EQ(calc.text(), "3");
  // "Double" is calculated, so the control is read-only and typed keys leave the dataset in
  // dsBrowse.
  EXPECT_TRUE(calc.isReadOnly());
  QTest::keyClicks(&calc, "9");
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);

  TDBEdit ro;
  // ReadOnly set before binding still holds after it.
  ro.SetReadOnly(true);
  ro.SetDataSet(t.get());
  ro.SetDataField("Name");
  QTest::keyClicks(&ro, "9");
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  EXPECT_EQ(t->FieldByName("Name").AsString(), "Item1");
}

TEST_F(ControlsTest, NumberEditTakesCommaOrPointAndReportsBadTextAtPost) {
  auto t = OpenItems(1);
  TDBNumberEdit n;
  n.SetDataSet(t.get());
  n.SetDataField("Price");
  // The price is shown with a comma; the cases below show that both comma and point are accepted
  // when typed.
  EXPECT_EQ(n.text(), "1,5");

  struct Case {
    const char* typed;
    double want;
  };
  // Each case replaces the whole text, and the field must hold the parsed number at once, before
  // any post.
  for (Case c : {Case{"3,25", 3.25}, Case{"7.5", 7.5}, Case{"-2", -2.0}}) {
    n.selectAll();
    QTest::keyClicks(&n, c.typed);
    EXPECT_DOUBLE_EQ(t->FieldByName("Price").AsFloat(), c.want) << c.typed;
  }
  n.selectAll();
  QTest::keyClick(&n, Qt::Key_Delete);
  EXPECT_TRUE(t->FieldByName("Price").IsNull());
  t->Post();

  // Unfinished text never reaches the record on its own; the post asks for it and fails
  // with a clear error, and the record keeps its value.
  n.selectAll();
  QTest::keyClicks(&n, "4");
  n.selectAll();
  // "-" alone does not parse, so the field keeps 4, the last number that did.
  QTest::keyClicks(&n, "-");
  EXPECT_EQ(n.text(), "-");
  // The post reads the edit's pending text and throws; reaching ADD_FAILURE means the post went
  // through.
  try {
    t->Post();
    ADD_FAILURE() << "posted";
  } catch (const std::runtime_error& e) {
    // In German, naming the field (no caption here: by its name).
    EXPECT_STREQ(e.what(), "Das Feld \"Price\" enthält keine Zahl: \"-\".");
  }
  EXPECT_DOUBLE_EQ(t->FieldByName("Price").AsFloat(), 4.0);
  t->Cancel();
  // Cancel goes back to the record posted with a null Price, so the edit shows empty text.
  EXPECT_EQ(n.text(), "");
}

TEST_F(ControlsTest, IntegerEditRejectsDecimals) {
  auto t = OpenItems(1);
  TDBNumberEdit n;
  n.SetDataSet(t.get());
  n.SetDataField("Kind");
  // In an integer field the digits 1, 2 and 5 are taken and the comma is dropped, which gives 125.
  QTest::keyClicks(&n, "12,5");  // the comma is refused as it is typed
  EXPECT_EQ(n.text(), "125");
  EXPECT_EQ(t->FieldByName("Kind").AsInteger(), 125);
}

TEST_F(ControlsTest, CheckBoxSwitchesABooleanAndShowsNullAsOff) {
  auto t = OpenItems(1);
  TDBCheckBox c;
  c.SetDataSet(t.get());
  c.SetDataField("Active");
  EXPECT_FALSE(c.isChecked());
  c.click();
  EXPECT_EQ(t->State(), TDataSetState::dsEdit);
  EXPECT_TRUE(t->FieldByName("Active").AsBoolean());
  t->Post();
  EXPECT_TRUE(std::get<bool>(Stored(1, "Active")));
  // The second click sets false; Cancel returns the posted true, and the box follows.
  c.click();
  t->Cancel();
  EXPECT_TRUE(c.isChecked());
}

TEST_F(ControlsTest, RadioGroupAndIndexComboStoreTheItemIndex) {
  auto t = OpenItems(2);
  TDBRadioGroup r;
  // With three items, indexes 0 to 2 are valid, and the field stores the index.
  r.SetItems({"null", "eins", "zwei"});
  r.SetDataSet(t.get());
  r.SetDataField("Kind");
  TDBIndexComboBox c;
  c.addItems({"a", "b", "c"});
  c.SetDataSet(t.get());
  c.SetDataField("Kind");
  EXPECT_EQ(r.ItemIndex(), -1);  // null
  EXPECT_EQ(c.currentIndex(), -1);

  r.ClickItem(2);
  EXPECT_EQ(t->FieldByName("Kind").AsInteger(), 2);
  // Both controls are bound to one field, so a change through either shows in the other without a
  // post.
  EXPECT_EQ(c.currentIndex(), 2);  // the other control follows the record

  c.setFocus();
  // Key_Up moves the combo from 2 to 1; the value is written to the field and the radio group
  // follows.
  QTest::keyClick(&c, Qt::Key_Up);
  EXPECT_EQ(t->FieldByName("Kind").AsInteger(), 1);
  EXPECT_EQ(r.ItemIndex(), 1);

  // A value outside the item range shows as -1 in both controls; it is not clamped.
  t->FieldByName("Kind").SetAsInteger(7);  // no such item
  EXPECT_EQ(r.ItemIndex(), -1);
  EXPECT_EQ(c.currentIndex(), -1);
  t->Post();
  t->Next();
  EXPECT_EQ(r.ItemIndex(), -1);
}

TEST_F(ControlsTest, LookupComboStoresTheListKeyAndDeleteClearsIt) {
  auto groups = OpenTable("groups.db");
  // The keys are inserted out of order, 20 before 10.
  for (auto [id, name] : {std::pair{20, "Beta"}, std::pair{10, "Alpha"}}) {
    groups->Append();
    groups->FieldByName("Id").SetAsInteger(id);
    groups->FieldByName("Name").SetAsString(name);
    groups->Post();
  }
  auto t = OpenItems(1);
  TDBLookupComboBox l;
  l.SetListSource(groups.get());
  l.SetKeyField("Id");
  // Id is stored into Grp; "Name;Id" are the fields the box shows.
  l.SetListField("Name;Id");
  l.SetDataSet(t.get());
  l.SetDataField("Grp");
  ASSERT_EQ(l.RowCount(), 2);
  EXPECT_EQ(l.currentIndex(), -1);

  // Choosing the "Beta" row stores that row's key, 20, not its row number.
  l.ChooseRow(l.findText("Beta"));
  EXPECT_EQ(t->FieldByName("Grp").AsInteger(), 20);
  EXPECT_EQ(l.currentText(), "Beta");
  t->Post();

  // Delete clears the field to null and the selection to -1; after the post the file holds a null.
  QTest::keyClick(&l, Qt::Key_Delete);
  EXPECT_TRUE(t->FieldByName("Grp").IsNull());
  EXPECT_EQ(l.currentIndex(), -1);
  t->Post();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Stored(1, "Grp")));

  // A new group in the list shows up; the list cursor itself is not moved.
  groups->First();
  // The bookmark checks that reading the list leaves the list cursor where it was.
  const TBookmark at = groups->GetBookmark();
  groups->Append();
  groups->FieldByName("Id").SetAsInteger(30);
  groups->FieldByName("Name").SetAsString("Gamma");
  groups->Post();
  // An append through the groups dataset itself reaches the box without a reload.
  EXPECT_EQ(l.RowCount(), 3);
  groups->GotoBookmark(at);
  l.ReloadList();
  EXPECT_EQ(groups->GetBookmark(), at);
}

// Boxes built inside one share read a list once: a row another program writes between
// them is not read again for the second box; a box with other shown fields, or one
// built after the share, reads the list itself; a change of the list dataset itself
// makes its boxes read again, share or not.
TEST_F(ControlsTest, LookupBoxesInsideAShareReadTheirListOnce) {
  auto groups = OpenTable("groups.db");
  // Appends and posts one group row into the given table.
  auto add = [](TTable& to, int id, const char* name) {
    to.Append();
    to.FieldByName("Id").SetAsInteger(id);
    to.FieldByName("Name").SetAsString(name);
    to.Post();
  };
  add(*groups, 10, "Alpha");
  auto t = OpenItems(1);
  // Builds a box over groups with the given shown fields, bound to Grp.
  auto box = [&](const char* fields) {
    auto l = std::make_unique<TDBLookupComboBox>();
    l->SetListSource(groups.get());
    l->SetKeyField("Id");
    l->SetListField(fields);
    l->SetDataSet(t.get());
    l->SetDataField("Grp");
    return l;
  };
  std::unique_ptr<TDBLookupComboBox> first, second, other;
  {
    // The share lasts until the closing brace; boxes built in that scope with the same fields
    // reuse the first read.
    TLookupListShare share;
    first = box("Name;Id");
    EXPECT_EQ(first->RowCount(), 1);
    {
      // A separate connection writes Beta straight into the file, outside the groups dataset.
      vkdb::SqliteConn other(dir + "groups.db", SQLITE_OPEN_READWRITE);  // another program: no notice reaches the boxes
      ASSERT_EQ(
          sqlite3_exec(other.get(), "INSERT INTO groups (Id, Name) VALUES (20, 'Beta')", nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    second = box("Name;Id");
    // second reuses first's read and sees one row, although the file now has two.
    EXPECT_EQ(second->RowCount(), 1);
    other = box("Name");
    // Other shown fields do not match the shared read, so this box reads the file and sees both
    // rows.
    EXPECT_EQ(other->RowCount(), 2);
    // Refresh plus the dataset's own append reach every box on groups, giving ids 10, 20 and 30.
    groups->Refresh();
    add(*groups, 30, "Gamma");
    EXPECT_EQ(first->RowCount(), 3);
    EXPECT_EQ(second->RowCount(), 3);
  }
  EXPECT_EQ(box("Name;Id")->RowCount(), 3);
  // The shared rows are the box's own: choosing in the second box stores the key.
  second->ChooseRow(second->findText("Alpha"));
  EXPECT_EQ(t->FieldByName("Grp").AsInteger(), 10);
}

TEST_F(ControlsTest, MemoKeepsTheStoredLineEnds) {
  auto t = OpenItems(3);
  struct Case {
    const char* stored;
    const char* shown;
    const char* after;
  };
  // The memo shows line ends as "\n" but writes back the ending the field already holds, CR LF or
  // LF. A null field shows as empty.
  const Case cases[] = {
      {"a\r\nb", "a\nb", "a\r\nbX"},
      {"a\nb", "a\nb", "a\nbX"},
      {nullptr, "", "X"},
  };
  int id = 1;
  for (const Case& c : cases) {
    // Ids 1 to 3 match the cases; the third row keeps its null Info.
    t->Locate("Id", TValue{std::int64_t{id}});
    if (c.stored) {
      t->Edit();
      t->FieldByName("Info").SetAsString(c.stored);
      t->Post();
    }
    TDBMemo m;
    m.SetDataSet(t.get());
    m.SetDataField("Info");
    EXPECT_EQ(m.toPlainText(), c.shown);
    m.moveCursor(QTextCursor::End);
    QTest::keyClicks(&m, "X");
    EXPECT_EQ(t->FieldByName("Info").AsString(), c.after);
    t->Post();
    EXPECT_EQ(Str(Stored(id, "Info")), c.after);
    ++id;
  }
  // New lines typed into a new text are CR LF.
  TDBMemo m;
  m.SetDataSet(t.get());
  m.SetDataField("Info");
  t->Edit();
  // After the clear the text has no stored ending, so a typed Return becomes CR LF.
  t->FieldByName("Info").Clear();
  m.moveCursor(QTextCursor::End);
  QTest::keyClicks(&m, "p");
  QTest::keyClick(&m, Qt::Key_Return);
  QTest::keyClicks(&m, "q");
  EXPECT_EQ(t->FieldByName("Info").AsString(), "p\r\nq");
}

TEST_F(ControlsTest, StartEditFiresOnceBeforeTheFirstChange) {
  auto t = OpenItems(1);
  TDBEdit e;
  e.SetDataSet(t.get());
  e.SetDataField("Name");
  std::vector<std::string> seen;
  // The handler sees the value before the first change, "Item1", and the second key raises no
  // second call.
  e.OnStartEdit = [&] { seen.push_back(t->FieldByName("Name").AsString()); };
  QTest::keyClicks(&e, "ab");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Item1");
}

// --- picture control ---

namespace {
// Saves a red w×h BMP and returns the file's exact bytes, for comparing with the blob and with a
// saved copy.
std::string WriteBmp(const QString& path, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::red);
  EXPECT_TRUE(img.save(path, "BMP"));
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}
std::string ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<none>";
  return f.readAll().toStdString();
}
}  // namespace

TEST_F(ControlsTest, PictureLoadsSavesAndClears) {
  auto t = OpenItems(1);
  TDBImage img;
  img.SetDataSet(t.get());
  img.SetDataField("Pic");
  EXPECT_TRUE(img.Picture().isNull());

  const QString bmp = tmp.filePath("in.bmp");
  const std::string file = WriteBmp(bmp, 4, 3);
  img.LoadFromFile(bmp);
  EXPECT_EQ(t->State(), TDataSetState::dsEdit);
  // Loading starts an edit and stores the file bytes wrapped by WritePictureBlob under "TBitmap".
  EXPECT_EQ(t->FieldByName("Pic").AsBytes(), WritePictureBlob({"TBitmap", file}));
  EXPECT_EQ(img.PictureClass(), "TBitmap");
  EXPECT_EQ(img.Picture().size(), QSize(4, 3));
  t->Post();

  const QString out = tmp.filePath("out.bmp");
  // Saving writes back exactly the bytes that were loaded.
  img.SaveToFile(out);
  EXPECT_EQ(ReadFile(out), file);

  img.ClearPicture();
  EXPECT_TRUE(t->FieldByName("Pic").IsNull());
  EXPECT_TRUE(img.Picture().isNull());
  // With no picture, saving throws and creates no file.
  EXPECT_THROW(img.SaveToFile(tmp.filePath("none.bmp")), std::runtime_error);
  EXPECT_EQ(ReadFile(tmp.filePath("none.bmp")), "<none>");
}

TEST_F(ControlsTest, BadPictureDataShowsNothingAndBadFilesChangeNothing) {
  auto t = OpenItems(1);
  TDBImage img;
  img.SetDataSet(t.get());
  img.SetDataField("Pic");
  const std::string bad[] = {
      std::string("\x07TBitmap", 8) + "garbage",      // bitmap class, no bitmap
      std::string("\x50TBitmap", 8),                  // class name longer than the field
      std::string("\x05TJunk", 6) + "BM",             // class that is not registered
      std::string("\x0ATJPEGImage\xFF\xD8\xFF", 14),  // truncated JPEG
      std::string(1, '\x40'),                         // "no picture"
  };
  // Each malformed blob must show no picture; each is posted, so the next case starts from browse.
  for (const std::string& b : bad) {
    t->Edit();
    t->FieldByName("Pic").SetAsBytes(b);
    EXPECT_TRUE(img.Picture().isNull());
    t->Post();
  }

  const QString bmp = tmp.filePath("good.bmp");
  WriteBmp(bmp, 2, 2);
  img.LoadFromFile(bmp);
  t->Post();
  const std::string before = t->FieldByName("Pic").AsBytes();
  const QString text = tmp.filePath("note.bmp");
  {
    QFile f(text);
    f.open(QIODevice::WriteOnly);
    f.write("BM but not a bitmap");
  }
  // A file that begins with "BM" but is no bitmap, and a missing file, both throw.
  EXPECT_THROW(img.LoadFromFile(text), std::runtime_error);
  EXPECT_THROW(img.LoadFromFile(tmp.filePath("missing.bmp")), std::runtime_error);
  EXPECT_EQ(t->FieldByName("Pic").AsBytes(), before);
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);  // a refused file starts no edit
}

TEST_F(ControlsTest, PictureBarAsksThePortForFiles) {
  auto t = OpenItems(1);
  TDBImage img;
  img.SetDataSet(t.get());
  img.SetDataField("Pic");
  TDBImageBar bar(&img);
  const QString bmp = tmp.filePath("bar.bmp");
  WriteBmp(bmp, 3, 3);
  // The queued path answers the open-file dialog that the load button asks for.
  ui.inputs.push_back(bmp.toStdString());
  bar.LoadClicked();
  EXPECT_FALSE(img.Picture().isNull());
  bar.SaveClicked();  // cancelled: nothing written, nothing shown
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty());
  // Only one OpenFileDialog call is recorded, the one from the load.
  ASSERT_EQ(ui.CallsOf("OpenFileDialog").size(), 1u);
  bar.ClearClicked();
  EXPECT_TRUE(t->FieldByName("Pic").IsNull());
}

// --- navigator ---

TEST_F(ControlsTest, NavigatorButtonsFollowTheDataset) {
  auto t = OpenItems(3);
  TDBNavigator nav;
  nav.SetDataSet(t.get());
  using B = TNavigateBtn;
  // Builds one '1' or '0' per button, in the order given, so a single comparison checks every
  // state.
  auto enabled = [&](std::initializer_list<B> bs) {
    std::string s;
    for (B b : bs) s += nav.ButtonEnabled(b) ? '1' : '0';
    return s;
  };
  const auto all = {B::nbFirst,  B::nbPrior, B::nbNext, B::nbLast,   B::nbInsert,
                    B::nbDelete, B::nbEdit,  B::nbPost, B::nbCancel, B::nbRefresh};
  // On the first of three records, First and Prior are off, and so are Post and Cancel.
  EXPECT_EQ(enabled(all), "0011111001");
  nav.BtnClick(B::nbNext);
  EXPECT_EQ(t->RecNo(), 2);
  nav.BtnClick(B::nbLast);
  // On the last record the move buttons swap: First and Prior on, Next and Last off.
  EXPECT_EQ(enabled(all), "1100111001");
  nav.BtnClick(B::nbEdit);
  EXPECT_EQ(t->State(), TDataSetState::dsEdit);
  EXPECT_EQ(enabled({B::nbEdit, B::nbPost, B::nbCancel}), "011");
  nav.BtnClick(B::nbCancel);
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);

  nav.ConfirmDelete = [] { return false; };
  nav.BtnClick(B::nbDelete);
  EXPECT_EQ(t->RecordCount(), 3);
  // Without the owner's question the navigator asks one of its own, No on Enter.
  nav.ConfirmDelete = nullptr;
  // With no answer queued, the box's Enter default, No, keeps the record.
  nav.BtnClick(B::nbDelete);
  EXPECT_EQ(t->RecordCount(), 3);
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Confirmation).size(), 1u);
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Confirmation)[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  ui.answers = {TModalResult::Yes};
  nav.BtnClick(B::nbDelete);
  EXPECT_EQ(t->RecordCount(), 2);

  nav.BtnClick(B::nbInsert);
  EXPECT_EQ(t->State(), TDataSetState::dsInsert);
  // Insert leaves Id empty, so the test sets it before posting.
  t->FieldByName("Id").SetAsInteger(9);
  nav.BtnClick(B::nbPost);
  EXPECT_EQ(t->RecordCount(), 3);
}

TEST_F(ControlsTest, NavigatorsHaveTheirOwnButtonSets) {
  TDBNavigator a, b;
  using B = TNavigateBtn;
  b.SetVisibleButtons({B::nbPrior, B::nbNext, B::nbInsert, B::nbDelete, B::nbPost, B::nbRefresh});
  // Setting b's buttons leaves a alone: each of a's kButtonCount buttons stays visible.
  for (int i = 0; i < TDBNavigator::kButtonCount; ++i) EXPECT_TRUE(a.ButtonVisible(static_cast<B>(i)));
  EXPECT_FALSE(b.ButtonVisible(B::nbFirst));
  EXPECT_FALSE(b.ButtonVisible(B::nbCancel));
  EXPECT_TRUE(b.ButtonVisible(B::nbRefresh));
  a.BtnClick(B::nbNext);  // without a dataset: nothing
}

// The memo bar's paste takes what the clipboard holds into the record; with nothing
// there (the X11 clipboard then gives data without any format) or nothing that is text
// it changes nothing and starts no edit. Qt's text control read the first format
// without asking whether there is one, and the program ended.
TEST_F(ControlsTest, MemoBarPasteTakesTextAndLeavesAnEmptyClipboardAlone) {
  auto t = OpenItems(1);
  QWidget host;
  TDBMemo memo(&host);
  memo.SetDataSet(t.get());
  memo.SetDataField("Info");
  QWidget* bar = MemoToolBar(&memo, &host);
  auto* paste = bar->findChild<QToolButton*>(QStringLiteral("paste"));
  ASSERT_NE(paste, nullptr);
  QClipboard* clip = QGuiApplication::clipboard();
  // Two empty clipboards follow, one cleared and one holding data with no format; neither paste
  // changes the memo or starts an edit.
  clip->clear();
  paste->click();
  clip->setMimeData(new QMimeData);  // no format at all
  paste->click();
  EXPECT_EQ(memo.toPlainText(), QString());
  EXPECT_EQ(t->State(), TDataSetState::dsBrowse);
  TPlainTextEdit plain(&host);  // the legal texts' editor
  plain.paste();
  EXPECT_EQ(plain.toPlainText(), QString());
  // An image-only clipboard holds no text, so the memo stays empty.
  auto image = new QMimeData;
  image->setImageData(QImage(4, 4, QImage::Format_RGB32));
  clip->setMimeData(image);
  paste->click();
  EXPECT_EQ(memo.toPlainText(), QString());
  clip->setText(QStringLiteral("Eingefügt"));
  paste->click();
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("Eingefügt"));
  EXPECT_EQ(t->FieldByName("Info").AsString(), "Eingefügt");
  clip->clear();
}

// Toolbar symbols come from the program's own icons, not from glyphs a font may lack.
TEST_F(ControlsTest, ToolbarButtonsShowTheProgramsOwnIcons) {
  auto t = OpenItems(1);
  QWidget host;
  TDBMemo memo(&host);
  QWidget* memoBar = MemoToolBar(&memo, &host);
  TDBNavigator nav(&host);
  nav.SetDataSet(t.get());
  TDBImage image(&host);
  TDBImageBar imageBar(&image, &host);
  const struct {
    QWidget* bar;
    std::vector<const char*> buttons;
  } cases[] = {
      {memoBar, {"cut", "copy", "paste", "undo"}},
      {&nav, {"first", "prior", "next", "last", "insert", "delete", "edit", "post", "cancel", "refresh"}},
      {&imageBar, {"open", "save", "clear"}},
  };
  for (const auto& c : cases) {
    for (const char* name : c.buttons) {
      auto* b = c.bar->findChild<QToolButton*>(QLatin1String(name));
      ASSERT_NE(b, nullptr) << name;
      ASSERT_FALSE(b->icon().isNull()) << name;
      // Each icon is drawn at 16×16, and more than 10 pixels with any alpha counts as visible ink.
      const QImage img = b->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
      int ink = 0;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ink += qAlpha(img.pixel(x, y)) > 0;
      EXPECT_GT(ink, 10) << name;
      EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
  }
  // The memo bar's buttons act on their memo.
  QPlainTextEdit text(&host);
  // A bar built for a plain QPlainTextEdit acts on it: cut empties "abc" and undo brings it back.
  QWidget* textBar = MemoToolBar(&text, &host);
  text.setPlainText(QStringLiteral("abc"));
  text.selectAll();
  textBar->findChild<QToolButton*>(QStringLiteral("cut"))->click();
  EXPECT_EQ(text.toPlainText(), QString());
  textBar->findChild<QToolButton*>(QStringLiteral("undo"))->click();
  EXPECT_EQ(text.toPlainText(), QStringLiteral("abc"));
}

TEST_F(ControlsTest, BindShowsTheFieldNamesAnUnnamedControlAndIsFoundByTableAndField) {
  auto items = OpenItems(1);
  auto groups = OpenTable("groups.db");
  QWidget page;
  // An unnamed control takes the field name as its object name, while "kept" keeps its own.
  auto* name = Bound(new TDBEdit(&page), *items, "Name");
  auto* named = new TDBEdit(&page);
  named->setObjectName("kept");
  named->Bind(*items, "Price");
  auto* groupName = Bound(new TDBEdit(&page), *groups, "Name");

  EXPECT_EQ(name->text(), "Item1");
  EXPECT_EQ(name->objectName(), "Name");
  EXPECT_EQ(named->objectName(), "kept");
  EXPECT_EQ(named->text(), "1.5");
  QTest::keyClicks(name, "X");
  EXPECT_EQ(items->FieldByName("Name").AsString(), "Item1X");

  // The same field name in two tables: the table decides.
  EXPECT_EQ(BoundControl(&page, items->Name(), "Name"), name);
  EXPECT_EQ(BoundControl(&page, groups->Name(), "Name"), groupName);
  EXPECT_EQ(BoundControl(&page, items->Name(), "Price"), named);
  EXPECT_EQ(BoundControl(&page, items->Name(), "Id"), nullptr);
  EXPECT_EQ(BoundControl(&page, "other", "Name"), nullptr);
}
