#include "editor/ui/maintenance.h"

#include "common/uiport.h"
#include "database/datamodul.h"
#include "editor/ui/hauptform.h"

void JfMenuItem31Click(THauptForm& form, TDataModul& dm) {
  form.JfMenuItem34Click();
  dm.PostAll();
  dm.CloseAll();
  try {
    dm.PackAllTables();
  } catch (...) {
    try {
      dm.OpenAll();
    } catch (const std::exception&) {
      // The pack's error is the one to report.
    }
    throw;
  }
  dm.OpenAll();
}

void JfMenuItem32Click(THauptForm& form, TDataModul& dm) {
  // Six tables go at once: Enter must not do it.
  if (ShowLangMessage(kMsgReallyEmptyGroupsAndArticles, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoSafeNo) != TModalResult::Yes) return;
  form.JfMenuItem34Click();
  dm.TablePack1.Close();
  dm.PostAll();
  dm.ClearGroupsAndItems();
}

void RegisterMaintenanceMenus(THauptForm& form, TDataModul& dm) {
  form.SetMenuOperation(QStringLiteral("JfMenuItem31"), [&form, &dm] { JfMenuItem31Click(form, dm); });
  form.SetMenuOperation(QStringLiteral("JfMenuItem32"), [&form, &dm] { JfMenuItem32Click(form, dm); });
}
