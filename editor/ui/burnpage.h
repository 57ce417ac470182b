// The menu "Auf CD brennen" and the CD page in the main window's page panel.
#pragma once

#include <string>

class THauptForm;
class TBurnForm;

// Frees the shown page and shows the CD page for folder (ending with "/"); showing
// scans the recorders. Returns the page's form.
TBurnForm* OpenBurnPage(THauptForm& form, const std::string& folder);
// "Auf CD brennen": kMsgBuildAndBurn; Yes generates the shop into ProjectDir + "burn/"
// and the run hands over to the CD page, No lets the user choose a folder.
void BurnShop(THauptForm& form);
// Wires the menu item and the CD page the generation run hands over to.
void RegisterBurnMenu(THauptForm& form);
