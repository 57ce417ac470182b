// The UI port of the running program: Qt dialogs with German buttons and titles.
#pragma once

#include "common/uiport.h"

#include <QPointer>

class QProgressDialog;

// Implements every call of the port with Qt dialogs owned by the active window; ShowProgress and
// HideProgress replace the base's no-ops.
class TQtUiPort : public TUiPort {
 public:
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

 private:
  // Made on the first ShowProgress and handed to deleteLater by HideProgress; QPointer turns null
  // by itself if the dialog is destroyed elsewhere.
  QPointer<QProgressDialog> progress_;
};
