// UI port for tests: answers from a script, records every call.
//
//   TFakeUiPort ui;                 // installs itself, restores the previous port on exit
//   ui.answers.push_back(TModalResult::Yes);
//   ... run the code ...
//   EXPECT_EQ(ui.calls[0].kind, "MessageDlg");
//
// Unscripted answers: Ok for OK boxes, No for questions, Cancel for Yes/No/Cancel,
// and "cancelled" for input boxes and choosers.
#pragma once

#include "common/uiport.h"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TUiCall {
  std::string kind;    // "MessageDlg", "ShowMessage", "InputQuery", "OpenFileDialog",
                       // "SaveFileDialog", "ChooseFolder", "ShellOpen", "Beep"
  std::string text;    // message text, caption, or the target of ShellOpen
  std::string detail;  // prompt, initial folder or file name
  TMsgDlgType type = TMsgDlgType::Information;
  TMsgDlgButtons buttons = TMsgDlgButtons::Ok;
};

class TFakeUiPort : public TUiPort {
 public:
  TFakeUiPort();
  ~TFakeUiPort() override;

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
  void ShowMessage(const std::string& text) override;
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
  bool OpenFileDialog(const TFileDialogOptions& options, std::string& fileName) override;
  bool SaveFileDialog(const TFileDialogOptions& options, std::string& fileName) override;
  bool ChooseFolder(const std::string& caption, std::string& folder) override;
  bool ShellOpen(const std::string& target) override;
  void SetBusyCursor(bool busy) override;
  void Beep() override;
  void ShowProgress(const std::string& text, int permille) override;
  void HideProgress() override;

  // Calls of one kind, in order.
  std::vector<TUiCall> CallsOf(const std::string& kind) const;
  // Message boxes of one kind.
  std::vector<TUiCall> Boxes(TMsgDlgType type) const;

  std::deque<TModalResult> answers;               // message boxes
  std::deque<std::optional<std::string>> inputs;  // input boxes, file and folder choosers
  bool shellOpenResult = true;
  int busyDepth = 0;  // current hourglass nesting
  int busyCount = 0;  // how often the hourglass was switched on
  std::vector<TUiCall> calls;
  // The progress window: each text and thousandth shown (not in calls, which hold
  // the boxes); hidden after the last one when progressOpen is false.
  std::vector<std::pair<std::string, int>> progress;
  bool progressOpen = false;

 private:
  bool NextInput(std::string& value);
  TUiPort* previous_;
};
