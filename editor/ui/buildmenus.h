// The menus that build the shop: "Vorschau" and "Speichern in ...", and the common
// start of a generation run that the upload and CD menus use as well.
#pragma once

#include <string>

class THauptForm;

// What a menu hands to a run before it starts.
struct TBuildStart {
  std::string outputDir;  // ends in "/"
  bool clearOutputDir = false;
  std::string logCaption;
  bool uploadAfterBuild = false;
  bool burnAfterBuild = false;
  bool postAll = true;  // false when the menu has posted the pending edits itself
};

// Posts all pending edits, replaces the shown page by a new generation page, sets the
// run state and runs it. Returns when the run has ended; its page change (start page,
// CD page) follows once the caller has returned to the event loop.
void StartBuildRun(THauptForm& form, const TBuildStart& start);

// "Vorschau" (actionPreview) and "Speichern in ..." (actionSaveShopInto).
void BuildPreview(THauptForm& form);
void BuildIntoChosenFolder(THauptForm& form);

// Wires both menu items.
void RegisterBuildMenus(THauptForm& form);
