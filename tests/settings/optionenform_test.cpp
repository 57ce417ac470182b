/*
 * Tests the options settings page by building a TOptionenForm on the fixture's data module,
 * driving its edits, boxes, combo and grids as a user would, then hiding the page and reading back
 * what landed in the table files. Each test must call FormShow (through OpenPage) before it
 * touches a control. FormHide posts the pending options record and grid rows together. Message
 * boxes are collected by the fake UI port in ui.calls, so an empty list means none appeared. The
 * global ShowReturnPolicy and ShowWithdrawalPolicy switches are checked directly as they change.
 */
#include "editor/ui/optionenform.h"

#include "common/lang.h"
#include "tests/settings/pagefixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace {

class OptionenTest : public PageFixture {
 protected:
  void OpenPage() {
    page = std::make_unique<TOptionenForm>(dm);
    page->FormShow();
  }
  void TearDown() override {
    // The page goes first so it never outlives the data module that PageFixture::TearDown closes.
    page.reset();
    PageFixture::TearDown();
  }
  std::unique_ptr<TOptionenForm> page;
};

TEST_F(OptionenTest, EveryControlLandsInItsFieldAtHide) {
  struct Case {
    const char* field;
    const char* typed;  // nullptr: a check box, clicked once
    const char* stored;
  };
  // The fixture seeds Shownet as false, so one click must store True; the other boxes are expected
  // to come up unchecked as well.
  const Case cases[] = {
      {"Tax", "16", "16"},
      {"Stdcur", "EUR", "EUR"},
      {"Shownet", nullptr, "True"},
      {"Thumbtopic", nullptr, "True"},
      {"Pictothumb", nullptr, "True"},
      {"Showthumb", nullptr, "True"},
      {"Maxitems", "25", "25"},
      {"Startname", "start.htm", "start.htm"},
      {"Homelink", "https://m.de", "https://m.de"},
      {"Maxthumbwidth", "120", "120"},
      {"Maxthumbheight", "90", "90"},
      {"Maximgwidth", "640", "640"},
      {"Maximgheight", "480", "480"},
  };
  OpenPage();
  for (const Case& c : cases) {
    QWidget* w = page->ControlOf(c.field);
    ASSERT_NE(w, nullptr) << c.field;
    if (c.typed)
      Type(w, QString::fromUtf8(c.typed));
    else
      QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
  }
  auto* target = qobject_cast<QComboBox*>(page->ControlOf("Linktarget"));
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->count(), 3);
  EXPECT_EQ(target->itemText(2).toStdString(), lang.Label(286));
  target->setFocus();
  // End selects the last of the three entries, and the stored value is its index "2", not its
  // text.
  QTest::keyClick(target, Qt::Key_End);
  page->FormHide();
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  for (const Case& c : cases) EXPECT_EQ(Stored("options", c.field), c.stored) << c.field;
  EXPECT_EQ(Stored("options", "Linktarget"), "2");
  EXPECT_FALSE(dm.hidden.Active());
  EXPECT_TRUE(dm.attributs.Active());
}

TEST_F(OptionenTest, HiddenFieldsAndAttributesAreEditedInTheirGrids) {
  OpenPage();
  EXPECT_TRUE(dm.hidden.Active());
  page->HiddenNavigator->BtnClick(TNavigateBtn::nbInsert);
  SetCell(page->HiddenGrid, 0, "partner");
  SetCell(page->HiddenGrid, 1, "p-17");
  // The pending row already carries Id 1 before anything is posted.
  EXPECT_EQ(dm.hidden.FieldByName("Id").AsInteger(), 1);
  page->AttributNavigator->BtnClick(TNavigateBtn::nbInsert);
  SetCell(page->AttributGrid, 1, "Bio");
  // Both rows left pending: the hide posts them.
  page->FormHide();
  EXPECT_TRUE(ui.calls.empty()) << Errors();
  EXPECT_EQ(Rows("hidden", {"Id", "Hiddenname", "Hiddenvalue"}), "1|partner|p-17");
  EXPECT_EQ(Rows("attributs", {"Id", "Text"}), "1|Bio");
}

TEST_F(OptionenTest, TheSwitchesComeFromTheGlobalsAndFollowTheirBoxes) {
  struct Case {
    bool returnBefore, withdrawalBefore;
  };
  // Each case starts the two switches opposite to each other, so each box is flipped in both
  // directions.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    ShowReturnPolicy = c.returnBefore;
    ShowWithdrawalPolicy = c.withdrawalBefore;
    OpenPage();
    EXPECT_EQ(page->ReturnPolicyBox->isChecked(), c.returnBefore);
    EXPECT_EQ(page->WithdrawalPolicyBox->isChecked(), c.withdrawalBefore);
    page->ReturnPolicyBox->click();
    page->WithdrawalPolicyBox->click();
    // Carried over at once: also the program's end while the page is shown keeps them.
    EXPECT_EQ(ShowReturnPolicy, !c.returnBefore);
    EXPECT_EQ(ShowWithdrawalPolicy, !c.withdrawalBefore);
    page->FormHide();
    EXPECT_EQ(ShowReturnPolicy, !c.returnBefore);
    EXPECT_EQ(ShowWithdrawalPolicy, !c.withdrawalBefore);
    // Dropped before the next OpenPage so the new page reads the globals just set.
    page.reset();
  }
}

TEST_F(OptionenTest, ARefusedValueIsNamedAndNoTableIsHalfPosted) {
  OpenPage();
  Type(page->ControlOf("Startname"), "neu.htm");
  ui.calls.clear();
  // "-" is not a number, so FormHide must throw and leave the earlier Startname entry unwritten as
  // well.
  Type(page->ControlOf("Maxitems"), "-");
  page->HiddenNavigator->BtnClick(TNavigateBtn::nbInsert);
  SetCell(page->HiddenGrid, 0, "x");
  page->WithdrawalPolicyBox->click();
  try {
    page->FormHide();
    ADD_FAILURE() << "posted";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Das Feld \"Maximale Anzahl Artikel je Seite\" enthält keine Zahl: \"-\".");
  }
  // Neither the options record nor the hidden row that waits behind it is written.
  EXPECT_EQ(Stored("options", "Startname"), "");
  // 10 is the value the fixture seeded.
  EXPECT_EQ(Stored("options", "Maxitems"), "10");
  EXPECT_EQ(Rows("hidden", {"Hiddenname"}), "");
  // The fixture starts this as false; the click still carried over although the hide failed.
  EXPECT_TRUE(ShowWithdrawalPolicy);
}

// A number the field cannot hold is not cut to the digits that fit: the whole entry
// goes back, the edit shows what the record holds, and a German warning names the
// field by its caption on the page.
TEST_F(OptionenTest, ANumberTooLargeForItsFieldTakesBackTheWholeEntry) {
  // Every integer case lies outside the 32-bit range; for example, 2147483648 is one past its
  // maximum. Four hundred nines exceed any double, which gives a separate message.
  const std::string wholeNumbers = " nimmt nur ganze Zahlen von -2147483648 bis 2147483647 auf.";
  const std::string hugeFloat = std::string(400, '9');
  const struct {
    const char* field;
    int caption;
    std::string typed;
    const char* kept;
    std::string why;
  } cases[] = {
      {"Maxitems", 168, "1234567890123", "10", wholeNumbers},
      {"Maxthumbwidth", 174, "99999999999", "", wholeNumbers},
      {"Maxthumbheight", 175, "-3000000000", "", wholeNumbers},
      {"Maximgwidth", 173, "2147483648", "", wholeNumbers},
      {"Maximgheight", 172, "12345678901234567890123", "", wholeNumbers},
      {"Tax", 170, hugeFloat, "19", " nimmt keine so große Zahl auf."},
  };
  OpenPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto* edit = qobject_cast<QLineEdit*>(page->ControlOf(c.field));
    ASSERT_NE(edit, nullptr);
    ui.calls.clear();
    Type(edit, QString::fromStdString(c.typed));
    // Pending events run before the edit's text is read back.
    QApplication::processEvents();
    EXPECT_EQ(edit->text().toStdString(), c.kept);
    EXPECT_EQ(dm.options.FieldByName(c.field).AsString(), c.kept);
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, "Das Feld \"" + lang.Label(c.caption) + "\"" + c.why);
  }
  // What fits its field is taken as it is typed.
  Type(page->ControlOf("Maximgwidth"), "2147483647");
  page->FormHide();
  EXPECT_EQ(Errors(), "");
  for (const auto& c : cases)
    EXPECT_EQ(Stored("options", c.field), std::string(c.field) == "Maximgwidth" ? "2147483647" : c.kept) << c.field;
}

TEST_F(OptionenTest, BearbeitenShowsTheLegalTextEditorModally) {
  OpenPage();
  QString shown;
  // The zero-delay timer fires inside the dialog's own event loop, because the button click below
  // blocks until the dialog closes.
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    shown = w->objectName();
    // Queued before reject so that the question asked on closing, label 321, is answered No.
    ui.answers.push_back(TModalResult::No);
    static_cast<QDialog*>(w)->reject();
  });
  page->WithdrawalPolicyButton->click();
  EXPECT_EQ(shown, "WiderrufForm");
  ASSERT_EQ(ui.CallsOf("MessageDlg").size(), 1u);
  EXPECT_EQ(ui.calls[0].text, lang.Label(321));
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNoCancel);
}

}  // namespace
