/*
 * Routes exceptions to the error box: Guarded and ShowCurrentException rethrow what was caught and
 * sort it, and ShowException words a standard exception through the installed wording or its own
 * message.
 */
#include "common/guard.h"

#include "common/lang.h"
#include "common/uiport.h"

#include <string>

namespace {

// A function-local static, so the wording exists before anyone installs or reads it.
std::function<std::string(const std::exception&)>& Wording() {
  static std::function<std::string(const std::exception&)> wording;
  return wording;
}

}  // namespace

void SetErrorWording(std::function<std::string(const std::exception&)> wording) { Wording() = std::move(wording); }

std::string ErrorWording(const std::exception& e) { return Wording() ? Wording()(e) : std::string(e.what()); }

void ShowException(const std::exception& e) {
  std::string text = ErrorWording(e);
  if (text.empty()) text = lang.Text(kTextUnknownError);
  Ui().MessageDlg(text, TMsgDlgType::Error, TMsgDlgButtons::Ok);
}

void ShowCurrentException() {
  try {
    // Rethrows the exception being handled so the catches below can tell a standard exception from
    // any other.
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
