/*
 * Execute clears the state of the last run and hands SourceFile and TargetFile to CopyFiles.
 * CopyFiles copies one file, or, for a source whose last part holds "*", one folder level in
 * case-insensitive name order, recursing into sub-folders when IncludeSubFolders is set.
 * CopyOneFile does the block copy, asks OnOverriding before replacing a target and reports
 * percentages through OnCopyProgress. Every error passes DoError, which marks the run failed. A
 * failed write also sets aborted_, so every level of the recursion stops at once.
 */
#include "editor/filecopy.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/uniquefd.h"
#include "common/uiport.h"
#include "files/fileops.h"
#include "files/ftw.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Both the buffer size and the unit of the progress estimate in CopyOneFile.
constexpr std::size_t kCopyBlock = 16384;

// A line break of the component's texts.
const std::string CR = "\r\n";

// An empty result also comes from "/x", which CopyFiles then lists as "/".
std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The same file under two names: the same resolved path, or the same file on disk.
bool SameFile(const std::string& a, const std::string& b) {
  // Equal strings match at once. When both exist, device and inode decide, which also catches hard
  // links and other spellings. Otherwise the resolved absolute paths are compared.
  if (a == b) return true;
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ec;
  const fs::path ca = fs::weakly_canonical(fs::absolute(a), ec);
  const fs::path cb = fs::weakly_canonical(fs::absolute(b), ec);
  return !ec && ca == cb;
}

// Truncates to a whole percent and caps at 100, because the per-block steps add up past 100 once
// the closing empty read is counted.
std::uint16_t Percent(double sum) { return static_cast<std::uint16_t>(std::min(100.0, std::trunc(sum))); }

}  // namespace

// The run counts as failed even without a handler, so Succeeded reports errors whose text went
// nowhere.
void TFileCopyNew::DoError(const std::string& text) {
  failed_ = true;
  if (OnError) OnError(*this, text);
}

// With ShowProgressOnMemo set, a missing Memo is itself an error and marks the run failed.
void TFileCopyNew::Log(const std::string& text) {
  if (!ShowProgressOnMemo) return;
  if (Memo)
    Memo(text);
  else
    DoError("Error : you must assign an exsisting TMemo to memo property," + CR +
            "before setting ShowProgressOnMemo = True");
}

void TFileCopyNew::Execute() {
  // Reset here so that Succeeded and Skipped describe this run only.
  failed_ = false;
  aborted_ = false;
  skipped_.clear();
  if (SourceFile.empty()) return DoError("I can't copy" + CR + "Source File name missing");
  if (TargetFile.empty()) return DoError("I can't copy" + CR + "Target File name missing");
  // After a failed write the one message said it all.
  if (!CopyFiles(SourceFile, TargetFile) && !aborted_)
    DoError("Execution failed :" + CR + CR + SourceFile + " -> " + TargetFile);
}

bool TFileCopyNew::CopyFiles(const std::string& source, const std::string& target) {
  // Without "*" the source is one file, and its line goes to Memo directly, whatever
  // ShowProgressOnMemo says.
  if (source.find('*') == std::string::npos) {
    const bool ok = CopyOneFile(source, target);
    if (Memo) Memo((ok ? "Ok - " : "failed - ") + source);
    if (!ok) failed_ = true;
    return ok;
  }
  const std::string mask = NamePart(source);
  const std::string sourceFolder = FolderPart(source);
  std::string targetFolder = FolderPart(target);
  // Only target's folder counts, with a slash ensured so names can be appended: "out/x.txt" gives
  // "out/".
  if (targetFolder.empty() || targetFolder.back() != '/') targetFolder += '/';

  // Entries sorted by name without regard to case, so that copies are repeatable.
  std::vector<std::string> names;
  // A folder that cannot be opened gives no names, and this level then reports success.
  if (DIR* d = ::opendir(sourceFolder.empty() ? "/" : sourceFolder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != ".." && FtwMatchesMask(n, mask)) names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end(), AsciiILessStable);

  bool result = true;
  for (const std::string& name : names) {
    const std::string sourceEntry = sourceFolder + "/" + name;
    const std::string targetEntry = targetFolder + name;
    std::error_code ec;
    // Created only for the first matching entry, so a mask that matches nothing creates no folder.
    if (!fs::is_directory(targetFolder, ec)) {
      fs::create_directories(targetFolder, ec);
      if (ec) {
        DoError("Error on creating " + targetFolder);
        return false;
      }
    }
    struct stat st {};
    // lstat, so a link is seen as a link and never as its target.
    if (::lstat(sourceEntry.c_str(), &st) != 0) continue;  // gone meanwhile
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      // A link is never followed out of the source tree, and a pipe or device never
      // opened (a pipe would wait for a writer for ever).
      skipped_.push_back(sourceEntry);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!IncludeSubFolders) continue;
      // Checked only when a sub-folder is met; the rest of this level is then abandoned.
      if (gen::PathIsInside(targetFolder, sourceFolder)) {
        DoError("ERROR : folder recursion" + CR + CR + "Can't copy !");
        result = false;
        break;
      }
      if (!fs::is_directory(targetEntry, ec)) {
        if (::mkdir(targetEntry.c_str(), 0700) != 0) {
          DoError("Error on creating " + targetEntry);
          // The level goes on after a sub-folder that cannot be created; DoError has already
          // marked the run failed.
          continue;
        }
      }
      // The copy keeps the folder's mode (the data folder stays private).
      ::chmod(targetEntry.c_str(), st.st_mode & 07777);
      // The recursion's result is ignored: only aborted_ stops the caller, and other failures show
      // in failed_ alone.
      CopyFiles(sourceEntry + "/" + mask, targetEntry + "/");
      if (aborted_) return false;
      continue;
    }
    if (CopyOneFile(sourceEntry, targetEntry)) {
      Log("Ok - " + sourceEntry);
    } else if (aborted_) {
      return false;
    } else {
      failed_ = true;
      result = false;
      Log("failed - " + sourceEntry);
      // A read error, a refused overwrite or a copy onto itself ends this level, but parent levels
      // go on with their next entries.
      break;
    }
  }
  return result;
}

bool TFileCopyNew::WriteFailed(const std::string& target) {
  // Taken first: unlink and DoError may change errno.
  const std::string why = std::strerror(errno);
  ::unlink(target.c_str());  // no half file left behind
  // Also keeps Execute from adding its general failure message.
  aborted_ = true;
  DoError(lang.Text(kTextCopyWriteFailed, {target, why}));
  return false;
}

bool TFileCopyNew::CopyOneFile(const std::string& source, const std::string& target) {
  // Checked before opening, since O_TRUNC on the target would empty the source.
  if (SameFile(source, target)) {
    DoError("Error !!!" + CR + "I can't copy " + source + " on itself");
    return false;
  }
  // Never blocks on a pipe; only a regular file is read.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // O_NONBLOCK lets a pipe open without waiting, and fstat then refuses anything that is not a
  // regular file; O_NOFOLLOW makes a link fail to open.
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Ui().Beep();
    DoError(source + " missing or corrupted or opened for exclusive use");
    return false;
  }
  // An empty file gives 0.01 blocks and a step of 10000, so its single empty read jumps to 100. A
  // 40000-byte file gives about 2.44 blocks and a step of about 40.96. Reads of 16384, 16384, 7232
  // and 0 bytes then give 40, 81, 100 and 100.
  const double blocks = st.st_size == 0 ? 0.01 : static_cast<double>(st.st_size) / kCopyBlock;
  const double step = 100.0 / blocks;
  double readSum = 0, writtenSum = 0;
  std::uint16_t readPct = 0, writtenPct = 0;

  struct stat tst {};
  // lstat, so an existing link counts as a target and is replaced instead of followed.
  if (::lstat(target.c_str(), &tst) == 0) {
    bool canOverride = false;
    currentTarget_ = target;
    if (OnOverriding) OnOverriding(*this, canOverride);
    currentTarget_.clear();
    // A refusal marks the run failed but sends no text to OnError.
    if (!canOverride) {
      failed_ = true;
      return false;
    }
    // A link in the target's place is replaced, never written through.
    if (S_ISLNK(tst.st_mode)) ::unlink(target.c_str());
  }
  // The copy keeps the source's permission bits (the ftp table stays private).
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (!out) {
    DoError("Error on creating " + target);
    return false;
  }
  ::fchmod(out.get(), st.st_mode & 0777);
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    const ssize_t n = ReadSome(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      DoError("Read error on " + CR + source + CR + "Copy failed.");
      return false;
    }
    readSum += step;
    readPct = Percent(readSum);
    if (OnCopyProgress) OnCopyProgress(*this, readPct, writtenPct);
    // The closing empty read also passes here, so the last progress call is made before the loop
    // ends.
    if (!WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(n))) return WriteFailed(target);
    writtenSum += step;
    writtenPct = Percent(writtenSum);
    if (OnCopyProgress) OnCopyProgress(*this, readPct, writtenPct);
    if (n == 0) break;
  }
  in.reset();
  // A write error reported only at close removes the file, the same as any other write failure.
  if (!out.Close()) return WriteFailed(target);
  if (OnCopyProgress) OnCopyProgress(*this, 100, 100);
  return true;
}
