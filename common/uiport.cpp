#include "common/uiport.h"

#include "common/lang.h"

#include <algorithm>
#include <cstdio>
#include <utility>

TUiPort::~TUiPort() = default;
// The base versions do nothing, so a port without a progress window need not override them.
void TUiPort::ShowProgress(const std::string&, int) {}
void TUiPort::HideProgress() {}

// Step(0, 1) shows the window at zero at once, before the first real step arrives.
TProgressWindow::TProgressWindow(std::string text) : text_(std::move(text)) { Step(0, 1); }

TProgressWindow::~TProgressWindow() { Ui().HideProgress(); }

void TProgressWindow::Step(std::uint64_t done, std::uint64_t total) {
  // Example: done 1500 of total 3000 gives 500; a done above total is clamped to total, giving
  // 1000; a total of 0 counts as finished.
  const int permille = total == 0 ? 1000 : static_cast<int>(std::min<std::uint64_t>(done, total) * 1000 / total);
  // shown_ starts at -1, so the first call always reaches the port; later calls with the same
  // thousandth are dropped.
  if (permille == shown_) return;
  shown_ = permille;
  Ui().ShowProgress(text_, permille);
}

namespace {

// Stands in until the program or a test installs a port: nothing blocks, every
// question is answered No, and what would have been shown goes to stderr.
class TStandInPort : public TUiPort {
 public:
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    std::fprintf(stderr, "%s: %s\n", MsgDlgTitle(type), text.c_str());
    // Ok boxes answer Ok; every question gets No, never Yes or Cancel.
    return buttons == TMsgDlgButtons::Ok ? TModalResult::Ok : TModalResult::No;
  }
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  bool OpenFileDialog(const TFileDialogOptions&, std::string&) override { return false; }
  bool SaveFileDialog(const TFileDialogOptions&, std::string&) override { return false; }
  bool ChooseFolder(const std::string&, std::string&) override { return false; }
  bool ShellOpen(const std::string&) override { return false; }
  void SetBusyCursor(bool) override {}
  void Beep() override {}
};

TStandInPort standIn;
TUiPort* current = nullptr;

}  // namespace

TUiPort& Ui() { return current ? *current : standIn; }

void SetUiPort(TUiPort* port) { current = port; }

const char* MsgDlgTitle(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning: return lang.Text(kTextTitleWarning).c_str();
    case TMsgDlgType::Error: return lang.Text(kTextTitleError).c_str();
    case TMsgDlgType::Information: return lang.Text(kTextTitleInformation).c_str();
    case TMsgDlgType::Confirmation: return lang.Text(kTextTitleConfirmation).c_str();
  }
  return "";
}

TModalResult ShowLangMessage(int id, TMsgDlgType type, TMsgDlgButtons buttons, const std::string& suffix) {
  return Ui().MessageDlg(lang.Message(id) + suffix, type, buttons);
}

bool AskLangMessage(int id, TMsgDlgType type, const std::string& suffix) {
  return ShowLangMessage(id, type, TMsgDlgButtons::YesNo, suffix) == TModalResult::Yes;
}

bool OpenForUser(const std::string& path) {
  if (Ui().ShellOpen(path)) return true;
  // Folder paths of the program end in "/".
  const bool folder = !path.empty() && path.back() == '/';
  // When path has no slash, npos + 1 wraps to 0 and name is the whole path; "/data/report.pdf"
  // gives "report.pdf".
  const std::string name = path.substr(path.find_last_of('/') + 1);
  Ui().MessageDlg(folder ? lang.Text(kTextNoProgramForFolder, {path}) : lang.Text(kTextNoProgramForFile, {name, path}),
                  TMsgDlgType::Warning, TMsgDlgButtons::Ok);
  return false;
}
