// Program-wide folder globals. Folders always end in "/".
#pragma once

#include <string>

// Folder of the program file; the program folder holds the default project, the
// layout sets ("templates/"), the standard database ("stdb/"), "new.zip", "help/".
extern std::string ProgramDir;
// The current project folder; empty until the first project is opened.
extern std::string ProjectDir;

// path with a "/" appended when it does not end in one ("" stays "").
std::string IncludeTrailingSlash(const std::string& path);
// The data folder of the current project: ProjectDir + "data/".
std::string ProjectDataDir();
