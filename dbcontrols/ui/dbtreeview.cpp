/*
 * Builds a tree from a dataset's id and parent-id fields and keeps the tree's selection and the
 * dataset's current record in step. TTreeModel exposes TTreeNode objects to QTreeView; each parent
 * owns its children through unique_ptr, and each index carries its node pointer. Every dataset
 * notice rebuilds the tree unless SyncLock is set. The view's own methods set SyncLock around each
 * dataset move they make. Edits, inserts and deletes are written to the dataset and mirrored in
 * the model without a rebuild.
 */
#include "dbcontrols/ui/dbtreeview.h"

#include "common/asciicase.h"
#include "common/guard.h"
#include "common/scopeexit.h"
#include "common/uiport.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <map>
#include <unordered_set>

// --- nodes ---

int TTreeNode::Index() const {
  // The root reports 0. A node missing from its parent's children reports -1.
  if (!parent_) return 0;
  const auto& sib = parent_->children_;
  for (size_t i = 0; i < sib.size(); ++i)
    if (sib[i].get() == this) return static_cast<int>(i);
  return -1;
}

int TTreeNode::Level() const {
  int l = -1;  // the invisible root is level -1
  // Counts ancestors including the invisible root. A top-level node has one ancestor and gives 0,
  // and its child gives 1.
  for (const TTreeNode* p = parent_; p; p = p->parent_) ++l;
  return l;
}

TTreeNode* TTreeNode::PrevSibling() const {
  const int i = Index();
  // i > 0 rules out both the first child and a node that was not found (-1).
  return parent_ && i > 0 ? parent_->children_[i - 1].get() : nullptr;
}

TTreeNode* TTreeNode::NextSibling() const {
  const int i = Index();
  return parent_ && i + 1 < parent_->Count() ? parent_->children_[i + 1].get() : nullptr;
}

// --- model ---

TTreeNode* TTreeModel::NodeOf(const QModelIndex& index) const {
  // The internal pointer is the TTreeNode itself, as put there by index() and IndexOf.
  return index.isValid() ? static_cast<TTreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TTreeModel::IndexOf(const TTreeNode* node) const {
  // The root maps to the invalid index, which Qt uses for the top level.
  if (!node || node == &root_) return {};
  // Index() scans the siblings, so building an index costs time in proportion to the number of
  // siblings.
  return createIndex(node->Index(), 0, const_cast<TTreeNode*>(node));
}

QModelIndex TTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const TTreeNode* p = parent.isValid() ? NodeOf(parent) : &root_;
  // Only column 0 exists.
  if (column != 0 || row < 0 || row >= p->Count()) return {};
  return createIndex(row, 0, p->Item(row));
}

QModelIndex TTreeModel::parent(const QModelIndex& child) const {
  TTreeNode* n = NodeOf(child);
  // Top-level nodes have the root as parent and so report an invalid parent index.
  if (!n || !n->parent_ || n->parent_ == &root_) return {};
  return IndexOf(n->parent_);
}

int TTreeModel::rowCount(const QModelIndex& parent) const {
  // Only column 0 has children.
  if (parent.column() > 0) return 0;
  const TTreeNode* p = parent.isValid() ? NodeOf(parent) : &root_;
  return p->Count();
}

QVariant TTreeModel::data(const QModelIndex& index, int role) const {
  TTreeNode* n = NodeOf(index);
  if (!n) return {};
  if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(n->text_);
  // UserRole carries the node's id.
  if (role == Qt::UserRole) return QVariant::fromValue<qlonglong>(n->id_);
  return {};
}

// Does not change the node's text. The typed text goes to OnEdited, and the view writes it to the
// dataset and calls SetText. Returns true even when no handler is set.
bool TTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TTreeNode* n = NodeOf(index);
  if (!n || role != Qt::EditRole) return false;
  const std::string text = value.toString().toStdString();
  if (OnEdited) OnEdited(n, text);
  return true;
}

Qt::ItemFlags TTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // editable is set by TDBTreeView::SetReadOnly.
  if (editable) f |= Qt::ItemIsEditable;
  return f;
}

// Sends no model signals. Callers wrap it in BeginUpdate/EndUpdate.
void TTreeModel::ClearNodes() { root_.children_.clear(); }

// Appends without telling the views. In this code only AddChild, which signals around it, and
// FillNodes, inside BeginUpdate/EndUpdate, call it.
TTreeNode* TTreeModel::AddChildRaw(TTreeNode* parent, const std::string& text, std::int64_t id) {
  if (!parent) parent = &root_;
  auto n = std::make_unique<TTreeNode>();
  n->text_ = text;
  n->id_ = id;
  n->parent_ = parent;
  parent->children_.push_back(std::move(n));
  return parent->children_.back().get();
}

TTreeNode* TTreeModel::AddChild(TTreeNode* parent, const std::string& text, std::int64_t id) {
  if (!parent) parent = &root_;
  // The new row is announced at the end: its row is the child count before the insert.
  beginInsertRows(IndexOf(parent), parent->Count(), parent->Count());
  TTreeNode* n = AddChildRaw(parent, text, id);
  endInsertRows();
  return n;
}

void TTreeModel::Remove(TTreeNode* node) {
  if (!node || node == &root_) return;
  TTreeNode* p = node->parent_;
  const int row = node->Index();
  // The erase destroys the node and its whole subtree, so any pointer to them dangles afterwards.
  beginRemoveRows(IndexOf(p), row, row);
  p->children_.erase(p->children_.begin() + row);
  endRemoveRows();
}

void TTreeModel::MoveTo(TTreeNode* node, int row) {
  if (!node || node == &root_) return;
  TTreeNode* p = node->parent_;
  const int from = node->Index();
  // The target must be an existing row among the same siblings. A move to the node's own row does
  // nothing.
  if (row < 0 || row >= p->Count() || row == from) return;
  const QModelIndex pi = IndexOf(p);
  // Qt wants the row before which to insert in the old order, so a move down passes row + 1. For
  // example, moving from 1 to 3 among five rows passes 4, and after the erase and insert the node
  // sits at 3.
  if (!beginMoveRows(pi, from, from, pi, row > from ? row + 1 : row)) return;
  auto owned = std::move(p->children_[from]);
  p->children_.erase(p->children_.begin() + from);
  p->children_.insert(p->children_.begin() + row, std::move(owned));
  endMoveRows();
}

void TTreeModel::SetText(TTreeNode* node, const std::string& text) {
  if (!node || node == &root_) return;
  node->text_ = text;
  const QModelIndex i = IndexOf(node);
  emit dataChanged(i, i);
}

// --- data link ---

class TDBTreeView::Link : public TDataLink {
 public:
  // Scrolls and single-record changes also reach DataChanged, which rebuilds unless SyncLock is
  // set.
  explicit Link(TDBTreeView* t) : t_(t) {}
  void ActiveChanged() override { t_->LinkActiveChanged(); }
  void DataSetChanged() override { t_->DataChanged(); }
  void DataSetScrolled(int) override { t_->DataChanged(); }
  void RecordChanged(TField*) override { t_->DataChanged(); }

 private:
  TDBTreeView* t_;
};

namespace {
// Id and parent-id fields must be of a whole-number kind.
bool IdKind(const TField* f) { return f && IsWholeNumberKind(f->Kind()); }
}  // namespace

// --- tree ---

TDBTreeView::TDBTreeView(const std::string& name, QWidget* parent)
    : QTreeView(parent), name_(name), link_(std::make_unique<Link>(this)), model_(new TTreeModel(this)) {
  setModel(model_);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Editing starts on a click on the item that is already selected, or on the edit key, but not on
  // a double click.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // Typed labels reach EndLabelEdit through the model's OnEdited.
  model_->OnEdited = [this](TTreeNode* n, const std::string& text) { Guarded([&] { EndLabelEdit(n, text); }); };
}

TDBTreeView::~TDBTreeView() = default;

void TDBTreeView::SetDataSource(TTable* ds) {
  // Passing the same dataset again does nothing, so it causes no rebuild.
  if (ds == link_->DataSet()) return;
  // Detaching or attaching tells the link; it clears or builds the tree.
  link_->SetDataSet(ds);
  if (!ds) ClearNodes();
}

TTable* TDBTreeView::DataSource() const { return link_->DataSet(); }

bool TDBTreeView::LinkActive() const {
  TTable* ds = link_->DataSet();
  return ds && ds->Active();
}

void TDBTreeView::Warn(const std::string& text) {
  // Every warning is prefixed with name_. For example, "Tree" gives "Tree: Incorrect field type".
  Ui().MessageDlg(name_ + text, TMsgDlgType::Warning, TMsgDlgButtons::Ok);
}

void TDBTreeView::SetRootID(std::int64_t id) {
  rootId_ = id;
  // While the link is inactive, CanBuild fails and the rebuild does nothing.
  RebuildTree(false);
}

void TDBTreeView::SetIDField(const std::string& name) {
  std::string value = name;
  // The type is checked only while the link is active and the field exists. An unknown name is
  // accepted here and reported later by CanBuild.
  if (LinkActive() && !value.empty()) {
    TField* f = DataSource()->FindField(value);
    if (f && !IdKind(f)) {
      Warn(": Incorrect field type");
      value = idField_;
    }
  }
  // The comparison here is exact. Names that differ only in letter case are caught later by
  // CanBuild's AsciiIEquals.
  if (value == parentIdField_) {
    Warn(": IDField and ParendIDField cann't refer to the same field!");
    return;
  }
  idField_ = value;
  if (LinkActive()) RebuildTree(false);
}

void TDBTreeView::SetParentIDField(const std::string& name) {
  std::string value = name;
  if (LinkActive() && !value.empty()) {
    TField* f = DataSource()->FindField(value);
    if (f && !IdKind(f)) {
      Warn(": Incorrect field type");
      value = parentIdField_;
    }
  }
  if (value == idField_) {
    Warn(": IDField and ParendIDField cann't refer to the same field!");
    return;
  }
  parentIdField_ = value;
  if (LinkActive()) RebuildTree(false);
}

void TDBTreeView::SetDisplayField(const std::string& name) {
  displayField_ = name;
  if (LinkActive()) RebuildTree(true);
}

void TDBTreeView::SetStoredFieldsList(const std::vector<std::string>& names) {
  storedFields_ = names;
  if (LinkActive()) RebuildTree(true);
}

void TDBTreeView::SetBuildMethod(TBuildMethod m) {
  buildMethod_ = m;
  if (LinkActive()) RebuildTree(true);
}

void TDBTreeView::SetReadOnly(bool ro) {
  readOnly_ = ro;
  // Read-only also removes ItemIsEditable from every item through the model flags.
  model_->editable = !ro;
}

bool TDBTreeView::CanBuild() {
  if (!LinkActive()) return false;
  TTable* ds = DataSource();
  // Only the first problem found is reported.
  if (!IdKind(ds->FindField(idField_))) {
    Warn(": IDField not defined or of incorrect type");
    return false;
  }
  if (!IdKind(ds->FindField(parentIdField_))) {
    Warn(": ParentIDField not defined or of incorrect type");
    return false;
  }
  if (!ds->FindField(displayField_)) {
    Warn(": DisplayField not defined");
    return false;
  }
  if (AsciiIEquals(idField_, parentIdField_)) {
    Warn(": IDField and ParendIDField cann't refer to the same field!");
    return false;
  }
  return true;
}

// A record as the rebuild reads it.
struct TDBTreeView::Rec {
  TBookmark bookmark = 0;
  std::int64_t id = 0;
  std::int64_t parent = 0;
  // A record whose parent is null is never placed in the tree, because only records with a parent
  // are grouped under a parent id.
  bool hasParent = false;
  std::string text;
  std::vector<std::string> stored;
};

void TDBTreeView::RebuildTree(bool keepCurrent) {
  if (!CanBuild()) return;
  TTable* ds = DataSource();
  // An empty dataset leaves the current nodes as they are.
  if (ds->IsEmpty()) return;
  SyncLock = true;

  // The records are read through a cursor of the tree's own on the same file, in the
  // dataset's order and under its filter: the dataset itself neither moves (no
  // after-scroll per record) nor changes its filter while the tree is built, and a
  // record being edited or inserted is neither posted nor dropped by a rebuild.
  const bool editing = ds->Editing();
  ds->DisableControls();
  // If anything throws, the guard still re-enables the controls.
  ScopeExit enable{[&] { ds->EnableControls(); }};

  // With nothing to keep, rootId_ is used. Otherwise it is the id of the dataset's current record.
  std::int64_t keptId = rootId_;
  if (keepCurrent && NodeCount() > 0) keptId = ds->FieldByName(idField_).AsInteger();

  FillNodes(ReadRecords(*ds));
  // Only the first top-level node is expanded.
  if (TopCount() > 0) expand(model_->IndexOf(TopItem(0)));
  RestoreCurrent(keepCurrent, editing, keptId);
  enable.Dismiss();
  ds->EnableControls();  // while still locked: the held-back notice does not come back here
  SyncLock = false;
  if (OnRebuildTree) OnRebuildTree(*this);
}

const std::vector<TDBTreeView::Rec>& TDBTreeView::ReadRecords(const TTable& ds) {
  // Filled into the member recs_, so the returned reference stays valid for FillNodes.
  std::vector<Rec>& recs = recs_;
  recs.clear();
  TTable reader;
  reader.SetDatabaseName(ds.DatabaseName());
  reader.SetTableName(ds.TableName());
  reader.SetReadOnly(true);
  reader.SetIndexName(ds.IndexName());
  // The filter is copied only when it is switched on and not empty.
  if (ds.Filtered() && !ds.Filter().empty()) {
    reader.SetFilter(ds.Filter());
    reader.SetFiltered(true);
  }
  reader.Open();
  TField* idF = reader.FindField(idField_);
  TField* parentF = reader.FindField(parentIdField_);
  TField* textF = reader.FindField(displayField_);
  std::vector<TField*> storedF;
  for (const auto& n : storedFields_) storedF.push_back(reader.FindField(n));
  // Without an id field or a parent field no records are read, and the tree comes out empty.
  if (idF && parentF) {
    for (reader.First(); !reader.Eof(); reader.Next()) {
      Rec r;
      r.bookmark = reader.GetBookmark();
      r.id = idF->AsInteger();
      r.hasParent = !parentF->IsNull();
      // The parent value is read even when null; hasParent decides whether it counts.
      r.parent = parentF->AsInteger();
      r.text = textF ? textF->AsString() : std::string();
      // A missing stored field gives "", so each value keeps the position of its name in
      // storedFields_.
      for (TField* f : storedF) r.stored.push_back(f ? f->AsString() : std::string());
      recs.push_back(std::move(r));
    }
  }
  return recs;
}

void TDBTreeView::FillNodes(const std::vector<Rec>& recs) {
  model_->BeginUpdate();
  model_->ClearNodes();
  NodeValues.clear();
  {
    // Children of each parent id in the dataset's order. Each record is shown once, so
    // a repeated id or a cycle cannot make the tree grow without end.
    std::map<std::int64_t, std::vector<size_t>> children;
    for (size_t i = 0; i < recs.size(); ++i)
      if (recs[i].hasParent) children[recs[i].parent].push_back(i);
    std::vector<char> shown(recs.size(), 0);
    // Adds all of a parent's children first and then descends into each, so siblings keep the
    // dataset's order. For example, A(id 1, parent 0), B(2, 1) and C(3, 0) with root id 0 give top
    // nodes A and C, with B under A.
    std::function<void(TTreeNode*, std::int64_t)> addLevel = [&](TTreeNode* node, std::int64_t parentId) {
      auto it = children.find(parentId);
      if (it == children.end()) return;
      std::vector<TTreeNode*> added;
      for (size_t i : it->second) {
        // Records that form a cycle with no path from rootId_, such as id 5 with parent 6 and id 6
        // with parent 5, never become nodes.
        if (shown[i]) continue;
        shown[i] = 1;
        const Rec& r = recs[i];
        added.push_back(model_->AddChildRaw(node, r.text, r.id));
        added.back()->bookmark_ = r.bookmark;
        TFieldDataItem item;
        // Each NodeValues entry holds the id as text first, then the stored values. The entries
        // follow fill order, and EditNodeRecord finds them by the first value.
        item.Values.push_back(std::to_string(r.id));
        item.Values.insert(item.Values.end(), r.stored.begin(), r.stored.end());
        NodeValues.push_back(std::move(item));
      }
      for (TTreeNode* c : added) addLevel(c, c->Id());
    };
    // A null parent means the root in AddChildRaw.
    addLevel(nullptr, rootId_);
  }
  model_->EndUpdate();
}

// After a rebuild: the kept record's node (or the first one) is selected, and the
// dataset stands on the selected node's record unless a record is being edited.
void TDBTreeView::RestoreCurrent(bool keepCurrent, bool editing, std::int64_t keptId) {
  TTable* ds = DataSource();
  // While a record is being edited the dataset is not moved; only the node is selected.
  if (keepCurrent && editing) {
    if (TTreeNode* n = FindNode(keptId))
      Select(n);
    else if (TopCount() > 0)
      Select(TopItem(0));
  } else if (keepCurrent) {
    // Locate moves the dataset, and SyncSelection then selects the matching node. SyncLock is
    // still set, so the selection does not move the dataset back.
    if (ds->Locate(idField_, TValue{keptId})) {
      SyncSelection();
    } else if (TopCount() > 0) {
      // The kept record is gone or not in the tree: the first node's record becomes
      // current, so that the selection and the dataset do not tell different stories.
      Select(TopItem(0));
      LocateNode(TopItem(0));
    }
  } else if (TopCount() > 0) {
    // SyncLock is still set, so selecting here does not move the dataset.
    Select(TopItem(0));
  }
}

void TDBTreeView::SyncSelection() {
  if (!LinkActive()) return;
  TField* f = DataSource()->FindField(idField_);
  if (!f) return;
  // An id with no node leaves the selection as it was.
  if (TTreeNode* n = FindNode(f->AsInteger())) Select(n);
}

TTreeNode* TDBTreeView::FindNode(std::int64_t id) const {
  // A depth-first walk in preorder. With a repeated id, the first node met wins.
  std::function<TTreeNode*(TTreeNode*)> walk = [&](TTreeNode* p) -> TTreeNode* {
    for (int i = 0; i < p->Count(); ++i) {
      TTreeNode* c = p->Item(i);
      if (c->Id() == id) return c;
      if (TTreeNode* r = walk(c)) return r;
    }
    return nullptr;
  };
  return walk(model_->Root());
}

int TDBTreeView::NodeCount() const {
  int n = 0;
  std::function<void(TTreeNode*)> walk = [&](TTreeNode* p) {
    for (int i = 0; i < p->Count(); ++i) {
      ++n;
      walk(p->Item(i));
    }
  };
  walk(model_->Root());
  return n;
}

// Counts in preorder, collapsed children included. For example, top node A with child B, then top
// node C, gives A=0, B=1, C=2.
TTreeNode* TDBTreeView::NodeAt(int absoluteIndex) const {
  int n = 0;
  std::function<TTreeNode*(TTreeNode*)> walk = [&](TTreeNode* p) -> TTreeNode* {
    for (int i = 0; i < p->Count(); ++i) {
      TTreeNode* c = p->Item(i);
      if (n++ == absoluteIndex) return c;
      if (TTreeNode* r = walk(c)) return r;
    }
    return nullptr;
  };
  return absoluteIndex < 0 ? nullptr : walk(model_->Root());
}

int TDBTreeView::AbsoluteIndex(const TTreeNode* node) const {
  int n = 0;
  std::function<bool(TTreeNode*)> walk = [&](TTreeNode* p) {
    for (int i = 0; i < p->Count(); ++i) {
      TTreeNode* c = p->Item(i);
      if (c == node) return true;
      ++n;
      if (walk(c)) return true;
    }
    return false;
  };
  // The inverse of NodeAt; a node not in the tree gives -1.
  return walk(model_->Root()) ? n : -1;
}

TTreeNode* TDBTreeView::TopItem(int i) const {
  TTreeNode* r = model_->Root();
  return i >= 0 && i < r->Count() ? r->Item(i) : nullptr;
}

int TDBTreeView::TopCount() const { return model_->Root()->Count(); }

TTreeNode* TDBTreeView::Selected() const { return model_->NodeOf(currentIndex()); }

void TDBTreeView::Select(TTreeNode* node) {
  const QModelIndex idx = model_->IndexOf(node);
  // An unchanged index returns early, so no currentChanged and no dataset move happen.
  if (idx == currentIndex()) return;
  setCurrentIndex(idx);
  if (idx.isValid()) scrollTo(idx);
}

bool TDBTreeView::Expanded(TTreeNode* node) const { return isExpanded(model_->IndexOf(node)); }

void TDBTreeView::SetExpanded(TTreeNode* node, bool open) { setExpanded(model_->IndexOf(node), open); }

void TDBTreeView::EditLabel(TTreeNode* node) {
  const QModelIndex idx = model_->IndexOf(node);
  if (idx.isValid()) edit(idx);
}

void TDBTreeView::CommitLabelEdit() {
  // Only an editor opened through the edit() override is recorded in editIndex_.
  if (state() != QAbstractItemView::EditingState || !editIndex_.isValid()) return;
  QWidget* editor = indexWidget(editIndex_);
  if (!editor) return;
  // commitData ends in setData, then OnEdited and EndLabelEdit.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

bool TDBTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool started = QTreeView::edit(index, trigger, event);
  // Remembered so that CommitLabelEdit can find the open editor.
  if (started) editIndex_ = index;
  return started;
}

void TDBTreeView::MoveNode(TTreeNode* node, int row) {
  // While Qt moves the current index along with the row, the dataset is not synchronised.
  quietSelect_ = true;
  ScopeExit reset{[this] { quietSelect_ = false; }};
  model_->MoveTo(node, row);
}

void TDBTreeView::ClearNodes() {
  model_->BeginUpdate();
  model_->ClearNodes();
  NodeValues.clear();
  model_->EndUpdate();
}

void TDBTreeView::LinkActiveChanged() {
  if (LinkActive())
    RebuildTree(false);
  else
    ClearNodes();
}

void TDBTreeView::DataChanged() {
  if (!SyncLock) RebuildTree(true);
}

bool TDBTreeView::LocateId(std::int64_t id) { return DataSource()->Locate(idField_, TValue{id}); }

bool TDBTreeView::LocateNode(const TTreeNode* node) {
  TTable* ds = DataSource();
  if (!node || !ds || !ds->Active()) return false;
  // The bookmark is the quick path. The id is compared because the bookmark may now point at
  // another record. Otherwise the record is found by Locate on the id.
  if (node->bookmark_ && ds->BookmarkValid(node->bookmark_)) {
    ds->GotoBookmark(node->bookmark_);
    if (ds->FieldByName(idField_).AsInteger() == node->Id()) return true;
  }
  return LocateId(node->Id());
}

void TDBTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  if (quietSelect_) return;
  Guarded([&] { SelectionChange(model_->NodeOf(current)); });
}

void TDBTreeView::SelectionChange(TTreeNode* node) {
  // The view's own dataset moves do not come back in here. OnChange runs before the dataset moves.
  if (SyncLock) return;
  if (OnChange) OnChange(*this);
  SyncLock = true;
  if (LinkActive() && node) {
    // A node whose record cannot be found sends the dataset to its first record.
    if (!LocateNode(node)) DataSource()->First();
  }
  SyncLock = false;
}

void TDBTreeView::EndLabelEdit(TTreeNode* node, const std::string& typed) {
  if (!LinkActive() || readOnly_) return;
  std::string text = typed;
  bool accept = true;
  if (OnEdited) OnEdited(*this, node, text, accept);
  // An editor closed without a change writes nothing: the post would refilter and
  // move what follows the record.
  if (!accept || text == node->Text()) return;
  TTable* ds = DataSource();
  SyncLock = true;
  // The record of the edited node, also when a lock kept the cursor elsewhere.
  if (ds->State() == TDataSetState::dsBrowse && !LocateNode(node)) {
    SyncLock = false;
    return;
  }
  if (!ds->Editing()) ds->Edit();
  ds->FieldByName(displayField_).SetAsString(text);
  ds->Post();
  // The model is updated directly; SyncLock held back the rebuild the post would have caused.
  model_->SetText(node, text);
  SyncLock = false;
}

std::int64_t TDBTreeView::NewId() {
  // The highest id of the whole table plus 1: ids of records the tree does not show
  // count too.
  TTable* ds = DataSource();
  TQuery q;
  q.SetDatabaseName(ds->DatabaseName());
  // The new id is that maximum plus 1. For example, ids 3, 7 and 12 give 13.
  q.SetSQL("SELECT MAX(" + idField_ + ") AS mvalue FROM " + TableStem(ds->TableName()));
  q.Open();
  const std::int64_t v = q.FieldAsInteger("mvalue");
  q.Close();
  return v + 1;
}

void TDBTreeView::InsertChildNode(TTreeNode* node) {
  std::string caption = "New item";
  bool allow = true;
  if (OnInsertingNode) OnInsertingNode(*this, caption, allow);
  if (!allow) return;
  TTable* ds = DataSource();
  SyncLock = true;
  ds->Insert();
  ds->FieldByName(displayField_).SetAsString(caption);
  // A null node makes a top-level record whose parent id is rootId_.
  ds->FieldByName(parentIdField_).SetAsInteger(node ? node->Id() : rootId_);
  TField& idF = ds->FieldByName(idField_);
  // The dataset's new-record handler may have given the id already (the data module
  // does); else the table's highest id plus 1.
  if (idF.IsNull()) idF.SetAsInteger(NewId());
  const std::int64_t newId = idF.AsInteger();
  ds->Post();
  // Added at the end of node's children (the root when null) without a rebuild.
  TTreeNode* added = model_->AddChild(node, caption, newId);
  SyncLock = false;
  // Selected after the unlock, so SelectionChange moves the dataset to the new record. Then its
  // label editor opens.
  Select(added);
  EditLabel(added);
}

bool TDBTreeView::DeleteNodeRec(TTreeNode* node, bool& failed) {
  bool childFailed = false;
  // Children first; a child that stays is not tried again.
  for (int i = node->Count() - 1; i >= 0; --i)
    if (!DeleteNodeRec(node->Item(i), failed)) childFailed = true;
  if (childFailed) {
    // Its record stays with the child that could not go.
    failed = true;
    return false;
  }
  TTable* ds = DataSource();
  if (!LocateNode(node)) {
    failed = true;
    return false;
  }
  const TBookmark mark = ds->GetBookmark();
  ds->Delete();
  // A bookmark that is still valid means the record was not deleted.
  if (ds->BookmarkValid(mark)) {
    failed = true;
    return false;
  }
  // A node leaves the model only after its record is gone.
  model_->Remove(node);
  return true;
}

void TDBTreeView::DeleteBranch(TTreeNode* node) {
  if (!node) return;
  bool allow = true;
  if (OnDeletingNode) OnDeletingNode(*this, allow);
  if (!allow) return;
  bool failed = false;
  SyncLock = true;
  quietSelect_ = true;
  {
    ScopeExit reset{[this] { quietSelect_ = false; }};
    DeleteNodeRec(node, failed);
  }
  // After the deletes, the selection follows the dataset's current record.
  SyncSelection();
  SyncLock = false;
  // After any failure the tree is rebuilt so it matches the records that are left.
  if (failed) RebuildTree(true);
}

void TDBTreeView::FillNodeValues(TFieldDataItem& item) {
  TTable* ds = DataSource();
  item.Values.clear();
  // Same layout as the entries FillNodes makes: the id first, then the stored fields.
  item.Values.push_back(ds->FieldByName(idField_).AsString());
  for (const auto& n : storedFields_) {
    TField* f = ds->FindField(n);
    item.Values.push_back(f ? f->AsString() : std::string());
  }
}

void TDBTreeView::EditNodeRecord(TTreeNode* node) {
  if (!OnEditNode || !node) return;
  TTable* ds = DataSource();
  SyncLock = true;
  // Remembered so the dataset can return to this record afterwards.
  const TBookmark mark = ds->GetBookmark();
  if (!LocateNode(node)) {
    SyncLock = false;
    Ui().MessageDlg("Impossible to synchronize data tree: possibly dataset have been changed!", TMsgDlgType::Error,
                    TMsgDlgButtons::Ok);
    return;
  }
  bool allow = true;
  if (OnEditingNode) OnEditingNode(*this, allow);
  const std::int64_t id = node->Id();
  if (allow) {
    OnEditNode(*this);
    const std::string key = std::to_string(id);
    TFieldDataItem* found = nullptr;
    for (auto& item : NodeValues)
      if (!item.Values.empty() && item.Values[0] == key) found = &item;
    if (found) {
      FillNodeValues(*found);
    } else {
      // RebuildTree clears SyncLock, so it is set again. The old nodes were destroyed, so the node
      // is looked up again by id.
      RebuildTree(true);
      SyncLock = true;
      node = FindNode(id);
    }
    if (node) model_->SetText(node, ds->FieldByName(displayField_).AsString());
  }
  // A bookmark of 0 means there is nothing to return to.
  if (mark && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
  SyncLock = false;
  // The dataset then moves to the node's record and OnChange runs.
  if (node) SelectionChange(node);
}

void TDBTreeView::keyPressEvent(QKeyEvent* e) {
  // Read before the base handler, which may close an editor on Return. A key that ended an edit
  // then does nothing more here.
  const bool editing = state() == QAbstractItemView::EditingState;
  QTreeView::keyPressEvent(e);
  if (editing || !LinkActive() || readOnly_) return;
  TTreeNode* sel = Selected();
  Guarded([&] {
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (sel) SetExpanded(sel, !Expanded(sel));
        break;
      case Qt::Key_Space:
        if (sel) EditNodeRecord(sel);
        break;
      // With nothing selected, a top-level node is inserted.
      case Qt::Key_Insert: InsertChildNode(sel); break;
      case Qt::Key_Delete:
        if (sel) DeleteBranch(sel);
        break;
      default: break;
    }
  });
}

void TDBTreeView::mousePressEvent(QMouseEvent* e) {
  // Runs before the base handler, so before any change of selection.
  if (OnMouseDown) Guarded([&] { OnMouseDown(*this, e); });
  QTreeView::mousePressEvent(e);
  if (e->button() == Qt::LeftButton && LinkActive() && !readOnly_) {
    // A click on the node that is already current still moves the dataset to its record, since
    // currentChanged does not fire for it.
    if (TTreeNode* sel = Selected()) Guarded([&] { SelectionChange(sel); });
  }
}
