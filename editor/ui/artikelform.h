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
void RenumberGroupTree(TDBTreeView& tree, TTable& groups,
                       const std::function<void(const std::function<void()>&)>& around);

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
  void CommitEdits() override;

  // Group operations (panel menu and popup).
  void AddGroup();
  void AddSubgroup();
  void DeleteGroup();
  void RenameGroup();
  void MoveGroupUp();
  void MoveGroupDown();
  // Articles, variants, values, quantity discounts.
  void AddArticle();
  void DeleteArticle();
  void AddVariant();
  void DeleteVariant();
  void AddVariantValue();
  void DeleteVariantValue();
  void AddQuantityDiscount();
  void DeleteQuantityDiscount();
  void checkfilterClick();
  // A double click on the article grid's title row: the index of the current column.
  void SortArticlesByColumn();
  void RenumberGroups();

  // --- controls, named as the page names them. The list tab is built with the page;
  // the controls of the other tabs of the article area are built when their tab is
  // first shown, and are null until then.
  TDBTreeView* gview = nullptr;
  TDBText* GroupIdText = nullptr;  // the current group's id
  TDBMemo* GroupInfoMemo = nullptr;
  QWidget* GroupInfoBar = nullptr;
  QMenu* gpop = nullptr;
  QTabWidget* ArticleTabs = nullptr;
  TDBGrid* ArticleGrid = nullptr;
  TDBGrid* VariantGrid = nullptr;
  TDBGrid* VariantValueGrid = nullptr;
  TDBGrid* QuantityDiscountGrid = nullptr;
  QCheckBox* checkfilter = nullptr;
  TDBEdit* NameEdit = nullptr;            // Name
  TDBEdit* ItemnoEdit = nullptr;          // Itemno
  TDBEdit* SubtitleEdit = nullptr;        // Subtitle
  TDBNumberEdit* PriceOneEdit = nullptr;  // Price_one
  TDBNumberEdit* PriceTwoEdit = nullptr;  // price_two
  TDBNumberEdit* TaxEdit = nullptr;       // Tax
  TDBEdit* PricetextEdit = nullptr;       // Pricetext
  TDBNumberEdit* WeightEdit = nullptr;    // Weight
  TDBEdit* ImageTextEdit = nullptr;       // images.Text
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
  // The tabs of the article area.
  void BuildListTab();
  QWidget* ItemsNavigatorBox(int i, QWidget* page, QWidget* firstField);
  void BuildDetailsTab(QWidget* page);
  void BuildPictureTab(QWidget* page);
  void BuildDescriptionTab(QWidget* page);
  void BuildMorePicturesTab(QWidget* page);
  void BuildVariantsTab(QWidget* page);
  void BuildDiscountTab(QWidget* page);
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
  // How the deletes of each table ask, naming the record (menus, navigators, grids).
  std::function<bool()> ArticleDeleteWanted();
  std::function<bool()> VariantDeleteWanted();
  std::function<bool()> VariantValueDeleteWanted();
  std::function<bool()> DiscountDeleteWanted();
  std::function<bool()> PictureDeleteWanted();
  // Asks before a group goes, with the number of subgroups and articles that go with it.
  bool GroupDeleteWanted(const TTreeNode* node);

  TDataModul& dm_;
  std::vector<std::function<void(QWidget*)>> tabBuilders_;  // by tab; empty once built
  QString priceOne_, priceTwo_;                             // set by FormShow
  bool renameWarnsAtOnce_ = false;                          // a blank new group name is refused now
};
