#include "generator/layoutsets.h"

#include "common/asciicase.h"
#include "common/lang.h"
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
  for (const std::string& skipped : afo.Skipped())
    result.leftOut.push_back(skipped.rfind(setFolder, 0) == 0 ? skipped.substr(setFolder.size()) : skipped);

  // The complete copy takes the place of the old layout in one step; the old one
  // then sits in the new folder's place and goes.
  const std::string target = project + "template";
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
