// The main window `HauptForm`: menu, page panel `formsb`, status bar, start-up and
// shutdown.
//
// How other parts plug in:
// - Pages of the "Verwaltung" menu: RegisterPage(formName, factory) before
//   FormCreate(); the item is enabled once its page is registered. The page switch
//   compares form names; ShowPage() (used by "Über ...", the generation, export and
//   import menus) replaces the shown page without comparing.
// - Other menu operations: SetMenuOperation("actionPreview", fn) enables the item and
//   runs fn through the exception guard. Items without an operation stay disabled.
// - What the generation run hands over to: UploadHandler (the upload) and
//   BurnPageHandler (the CD page); RenumberGroupsHandler (group order) runs from
//   AfterPostAll after every PostAll.
//   AutoBackupHandler is the automatic backup of the project operations (AutoBackup
//   on the real data module).
// - Projects and backups (hauptform_projekt.cpp): "Neu", "Öffnen", "Speichern als ...",
//   "Backup erstellen", "Backup öffnen", "Demobackup einlesen", "Automatisches Backup".
// - A generation run calls BeginRun()/EndRun(). While a run is active no menu item
//   but help does anything and the window does not close (the status bar says why,
//   with a beep), and the
//   run's own requests for the start page or the CD page (ShowStartPage,
//   ShowBurnPage) are carried out when the run has returned.
#pragma once

#include "common/uiport.h"
#include "common/ziparchive.h"
#include "database/fieldupdate.h"
#include "editor/filecopy.h"
#include "editor/ui/pageform.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <string>

class QAction;
class QLabel;
class TDataModul;

class THauptForm : public QMainWindow {
 public:
  // What the main window calls on the data module `DataModul`.
  struct TDataModulCalls {
    std::function<void()> OpenAll;
    std::function<void()> PostAll;
    std::function<void()> CloseAll;
    std::function<bool()> BackupSwitch;                           // options.Backup of the open project
    std::function<void(bool)> SetBackupSwitch;                    // edits and posts options.Backup
    std::function<void(const std::string& dataDir)> CheckTables;  // raises when a table does not open
    std::function<void()> OpenContent;                            // opens content on its first record
  };

  explicit THauptForm(TDataModulCalls data, QWidget* parent = nullptr);
  // On the real data module: its PostAll ends with AfterPostAll, and it restructures
  // older options tables through OptionsRestructure.
  explicit THauptForm(TDataModul& dataModul, QWidget* parent = nullptr);
  ~THauptForm() override;

  // Creation handler. Errors go to the caller (main shows them in the error box);
  // the steps after the failing one are skipped.
  void FormCreate();
  // The close request: question 19, then the shutdown steps. True allows the close.
  bool FormCloseQuery();
  // Brings the window to the front, restoring it when minimised.
  void BringToFront();
  // The size the window opens at on a screen with that much room the first time: the
  // article page whole (1280x800 leaves 1260x760), smaller screens filled.
  static QSize DefaultSize(const QSize& available);
  // The place of a window (its frame, frameMargins around the inner part) that was kept
  // from another screen, made to lie wholly on available: as large as it was where
  // there is room, smaller and moved in where not.
  static QRect FitToScreen(const QRect& frame, const QMargins& frameMargins, const QRect& available);

  // The table restructure component the data module uses when options opens.
  TFieldUpdate OptionsRestructure;

  // Program folder used by FormCreate; empty: the folder of the program file.
  std::string ProgramFolder;

  // --- menu
  QAction* MenuItem(const QString& name) const;
  void SetMenuOperation(const QString& name, std::function<void()> operation);
  QAction* AutoBackupItem() const { return MenuItem(QStringLiteral("actionAutoBackup")); }

  // --- pages
  using TPageFactory = std::function<TPageForm*()>;
  void RegisterPage(const QString& formName, TPageFactory create, std::function<void(TPageForm*)> afterShow = {});
  QWidget* formsb() const { return formsb_; }
  TPageForm* ShownPage() const { return page_; }
  // Frees the shown page; its hide handler runs first, and an error of it is shown in
  // the error box, the page being freed all the same.
  void FreeShownPage();
  // Frees the shown page and places page in the panel, filling it, and shows it.
  void ShowPage(TPageForm* page);
  // Runs the hide handler of the shown page (once) and hides it, leaving it in place.
  void HideShownPage();

  // --- generation run guard
  // refusal: what the status bar says when a menu item or closing is refused
  // meanwhile; empty: the generation's own text.
  void BeginRun(std::string refusal = {});
  void EndRun();
  bool RunActive() const { return runActive_; }

  // --- status bar
  void SetProjectPanel(const std::string& text);
  QString ProjectPanelText() const;

  // --- projects and backups
  void OpenProject(const std::string& projectFile);
  // False (and a message saying why) when the project could not be made; nothing
  // changed then.
  bool NewProject(const std::string& projectFile);
  bool SaveProjectAs(const std::string& projectFile);
  void AutoBackup();
  void WriteBackup(const std::string& archivePath);
  void ReadBackup(const std::string& archivePath);
  void CreateChosenProject();  // "Neu"
  void OpenChosenProject();    // "Öffnen"
  void SaveProjectAsChosen();  // "Speichern als ..."
  void WriteChosenBackup();    // "Backup erstellen"
  void ReadChosenBackup();     // "Backup öffnen"
  void ToggleAutoBackup();     // "Automatisches Backup"
  void ReadDemoBackup();       // "Demobackup einlesen"
  void fcopyError(TFileCopyNew& sender, const std::string& errorMsg);
  void backupzipUnzipFile(TMiniZip& sender, std::time_t& lastWriteTime, std::int64_t uncompressedSize,
                          std::int64_t compressedSize, const std::string& destFilename, bool& canOverwrite);

  TMiniZip backupzip;
  TFileCopyNew fcopy;
  TFileDialogOptions loadprojekt, saveprojekt, openbackup, savebackup;
  // Today's date for the automatic backup; empty: the system's.
  std::function<void(int& year, int& month, int& day)> Today;
  // The most a restore unpacks; 0: the program's limit (kRestoreSizeLimit).
  std::uint64_t RestoreSizeLimit = 0;

  // --- other handlers
  void SaveAll();                            // "Speichern"
  void Quit();                               // "Beenden"
  void OpenHelp();                           // "Index"
  void ShowStartPage();                      // "Über ..."
  void PageSwitch(const QString& formName);  // the eight handlers of "Verwaltung"
  // Uploads UploadSourceDir (the generation run's hand-over and "Hochladen").
  void UploadSourceFolder();
  // Shows the CD page once a running generation has returned.
  void ShowBurnPage();
  // After every PostAll: renumbers the groups unless the article page keeps its own
  // order, and takes the proxy port from the company page.
  void AfterPostAll();

  std::function<void()> UploadHandler;
  std::function<void()> BurnPageHandler;
  std::function<void()> RenumberGroupsHandler;
  std::function<void()> AutoBackupHandler;

  // The data module calls the window was made with (PostAll before a run).
  const TDataModulCalls& DataModul() const { return data_; }

  // Counts how often the settings were written (shutdown writes them once).
  int SettingsWrites() const { return settingsWrites_; }

  // Pending edits that PostAll could not write (the reasons, one per line): said in
  // the error box, or kept for the shutdown's question while the window closes.
  void PostFailed(const std::string& reasons);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TPageEntry {
    TPageFactory create;
    std::function<void(TPageForm*)> afterShow;
  };
  void BuildMenu();
  void BuildStatusBar();
  QAction* AddItem(class QMenu* menu, const char* name, int label, const QKeySequence& key);
  void RunAfterRun(std::function<void()> f);
  void RefuseDuringRun();
  void PlacePage(TPageForm* page);
  void InitProjectComponents();
  void RunAutoBackup();
  void FinishProjectSwitch(bool setCheckMark);
  bool ProjectOpens(const std::string& projectDir, std::string& why);
  // Finishes or undoes a restore that a kill interrupted there, and says so.
  void TidyProject(const std::string& folder);
  void SwitchTo(const std::string& projectDir);
  void WriteArchiveAndReopen(const std::string& archivePath);
  void ReopenTables();

  TDataModulCalls data_;
  TDataModul* dataModul_ = nullptr;
  QWidget* formsb_ = nullptr;
  QPointer<TPageForm> page_;
  bool pageShown_ = false;
  bool runActive_ = false;
  std::string refusal_;   // why nothing else may start during the run
  bool closing_ = false;  // inside FormCloseQuery: failed posts are asked about once
  std::string closeFailures_;
  std::vector<std::function<void()>> afterRun_;
  std::map<QString, QAction*> items_;
  std::map<QString, TPageEntry> pages_;
  std::map<QString, QString> pageItems_;  // form name -> menu item
  QLabel* projectPanel_ = nullptr;
  QLabel* clockPanel_ = nullptr;
  int settingsWrites_ = 0;
};
