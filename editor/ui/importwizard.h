// The import wizard: the source type (Excel, DBF, CSV), the source file, the mapping
// of the table's fields to the file's columns (matched by name without regard to case,
// changeable), a preview of the first rows, and a progress bar while the file is read
// and while the rows are applied. "Abbrechen" stops either (the table stays as it
// was). ImportSourceName follows the type; the last type and file are kept in the
// settings file.
#pragma once

#include "editor/tableimport.h"

#include <QDialog>

#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QComboBox;
class QStandardItemModel;

class TImportWizard : public QDialog {
 public:
  TImportWizard(std::string dataDir, std::string tableName, QWidget* parent = nullptr);

  TImportSource SourceType() const;
  void SetSourceType(TImportSource source);  // as a click on the type button
  std::string SourceFile() const;
  // Sets the file (as chosen) and reads it for the mapping and the preview.
  void SetSourceFile(const std::string& path);
  // "Auswählen ...": an open chooser for the type's files.
  void BrowseClick();

  // The mapping: for each field of the table, the file column or -1.
  std::vector<int> Mapping() const;
  void SetMapping(int field, int column);
  const std::vector<TFieldDef>& Fields() const { return fields_; }
  const TSheet& Sheet() const { return sheet_; }
  QTableWidget* Preview() const { return preview_; }

  // "Import starten": applies the file; true when it was applied.
  bool ImportClick();
  const TImportResult& Result() const { return result_; }

  // "Abbrechen" and closing the window: while a file is read or imported, this only
  // asks the work to stop; the dialog closes once it has.
  void reject() override;

 private:
  void rbtClick();
  void LoadFile();
  // The progress callback of reading and importing: shows done of total (total 0:
  // unknown), lets the window handle its events, false once "Abbrechen" was clicked.
  bool Pump(long long done, long long total);
  class TBusy;
  bool busy_ = false;
  bool cancelRequested_ = false;
  QWidget* inputs_ = nullptr;
  std::string dataDir_, tableName_;
  std::vector<TFieldDef> fields_;
  TSheet sheet_;
  bool sheetRead_ = false;
  TImportResult result_;
  QButtonGroup* types_;
  QLineEdit* file_;
  QLabel* fileState_;
  QTableWidget* mapping_;
  std::vector<QComboBox*> combos_;
  QStandardItemModel* columns_;  // the choices of every field: "(keine)" and the file's columns
  QTableWidget* preview_;
  QProgressBar* progress_;
  QPushButton* import_;
};
