// The one way the windows delete a stored record: only a record the dataset's view
// shows (what the list on screen shows), after a question that names it, with No on
// the Enter key. A new row nobody typed into goes without a question. The navigator,
// the grid, the pages' "... entfernen" menus and the group tree all go through here.
#pragma once

#include "database/dataset.h"

#include <functional>
#include <string>

// Yes/No question before something stored is deleted; No on the Enter key. True for Yes.
bool AskDeleteRecord(const std::string& question);

// The current record is one the view shows. A post can take the current record out of
// a filtered view; it then stays current without being on screen.
bool ShowsCurrentRecord(const TTable& t);

// The delete actions on t have something to act on: a new row, or a stored record the
// view shows.
bool CanDeleteCurrent(const TTable& t);

// Deletes t's current record when CanDeleteCurrent: a new row nobody typed into is
// dropped at once; anything else only when confirm() says yes (without confirm, a
// question that names no record is asked). True when something went.
bool DeleteCurrentAsked(TTable& t, const std::function<bool()>& confirm);
