/*
 * Shows the CD page and starts the menu "Auf CD brennen". BurnShop posts pending edits; on
 * confirmation it starts a generation run into ProjectDir + "burn/" with burnAfterBuild set, and
 * that run hands over to the CD page through BurnPageHandler. On refusal, the user picks a folder
 * and the CD page opens on it directly. OpenBurnPage stores the folder in BurnSourceDir before it
 * creates the page.
 */
#include "editor/ui/burnpage.h"

#include "common/globals.h"
#include "common/lang.h"
#include "common/uiport.h"
#include "editor/ui/buildmenus.h"
#include "editor/ui/hauptform.h"
#include "publishing/ui/burnform.h"

#include <QVBoxLayout>

namespace {

class TBurnPage : public TPageForm {
 public:
  explicit TBurnPage(THauptForm& main) : TPageForm(QStringLiteral("BurnForm")) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form = new TBurnForm(this);
    layout->addWidget(form);
    // A running tool holds the page: no menu replaces it, the window does not close.
    form->OnToolRunning = [&main](bool running) {
      if (running)
        main.BeginRun(lang.Text(kTextCdToolRunning));
      else
        main.EndRun();
    };
  }
  void FormShow() override { form->FormShow(); }
  TBurnForm* form;
};

}  // namespace

TBurnForm* OpenBurnPage(THauptForm& form, const std::string& folder) {
  form.FreeShownPage();
  BurnSourceDir = folder;
  auto* page = new TBurnPage(form);
  // The path is shown already while showing scans the recorders.
  page->form->SetSourceFolder(folder);
  form.ShowPage(page);
  return page->form;
}

void BurnShop(THauptForm& form) {
  if (form.DataModul().PostAll) form.DataModul().PostAll();
  const std::string folder = ProjectDir + "burn/";
  if (AskLangMessage(kMsgBuildAndBurn, TMsgDlgType::Confirmation, folder)) {
    TBuildStart s;
    s.outputDir = folder;
    s.clearOutputDir = true;
    s.logCaption = lang.Label(kLabelBuildingInFolder) + folder;
    s.burnAfterBuild = true;
    s.postAll = false;  // posted above
    StartBuildRun(form, s);
    return;
  }
  std::string chosen = folder;
  // Cancel or an empty choice returns without opening the page; the chosen path gets the trailing
  // slash that OpenBurnPage expects.
  if (!Ui().ChooseFolder(lang.Label(kLabelChooseBurnFolder), chosen) || chosen.empty()) return;
  OpenBurnPage(form, IncludeTrailingSlash(chosen));
}

void RegisterBurnMenu(THauptForm& form) {
  form.SetMenuOperation(QStringLiteral("actionBurn"), [&form] { BurnShop(form); });
  // The handler always uses the fixed burn folder, the same one the confirmed branch of BurnShop
  // builds into.
  form.BurnPageHandler = [&form] { OpenBurnPage(form, ProjectDir + "burn/"); };
}
