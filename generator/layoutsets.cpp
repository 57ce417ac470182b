#include "generator/layoutsets.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/uniquefd.h"
#include "database/dataset.h"
#include "files/amhfileop.h"
#include "files/fileops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The project folder as it really is: the user may keep it behind a link; from there
// on nothing is followed. Empty when it is no folder.
std::string RealProjectFolder(const std::string& project) {
  char* real = ::realpath(project.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  struct stat st {};
  if (::stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return out.back() == '/' ? out : out + "/";
}

bool IsRealDir(const std::string& path) {
  struct stat st {};
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Deletes a folder with everything in it; "" when it is gone, else why not.
std::string DeleteTree(const std::string& path) {
  TAMHFileOp afo;
  afo.Operation = TFileOp::foDelete;
  return afo.ExecutePaths({path}, {}) ? std::string() : afo.ErrorText();
}

// The text of a failed take-over, with the temporary folder it could not remove.
std::string WithLeftover(std::string text, const std::string& folder, const std::string& why) {
  if (!why.empty()) text += lang.Text(kTextTempFolderLeftOver, {folder, why});
  return text;
}

// The bytes of a regular file, not read through a link. false with why empty: there is
// no such file; false with why set: it is there but cannot be read.
bool ReadRegularFile(const std::string& path, std::string& bytes, std::string& why) {
  why.clear();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    why = std::strerror(errno);
    return false;
  }
  bytes.clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
}

// A text as its lines read: the legal text editor writes back what it shows with CR LF
// line ends, so a sample saved unchanged keeps its words but not its bytes.
std::string TextLinesOf(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      out += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      out += bytes[i];
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Whether bytes are the file rel as one of the layout sets in setsDir ships it (line
// ends aside): a text the owner never changed.
bool IsLayoutSample(const std::string& setsDir, const std::string& rel, const std::string& bytes) {
  std::vector<std::string> sets;
  if (DIR* d = ::opendir(setsDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && IsRealDir(setsDir + n)) sets.push_back(setsDir + n + "/");
    }
    ::closedir(d);
  }
  const std::string lines = TextLinesOf(bytes);
  std::string sample, why;
  for (const std::string& set : sets)
    if (ReadRegularFile(set + rel, sample, why) && TextLinesOf(sample) == lines) return true;
  return false;
}

// Writes an owner's text into the new layout copy, whole on the disk before the copy
// takes the old one's place; "" when done, else why not.
std::string WriteCarried(const std::string& path, const std::string& bytes, mode_t mode) {
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!gen::ForceDirectories(folder)) return std::strerror(errno);
  struct stat st {};
  // A link or a folder of the set in the text's place gives way; a link is not written through.
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0)
    return std::strerror(errno);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return std::strerror(errno);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::strerror(n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd.get(), mode & 0777) != 0 || ::fsync(fd.get()) != 0) return std::strerror(errno);
  if (!fd.Close()) return std::strerror(errno);
  return {};
}

// Carries the owner's texts of the old layout copy oldDir into the new copy fresh;
// raises ELayoutError (German) naming the text that could not be carried.
std::vector<std::string> CarryOwnerFiles(const std::string& oldDir, const std::string& fresh,
                                         const std::string& setsDir) {
  std::vector<std::string> carried;
  if (!IsRealDir(oldDir)) return carried;
  for (const TOwnerLayoutFile& f : kOwnerLayoutFiles) {
    const std::string old = oldDir + "/" + f.path;
    std::string bytes, why;
    if (!ReadRegularFile(old, bytes, why)) {
      if (why.empty()) continue;  // the old copy has no such text
      throw ELayoutError(lang.Text(kTextOwnerTextNotCarried, {lang.Text(f.caption), old, why}));
    }
    if (IsLayoutSample(setsDir, f.path, bytes)) continue;
    struct stat st {};
    ::stat(old.c_str(), &st);
    why = WriteCarried(fresh + "/" + f.path, bytes, st.st_mode ? st.st_mode : 0644);
    if (!why.empty()) throw ELayoutError(lang.Text(kTextOwnerTextNotCarried, {lang.Text(f.caption), old, why}));
    carried.push_back(f.path);
  }
  return carried;
}

constexpr const char* FreshPrefix = ".template-neu-";
constexpr const char* OldPrefix = ".template-alt-";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void RemoveStaleLayoutCopies(const std::string& projectDirIn) {
  const std::string projectDir = Trimmed(projectDirIn);
  if (projectDir.empty() || projectDir.front() != '/') return;
  const std::string project = RealProjectFolder(projectDir);
  if (project.empty()) return;
  std::vector<std::string> fresh, old;
  if (DIR* d = ::opendir(project.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (StartsWith(n, FreshPrefix))
        fresh.push_back(n);
      else if (StartsWith(n, OldPrefix))
        old.push_back(n);
    }
    ::closedir(d);
  }
  // A take-over ended between its two renames: the old layout goes back in its place.
  const std::string target = project + "template";
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 && errno == ENOENT && old.size() == 1 && IsRealDir(project + old[0]) &&
      gen::RenameNoReplace(project + old[0], target))
    old.clear();
  for (const auto* names : {&fresh, &old})
    for (const std::string& n : *names)
      if (IsRealDir(project + n)) DeleteTree(project + n);
}

namespace {
const char* const kPreviewNames[] = {"preview.gif", "preview.jpg", "preview.jpeg", "preview.bmp"};
}

bool IsLayoutPreviewName(const std::string& name) {
  for (const char* preview : kPreviewNames)
    if (AsciiIEquals(name, preview)) return true;
  return false;
}

std::string LayoutPreviewFile(const std::string& setDir) {
  std::string folder = setDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (const char* name : kPreviewNames) {
    const std::string found = FindFileNoCase(folder, name);
    if (!found.empty() && gen::IsRegularFile(found)) return found;
  }
  return {};
}

TLayoutTakeOver TakeOverLayoutSet(const std::string& setDir, const std::string& projectDirIn) {
  const std::string projectDir = Trimmed(projectDirIn);
  if (projectDir.empty() || projectDir.front() != '/') throw ELayoutError(lang.Text(kTextLayoutNeedsProject));
  const std::string project = RealProjectFolder(projectDir);
  if (project.empty()) throw ELayoutError(lang.Text(kTextProjectFolderMissing, {projectDir}));
  if (!IsRealDir(setDir)) throw ELayoutError(lang.Text(kTextLayoutMissing, {setDir}));

  // What an interrupted take-over left behind goes first.
  RemoveStaleLayoutCopies(project);

  std::string fresh = project + FreshPrefix + "XXXXXX";
  if (!::mkdtemp(fresh.data())) throw ELayoutError(lang.Text(kTextFolderNotWritable, {project, std::strerror(errno)}));

  TAMHFileOp afo;
  afo.Operation = TFileOp::foCopy;
  afo.Flags = {TFileOpFlag::fofNoConfirmation, TFileOpFlag::fofNoConfirmMkDir, TFileOpFlag::fofSilent};
  const std::string setFolder = setDir.back() == '/' ? setDir : setDir + "/";
  // The paths go in whole: a ";" in a folder name must not split them.
  if (!afo.ExecutePaths({setFolder + "*.*"}, {fresh + "/"})) {
    const std::string why = afo.ErrorText();
    throw ELayoutError(WithLeftover(lang.Text(kTextLayoutNotCopied, {why}), fresh, DeleteTree(fresh)));
  }
  ::chmod(fresh.c_str(), 0755);
  TLayoutTakeOver result;
  const std::string target = project + "template";
  try {
    std::string sets = setFolder.substr(0, setFolder.size() - 1);
    sets = sets.substr(0, sets.rfind('/') + 1);
    result.carried = CarryOwnerFiles(target, fresh, sets);
  } catch (const ELayoutError& e) {
    throw ELayoutError(WithLeftover(e.what(), fresh, DeleteTree(fresh)));
  }
  for (const std::string& skipped : afo.Skipped())
    result.leftOut.push_back(skipped.rfind(setFolder, 0) == 0 ? skipped.substr(setFolder.size()) : skipped);

  // The complete copy takes the place of the old layout in one step; the old one
  // then sits in the new folder's place and goes.
  auto refuse = [&](int err, int textId) {
    throw ELayoutError(WithLeftover(lang.Text(textId, {target, std::strerror(err)}), fresh, DeleteTree(fresh)));
  };
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (!gen::RenameNoReplace(fresh, target)) refuse(errno, kTextTemplateFolderNotCreated);
    return result;
  }
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) refuse(err, kTextTemplateFolderNotReplaced);
    // A file system without the exchange: two renames, the first undone on failure.
    std::string old = project + OldPrefix + "XXXXXX";
    if (!::mkdtemp(old.data()) || ::rmdir(old.c_str()) != 0 || ::rename(target.c_str(), old.c_str()) != 0)
      refuse(errno, kTextTemplateFolderNotReplaced);
    if (::rename(fresh.c_str(), target.c_str()) != 0) {
      const int e = errno;
      ::rename(old.c_str(), target.c_str());
      refuse(e, kTextTemplateFolderNotReplaced);
    }
    fresh = old;
  }
  const std::string why = DeleteTree(fresh);
  if (!why.empty()) {
    result.notRemoved = fresh;
    result.removalError = why;
  }
  return result;
}

std::string DescribeCarried(const TLayoutTakeOver& result) {
  if (result.carried.empty()) return {};
  std::string names;
  for (const TOwnerLayoutFile& f : kOwnerLayoutFiles)
    for (const std::string& c : result.carried)
      if (c == f.path) names += (names.empty() ? "" : ", ") + lang.Text(f.caption);
  return lang.Text(kTextOwnerTextsCarried, {names});
}

std::string DescribeTakeOver(const TLayoutTakeOver& result) {
  std::string text;
  if (!result.leftOut.empty()) {
    text += lang.Text(kTextLayoutFilesLeftOut);
    constexpr size_t kShown = 20;
    for (size_t i = 0; i < result.leftOut.size() && i < kShown; ++i) text += "  " + result.leftOut[i] + "\r\n";
    if (result.leftOut.size() > kShown)
      text += lang.Text(kTextAndMore, {std::to_string(result.leftOut.size() - kShown)});
  }
  if (!result.notRemoved.empty()) text += lang.Text(kTextOldLayoutNotRemoved, {result.notRemoved, result.removalError});
  return text;
}
