// State of the shop generation run. These values belong to the generator, not to
// one generation page: they outlive the page and keep their last value into the next
// run unless the page's creation resets them. Folder values end in "/".
#pragma once

#include <string>

// Target folder of the run.
extern std::string OutputDir;
// Empty OutputDir before the run writes into it.
extern bool ClearOutputDir;
// Hand over to the FTP upload / the CD page at the end of a run.
extern bool UploadAfterBuild;
extern bool BurnAfterBuild;
// The user asked to stop; the run notices it at its next check.
extern bool BuildCancelled;
// Pass of the preparation walk: "DeleteFiles", "DeleteDir", "CreateDir", "GetAllFiles".
extern std::string BuildWalkMode;
// Relative name of the template being run ("pages/main.htm", "items.htm").
extern std::string CurrentTemplate;
// Output file and folder of the template being run.
extern std::string CurrentOutFile;
extern std::string CurrentOutDir;
// Number of the page being written (from 1 within one template run).
extern int CurrentPage;
// List pages of the group being run by an item template.
extern int PageCount;
// Value of the macro "counter", kept by the loop handler.
extern int CounterValue;
// Maximum of the progress bar.
extern int ProgressTotal;

// The project's layout copy: ProjectDir + "template/".
std::string TemplateFolder();

// True while a generation run is executing. Nothing may free the generation page or
// start another run meanwhile: the run state above is shared.
bool BuildRunActive();
