// The export dialog: the file type (Excel, RTF, DBF, CSV, in this order), the
// destination chosen with "Select..." or typed, and a progress bar while the file is
// written. ExportFileName and ExportTypeName follow the dialog; its last type and
// destination are kept in the settings file.
#pragma once

#include "office/sheet.h"

#include <QDialog>

#include <functional>
#include <string>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// Shows progress (done of total) on a bar, letting the window repaint now and then;
// what the user types or clicks meanwhile waits.
void ShowProgress(QProgressBar* bar, int done, int total);

class TExportDialog : public QDialog {
 public:
  // Writes the file; reports rows done of rows in all.
  using TWrite =
      std::function<void(TOfficeType type, const std::string& path, const std::function<void(int, int)>& progress)>;
  TExportDialog(const std::string& tableName, TWrite write, QWidget* parent = nullptr);

  TOfficeType ExportType() const;
  void SetExportType(TOfficeType type);  // as a click on the type
  std::string Destination() const;
  void SetDestination(const std::string& path);  // as typed

  // "Select...": a save chooser; with OK the destination and ExportFileName take it.
  void bBrowseClick();
  // "Exportieren": writes the file. Without a destination it asks for one first; a
  // typed destination that exists is replaced only after a Yes. True when written.
  bool ExportClick();

  QProgressBar* Progress() const { return progress_; }

 private:
  void rgExportTypeClick();
  std::string tableName_;
  std::string confirmed_;  // a destination whose replacing the user has confirmed
  TWrite write_;
  QButtonGroup* types_;
  QLineEdit* file_;
  QProgressBar* progress_;
  QLabel* status_;
  QPushButton* export_;
};
