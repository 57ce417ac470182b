#include "common/fakeuiport.h"
#include "common/guard.h"
#include "common/uiport.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(UiPort, LangMessagesShowTheirTextAndSuffixAndGiveTheScriptedAnswer) {
  TFakeUiPort ui;
  ui.answers = {TModalResult::Yes, TModalResult::No};
  EXPECT_TRUE(AskLangMessage(20, TMsgDlgType::Confirmation, "/shop/upload/"));
  EXPECT_FALSE(AskLangMessage(19));
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[0].text,
            "Möchten Sie die Shopseiten in folgendem Ordner erstellen\r\nund dann ins Internet hochladen ?\r\n"
            "Ordner: /shop/upload/");
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNo);
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Confirmation);
  // Unscripted: questions are answered No, boxes with OK give Ok.
  EXPECT_FALSE(AskLangMessage(19));
  EXPECT_EQ(ShowLangMessage(12, TMsgDlgType::Information), TModalResult::Ok);
}

TEST(UiPort, FakesNestAndRestoreTheirPredecessor) {
  TFakeUiPort outer;
  {
    TFakeUiPort inner;
    Ui().Beep();
    EXPECT_EQ(inner.calls.size(), 1u);
  }
  Ui().Beep();
  EXPECT_EQ(outer.calls.size(), 1u);
}

TEST(UiPort, BusyCursorIsRestoredWhenAnExceptionLeaves) {
  TFakeUiPort ui;
  try {
    TBusyCursor busy;
    EXPECT_EQ(ui.busyDepth, 1);
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ui.busyDepth, 0);
  EXPECT_EQ(ui.busyCount, 1);
}

TEST(Guard, ShowsTheErrorBoxAndSwallows) {
  TFakeUiPort ui;
  EXPECT_FALSE(Guarded([] { throw std::runtime_error("Table 'groups' is missing"); }));
  EXPECT_FALSE(Guarded([] { throw 42; }));
  EXPECT_TRUE(Guarded([] {}));
  const auto boxes = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Table 'groups' is missing");
  EXPECT_EQ(boxes[1].text, "Unbekannter Fehler.");
}
