/*
 * Tests the UI port helpers against TFakeUiPort, which records each call and serves as Ui() while
 * it lives. The tests cover numbered language messages and scripted answers, and OpenForUser with
 * its warning when ShellOpen fails. They also check that fakes nest, that TBusyCursor is restored
 * when an exception leaves, and that Guarded turns exceptions into error boxes.
 */
#include "tests/support/fakeuiport.h"
#include "common/guard.h"
#include "common/uiport.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(UiPort, LangMessagesShowTheirTextAndSuffixAndGiveTheScriptedAnswer) {
  TFakeUiPort ui;
  // Scripted answers are used in order: Yes for the first question, No for the second.
  ui.answers = {TModalResult::Yes, TModalResult::No};
  EXPECT_TRUE(AskLangMessage(20, TMsgDlgType::Confirmation, "/shop/upload/"));
  EXPECT_FALSE(AskLangMessage(19));
  ASSERT_EQ(ui.calls.size(), 2u);
  EXPECT_EQ(ui.calls[0].text,
            "Möchten Sie die Shopseiten in folgendem Ordner erstellen\r\nund dann ins Internet hochladen ?\r\n"
            "Ordner: /shop/upload/");
  // A confirmation asked by AskLangMessage shows Yes and No buttons.
  EXPECT_EQ(ui.calls[0].buttons, TMsgDlgButtons::YesNo);
  EXPECT_EQ(ui.calls[1].type, TMsgDlgType::Confirmation);
  // Unscripted: questions are answered No, boxes with OK give Ok.
  EXPECT_FALSE(AskLangMessage(19));
  EXPECT_EQ(ShowLangMessage(12, TMsgDlgType::Information), TModalResult::Ok);
}

// Opening for the user says nothing when a program starts; when none does, it names
// the file or folder and where it lies.
TEST(UiPort, OpenForUserNamesWhatNoProgramCouldOpen) {
  const struct {
    const char* path;
    const char* said;
  } cases[] = {
      {"/shop/preview/start.htm",
       "Es ließ sich kein Programm starten, das \"start.htm\" öffnet.\r\nDie Datei liegt hier:\r\n"
       "/shop/preview/start.htm"},
      {"/shop/preview/",
       "Es ließ sich kein Programm starten, das den Ordner öffnet.\r\nDer Ordner liegt hier:\r\n/shop/preview/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TFakeUiPort ui;
    EXPECT_TRUE(OpenForUser(c.path));
    EXPECT_TRUE(ui.Boxes(TMsgDlgType::Warning).empty());
    // From here the fake's ShellOpen fails, so the second OpenForUser must warn.
    ui.shellOpenResult = false;
    EXPECT_FALSE(OpenForUser(c.path));
    const auto warnings = ui.Boxes(TMsgDlgType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, c.said);
    // Both calls reached ShellOpen, the successful one as well as the failed one.
    EXPECT_EQ(ui.CallsOf("ShellOpen").size(), 2u);
  }
}

TEST(UiPort, FakesNestAndRestoreTheirPredecessor) {
  TFakeUiPort outer;
  {
    TFakeUiPort inner;
    Ui().Beep();
    // Ui() reaches the innermost fake; the outer one records nothing while inner lives.
    EXPECT_EQ(inner.calls.size(), 1u);
  }
  Ui().Beep();
  // After inner ends, Ui() is the outer fake again.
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
  // The depth is back to 0 while the count shows the one busy cursor made.
  EXPECT_EQ(ui.busyCount, 1);
}

TEST(Guard, ShowsTheErrorBoxAndSwallows) {
  TFakeUiPort ui;
  EXPECT_FALSE(Guarded([] { throw std::runtime_error("Table 'groups' is missing"); }));
  // A thrown value that is no std::exception still gives an error box, with the generic German
  // text.
  EXPECT_FALSE(Guarded([] { throw 42; }));
  EXPECT_TRUE(Guarded([] {}));
  const auto boxes = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Table 'groups' is missing");
  EXPECT_EQ(boxes[1].text, "Unbekannter Fehler.");
}
