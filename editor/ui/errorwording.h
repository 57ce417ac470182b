// The owner's words for errors. The database layer reports in English for programmers,
// with a kind (key violation, read-only, missing, locked, damaged, ...); this is the one
// place where the windows turn such an error into a German text that names what the
// owner knows: the page that edits the table and the field's caption there, never a
// table's internal name or a hidden folder.
#pragma once

#include <exception>
#include <string>

class QWidget;

// The German text for a database error, any other error's own message. page: the page
// shown, whose controls give the page's and the field's name when they show the table;
// without one, or when it shows another table, the page that edits the table is named.
std::string OwnerErrorText(const std::exception& e, const QWidget* page = nullptr);

// The same for an error of a restore, which opens the backup's tables: a missing or
// damaged table is the backup's ("Das Backup enthält die Tabelle ... nicht").
std::string BackupErrorText(const std::exception& e);
