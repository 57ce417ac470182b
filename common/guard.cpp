#include "common/guard.h"

#include "common/lang.h"
#include "common/uiport.h"

#include <string>

void ShowException(const std::exception& e) {
  std::string text = e.what();
  if (text.empty()) text = lang.Text(kTextUnknownError);
  Ui().MessageDlg(text, TMsgDlgType::Error, TMsgDlgButtons::Ok);
}

void ShowCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    Ui().MessageDlg(lang.Text(kTextUnknownError), TMsgDlgType::Error, TMsgDlgButtons::Ok);
  }
}

bool Guarded(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}
