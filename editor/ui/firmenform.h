// The company page "FirmenForm": company, contact, legal and bank data, the two company
// pictures and the representatives in `options`, the upload settings in `ftp`, and the
// FTP proxy port (the program setting ProxyPort).
#pragma once

#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbimage.h"
#include "editor/ui/pageform.h"

#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>

#include <string>

class TDataModul;

class TFirmenForm : public TPageForm {
 public:
  // The creation handler.
  explicit TFirmenForm(TDataModul& dm, QWidget* parent = nullptr);

  void FormShow() override;
  void FormHide() override;

  void ppChange();
  void AddRepresentative();     // "Hinzufügen"
  void RemoveRepresentative();  // "Entfernen"
  void RenameRepresentative();  // "Name ändern"

  // The edit bound to a field ("options.Company", "ftp.Host", ...).
  TDBEdit* EditOf(const std::string& tableDotField) const;

  QTabWidget* Tabs;
  QListWidget* vb;
  QLineEdit* pp;
  QToolButton* addButton;
  QToolButton* removeButton;
  QToolButton* renameButton;
  TDBCheckBox* Passiv;
  TDBImage* LogoBig;
  TDBImage* LogoSmall;

 private:
  QWidget* BuildAddress();
  QWidget* BuildMore();
  QWidget* BuildFtp();
  QWidget* BuildPicture(const char* field, TDBImage** image);
  // Fills vb with the stored lines of options.Vertretung.
  void LoadRepresentatives();
  // Writes vb's items into options.Vertretung; on failure vb shows the stored lines
  // again and the error goes on.
  void StoreRepresentatives();
  // The selected item (with several, the last one), -1 for none.
  int SelectedRepresentative() const;

  TDataModul& dm_;
};
