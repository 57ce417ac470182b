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
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <map>
#include <string>

class TDataModul;

class TOptionenForm : public TPageForm {
 public:
  // The creation handler: opens `hidden`, reads the two switches.
  explicit TOptionenForm(TDataModul& dm, QWidget* parent = nullptr);

  void FormHide() override;
  // Either "Bearbeiten": the legal text editor, modal.
  void JfBitBtn1Click();

  // The control bound to an options field ("Tax", "Startname", ...).
  QWidget* ControlOf(const std::string& field) const;

  QCheckBox* JfCheckBox1;  // ShowReturnPolicy
  QCheckBox* JfCheckBox2;  // ShowWithdrawalPolicy
  QPushButton* JfBitBtn1;
  QPushButton* JfBitBtn2;
  TDBGrid* HiddenGrid;
  TDBGrid* AttributGrid;
  TDBNavigator* HiddenNavigator;
  TDBNavigator* AttributNavigator;

 private:
  template <class C> C* Bind(C* c, const char* field);
  TDataModul& dm_;
  std::map<std::string, QWidget*> controls_;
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

  void JfBitBtn1Click();  // "Öffnen" memo 1
  void JfBitBtn2Click();  // "Speichern" memo 1
  void JfBitBtn3Click();  // "Entfernen" memo 1
  void JfBitBtn4Click();  // memo 2
  void JfBitBtn5Click();
  void JfBitBtn6Click();
  void JfBitBtn7Click();  // "Fenster schließen"
  void JfBitBtn8Click();  // "BGB-Informationspflichten-Verordnung"

  static std::string ReturnPolicyFile();      // ProjectDir + "template/pages/ru.php"
  static std::string WithdrawalPolicyFile();  // ProjectDir + "template/pages/wi.php"

  QPlainTextEdit* JfMemo1;
  QPlainTextEdit* JfMemo2;

  void done(int r) override;

 private:
  struct TText {
    QPlainTextEdit* memo = nullptr;
    bool loaded = false;   // the file was read into the memo
    bool touched = false;  // the user changed the memo
  };
  QWidget* BuildGroup(int caption, TText& text, void (TWiderrufForm::*open)(), void (TWiderrufForm::*save)(),
                      void (TWiderrufForm::*clear)(), int firstButton);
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
