/*
 * Copies, moves, deletes and renames files and folders named in semicolon-separated path lists,
 * working through open folder descriptors and the *at calls so that nothing below the starting
 * folder is followed through a symbolic link. Execute splits FilesFrom and FilesTo, and
 * ExecutePaths hands each source to DeleteSource, CopySource or RenameSource; a last component
 * with * or ? is expanded by ListMatching within its folder. DeleteEntry and CopyEntry recurse
 * into folders. A failure does not stop the run: Fail keeps the first message, links and special
 * files met while copying go into skipped_, and names changed on collision go into mappings_.
 */
#include "files/amhfileop.h"

#include "common/uniquefd.h"
#include "files/fileops.h"
#include "files/ftw.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// A lone "/" is kept so the root stays a path; "//" becomes "/".
std::string StripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Only * and ? count; a name containing either is always taken as a mask, never literally.
bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// "a/b/c" -> ("a/b", "c"); "c" -> (".", "c"); "/c" -> ("/", "c").
std::pair<std::string, std::string> SplitLast(const std::string& path) {
  const std::string p = StripSlashes(path);
  const auto slash = p.rfind('/');
  if (slash == std::string::npos) return {".", p};
  return {slash == 0 ? "/" : p.substr(0, slash), p.substr(slash + 1)};
}

bool NameUsable(const std::string& name) {
  // Rejects names that would leave the folder or name it itself, e.g. ".." from "a/..".
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Opens a folder itself, never through a link at its last component (a trailing "/"
// would make the kernel follow one, hence the stripping).
int OpenDirNoFollow(const std::string& path) {
  return ::open(StripSlashes(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenDirAt(int dirFd, const std::string& name) {
  // The name is taken relative to dirFd; O_NOFOLLOW makes the open fail on a link instead of
  // entering it.
  return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The entries of an open folder but "." and "..", sorted so that runs repeat.
bool ListNames(int dirFd, std::vector<std::string>& names) {
  // A duplicate is read because closedir closes the descriptor it wraps while the caller keeps
  // dirFd; the duplicate shares dirFd's read position, hence the rewind.
  UniqueFd dup(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (!dup) return false;
  DIR* d = ::fdopendir(dup.get());
  if (!d) return false;
  dup.release();  // closedir closes it
  ::rewinddir(d);
  // readdir returns null both at the end and on error, told apart only by errno.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  const int err = errno;
  ::closedir(d);
  std::sort(names.begin(), names.end());
  // errno is restored after closedir and the sort so that the caller's Fail reports the read
  // error.
  errno = err;
  return err == 0;
}

bool LstatAt(int dirFd, const std::string& name, struct stat& st) {
  // Describes a link itself rather than its target.
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Creates a folder with its missing parents and opens it (not through a link).
int EnsureDir(const std::string& path) {
  // The result of ForceDirectories is not checked; any failure there shows only through the open
  // below.
  gen::ForceDirectories(StripSlashes(path));
  return OpenDirNoFollow(path);
}

std::string Join(const std::string& folder, const std::string& name) {
  // "." is dropped so that messages show "x" rather than "./x".
  if (folder.empty() || folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

unsigned FileOpFlagValue(TFileOpFlag flag) {
  switch (flag) {
    case TFileOpFlag::fofAllowUndo: return 0x40;
    case TFileOpFlag::fofConfirmMouse: return 0x2;
    case TFileOpFlag::fofFilesOnly: return 0x80;
    case TFileOpFlag::fofMultiDestFiles: return 0x1;
    case TFileOpFlag::fofNoConfirmation: return 0x10;
    case TFileOpFlag::fofNoConfirmMkDir: return 0x200;
    case TFileOpFlag::fofRenameOnCollision: return 0x8;
    case TFileOpFlag::fofSilent: return 0x4;
    case TFileOpFlag::fofSimpleProgress: return 0x100;
    case TFileOpFlag::fofWantMappingHandle: return 0x20;
  }
  return 0;
}

unsigned TAMHFileOp::ShellFlags() const {
  unsigned v = 0;
  // Tests every enum value from 0 up to fofWantMappingHandle and ORs in the bit of each flag
  // contained.
  for (int f = 0; f <= static_cast<int>(TFileOpFlag::fofWantMappingHandle); ++f)
    if (Flags.Contains(static_cast<TFileOpFlag>(f))) v |= FileOpFlagValue(static_cast<TFileOpFlag>(f));
  return v;
}

// Empty pieces are dropped and nothing is trimmed: "a;;b;" gives "a" and "b", "" gives nothing.
std::vector<std::string> TAMHFileOp::SplitPaths(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(';', start), list.size());
    if (end > start) out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool TAMHFileOp::Fail(const std::string& what, int err) { return Fail(what + ": " + std::strerror(err)); }

bool TAMHFileOp::Fail(const std::string& text) {
  // Only the first message is kept, so later follow-on errors do not hide the cause; returning
  // false lets callers write return Fail(...).
  if (error_.empty()) error_ = text;
  return false;
}

bool TAMHFileOp::Execute() { return ExecutePaths(SplitPaths(FilesFrom), SplitPaths(FilesTo)); }

bool TAMHFileOp::ExecutePaths(const std::vector<std::string>& sources, const std::vector<std::string>& targets) {
  // Clears what an earlier run left behind.
  error_.clear();
  skipped_.clear();
  mappings_.clear();
  if (sources.empty()) return Fail("No source given");
  if (Operation != TFileOp::foDelete && targets.empty()) return Fail("No target given");
  bool ok = true;
  for (size_t i = 0; i < sources.size(); ++i) {
    // With fofMultiDestFiles, source i goes to target i while targets last and to targets[0]
    // after; without it every source goes to targets[0]. E.g. sources a;b;c with targets x;y give
    // a to x, b to y, c to x.
    const bool own = Flags.Contains(TFileOpFlag::fofMultiDestFiles) && i < targets.size();
    const std::string target = targets.empty() ? std::string() : own ? targets[i] : targets[0];
    switch (Operation) {
      // Putting ok last makes every source run even after a failure.
      case TFileOp::foDelete: ok = DeleteSource(sources[i]) && ok; break;
      case TFileOp::foCopy: ok = CopySource(sources[i], target, false) && ok; break;
      case TFileOp::foMove: ok = CopySource(sources[i], target, true) && ok; break;
      // A rename pairs source i with target i whenever there is one, whatever the flags.
      case TFileOp::foRename: ok = RenameSource(sources[i], targets.size() > i ? targets[i] : target) && ok; break;
    }
  }
  return ok && error_.empty();
}

// ---------------------------------------------------------------- delete

bool TAMHFileOp::DeleteEntry(int dirFd, const std::string& name, const std::string& shown) {
  struct stat st {};
  // A name already gone counts as deleted.
  if (!LstatAt(dirFd, name, st)) return errno == ENOENT ? true : Fail("Cannot delete '" + shown + "'", errno);
  // Anything that is not a folder, a link included, is unlinked itself, so a link to a folder
  // never leads into it.
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirFd, name.c_str(), 0) != 0) return Fail("Cannot delete '" + shown + "'", errno);
    return true;
  }
  UniqueFd sub(OpenDirAt(dirFd, name));
  if (!sub) return Fail("Cannot open folder '" + shown + "'", errno);
  std::vector<std::string> names;
  if (!ListNames(sub.get(), names)) return Fail("Cannot read folder '" + shown + "'", errno);
  bool ok = true;
  for (const std::string& n : names) ok = DeleteEntry(sub.get(), n, shown + "/" + n) && ok;
  // A folder is removed only when all its entries went; otherwise it stays with what is left.
  if (!ok) return false;
  if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) return Fail("Cannot remove folder '" + shown + "'", errno);
  return true;
}

bool TAMHFileOp::ListMatching(const std::string& folder, const std::string& mask, UniqueFd& dir,
                              std::vector<std::string>& names) {
  // dir keeps the folder open so the caller works on the same descriptor the names were read from.
  dir.reset(OpenDirNoFollow(folder));
  if (!dir) return Fail("Cannot open folder '" + folder + "'", errno);
  std::vector<std::string> all;
  if (!ListNames(dir.get(), all)) return Fail("Cannot read folder '" + folder + "'", errno);
  for (const std::string& n : all) {
    if (!FtwMatchesMask(n, mask)) continue;
    struct stat st {};
    // With fofFilesOnly, folders matching the mask are left out; an entry whose lstat fails is
    // kept.
    if (Flags.Contains(TFileOpFlag::fofFilesOnly) && LstatAt(dir.get(), n, st) && S_ISDIR(st.st_mode)) continue;
    names.push_back(n);
  }
  return true;
}

bool TAMHFileOp::DeleteSource(const std::string& source) {
  const auto [folder, last] = SplitLast(source);
  std::vector<std::string> names;
  UniqueFd dir;
  if (HasWildcard(last)) {
    if (!ListMatching(folder, last, dir, names)) return false;
  } else {
    if (!NameUsable(last)) return Fail("Cannot delete '" + source + "': not a file or folder name");
    // The parent folder is the caller's path; from here on nothing is followed.
    dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return Fail("Cannot open folder '" + folder + "'", errno);
    struct stat st {};
    // A missing single source is an error, unlike an entry that vanishes during recursion.
    if (!LstatAt(dir.get(), last, st)) return Fail("Cannot delete '" + source + "'", errno);
    names.push_back(last);
  }
  bool ok = true;
  for (const std::string& n : names) {
    const std::string shown = Join(folder, n);
    // With fofAllowUndo each match is moved to the trash by its path, and nothing is deleted.
    if (Flags.Contains(TFileOpFlag::fofAllowUndo)) {
      if (!QFile::moveToTrash(QString::fromStdString(shown))) ok = Fail("Cannot move '" + shown + "' to the trash");
      continue;
    }
    ok = DeleteEntry(dir.get(), n, shown) && ok;
  }
  return ok;
}

// ---------------------------------------------------------------- copy and move

std::string TAMHFileOp::FreeName(int dstDir, const std::string& name) {
  // "report.txt" becomes "report - Kopie.txt", then "report - Kopie (2).txt"; a leading dot is no
  // extension, so ".profile" gives ".profile - Kopie".
  const auto dot = name.rfind('.');
  const bool ext = dot != std::string::npos && dot > 0;
  const std::string stem = ext ? name.substr(0, dot) : name;
  const std::string tail = ext ? name.substr(dot) : std::string();
  for (int n = 1;; ++n) {
    const std::string candidate = stem + " - Kopie" + (n > 1 ? " (" + std::to_string(n) + ")" : "") + tail;
    struct stat st {};
    if (!LstatAt(dstDir, candidate, st)) return candidate;
  }
}

bool TAMHFileOp::CopyRegular(int srcDir, const std::string& name, int dstDir, const std::string& dstName,
                             const std::string& shownSrc, const std::string& shownDst) {
  // O_NOFOLLOW refuses a link, and the fstat checks the very file that will be read.
  UniqueFd in(::openat(srcDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) return Fail("Cannot read '" + shownSrc + "'", errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Fail("Cannot read '" + shownSrc + "'", errno);
  if (!S_ISREG(st.st_mode)) return Fail("Cannot copy '" + shownSrc + "': not a regular file");

  // Written under a temporary name beside the target, then renamed over it: the
  // target is either the old file or the complete copy, and a link there is replaced.
  std::string tmp;
  UniqueFd out;
  for (int n = 0; n < 100 && !out; ++n) {
    // The temporary name starts with ".~", keeps at most 200 characters of the target name and
    // adds the process id and a counter; O_EXCL skips taken names over up to 100 counters, and any
    // other error stops at once.
    tmp = ".~" + dstName.substr(0, 200) + "." + std::to_string(::getpid()) + "." + std::to_string(n);
    out.reset(::openat(dstDir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out && errno != EEXIST) break;
  }
  if (!out) return Fail("Cannot create '" + shownDst + "'", errno);
  // discard closes and removes the partial temporary file before recording the error.
  auto discard = [&](const std::string& what, int err) {
    out.reset();
    ::unlinkat(dstDir, tmp.c_str(), 0);
    return Fail(what, err);
  };
  switch (CopyData(in.get(), out.get())) {
    case TCopyResult::Ok: break;
    case TCopyResult::ReadFailed: return discard("Cannot read '" + shownSrc + "'", errno);
    case TCopyResult::WriteFailed: return discard("Cannot write '" + shownDst + "'", errno);
  }
  ::fchmod(out.get(), st.st_mode & 0777);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.get(), times);
  // Close is checked because a write error can surface only when the file is closed.
  if (!out.Close()) {
    const int err = errno;
    ::unlinkat(dstDir, tmp.c_str(), 0);
    return Fail("Cannot write '" + shownDst + "'", err);
  }
  // renameat puts the finished copy in place in one step; if it fails the temporary file is
  // removed.
  if (::renameat(dstDir, tmp.c_str(), dstDir, dstName.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dstDir, tmp.c_str(), 0);
    return Fail("Cannot create '" + shownDst + "'", err);
  }
  return true;
}

bool TAMHFileOp::CopyEntry(int srcDir, const std::string& name, int dstDir, const std::string& dstNameIn,
                           const std::string& shownSrc, const std::string& shownDstIn) {
  struct stat st {};
  if (!LstatAt(srcDir, name, st)) return Fail("Cannot read '" + shownSrc + "'", errno);
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    // Links and special files are neither followed nor copied.
    skipped_.push_back(shownSrc);
    return true;
  }
  std::string dstName = dstNameIn;
  std::string shownDst = shownDstIn;
  struct stat dt {};
  const bool exists = LstatAt(dstDir, dstName, dt);
  // A collision is any existing target under fofRenameOnCollision, otherwise one whose kind
  // differs from the source (folder against file); an existing link is no collision, as it gets
  // replaced. E.g. file x onto folder x fails without the flag and becomes "x - Kopie" with it.
  const bool collision = exists && (Flags.Contains(TFileOpFlag::fofRenameOnCollision) ||
                                    (S_ISDIR(st.st_mode) != S_ISDIR(dt.st_mode) && !S_ISLNK(dt.st_mode)));
  if (collision) {
    if (!Flags.Contains(TFileOpFlag::fofRenameOnCollision))
      return Fail("Cannot copy '" + shownSrc + "' onto '" + shownDst +
                  "': " + (S_ISDIR(dt.st_mode) ? "a folder of that name exists" : "a file of that name exists"));
    dstName = FreeName(dstDir, dstName);
    // The old name is cut off the end of the shown path: "out/x" with new name "x - Kopie" gives
    // "out/x - Kopie".
    const std::string newShown = shownDst.substr(0, shownDst.size() - dstNameIn.size()) + dstName;
    if (Flags.Contains(TFileOpFlag::fofWantMappingHandle)) mappings_.emplace_back(shownSrc, newShown);
    shownDst = newShown;
  }
  if (S_ISREG(st.st_mode)) return CopyRegular(srcDir, name, dstDir, dstName, shownSrc, shownDst);

  // A folder: merged into an existing folder of that name; a link there is replaced.
  if (exists && !collision && S_ISLNK(dt.st_mode) && ::unlinkat(dstDir, dstName.c_str(), 0) != 0)
    return Fail("Cannot replace '" + shownDst + "'", errno);
  // A new folder starts as 0700 so it can be filled; its mode is set from the source after its
  // contents.
  if ((!exists || collision || S_ISLNK(dt.st_mode)) && ::mkdirat(dstDir, dstName.c_str(), 0700) != 0)
    return Fail("Cannot create folder '" + shownDst + "'", errno);
  UniqueFd src(OpenDirAt(srcDir, name));
  if (!src) return Fail("Cannot open folder '" + shownSrc + "'", errno);
  UniqueFd dst(OpenDirAt(dstDir, dstName));
  if (!dst) return Fail("Cannot open folder '" + shownDst + "'", errno);
  std::vector<std::string> names;
  if (!ListNames(src.get(), names)) return Fail("Cannot read folder '" + shownSrc + "'", errno);
  bool ok = true;
  // A failing entry does not stop its siblings.
  for (const std::string& n : names)
    ok = CopyEntry(src.get(), n, dst.get(), n, shownSrc + "/" + n, shownDst + "/" + n) && ok;
  ::fchmod(dst.get(), (st.st_mode & 0777) | S_IRWXU);
  return ok;
}

bool TAMHFileOp::CopySource(const std::string& source, const std::string& target, bool move) {
  const auto [folder, last] = SplitLast(source);
  std::vector<std::string> names;
  std::string dstFolder;
  std::string dstName;  // for a single source: its name at the target
  UniqueFd src;
  if (HasWildcard(last)) {
    if (!ListMatching(folder, last, src, names)) return false;
    dstFolder = StripSlashes(target);
    // Checked only when the mask matched something, so an empty match never fails here.
    if (gen::PathIsInside(dstFolder, folder) && !names.empty())
      return Fail("Cannot copy '" + source + "' into '" + target + "': the target lies inside the source");
  } else {
    if (!NameUsable(last)) return Fail("Cannot copy '" + source + "': not a file or folder name");
    src.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!src) return Fail("Cannot open folder '" + folder + "'", errno);
    struct stat st {};
    if (!LstatAt(src.get(), last, st)) return Fail("Cannot copy '" + source + "'", errno);
    // A source given as a link is refused outright, while links inside folders are only skipped.
    if (S_ISLNK(st.st_mode)) return Fail("Cannot copy '" + source + "': it is a symbolic link");
    names.push_back(last);
    struct stat tt {};
    // The target is a folder to copy into when it ends in "/" or already is a folder, not a link
    // to one; otherwise its last component is the new name. E.g. "a/f" to "b/" gives "b/f", to
    // "b/g" gives "b/g".
    const bool intoFolder = (!target.empty() && target.back() == '/') ||
                            (::lstat(StripSlashes(target).c_str(), &tt) == 0 && S_ISDIR(tt.st_mode));
    if (intoFolder) {
      dstFolder = StripSlashes(target);
      dstName = last;
    } else {
      std::tie(dstFolder, dstName) = SplitLast(target);
      if (!NameUsable(dstName)) return Fail("Cannot copy '" + source + "' to '" + target + "': not a file name");
    }
    // Copying a folder into itself or below it is refused, e.g. "a" into "a/b".
    if (S_ISDIR(st.st_mode) && gen::PathIsInside(Join(dstFolder, dstName), source))
      return Fail("Cannot copy '" + source + "' into '" + target + "': the target lies inside the source");
  }
  // A mask that matched nothing is no error and creates no target folder.
  if (names.empty()) return true;
  UniqueFd dst(EnsureDir(dstFolder));
  if (!dst) return Fail("Cannot open folder '" + dstFolder + "'", errno);

  bool ok = true;
  for (const std::string& n : names) {
    const std::string to = dstName.empty() ? n : dstName;
    const std::string shownSrc = Join(folder, n);
    const std::string shownDst = Join(dstFolder, to);
    struct stat dt {};
    // A move first tries a plain rename, only onto a free name; if that fails, for example across
    // file systems, it falls back to copy and delete.
    if (move && !LstatAt(dst.get(), to, dt) && ::renameat(src.get(), n.c_str(), dst.get(), to.c_str()) == 0) continue;
    const size_t skippedBefore = skipped_.size();
    if (!CopyEntry(src.get(), n, dst.get(), to, shownSrc, shownDst)) {
      ok = false;
      continue;
    }
    // A move removes the source only when all of it arrived.
    if (move && skipped_.size() == skippedBefore) ok = DeleteEntry(src.get(), n, shownSrc) && ok;
  }
  return ok;
}

// ---------------------------------------------------------------- rename

bool TAMHFileOp::RenameSource(const std::string& source, const std::string& target) {
  const auto [folder, last] = SplitLast(source);
  if (!NameUsable(last) || HasWildcard(last)) return Fail("Cannot rename '" + source + "': not a file or folder name");
  std::string to = StripSlashes(target);
  // A bare new name stays in the source's folder: "a/x" renamed to "y" becomes "a/y", while "b/y"
  // is used as given.
  if (to.find('/') == std::string::npos) to = Join(folder, to);
  if (!gen::RenameNoReplace(StripSlashes(source), to))
    return Fail("Cannot rename '" + source + "' to '" + to + "'", errno);
  return true;
}
