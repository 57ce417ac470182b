/*
 * Tests the discount page form and the terms page form on the shared page fixture. Each discount
 * tab appends, edits and deletes rows only in its own table, and an append posts the row still in
 * edit first. Hiding the page posts what is pending and closes the tables, and the terms memo
 * reaches the options record at hide. The tests drive the forms through member pointers and cell
 * setters, queue dialog answers in ui.answers, and read stored values back with Rows and Stored.
 */
#include "editor/ui/rabattform.h"

#include "common/lang.h"
#include "tests/settings/pagefixture.h"

#include <QFile>

namespace {

class RabattTest : public PageFixture {
 protected:
  // Both forms are destroyed before the fixture's own teardown runs, and the terms form is reset
  // even in tests that never create it.
  void TearDown() override {
    page.reset();
    agb.reset();
    PageFixture::TearDown();
  }
  std::unique_ptr<TRabattForm> page;
  std::unique_ptr<TAGBForm> agb;
};

TEST_F(RabattTest, EachTabAppendsEditsAndDeletesItsOwnTable) {
  // One tab of the page: its append and delete members, a member pointer to its grid, the table it
  // edits, the file Rows reads, and the name of the tab's threshold field.
  struct Case {
    void (TRabattForm::*append)();
    void (TRabattForm::*remove)();
    TDBGrid* TRabattForm::*grid;
    TTable* table;
    const char* file;
    const char* from;
  };
  const Case cases[] = {
      {&TRabattForm::AddAmountRow, &TRabattForm::DeleteAmountRow, &TRabattForm::AmountGrid, &dm.am_discount,
       "discountamount", "Fromamount"},
      {&TRabattForm::AddWeightRow, &TRabattForm::DeleteWeightRow, &TRabattForm::WeightGrid, &dm.we_discount,
       "discountweight", "Fromweight"},
      {&TRabattForm::AddPriceRow, &TRabattForm::DeletePriceRow, &TRabattForm::PriceGrid, &dm.pr_discount,
       "discountprice", "Fromprice"},
  };
  page = std::make_unique<TRabattForm>(dm);
  // Constructing the form opens all three discount tables before anything is shown.
  for (TTable* t : {&dm.pr_discount, &dm.we_discount, &dm.am_discount}) EXPECT_TRUE(t->Active());
  // Only the second remove of each tab asks; the first runs on an empty table and asks nothing,
  // which is why exactly three confirmations are counted after the loop.
  ui.answers = {TModalResult::Yes, TModalResult::Yes, TModalResult::Yes};  // each remove asks
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TTable& t = *c.table;
    (page.get()->*c.remove)();  // empty: nothing
    (page.get()->*c.append)();
    // Column 0 is the threshold and column 1 the percent; "2,5" is typed with a decimal comma and
    // stored as 2.5.
    SetCell(page.get()->*c.grid, 0, "10");
    SetCell(page.get()->*c.grid, 1, "2,5");
    (page.get()->*c.append)();
    // The row in edit is posted first; the new one is current and empty apart from its id.
    EXPECT_EQ(Rows(c.file, {"Id", c.from, "Percent"}), "1|10|2.5");
    // After the second append the table is still inserting, and the new record already holds Id 2,
    // one above the posted row 1.
    EXPECT_EQ(t.State(), TDataSetState::dsInsert);
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
    EXPECT_TRUE(t.FieldByName(c.from).IsNull());
    EXPECT_TRUE(t.FieldByName("Percent").IsNull());
    SetCell(page.get()->*c.grid, 0, "20");
    SetCell(page.get()->*c.grid, 1, "5");
    // The second row is posted and the cursor moved to the first, so the remove targets the row
    // with threshold 10, the one the question names.
    t.Post();
    t.First();
    (page.get()->*c.remove)();
    const auto* grid = page.get()->*c.grid;
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), lang.Label(104));
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), lang.Label(90));
  }
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Error).empty()) << Errors();
  const auto questions = ui.Boxes(TMsgDlgType::Confirmation);
  ASSERT_EQ(questions.size(), 3u);
  // Every question names threshold 10, the value of the current row at the time of the remove.
  for (const TUiCall& q : questions) EXPECT_EQ(q.text, lang.Text(kTextDeleteFromRow, {"10"}));
  page->FormHide();
  // Each file keeps only the second row, so each remove deleted from its own table alone.
  for (const Case& c : cases) EXPECT_EQ(Rows(c.file, {"Id", c.from, "Percent"}), "2|20|5") << c.file;
  for (TTable* t : {&dm.pr_discount, &dm.we_discount, &dm.am_discount}) EXPECT_FALSE(t->Active());
}

// An append whose post of the pending row fails lets the database error through and stores neither
// that row nor a new one.
TEST_F(RabattTest, HidePostsAPendingStepAndAFailingPostAppendsNothing) {
  page = std::make_unique<TRabattForm>(dm);
  page->AddWeightRow();
  SetCell(page->WeightGrid, 0, "1,5");
  dm.we_discount.BeforePost = [](TTable&) { throw EDatabaseError("refused"); };
  EXPECT_THROW(page->AddWeightRow(), EDatabaseError);
  // The failed post leaves the record count at 0; the typed weight is still pending in the open
  // record.
  EXPECT_EQ(dm.we_discount.RecordCount(), 0);
  dm.we_discount.BeforePost = nullptr;
  // With the hook cleared, hide posts the pending row, which kept Id 1.
  page->FormHide();
  EXPECT_EQ(Rows("discountweight", {"Id", "Fromweight"}), "1|1.5");
}

TEST_F(RabattTest, TermsTypedArePostedAtHide) {
  agb = std::make_unique<TAGBForm>(dm);
  Type(agb->PolicyMemo, "Zeile eins");
  QTest::keyClick(agb->PolicyMemo, Qt::Key_Return);
  QTest::keyClicks(agb->PolicyMemo, "Zeile zwei");
  EXPECT_EQ(agb->Position->text(), "Zeile 2, Spalte 11");
  agb->FormHide();
  // The line break typed in the memo is stored as CR LF.
  EXPECT_EQ(Stored("options", "Policy"), "Zeile eins\r\nZeile zwei");
}

TEST_F(RabattTest, TermsToolbarLoadsSavesAndClears) {
  const QString in = tmp.filePath("agb_in.txt");
  const QString out = tmp.filePath("agb_out.txt");
  {
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Erstens\nZweitens\n");
  }
  agb = std::make_unique<TAGBForm>(dm);
  // ui.inputs supplies the path the load asks for; the save below takes the next entry.
  ui.inputs.push_back(in.toStdString());
  agb->LoadClicked();
  // Loading only puts the options record in edit; nothing is posted until hide.
  EXPECT_EQ(dm.options.State(), TDataSetState::dsEdit);
  ui.inputs.push_back(out.toStdString());
  agb->SaveClicked();
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The input file used LF line ends; the saved file has CR LF after every line.
  EXPECT_EQ(f.readAll().toStdString(), "Erstens\r\nZweitens\r\n");
  agb->FormHide();
  EXPECT_EQ(Stored("options", "Policy"), "Erstens\r\nZweitens\r\n");
  // Clearing after a hide edits the record again, and the second hide stores the empty text.
  agb->ClearClicked();
  agb->FormHide();
  EXPECT_EQ(Stored("options", "Policy"), "");
}

}  // namespace
