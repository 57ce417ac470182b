// State of one shop generation run. The run owns it for as long as the run's object
// lives (one generation page) and hands it to whoever needs it: the menus set the
// target and the hand-over, the vocabulary reads the page being written. Creating the
// object resets the after-build and cancel flags; everything else keeps its last
// value into a second run of the same object. Folder values end in "/".
#pragma once

#include <string>

struct TBuildState {
  // The project the run reads (its tables and layout copy) and the program folder
  // (its shipped layouts, standard database and autorun files).
  std::string ProjectDir;
  std::string ProgramDir;

  // Target folder of the run.
  std::string OutputDir;
  // Empty OutputDir before the run writes into it.
  bool ClearOutputDir = false;
  // Hand over to the FTP upload / the CD page at the end of a run.
  bool UploadAfterBuild = false;
  bool BurnAfterBuild = false;
  // The user asked to stop; the run notices it at its next check.
  bool BuildCancelled = false;
  // Pass of the preparation walk: "DeleteFiles", "DeleteDir", "CreateDir", "GetAllFiles".
  std::string BuildWalkMode;
  // Relative name of the template being run ("pages/main.htm", "items.htm").
  std::string CurrentTemplate;
  // Output file and folder of the template being run.
  std::string CurrentOutFile;
  std::string CurrentOutDir;
  // Number of the page being written (from 1 within one template run).
  int CurrentPage = 0;
  // List pages of the group being run by an item template.
  int PageCount = 0;
  // Value of the macro "counter", kept by the loop handler.
  int CounterValue = 0;
  // Maximum of the progress bar.
  int ProgressTotal = 0;

  // The project's layout copy: ProjectDir + "template/".
  std::string TemplateFolder() const { return ProjectDir + "template/"; }
  // The project's tables: ProjectDir + "data/".
  std::string DataFolder() const { return ProjectDir + "data/"; }
};
