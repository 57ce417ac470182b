// The main window's projects and backups: "Neu", "Öffnen", "Speichern als ...", the
// automatic backup, "Backup erstellen", "Backup öffnen" and "Demobackup einlesen".
//
// Every operation checks what it switches to before it leaves the current project;
// when a step fails, the project file, ProjectDir, the open tables and the status
// bar stay as they were and the message says why.
#include "editor/ui/hauptform.h"

#include "common/globals.h"
#include "common/guard.h"
#include "common/lang.h"
#include "common/uiport.h"
#include "common/uniquefd.h"
#include "editor/backup.h"
#include "editor/ui/errorwording.h"
#include "files/fileops.h"

#include <QAction>
#include <QDate>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Separates the parts of a message text (the reason, the path, the system's error text), each on
// its own line.
const std::string CRLF = "\r\n";

// An empty string counts as blank too, as does one of only spaces, tabs, CR or LF; the code uses
// this test to tell whether ProjectDir names a project at all.
bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Strips only spaces, not tabs, from both ends; an empty or all-space string gives an empty
// result. Example: "  a b  " has b = 2 and its last non-space at 4, so it gives the 3 characters
// "a b".
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The project folder is the project file's path without its last four characters.
std::string ProjectFolderOf(const std::string& projectFile) {
  // Example: "/home/u/Shop.vk2" gives "/home/u/Shop". A path of four characters or fewer gives an
  // empty string, which NewProject refuses.
  return projectFile.size() > 4 ? projectFile.substr(0, projectFile.size() - 4) : std::string();
}

// Drops every trailing slash but keeps a lone "/". Example: "/a/b//" gives "/a/b". The result is
// used in messages and for mkdir and remove_all.
std::string NoSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The project file: one line, its own full path, CR LF. Raises with the reason.
void WriteProjectFile(const std::string& projectFile) {
  // Any existing file is truncated. The error raised holds the path and the system's error text,
  // one per line.
  std::ofstream out(projectFile, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(projectFile + CRLF + std::strerror(errno));
  out << projectFile << "\r\n";
  out.close();
  // The second check catches a write error that only shows when the stream is flushed at close.
  if (!out) throw std::runtime_error(projectFile + CRLF + std::strerror(errno));
}

// True when anything exists at folder, even a dangling link or a plain file, unless it is an empty
// directory. SaveProjectAs uses it so it never copies over existing content.
bool FolderHoldsFiles(const std::string& folder) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(folder, ec)) && (!fs::is_directory(folder, ec) || !fs::is_empty(folder, ec));
}

void SyncTree(const std::string& folder) {
  // syncfs flushes the whole file system that holds folder, so the copy is on disk before the
  // project file points to it. A folder that cannot be opened is skipped without an error.
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::syncfs(fd.get());
}

}  // namespace

// Sets up the four file dialogs, the unzip and copy components, and the seven project menu
// operations.
void THauptForm::InitProjectComponents() {
  const std::string& open = lang.Label(kLabelOpen);
  const std::string& save = lang.Label(kLabelSave);
  loadprojekt = {open, {}, "Projekt.vk2", lang.Text(kTextProjectFileType), "vk2"};
  saveprojekt = {save, {}, "Projekt.vk2", lang.Text(kTextProjectFileType), "vk2"};
  openbackup = {open, {}, "Backup.zip", lang.Text(kTextBackupFileType), "zip"};
  savebackup = {save, {}, "Backup.zip", lang.Text(kTextBackupFileType), "zip"};
  // Unpacking drops the archive's folder paths and overwrites existing files without asking.
  backupzip.UzWithoutPath = true;
  backupzip.UzOverwrite = true;
  backupzip.OnUnzipFile = [this](TMiniZip& s, std::time_t& t, std::int64_t u, std::int64_t c, const std::string& d,
                                 bool& o) { backupzipUnzipFile(s, t, u, c, d, o); };
  fcopy.IncludeSubFolders = true;
  fcopy.ShowProgressOnMemo = false;
  fcopy.OnError = [this](TFileCopyNew& s, const std::string& text) { fcopyError(s, text); };
  // Asked for each existing target file; the answer sets canOverride for that file only.
  fcopy.OnOverriding = [](TFileCopyNew& s, bool& canOverride) {
    canOverride = Ui().MessageDlg(lang.Text(kTextOverwriteQuestion) + CRLF + s.CurrentTarget(),
                                  TMsgDlgType::Confirmation, TMsgDlgButtons::YesNo) == TModalResult::Yes;
  };

  SetMenuOperation(QStringLiteral("actionNewProject"), [this] { CreateChosenProject(); });
  SetMenuOperation(QStringLiteral("actionOpenProject"), [this] { OpenChosenProject(); });
  SetMenuOperation(QStringLiteral("actionSaveProjectAs"), [this] { SaveProjectAsChosen(); });
  SetMenuOperation(QStringLiteral("actionWriteBackup"), [this] { WriteChosenBackup(); });
  SetMenuOperation(QStringLiteral("actionReadBackup"), [this] { ReadChosenBackup(); });
  SetMenuOperation(QStringLiteral("actionAutoBackup"), [this] { ToggleAutoBackup(); });
  SetMenuOperation(QStringLiteral("actionReadDemoBackup"), [this] { ReadDemoBackup(); });
}

// ---------------------------------------------------------------- helpers

void THauptForm::RunAutoBackup() {
  // Without a handler, no backup is made. The callers run it before they switch away from the
  // current project.
  if (AutoBackupHandler) AutoBackupHandler();
}

void THauptForm::ReopenTables() {
  // Swallows any error of OpenAll, so the error the caller raises or reports next is the one the
  // user sees.
  try {
    if (data_.OpenAll) data_.OpenAll();
  } catch (const std::exception&) {
    // The error that made us reopen is the one to report.
  }
}

bool THauptForm::ProjectOpens(const std::string& projectDir, std::string& why) {
  // Without CheckTables, every project counts as one that opens. Otherwise the tables in
  // projectDir's data/ folder are checked before anything current is closed, and the reason for a
  // failure goes to why.
  if (!data_.CheckTables) return true;
  try {
    data_.CheckTables(IncludeTrailingSlash(projectDir) + "data/");
    return true;
  } catch (const std::exception& e) {
    why = OwnerErrorText(e);
    return false;
  }
}

void THauptForm::FinishProjectSwitch(bool setCheckMark) {
  // SaveProjectAs passes false: its copy carries the same options as the project left, so the
  // check mark already fits.
  if (setCheckMark && data_.BackupSwitch) AutoBackupItem()->setChecked(data_.BackupSwitch());
  // After every switch, each file dialog starts in the program folder again.
  for (TFileDialogOptions* d : {&openbackup, &savebackup, &loadprojekt, &saveprojekt}) d->initialDir = ProgramDir;
  SetProjectPanel(ProjectDir);
}

// Makes projectDir current. When its tables do not open, the project left is opened
// again and the error raised.
void THauptForm::SwitchTo(const std::string& projectDir) {
  // ProjectDir is set before OpenAll because OpenAll opens the tables of the folder it names.
  const std::string old = ProjectDir;
  ProjectDir = projectDir;
  try {
    if (data_.OpenAll) data_.OpenAll();
  } catch (...) {
    // At start (old is blank) there is nothing to go back to, so ProjectDir keeps naming the new
    // folder.
    if (!IsBlank(old)) {
      ProjectDir = old;
      ReopenTables();
    }
    throw;
  }
}

// ---------------------------------------------------------------- projects

void THauptForm::TidyProject(const std::string& folder) {
  // Runs before the tables are checked, so a half-restored folder is completed or rolled back
  // first. The user is told which happened; any other result shows nothing.
  const TRestoreRecovery found = TidyProjectFolder(folder);
  if (found == TRestoreRecovery::Finished)
    Ui().MessageDlg(lang.Text(kTextRestoreFinished) + CRLF + NoSlash(folder), TMsgDlgType::Information,
                    TMsgDlgButtons::Ok);
  else if (found == TRestoreRecovery::Undone)
    Ui().MessageDlg(lang.Text(kTextRestoreUndone) + CRLF + NoSlash(folder), TMsgDlgType::Information,
                    TMsgDlgButtons::Ok);
}

void THauptForm::OpenProject(const std::string& projectFile) {
  // Example: "/p/Shop.vk2" gives "/p/Shop/".
  const std::string folder = IncludeTrailingSlash(ProjectFolderOf(projectFile));
  TidyProject(folder);
  // A project is already open, so the new one is checked first, then backed up and switched to. A
  // failed check leaves the old project open.
  if (!IsBlank(ProjectDir)) {
    std::string why;
    if (!ProjectOpens(folder, why))
      throw std::runtime_error(lang.Text(kTextProjectNotOpened) + CRLF + folder + CRLF + why);
    RunAutoBackup();
    SwitchTo(folder);
  } else {
    // The first project at start: an error leaves ProjectDir naming it.
    ProjectDir = folder;
    if (data_.OpenAll) data_.OpenAll();
  }
  // The check mark is set from the options of the project just opened.
  FinishProjectSwitch(true);
}

bool THauptForm::NewProject(const std::string& projectFile) {
  // Example: "/p/New.vk2" gives "/p/New", with any surrounding spaces trimmed.
  const std::string folder = Trim(NoSlash(ProjectFolderOf(projectFile)));
  std::error_code ec;
  // Any existing path is refused, even a dangling link, so the template is never unpacked into
  // existing content.
  if (folder.empty() || fs::exists(fs::symlink_status(folder, ec))) {
    Ui().MessageDlg(lang.Text(kTextFolderNotCreated) + CRLF + folder + CRLF + lang.Text(kTextFolderExists),
                    TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  }
  // The mode 0777 is narrowed by the process umask.
  if (::mkdir(folder.c_str(), 0777) != 0) {
    Ui().MessageDlg(lang.Text(kTextFolderNotCreated) + CRLF + folder + CRLF + std::strerror(errno), TMsgDlgType::Error,
                    TMsgDlgButtons::Ok);
    return false;
  }
  const std::string dir = folder + "/";
  // Whatever fails from here removes the new folder again.
  auto undo = [&] { fs::remove_all(folder, ec); };
  // The template is new.zip in the program folder. The unzip file is reset afterwards, so later
  // operations start with no archive set.
  backupzip.SetZipFile({});
  backupzip.SetUnzipFile(ProgramDir + "new.zip");
  const bool extracted = backupzip.UnzipAll(dir);
  // The error is read before the unzip file is reset.
  const std::string zipError = backupzip.LastError();
  backupzip.SetUnzipFile({});
  std::string why;
  if (!extracted || !ProjectOpens(dir, why)) {
    undo();
    // The message carries the zip error when unpacking failed, and the table check's reason
    // otherwise.
    ShowLangMessage(kMsgNoNewProject, TMsgDlgType::Error, TMsgDlgButtons::Ok, CRLF + (extracted ? why : zipError));
    return false;
  }
  fs::permissions(dir + "data/ftp.db", fs::perms(0600), ec);  // passwords: owner only
  try {
    WriteProjectFile(projectFile);
  } catch (const std::exception& e) {
    undo();
    Ui().MessageDlg(lang.Text(kTextProjectFileNotWritten) + CRLF + e.what(), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  }
  try {
    // From here on, any error removes both the new folder and the project file, then passes on to
    // the caller.
    ShowStartPage();
    RunAutoBackup();
    SwitchTo(dir);
  } catch (...) {
    undo();
    fs::remove(projectFile, ec);
    throw;
  }
  FinishProjectSwitch(true);
  return true;
}

bool THauptForm::SaveProjectAs(const std::string& projectFile) {
  // With no project open there is nothing to copy: the method returns false without a message.
  if (IsBlank(ProjectDir)) return false;
  const std::string source = ProjectDir;
  const std::string target = IncludeTrailingSlash(ProjectFolderOf(projectFile));
  // Refuses an empty or root-only target ("/" has size 1).
  if (target.size() < 2) return false;
  if (FolderHoldsFiles(target)) {
    Ui().MessageDlg(lang.Text(kTextFolderNotEmpty) + CRLF + NoSlash(target), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  }
  // Refuses a target inside the source folder, which would otherwise be copied into itself.
  if (gen::PathIsInside(target, source)) {
    Ui().MessageDlg(lang.Text(kTextInsideItself) + CRLF + NoSlash(target), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  }
  // The page shown works on tables that the switch closes: the start page instead.
  ShowStartPage();
  RunAutoBackup();  // into the source's "backup" folder, copied with it
  try {
    // The tables are closed so their files are copied whole. A close error does not stop the copy.
    if (data_.CloseAll) data_.CloseAll();
  } catch (const std::exception&) {
  }

  std::error_code ec;
  // Records whether this method makes the folder. fail then removes the whole folder, or only
  // empties a folder that existed before (FolderHoldsFiles has already made sure it was empty).
  const bool created = !fs::exists(NoSlash(target), ec);
  // fail removes what was copied, reopens the source's tables (ProjectDir still names the source),
  // shows text when there is one and returns false.
  auto fail = [&](const std::string& text) {
    if (created)
      fs::remove_all(NoSlash(target), ec);
    else
      for (const auto& e : fs::directory_iterator(target, ec)) fs::remove_all(e.path(), ec);
    ReopenTables();
    if (!text.empty()) Ui().MessageDlg(text, TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  };
  // A failed mkdir does not use fail, because nothing has been made yet that needs removing.
  if (created && ::mkdir(NoSlash(target).c_str(), 0777) != 0) {
    const std::string why = std::strerror(errno);
    ReopenTables();
    Ui().MessageDlg(lang.Text(kTextFolderNotCreated) + CRLF + NoSlash(target) + CRLF + why, TMsgDlgType::Error,
                    TMsgDlgButtons::Ok);
    return false;
  }
  // Together with IncludeSubFolders, "*.*" copies the whole tree.
  fcopy.SourceFile = source + "*.*";
  fcopy.TargetFile = target + "*.*";
  {
    TBusyCursor busy;
    fcopy.Execute();
  }
  if (!fcopy.Succeeded()) return fail({});  // the copier has said why
  // Flushed before the check and before the project file is written, so the project file never
  // points to a copy that is still only in cache.
  SyncTree(target);
  std::string why;
  // The copy's tables are checked while the source's tables are still closed.
  if (!ProjectOpens(target, why)) return fail(lang.Text(kTextProjectNotOpened) + CRLF + NoSlash(target) + CRLF + why);
  try {
    WriteProjectFile(projectFile);
  } catch (const std::exception& e) {
    return fail(lang.Text(kTextProjectFileNotWritten) + CRLF + e.what());
  }
  // The source folder stays on disk unchanged; only ProjectDir and the open tables move to the
  // target.
  SwitchTo(target);
  FinishProjectSwitch(false);
  // Files the copier left out are listed once the switch is done.
  if (!fcopy.Skipped().empty()) {
    std::string list;
    for (const std::string& path : fcopy.Skipped()) list += CRLF + path;
    Ui().MessageDlg(lang.Text(kTextNotCopied) + list, TMsgDlgType::Information, TMsgDlgButtons::Ok);
  }
  return true;
}

// ---------------------------------------------------------------- backups

void THauptForm::AutoBackup() {
  // With no project open there is no backup, and the tables stay as they are.
  if (IsBlank(ProjectDir)) return;
  // Pending edits are posted so they reach the archive. An error here passes to the caller with
  // the tables still open.
  if (data_.PostAll) data_.PostAll();
  bool on = false;
  try {
    // Read while the tables are still open.
    on = data_.BackupSwitch && data_.BackupSwitch();
  } catch (const std::exception&) {
    on = false;  // options is not open: no project data to save
  }
  // From here on, AutoBackup leaves the tables closed unless it writes an archive, which reopens
  // them. This covers the switch being off and the user declining to overwrite.
  if (data_.CloseAll) data_.CloseAll();
  if (!on) return;
  int y = 0, m = 0, d = 0;
  if (Today) {
    Today(y, m, d);
  } else {
    const QDate today = QDate::currentDate();
    y = today.year();
    m = today.month();
    d = today.day();
  }
  // One archive per day, so a second backup on the same day asks before it overwrites.
  const std::string path = AutoBackupArchive(ProjectDir, y, m, d);
  std::error_code ec;
  if (fs::exists(path, ec) && !AskLangMessage(kMsgBackupOfTodayExists, TMsgDlgType::Warning)) return;
  WriteArchiveAndReopen(path);
}

// The caller must have closed the tables. On failure the tables are reopened and an error naming
// the archive is raised. The busy cursor and the progress window end before OpenAll runs on
// success.
void THauptForm::WriteArchiveAndReopen(const std::string& archivePath) {
  try {
    TBusyCursor busy;
    TProgressWindow window(lang.Text(kTextWritingBackup) + CRLF + archivePath);
    WriteBackupArchive(ProjectDataDir(), archivePath,
                       [&window](std::uint64_t done, std::uint64_t total) { window.Step(done, total); });
  } catch (const std::exception& e) {
    ReopenTables();
    throw std::runtime_error(lang.Text(kTextBackupNotWritten) + CRLF + archivePath + CRLF + e.what());
  }
  if (data_.OpenAll) data_.OpenAll();
}

void THauptForm::WriteBackup(const std::string& archivePath) {
  // Unlike in ReadBackup, errors of PostAll and CloseAll pass to the caller before anything is
  // written.
  if (data_.PostAll) data_.PostAll();
  if (data_.CloseAll) data_.CloseAll();
  WriteArchiveAndReopen(archivePath);
}

void THauptForm::ReadBackup(const std::string& archivePath) {
  backupzip.SetZipFile({});
  if (IsBlank(ProjectDir)) {  // no data folder to restore into
    ShowLangMessage(kMsgBackupNotRead, TMsgDlgType::Error);
    return;
  }
  std::string why;
  // The archive is checked before anything is posted or closed, so a bad file leaves the project
  // as it was.
  if (!BackupArchiveReadable(archivePath, why)) {
    ShowLangMessage(kMsgBackupNotRead, TMsgDlgType::Error, TMsgDlgButtons::Ok, CRLF + why);
    return;
  }
  // Errors of posting and closing are swallowed: the restore goes on regardless.
  try {
    if (data_.PostAll) data_.PostAll();
  } catch (const std::exception&) {
  }
  try {
    if (data_.CloseAll) data_.CloseAll();
  } catch (const std::exception&) {
  }
  TRestorePlan plan;
  plan.dataDir = ProjectDataDir();
  plan.stdbDir = ProgramDir + "stdb/";
  // 0 keeps the plan's own limit.
  if (RestoreSizeLimit) plan.sizeLimit = RestoreSizeLimit;
  try {
    TBusyCursor busy;
    TProgressWindow window(lang.Text(kTextRestoring) + CRLF + archivePath);
    plan.progress = [&window](std::uint64_t done, std::uint64_t total) { window.Step(done, total); };
    // RestoreBackup gets CheckTables and a reopen step. If OpenAll fails, the step closes the
    // tables again and rethrows, so the failure reaches RestoreBackup with nothing left open.
    RestoreBackup(archivePath, plan, data_.CheckTables, [this] {
      try {
        if (data_.OpenAll) data_.OpenAll();
      } catch (...) {
        try {
          if (data_.CloseAll) data_.CloseAll();
        } catch (const std::exception&) {
        }
        throw;
      }
    });
  } catch (const std::exception& e) {
    // After a failed restore, the tables are opened on whatever the data folder then holds.
    ReopenTables();
    ShowLangMessage(kMsgBackupNotRead, TMsgDlgType::Error, TMsgDlgButtons::Ok, CRLF + BackupErrorText(e));
    return;
  }
  // Moves content to its first record, as the header describes.
  if (data_.OpenContent) data_.OpenContent();
  // The restored options carry their own switch: the check mark must not claim otherwise.
  try {
    if (data_.BackupSwitch) AutoBackupItem()->setChecked(data_.BackupSwitch());
  } catch (const std::exception&) {
  }
}

// Makes the parent folder of destFilename when it is missing. Errors are ignored, and the write of
// the file itself then reports the problem.
void THauptForm::backupzipUnzipFile(TMiniZip&, std::time_t&, std::int64_t, std::int64_t,
                                    const std::string& destFilename, bool&) {
  // The component has made the folder already; this only makes sure of it.
  std::error_code ec;
  const fs::path folder = fs::path(destFilename).parent_path();
  if (!fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
}

// Shows each copy error as it happens; SaveProjectAs then undoes the copy without a second
// message.
void THauptForm::fcopyError(TFileCopyNew&, const std::string& errorMsg) { Ui().ShowMessage(errorMsg); }

// ---------------------------------------------------------------- menu handlers

void THauptForm::OpenChosenProject() {
  // The chosen project is tidied and checked before the start page replaces the shown page.
  // OpenProject repeats both steps when a project is already open.
  std::string file;
  if (!Ui().OpenFileDialog(loadprojekt, file)) return;
  const std::string folder = IncludeTrailingSlash(ProjectFolderOf(file));
  TidyProject(folder);
  std::string why;
  if (!ProjectOpens(folder, why)) {
    Ui().MessageDlg(lang.Text(kTextProjectNotOpened) + CRLF + NoSlash(folder) + CRLF + why, TMsgDlgType::Error,
                    TMsgDlgButtons::Ok);
    return;
  }
  ShowStartPage();
  OpenProject(file);
}

void THauptForm::CreateChosenProject() {
  std::string file;
  if (!Ui().SaveFileDialog(saveprojekt, file)) return;
  std::error_code ec;
  // Refuses an existing project file; NewProject itself only checks the folder.
  if (fs::exists(fs::symlink_status(file, ec))) {
    ShowLangMessage(kMsgProjectExists, TMsgDlgType::Error);
    return;
  }
  NewProject(file);
}

void THauptForm::SaveProjectAsChosen() {
  std::string file;
  if (!Ui().SaveFileDialog(saveprojekt, file)) return;
  SaveProjectAs(file);
}

void THauptForm::ToggleAutoBackup() {
  QAction* item = AutoBackupItem();
  const bool on = item->isChecked();  // already toggled by the click
  try {
    if (data_.SetBackupSwitch) data_.SetBackupSwitch(on);
  } catch (...) {
    // If the switch could not be written, the check mark goes back, so it keeps showing the value
    // in options.
    item->setChecked(!on);
    throw;
  }
}

void THauptForm::WriteChosenBackup() {
  // Confirmation, start page and PostAll come before the file chooser, so a post error appears
  // before any file is chosen.
  if (!AskLangMessage(kMsgMakeBackupNow)) return;
  ShowStartPage();
  if (data_.PostAll) data_.PostAll();
  std::string file;
  if (!Ui().SaveFileDialog(savebackup, file)) return;
  WriteBackup(file);
}

void THauptForm::ReadChosenBackup() {
  if (!AskLangMessage(kMsgReadBackup)) return;
  ShowStartPage();
  if (data_.PostAll) data_.PostAll();
  std::string file;
  if (!Ui().OpenFileDialog(openbackup, file)) return;
  ReadBackup(file);
}

void THauptForm::ReadDemoBackup() {
  // Reached by one key and followed by no file chooser: Enter keeps the project's data.
  if (Ui().MessageDlg(lang.Text(kTextDemoDataReplaces), TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoSafeNo) !=
      TModalResult::Yes)
    return;
  ShowStartPage();
  if (data_.PostAll) data_.PostAll();
  // The demo data are demo.zip in the program's stdb folder, restored like any other backup.
  ReadBackup(ProgramDir + "stdb/demo.zip");
}
