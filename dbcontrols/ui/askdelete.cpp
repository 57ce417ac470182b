/*
 * Checks whether the current record of a table can be deleted, asks before deleting it, and checks
 * again after the answer because the table may have changed while the question was open.
 */
#include "dbcontrols/ui/askdelete.h"

#include "common/lang.h"
#include "common/uiport.h"

bool AskDeleteRecord(const std::string& question) {
  return Ui().MessageDlg(question, TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoSafeNo) == TModalResult::Yes;
}

bool ShowsCurrentRecord(const TTable& t) {
  if (!t.Active() || t.IsEmpty()) return false;
  // A row in insert state counts as shown without a bookmark check.
  if (t.State() == TDataSetState::dsInsert) return true;
  return t.BookmarkValid(t.GetBookmark());
}

bool CanDeleteCurrent(const TTable& t) { return !t.ReadOnly() && ShowsCurrentRecord(t); }

bool DeleteCurrentAsked(TTable& t, const std::function<bool()>& confirm) {
  if (!CanDeleteCurrent(t)) return false;
  // An insert nobody changed is cancelled, not deleted, and still reports true.
  if (t.State() == TDataSetState::dsInsert && !t.Modified()) {
    t.Cancel();
    return true;
  }
  if (!(confirm ? confirm() : AskDeleteRecord(lang.Text(kTextDeleteRecordUnnamed)))) return false;
  // The question may have taken long enough for another program to change the table.
  if (!CanDeleteCurrent(t)) return false;
  t.Delete();
  return true;
}
