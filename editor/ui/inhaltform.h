// The content page "InhaltForm": the named texts of the shop (table content) with
// their export to a table file, the import of such a file, and the reset to the
// standard contents of the program folder.
#pragma once

#include "database/dataset.h"
#include "editor/ui/pageform.h"

#include <string>

class QPushButton;
class TDataModul;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
class THauptForm;

// Puts the page into the main window: the menu item "Inhalte" (F8).
void RegisterInhaltPage(THauptForm& form, TDataModul& dm);

class TInhaltForm : public TPageForm {
 public:
  // The creation handler: opens content.
  explicit TInhaltForm(TDataModul& dm, QWidget* parent = nullptr);
  ~TInhaltForm() override;

  // Posts a pending edit of content and closes it.
  void FormHide() override;

  void ExportContent();           // "Exportieren"
  void ImportContent();           // "Importieren"
  void RestoreStandardContent();  // "Standardinhalte"

  TDBGrid* ContentGrid;
  TDBNavigator* ContentNavigator;
  TDBMemo* TextMemo;
  QPushButton* exportButton;
  QPushButton* importButton;
  QPushButton* standardButton;
  // The partner of the copies: the chosen or the standard table file.
  TTable ctable{"ctable"};

 private:
  // Replaces the rows of content by those of a table file (import and reset).
  void ReplaceContent(const std::string& file);
  TDataModul& dm_;
};
