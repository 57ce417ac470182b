#include "editor/ui/optionenform.h"

#include "common/lang.h"
#include "tests/settings/pagefixture.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>

namespace {

class OptionenTest : public PageFixture {
 protected:
  void OpenPage() {
    page = std::make_unique<TOptionenForm>(dm);
    page->FormShow();
  }
  void TearDown() override {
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
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    ShowReturnPolicy = c.returnBefore;
    ShowWithdrawalPolicy = c.withdrawalBefore;
    OpenPage();
    EXPECT_EQ(page->JfCheckBox1->isChecked(), c.returnBefore);
    EXPECT_EQ(page->JfCheckBox2->isChecked(), c.withdrawalBefore);
    page->JfCheckBox1->click();
    page->JfCheckBox2->click();
    // Carried over at once: also the program's end while the page is shown keeps them.
    EXPECT_EQ(ShowReturnPolicy, !c.returnBefore);
    EXPECT_EQ(ShowWithdrawalPolicy, !c.withdrawalBefore);
    page->FormHide();
    EXPECT_EQ(ShowReturnPolicy, !c.returnBefore);
    EXPECT_EQ(ShowWithdrawalPolicy, !c.withdrawalBefore);
    page.reset();
  }
}

TEST_F(OptionenTest, ARefusedValueIsNamedAndNoTableIsHalfPosted) {
  OpenPage();
  Type(page->ControlOf("Startname"), "neu.htm");
  ui.calls.clear();
  Type(page->ControlOf("Maxitems"), "99999999999");
  EXPECT_NE(Errors().find("Maxitems"), std::string::npos) << Errors();
  page->HiddenNavigator->BtnClick(TNavigateBtn::nbInsert);
  SetCell(page->HiddenGrid, 0, "x");
  page->JfCheckBox2->click();
  EXPECT_THROW(page->FormHide(), std::exception);
  // Neither the options record nor the hidden row that waits behind it is written.
  EXPECT_EQ(Stored("options", "Startname"), "");
  EXPECT_EQ(Stored("options", "Maxitems"), "10");
  EXPECT_EQ(Rows("hidden", {"Hiddenname"}), "");
  EXPECT_TRUE(ShowWithdrawalPolicy);
}

TEST_F(OptionenTest, BearbeitenShowsTheLegalTextEditorModally) {
  OpenPage();
  QString shown;
  QTimer::singleShot(0, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    shown = w->objectName();
    ui.answers.push_back(TModalResult::No);
    static_cast<QDialog*>(w)->reject();
  });
  page->JfBitBtn2->click();
  EXPECT_EQ(shown, "WiderrufForm");
  ASSERT_EQ(ui.CallsOf("MessageDlg").size(), 1u);
  EXPECT_EQ(ui.calls[0].text, lang.Label(321));
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNoCancel);
}

}  // namespace
