#include "tests/support/fakeuiport.h"

// Fakes nest: each restores the port that was installed before it.
TFakeUiPort::TFakeUiPort() : previous_(&Ui()) { SetUiPort(this); }

TFakeUiPort::~TFakeUiPort() { SetUiPort(previous_); }

TModalResult TFakeUiPort::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  calls.push_back({"MessageDlg", text, {}, type, buttons});
  if (!answers.empty()) {
    const TModalResult r = answers.front();
    answers.pop_front();
    return r;
  }
  // Scripted answers take precedence; only when they run out does the button set choose the reply.
  switch (buttons) {
    case TMsgDlgButtons::Ok: return TModalResult::Ok;
    case TMsgDlgButtons::YesNo:
    case TMsgDlgButtons::YesNoSafeNo: return TModalResult::No;
    case TMsgDlgButtons::YesNoCancel: return TModalResult::Cancel;
  }
  // Reached only by a button value that none of the cases above covers.
  return TModalResult::Cancel;
}

void TFakeUiPort::ShowMessage(const std::string& text) { calls.push_back({"ShowMessage", text, {}}); }

bool TFakeUiPort::NextInput(std::string& value) {
  // An exhausted queue and a std::nullopt entry both mean "cancelled" and leave value unchanged.
  // With inputs {"a.txt", nullopt}, the first call returns true with "a.txt" and the second
  // returns false.
  if (inputs.empty()) return false;
  const auto v = inputs.front();
  inputs.pop_front();
  if (!v) return false;
  value = *v;
  return true;
}

bool TFakeUiPort::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  calls.push_back({"InputQuery", caption, prompt});
  return NextInput(value);
}

bool TFakeUiPort::OpenFileDialog(const TFileDialogOptions& o, std::string& fileName) {
  calls.push_back({"OpenFileDialog", o.title, o.initialDir});
  return NextInput(fileName);
}

bool TFakeUiPort::SaveFileDialog(const TFileDialogOptions& o, std::string& fileName) {
  calls.push_back({"SaveFileDialog", o.title, o.initialDir});
  return NextInput(fileName);
}

bool TFakeUiPort::ChooseFolder(const std::string& caption, std::string& folder) {
  // The folder's value is recorded before NextInput can overwrite it.
  calls.push_back({"ChooseFolder", caption, folder});
  return NextInput(folder);
}

bool TFakeUiPort::ShellOpen(const std::string& target) {
  calls.push_back({"ShellOpen", target, {}});
  return shellOpenResult;
}

void TFakeUiPort::SetBusyCursor(bool busy) {
  // busyDepth goes up and down with each call, while busyCount counts only the switch-ons.
  busyDepth += busy ? 1 : -1;
  if (busy) ++busyCount;
}

void TFakeUiPort::Beep() { calls.push_back({"Beep", {}, {}}); }

void TFakeUiPort::ShowProgress(const std::string& text, int permille) {
  // Progress is kept apart from calls, so CallsOf never sees it.
  progress.emplace_back(text, permille);
  progressOpen = true;
}

void TFakeUiPort::HideProgress() { progressOpen = false; }

std::vector<TUiCall> TFakeUiPort::CallsOf(const std::string& kind) const {
  std::vector<TUiCall> r;
  for (const auto& c : calls)
    if (c.kind == kind) r.push_back(c);
  return r;
}

std::vector<TUiCall> TFakeUiPort::Boxes(TMsgDlgType type) const {
  std::vector<TUiCall> r;
  for (const auto& c : calls)
    if (c.kind == "MessageDlg" && c.type == type) r.push_back(c);
  return r;
}
