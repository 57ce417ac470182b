// Data-aware tree: shows the records of a dataset as a tree (a record below the record
// whose id is its parent id; parent id RootID() is the top level), keeps the selected
// node and the dataset's current record together, posts in-place renamings, and inserts
// and deletes records from the keyboard. It reports in English texts of its own.
#pragma once

#include "database/dataset.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TBuildMethod { bmFilter, bmRaw };

// One node: the record's display text and its id.
class TTreeNode {
 public:
  const std::string& Text() const { return text_; }
  std::int64_t Id() const { return id_; }
  TTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TTreeNode* Item(int i) const { return children_.at(i).get(); }
  bool HasChildren() const { return !children_.empty(); }
  int Index() const;  // among its siblings
  int Level() const;  // 0 on the top level
  TTreeNode* PrevSibling() const;
  TTreeNode* NextSibling() const;
  // The node's record as the last rebuild read it (0: not known).
  TBookmark Bookmark() const { return bookmark_; }

 private:
  friend class TTreeModel;
  friend class TDBTreeView;
  std::string text_;
  std::int64_t id_ = 0;
  TBookmark bookmark_ = 0;
  TTreeNode* parent_ = nullptr;
  std::vector<std::unique_ptr<TTreeNode>> children_;
};

// The values a node keeps: its id as text, then the text of each stored field.
struct TFieldDataItem {
  std::vector<std::string> Values;
};

// The nodes as a Qt model: a snapshot of the dataset made at each rebuild.
class TTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  TTreeNode* Root() { return &root_; }
  TTreeNode* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const TTreeNode* node) const;
  // Bulk building between BeginUpdate and EndUpdate.
  void BeginUpdate() { beginResetModel(); }
  void EndUpdate() { endResetModel(); }
  void ClearNodes();                                                                    // inside a bulk update
  TTreeNode* AddChildRaw(TTreeNode* parent, const std::string& text, std::int64_t id);  // inside a bulk update
  TTreeNode* AddChild(TTreeNode* parent, const std::string& text, std::int64_t id);
  void Remove(TTreeNode* node);
  // Moves a node to position `row` among its siblings; the view keeps selection and
  // open state.
  void MoveTo(TTreeNode* node, int row);
  void SetText(TTreeNode* node, const std::string& text);

  bool editable = true;
  // A label edit ended with a text.
  std::function<void(TTreeNode*, const std::string&)> OnEdited;

 private:
  TTreeNode root_;
};

class TDBTreeView : public QTreeView {
  Q_OBJECT
 public:
  using TEditingNodeEvent = std::function<void(TDBTreeView& sender, bool& allow)>;
  using TInsertingNodeEvent = std::function<void(TDBTreeView& sender, std::string& caption, bool& allow)>;
  using TNotifyEvent = std::function<void(TDBTreeView& sender)>;

  explicit TDBTreeView(const std::string& name = "DBTreeView1", QWidget* parent = nullptr);
  ~TDBTreeView() override;
  const std::string& Name() const { return name_; }

  // --- properties ---
  void SetDataSource(TTable* ds);
  TTable* DataSource() const;
  void SetRootID(std::int64_t id);
  std::int64_t RootID() const { return rootId_; }
  void SetIDField(const std::string& name);
  const std::string& IDField() const { return idField_; }
  void SetParentIDField(const std::string& name);
  const std::string& ParentIDField() const { return parentIdField_; }
  void SetDisplayField(const std::string& name);
  const std::string& DisplayField() const { return displayField_; }
  void SetStoredFieldsList(const std::vector<std::string>& names);
  void SetBuildMethod(TBuildMethod m);
  void SetReadOnly(bool ro);
  bool ReadOnly() const { return readOnly_; }

  // While set, dataset notifications do not rebuild the tree and selecting a node does
  // not move the dataset. Owners set it while they change the data themselves.
  bool SyncLock = false;
  std::vector<TFieldDataItem> NodeValues;

  TEditingNodeEvent OnEditingNode;
  TInsertingNodeEvent OnInsertingNode;
  TEditingNodeEvent OnDeletingNode;
  TNotifyEvent OnEditNode;
  TNotifyEvent OnRebuildTree;
  TNotifyEvent OnChange;  // the selection changed (not while SyncLock is set)
  // An in-place edit ended with a text: the owner may change the text or refuse it
  // (accept = false), and then the record and the node keep their name.
  std::function<void(TDBTreeView& sender, TTreeNode* node, std::string& text, bool& accept)> OnEdited;
  // A mouse button went down on the tree, before the tree handles it.
  std::function<void(TDBTreeView& sender, QMouseEvent* e)> OnMouseDown;
  // Moves the dataset to a node's record (by the record read at the rebuild, else by
  // the node's id); false when it is not there.
  bool LocateNode(const TTreeNode* node);

  // --- operations ---
  void RebuildTree(bool keepCurrent);
  void SyncSelection();
  bool CanBuild();
  void InsertChildNode(TTreeNode* node);
  void DeleteBranch(TTreeNode* node);
  void EditNodeRecord(TTreeNode* node);

  // --- nodes ---
  TTreeModel* Nodes() const { return model_; }
  int NodeCount() const;                       // all nodes
  TTreeNode* NodeAt(int absoluteIndex) const;  // a node, its subtree, then its next sibling
  int AbsoluteIndex(const TTreeNode* node) const;
  TTreeNode* TopItem(int i) const;
  int TopCount() const;
  TTreeNode* Selected() const;
  void Select(TTreeNode* node);  // as the user's selection (moves the dataset unless locked)
  TTreeNode* FindNode(std::int64_t id) const;
  bool Expanded(TTreeNode* node) const;
  void SetExpanded(TTreeNode* node, bool open);
  // Starts the in-place editor on a node.
  void EditLabel(TTreeNode* node);
  using QTreeView::edit;
  bool IsEditingLabel() const { return state() == QAbstractItemView::EditingState; }
  // Ends an open rename box as Enter does: its text goes into the record. The owner
  // calls it wherever pending edits are stored (a page change, a save, the end).
  void CommitLabelEdit();
  // A node's position among its siblings, as the owners' move commands do it.
  void MoveNode(TTreeNode* node, int row);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  class Link;
  struct Rec;
  friend struct Rec;
  // The steps of a rebuild.
  // Fills recs_ (see there) and returns it.
  const std::vector<Rec>& ReadRecords(const TTable& ds);
  void FillNodes(const std::vector<Rec>& recs);
  void RestoreCurrent(bool keepCurrent, bool editing, std::int64_t keptId);
  bool LinkActive() const;
  void Warn(const std::string& text);
  void SelectionChange(TTreeNode* node);
  void DataChanged();
  void LinkActiveChanged();
  void ClearNodes();
  void EndLabelEdit(TTreeNode* node, const std::string& text);
  bool DeleteNodeRec(TTreeNode* node, bool& failed);
  bool LocateId(std::int64_t id);
  std::int64_t NewId();
  void FillNodeValues(TFieldDataItem& item);

  std::string name_;
  std::unique_ptr<Link> link_;
  TTreeModel* model_;
  std::int64_t rootId_ = 0;
  std::string idField_, parentIdField_, displayField_;
  std::vector<std::string> storedFields_;
  TBuildMethod buildMethod_ = TBuildMethod::bmFilter;
  bool readOnly_ = false;
  bool quietSelect_ = false;         // selection set by the tree itself without its change handling
  QPersistentModelIndex editIndex_;  // the node of the last rename box opened
  // The records a rebuild reads, kept with their room between rebuilds: a list the size
  // of the table, taken from the system and given back on every rebuild, costs more in
  // page faults than the reading itself.
  std::vector<Rec> recs_;
};
