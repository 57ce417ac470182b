// Building blocks that the editing pages share: captions from the string package,
// the post/append/delete steps of their menus and hide handlers, and the few widgets
// every page is made of (title, panel menu, captioned control, navigator box, band).
#pragma once

#include "common/langids.h"
#include "database/dataset.h"
#include "dbcontrols/ui/dbnavigator.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class QGroupBox;
class TDBGrid;
class QLabel;
class QWidget;

// Label `id` of the string package.
QString LangLabel(int id);

// The table is in edit or insert state.
bool IsEditing(const TTable& t);
// Posts the table when it is open and in edit or insert state; a new record left
// untouched is dropped instead of stored empty.
void PostIfEditing(TTable& t);
// Posts a change the program made itself, with nothing of the user's typing pending in
// it: when the post fails the change is dropped and the error goes on, so that no
// half-made record stays behind to fail again at every move.
void PostOrDrop(TTable& t);
// Appends a row, which becomes current; a pending edit of the same table is posted
// first (an untouched new row dropped), and when that post fails nothing is appended.
void AppendRow(TTable& t);
// Deletes the current row of a "... entfernen" menu: only a row the list shows, after
// confirm() (a new row nobody typed into goes at once); an empty table is left alone.
// The same confirm goes to the table's navigators and grids (AskBeforeDeletes), so
// that every way of deleting asks the same.
void DeleteRow(TTable& t, const std::function<bool()>& confirm);
// A confirm that asks question() with Yes and No, No on the Enter key.
std::function<bool()> Asking(std::function<std::string()> question);
// The question text `textId` naming t's current record by `field` (a number as the
// grids show it; a blank one as "(ohne Namen)").
std::string DeleteQuestion(TTable& t, int textId, const char* field);
// How the navigators and grids on one table ask before they delete.
void AskBeforeDeletes(const std::function<bool()>& confirm, std::initializer_list<TDBNavigator*> navigators,
                      std::initializer_list<TDBGrid*> grids = {});

// Whether the shop works with net prices (options.Shownet); off when options is closed
// or the field cannot be read. Gives the captions of entered and calculated prices.
bool ShowsNetPrices(TTable& options);

// The bold title across the top of a page: label `id` with its hint.
QLabel* PageTitle(int id, QWidget* parent);
// The band caption over a grid ("Stammdaten").
QLabel* GridBand(int id, QWidget* parent);
// A titled panel of flat buttons; an entry without a handler is a separator line.
QGroupBox* PanelMenu(const QString& title, const std::vector<std::pair<int, std::function<void()>>>& items,
                     QWidget* parent);
// A caption over a control; *label receives the caption when asked for.
QWidget* Captioned(const QString& caption, QWidget* control, QWidget* parent, QLabel** label = nullptr);
// A record navigator on t in a group box captioned `caption` (an empty caption: no
// frame title); *box receives the box to place.
TDBNavigator* NavigatorBox(const QString& caption, TTable& t, QWidget* parent, QWidget** box);
