// TFtw: walks a folder tree depth-first and hands every directory entry to one
// callback, which decides what to do with it and whether the folder's listing goes on.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

// Attribute bits of a directory entry. Only those that mean something here are set:
// faDirectory for a real folder, faReadOnly when the owner may not write, faSymLink
// for a symbolic link (never together with faDirectory: a link is not a folder to us).
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faSymLink = 0x400;
constexpr int faAnyFile = 0x3F;

struct TSearchRec {
  std::string Name;       // entry name, "." and ".." included
  int Attr = 0;           // fa... bits
  std::int64_t Size = 0;  // bytes of a file (of the link itself for a link)
  std::time_t Time = 0;   // last modification
};

class EFtwException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Path: the folder being listed, without a final "/". Return false to end that
// folder's listing (the parent's listing goes on).
using TOnProcess_File = std::function<bool(const std::string& Path, const TSearchRec& Info)>;

class TFtw {
 public:
  TOnProcess_File OnProcessFile;
  bool Recursive = true;
  std::string StartPath = "/";
  std::string Filter = "*.*";  // "*" any run, "?" one character; "*.*" every name

  // Walks from StartPath; each folder's entries come sorted by name, case-insensitively,
  // "." and ".." first. A folder's entry is reported before its contents. Links are
  // reported, never entered. A folder that does not exist or cannot be read gives no
  // entries. Raises EFtwException without a callback or with an empty StartPath.
  bool Execute();

 private:
  void WalkFolder(std::string folder);
  std::string mask_;
};

// The walker's wildcard test, case-insensitive; "*.*" matches every name.
bool FtwMatchesMask(const std::string& name, const std::string& mask);
// The walker's order of names: without regard to case (Unicode, so "ä" goes with
// "Ä"), names that differ only in case by their bytes, so that walks repeat.
bool FtwNameLess(const std::string& a, const std::string& b);
