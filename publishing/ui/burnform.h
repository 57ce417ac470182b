// The CD page: lists the recorders, offers speed, volume name and simulation, makes
// the disc image of a folder, writes it, and blanks rewritable discs. The main
// window wraps it as the page "BurnForm" of its page panel.
#pragma once

#include "publishing/disctools.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The folder to write, ending with "/"; set before the page is shown.
extern std::string BurnSourceDir;
// The chosen recorder's display text and its device address ("0,1,0").
extern std::string SelectedRecorder;
extern std::string SelectedDevice;

class TBurnForm : public QWidget {
 public:
  explicit TBurnForm(QWidget* parent = nullptr);
  ~TBurnForm() override;

  // Showing: speed "Max", name "Shop", then the recorder scan.
  void FormShow();
  void ScanRecorders();  // the recorder scan
  void drivesChange();
  void burnbtnClick();   // "Starte brennen"
  void EraseDisc();      // "Lösche CDRW"
  void btnabortClick();  // "Abbrechen"
  // Sets SourceLabel to "Aktueller Pfad: " + folder.
  void SetSourceFolder(const std::string& folder);

  // Where the disc image goes while it is written: a new file in this folder,
  // removed after the burn, an abort or an error. Empty: the first of the project
  // folder, the temporary folder and the user's cache folder that lies outside the
  // folder being written. Images that a crash left in any of them are removed when
  // the page is shown and before each write.
  std::string ImageFolder;

  // Told when a tool starts and ends: the main window keeps the page in place and
  // starts nothing else meanwhile.
  std::function<void(bool running)> OnToolRunning;

  TDiscTools Tools;
  QLabel* Heading;
  QLabel* SourceLabel;
  QComboBox* drives;
  QComboBox* cdspeed;
  QLineEdit* cdname;
  QCheckBox* testmode;
  QPushButton* burnbtn;
  QPushButton* erasebtn;
  QPushButton* btnabort;
  QPlainTextEdit* LogView;
  QProgressBar* pbar;

 private:
  TDiscToolOutput Output();
  // The folders an image may go to, in order of preference.
  std::vector<std::string> ImageFolders() const;
  // The first of them outside source; empty when there is none.
  std::string ImageDirOutside(const std::string& source) const;
  void AddLog(const std::string& line);
  // While a tool runs, nothing else may start one or leave the page.
  void SetToolRunning(bool running);
  // A tool run for the guard's lifetime.
  class TToolRun {
   public:
    explicit TToolRun(TBurnForm& f) : f_(f) { f_.SetToolRunning(true); }
    ~TToolRun() { f_.SetToolRunning(false); }
    TToolRun(const TToolRun&) = delete;
    TToolRun& operator=(const TToolRun&) = delete;

   private:
    TBurnForm& f_;
  };
};
