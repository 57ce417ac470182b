/*
 * The page of article groups and articles. The left side is a group tree with a menu, a popup and
 * the group's description. The right side is a tab widget: the list tab is built at once and the
 * other tabs only when they are first shown, each bound to one of the data module's tables. Group
 * operations set the tree's SyncLock while they move the groups cursor, then unlock and rebuild
 * the tree. Hiding the page commits edits, puts the tables into browse mode, writes the tree's
 * order into Sindex and Level in one transaction, and closes the detail tables. A hidden read-only
 * tree, registered with the main form, can renumber the groups the same way.
 */
#include "editor/ui/artikelform.h"

#include "common/asciicase.h"
#include "common/guard.h"
#include "common/lang.h"
#include "common/scopeexit.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "dbcontrols/ui/askdelete.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/pagekit.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Calculated prices as the shop shows prices: two places, decimal comma.
constexpr int kPriceDecimals = 2;

QString L(int id) { return LangLabel(id); }

// The ids of a node and of every node below it.
void BranchIds(const TTreeNode* node, std::vector<std::int64_t>& ids) {
  // Pre-order: the node's own id comes first and its whole branch follows, so ids.size() - 1 is
  // the number of groups below it.
  ids.push_back(node->Id());
  for (int i = 0; i < node->Count(); ++i) BranchIds(node->Item(i), ids);
}

// A group without a name is a blank line in the tree and in the shop's menu.
bool BlankName(const std::string& name) {
  // An empty name counts as blank too. The cast keeps bytes of 128 and above, as in UTF-8 letters,
  // from passing as control characters through a negative signed char.
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// A data label of the article name with its caption.
QWidget* NameLabel(int caption, TTable& items, QWidget* parent) {
  // The caption is a label id read through L; the widget and its parts belong to parent.
  auto* w = new QWidget(parent);
  auto* lay = new QHBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(new QLabel(L(caption), w));
  auto* name = new TDBText(w);
  name->Bind(items, "Name");
  QFont f = name->font();
  f.setBold(true);
  name->setFont(f);
  lay->addWidget(name, 1);
  return w;
}

// box receives the widget that holds the navigator, and that widget is what the layouts place.
TDBNavigator* Navigator(int caption, TTable& t, QWidget* parent, QWidget** box) {
  return NavigatorBox(L(caption), t, parent, box);
}

// The bound field of items stores the Id of a row of list, and the box shows listFields of that
// row.
TDBLookupComboBox* Lookup(TTable& items, const char* field, TTable& list, const char* listFields, QWidget* parent) {
  auto* l = new TDBLookupComboBox(parent);
  l->SetListSource(&list);
  l->SetKeyField("Id");
  l->SetListField(listFields);
  l->Bind(items, field);
  l->setToolTip(L(kLabelDelToClear));
  return l;
}

}  // namespace

// ---------------------------------------------------------------- clipboard

std::string CleanClipboardText(const std::string& text) {
  // Each CR and each LF becomes one space, then control characters and spaces are trimmed from
  // both ends. Example: "  Abc\r\nDef \n" becomes "  Abc  Def  " and then "Abc  Def".
  std::string s = text;
  for (char& c : s)
    if (c == '\r') c = ' ';
  for (char& c : s)
    if (c == '\n') c = ' ';
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

// The clipboard is written only when cleaning changed its text, so unchanged contents keep their
// other formats.
void CleanClipboard() {
  QClipboard* cb = QGuiApplication::clipboard();
  const QMimeData* md = cb->mimeData();
  if (!md || !md->hasText()) return;
  const std::string before = cb->text().toStdString();
  const std::string after = CleanClipboardText(before);
  if (after != before) cb->setText(QString::fromStdString(after));
}

// ---------------------------------------------------------------- group order

void RenumberGroupTree(TDBTreeView& tree, TTable& groups,
                       const std::function<void(const std::function<void()>&)>& around) {
  // Positions and depths first: the walk must not depend on the nodes while the
  // dataset moves.
  std::vector<const TTreeNode*> nodes;
  // Pre-order walk, so a node's index in nodes is its row in the tree from top to bottom, and that
  // index becomes its Sindex.
  std::function<void(const TTreeNode*)> walk = [&](const TTreeNode* p) {
    for (int i = 0; i < p->Count(); ++i) {
      nodes.push_back(p->Item(i));
      walk(p->Item(i));
    }
  };
  // The root itself is not a group and is not collected.
  walk(tree.Nodes()->Root());
  // The cursor goes back to the record it was on, so that the group the user left is
  // the current one when the page comes back.
  const bool hadCurrent = groups.Active() && !groups.IsEmpty();
  // The Id is read only when there is a record; otherwise no cursor is restored.
  const std::int64_t current = hadCurrent ? groups.FieldByName("Id").AsInteger() : 0;
  // One transaction: the order is stored whole or not at all, and the file is synced
  // once instead of once per group.
  const bool own = groups.Active() && !groups.InTransaction();
  if (own) groups.StartTransaction();
  try {
    for (size_t i = 0; i < nodes.size(); ++i) {
      const TTreeNode* node = nodes[i];
      // around wraps every step, so the caller can set its own flags before the step and reset
      // them after it.
      around([&] {
        // Locked before the move: the tree must not rebuild (and lose the user's order)
        // on the dataset's notices.
        tree.SyncLock = true;
        // LocateNode moves the groups cursor to the node's record.
        if (!tree.LocateNode(node)) return;  // gone meanwhile: nothing to write
        TField& sindex = groups.FieldByName("Sindex");
        TField& level = groups.FieldByName("Level");
        const std::int64_t want = static_cast<std::int64_t>(i);
        // Records already in place are not edited. Example: a group at position 3 with Sindex 3
        // and Level 1 and a node level of 1 causes no post.
        if (!sindex.IsNull() && sindex.AsInteger() == want && !level.IsNull() && level.AsInteger() == node->Level())
          return;
        groups.Edit();
        sindex.SetAsInteger(want);
        level.SetAsInteger(node->Level());
        PostOrDrop(groups);
      });
    }
    if (own) groups.Commit();
  } catch (...) {
    if (own) {
      try {
        groups.Rollback();
      } catch (const std::exception&) {
        // The first error is the one to report.
      }
    }
    throw;
  }
  // Runs only after the writes succeeded. The lock keeps the tree from following the Locate, and
  // ScopeExit releases it even if Locate throws.
  if (hadCurrent && !nodes.empty()) {
    tree.SyncLock = true;
    ScopeExit unlock{[&] { tree.SyncLock = false; }};
    groups.Locate("Id", TValue{current});
  }
}

void SetupGroupTree(TDBTreeView& tree) {
  // Top-level groups carry Parent -1: NewGroup stores that value for a group without a parent.
  tree.SetRootID(-1);
  tree.SetIDField("Id");
  tree.SetParentIDField("Parent");
  tree.SetDisplayField("name");
  tree.SetBuildMethod(TBuildMethod::bmFilter);
}

// The hidden tree is bound only for this call; ScopeExit unbinds it on every exit. It is rebuilt
// from the groups table first, so its order is the stored one.
void RenumberGroupsOnHiddenTree(TDBTreeView& gview2, TDataModul& dm) {
  ScopeExit detach{[&] { gview2.SetDataSource(nullptr); }};
  gview2.SetDataSource(&dm.groups);
  gview2.RebuildTree(false);
  gview2.setEnabled(false);
  RenumberGroupTree(gview2, dm.groups, [&](const std::function<void()>& step) {
    // After each step the lock is released and the tree enabled again, also when the step throws.
    ScopeExit reset{[&] {
      gview2.SyncLock = false;
      gview2.setEnabled(true);
    }};
    step();
  });
}

void RegisterArtikelPage(THauptForm& form, TDataModul& dm) {
  // Owned by the form, read-only and never shown; the form renumbers the groups through it via
  // RenumberGroupsHandler.
  auto* gview2 = new TDBTreeView("gview2", &form);
  SetupGroupTree(*gview2);
  gview2->SetReadOnly(true);
  gview2->hide();
  // dm is captured by reference and must outlive the form's handler.
  form.RenumberGroupsHandler = [gview2, &dm] { RenumberGroupsOnHiddenTree(*gview2, dm); };
  // The page itself is created by the factory registered under its name.
  form.RegisterPage(QStringLiteral("ArtikelForm"), [&dm] { return new TArtikelForm(dm); });
}

// ---------------------------------------------------------------- page

TArtikelForm::TArtikelForm(TDataModul& dm, QWidget* parent)
    : TPageForm(QStringLiteral("ArtikelForm"), parent), dm_(dm) {
  // Opening the tables and building the tree and the grids only read: each file is
  // locked once for all of it.
  TReadSession session;
  // All openings happen inside one read session; tables that are already open are not reopened.
  for (TTable* t : {&dm.variantslist, &dm.variants, &dm.images, &dm.itemsdiscount, &dm.items, &dm.groups})
    if (!t->Active()) t->Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelGroupsAndArticles, this));
  auto* split = new QSplitter(Qt::Horizontal, this);
  lay->addWidget(split, 1);
  auto* left = new QWidget(split);
  auto* right = new QWidget(split);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 3);
  // The initial widths are in pixels; the stretch factors of 1 to 3 share out later resizes.
  split->setSizes({340, 920});
  BuildGroupArea(left);
  BuildArticleArea(right);
  // The other tabs of the article area are built when they are first shown.
  connect(ArticleTabs, &QTabWidget::tabBarClicked, this, [this](int i) { BuildTab(i); });
  connect(ArticleTabs, &QTabWidget::currentChanged, this, [this](int i) { BuildTab(i); });

  // The form data binds the tree, which builds it from the open groups table.
  gview->SetDataSource(&dm.groups);
  // Starts with the filter off, which matches checkfilter being unchecked with the "all articles"
  // text.
  dm.ArticleFilterOn = false;
  // Called after the tree is bound, because it needs the tree's nodes.
  ShowCurrentGroup();
}

void TArtikelForm::ShowCurrentGroup() {
  // The tree's first build selects its first node without moving the groups cursor:
  // highlight the current group instead (the first one when it has no node), so that
  // tree, shown id and record agree and the group operations act on what is seen.
  TTable& groups = dm_.groups;
  // With no group, or no node in the tree, there is nothing to highlight.
  if (!groups.Active() || groups.IsEmpty() || gview->TopCount() == 0) return;
  TTreeNode* node = gview->FindNode(groups.FieldByName("Id").AsInteger());
  // An Id without a node falls back to the first top-level node.
  if (!node) node = gview->TopItem(0);
  gview->SyncLock = true;
  ScopeExit unlock{[this] { gview->SyncLock = false; }};
  gview->Select(node);
  // The cursor is moved only when it is not already on the node's record; the lock keeps the tree
  // from reacting to that move.
  if (groups.FieldByName("Id").AsInteger() != node->Id()) gview->LocateNode(node);
}

TArtikelForm::~TArtikelForm() {
  // Controls let go of the tables before the page's widgets go.
  gview->SetDataSource(nullptr);
}

void TArtikelForm::BuildGroupArea(QWidget* host) {
  auto* lay = new QVBoxLayout(host);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* tabs = new QTabWidget(host);
  lay->addWidget(tabs);
  auto* page = new QWidget(tabs);
  tabs->addTab(page, L(kLabelGroupManagement));
  auto* pl = new QVBoxLayout(page);

  auto* idRow = new QHBoxLayout;
  idRow->addWidget(new QLabel(L(kLabelCurrentGroupId), page));
  // Shows the Id of the groups record the cursor is on.
  GroupIdText = new TDBText(page);
  GroupIdText->Bind(dm_.groups, "Id");
  idRow->addWidget(GroupIdText, 1);
  pl->addLayout(idRow);

  // The entry {0, nullptr} is a separator. The same list feeds the panel menu and the popup.
  const std::vector<std::pair<int, std::function<void()>>> ops = {
      {kLabelNewGroup, [this] { AddGroup(); }},
      {kLabelNewSubgroup, [this] { AddSubgroup(); }},
      {kLabelDeleteGroup, [this] { DeleteGroup(); }},
      {kLabelRenameGroup, [this] { RenameGroup(); }},
      {0, nullptr},
      {kLabelMoveUp, [this] { MoveGroupUp(); }},
      {kLabelMoveDown, [this] { MoveGroupDown(); }},
  };
  gview = new TDBTreeView("gview", page);
  SetupGroupTree(*gview);
  // Every rename may start; a blank result is refused in OnEdited.
  gview->OnEditingNode = [](TDBTreeView&, bool& allow) { allow = true; };  // gviewEditingNode
  // The Delete key in the tree asks first; the tree deletes only when the answer allows it.
  gview->OnDeletingNode = [this](TDBTreeView& tree, bool& allow) { allow = GroupDeleteWanted(tree.Selected()); };
  gview->OnMouseDown = [this](TDBTreeView&, QMouseEvent* e) { GroupMouseDown(e); };
  gview->OnEdited = [this](TDBTreeView&, TTreeNode*, std::string& text, bool& accept) {
    // Only a blank name is refused; accept = false keeps the node's old text.
    if (!BlankName(text)) return;
    accept = false;
    auto warn = [] { Ui().MessageDlg(lang.Text(kTextGroupNameNeeded), TMsgDlgType::Warning, TMsgDlgButtons::Ok); };
    // The rename box closes on a click elsewhere: the box comes once that click is done.
    if (renameWarnsAtOnce_)
      warn();
    else
      QTimer::singleShot(0, this, warn);
  };
  // The tree has the area's whole width for the group names; the menu goes below it.
  pl->addWidget(gview, 2);
  QGroupBox* groupMenu = PanelMenu(L(kLabelGroupManagement), ops, page);
  groupMenu->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  pl->addWidget(groupMenu);

  gpop = new QMenu(this);
  for (const auto& [label, fn] : ops) {
    if (!fn) {
      gpop->addSeparator();
      continue;
    }
    QAction* a = gpop->addAction(L(label));
    // The init-capture copies the function into the action's slot, because ops is a local vector
    // gone when this method returns.
    connect(a, &QAction::triggered, this, [fn = fn] { Guarded(fn); });
  }

  GroupInfoMemo = new TDBMemo(page);
  GroupInfoMemo->Bind(dm_.groups, "Info");
  // The memo and its toolbar are watched so that eventFilter can hold the tree's lock while the
  // user works on the description.
  GroupInfoMemo->installEventFilter(this);
  GroupInfoBar = MemoToolBar(GroupInfoMemo, page);
  GroupInfoBar->installEventFilter(this);
  pl->addWidget(new QLabel(L(kLabelGroupDescription), page));
  pl->addWidget(GroupInfoBar);
  pl->addWidget(GroupInfoMemo, 1);
}

void TArtikelForm::BuildArticleArea(QWidget* host) {
  auto* lay = new QVBoxLayout(host);
  lay->setContentsMargins(0, 0, 0, 0);
  ArticleTabs = new QTabWidget(host);
  lay->addWidget(ArticleTabs);
  // The list tab is tab 0 and has no builder; AddLazyTab's resize leaves its slot in tabBuilders_
  // empty.
  BuildListTab();
  AddLazyTab(L(kLabelDetails), [this](QWidget* page) { BuildDetailsTab(page); });
  AddLazyTab(L(kLabelArticlePicture), [this](QWidget* page) { BuildPictureTab(page); });
  AddLazyTab(L(kLabelArticleDescription), [this](QWidget* page) { BuildDescriptionTab(page); });
  AddLazyTab(L(kLabelMorePictures), [this](QWidget* page) { BuildMorePicturesTab(page); });
  AddLazyTab(L(kLabelVariants), [this](QWidget* page) { BuildVariantsTab(page); });
  AddLazyTab(L(kLabelQuantityDiscount), [this](QWidget* page) { BuildDiscountTab(page); });
}

// The articles' navigator of tab i at the foot of a page; firstField takes the focus
// on an insert.
QWidget* TArtikelForm::ItemsNavigatorBox(int i, QWidget* page, QWidget* firstField) {
  QWidget* navBox = nullptr;
  // ItemsNavigators has one slot per article tab, with indexes 0 to 3 used here; firstField gets
  // the focus on an insert.
  ItemsNavigators[i] = Navigator(271, dm_.items, page, &navBox);
  ItemsNavigators[i]->SetFirstField(firstField);
  ItemsNavigators[i]->ConfirmDelete = ArticleDeleteWanted();
  return navBox;
}

// "Liste"
void TArtikelForm::BuildListTab() {
  TTable& items = dm_.items;
  auto* page = new QWidget(ArticleTabs);
  auto* pl = new QHBoxLayout(page);
  auto* col = new QVBoxLayout;
  col->addWidget(GridBand(kLabelMasterData, page));
  ArticleGrid = new TDBGrid(page);
  // Column positions count from Thumb at 0. ShowPriceTitles retitles positions 3 and 4, so
  // reordering these columns changes which titles are swapped.
  ArticleGrid->SetColumns({{"Thumb", QStringLiteral("Thumb"), false, true, -1, 56},
                           // The names take the room the other columns leave, but
                           // stay readable on a small screen: the others scroll then.
                           {"Name", L(kLabelName), false, false, -1, 0, 180},
                           {"Itemno", L(kLabelNumber), false, false, -1, 90},
                           {"Price_one", L(kLabelGross), false, false, -1, 80},
                           {"price_two", L(kLabelNet), true, false, kPriceDecimals, 80},
                           {"Tax", L(kLabelTax), false, false, -1, 56}});
  ArticleGrid->SetDataSet(&items);
  // Clipboard text loses its line breaks before an in-place edit starts, so a paste stays on one
  // line.
  ArticleGrid->OnInpStartEdit = CleanClipboard;
  // Only a few fields have an index to sort by; see SortArticlesByColumn.
  ArticleGrid->OnTitleDblClick = [this](int) { SortArticlesByColumn(); };
  col->addWidget(ArticleGrid, 1);
  col->addWidget(ItemsNavigatorBox(0, page, ArticleGrid));
  ArticleGrid->ConfirmDelete = ArticleDeleteWanted();
  checkfilter = new QCheckBox(L(kLabelAllArticlesShown), page);
  connect(checkfilter, &QCheckBox::clicked, this, [this] { Guarded([this] { checkfilterClick(); }); });
  col->addWidget(checkfilter);
  pl->addLayout(col, 1);
  QGroupBox* articleMenu = PanelMenu(
      L(kLabelArticleManagement),
      {{kLabelNewArticle, [this] { AddArticle(); }}, {kLabelDeleteArticle, [this] { DeleteArticle(); }}}, page);
  articleMenu->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  pl->addWidget(articleMenu);
  ArticleTabs->addTab(page, L(kLabelList));
}

// "Details"
void TArtikelForm::BuildDetailsTab(QWidget* page) {
  TTable& items = dm_.items;
  auto* pl = new QGridLayout(page);
  // The lambda returns TDBEdit*. The number edits are cast back, which holds because each object
  // was created as a TDBNumberEdit.
  auto edit = [&](TDBEdit* e, const char* field) {
    e->Bind(items, field);
    e->OnStartEdit = CleanClipboard;
    return e;
  };
  // "Stammdaten"
  auto* stamm = new QGroupBox(L(kLabelMasterData), page);
  auto* sl = new QVBoxLayout(stamm);
  NameEdit = edit(new TDBEdit(stamm), "Name");
  ItemnoEdit = edit(new TDBEdit(stamm), "Itemno");
  SubtitleEdit = edit(new TDBEdit(stamm), "Subtitle");
  sl->addWidget(Captioned(L(kLabelName), NameEdit, stamm));
  sl->addWidget(Captioned(L(kLabelNumber), ItemnoEdit, stamm));
  sl->addWidget(Captioned(L(kLabelSubtitle), SubtitleEdit, stamm));
  pl->addWidget(stamm, 0, 0);
  // "Preise"
  auto* preise = new QGroupBox(L(kLabelPrices), page);
  auto* prl = new QVBoxLayout(preise);
  PriceOneEdit = static_cast<TDBNumberEdit*>(edit(new TDBNumberEdit(preise), "Price_one"));
  PriceTwoEdit = static_cast<TDBNumberEdit*>(edit(new TDBNumberEdit(preise), "price_two"));
  // The net price is shown with two decimals, can't be edited and is disabled.
  PriceTwoEdit->SetDecimals(kPriceDecimals);
  PriceTwoEdit->SetReadOnly(true);
  PriceTwoEdit->setEnabled(false);
  TaxEdit = static_cast<TDBNumberEdit*>(edit(new TDBNumberEdit(preise), "Tax"));
  PricetextEdit = edit(new TDBEdit(preise), "Pricetext");
  // &PriceOneLabel receives the caption label so that ShowPriceTitles can retitle it later.
  prl->addWidget(Captioned(L(kLabelGross), PriceOneEdit, preise, &PriceOneLabel));
  prl->addWidget(Captioned(L(kLabelNet), PriceTwoEdit, preise, &PriceTwoLabel));
  prl->addWidget(Captioned(L(kLabelTax), TaxEdit, preise));
  prl->addWidget(Captioned(L(kLabelExtraPriceText), PricetextEdit, preise));
  pl->addWidget(preise, 0, 1);
  // "Gruppenzugehörigkeit"
  auto* gruppen = new QGroupBox(L(kLabelGroupMembership), page);
  auto* gl = new QVBoxLayout(gruppen);
  {
    // Only the lookups created inside this block share the list.
    TLookupListShare share;  // the three boxes show one list: it is read once
    // All three boxes store a group Id in their field of items and show the group's Name and Id.
    ParentLookup = Lookup(items, "Parent", dm_.groupslook, "Name;Id", gruppen);
    Group1Lookup = Lookup(items, "Group1", dm_.groupslook, "Name;Id", gruppen);
    Group2Lookup = Lookup(items, "Group2", dm_.groupslook, "Name;Id", gruppen);
  }
  gl->addWidget(Captioned(L(kLabelMainGroup), ParentLookup, gruppen));
  gl->addWidget(Captioned(L(kLabelGroup2), Group1Lookup, gruppen));
  gl->addWidget(Captioned(L(kLabelGroup3), Group2Lookup, gruppen));
  gl->addWidget(new QLabel(L(kLabelDelToClear), gruppen));
  pl->addWidget(gruppen, 1, 0);
  // "Sonstiges"
  auto* sonst = new QGroupBox(L(kLabelMiscellaneous), page);
  auto* ol = new QVBoxLayout(sonst);
  AttributLookup = Lookup(items, "Attribut", dm_.attributs, "Text", sonst);
  ol->addWidget(Captioned(L(kLabelAttributes), AttributLookup, sonst));
  ol->addWidget(new QLabel(L(kLabelDelToClear), sonst));
  auto* start = new TDBCheckBox(L(kLabelOnStartPage), sonst);
  start->Bind(items, "Startpage");
  auto* input = new TDBCheckBox(L(kLabelTextInput), sonst);
  input->Bind(items, "Input");
  ol->addWidget(start);
  ol->addWidget(input);
  WeightEdit = static_cast<TDBNumberEdit*>(edit(new TDBNumberEdit(sonst), "Weight"));
  WeightEdit->SetDecimals(2);
  ol->addWidget(Captioned(L(kLabelWeight), WeightEdit, sonst));
  pl->addWidget(sonst, 1, 1);
  // "Kurztext"
  auto* kurz = new QGroupBox(L(kLabelShortText), page);
  auto* kl = new QVBoxLayout(kurz);
  ShortinfoMemo = new TDBMemo(kurz);
  ShortinfoMemo->Bind(items, "Shortinfo");
  kl->addWidget(MemoToolBar(ShortinfoMemo, kurz));
  kl->addWidget(ShortinfoMemo);
  pl->addWidget(kurz, 2, 0, 1, 2);
  pl->addWidget(ItemsNavigatorBox(1, page, NameEdit), 3, 0, 1, 2);
}

// "Artikelbild"
void TArtikelForm::BuildPictureTab(QWidget* page) {
  TTable& items = dm_.items;
  auto* pl = new QVBoxLayout(page);
  pl->addWidget(NameLabel(280, items, page));
  ItemImage = new TDBImage(page);
  ItemImage->Bind(items, "Image");
  // Sets the picture type of ItemImage to 0.
  ItemImage->SetPictureType(0);
  pl->addWidget(new TDBImageBar(ItemImage, page));
  pl->addWidget(ItemImage, 1);
  auto* symbol = new TDBCheckBox(L(kLabelSymbolPicture), page);
  symbol->Bind(items, "Symbol");
  pl->addWidget(symbol);
  pl->addWidget(ItemsNavigatorBox(2, page, ItemImage));
}

// "Artikelbeschreibung"
void TArtikelForm::BuildDescriptionTab(QWidget* page) {
  TTable& items = dm_.items;
  auto* pl = new QVBoxLayout(page);
  pl->addWidget(NameLabel(276, items, page));
  InfoMemo = new TDBMemo(page);
  InfoMemo->Bind(items, "Info");
  pl->addWidget(MemoToolBar(InfoMemo, page));
  pl->addWidget(InfoMemo, 1);
  pl->addWidget(ItemsNavigatorBox(3, page, InfoMemo));
}

// "Weitere Bilder"
void TArtikelForm::BuildMorePicturesTab(QWidget* page) {
  TTable& items = dm_.items;
  QWidget* navBox = nullptr;
  auto* pl = new QVBoxLayout(page);
  pl->addWidget(NameLabel(277, items, page));
  MoreImage = new TDBImage(page);
  MoreImage->Bind(dm_.images, "Image");
  pl->addWidget(new TDBImageBar(MoreImage, page));
  pl->addWidget(MoreImage, 1);
  ImageTextEdit = new TDBEdit(page);
  ImageTextEdit->Bind(dm_.images, "Text");
  ImageTextEdit->OnStartEdit = CleanClipboard;
  pl->addWidget(Captioned(L(kLabelPictureCaption), ImageTextEdit, page));
  ImagesNavigator = Navigator(272, dm_.images, page, &navBox);
  ImagesNavigator->SetFirstField(ImageTextEdit);
  // The images navigator asks PictureDeleteWanted before it deletes.
  AskBeforeDeletes(PictureDeleteWanted(), {ImagesNavigator});
  pl->addWidget(navBox);
}

// "Varianten"
void TArtikelForm::BuildVariantsTab(QWidget* page) {
  TTable& items = dm_.items;
  QWidget* navBox = nullptr;
  auto* pl = new QGridLayout(page);
  pl->addWidget(NameLabel(278, items, page), 0, 0, 1, 2);
  VariantGrid = new TDBGrid(page);
  VariantGrid->SetColumns({{"Name", L(kLabelDesignation)}});
  VariantGrid->SetDataSet(&dm_.variants);
  VariantValueGrid = new TDBGrid(page);
  VariantValueGrid->SetColumns({{"Name", L(kLabelDesignation)},
                                {"Subno", L(kLabelPartNumber)},
                                {"Price_one", L(kLabelGross)},
                                {"price_two", L(kLabelNet), true, false, kPriceDecimals}});
  VariantValueGrid->SetDataSet(&dm_.variantslist);
  pl->addWidget(VariantGrid, 1, 0);
  pl->addWidget(VariantValueGrid, 1, 1);
  VariantsNavigator = Navigator(273, dm_.variants, page, &navBox);
  using B = TNavigateBtn;
  VariantsNavigator->SetFirstField(VariantGrid);
  // Only these buttons are shown on the variants navigator.
  VariantsNavigator->SetVisibleButtons({B::nbPrior, B::nbNext, B::nbInsert, B::nbDelete, B::nbPost, B::nbRefresh});
  pl->addWidget(navBox, 2, 0);
  VariantslistNavigator = Navigator(274, dm_.variantslist, page, &navBox);
  VariantslistNavigator->SetFirstField(VariantValueGrid);
  // Both the navigator and the grid ask before deleting.
  AskBeforeDeletes(VariantDeleteWanted(), {VariantsNavigator}, {VariantGrid});
  AskBeforeDeletes(VariantValueDeleteWanted(), {VariantslistNavigator}, {VariantValueGrid});
  pl->addWidget(navBox, 2, 1);
  pl->addWidget(
      PanelMenu(L(kLabelVariants),
                {{kLabelNewVariant, [this] { AddVariant(); }}, {kLabelDeleteVariant, [this] { DeleteVariant(); }}},
                page),
      3, 0);
  pl->addWidget(PanelMenu(L(kLabelVariantValues),
                          {{kLabelNewValue, [this] { AddVariantValue(); }},
                           {kLabelDeleteValue, [this] { DeleteVariantValue(); }}},
                          page),
                3, 1);
}

// "Mengenrabatt"
void TArtikelForm::BuildDiscountTab(QWidget* page) {
  TTable& items = dm_.items;
  QWidget* navBox = nullptr;
  auto* pl = new QGridLayout(page);
  pl->addWidget(NameLabel(279, items, page), 0, 0, 1, 2);
  QuantityDiscountGrid = new TDBGrid(page);
  QuantityDiscountGrid->SetColumns({{"Fromamount", L(kLabelFromAmount)}, {"Percent", L(kLabelPercent)}});
  QuantityDiscountGrid->SetDataSet(&dm_.itemsdiscount);
  pl->addWidget(QuantityDiscountGrid, 1, 0);
  pl->addWidget(PanelMenu(L(kLabelQuantityDiscount),
                          {{kLabelNewScale, [this] { AddQuantityDiscount(); }},
                           {kLabelDeleteScale, [this] { DeleteQuantityDiscount(); }}},
                          page),
                1, 1);
  DiscountNavigator = Navigator(275, dm_.itemsdiscount, page, &navBox);
  DiscountNavigator->SetFirstField(QuantityDiscountGrid);
  AskBeforeDeletes(DiscountDeleteWanted(), {DiscountNavigator}, {QuantityDiscountGrid});
  pl->addWidget(navBox, 2, 0);
}

// ---------------------------------------------------------------- show and hide

void TArtikelForm::FormShow() {
  // Price_one keeps its column, but its title says net when the options show net prices, and the
  // second price column then says gross.
  const bool shownet = ShowsNetPrices(dm_.options);
  priceOne_ = L(shownet ? kLabelNet : kLabelGross);
  priceTwo_ = L(shownet ? kLabelGross : kLabelNet);
  ShowPriceTitles();
}

void TArtikelForm::ShowPriceTitles() {
  // priceOne_ stays empty until FormShow sets it.
  if (priceOne_.isEmpty()) return;  // before FormShow the built titles stand
  ArticleGrid->SetColumnTitle(3, priceOne_);
  ArticleGrid->SetColumnTitle(4, priceTwo_);
  // Lazy tabs may not be built yet, so their controls are null and are skipped until BuildTab
  // calls this again.
  if (VariantValueGrid) {
    VariantValueGrid->SetColumnTitle(2, priceOne_);
    VariantValueGrid->SetColumnTitle(3, priceTwo_);
  }
  if (PriceOneLabel) {
    PriceOneLabel->setText(priceOne_);
    PriceTwoLabel->setText(priceTwo_);
  }
}

void TArtikelForm::AddLazyTab(const QString& title, std::function<void(QWidget*)> build) {
  ArticleTabs->addTab(new QWidget(ArticleTabs), title);
  // After the resize the newest builder sits at the index of its tab, so BuildTab can look it up
  // by tab index.
  tabBuilders_.resize(static_cast<size_t>(ArticleTabs->count()));
  tabBuilders_.back() = std::move(build);
}

void TArtikelForm::BuildTab(int index) {
  if (index < 0 || static_cast<size_t>(index) >= tabBuilders_.size() || !tabBuilders_[static_cast<size_t>(index)])
    return;
  // The slot is emptied before the build runs, so a nested BuildTab for the same tab during the
  // build finds nothing to do.
  const auto build = std::move(tabBuilders_[static_cast<size_t>(index)]);
  tabBuilders_[static_cast<size_t>(index)] = nullptr;
  QWidget* page = ArticleTabs->widget(index);
  build(page);
  // Grids and labels that were just built get the current price titles.
  ShowPriceTitles();
  // A page that is on screen already shows what it gets now, not one event later.
  if (page->isVisible())
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide)) w->show();
}

void TArtikelForm::CommitEdits() {
  // The rename box's text is stored as Enter stores it; a blank one is refused at once
  // (the page may be going: no later box).
  renameWarnsAtOnce_ = true;
  ScopeExit reset{[this] { renameWarnsAtOnce_ = false; }};
  gview->CommitLabelEdit();
}

void TArtikelForm::FormHide() {
  CommitEdits();
  // What was typed is stored; a new record nobody typed into is dropped, as when the
  // cursor leaves it, not stored as an empty article.
  for (TTable* t : {&dm_.variantslist, &dm_.variants, &dm_.itemsdiscount, &dm_.images, &dm_.items, &dm_.groups})
    if (t->Active()) t->CheckBrowseMode();
  // Runs while gview is still bound, because the renumbering walks its nodes and locates their
  // records.
  RenumberGroups();
  gview->SetDataSource(nullptr);
  // The groups table is not in this list and stays open.
  for (TTable* t : {&dm_.variantslist, &dm_.variants, &dm_.itemsdiscount, &dm_.images, &dm_.items}) t->Close();
}

void TArtikelForm::RenumberGroups() {
  // One re-read of the group lists after all the posts, not one per post.
  dm_.groupslook.DisableControls();
  ScopeExit enable{[this] { Guarded([this] { dm_.groupslook.EnableControls(); }); }};
  RenumberGroupTree(*gview, dm_.groups, [this](const std::function<void()>& step) {
    ScopeExit reset{[this] {
      gview->SyncLock = false;
      dm_.SuspendGroupScroll = false;
    }};
    // Set for each step and cleared after it together with the tree's lock, even when the step
    // throws.
    dm_.SuspendGroupScroll = true;
    dm_.ArticleFilterOn = false;
    step();
  });
}

// ---------------------------------------------------------------- groups
//
// Each group operation first stores what the tree's rename box holds: the menu's
// buttons take no focus, so the box is still open, and the operation's rebuild of the
// tree would close it without its text (or a question would name the old name).

TTreeNode* TArtikelForm::LocateSelectedGroup() {
  // The operations act on the selected group's record, also when a lock kept the cursor
  // elsewhere. A description still being edited is posted first; that may rebuild the
  // tree, so the node is asked for after it.
  if (!dm_.groups.IsEmpty() && IsEditing(dm_.groups)) dm_.groups.Post();
  TTreeNode* sel = gview->Selected();
  if (!sel) return nullptr;
  // The cursor is already on the selected group, so no Locate is needed.
  if (dm_.groups.FieldByName("Id").AsInteger() == sel->Id() && !dm_.groups.IsEmpty()) return sel;
  // null when no record matches the node; callers then write nothing.
  return gview->LocateNode(sel) ? sel : nullptr;
}

void TArtikelForm::AfterGroupOperation() {
  // Every group operation ends here through its ScopeExit: the lock is released and the tree
  // rebuilt from the table.
  gview->SyncLock = false;
  gview->RebuildTree(true);
}

void TArtikelForm::NewGroup(bool sub) {
  CommitEdits();
  if (sub && !gview->Selected()) return;
  TTable& groups = dm_.groups;
  std::int64_t parentValue = -1;
  TTreeNode* treeParent = nullptr;
  // Without a selection, a new group goes to the top level with Parent -1; a subgroup without a
  // selection is not created.
  if (TTreeNode* sel = gview->Selected() ? LocateSelectedGroup() : nullptr) {
    if (sub) {
      parentValue = groups.FieldByName("Id").AsInteger();
      treeParent = sel;
    } else {
      parentValue = groups.FieldByName("Parent").AsInteger();
      // Example: when a top-level group is selected, Parent is read from its record (-1 for a
      // top-level group) and treeParent stays null, so the new group becomes its top-level
      // sibling.
      treeParent = sel->Parent() == gview->Nodes()->Root() ? nullptr : sel->Parent();
    }
  } else if (sub) {
    return;
  }
  const std::string& name = lang.Text(sub ? kTextNewSubgroupName : kTextNewGroupName);
  // The lock is set before Append so the tree doesn't react to the dataset. The busy cursor and
  // the ScopeExit rebuild cover every exit.
  gview->SyncLock = true;
  TBusyCursor busy;
  ScopeExit fin{[this] { Guarded([this] { AfterGroupOperation(); }); }};
  groups.Append();
  groups.FieldByName("Name").SetAsString(name);
  groups.FieldByName("Parent").SetAsInteger(parentValue);
  PostOrDrop(groups);
  // The node takes the Id that the posted record holds, read after PostOrDrop.
  TTreeNode* node = gview->Nodes()->AddChild(treeParent, name, groups.FieldByName("Id").AsInteger());
  gview->Select(node);
  gview->setFocus();
}

void TArtikelForm::AddGroup() { NewGroup(false); }
void TArtikelForm::AddSubgroup() { NewGroup(true); }

void TArtikelForm::DeleteGroup() {
  CommitEdits();
  TTreeNode* sel = gview->Selected();
  if (!sel) return;
  // Only a group without subgroups is deleted from the menu; the tree's Delete key can take a
  // whole branch.
  if (sel->HasChildren()) {
    ShowLangMessage(kMsgGroupHasSubgroups, TMsgDlgType::Error);
    return;
  }
  // An empty table or a "no" answer stops here, before the lock is set.
  if (dm_.groups.IsEmpty() || !GroupDeleteWanted(sel)) return;
  gview->SyncLock = true;
  ScopeExit fin{[this] { Guarded([this] { AfterGroupOperation(); }); }};
  // Only the selected group's own record is deleted; when it cannot be found, none.
  if (TTreeNode* located = LocateSelectedGroup()) {
    dm_.groups.Delete();
    gview->Nodes()->Remove(located);
  }
}

void TArtikelForm::RenameGroup() {
  CommitEdits();
  TTreeNode* sel = gview->Selected();
  if (!sel) return;
  gview->SyncLock = true;
  ScopeExit fin{[this] { Guarded([this] { AfterGroupOperation(); }); }};
  std::string value = sel->Text();
  // A cancelled dialog returns with nothing written; the ScopeExit still rebuilds the tree.
  if (!Ui().InputQuery(lang.Label(kLabelRenameGroupTitle), lang.Label(kLabelGroupNamePrompt), value)) return;
  if (BlankName(value)) {
    Ui().MessageDlg(lang.Text(kTextGroupNameNeeded), TMsgDlgType::Warning, TMsgDlgButtons::Ok);
    return;
  }
  // The record is located only after the name is accepted; a node without a record changes
  // nothing.
  TTreeNode* located = LocateSelectedGroup();
  if (!located) return;
  dm_.groups.Edit();
  dm_.groups.FieldByName("Name").SetAsString(value);
  PostOrDrop(dm_.groups);
  gview->Nodes()->SetText(located, value);
}

void TArtikelForm::MoveGroupUp() {
  CommitEdits();
  TTreeNode* sel = gview->Selected();
  // A first child has no previous sibling and stays where it is.
  if (sel && sel->PrevSibling()) gview->MoveNode(sel, sel->Index() - 1);
}

void TArtikelForm::MoveGroupDown() {
  CommitEdits();
  TTreeNode* sel = gview->Selected();
  if (!sel) return;
  // Moving down swaps with the next sibling. Example: sel at index 2 and next at 3, so next moves
  // to 2 and sel follows at 3.
  if (TTreeNode* next = sel->NextSibling()) gview->MoveNode(next, sel->Index());
}

void TArtikelForm::GroupMouseDown(QMouseEvent* e) {
  // Any click releases the lock held by the description memo or its toolbar, so the tree follows
  // the cursor again.
  if (gview->SyncLock) gview->SyncLock = false;
  if (e->button() != Qt::RightButton) return;
  // A right click first selects the node under the pointer; the popup opens only when a node is
  // selected.
  const QModelIndex idx = gview->indexAt(e->position().toPoint());
  if (TTreeNode* n = gview->Nodes()->NodeOf(idx)) gview->Select(n);
  if (gview->Selected()) gpop->popup(gview->viewport()->mapToGlobal(e->position().toPoint()));
}

bool TArtikelForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == GroupInfoMemo) {
    // While the memo has focus the tree is locked; losing the focus releases it.
    if (event->type() == QEvent::FocusIn) gview->SyncLock = true;
    if (event->type() == QEvent::FocusOut) gview->SyncLock = false;
  } else if (watched == GroupInfoBar) {
    // Hovering over the memo's toolbar locks the tree, and leaving it releases the lock.
    if ((event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) && !gview->SyncLock)
      gview->SyncLock = true;
    if (event->type() == QEvent::Leave) gview->SyncLock = false;
  }
  return TPageForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- articles and details

void TArtikelForm::Append(TTable& t, QWidget* firstField) {
  // As the navigator's "+": a new record left untouched is dropped, not stored empty.
  t.Append();
  FocusFirstField(firstField);
}

std::function<bool()> TArtikelForm::ArticleDeleteWanted() {
  // Each of these returns a function that asks about the current record of its table, naming the
  // given field.
  return Asking([this] { return DeleteQuestion(dm_.items, kTextDeleteArticle, "Name"); });
}
std::function<bool()> TArtikelForm::VariantDeleteWanted() {
  return Asking([this] { return DeleteQuestion(dm_.variants, kTextDeleteVariant, "Name"); });
}
std::function<bool()> TArtikelForm::VariantValueDeleteWanted() {
  return Asking([this] { return DeleteQuestion(dm_.variantslist, kTextDeleteVariantValue, "Name"); });
}
std::function<bool()> TArtikelForm::DiscountDeleteWanted() {
  return Asking([this] { return DeleteQuestion(dm_.itemsdiscount, kTextDeleteFromRow, "Fromamount"); });
}
std::function<bool()> TArtikelForm::PictureDeleteWanted() {
  return Asking([this] { return DeleteQuestion(dm_.images, kTextDeletePicture, "Text"); });
}

bool TArtikelForm::GroupDeleteWanted(const TTreeNode* node) {
  if (!node) return false;
  // The branch goes with the group: the tree's Delete key takes its subgroups, the menu
  // only a group without any. Its articles (whose main group it is) go with it.
  std::vector<std::int64_t> ids;
  // ids holds the node and its whole branch, and the article count covers all of them.
  BranchIds(node, ids);
  const int count = dm_.CountArticlesOf(ids);
  const std::string articles = std::to_string(count);
  std::string text;
  if (node->HasChildren())
    text = lang.Text(kTextDeleteGroupBranch, {node->Text()}) + "\r\n" +
           lang.Text(kTextGroupGoesWithBranch, {std::to_string(ids.size() - 1), articles});
  else if (count > 0)
    text = lang.Text(kTextDeleteGroup, {node->Text()}) + "\r\n" + lang.Text(kTextGroupGoesWithArticles, {articles});
  else
    text = lang.Text(kTextDeleteGroup, {node->Text()});
  return AskDeleteRecord(text);
}

void TArtikelForm::AddArticle() { Append(dm_.items, ArticleGrid); }
void TArtikelForm::DeleteArticle() { DeleteRow(dm_.items, ArticleDeleteWanted()); }
void TArtikelForm::AddVariant() { Append(dm_.variants, VariantGrid); }
void TArtikelForm::DeleteVariant() { DeleteRow(dm_.variants, VariantDeleteWanted()); }
void TArtikelForm::AddVariantValue() { Append(dm_.variantslist, VariantValueGrid); }
void TArtikelForm::DeleteVariantValue() { DeleteRow(dm_.variantslist, VariantValueDeleteWanted()); }
void TArtikelForm::AddQuantityDiscount() { Append(dm_.itemsdiscount, QuantityDiscountGrid); }
void TArtikelForm::DeleteQuantityDiscount() { DeleteRow(dm_.itemsdiscount, DiscountDeleteWanted()); }

void TArtikelForm::checkfilterClick() {
  // The text names the articles that are shown, and groupsAfterScroll is run once to apply the new
  // state.
  dm_.ArticleFilterOn = checkfilter->isChecked();
  checkfilter->setText(L(dm_.ArticleFilterOn ? kLabelGroupArticlesShown : kLabelAllArticlesShown));
  dm_.groupsAfterScroll(dm_.groups);
}

void TArtikelForm::SortArticlesByColumn() {
  TField* f = ArticleGrid->SelectedField();
  if (!f) return;
  const std::string& n = f->FieldName();
  auto is = [&](const char* name) { return AsciiIEquals(n, name); };
  // Only Name, Itemno and Price_one have an index; a double click on any other column leaves the
  // order unchanged.
  if (is("Name"))
    dm_.items.SetIndexName("indexname");
  else if (is("Itemno"))
    dm_.items.SetIndexName("indexno");
  else if (is("Price_one"))
    dm_.items.SetIndexName("indexprice_one");
}
