#include "office/officefile.h"

#include "common/lang.h"
#include "common/stoppoint.h"
#include "common/textfile.h"
#include "common/uniquefd.h"
#include "office/sheet.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  try {
    WriteFileReplacing(path, bytes);
  } catch (const std::runtime_error& e) {
    throw EOfficeError(e.what());
  }
}

TTempBeside::TTempBeside(const std::string& destination, const std::string& extension) : dest_(destination) {
  std::string tmpl =
      TempPatternBeside(QFileInfo(QString::fromStdString(destination)).absoluteFilePath().toStdString()) + extension;
  UniqueFd fd(::mkstemps(tmpl.data(), static_cast<int>(extension.size())));
  if (!fd) throw EOfficeError(lang.Text(kTextFileNotCreatedWhy, {destination, std::strerror(errno)}));
  temp_ = tmpl;
  // The libraries write into this file as it is, so it takes its final rights now.
  if (::fchmod(fd.get(), ReplacingFileMode(destination)) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temp_.c_str());
    throw EOfficeError(lang.Text(kTextFileNotCreatedWhy, {destination, why}));
  }
}

TTempBeside::~TTempBeside() {
  if (!done_) std::remove(temp_.c_str());
}

void TTempBeside::Commit() {
  StopPoint("office-file-written");
  // The data reaches the disk before the name points at it.
  if (!SyncPath(temp_) || std::rename(temp_.c_str(), dest_.c_str()) != 0)
    throw EOfficeError(lang.Text(kTextFileNotWritten, {dest_, std::strerror(errno)}));
  done_ = true;
}

TFileBatch::~TFileBatch() { Release(); }

int TFileBatch::FolderOf(const std::string& path, std::string& leaf) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty()) throw EOfficeError(lang.Text(kTextNoFileName, {path}));
  for (size_t i = 0; i < folders_.size(); ++i)
    if (folders_[i].path == folder) return static_cast<int>(i);
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The names already there, read once, on a descriptor of their own.
  UniqueFd listed(fd ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
  DIR* d = listed ? ::fdopendir(listed.get()) : nullptr;
  if (!d) throw EOfficeError(lang.Text(kTextFolderNotOpenedWhy, {folder, std::strerror(errno)}));
  listed.release();  // closed with the listing
  std::unordered_set<std::string> present;
  while (const dirent* e = ::readdir(d)) present.insert(e->d_name);
  ::closedir(d);
  folders_.push_back({folder, std::move(fd), std::move(present)});
  return static_cast<int>(folders_.size() - 1);
}

void TFileBatch::Add(const std::string& path, std::string_view bytes) {
  std::string leaf;
  const int folder = FolderOf(path, leaf);
  const int dir = folders_[static_cast<size_t>(folder)].fd.get();
  // Names of our own beside the target (hidden, this process's id and a count), made
  // with O_EXCL: each file costs an open, its writes, a close and later a rename.
  const std::string stem = TempStemBeside(leaf);
  std::string temp;
  UniqueFd fd;
  do {
    temp = stem + std::to_string(++counter_);
    fd.reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  } while (!fd && errno == EEXIST);
  auto fail = [&](bool made) {
    const std::string why = std::strerror(errno);
    if (made) ::unlinkat(dir, temp.c_str(), 0);
    throw EOfficeError(lang.Text(kTextFileNotWritten, {path, why}));
  };
  if (!fd) fail(false);
  // A new file has the user's usual rights from the open; one that is replaced keeps its own.
  // Only names the folder held when the batch came to it can be replaced: a stat of
  // each new name would cost as much as half its open.
  struct stat st {};
  const std::unordered_set<std::string>& present = folders_[static_cast<size_t>(folder)].present;
  const bool replaces =
      present.count(leaf) != 0 && ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  if ((replaces && ::fchmod(fd.get(), st.st_mode & 07777) != 0) || !WriteAll(fd.get(), bytes) || !fd.Close())
    fail(true);
  if (auto it = index_.find(path); it != index_.end()) {
    TEntry& e = entries_[it->second];
    ::unlinkat(dir, e.temp.c_str(), 0);
    e.temp = std::move(temp);
    return;
  }
  index_.emplace(path, entries_.size());
  entries_.push_back({std::move(leaf), std::move(temp), folder});
}

void TFileBatch::Sync() {
  // One flush of the file system for all files, not one per file: a sync per file
  // costs a journal commit each.
  for (const TFolder& f : folders_)
    if (::syncfs(f.fd.get()) != 0)
      throw EOfficeError(lang.Text(kTextFolderFilesNotWritten, {f.path, std::strerror(errno)}));
}

void TFileBatch::Commit() {
  for (TEntry& e : entries_) {
    if (e.named) continue;
    const TFolder& f = folders_[static_cast<size_t>(e.folder)];
    if (::renameat(f.fd.get(), e.temp.c_str(), f.fd.get(), e.leaf.c_str()) != 0) {
      const std::string why = std::strerror(errno);
      const std::string path = f.path + e.leaf;
      Remove();
      throw EOfficeError(lang.Text(kTextFileNotWritten, {path, why}));
    }
    e.named = true;
  }
  for (const TFolder& f : folders_) ::fsync(f.fd.get());
}

void TFileBatch::Remove() noexcept {
  for (TEntry& e : entries_) {
    const TFolder& f = folders_[static_cast<size_t>(e.folder)];
    ::unlinkat(f.fd.get(), e.named ? e.leaf.c_str() : e.temp.c_str(), 0);
    e.named = false;
  }
  entries_.clear();
  index_.clear();
  // Nothing of the batch is left there: the folders are not held open either (a disk
  // that filled up can be taken away).
  folders_.clear();
}

void TFileBatch::Release() noexcept {
  for (const TEntry& e : entries_)
    if (!e.named) ::unlinkat(folders_[static_cast<size_t>(e.folder)].fd.get(), e.temp.c_str(), 0);
  entries_.clear();
  index_.clear();
  folders_.clear();
}

std::string ReadFileWhole(const std::string& path, long long maxBytes) {
  QFile f(QString::fromStdString(path));
  if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
    throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  if (f.size() > maxBytes) throw EOfficeError(lang.Text(kTextFileTooLarge, {path}));
  const QByteArray b = f.readAll();
  if (b.size() != f.size()) throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  return b.toStdString();
}
