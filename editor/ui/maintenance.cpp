/*
 * Menu operations of the main window: repacking every table, and emptying groups and articles
 * after a confirmation. Both switch to the start page first.
 */
#include "editor/ui/maintenance.h"

#include "common/globals.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "editor/ui/hauptform.h"

void ReindexAllTables(THauptForm& form, TDataModul& dm) {
  form.ShowStartPage();
  // Pending edits are posted so they survive the close and pack.
  dm.PostAll();
  dm.CloseAll();
  try {
    dm.PackAllTables();
  } catch (...) {
    try {
      dm.OpenAll(ProjectDir);
    } catch (const std::exception&) {
      // The pack's error is the one to report.
    }
    throw;
  }
  dm.OpenAll(ProjectDir);
}

void EmptyGroupsAndArticles(THauptForm& form, TDataModul& dm) {
  // Six tables go at once: Enter must not do it.
  if (ShowLangMessage(kMsgReallyEmptyGroupsAndArticles, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoSafeNo) !=
      TModalResult::Yes)
    return;
  form.ShowStartPage();
  dm.TablePack1.Close();
  dm.PostAll();
  dm.ClearGroupsAndItems();
}

void RegisterMaintenanceMenus(THauptForm& form, TDataModul& dm) {
  form.SetMenuOperation(QStringLiteral("actionReindexTables"), [&form, &dm] { ReindexAllTables(form, dm); });
  form.SetMenuOperation(QStringLiteral("actionEmptyGroupsAndArticles"),
                        [&form, &dm] { EmptyGroupsAndArticles(form, dm); });
}
