/*
 * Builds the shop from the menus: each menu fills a TBuildStart, and StartBuildRun turns it into a
 * run on a fresh generation page. StartBuildRun posts pending edits unless the caller already has,
 * frees the shown page, copies the output folder and the after-build flags into the new page's run
 * state, shows the page and runs the whole build between BeginRun and EndRun. The page's upload
 * and after-run callbacks lead back to the main window, which then shows the CD page or the start
 * page. RegisterBuildMenus ties the preview and choose-folder items to the two menu functions.
 */
#include "editor/ui/buildmenus.h"

#include "common/globals.h"
#include "common/lang.h"
#include "common/uiport.h"
#include "editor/ui/hauptform.h"
#include "generator/ui/buildform.h"

#include <QVBoxLayout>

namespace {

// The generation page in the main window's page panel.
class TBuildPage : public TPageForm {
 public:
  TBuildPage() : TPageForm(QStringLiteral("BuildForm")) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form = new TBuildForm(this);
    layout->addWidget(form);
  }
  TBuildForm* form;
};

}  // namespace

void StartBuildRun(THauptForm& form, const TBuildStart& start) {
  if (start.postAll && form.DataModul().PostAll) form.DataModul().PostAll();
  form.FreeShownPage();
  auto* page = new TBuildPage;  // its creation resets the after-build flags
  TBuildState& state = page->form->Run().State();
  state.ClearOutputDir = start.clearOutputDir;
  state.OutputDir = start.outputDir;
  state.UploadAfterBuild = start.uploadAfterBuild;
  state.BurnAfterBuild = start.burnAfterBuild;
  form.ShowPage(page);
  TBuildForm* build = page->form;
  build->SetLogCaption(start.logCaption);
  build->OnUpload = [&form] { form.UploadSourceFolder(); };
  build->OnAfterRun = [&form](TAfterRun after) {
    if (after == TAfterRun::CdPage)
      form.ShowBurnPage();
    else
      form.ShowStartPage();
  };
  form.BeginRun();
  // EndRun is called on both paths, so a run that throws still ends the window's run state before
  // the error goes on to the caller.
  try {
    build->RunWholeBuild();
  } catch (...) {
    form.EndRun();
    throw;
  }
  form.EndRun();
}

void BuildPreview(THauptForm& form) {
  TBuildStart s;
  // Preview always writes into the project's "preview/" folder and clears it first; e.g.
  // ProjectDir "/shop/" gives "/shop/preview/".
  s.outputDir = ProjectDir + "preview/";
  s.clearOutputDir = true;
  s.logCaption = lang.Label(kLabelBuildingInFolder) + ProjectDir + "preview/";
  StartBuildRun(form, s);
}

void BuildIntoChosenFolder(THauptForm& form) {
  std::string folder = ProjectDir;
  // Cancelling the chooser or choosing nothing returns before any page or state changes.
  if (!Ui().ChooseFolder(lang.Label(kLabelSaveInto), folder) || folder.empty()) return;
  folder = IncludeTrailingSlash(folder);
  // Refused before anything changes: the run would write over the layout copy or the tables.
  CheckOutputFolder(folder, ProjectDir, ProgramDir);
  TBuildStart s;
  s.outputDir = folder;
  s.logCaption = folder;
  StartBuildRun(form, s);
}

void RegisterBuildMenus(THauptForm& form) {
  form.SetMenuOperation(QStringLiteral("actionPreview"), [&form] { BuildPreview(form); });
  form.SetMenuOperation(QStringLiteral("actionSaveShopInto"), [&form] { BuildIntoChosenFolder(form); });
}
