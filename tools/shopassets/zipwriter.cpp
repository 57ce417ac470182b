/*
 * Builds zip archives from (entry name, file path) pairs. FolderEntries collects a folder's
 * regular files, and WriteZip adds each pair and then closes the archive, throwing
 * std::runtime_error on the first failure.
 */
#include "tools/shopassets/zipwriter.h"

#include "common/ziparchive.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

void WriteZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries) {
  TMiniZip zip;
  zip.SetZipFile(zipPath);
  for (const auto& [name, path] : entries)
    if (zip.AddFile(path, name) != 0) {
      // The error text is copied before AbandonZip is called, so the exception reports the AddFile
      // failure.
      const std::string why = zip.LastError();
      zip.AbandonZip();
      throw std::runtime_error("cannot write " + zipPath + ": " + why);
    }
  if (zip.CloseZip() != 0) throw std::runtime_error("cannot write " + zipPath + ": " + zip.LastError());
}

std::vector<std::pair<std::string, std::string>> FolderEntries(const std::string& folder,
                                                               const std::string& namePrefix) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      entries.emplace_back(namePrefix + fs::relative(e.path(), folder).generic_string(), e.path().string());
  // Pairs sort by entry name first, so the entry order does not depend on the directory iteration
  // order.
  std::sort(entries.begin(), entries.end());
  return entries;
}
