// TFileCopyNew: copies one file to one target file, or every entry that a wildcard
// pattern matches in a folder into a target folder, optionally with all sub-folders.
// Copies in blocks of 16384 bytes, reports each file's progress in percent, asks its
// owner before it overwrites a file, and reports every error as an English text
// through OnError.
//
// Whether two names are the same file and whether a target folder lies inside the
// source folder is decided on the resolved folders (".." and links resolved, the same
// file found under another letter case where the file system ignores case). Links
// are never followed nor copied: one met in the source tree is reported as an error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TFileCopyNew {
 public:
  using TCopyProgressEvent = std::function<void(TFileCopyNew& sender, std::uint16_t read, std::uint16_t written)>;
  using TOnOverriding = std::function<void(TFileCopyNew& sender, bool& canOverride)>;
  using TOnError = std::function<void(TFileCopyNew& sender, const std::string& errorMsg)>;

  TCopyProgressEvent OnCopyProgress;
  TOnOverriding OnOverriding;  // canOverride comes in false; CurrentTarget() names the file
  TOnError OnError;            // without a handler errors are dropped
  std::string SourceFile;      // a file, or a path whose last part holds "*"
  std::string TargetFile;      // in wildcard mode only its folder part counts
  bool IncludeSubFolders = false;
  std::function<void(const std::string& line)> Memo;  // receives "Ok - " / "failed - " lines
  bool ShowProgressOnMemo = true;

  // Copies SourceFile to TargetFile; failures go to OnError only.
  void Execute();
  // One file, or one folder level in wildcard mode; true on success.
  bool CopyFiles(const std::string& source, const std::string& target);
  bool CopyOneFile(const std::string& source, const std::string& target);
  void Log(const std::string& text);
  void DoError(const std::string& text);

  // True when the last Execute copied everything: no error, no file left out.
  bool Succeeded() const { return !failed_; }
  // The target file being asked about in OnOverriding.
  const std::string& CurrentTarget() const { return currentTarget_; }
  // Links and special files of the source that the last Execute left out.
  const std::vector<std::string>& Skipped() const { return skipped_; }

 private:
  bool WriteFailed(const std::string& target);
  bool failed_ = false;
  bool aborted_ = false;  // a write failed: nothing more is copied
  std::vector<std::string> skipped_;
  std::string currentTarget_;
};
