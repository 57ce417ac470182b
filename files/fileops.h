// File operations of the generation run. Those whose failure the run ignores return
// false and leave nothing pending. Read-only files (no owner write bit) are never
// deleted or replaced, whoever runs the program; links are never written through.
#pragma once

#include "common/uniquefd.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace gen {

// Deletes a file or a link (the link itself). Refuses folders and read-only files.
bool DeleteFileKeepReadOnly(const std::string& path);
// Removes an empty folder.
bool RemoveEmptyDir(const std::string& path);
// Creates the folder with every missing parent.
bool ForceDirectories(const std::string& path);
// Copies a regular file, replacing the target unless it is read-only or a folder;
// a link at the target is replaced by the file.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// The same for a copy the caller depends on: raises std::runtime_error naming the
// file and the reason when the copy is refused or not written completely.
void CopyFileChecked(const std::string& from, const std::string& to);
// Renames without replacing an existing target.
bool RenameNoReplace(const std::string& from, const std::string& to);
// True when path is folder itself or lies inside it (both resolved through links and
// "..", the folder also recognised under another name, such as another letter case).
bool PathIsInside(const std::string& path, const std::string& folder);
bool IsRegularFile(const std::string& path);  // not through a link

// Writes a file that does not exist yet, whole before it gets its name (a run killed
// halfway leaves no cut-off file); an existing entry of that name (whatever it holds, a
// link included) is left alone and false returned. Raises std::runtime_error ("Cannot
// create file ...", "Write error on file ...") when the file cannot be made or written;
// a half-written file is removed.
bool WriteNewFile(const std::string& path, std::string_view bytes);

// A page file being written. Open raises std::runtime_error when the file cannot be
// created (or is read-only, or is no regular file); Write raises on a write error and
// lets go of the file; Close raises when the file could not be written completely
// (a full disk shows up there, when the last buffered text is written).
class TPageFile {
 public:
  ~TPageFile() { Discard(); }
  void Open(const std::string& path);
  void Write(std::string_view text);
  void Close();
  // Lets go of the file without a word, for paths that already report an error.
  void Discard();
  bool IsOpen() const { return fd_.valid(); }

 private:
  // Pages come whole: written straight to the descriptor, without a stream's buffer.
  UniqueFd fd_;
  std::string path_;
};

}  // namespace gen
