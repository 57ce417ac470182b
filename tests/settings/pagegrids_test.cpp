// The grids of the settings pages driven as the owner drives them: clicks, double
// clicks and keys through the window, "+" on the navigator, and what lands in the files.
#include "common/lang.h"
#include "editor/ui/inhaltform.h"
#include "editor/ui/optionenform.h"
#include "editor/ui/rabattform.h"
#include "editor/ui/versandform.h"
#include "tests/dbcontrols/ownerinput.h"
#include "tests/settings/pagefixture.h"

#include <QToolButton>

#include <functional>

namespace {

struct TShownGrid {
  std::unique_ptr<TPageForm> page;
  TDBGrid* grid = nullptr;
  TDBNavigator* nav = nullptr;
};

// A page (taken over) and the grid and navigator on it that a test drives.
TShownGrid Shown(TPageForm* page, TDBGrid* grid, TDBNavigator* nav) {
  return TShownGrid{std::unique_ptr<TPageForm>(page), grid, nav};
}

class PageGridsTest : public PageFixture {
 public:
  void TearDown() override {
    shown.page.reset();
    PageFixture::TearDown();
  }
  // Stores rows into a table file before its page opens it, with ids 1, 2, ... unless
  // given.
  void Seed(const std::string& file, const std::vector<std::string>& fields,
            const std::vector<std::vector<TValue>>& rows) {
    auto t = Open(file);
    std::int64_t id = 0;
    for (const auto& r : rows) {
      t->Append();
      t->FieldByName("Id").SetAsInteger(++id);
      for (size_t i = 0; i < fields.size(); ++i) t->FieldByName(fields[i]).SetValue(r[i]);
      t->Post();
    }
  }
  bool Show(TShownGrid s) {
    shown = std::move(s);
    shown.page->FormShow();
    return owner::Show(*shown.page, {1000, 700});
  }
  // The cell editor open in the grid (nullptr: none).
  QWidget* Editor() const {
    QWidget* e = QApplication::focusWidget();
    return e && shown.grid->isAncestorOf(e) ? e : nullptr;
  }
  int NewRow() const {
    for (int r = 0; r < shown.grid->model()->rowCount(); ++r)
      if (shown.grid->model()->headerData(r, Qt::Vertical, Qt::DisplayRole).toString() == "*") return r;
    return -1;
  }
  int HighlightedRow() const {
    const auto sel = shown.grid->selectionModel()->selectedIndexes();
    return sel.size() == 1 ? sel[0].row() : -1;
  }
  void Plus() { owner::Click(shown.nav->Button(TNavigateBtn::nbInsert)); }

  TShownGrid shown;
};

// Payment methods, hidden fields and content texts list their rows as stored: a new
// one goes last. A click on a row, "+", a double click into the new row with some
// typing, then a double click into the row clicked first with some typing: each text
// lands in the record it was typed into.
TEST_F(PageGridsTest, TypingAfterPlusAndDoubleClicksLandsInTheRecordsClicked) {
  struct Case {
    const char* file;
    std::vector<std::string> fields;  // key column's field, then the typed column's
    std::vector<std::vector<TValue>> rows;
    std::function<TShownGrid(TDataModul&)> open;
    int keyCol, textCol;
    const char* clicked;  // the key of the row clicked first
    const char* stored;
  };
  auto str = [](const char* s) { return TValue{std::string(s)}; };
  const Case cases[] = {
      {"shipping",
       {"Name", "Text"},
       {{str("Vorkasse"), str("vorab")}, {str("Rechnung"), str("14 Tage")}, {str("Nachnahme"), str("bei Lieferung")}},
       [](TDataModul& dm) {
         auto* p = new TVersandForm(dm);
         return Shown(p, p->ShippingGrid, p->Navigators[0]);
       },
       0,
       4,
       "Rechnung",
       "Vorkasse|vorab ; Rechnung|TYPED ; Nachnahme|bei Lieferung ; |NEU"},
      {"hidden",
       {"Hiddenname", "Hiddenvalue"},
       {{str("a"), str("1")}, {str("b"), str("2")}, {str("c"), str("3")}},
       [](TDataModul& dm) {
         auto* p = new TOptionenForm(dm);
         return Shown(p, p->HiddenGrid, p->HiddenNavigator);
       },
       0,
       1,
       "b",
       "a|1 ; b|TYPED ; c|3 ; |NEU"},
      {"content",
       {"Id", "Name"},
       {{TValue{std::int64_t{1}}, str("Impressum")},
        {TValue{std::int64_t{2}}, str("Kontakt")},
        {TValue{std::int64_t{3}}, str("Versand")}},
       [](TDataModul& dm) {
         auto* p = new TInhaltForm(dm);
         return Shown(p, p->ContentGrid, p->ContentNavigator);
       },
       0,
       1,
       "2",
       "1|Impressum ; 2|TYPED ; 3|Versand ; 4|NEU"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Seed(c.file, c.fields, c.rows);
    ASSERT_TRUE(Show(c.open(dm)));
    TDBGrid* g = shown.grid;
    owner::ClickCell(g, owner::RowShowing(g, c.keyCol, c.clicked), c.keyCol);
    Plus();
    // The new row stands where it will be stored, with the editor in it.
    EXPECT_EQ(NewRow(), 3);
    EXPECT_NE(Editor(), nullptr);
    EXPECT_EQ(g->currentIndex().row(), 3);
    EXPECT_EQ(HighlightedRow(), 3);
    owner::DoubleClickCell(g, NewRow(), c.textCol);
    owner::Type("NEU");
    owner::DoubleClickCell(g, owner::RowShowing(g, c.keyCol, c.clicked), c.textCol);
    ASSERT_NE(Editor(), nullptr);
    owner::Key(Qt::Key_Home);
    owner::Key(Qt::Key_End);
    for (int i = 0; i < 20; ++i) owner::Key(Qt::Key_Backspace);
    owner::Type("TYPED");
    owner::Key(Qt::Key_Return);
    shown.page->FormHide();
    EXPECT_TRUE(ui.calls.empty()) << Errors();
    EXPECT_EQ(Rows(c.file, c.fields), c.stored);
    shown.page.reset();
  }
}

// "+" and typing at once: the new record takes what was typed, and no stored one
// changes.
TEST_F(PageGridsTest, TypingRightAfterPlusFillsTheNewRecord) {
  Seed("shipping", {"Id", "Name"},
       {{TValue{std::int64_t{1}}, TValue{std::string("Vorkasse")}},
        {TValue{std::int64_t{2}}, TValue{std::string("Rechnung")}}});
  auto* p = new TVersandForm(dm);
  ASSERT_TRUE(Show(Shown(p, p->ShippingGrid, p->Navigators[0])));
  owner::ClickCell(shown.grid, 1, 0);
  Plus();
  owner::Type("Lastschrift");
  owner::Key(Qt::Key_Return);
  shown.page->FormHide();
  EXPECT_EQ(Rows("shipping", {"Id", "Name", "Tax"}), "1|Vorkasse| ; 2|Rechnung| ; 3|Lastschrift|19");
}

// Price discounts are listed by their threshold: editing one re-sorts the rows when it
// is posted, which the first click of the next double click does. The second click of
// that double click must not open the editor on the row that the re-sort put under
// the pointer.
TEST_F(PageGridsTest, ADoubleClickAfterAReSortEditsTheRecordClicked) {
  Seed("discountprice", {"Id", "Fromprice", "Percent"},
       {{TValue{std::int64_t{1}}, TValue{100.0}, TValue{1.0}},
        {TValue{std::int64_t{2}}, TValue{200.0}, TValue{2.0}},
        {TValue{std::int64_t{3}}, TValue{500.0}, TValue{5.0}}});
  auto* p = new TRabattForm(dm);
  p->Tabs->setCurrentIndex(2);
  ASSERT_TRUE(Show(Shown(p, p->PriceGrid, p->Navigators[2])));
  TDBGrid* g = shown.grid;
  owner::DoubleClickCell(g, owner::RowShowing(g, 0, "200"), 0);
  ASSERT_NE(Editor(), nullptr);
  owner::Type("900");
  owner::DoubleClickCell(g, owner::RowShowing(g, 0, "500"), 1);
  // The 500 row stands one row higher now; it stays the current and marked one.
  EXPECT_EQ(dm.pr_discount.FieldByName("Id").AsInteger(), 3);
  EXPECT_EQ(g->currentIndex().row(), owner::RowShowing(g, 0, "500"));
  EXPECT_EQ(HighlightedRow(), g->currentIndex().row());
  owner::Type("9");
  owner::Key(Qt::Key_Return);
  shown.page->FormHide();
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  EXPECT_EQ(Rows("discountprice", {"Id", "Fromprice", "Percent"}), "1|100|1 ; 2|900|2 ; 3|500|9");
}

}  // namespace

namespace {

// Inserts in unusual orders: each one either stores the record typed or is dropped,
// and no stored record changes that was not typed into.
TEST_F(PageGridsTest, AnInsertStoresWhatWasTypedOrIsDroppedAndLeavesTheOtherRecords) {
  const struct {
    const char* name;
    std::function<void(PageGridsTest&, TVersandForm&)> steps;
    const char* stored;
  } cases[] = {
      {"plus twice",
       [](PageGridsTest& f, TVersandForm&) {
         f.Plus();
         f.Plus();
       },
       "1|Vorkasse ; 2|Rechnung"},
      {"append menu twice",
       [](PageGridsTest&, TVersandForm& p) {
         p.AddPaymentOption();
         p.AddPaymentOption();
       },
       "1|Vorkasse ; 2|Rechnung"},
      {"plus, then the page is left", [](PageGridsTest& f, TVersandForm&) { f.Plus(); }, "1|Vorkasse ; 2|Rechnung"},
      {"plus, typing, then the page is left",
       [](PageGridsTest& f, TVersandForm&) {
         f.Plus();
         owner::Type("Lastschrift");
       },
       "1|Vorkasse ; 2|Rechnung ; 3|Lastschrift"},
      {"plus, then a double click on another row and typing",
       [](PageGridsTest& f, TVersandForm&) {
         f.Plus();
         owner::DoubleClickCell(f.shown.grid, 0, 0);
         owner::Key(Qt::Key_End);
         owner::Type(" bar");
       },
       "1|Vorkasse bar ; 2|Rechnung"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open("shipping")->EmptyTable();
    Seed("shipping", {"Name"}, {{TValue{std::string("Vorkasse")}}, {TValue{std::string("Rechnung")}}});
    auto* p = new TVersandForm(dm);
    TVersandForm& page = *p;
    ASSERT_TRUE(Show(Shown(p, p->ShippingGrid, p->Navigators[0])));
    owner::ClickCell(shown.grid, 1, 0);
    c.steps(*this, page);
    page.FormHide();
    EXPECT_TRUE(ui.calls.empty()) << Errors();
    EXPECT_EQ(Rows("shipping", {"Id", "Name"}), c.stored);
    shown.page.reset();
  }
}

}  // namespace

namespace {

// On the content page the memo beside the grid edits the current text. "+" after a
// click into the memo still puts the keyboard into the grid's new row; typing into the
// memo of an empty table (which starts a new record) leaves it in the memo.
TEST_F(PageGridsTest, PlusTakesTheKeyboardFromTheMemoButTypingInTheMemoKeepsIt) {
  Seed("content", {"Name"}, {{TValue{std::string("Impressum")}}});
  auto* p = new TInhaltForm(dm);
  TInhaltForm& page = *p;
  ASSERT_TRUE(Show(Shown(p, p->ContentGrid, p->ContentNavigator)));
  owner::Click(page.TextMemo);
  Plus();
  ASSERT_NE(Editor(), nullptr);
  owner::Type("Kontakt");
  owner::Key(Qt::Key_Return);
  owner::ClickCell(shown.grid, 0, 1);
  EXPECT_EQ(Rows("content", {"Id", "Name"}), "1|Impressum ; 2|Kontakt");

  dm.content.EmptyTable();
  dm.content.Refresh();
  owner::Click(page.TextMemo);
  owner::Type("Text");
  EXPECT_EQ(QApplication::focusWidget(), page.TextMemo);
  EXPECT_EQ(dm.content.State(), TDataSetState::dsInsert);
  page.FormHide();
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  EXPECT_EQ(Rows("content", {"Id", "Text"}), "1|Text");
}

}  // namespace

namespace {

// Every delete of a stored row on the settings pages asks first, naming the row, with
// No on the Enter key: the navigator's "-", Ctrl+Del in the grid and the page's menu
// (before, each took the row at one click or key).
TEST_F(PageGridsTest, EveryDeleteOfAStoredRowAsksFirstNamingIt) {
  struct Case {
    const char* file;
    const char* field;
    TValue value;
    std::function<TShownGrid(TDataModul&)> open;
    std::function<void(TPageForm&)> menu;  // the page's "... entfernen" (none: no such menu)
    std::string question;
  };
  auto str = [](const char* s) { return TValue{std::string(s)}; };
  const Case cases[] = {
      {"shipping", "Name", str("Vorkasse"),
       [](TDataModul& dm) {
         auto* p = new TVersandForm(dm);
         return Shown(p, p->ShippingGrid, p->Navigators[0]);
       },
       [](TPageForm& p) { static_cast<TVersandForm&>(p).DeletePaymentOption(); },
       lang.Text(kTextDeleteRecordNamed, {"Vorkasse"})},
      {"dispatchweight", "Fromweight", TValue{2.5},
       [](TDataModul& dm) {
         auto* p = new TVersandForm(dm);
         return Shown(p, p->WeightGrid, p->Navigators[2]);
       },
       [](TPageForm& p) { static_cast<TVersandForm&>(p).DeleteWeightRow(); }, lang.Text(kTextDeleteFromRow, {"2,5"})},
      {"discountamount", "Fromamount", TValue{std::int64_t{10}},
       [](TDataModul& dm) {
         auto* p = new TRabattForm(dm);
         return Shown(p, p->AmountGrid, p->Navigators[0]);
       },
       [](TPageForm& p) { static_cast<TRabattForm&>(p).DeleteAmountRow(); }, lang.Text(kTextDeleteFromRow, {"10"})},
      {"hidden", "Hiddenname", str("kundennummer"),
       [](TDataModul& dm) {
         auto* p = new TOptionenForm(dm);
         return Shown(p, p->HiddenGrid, p->HiddenNavigator);
       },
       nullptr, lang.Text(kTextDeleteRecordNamed, {"kundennummer"})},
      {"attributs", "Text", str("Neu"),
       [](TDataModul& dm) {
         dm.attributs.Refresh();  // open with the project: it reads the seeded row now
         auto* p = new TOptionenForm(dm);
         return Shown(p, p->AttributGrid, p->AttributNavigator);
       },
       nullptr, lang.Text(kTextDeleteRecordNamed, {"Neu"})},
      {"content", "Name", str("Impressum"),
       [](TDataModul& dm) {
         auto* p = new TInhaltForm(dm);
         return Shown(p, p->ContentGrid, p->ContentNavigator);
       },
       nullptr, lang.Text(kTextDeleteRecordNamed, {"Impressum"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Seed(c.file, {c.field}, {{c.value}});
    ASSERT_TRUE(Show(c.open(dm)));
    std::vector<std::function<void()>> ways = {
        [&] { shown.nav->BtnClick(TNavigateBtn::nbDelete); },
        [&] { QTest::keyClick(shown.grid, Qt::Key_Delete, Qt::ControlModifier); },
    };
    if (c.menu) ways.push_back([&] { c.menu(*shown.page); });
    for (const auto& act : ways) {
      ui.calls.clear();
      act();  // Enter: No
      const auto q = ui.Boxes(TMsgDlgType::Confirmation);
      ASSERT_EQ(q.size(), 1u);
      EXPECT_EQ(q[0].buttons, TMsgDlgButtons::YesNoSafeNo);
      EXPECT_EQ(q[0].text, c.question);
      EXPECT_EQ(Open(c.file)->RecordCount(), 1);
    }
    ui.answers = {TModalResult::Yes};
    shown.nav->BtnClick(TNavigateBtn::nbDelete);
    EXPECT_EQ(Open(c.file)->RecordCount(), 0);
    shown.page->FormHide();
    shown.page.reset();
  }
}

}  // namespace
