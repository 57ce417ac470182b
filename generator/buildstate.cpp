/*
 * Defines the global build settings and progress counters, the project's layout-copy folder, and
 * the flag that BuildRunActive reports while a generation run executes.
 */
#include "generator/buildstate.h"

#include "common/globals.h"

std::string OutputDir;
bool ClearOutputDir = false;
bool UploadAfterBuild = false;
bool BurnAfterBuild = false;
bool BuildCancelled = false;
std::string BuildWalkMode;
std::string CurrentTemplate;
std::string CurrentOutFile;
std::string CurrentOutDir;
int CurrentPage = 0;
int PageCount = 0;
int CounterValue = 0;
int ProgressTotal = 0;

// Concatenates without a separator, so ProjectDir must already end in "/".
std::string TemplateFolder() { return ProjectDir + "template/"; }

namespace gen {
bool buildRunActive = false;  // held by the run itself
}

bool BuildRunActive() { return gen::buildRunActive; }
