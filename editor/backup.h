// Backup archives of a project's data folder: writing one, and restoring one by
// extracting it into a folder beside the data folder, checking it there and swapping
// it in, so that a failure at any step leaves the data folder exactly as it was.
// Shows nothing; failures raise std::runtime_error with the reason.
#pragma once

#include <string>
#include <vector>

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
void WriteBackupArchive(const std::string& dataDir, const std::string& archivePath);

// Rolls back a journal left beside a table file by a crash (SQLite does that when the
// file is opened for writing). Raises when the file cannot be opened.
void RecoverTableFile(const std::string& path);

// True when path is a zip archive whose directory can be read; why tells otherwise.
bool BackupArchiveReadable(const std::string& archivePath, std::string& why);

struct TRestorePlan {
  std::string dataDir;   // the data folder to replace, ends in "/"
  std::string stdbDir;   // the standard database, ends in "/"
};

// Extracts archivePath into a new folder beside the data folder, drops journals,
// adds the standard attribute pictures table when the archive has none and the
// standard content records that its content table lacks, and checks that every
// table file opens. Returns that folder (ending in
// "/"); on failure it is removed again and the error raised.
std::string PrepareRestore(const std::string& archivePath, const TRestorePlan& plan);

// Puts the prepared folder in place of the data folder. Returns the old data folder's
// new name ("" when there was none) for UndoRestoreSwap or FinishRestoreSwap.
std::string SwapInRestored(const std::string& prepared, const std::string& dataDir);
// Puts the old data folder back (the restored one is removed).
void UndoRestoreSwap(const std::string& old, const std::string& dataDir);
// Keeps the old data folder's sub-folders that the restored one lacks, then removes
// the rest of the old folder.
void FinishRestoreSwap(const std::string& old, const std::string& dataDir);
