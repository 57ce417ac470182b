// The article page "ArtikelForm": the group tree and the articles with their details,
// variants, values, quantity discounts and further pictures.
#pragma once

#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "dbcontrols/ui/dbimage.h"
#include "dbcontrols/ui/dbnavigator.h"
#include "dbcontrols/ui/dbtreeview.h"
#include "editor/ui/pageform.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

class TDataModul;
class THauptForm;

// A paste into a field gives one line: CR and LF become blanks, characters up to code 32
// go from both ends.
std::string CleanClipboardText(const std::string& text);
// Applies CleanClipboardText to the clipboard when it holds text.
void CleanClipboard();

// Writes a group tree's order into groups: Sindex = the node's position in the whole
// tree (a node, its subtree, then its next sibling), Level = its depth. Each node's
// record is sought explicitly before it is written; a record whose values are right
// already is not written. around(i, write) runs each step (the two callers set their
// own switches around it); an error ends the loop and goes on.
void RenumberGroupTree(TDBTreeView& tree, TTable& groups, const std::function<void(const std::function<void()>&)>& around);

// The main window's renumbering on its hidden tree gview2 (run after every PostAll while
// another page than the article page is shown): the order as the table stores it.
void RenumberGroupsOnHiddenTree(TDBTreeView& gview2, TDataModul& dm);
// Settings of both group trees.
void SetupGroupTree(TDBTreeView& tree);
// Puts the article page into the main window: the menu item "Gruppen und Artikel" (F1)
// and the hidden tree gview2 whose renumbering follows every PostAll.
void RegisterArtikelPage(THauptForm& form, TDataModul& dm);

class TArtikelForm : public TPageForm {
 public:
  // The creation handler: opens the tables the page needs and binds the controls.
  explicit TArtikelForm(TDataModul& dm, QWidget* parent = nullptr);
  ~TArtikelForm() override;

  void FormShow() override;
  void FormHide() override;

  // Group operations (panel menu and popup).
  void JfMenuItem2Click();  // new group
  void JfMenuItem3Click();  // new subgroup
  void JfMenuItem4Click();  // delete group
  void JfMenuItem5Click();  // rename
  void JfMenuItem6Click();  // move up
  void JfMenuItem7Click();  // move down
  // Articles, variants, values, quantity discounts.
  void JfMenuItem10Click();
  void JfMenuItem11Click();
  void JfMenuItem14Click();
  void JfMenuItem15Click();
  void JfMenuItem19Click();
  void JfMenuItem20Click();
  void JfMenuItem16Click();
  void JfMenuItem17Click();
  void checkfilterClick();
  // A double click on the article grid's title row: the index of the current column.
  void JfDbGrid1DblClick();
  void RenumberGroups();

  // --- controls, named as the page names them. The list tab is built with the page;
  // the controls of the other tabs of the article area are built when their tab is
  // first shown, and are null until then.
  TDBTreeView* gview = nullptr;
  TDBText* JfDbLabel1 = nullptr;  // the current group's id
  TDBMemo* JfDbMemo1 = nullptr;
  QWidget* JfMemoBar1 = nullptr;
  QMenu* gpop = nullptr;
  QTabWidget* JfPageControl1 = nullptr;
  TDBGrid* JfDbGrid1 = nullptr;
  TDBGrid* JfDbGrid2 = nullptr;
  TDBGrid* JfDbGrid3 = nullptr;
  TDBGrid* JfDbGrid4 = nullptr;
  QCheckBox* checkfilter = nullptr;
  TDBEdit* JfDbEdit1 = nullptr;  // Name
  TDBEdit* JfDbEdit2 = nullptr;  // Itemno
  TDBEdit* JfDbEdit3 = nullptr;  // Subtitle
  TDBNumberEdit* JfDbEdit15 = nullptr;  // Price_one
  TDBNumberEdit* JfDbEdit16 = nullptr;  // price_two
  TDBNumberEdit* JfDbEdit17 = nullptr;  // Tax
  TDBEdit* JfDbEdit18 = nullptr;  // Pricetext
  TDBNumberEdit* JfDbEdit10 = nullptr;  // Weight
  TDBEdit* JfDbEdit4 = nullptr;  // images.Text
  QLabel* PriceOneLabel = nullptr;
  QLabel* PriceTwoLabel = nullptr;
  TDBLookupComboBox* ParentLookup = nullptr;
  TDBLookupComboBox* Group1Lookup = nullptr;
  TDBLookupComboBox* Group2Lookup = nullptr;
  TDBLookupComboBox* AttributLookup = nullptr;
  TDBMemo* ShortinfoMemo = nullptr;
  TDBMemo* InfoMemo = nullptr;
  TDBImage* ItemImage = nullptr;
  TDBImage* MoreImage = nullptr;
  TDBNavigator* ItemsNavigators[4] = {};
  TDBNavigator* ImagesNavigator = nullptr;
  TDBNavigator* VariantsNavigator = nullptr;
  TDBNavigator* VariantslistNavigator = nullptr;
  TDBNavigator* DiscountNavigator = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildGroupArea(QWidget* host);
  void BuildArticleArea(QWidget* host);
  // A tab of the article area whose controls build() makes on its first show.
  void AddLazyTab(const QString& title, std::function<void(QWidget*)> build);
  void BuildTab(int index);
  // The price titles of the grids and labels built so far (net or gross first).
  void ShowPriceTitles();
  void GroupMouseDown(QMouseEvent* e);
  TTreeNode* LocateSelectedGroup();
  void ShowCurrentGroup();
  void NewGroup(bool sub);
  void AfterGroupOperation();
  // Appends a record and puts the focus into its first field.
  void Append(TTable& t, QWidget* firstField);
  void DeleteCurrent(TTable& t);

  TDataModul& dm_;
  std::vector<std::function<void(QWidget*)>> tabBuilders_;  // by tab; empty once built
  QString priceOne_, priceTwo_;                               // set by FormShow
};
