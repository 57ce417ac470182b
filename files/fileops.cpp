#include "files/fileops.h"

#include "common/uniquefd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace gen {

namespace {

[[noreturn]] void RaiseCannotCreate(const std::string& path, int e) {
  throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(e));
}

[[noreturn]] void RaiseWriteError(const std::string& path, int e) {
  throw std::runtime_error("Write error on file \"" + path + "\". " + std::strerror(e));
}

// Existing target that we must not replace: a folder, a read-only file, or no file at
// all (a FIFO, a device).
bool targetRefused(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) != 0;
  return !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR);
}

}  // namespace

bool DeleteFileKeepReadOnly(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RemoveEmptyDir(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::create_directories(path, ec);
  return !ec && fs::is_directory(path, ec);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The copy itself: "" when it succeeded, else the reason.
std::string copyFile(const std::string& from, const std::string& to) {
  // Not blocking: a FIFO would wait for its other end in open() before it could be
  // refused (a regular file reads and writes the same either way).
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!in) return std::strerror(errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "Not a regular file";
  if (targetRefused(to)) {
    struct stat t {};
    if (::lstat(to.c_str(), &t) != 0) return std::strerror(errno);
    if (S_ISDIR(t.st_mode)) return "A folder of that name is in the way";
    if (S_ISREG(t.st_mode)) return "The target file is read-only";
    return S_ISLNK(t.st_mode) ? "The link in its place cannot be removed" : "The target is not a regular file";
  }
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!out) return std::strerror(errno);
  if (CopyData(in.get(), out.get()) != TCopyResult::Ok) return std::strerror(errno);
  // The close is where some file systems report that the data did not fit.
  if (!out.Close()) return std::strerror(errno);
  return {};
}

}  // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) { return copyFile(from, to).empty(); }

void CopyFileChecked(const std::string& from, const std::string& to) {
  const std::string reason = copyFile(from, to);
  if (!reason.empty()) throw std::runtime_error("Cannot copy file \"" + from + "\" to \"" + to + "\". " + reason);
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace flag: link() refuses an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

bool PathIsInside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(fs::absolute(folder), ec);
  if (ec) return false;
  auto pi = p.begin(), fi = f.begin();
  bool same = true;
  for (; same && fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // the trailing "/" of a folder
    while (pi != p.end() && pi->empty()) ++pi;
    if (pi == p.end() || *pi != *fi) same = false;
  }
  if (same) return true;
  // The same folder under another name (another letter case where the file system
  // ignores case, a hard-linked mount): compare the folders themselves.
  struct stat fst {};
  if (::stat(f.c_str(), &fst) != 0) return false;
  for (fs::path a = p; !a.empty(); a = a.parent_path()) {
    struct stat ast {};
    if (::stat(a.c_str(), &ast) == 0 && ast.st_dev == fst.st_dev && ast.st_ino == fst.st_ino) return true;
    if (a == a.parent_path()) break;
  }
  return false;
}

void TPageFile::Open(const std::string& path) {
  Close();
  path_ = path;
  // A new file needs no look first (an emptied output folder holds none): only a name
  // that is taken is checked before it is written over.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd && errno == EEXIST) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) throw std::runtime_error("Cannot create file \"" + path + "\". Not a regular file");
      if (!(st.st_mode & S_IWUSR)) RaiseCannotCreate(path, EACCES);
    }
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
  if (!fd) RaiseCannotCreate(path, errno);
  fd_ = std::move(fd);
}

void TPageFile::Write(std::string_view text) {
  if (!fd_) throw std::runtime_error("File not open: \"" + path_ + "\"");
  if (!WriteAll(fd_.get(), text)) {
    const int e = errno;
    Discard();
    RaiseWriteError(path_, e);
  }
}

void TPageFile::Close() {
  if (!fd_) return;
  // Some file systems say only at the close that the data did not fit.
  if (!fd_.Close()) RaiseWriteError(path_, errno);
}

void TPageFile::Discard() { fd_.reset(); }

namespace {

// The file written nameless in its folder and given its name only when whole, so that
// a run killed halfway leaves no cut-off picture (a later run into the same folder
// keeps the files it finds). False when the file system has no nameless files.
bool WriteWholeThenName(const std::string& path, std::string_view bytes, bool& created) {
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
  if (!fd) return false;
  if (!WriteAll(fd.get(), bytes)) RaiseWriteError(path, errno);
  // Named through /proc: linking a nameless file by its descriptor alone needs a
  // privilege a user does not have. Like O_EXCL, the link never replaces an entry.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) {
      created = false;
      return true;
    }
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) return false;  // no /proc
    RaiseCannotCreate(path, errno);
  }
  if (!fd.Close()) {
    const int e = errno;
    ::unlink(path.c_str());
    RaiseWriteError(path, e);
  }
  created = true;
  return true;
}

}  // namespace

bool WriteNewFile(const std::string& path, std::string_view bytes) {
  // No look first: the link and O_EXCL below refuse an existing name themselves.
  if (bool created = false; WriteWholeThenName(path, bytes, created)) return created;
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) {
    if (errno == EEXIST) return false;
    RaiseCannotCreate(path, errno);
  }
  if (!WriteAll(fd.get(), bytes) || !fd.Close()) {
    const int e = errno;
    fd.reset();
    ::unlink(path.c_str());
    RaiseWriteError(path, e);
  }
  return true;
}

}  // namespace gen
