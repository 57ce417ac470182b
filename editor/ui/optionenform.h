// The options page "OptionenForm": shop-wide settings of `options`, the hidden fields of
// the order form (`hidden`), the attribute pictures (`attributs`), the two legal-text
// switches (ShowReturnPolicy, ShowWithdrawalPolicy) and, through "Bearbeiten", the
// legal text editor "WiderrufForm" for "pages/ru.php" and "pages/wi.php" of the
// project's layout copy.
#pragma once

#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "dbcontrols/ui/dbnavigator.h"
#include "editor/ui/pageform.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <string>

class TDataModul;

class TOptionenForm : public TPageForm {
 public:
  // The creation handler: opens `hidden`, reads the two switches.
  explicit TOptionenForm(TDataModul& dm, QWidget* parent = nullptr);

  void FormHide() override;
  // Either "Bearbeiten": the legal text editor, modal.
  void EditLegalTexts();

  // The control bound to an options field ("Tax", "Startname", ...).
  QWidget* ControlOf(const std::string& field) const;

  QCheckBox* ReturnPolicyBox;      // ShowReturnPolicy
  QCheckBox* WithdrawalPolicyBox;  // ShowWithdrawalPolicy
  QPushButton* ReturnPolicyButton;
  QPushButton* WithdrawalPolicyButton;
  TDBGrid* HiddenGrid;
  TDBGrid* AttributGrid;
  TDBNavigator* HiddenNavigator;
  TDBNavigator* AttributNavigator;

 private:
  // The page's groups, in the order of the tab chain.
  QGroupBox* BuildShopGroup();
  QGroupBox* BuildShopPagesGroup();
  QGroupBox* BuildPictureSizesGroup();
  QGroupBox* BuildHiddenFieldsGroup();
  QGroupBox* BuildAttributesGroup();
  // The two legal-text boxes show and keep ShowReturnPolicy and ShowWithdrawalPolicy.
  void ShowLegalTextSwitches();
  TDataModul& dm_;
};

// The legal text editor: return instructions (memo 1, "pages/ru.php") and withdrawal
// instructions (memo 2, "pages/wi.php") of ProjectDir + "template/". Each file is read
// on its own; at close (answer Yes) a file is written only when its text was read or
// edited, with CR LF line ends, through a temporary file and a rename.
class TWiderrufForm : public QDialog {
 public:
  // The creation handler: reads the two files.
  explicit TWiderrufForm(QWidget* parent = nullptr);

  // The close question; true allows the close.
  bool FormCloseQuery();

  void OpenReturnPolicy();   // "Öffnen"
  void SaveReturnPolicy();   // "Speichern"
  void ClearReturnPolicy();  // "Entfernen"
  void OpenWithdrawalPolicy();
  void SaveWithdrawalPolicy();
  void ClearWithdrawalPolicy();
  void CloseWindow();                // "Fenster schließen"
  void OpenInformationRegulation();  // "BGB-Informationspflichten-Verordnung"

  static std::string ReturnPolicyFile();      // ProjectDir + "template/pages/ru.php"
  static std::string WithdrawalPolicyFile();  // ProjectDir + "template/pages/wi.php"

  QPlainTextEdit* ReturnPolicyMemo;
  QPlainTextEdit* WithdrawalPolicyMemo;

  void done(int r) override;

 private:
  struct TText {
    QPlainTextEdit* memo = nullptr;
    bool loaded = false;   // the file was read into the memo
    bool touched = false;  // the user changed the memo
  };
  QWidget* BuildGroup(int caption, TText& text, void (TWiderrufForm::*open)(), void (TWiderrufForm::*save)(),
                      void (TWiderrufForm::*clear)(), const QString& name);
  void Load(TText& text, const std::string& path);
  void OpenInto(TText& text);
  void SaveFrom(const TText& text);
  void Store(const TText& text, const std::string& path);
  TText ru_, wi_;
  bool loading_ = false;
};

// The memo's text as the lines a legal text file stores: each line ended by CR LF.
std::string LegalTextFileContent(const QString& memoText);
// The text a memo shows for a file's bytes: lines ended by CR LF, LF or CR.
QString LegalTextMemoText(const std::string& bytes);
