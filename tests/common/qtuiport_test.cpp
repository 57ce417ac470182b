/*
 * Checks which answer the Qt message box gives when the user only presses Enter. Each call sets a
 * zero-delay timer, then opens the box through TQtUiPort::MessageDlg. The timer fires once the
 * box's modal loop runs, and it sends Return to the active modal widget. With YesNoSafeNo the
 * expected default is No; otherwise it is the first button.
 */
#include "common/ui/qtuiport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The answer a message box gives when the user only presses Enter.
TModalResult EnterOn(TMsgDlgButtons buttons) {
  // The timer can only fire inside MessageDlg's event loop, so the key press reaches the open box
  // and not an empty screen.
  QTimer::singleShot(0, [] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
  });
  TQtUiPort port;
  return port.MessageDlg("Frage", TMsgDlgType::Warning, buttons);
}

}  // namespace

TEST(QtUiPort, EnterTakesYesButNoWhereYesWouldLoseSomething) {
  int argc = 1;
  char arg0[] = "t";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  EXPECT_EQ(EnterOn(TMsgDlgButtons::YesNo), TModalResult::Yes);
  EXPECT_EQ(EnterOn(TMsgDlgButtons::YesNoSafeNo), TModalResult::No);
  EXPECT_EQ(EnterOn(TMsgDlgButtons::Ok), TModalResult::Ok);
}
