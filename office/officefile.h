// Writing office files so that a destination is replaced only by a complete file.
#pragma once

#include <string>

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

// Reads a whole file (at most maxBytes); raises EOfficeError naming the file.
std::string ReadFileWhole(const std::string& path, long long maxBytes = 1LL << 30);
