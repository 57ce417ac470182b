// Wires the pages and menu operations of the editor into the main window.
#pragma once

class THauptForm;

// Registers every page of the "Verwaltung" menu and every menu operation that lives
// outside the main window (see THauptForm's header). Runs before FormCreate().
void RegisterPages(THauptForm& form);
