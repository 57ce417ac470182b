/*
 * Tests the shipping page form on the shared page fixture. Showing the page opens its four
 * shipping tables and hiding it closes them, while the options table stays open. Grid cells and
 * option fields typed on the page are stored at hide, and the price captions swap with the
 * options' Shownet flag. Appending posts the pending row first and gives the new row its Id and
 * default rate, deletion asks with No as the safe default, and a failing post lets its error
 * through without losing what was typed. Most tests hide the form before reading rows back, since
 * only then are pending edits written.
 */
#include "editor/ui/versandform.h"

#include "common/lang.h"
#include "tests/settings/pagefixture.h"

#include <QHeaderView>

namespace {

class VersandTest : public PageFixture {
 protected:
  // The form is created on the fixture's data module and shown; the tables are opened at this
  // point.
  void OpenPage() {
    page = std::make_unique<TVersandForm>(dm);
    page->FormShow();
  }
  void TearDown() override {
    page.reset();
    PageFixture::TearDown();
  }
  // Reads a column caption from the grid's model as it is displayed.
  static QString Title(TDBGrid* g, int col) {
    return g->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  std::unique_ptr<TVersandForm> page;
};

TEST_F(VersandTest, CreationOpensTheFourTablesAndHideClosesThem) {
  OpenPage();
  for (TTable* t : {&dm.dis_amount, &dm.dis_price, &dm.dis_weight, &dm.shipping}) EXPECT_TRUE(t->Active()) << t->Name();
  page->FormHide();
  for (TTable* t : {&dm.dis_amount, &dm.dis_price, &dm.dis_weight, &dm.shipping})
    EXPECT_FALSE(t->Active()) << t->Name();
  // The options table is shared with other pages and is not closed by this page's hide.
  EXPECT_TRUE(dm.options.Active());
}

TEST_F(VersandTest, GridCellsLandInTheirTablesAtHide) {
  // cells pairs a grid column with the text typed into it; fields names the columns read back;
  // stored is the expected row with values joined by "|".
  struct Case {
    TDBGrid* TVersandForm::*grid;
    void (TVersandForm::*append)();
    const char* file;
    std::vector<std::pair<int, QString>> cells;
    std::vector<std::string> fields;
    std::string stored;
  };
  // Column 2 is never typed, since it holds the calculated price and is read-only; the amount and
  // weight rows leave Tax alone and are stored with the default 19, the others type their own rate
  // in column 3.
  const Case cases[] = {
      {&TVersandForm::ShippingGrid,
       &TVersandForm::AddPaymentOption,
       "shipping",
       {{0, "Vorkasse"}, {1, "2,5"}, {3, "7"}, {4, "per Überweisung"}},
       {"Id", "Name", "Price_one", "Tax", "Text"},
       "1|Vorkasse|2.5|7|per Überweisung"},
      {&TVersandForm::AmountGrid,
       &TVersandForm::AddAmountRow,
       "dispatchamount",
       {{0, "10"}, {1, "4,9"}},
       {"Id", "Fromamount", "Price_one", "Tax"},
       "1|10|4.9|19"},
      {&TVersandForm::WeightGrid,
       &TVersandForm::AddWeightRow,
       "dispatchweight",
       {{0, "2,5"}, {1, "6"}},
       {"Id", "Fromweight", "Price_one", "Tax"},
       "1|2.5|6|19"},
      {&TVersandForm::PriceGrid,
       &TVersandForm::AddPriceRow,
       "dispatchprice",
       {{0, "100"}, {1, "0"}, {3, "16"}},
       {"Id", "Fromprice", "Price_one", "Tax"},
       "1|100|0|16"},
  };
  OpenPage();
  for (const Case& c : cases) {
    (page.get()->*c.append)();
    // Each grid gets a new row and then its cells, so each tab ends with one pending row of its
    // own for hide to post.
    for (const auto& [col, text] : c.cells) SetCell(page.get()->*c.grid, col, text);
  }
  page->FormHide();
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  // Rows joins the fields of each record with "|" and the records with " ; ".
  for (const Case& c : cases) EXPECT_EQ(Rows(c.file, c.fields), c.stored) << c.file;
}

TEST_F(VersandTest, OptionalShippingDataLandInOptions) {
  OpenPage();
  // Item 3 of the radio group is stored as the number 3 in Howtosend.
  page->Howtosend->ClickItem(3);
  Type(page->Skript, "https://m.de/bestellen.php");
  Type(page->Dispatchprice_one, "5,95");
  Type(page->Dispatchtax, "7");
  QTest::mouseClick(page->Dispatch, Qt::LeftButton);
  page->FormHide();
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  // The typed "5,95" comes back as 5.95, and the clicked check box as True.
  EXPECT_EQ(Rows("options", {"Howtosend", "Skript", "Dispatchprice_one", "Dispatchtax", "Dispatch"}),
            "3|https://m.de/bestellen.php|5.95|7|True");
  // Storing the choice leaves the radio group with its four items.
  EXPECT_EQ(page->Howtosend->Count(), 4);
}

TEST_F(VersandTest, PriceCaptionsFollowNetPrices) {
  for (bool shownet : {true, false}) {
    SCOPED_TRACE(shownet);
    // Shownet is written to options before the page is opened, so the form reads it when it is
    // created and shown.
    dm.options.Edit();
    dm.options.FieldByName("Shownet").SetAsBoolean(shownet);
    dm.options.Post();
    OpenPage();
    // The two captions trade places between the entered column 1 and the calculated column 2,
    // depending on Shownet.
    const QString entered = QString::fromStdString(lang.Label(shownet ? 45 : 44));
    const QString calculated = QString::fromStdString(lang.Label(shownet ? 44 : 45));
    for (TDBGrid* g : {page->ShippingGrid, page->AmountGrid, page->WeightGrid, page->PriceGrid}) {
      EXPECT_EQ(Title(g, 1), entered) << g->objectName().toStdString();
      EXPECT_EQ(Title(g, 2), calculated);
      // The calculated price column is not editable in any of the four grids.
      EXPECT_FALSE(g->model()->flags(g->model()->index(0, 2)) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(page->DispatchOneLabel->text(), entered);
    EXPECT_EQ(page->DispatchTwoLabel->text(), calculated);
    EXPECT_EQ(page->dispatchprice_two->isReadOnly(), true);
    page->FormHide();
    // Each round hides and destroys the form, so the next round builds a fresh one under the new
    // Shownet value.
    page.reset();
  }
}

TEST_F(VersandTest, AppendPostsThePendingRowFirstAndNewRowsTakeIdAndGeneralTax) {
  OpenPage();
  page->AddAmountRow();
  SetCell(page->AmountGrid, 0, "5");
  SetCell(page->AmountGrid, 1, "3");
  page->AddAmountRow();
  // The first row is stored, the new one pending with its defaults.
  EXPECT_EQ(Rows("dispatchamount", {"Id", "Fromamount", "Price_one"}), "1|5|3");
  // The second append leaves the table inserting the new row, which already has Id 2 and the
  // default rate 19.
  EXPECT_EQ(dm.dis_amount.State(), TDataSetState::dsInsert);
  EXPECT_EQ(dm.dis_amount.FieldByName("Id").AsInteger(), 2);
  EXPECT_EQ(dm.dis_amount.FieldByName("Tax").AsFloat(), 19.0);
  SetCell(page->AmountGrid, 0, "1");
  SetCell(page->AmountGrid, 1, "10");
  page->FormHide();
  // The new row, typed after the first was posted, is written by hide as Id 2.
  EXPECT_EQ(Rows("dispatchamount", {"Id", "Fromamount"}), "1|5 ; 2|1");
}

TEST_F(VersandTest, AFailingPostBeforeAnAppendAppendsNothing) {
  OpenPage();
  page->AddPaymentOption();
  SetCell(page->ShippingGrid, 0, "Nachnahme");
  dm.shipping.BeforePost = [](TTable&) { throw EDatabaseError("Field 'Name' refused"); };
  // The post of the pending row fails inside the append, and the error reaches the caller.
  EXPECT_THROW(page->AddPaymentOption(), EDatabaseError);
  // No new row was started: the table still inserts the first one, with the typed name kept.
  EXPECT_EQ(dm.shipping.State(), TDataSetState::dsInsert);
  EXPECT_EQ(dm.shipping.FieldByName("Name").AsString(), "Nachnahme");
  dm.shipping.BeforePost = nullptr;
  page->FormHide();
  EXPECT_EQ(Rows("shipping", {"Id", "Name"}), "1|Nachnahme");
}

TEST_F(VersandTest, DeleteRemovesTheCurrentRowAndLeavesAnEmptyTableAlone) {
  OpenPage();
  // Delete on an empty table neither asks nor changes anything.
  page->DeletePriceRow();  // empty: nothing
  EXPECT_TRUE(ui.calls.empty());
  page->AddPriceRow();
  SetCell(page->PriceGrid, 0, "50");
  page->AddPriceRow();
  SetCell(page->PriceGrid, 0, "100");
  // The second row is posted and the cursor moved to the first, so the delete targets the row with
  // 50.
  dm.dis_price.Post();
  dm.dis_price.First();
  page->DeletePriceRow();  // asked, naming the row; Enter: No
  ASSERT_EQ(ui.calls.size(), 1u);
  EXPECT_EQ(ui.calls[0].text, lang.Text(kTextDeleteFromRow, {"50"}));
  // No answer is queued and the dialog uses the safe-No button set, so both rows remain.
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNoSafeNo);
  EXPECT_EQ(Rows("dispatchprice", {"Fromprice"}), "50 ; 100");
  // With Yes queued the same delete removes the row with 50.
  ui.answers = {TModalResult::Yes};
  page->DeletePriceRow();
  page->FormHide();
  EXPECT_EQ(Rows("dispatchprice", {"Fromprice"}), "100");
}

TEST_F(VersandTest, TheIClearIdFollowsItsEdit) {
  IClearId = "alt";
  OpenPage();
  EXPECT_EQ(page->IClearIdEdit->text(), "alt");
  // The global IClearId changes while typing, before any hide.
  Type(page->IClearIdEdit, "4711");
  // Kept at once, so that the end of the program while the page is shown keeps it too.
  EXPECT_EQ(IClearId, "4711");
  page->FormHide();
  EXPECT_EQ(IClearId, "4711");
}

TEST_F(VersandTest, AFailedPostAtHideKeepsTheTablesOpen) {
  OpenPage();
  page->AddWeightRow();
  SetCell(page->WeightGrid, 0, "1");
  dm.dis_weight.BeforePost = [](TTable&) { throw EDatabaseError("refused"); };
  // A failing post at hide lets the error through and leaves all tables open, so the page's data
  // stays reachable.
  EXPECT_THROW(page->FormHide(), EDatabaseError);
  EXPECT_TRUE(dm.dis_weight.Active());
  EXPECT_TRUE(dm.shipping.Active());
  dm.dis_weight.BeforePost = nullptr;
}

}  // namespace

namespace {

TEST_F(VersandTest, ALetterInANumberCellIsRefusedNamingTheField) {
  OpenPage();
  page->AddPaymentOption();
  SetCell(page->ShippingGrid, 0, "Rechnung");
  SetCell(page->ShippingGrid, 3, "7");
  QAbstractItemModel* m = page->ShippingGrid->model();
  // The model row of the record being inserted, used to address its Tax cell.
  const int row = static_cast<TDBGridModel*>(m)->CurrentRow();
  try {
    // Text that is not a number in the Tax cell is refused with an exception whose message names
    // the field.
    m->setData(m->index(row, 3), "sieben", Qt::EditRole);
    ADD_FAILURE() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Tax"), std::string::npos) << e.what();
  }
  // The refused text is not taken; what was typed before is posted whole.
  page->FormHide();
  // The refused text is not stored: Tax keeps the 7 typed before.
  EXPECT_EQ(Rows("shipping", {"Name", "Tax"}), "Rechnung|7");
  // No amount row was appended in this test, so its file stays empty and Rows returns "".
  EXPECT_EQ(Rows("dispatchamount", {"Id"}), "");
}

}  // namespace
