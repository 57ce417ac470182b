/*
 * Backs up a project's data folder into a zip archive and restores one without ever leaving the
 * project without a complete data folder. A restore unpacks the archive into a hidden folder
 * beside the data folder, recovers and checks each table, adds missing standard records, writes
 * everything to disk and only then writes the completion mark. RestoreBackup runs the steps in
 * order: tidy the project folder, prepare, let the caller check the tables, swap the folders, let
 * the caller open everything, then finish or undo. TidyProjectFolder uses the mark and the two
 * hidden-folder prefixes to settle any state a kill leaves behind.
 */
#include "editor/backup.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/stoppoint.h"
#include "common/uniquefd.h"
#include "common/ziparchive.h"
#include "database/dataset.h"
#include "database/sqliteconn.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Inside a prepared restore folder: it is complete and checked. The mark travels with
// the folder through the swap, so after a kill it tells which version is which.
const char* const kRestoredMark = ".restore-complete";
// Prepared restore folders carry the first prefix (also the undo's name for a restored folder
// moved aside); a data folder moved aside by two renames carries the second. RestoreFolders finds
// both.
const char* const kPreparedPrefix = ".restore-";
const char* const kOldPrefix = ".data-old-";

// The size test comes first, so the compare never starts before the string's beginning.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
// rfind from position 0 can only match at position 0, so this is a prefix test.
bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// SQLite's side files: never archived.
bool IsJournal(const std::string& lowerName) {
  // Callers pass lowercased names, so "TABLE.DB-WAL" is caught as well.
  return EndsWith(lowerName, "-journal") || EndsWith(lowerName, "-wal") || EndsWith(lowerName, "-shm");
}

// A lone "/" is kept; "/p/data/" becomes "/p/data", so that rename and parent_path work on the
// folder itself rather than on an empty last element.
std::string NoSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// weakly_canonical accepts a path whose tail does not exist yet, such as an archive not yet
// written. On any error the input comes back unchanged, so comparisons fall back to plain text.
std::string Canonical(const std::string& p) {
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p : c.string();
}

// The message takes errno, so it depends on SyncPath leaving errno set when it fails.
void SyncFile(const std::string& path, bool folder) {
  if (!SyncPath(path, folder)) throw std::runtime_error(lang.Text(kTextPathNotWritten, {path, std::strerror(errno)}));
}

// "/p/data/" gives "/p/data", whose parent is "/p", so the result is "/p/".
std::string ProjectFolderOf(const std::string& dataDir) {
  return fs::path(NoSlash(dataDir)).parent_path().string() + "/";
}

// lstat does not follow links: a symbolic link to a folder is no real folder here, and Exists is
// true even for a dangling link.
bool IsRealDir(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Opens a table file and reads its schema: "" or the reason it cannot. Opened for
// writing, SQLite also rolls a hot journal back here.
std::string SchemaReadError(const std::string& path, int flags) {
  // Counting sqlite_master forces SQLite to read the schema, so a file that opens but is no
  // database still reports its error.
  vkdb::SqliteConn db(path, flags);
  if (db.Ok() && sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
    return {};
  return db.Error();
}

// Reads a table file whole (PRAGMA integrity_check); raises when it is damaged.
void CheckTableFile(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  // Each row of integrity_check is joined with "; "; a sound file yields exactly "ok". With no
  // rows the connection's error is taken, so any other result throws naming the file.
  vkdb::SqliteConn db(path, SQLITE_OPEN_READONLY);
  std::string result;
  if (db.Ok()) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (text) result += (result.empty() ? "" : "; ") + std::string(text);
      }
      sqlite3_finalize(st);
    }
    if (result.empty()) result = db.Error();
  } else {
    result = db.Error();
  }
  if (result != "ok") throw std::runtime_error(lang.Text(kTextBackupTableDamaged, {name, result}));
}

void CopyStandardAttributes(const std::string& stdbDir, const std::string& folder) {
  // The attribute pictures table is one file here; its journal would belong to the old one.
  std::error_code ec;
  // The old journal goes before the copy, so it cannot be rolled onto the fresh copy; the
  // removal's own error is overwritten by the copy's.
  fs::remove(folder + "attributs.db-journal", ec);
  fs::copy_file(stdbDir + "attributs.db", folder + "attributs.db", fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::runtime_error(lang.Text(kTextStandardAttributesNotCopied, {ec.message()}));
}

// Adds the standard content records whose ids the restored content table lacks.
void MergeStandardContents(const std::string& stdbDir, const std::string& folder) {
  // Only Id, Name and Text are copied. Missing ids are gathered in a first pass; the second pass
  // locates each one in backtab again, because the first pass left backtab at its end.
  TTable backtab("backtab");
  backtab.SetDatabaseName(stdbDir);
  backtab.SetTableName("content");
  backtab.SetReadOnly(true);
  backtab.Open();
  TTable content("content");
  content.SetDatabaseName(folder);
  content.SetTableName("content");
  content.Open();
  std::vector<std::int64_t> missing;
  for (backtab.First(); !backtab.Eof(); backtab.Next()) {
    const std::int64_t id = backtab.FieldByName("Id").AsInteger();
    if (!content.Locate("Id", TValue{id})) missing.push_back(id);
  }
  for (std::int64_t id : missing) {
    backtab.Locate("Id", TValue{id});
    content.Append();
    content.FieldByName("Id").SetAsInteger(id);
    content.FieldByName("Name").SetAsString(backtab.FieldByName("Name").AsString());
    content.FieldByName("Text").SetAsString(backtab.FieldByName("Text").AsString());
    content.Post();
  }
  content.Close();
  backtab.Close();
}

// The archive's place relative to the data folder when it lies inside it, else "".
std::string RelativeInside(const std::string& archivePath, const std::string& dataDir) {
  // Archive "/p/data/save/a.zip" with data "/p/data" gives "save/a.zip"; "/p/backup/a.zip" gives
  // "../backup/a.zip", whose first element ".." yields "". The same path for both gives an empty
  // relative path and so "".
  const fs::path a = Canonical(archivePath), d = Canonical(NoSlash(dataDir));
  const fs::path rel = a.lexically_relative(d);
  if (rel.empty() || *rel.begin() == "..") return {};
  return rel.generic_string();
}

// The owner's archive inside the data folder is kept by the restored folder too: a
// second name for the same file (a copy where the file system has no links).
void KeepArchive(const std::string& archivePath, const std::string& folder, const std::string& rel) {
  // An existing target is never replaced: numbered names are tried until one is free. A hard link
  // costs no space; a copy is made only when the link fails.
  fs::path target = fs::path(folder) / rel;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  for (int i = 1; Exists(target.string()); ++i)
    target = fs::path(folder) /
             (fs::path(rel).stem().string() + "-" + std::to_string(i) + fs::path(rel).extension().string());
  if (::link(archivePath.c_str(), target.c_str()) == 0) return;
  fs::copy_file(archivePath, target, ec);
  if (ec) throw std::runtime_error(lang.Text(kTextBackupNotKept, {archivePath, ec.message()}));
}

// Hidden folders that restores leave beside the data folder.
std::vector<std::string> RestoreFolders(const std::string& project) {
  // Only real folders count, never links, and the list is sorted so that later choices among
  // several candidates do not depend on directory order.
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(project, ec)) {
    const std::string n = e.path().filename().string();
    if ((StartsWith(n, kPreparedPrefix) || StartsWith(n, kOldPrefix)) && IsRealDir(e.path().string()))
      found.push_back(project + n);
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Temporary files of archives being written (".<name>.zip.XXXXXX") that a kill left.
void RemoveArchiveTemporaries(const std::string& folder, int depth) {
  std::error_code ec;
  std::vector<fs::path> sub;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string n = e.path().filename().string();
    // Matches a hidden name with ".zip." after its first character and exactly six characters
    // after that: ".a.zip.Ab12Cd" has ".zip." at 2, and 13 - 2 - 5 = 6, so it goes. Only
    // non-hidden real subfolders are searched, down to depth levels.
    const auto zip = AsciiLower(n).rfind(".zip.");
    if (n.size() > 1 && n[0] == '.' && zip != std::string::npos && zip > 0 && n.size() - zip - 5 == 6 &&
        e.is_regular_file(ec) && !e.is_symlink(ec))
      fs::remove(e.path(), ec);
    else if (depth > 0 && n[0] != '.' && IsRealDir(e.path().string()))
      sub.push_back(e.path());
  }
  for (const auto& s : sub) RemoveArchiveTemporaries(s.string(), depth - 1);
}

}  // namespace

std::string AutoBackupArchive(const std::string& projectDir, int year, int month, int day) {
  const std::string y = std::to_string(year), m = std::to_string(month), d = std::to_string(day);
  // Numbers are written without leading zeros, so month 3 gives the folder "3" and a file name
  // containing "_3_".
  return projectDir + "backup/" + y + "/" + m + "/" + y + "_" + m + "_" + d + ".zip";
}

std::vector<std::string> BackupFileNames(const std::string& dataDir, const std::string& exclude) {
  // The archive being written is excluded by its canonical path, so it is skipped even when it
  // lies inside the data folder under another spelling. Links, journals, zips and hidden files are
  // left out; names sort case-insensitively.
  const std::string excluded = exclude.empty() ? std::string() : Canonical(exclude);
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dataDir, ec)) {
    const std::string name = e.path().filename().string();
    const std::string lower = AsciiLower(name);
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    if (IsJournal(lower) || EndsWith(lower, ".zip")) continue;
    if (!excluded.empty() && Canonical(e.path().string()) == excluded) continue;
    if (name.size() > 1 && name[0] == '.') continue;  // temporary files of an archive being written
    names.push_back(name);
  }
  // A failed directory read throws only after the loop, with the error the iteration left in ec.
  if (ec) throw std::runtime_error(lang.Text(kTextFolderNotReadWhy, {dataDir, ec.message()}));
  std::sort(names.begin(), names.end(), AsciiILessStable);
  return names;
}

void RecoverTableFile(const std::string& path) {
  const std::string why = SchemaReadError(path, SQLITE_OPEN_READWRITE);
  if (!why.empty()) throw std::runtime_error(lang.Text(kTextTableNotRecovered, {path, why}));
}

void WriteBackupArchive(const std::string& dataDir, const std::string& archivePath, const TBackupProgress& progress) {
  std::error_code ec;
  if (!fs::is_directory(dataDir, ec)) throw std::runtime_error(lang.Text(kTextDataFolderMissing, {dataDir}));
  const std::string folder = fs::path(archivePath).parent_path().string();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error(lang.Text(kTextFolderNotCreatedWhy, {folder, ec.message()}));

  // A table with a journal or WAL beside it is opened for writing first, which lets SQLite roll
  // the half-done write back before the file is archived.
  std::vector<std::string> names = BackupFileNames(dataDir, archivePath);
  for (const auto& name : names)
    if (fs::exists(dataDir + name + "-journal", ec) || fs::exists(dataDir + name + "-wal", ec))
      RecoverTableFile(dataDir + name);
  // The emptiness test follows recovery, so an empty folder still fails even if recovery ran on
  // nothing.
  if (names.empty()) throw std::runtime_error(lang.Text(kTextDataFolderEmpty, {dataDir}));

  std::uint64_t total = 0, done = 0;
  // The total is summed from file sizes up front; the progress callback then reports cumulative
  // bytes from each added block against it.
  for (const auto& name : names) total += fs::file_size(dataDir + name, ec);
  TMiniZip zip;
  zip.PrivateArchive = true;  // the ftp table holds the upload password
  if (progress)
    zip.OnProgress = [&](TMiniZip&, int code, const std::string&, std::int64_t n) {
      if (code == prgsAddBlock && n > 0) progress(done += static_cast<std::uint64_t>(n), total);
    };
  zip.SetZipFile(archivePath);
  for (const auto& name : names)
    if (zip.AddFile(dataDir + name, name) != 0) {
      const std::string why = zip.LastError();
      zip.AbandonZip();
      throw std::runtime_error(why);
    }
  if (zip.CloseZip() != 0) throw std::runtime_error(zip.LastError());
}

// Only the archive's entry list is read: a readable list with at least one entry counts, whatever
// the entries hold.
bool BackupArchiveReadable(const std::string& archivePath, std::string& why) {
  TMiniZip zip;
  zip.SetUnzipFile(archivePath);
  std::vector<TZipEntryInfo> entries;
  if (!zip.ListEntries(entries)) {
    why = zip.LastError();
    return false;
  }
  if (entries.empty()) {
    why = lang.Text(kTextArchiveEmpty, {archivePath});
    return false;
  }
  return true;
}

std::string PrepareRestore(const std::string& archivePath, const TRestorePlan& plan) {
  // The folder is made in the project folder, beside the data folder, so the later swap is a
  // rename within one file system.
  std::string pattern = ProjectFolderOf(plan.dataDir) + kPreparedPrefix + "XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error(lang.Text(kTextNoFolderBeside, {plan.dataDir, std::strerror(errno)}));
  const std::string folder = pattern + "/";
  try {
    TMiniZip zip;
    zip.UzWithoutPath = true;
    zip.UzOverwrite = true;
    // MaxUnzipSize bounds what extraction may write. The archive is listed once more only to size
    // the progress total, which stays 0 if the listing fails.
    zip.MaxUnzipSize = plan.sizeLimit;
    std::uint64_t total = 0, done = 0;
    if (plan.progress) {
      std::vector<TZipEntryInfo> entries;
      zip.SetUnzipFile(archivePath);
      if (zip.ListEntries(entries))
        for (const auto& e : entries) total += e.size;
      zip.OnProgress = [&](TMiniZip&, int code, const std::string&, std::int64_t n) {
        if (code == prgsUnzipBlock && n > 0) plan.progress(done += static_cast<std::uint64_t>(n), total);
      };
    }
    zip.SetUnzipFile(archivePath);
    if (!zip.UnzipAll(folder)) throw std::runtime_error(zip.LastError());
    // The archive is detached after extraction, before later steps link or copy it.
    zip.SetUnzipFile({});
    StopPoint("restore-extracted");

    // A table's journal stays beside it, so that opening the table rolls back what a
    // writer left half done when the archive was made; other side files go.
    std::error_code ec;
    std::vector<std::string> tables;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      const std::string lower = AsciiLower(name);
      if (IsJournal(lower)) {
        // "items.db-journal" gives "items.db". A shared-memory file always goes, and a journal
        // whose table is missing goes too.
        const std::string table = name.substr(0, name.rfind('-'));
        if (EndsWith(lower, "-shm") || !fs::is_regular_file(folder + table, ec)) fs::remove(e.path(), ec);
      } else if (EndsWith(lower, ".db") && e.is_regular_file()) {
        tables.push_back(name);
      }
    }
    // An archive without the attribute pictures table gets the standard one.
    if (!fs::exists(folder + "attributs.db")) CopyStandardAttributes(plan.stdbDir, folder);
    for (const auto& name : tables) {
      if (fs::exists(folder + name + "-journal", ec) || fs::exists(folder + name + "-wal", ec)) {
        // Recovery lets SQLite take what it recognises; the leftovers are removed so the checks
        // and the swap see only the table.
        RecoverTableFile(folder + name);
        // Whatever SQLite did not take as a journal of this file is no part of it.
        fs::remove(folder + name + "-journal", ec);
        fs::remove(folder + name + "-wal", ec);
      }
      CheckTableFile(folder + name);
    }
    MergeStandardContents(plan.stdbDir, folder);
    // The permission error is ignored, and an archive without ftp.db passes here unchanged.
    fs::permissions(folder + "ftp.db", fs::perms(0600), ec);  // passwords: owner only
    const std::string rel = RelativeInside(archivePath, plan.dataDir);
    if (!rel.empty()) KeepArchive(archivePath, folder, rel);
    // Every file is synced before the mark is written, and the folder after it, so a mark on disk
    // always means complete, durable contents.
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && !e.is_symlink()) SyncFile(e.path().string(), false);
    UniqueFd mark(::open((folder + kRestoredMark).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!mark || !mark.Close())
      throw std::runtime_error(lang.Text(kTextPathNotWritten, {folder, std::strerror(errno)}));
    SyncFile(folder, true);
  } catch (...) {
    // On any failure the half-made folder goes, so only marked prepared folders survive this
    // function.
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw;
  }
  return folder;
}

std::string SwapInRestored(const std::string& prepared, const std::string& dataDir, bool exchange) {
  // Three cases follow: with no data folder a plain rename; else an atomic exchange; else two
  // renames. The return value is the old data folder's path, or "" when there was none.
  const std::string data = NoSlash(dataDir), fresh = NoSlash(prepared);
  const std::string project = ProjectFolderOf(dataDir);
  std::string old;
  StopPoint("restore-prepared");
  if (!Exists(data)) {
    if (::rename(fresh.c_str(), data.c_str()) != 0)
      throw std::runtime_error(lang.Text(kTextRestoredNotPlaced, {std::strerror(errno)}));
  } else if (exchange && ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE) == 0) {
    // After the exchange the prepared name holds the old data, so nothing is ever missing.
    old = fresh;  // the old data folder took the prepared folder's name
  } else {
    // EINVAL and ENOSYS mean the exchange is not supported here and the two-rename fallback runs;
    // any other error throws with nothing moved.
    if (exchange && errno != EINVAL && errno != ENOSYS)
      throw std::runtime_error(lang.Text(kTextDataFolderNotReplaced, {data, std::strerror(errno)}));
    // A file system without the exchange: two renames, the first undone on failure.
    std::string pattern = project + kOldPrefix + "XXXXXX";
    // mkdtemp followed by rmdir reserves a unique free name that the data folder is then renamed
    // onto.
    if (!::mkdtemp(pattern.data()) || ::rmdir(pattern.c_str()) != 0 || ::rename(data.c_str(), pattern.c_str()) != 0)
      throw std::runtime_error(lang.Text(kTextDataFolderNotReplaced, {data, std::strerror(errno)}));
    old = pattern;
    StopPoint("restore-moved-aside");
    // Between these renames there is no data folder; TidyProjectFolder handles a kill at this
    // point.
    if (::rename(fresh.c_str(), data.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      ::rename(old.c_str(), data.c_str());
      throw std::runtime_error(lang.Text(kTextRestoredNotPlaced, {why}));
    }
  }
  try {
    // Syncing the project folder writes the renames' directory entries; a failure is ignored
    // because the swap itself has already happened.
    SyncFile(project, true);
  } catch (const std::exception&) {
    // The renames are done; the folder's own entry reaches the disk with the next write.
  }
  StopPoint("restore-swapped");
  return old;
}

// An empty old means there was no data folder before, so the restored one is simply removed.
void UndoRestoreSwap(const std::string& old, const std::string& dataDir) {
  const std::string data = NoSlash(dataDir);
  std::error_code ec;
  if (old.empty()) {
    fs::remove_all(data, ec);
    return;
  }
  // Exchanging back puts the old data in place atomically; the restored data then sits under the
  // old name and is deleted.
  if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, data.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(old, ec);  // the restored folder, now under the old one's name
    return;
  }
  // Without the exchange the restored folder is renamed aside first; if that fails, the rename of
  // the old folder below usually fails too and throws.
  std::string pattern = ProjectFolderOf(dataDir) + kPreparedPrefix + "XXXXXX";
  if (::mkdtemp(pattern.data()) && ::rmdir(pattern.c_str()) == 0 && ::rename(data.c_str(), pattern.c_str()) == 0)
    fs::remove_all(pattern, ec);
  if (::rename(old.c_str(), data.c_str()) != 0)
    throw std::runtime_error(lang.Text(kTextOldTablesNotBack, {old, std::strerror(errno)}));
}

// Subfolders of the old data folder that the restored folder lacks are moved across, so they
// survive the restore; then the old folder goes.
void FinishRestoreSwap(const std::string& old, const std::string& dataDir) {
  std::error_code ec;
  if (!old.empty()) {
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(old, ec))
      if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
    for (const auto& f : folders) {
      const fs::path target = fs::path(NoSlash(dataDir)) / f.filename();
      if (!Exists(target.string())) fs::rename(f, target, ec);
    }
    StopPoint("restore-finishing");
    fs::remove_all(old, ec);
  }
  // The mark is removed last: a kill before this leaves a marked data folder, and
  // TidyProjectFolder finishes the job.
  fs::remove(dataDir + kRestoredMark, ec);
}

// The prepared folder is deleted only on failures up to the swap. If opening fails, the swap is
// undone, and when the undo fails too, both messages are joined with CRLF.
void RestoreBackup(const std::string& archivePath, const TRestorePlan& plan,
                   const std::function<void(const std::string& folder)>& checkTables,
                   const std::function<void()>& openAll) {
  TidyProjectFolder(ProjectFolderOf(plan.dataDir));
  const std::string prepared = PrepareRestore(archivePath, plan);
  std::string old;
  try {
    if (checkTables) checkTables(prepared);
    old = SwapInRestored(prepared, plan.dataDir);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(prepared, ec);
    throw;
  }
  try {
    if (openAll) openAll();
  } catch (const std::exception& e) {
    try {
      UndoRestoreSwap(old, plan.dataDir);
    } catch (const std::exception& undoError) {
      throw std::runtime_error(std::string(e.what()) + "\r\n" + undoError.what());
    }
    throw;
  }
  FinishRestoreSwap(old, plan.dataDir);
}

// The data folder is always "<project>/data". The result reports whether a restore interrupted by
// a kill was finished or undone.
TRestoreRecovery TidyProjectFolder(const std::string& projectDirIn) {
  if (projectDirIn.empty()) return TRestoreRecovery::None;
  const std::string project = NoSlash(projectDirIn) + "/";
  const std::string data = project + "data";
  TRestoreRecovery result = TRestoreRecovery::None;
  std::vector<std::string> hidden = RestoreFolders(project);
  std::error_code ec;
  auto marked = [](const std::string& folder) { return Exists(folder + "/" + kRestoredMark); };
  if (!hidden.empty()) {
    if (!Exists(data)) {
      // Killed between the two renames (or an undo's): a complete restored folder
      // goes in place, else the old one goes back.
      std::string whole;
      // Among several candidates the last in sorted order wins; a marked folder beats an old-data
      // folder.
      for (const auto& h : hidden)
        if (marked(h)) whole = h;
      if (whole.empty())
        for (const auto& h : hidden)
          if (StartsWith(fs::path(h).filename().string(), kOldPrefix)) whole = h;
      if (!whole.empty() && ::rename(whole.c_str(), data.c_str()) == 0) {
        // A marked folder in place means the restore completed; an unmarked one means the old data
        // came back.
        result = marked(data) ? TRestoreRecovery::Finished : TRestoreRecovery::Undone;
        hidden.erase(std::find(hidden.begin(), hidden.end(), whole));
      }
    }
    // With the restored data in place, every unmarked hidden folder is old data: its subfolders
    // are merged and it is removed; then the mark goes.
    if (IsRealDir(data) && marked(data)) {
      // The restored folder is in place: what is hidden is the old data folder.
      if (result == TRestoreRecovery::None) result = TRestoreRecovery::Finished;
      for (const auto& h : hidden)
        if (!marked(h)) FinishRestoreSwap(h, data + "/");
      FinishRestoreSwap({}, data + "/");
    } else if (IsRealDir(data)) {
      // The old data folder is in place: a restored folder that did not get there goes.
      for (const auto& h : hidden)
        if (marked(h) && result == TRestoreRecovery::None) result = TRestoreRecovery::Undone;
    }
    // Whatever hidden folders remain are deleted in any case.
    for (const auto& h : hidden) fs::remove_all(h, ec);
  } else if (IsRealDir(data) && marked(data)) {
    FinishRestoreSwap({}, data + "/");  // killed after the old folder went
  }
  // The depths follow the layout: none for the project folder, one level inside the data folder,
  // and three for backup/year/month.
  RemoveArchiveTemporaries(NoSlash(project), 0);
  if (IsRealDir(data)) RemoveArchiveTemporaries(data, 1);
  if (IsRealDir(project + "backup")) RemoveArchiveTemporaries(project + "backup", 3);
  return result;
}
