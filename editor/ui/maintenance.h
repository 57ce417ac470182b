// The maintenance items of the menu "Datenbanken": "Alle Tabellen reindizieren"
// (actionReindexTables) and "Gruppen- und Artikeltabelle löschen" (actionEmptyGroupsAndArticles).
#pragma once

class TDataModul;
class THauptForm;

// Shows the start page (the shown page posts and closes its tables; the article page
// saves its group order), posts and closes all tables, packs every table file and
// opens the tables again, also when packing failed (the error then goes on).
void ReindexAllTables(THauptForm& form, TDataModul& dm);
// After question 29: the start page, then groups, articles, variants, variant values,
// quantity discounts and further pictures are emptied, all or none of them.
void EmptyGroupsAndArticles(THauptForm& form, TDataModul& dm);

// Wires both menu items.
void RegisterMaintenanceMenus(THauptForm& form, TDataModul& dm);
