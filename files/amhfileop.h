// TAMHFileOp: deletes, copies, moves or renames files and whole folder trees, several
// sources at once, without a shell.
//
// A source path may end in a wildcard pattern ("layout/*.*": every entry of the folder;
// "*" any run, "?" one character, case-insensitive). Symbolic links are never followed:
// a link inside a tree is deleted as a link or left out of a copy, a folder that is a
// link is never entered, and nothing is written through a link at the target (a link
// there is replaced). Each copied file is written under a temporary name and renamed,
// so a failed copy never leaves a half-written file under the real name.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class UniqueFd;

enum class TFileOp { foCopy, foDelete, foMove, foRename };

enum class TFileOpFlag {
  fofAllowUndo,  // deleted entries go to the desktop's trash
  fofConfirmMouse,
  fofFilesOnly,       // wildcards match files only, not folders
  fofMultiDestFiles,  // one target per source
  fofNoConfirmation,
  fofNoConfirmMkDir,
  fofRenameOnCollision,  // a copy onto an existing name gets a new name
  fofSilent,
  fofSimpleProgress,
  fofWantMappingHandle,  // NameMappings lists the copies that got a new name
};

// A set of flags.
class TFileOpFlags {
 public:
  TFileOpFlags() = default;
  TFileOpFlags(std::initializer_list<TFileOpFlag> flags) {
    for (TFileOpFlag f : flags) Include(f);
  }
  void Include(TFileOpFlag f) { bits_ |= 1u << static_cast<unsigned>(f); }
  bool Contains(TFileOpFlag f) const { return (bits_ >> static_cast<unsigned>(f)) & 1u; }
  bool operator==(const TFileOpFlags&) const = default;

 private:
  unsigned bits_ = 0;
};

// The classic shell value of a flag (fofMultiDestFiles 0x1, fofSilent 0x4, ...).
unsigned FileOpFlagValue(TFileOpFlag flag);

class TAMHFileOp {
 public:
  TFileOp Operation = TFileOp::foCopy;
  std::string FilesFrom;  // sources separated by ";"
  std::string FilesTo;    // targets separated by ";" (unused by foDelete)
  TFileOpFlags Flags;

  // Runs the operation; true when every part of it succeeded. On failure ErrorText()
  // names the first thing that failed; the operation still does what it can of the
  // other sources.
  bool Execute();
  // The same on paths taken as they are, not split at ";": for paths the program
  // builds itself, which may hold a ";" in a folder name.
  bool ExecutePaths(const std::vector<std::string>& sources, const std::vector<std::string>& targets);

  // The flags as the classic shell value (bitwise or of FileOpFlagValue).
  unsigned ShellFlags() const;
  // A ";"-separated list as single paths (empty parts dropped).
  static std::vector<std::string> SplitPaths(const std::string& list);

  const std::string& ErrorText() const { return error_; }
  // Entries left out of a copy or move: links and special files.
  const std::vector<std::string>& Skipped() const { return skipped_; }
  // (source, new target) of copies that got a new name (fofWantMappingHandle).
  const std::vector<std::pair<std::string, std::string>>& NameMappings() const { return mappings_; }

 private:
  bool DeleteSource(const std::string& source);
  bool CopySource(const std::string& source, const std::string& target, bool move);
  bool RenameSource(const std::string& source, const std::string& target);
  // Opens folder (never through a link) into dir and lists its entries that match
  // mask, folders left out under fofFilesOnly. False after Fail().
  bool ListMatching(const std::string& folder, const std::string& mask, UniqueFd& dir, std::vector<std::string>& names);
  bool DeleteEntry(int dirFd, const std::string& name, const std::string& shown);
  bool CopyEntry(int srcDir, const std::string& name, int dstDir, const std::string& dstName,
                 const std::string& shownSrc, const std::string& shownDst);
  bool CopyRegular(int srcDir, const std::string& name, int dstDir, const std::string& dstName,
                   const std::string& shownSrc, const std::string& shownDst);
  std::string FreeName(int dstDir, const std::string& name);
  bool Fail(const std::string& what, int err);
  bool Fail(const std::string& text);

  std::string error_;
  std::vector<std::string> skipped_;
  std::vector<std::pair<std::string, std::string>> mappings_;
};
