// The pages "Tabellen exportieren" (ExportForm) and "Tabellen importieren"
// (ImportForm) of the menu "Import/Export", with their dialogs.
#pragma once

#include "editor/ui/pageform.h"

#include <functional>

class QButtonGroup;
class THauptForm;
class TExportDialog;
class TImportWizard;

// Puts both menu items into the main window: "Import" (Ctrl+F1) and "Export" (Ctrl+F2)
// post all pending edits and show a new page, also in place of the same page.
void RegisterExchangePages(THauptForm& form);

// A page with the six tables, a start button and the help button.
class TExchangePage : public TPageForm {
 public:
  TExchangePage(const QString& formName, int title, int groupTitle, int startLabel, const char* helpFile,
                QWidget* parent);
  // The chosen radio group value (0 to 5); the first one when the page opens.
  int TableValue() const;
  void SetTableValue(int value);
  // "Aktuelle Hilfe": opens the page's help document of the program folder.
  void OpenHelp();

 protected:
  QButtonGroup* tables_;
  const char* helpFile_;
};

class TExportForm : public TExchangePage {
 public:
  explicit TExportForm(QWidget* parent = nullptr);
  // "Export starten": stages the chosen table and runs the export dialog.
  void Export();
  // How the dialog runs (tests replace it); default: modal.
  static std::function<void(TExportDialog&)> ExecDialog;
};

class TImportForm : public TExchangePage {
 public:
  explicit TImportForm(QWidget* parent = nullptr);
  // "Import starten": runs the import wizard on the chosen table.
  void Import();
  static std::function<void(TImportWizard&)> ExecDialog;
};
