// Writes a zip archive with the program's zip component: one deflated entry
// (level 9) per file, names with "/" between folders, the file's local time.
#pragma once

#include <string>
#include <utility>
#include <vector>

// entries: (entry name, file path). Written beside zipPath and renamed over it.
void WriteZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries);

// Every regular file below folder, as entries named by their path relative to
// it, sorted by name.
std::vector<std::pair<std::string, std::string>> FolderEntries(const std::string& folder,
                                                               const std::string& namePrefix = {});
