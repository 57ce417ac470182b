// Backup archives of a project's data folder: writing one, and restoring one by
// extracting it into a folder beside the data folder, checking it there and swapping
// it in with one exchanging rename, so that a failure at any step leaves the data
// folder exactly as it was, and a kill at any moment leaves one whole version that
// the next opening of the project puts in place (TidyProjectFolder).
// Shows nothing; failures raise std::runtime_error with a German reason.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Progress of a long step: done of total bytes.
using TBackupProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The day's automatic backup below projectDir: "backup/Y/M/Y_M_D.zip", numbers without
// leading zeros.
std::string AutoBackupArchive(const std::string& projectDir, int year, int month, int day);

// Files of dataDir that a backup holds, in the order they are stored (names sorted
// without regard to case): regular files only; no SQLite journals, no zip archives,
// never the file at exclude.
std::vector<std::string> BackupFileNames(const std::string& dataDir, const std::string& exclude = {});

// Writes every file of dataDir that a backup holds into an archive at archivePath,
// one deflated entry per file under its bare name. A table file left with a journal
// by a crash is recovered first. The tables must be closed. Written beside the path
// and renamed onto it when complete: on failure a file at archivePath is unchanged.
void WriteBackupArchive(const std::string& dataDir, const std::string& archivePath,
                        const TBackupProgress& progress = {});

// Rolls back a journal left beside a table file by a crash (SQLite does that when the
// file is opened for writing). Raises when the file cannot be opened.
void RecoverTableFile(const std::string& path);

// True when path is a zip archive whose directory can be read; why tells otherwise.
bool BackupArchiveReadable(const std::string& archivePath, std::string& why);

// A restore unpacks at most this much: a larger archive is no backup of a shop.
constexpr std::uint64_t kRestoreSizeLimit = std::uint64_t{64} << 30;

struct TRestorePlan {
  std::string dataDir;  // the data folder to replace, ends in "/"
  std::string stdbDir;  // the standard database, ends in "/"
  std::uint64_t sizeLimit = kRestoreSizeLimit;
  TBackupProgress progress;  // bytes unpacked of the archive's total
};

// Extracts archivePath into a new folder beside the data folder; a table's journal
// stays beside it and is rolled back, other side files go; adds the standard
// attribute pictures table when the archive has none and the standard content
// records that its content table lacks; checks every table file
// (PRAGMA integrity_check). When the archive lies inside the data folder, the new
// folder keeps it too. Returns that folder (ending in "/"), marked complete; on
// failure it is removed again and the error raised.
std::string PrepareRestore(const std::string& archivePath, const TRestorePlan& plan);

// Puts the prepared folder in place of the data folder in one step (the old one takes
// the prepared folder's name); where the file system cannot exchange, two renames.
// Returns where the old data folder is now ("" when there was none).
std::string SwapInRestored(const std::string& prepared, const std::string& dataDir, bool exchange = true);
// Puts the old data folder back (the restored one is removed).
void UndoRestoreSwap(const std::string& old, const std::string& dataDir);
// Keeps the old data folder's sub-folders that the restored one lacks, then removes
// the rest of the old folder and the completion mark.
void FinishRestoreSwap(const std::string& old, const std::string& dataDir);

// The whole restore: prepare, check (checkTables, given the prepared folder), swap,
// open (openAll; when it fails the swap is undone), finish. Raises with the data
// folder as it was.
void RestoreBackup(const std::string& archivePath, const TRestorePlan& plan,
                   const std::function<void(const std::string& folder)>& checkTables,
                   const std::function<void()>& openAll);

// What opening a project found of a restore that a kill interrupted.
enum class TRestoreRecovery {
  None,      // nothing interrupted (leftovers of killed backups may have been removed)
  Finished,  // the restored tables were whole and are in place now
  Undone,    // the tables are as they were before the restore
};

// Finishes or undoes a restore that was interrupted in projectDir (whichever version
// is whole goes in place), and removes what killed backups and restores left: the
// hidden ".restore-*" and ".data-old-*" folders beside the data folder and the
// temporary ".<name>.zip.*" files in the project, its data and backup folders.
TRestoreRecovery TidyProjectFolder(const std::string& projectDir);
