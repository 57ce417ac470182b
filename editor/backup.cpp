#include "editor/backup.h"

#include "common/asciicase.h"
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

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// SQLite's side files: never archived, never restored.
bool IsJournal(const std::string& lowerName) {
  return EndsWith(lowerName, "-journal") || EndsWith(lowerName, "-wal") || EndsWith(lowerName, "-shm");
}

std::string NoSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string Canonical(const std::string& p) {
  std::error_code ec;
  const fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? p : c.string();
}

void SyncFile(const std::string& path, bool folder) {
  if (!SyncPath(path, folder)) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

std::string ProjectFolderOf(const std::string& dataDir) { return fs::path(NoSlash(dataDir)).parent_path().string() + "/"; }

// Opens a table file and reads its schema: "" or the reason it cannot. Opened for
// writing, SQLite also rolls a hot journal back here.
std::string SchemaReadError(const std::string& path, int flags) {
  vkdb::SqliteConn db(path, flags);
  if (db.Ok() && sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
    return {};
  return db.Error();
}

// Opens a table file read-only and reads its schema; raises when it cannot.
void CheckTableFile(const std::string& path) {
  const std::string why = SchemaReadError(path, SQLITE_OPEN_READONLY);
  if (!why.empty())
    throw std::runtime_error("the table file " + fs::path(path).filename().string() + " cannot be read: " + why);
}

void CopyStandardAttributes(const std::string& stdbDir, const std::string& folder) {
  // The attribute pictures table is one file here; its journal would belong to the old one.
  std::error_code ec;
  fs::remove(folder + "attributs.db-journal", ec);
  fs::copy_file(stdbDir + "attributs.db", folder + "attributs.db", fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::runtime_error("cannot copy the standard attribute pictures: " + ec.message());
}

// Adds the standard content records whose ids the restored content table lacks.
void MergeStandardContents(const std::string& stdbDir, const std::string& folder) {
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

}  // namespace

std::string AutoBackupArchive(const std::string& projectDir, int year, int month, int day) {
  const std::string y = std::to_string(year), m = std::to_string(month), d = std::to_string(day);
  return projectDir + "backup/" + y + "/" + m + "/" + y + "_" + m + "_" + d + ".zip";
}

std::vector<std::string> BackupFileNames(const std::string& dataDir, const std::string& exclude) {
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
  if (ec) throw std::runtime_error("cannot read the folder " + dataDir + ": " + ec.message());
  std::sort(names.begin(), names.end(), AsciiILessStable);
  return names;
}

void RecoverTableFile(const std::string& path) {
  const std::string why = SchemaReadError(path, SQLITE_OPEN_READWRITE);
  if (!why.empty()) throw std::runtime_error("the table file " + path + " cannot be recovered: " + why);
}

void WriteBackupArchive(const std::string& dataDir, const std::string& archivePath) {
  std::error_code ec;
  if (!fs::is_directory(dataDir, ec)) throw std::runtime_error("the data folder " + dataDir + " is missing");
  const std::string folder = fs::path(archivePath).parent_path().string();
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create the folder " + folder + ": " + ec.message());

  std::vector<std::string> names = BackupFileNames(dataDir, archivePath);
  for (const auto& name : names)
    if (fs::exists(dataDir + name + "-journal", ec) || fs::exists(dataDir + name + "-wal", ec))
      RecoverTableFile(dataDir + name);
  if (names.empty()) throw std::runtime_error("the data folder " + dataDir + " holds no files");

  TMiniZip zip;
  zip.PrivateArchive = true;  // the ftp table holds the upload password
  zip.SetZipFile(archivePath);
  for (const auto& name : names)
    if (zip.AddFile(dataDir + name, name) != 0) {
      const std::string why = zip.LastError();
      zip.AbandonZip();
      throw std::runtime_error(why);
    }
  if (zip.CloseZip() != 0) throw std::runtime_error(zip.LastError());
}

bool BackupArchiveReadable(const std::string& archivePath, std::string& why) {
  TMiniZip zip;
  zip.SetUnzipFile(archivePath);
  std::vector<TZipEntryInfo> entries;
  if (!zip.ListEntries(entries)) {
    why = zip.LastError();
    return false;
  }
  if (entries.empty()) {
    why = archivePath + " holds no files";
    return false;
  }
  return true;
}

std::string PrepareRestore(const std::string& archivePath, const TRestorePlan& plan) {
  std::string pattern = ProjectFolderOf(plan.dataDir) + ".restore-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    throw std::runtime_error("cannot create a folder beside " + plan.dataDir + ": " + std::strerror(errno));
  const std::string folder = pattern + "/";
  try {
    TMiniZip zip;
    zip.UzWithoutPath = true;
    zip.UzOverwrite = true;
    zip.SetUnzipFile(archivePath);
    if (!zip.UnzipAll(folder)) throw std::runtime_error(zip.LastError());
    zip.SetUnzipFile({});

    std::error_code ec;
    std::vector<std::string> tables;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      const std::string lower = AsciiLower(name);
      if (IsJournal(lower)) fs::remove(e.path(), ec);  // a stale journal would "recover" a good table
      else if (EndsWith(lower, ".db") && e.is_regular_file()) tables.push_back(name);
    }
    if (!fs::exists(folder + "attributs.db")) CopyStandardAttributes(plan.stdbDir, folder);
    for (const auto& name : tables) CheckTableFile(folder + name);
    MergeStandardContents(plan.stdbDir, folder);
    fs::permissions(folder + "ftp.db", fs::perms(0600), ec);  // passwords: owner only
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file() && !e.is_symlink()) SyncFile(e.path().string(), false);
    SyncFile(folder, true);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    throw;
  }
  return folder;
}

std::string SwapInRestored(const std::string& prepared, const std::string& dataDir) {
  const std::string data = NoSlash(dataDir);
  std::string old;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(data, ec))) {
    std::string pattern = ProjectFolderOf(dataDir) + ".data-old-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a folder beside " + data);
    if (::rename(data.c_str(), pattern.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      fs::remove(pattern, ec);
      throw std::runtime_error("cannot move " + data + " aside: " + why);
    }
    old = pattern;
  }
  if (::rename(NoSlash(prepared).c_str(), data.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    if (!old.empty()) ::rename(old.c_str(), data.c_str());
    throw std::runtime_error("cannot put the restored tables in place: " + why);
  }
  try {
    SyncFile(ProjectFolderOf(dataDir), true);
  } catch (const std::exception&) {
    // The renames are done; the folder's own entry reaches the disk with the next write.
  }
  return old;
}

void UndoRestoreSwap(const std::string& old, const std::string& dataDir) {
  const std::string data = NoSlash(dataDir);
  std::string pattern = ProjectFolderOf(dataDir) + ".restore-failed-XXXXXX";
  std::error_code ec;
  if (::mkdtemp(pattern.data()) && ::rename(data.c_str(), pattern.c_str()) == 0) fs::remove_all(pattern, ec);
  if (!old.empty() && ::rename(old.c_str(), data.c_str()) != 0)
    throw std::runtime_error("cannot put the old tables back from " + old + ": " + std::strerror(errno));
}

void FinishRestoreSwap(const std::string& old, const std::string& dataDir) {
  if (old.empty()) return;
  std::error_code ec;
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(old, ec))
    if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
  for (const auto& f : folders) {
    const fs::path target = fs::path(NoSlash(dataDir)) / f.filename();
    if (!fs::exists(fs::symlink_status(target, ec))) fs::rename(f, target, ec);
  }
  fs::remove_all(old, ec);
}
