// Writing office files so that a destination is replaced only by a complete file.
#pragma once

#include "common/uniquefd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Writes bytes to path through a temporary file in the same folder that replaces
// path only once it is written whole. Raises EOfficeError naming the file.
void WriteFileWhole(const std::string& path, const std::string& bytes);

// A temporary file beside a destination, for libraries that write by file name.
// Commit() moves it onto the destination; without Commit() it is removed.
class TTempBeside {
 public:
  // extension: of the temporary file (libraries that add their own want it kept).
  TTempBeside(const std::string& destination, const std::string& extension);
  ~TTempBeside();
  TTempBeside(const TTempBeside&) = delete;
  TTempBeside& operator=(const TTempBeside&) = delete;
  const std::string& Path() const { return temp_; }
  void Commit();

 private:
  std::string dest_, temp_;
  bool done_ = false;
};

// Files written together, such as the side files of an export. Add() writes each to a
// hidden temporary file beside its name; Sync() flushes them all to the disk at once;
// Commit() then gives them their names. A killed run leaves no half file under a final
// name, and one flush for all keeps thousands of small files fast. Temporary files not
// committed are removed with the batch; Remove() takes the committed ones away again
// and lets go of the folders.
// Failures raise EOfficeError naming the file and the system's reason.
class TFileBatch {
 public:
  TFileBatch() = default;
  ~TFileBatch();
  TFileBatch(const TFileBatch&) = delete;
  TFileBatch& operator=(const TFileBatch&) = delete;
  // A second Add() of the same path replaces the first.
  void Add(const std::string& path, std::string_view bytes);
  void Sync();
  void Commit();
  void Remove() noexcept;
  // Forgets the committed files: they stay, Remove() no longer takes them away.
  void Release() noexcept;
  std::size_t Size() const { return entries_.size(); }

 private:
  struct TFolder {
    std::string path;
    UniqueFd fd;
    std::unordered_set<std::string> present;  // names there before the batch
  };
  struct TEntry {
    std::string leaf, temp;  // names in the folder
    int folder = 0;
    bool named = false;
  };
  int FolderOf(const std::string& path, std::string& leaf);
  std::vector<TFolder> folders_;
  std::vector<TEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
  unsigned long counter_ = 0;
};

// Reads a whole file (at most maxBytes); raises EOfficeError naming the file.
std::string ReadFileWhole(const std::string& path, long long maxBytes = 1LL << 30);
