// The one narrow way by which the program's logic reaches the user: message boxes,
// questions, input boxes, file and folder choosers, shell open, busy cursor, beep.
//
// The program installs the Qt port (common/ui/qtuiport.h); tests install
// TFakeUiPort (tests/support/fakeuiport.h), which answers from a script and records calls.
// No code outside common/ui/ shows a QMessageBox or a QFileDialog itself.
#pragma once

#include "common/langids.h"

#include <cstdint>
#include <string>

// Kind of a message box; it gives icon and title.
enum class TMsgDlgType { Warning, Error, Information, Confirmation };
// YesNoSafeNo: Yes and No with No on the Enter key, for a Yes that loses something.
enum class TMsgDlgButtons { Ok, YesNo, YesNoCancel, YesNoSafeNo };
enum class TModalResult { Ok, Yes, No, Cancel };

// A file chooser. filter in Qt form ("Projekte (*.vk2);;Alle Dateien (*)").
struct TFileDialogOptions {
  std::string title;
  std::string initialDir;
  std::string fileName;  // proposed name
  std::string filter;
  std::string defaultExt;  // appended when the user types a name without one
};

class TUiPort {
 public:
  virtual ~TUiPort();
  // A message box of the given kind. Lines of text are separated by CR LF.
  virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
  // A plain box with the program's title and an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // One-line input box; true and value set when confirmed.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
  virtual bool OpenFileDialog(const TFileDialogOptions& options, std::string& fileName) = 0;
  virtual bool SaveFileDialog(const TFileDialogOptions& options, std::string& fileName) = 0;
  // Folder chooser that allows new folders; folder holds the start folder on entry.
  virtual bool ChooseFolder(const std::string& caption, std::string& folder) = 0;
  // Opens a file, folder or URL with the program the desktop associates with it.
  // False when nothing could be started.
  virtual bool ShellOpen(const std::string& target) = 0;
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void Beep() = 0;
  // A window that shows how far a long step has come (a backup, a restore), in
  // thousandths; text names the step. It stays until HideProgress. Without a cancel
  // button: the step runs to its end. Ports without such a window ignore both.
  virtual void ShowProgress(const std::string& text, int permille);
  virtual void HideProgress();
};

// The installed port. Before one is installed, a port that prints to stderr and
// answers every question with No stands in (no window, no hang).
TUiPort& Ui();
// Installs a port (nullptr: back to the stand-in). The caller keeps ownership.
void SetUiPort(TUiPort* port);

// German title of a box kind: "Warnung", "Fehler", "Information", "Bestätigen".
const char* MsgDlgTitle(TMsgDlgType type);

// Message number `id` of the string package (plus an optional suffix such as a
// folder), shown as a box of the given kind.
TModalResult ShowLangMessage(int id, TMsgDlgType type, TMsgDlgButtons buttons = TMsgDlgButtons::Ok,
                             const std::string& suffix = {});
// Question with Yes and No: true only for Yes.
bool AskLangMessage(int id, TMsgDlgType type = TMsgDlgType::Confirmation, const std::string& suffix = {});

// The progress window for the lifetime of the object, also when an exception leaves
// the scope. Step passes the port only whole thousandths that changed, so a step of
// a million blocks costs no more than a thousand redraws.
class TProgressWindow {
 public:
  explicit TProgressWindow(std::string text);
  ~TProgressWindow();
  TProgressWindow(const TProgressWindow&) = delete;
  TProgressWindow& operator=(const TProgressWindow&) = delete;
  void Step(std::uint64_t done, std::uint64_t total);

 private:
  std::string text_;
  int shown_ = -1;
};

// Hourglass for the lifetime of the object, also when an exception leaves the scope.
class TBusyCursor {
 public:
  TBusyCursor() { Ui().SetBusyCursor(true); }
  ~TBusyCursor() { Ui().SetBusyCursor(false); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Opens a file or folder for the user with the program the desktop associates with
// it. When none could be started, says so and where the file or folder lies, and
// returns false.
bool OpenForUser(const std::string& path);
