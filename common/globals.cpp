/*
 * Defines the folder globals and builds folder paths that always end in a slash.
 */
#include "common/globals.h"

std::string ProgramDir;
std::string ProjectDir;

std::string IncludeTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

std::string ProjectDataDir() { return ProjectDir + "data/"; }
