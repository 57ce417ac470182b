#include "dbcontrols/ui/dbgrid.h"

#include "common/guard.h"
#include "dbcontrols/ui/askdelete.h"
#include "common/uiport.h"
#include "database/pictureblob.h"
#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbimage.h"
#include "common/lang.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

namespace {
constexpr int kPictureRowHeight = 40;
// The picture of a cell: twice as wide as the row is high, a little lower than it.
constexpr QSize kPictureCell{kPictureRowHeight * 2, kPictureRowHeight - 4};

QImage CellPicture(std::string_view field) {
  const QImage pic = PictureBlobImage(field, kPictureCell);
  return pic.isNull() ? pic : pic.scaled(kPictureCell, Qt::KeepAspectRatio);
}

constexpr int kMaxCachedRows = 4000;

bool IsEditing(const TTable* ds) { return ds && ds->Editing(); }

// Two key values in the order SQLite sorts them: null, then numbers, then text.
int CompareKeys(const TValue& a, const TValue& b, bool nocase) {
  auto rank = [](const TValue& v) {
    return std::holds_alternative<std::monostate>(v) ? 0 : std::holds_alternative<std::string>(v) ? 2 : 1;
  };
  auto number = [](const TValue& v) {
    if (auto i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v)) return *d;
    return std::get<bool>(v) ? 1.0 : 0.0;
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    const auto* ia = std::get_if<std::int64_t>(&a);
    const auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib) return *ia < *ib ? -1 : *ia > *ib ? 1 : 0;
    const double x = number(a), y = number(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const std::string& x = std::get<std::string>(a);
  const std::string& y = std::get<std::string>(b);
  if (!nocase) return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
  // SQLite's NOCASE folds ASCII letters only.
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
    const int cx = fold(static_cast<unsigned char>(x[i])), cy = fold(static_cast<unsigned char>(y[i]));
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

}  // namespace

// --- the grid's data link ---

class TDBGrid::Link : public TDataLink {
 public:
  explicit Link(TDBGrid* g) : g_(g) {}
  void ActiveChanged() override { Changed(); }
  void DataSetChanged() override { Changed(); }
  void DataSetScrolled(int) override {
    g_->model_->CurrentRowChanged();  // the row left behind
    g_->model_->UpdateCurrent();
    g_->model_->CurrentRowChanged();
    g_->SyncFromDataSet();
  }
  void RecordChanged(TField*) override { g_->model_->CurrentRowChanged(); }
  void EditingChanged() override {
    // Entering or leaving insert changes the rows; entering edit only the current one.
    TTable* ds = DataSet();
    const bool inserting = ds && ds->State() == TDataSetState::dsInsert;
    if (inserting != (g_->model_->insertRow_ >= 0)) {
      Changed();
      if (inserting && !g_->ownChange_ && !TFieldDataLink::StartingEdit()) g_->OpenEditorOnInsert();
    } else {
      g_->model_->CurrentRowChanged();
    }
  }
  void UpdateData() override { g_->CommitPendingEdit(); }

 private:
  void Changed() {
    // The grid's own Edit must not rebuild the rows under an opening editor.
    TTable* ds = DataSet();
    if (g_->ownChange_ && ds && ds->State() == TDataSetState::dsEdit) {
      g_->model_->CurrentRowChanged();
      return;
    }
    // A reset of the rows clears the view's current cell; the column stays as chosen.
    const int col = g_->CurrentColumn();
    {
      // The reset also closes an open cell editor, and the view then steps to another
      // cell as the focus leaves the editor: that must not move the dataset (a "+" of a
      // detail table, which posts this table first, put it on another record).
      const bool was = g_->syncing_;
      g_->syncing_ = true;
      ScopeExit restore{[&] { g_->syncing_ = was; }};
      g_->model_->Reload();
    }
    g_->SyncFromDataSet(col);
  }
  TDBGrid* g_;
};

// --- the in-place editor ---

class TDBGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid* g) : QStyledItemDelegate(g), g_(g) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    if (!g_->BeginCellEdit(index)) return nullptr;
    QWidget* w = QStyledItemDelegate::createEditor(parent, opt, index);
    if (auto* le = qobject_cast<QLineEdit*>(w)) {
      // The cell keeps to its field as the page's edits do: no more than the field
      // holds, no letters in a number.
      if (TField* f = g_->model_->DataSetField(index.column())) {
        const TFieldKind k = f->Kind();
        bool limited = true;
        if (IsSizedKind(k) && f->Size() > 0)
          le->setMaxLength(f->Size());
        else if (IsNumberKind(k))
          le->setValidator(NumberValidator(k, le));
        else
          limited = false;
        if (limited)
          QObject::connect(le, &QLineEdit::inputRejected, le, [g = g_, le, col = index.column()] {
            TField* field = g->model_->DataSetField(col);
            if (!field) return;
            const auto* v = dynamic_cast<const TNumberValidator*>(le->validator());
            WarnRefusedInput(*field, g->model_->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(),
                             v ? v->LastRefusal() : TRefusal::TooLong);
          });
      }
    }
    editor_ = w;
    editIndex_ = index;
    return w;
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    if (editor == editor_) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    Guarded([&] { QStyledItemDelegate::setModelData(editor, model, index); });
  }
  void Commit() {
    if (!editor_) return;
    QPersistentModelIndex idx = editIndex_;
    if (idx.isValid()) QStyledItemDelegate::setModelData(editor_, g_->model_, idx);
  }

 private:
  TDBGrid* g_;
  mutable QPointer<QWidget> editor_;
  mutable QPersistentModelIndex editIndex_;
};

// --- model ---

TDBGridModel::TDBGridModel(TDBGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}
TDBGridModel::~TDBGridModel() = default;

TTable* TDBGridModel::DataSet() const { return grid_->DataSet(); }

TField* TDBGridModel::DataSetField(int col) const {
  TTable* ds = DataSet();
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  if (!ds || !ds->Active() || col < 0 || col >= static_cast<int>(cols.size())) return nullptr;
  return ds->FindField(cols[col].fieldName);
}

void TDBGridModel::UpdateCurrent() {
  TTable* ds = DataSet();
  if (!ds || !ds->Active()) {
    currentRow_ = -1;
  } else if (insertRow_ >= 0) {
    currentRow_ = insertRow_;
  } else {
    currentRow_ = ds->IsEmpty() ? -1 : ds->RecNo() - 1;
  }
}

int TDBGridModel::PlaceOfNewRecord() const {
  TTable* ds = DataSet();
  if (!ds || !reader_) return storedRows_;
  // In the order of the rows as stored a new record comes last; in an index's order
  // after every row whose key is not greater (ties go by row id, and the new one's is
  // the highest).
  std::vector<std::pair<TField*, TField*>> keys;  // the dataset's field, the reader's
  std::vector<bool> nocase;
  for (const auto& [name, ci] : ds->OrderFields()) {
    TField* mine = ds->FindField(name);
    TField* theirs = reader_->FindField(name);
    if (!mine || !theirs) return storedRows_;
    keys.emplace_back(mine, theirs);
    nocase.push_back(ci);
  }
  if (keys.empty()) return storedRows_;
  auto after = [&](int stored) {  // the new record sorts after this stored row
    reader_->SetRecNo(stored + 1);
    for (size_t k = 0; k < keys.size(); ++k) {
      const int c = CompareKeys(keys[k].first->Value(), keys[k].second->Value(), nocase[k]);
      if (c != 0) return c > 0;
    }
    return true;
  };
  int lo = 0, hi = storedRows_;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (after(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void TDBGridModel::OpenReader() {
  reader_.reset();
  TTable* ds = DataSet();
  if (!ds || !ds->Active()) return;
  auto r = std::make_unique<TTable>();
  r->SetDatabaseName(ds->DatabaseName());
  r->SetTableName(ds->TableName());
  r->SetReadOnly(true);
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField& f = ds->Fields(i);
    if (f.Calculated())
      r->AddCalcField(f.FieldName());
    else
      r->AddField(TFieldDef{f.FieldName(), f.Kind(), f.Size()});
  }
  r->OnCalcFields = ds->OnCalcFields;
  r->SetIndexName(ds->IndexName());
  if (!ds->Filter().empty()) r->SetFilter(ds->Filter());
  r->SetFiltered(ds->Filtered());
  r->Open();
  reader_ = std::move(r);
}

void TDBGridModel::Reload() {
  beginResetModel();
  cache_.clear();
  storedRows_ = 0;
  TTable* ds = DataSet();
  grid_->autoColumns_.clear();
  if (ds && ds->Active()) {
    for (int i = 0; i < ds->FieldCount(); ++i)
      grid_->autoColumns_.push_back(
          TDBGridColumn{ds->Fields(i).FieldName(), {}, false, ds->Fields(i).Kind() == TFieldKind::Graphic});
    // The reader follows the dataset's order and filter; it is opened anew when they or
    // the fields changed, else only re-read.
    bool same = reader_ && reader_->Active() && reader_->IndexName() == ds->IndexName() &&
                reader_->Filter() == ds->Filter() && reader_->Filtered() == ds->Filtered() &&
                reader_->FieldCount() == ds->FieldCount() && reader_->FilePath() == ds->FilePath();
    if (same) {
      reader_->OnCalcFields = ds->OnCalcFields;
      reader_->Refresh();
    } else {
      OpenReader();
    }
    storedRows_ = reader_ ? reader_->RecordCount() : 0;
  } else {
    reader_.reset();
  }
  // A new record stands where it will stand once posted, so that posting it moves no
  // other row; it keeps its row until it is posted or cancelled.
  if (ds && ds->Active() && ds->State() == TDataSetState::dsInsert) {
    if (insertRow_ < 0) insertRow_ = PlaceOfNewRecord();
    insertRow_ = std::min(insertRow_, storedRows_);
  } else {
    insertRow_ = -1;
  }
  UpdateCurrent();
  endResetModel();
  grid_->ApplyColumnLayout();
}

void TDBGridModel::CurrentRowChanged() {
  const int row = CurrentRow();
  if (row < 0) return;
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
  emit headerDataChanged(Qt::Vertical, row, row);
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return storedRows_ + (insertRow_ >= 0 ? 1 : 0);
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return static_cast<int>((grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_).size());
}

int TDBGridModel::CurrentRow() const { return currentRow_; }

const TDBGridModel::Row* TDBGridModel::StoredRow(int row) const {
  int stored = row;
  if (insertRow_ >= 0 && row > insertRow_) --stored;
  if (!reader_ || stored < 0 || stored >= storedRows_) return nullptr;
  auto it = cache_.find(stored);
  if (it != cache_.end()) return &*it;
  if (cache_.size() > kMaxCachedRows) cache_.clear();
  reader_->SetRecNo(stored + 1);
  Row r;
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  for (const auto& c : cols) {
    TField* f = reader_->FindField(c.fieldName);
    TValue v = f ? (IsBinaryKind(f->Kind()) ? (c.picture ? TValue{f->AsBytes()} : TValue{}) : f->Value()) : TValue{};
    QImage pic;
    if (c.picture) {
      if (auto s = std::get_if<std::string>(&v)) {
        pic = CellPicture(*s);
      }
      v = TValue{};
    }
    r.values.push_back(std::move(v));
    r.pictures.push_back(std::move(pic));
  }
  return &*cache_.insert(stored, std::move(r));
}

TValue TDBGridModel::Value(int row, int col, QImage* picture) const {
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  if (col < 0 || col >= static_cast<int>(cols.size())) return {};
  if (row == CurrentRow()) {
    // The current record is read live: it may hold changes not yet posted.
    TField* f = DataSetField(col);
    if (!f) return {};
    if (cols[col].picture) {
      if (picture && !f->IsNull()) {
        *picture = CellPicture(f->AsBytes());
      }
      return {};
    }
    if (IsBinaryKind(f->Kind())) return {};
    return f->Value();
  }
  const Row* r = StoredRow(row);
  if (!r) return {};
  if (picture) *picture = r->pictures[col];
  return r->values[col];
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  const TDBGridColumn& c = cols[index.column()];
  TField* f = DataSetField(index.column());
  const TFieldKind kind = f ? f->Kind() : TFieldKind::String;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      if (c.picture || kind == TFieldKind::Boolean) return {};
      const TValue v = Value(index.row(), index.column(), nullptr);
      QString s = FormatFieldValue(v, kind, role == Qt::EditRole ? -1 : c.decimals);
      if (kind == TFieldKind::Memo && role == Qt::DisplayRole) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        s.replace(QChar('\n'), QChar(' '));
      }
      return s;
    }
    case Qt::CheckStateRole: {
      if (kind != TFieldKind::Boolean) return {};
      const TValue v = Value(index.row(), index.column(), nullptr);
      const bool on = std::holds_alternative<bool>(v)           ? std::get<bool>(v)
                      : std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) != 0
                                                                : false;
      return on ? Qt::Checked : Qt::Unchecked;
    }
    case Qt::DecorationRole: {
      if (!c.picture) return {};
      QImage pic;
      Value(index.row(), index.column(), &pic);
      return pic.isNull() ? QVariant() : QVariant(pic);
    }
    case Qt::TextAlignmentRole:
      if (IsNumberKind(kind)) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default: return {};
  }
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Vertical) {
    if (section == insertRow_) return QStringLiteral("*");
    if (section == CurrentRow()) return IsEditing(DataSet()) ? QStringLiteral("I") : QStringLiteral("\u25B6");
    return QString();
  }
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  if (section < 0 || section >= static_cast<int>(cols.size())) return {};
  return cols[section].title.isEmpty() ? QString::fromStdString(cols[section].fieldName) : cols[section].title;
}

bool TDBGridModel::ColumnWritable(int col) const {
  TTable* ds = DataSet();
  TField* f = DataSetField(col);
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  return f && !grid_->readOnly_ && !ds->ReadOnly() && !f->Calculated() && !cols[col].readOnly &&
         f->Kind() != TFieldKind::Blob;
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!index.isValid()) return fl;
  TField* f = DataSetField(index.column());
  const auto& cols = grid_->columns_.empty() ? grid_->autoColumns_ : grid_->columns_;
  if (ColumnWritable(index.column()) && f) {
    if (f->Kind() == TFieldKind::Boolean)
      fl |= Qt::ItemIsUserCheckable;
    else if (!cols[index.column()].picture && f->Kind() != TFieldKind::Graphic)
      fl |= Qt::ItemIsEditable;
  }
  return fl;
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !ColumnWritable(index.column())) return false;
  TTable* ds = DataSet();
  if (index.row() != CurrentRow()) grid_->MoveDataSetToRow(index.row());
  TField* f = DataSetField(index.column());
  if (!f) return false;
  // An editor left as it was changes nothing: an untouched new row stays untouched (and
  // is dropped when left), a stored record is not rewritten.
  if (role == Qt::EditRole &&
      value.toString() == data(this->index(CurrentRow(), index.column()), Qt::EditRole).toString())
    return true;
  if (!IsEditing(ds)) {
    grid_->ownChange_ = true;
    try {
      ds->Edit();
    } catch (...) {
      grid_->ownChange_ = false;
      throw;
    }
    grid_->ownChange_ = false;
  }
  if (role == Qt::CheckStateRole) {
    f->SetAsBoolean(value.toInt() == Qt::Checked);
  } else if (role == Qt::EditRole) {
    const QString text = value.toString();
    if (IsNumberKind(f->Kind())) {
      const bool integer = IsWholeNumberKind(f->Kind());
      if (auto v = ParseNumber(text, integer)) {
        f->SetValue(*v);
      } else {
        QString t = text.trimmed();
        t.replace(QChar(','), QChar('.'));
        f->SetAsString(t.toStdString());  // raises the field's own message
      }
    } else if (text.isEmpty()) {
      f->Clear();
    } else {
      f->SetAsString(text.toStdString());
    }
  } else {
    return false;
  }
  CurrentRowChanged();
  return true;
}

TBookmark TDBGridModel::BookmarkOfRow(int row) const {
  if (row == insertRow_) return 0;
  int stored = row;
  if (insertRow_ >= 0 && row > insertRow_) --stored;
  if (!reader_ || stored < 0 || stored >= storedRows_) return 0;
  reader_->SetRecNo(stored + 1);
  return reader_->GetBookmark();
}

// --- grid ---

TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent),
      link_(std::make_unique<Link>(this)),
      model_(new TDBGridModel(this)),
      delegate_(new Delegate(this)) {
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u25B6")) + 12);
  ChoosePictureFile = [] {
    std::string name;
    return Ui().OpenFileDialog({lang.Label(kLabelOpen), {}, {}, TDBImageBar::FilterOf(0).toStdString(), {}}, name)
               ? QString::fromStdString(name)
               : QString();
  };
  connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int section) {
    if (OnTitleDblClick) OnTitleDblClick(section);
  });
  // A column the owner widens or narrows changes the room the stretching one has.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { StretchColumns(); });
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::SetDataSet(TTable* ds) {
  if (ds == link_->DataSet()) return;
  link_->SetDataSet(ds);
  model_->reader_.reset();
  model_->Reload();
  SyncFromDataSet();
}

TTable* TDBGrid::DataSet() const { return link_->DataSet(); }

void TDBGrid::SetColumns(std::vector<TDBGridColumn> columns) {
  columns_ = std::move(columns);
  model_->Reload();
  SyncFromDataSet();
}

void TDBGrid::SetColumnTitle(int col, const QString& title) {
  if (col < 0 || col >= static_cast<int>(columns_.size())) return;
  columns_[col].title = title;
  emit model_->headerDataChanged(Qt::Horizontal, col, col);
}

void TDBGrid::ApplyColumnLayout() {
  const auto& cols = columns_.empty() ? autoColumns_ : columns_;
  bool pictures = false;
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    if (cols[i].width > 0) setColumnWidth(i, cols[i].width);
    pictures = pictures || cols[i].picture;
  }
  verticalHeader()->setDefaultSectionSize(pictures ? kPictureRowHeight : fontMetrics().height() + 6);
  StretchColumns();
}

void TDBGrid::StretchColumns() {
  const auto& cols = columns_.empty() ? autoColumns_ : columns_;
  int stretch = -1, others = 0;
  for (int i = 0; i < static_cast<int>(cols.size()) && i < model_->columnCount(); ++i) {
    if (stretch < 0 && cols[i].stretchMinWidth > 0)
      stretch = i;
    else if (!isColumnHidden(i))
      others += columnWidth(i);
  }
  if (stretch < 0) return;
  const int width = std::max(cols[stretch].stretchMinWidth, viewport()->width() - others);
  if (columnWidth(stretch) != width) setColumnWidth(stretch, width);
}

void TDBGrid::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  StretchColumns();
}

int TDBGrid::CurrentColumn() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

TField* TDBGrid::SelectedField() const { return model_->DataSetField(CurrentColumn()); }

QString TDBGrid::EmptyText() { return QString::fromStdString(lang.Text(kTextNoRecordInGrid)); }

bool TDBGrid::ShowsEmptyText() const { return model_->rowCount() == 0; }

void TDBGrid::SyncFromDataSet(int column) {
  const int row = model_->CurrentRow();
  const int col = std::max(0, column >= 0 ? column : CurrentColumn());
  syncing_ = true;
  if (row >= 0 && model_->columnCount() > 0) {
    const QModelIndex idx = model_->index(row, std::min(col, model_->columnCount() - 1));
    if (idx != currentIndex()) setCurrentIndex(idx);
    // The highlight marks the current record, whatever a click selected on its way.
    if (selectionModel()->selectedIndexes() != QModelIndexList{idx})
      selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(idx);
  } else {
    setCurrentIndex({});
  }
  syncing_ = false;
  viewport()->update();
}

void TDBGrid::MoveDataSetToRow(int row) {
  TTable* ds = DataSet();
  if (!ds || !ds->Active() || row == model_->CurrentRow()) return;
  // By bookmark: posting the current record may reorder the rows.
  const TBookmark target = model_->BookmarkOfRow(row);
  ds->CheckBrowseMode();
  if (target && ds->BookmarkValid(target)) ds->GotoBookmark(target);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (syncing_ || !current.isValid()) return;
  if (current.row() == model_->CurrentRow()) return;
  // A record that cannot be posted keeps the cursor; the error box says why.
  Guarded([&] { MoveDataSetToRow(current.row()); });
  SyncFromDataSet();
}

bool TDBGrid::BeginCellEdit(const QModelIndex& index) {
  if (!model_->ColumnWritable(index.column())) return false;
  if (OnInpStartEdit) OnInpStartEdit();
  TTable* ds = DataSet();
  if (index.row() != model_->CurrentRow()) MoveDataSetToRow(index.row());
  if (!IsEditing(ds)) {
    // The editor is open already in the user's eyes; the state change must not
    // rebuild the rows under it (an empty table inserts, which does).
    ownChange_ = true;
    try {
      ds->Edit();
    } catch (...) {
      ownChange_ = false;
      throw;
    }
    ownChange_ = false;
  }
  return true;
}

void TDBGrid::CommitPendingEdit() { delegate_->Commit(); }

void TDBGrid::InsertRecord() {
  TTable* ds = DataSet();
  if (!ds || !ds->Active() || readOnly_ || ds->ReadOnly()) return;
  ds->Insert();
}

void TDBGrid::AppendRecord() {
  TTable* ds = DataSet();
  if (!ds || !ds->Active() || readOnly_ || ds->ReadOnly()) return;
  ds->CheckBrowseMode();
  ds->Append();
}

void TDBGrid::OpenEditorOnInsert() {
  // After the insert has run to its end (its AfterInsert and the caller's own steps):
  // the caller may yet move the keyboard elsewhere or hide the grid.
  const int serial = ++insertSerial_;
  QTimer::singleShot(0, this, [this, serial] {
    if (serial == insertSerial_) Guarded([this] { EditNewRow(); });
  });
}

void TDBGrid::EditNewRow() {
  TTable* ds = DataSet();
  const int row = model_->insertRow_;
  if (!ds || !ds->Active() || ds->State() != TDataSetState::dsInsert || row < 0) return;
  if (!isVisible() || state() == QAbstractItemView::EditingState) return;
  // The first cell the owner has to fill: the first writable one that the new record's
  // defaults left empty (a content text's id is given, its name is not).
  QModelIndex first, empty;
  for (int col = 0; col < model_->columnCount() && !empty.isValid(); ++col) {
    const QModelIndex idx = model_->index(row, col);
    if (!(model_->flags(idx) & Qt::ItemIsEditable)) continue;
    if (!first.isValid()) first = idx;
    TField* f = model_->DataSetField(col);
    if (f && f->IsNull()) empty = idx;
  }
  const QModelIndex target = empty.isValid() ? empty : first;
  if (!target.isValid()) return;
  syncing_ = true;
  setCurrentIndex(target);
  syncing_ = false;
  setFocus(Qt::OtherFocusReason);
  edit(target);
}

void TDBGrid::DeleteRecord() {
  TTable* ds = DataSet();
  if (!ds || !ds->Active() || readOnly_) return;
  // A cell being typed into belongs to the row: the question names what it holds.
  if (state() == QAbstractItemView::EditingState) CommitPendingEdit();
  DeleteCurrentAsked(*ds, ConfirmDelete);
}

void TDBGrid::LoadPictureCell(int col, const QString& path) {
  TField* f = model_->DataSetField(col);
  if (!f || !model_->ColumnWritable(col)) return;
  LoadPictureIntoField(*f, path);
}

void TDBGrid::keyPressEvent(QKeyEvent* e) {
  bool handled = false;
  Guarded([&] { handled = HandleKey(e); });
  if (!handled) QTableView::keyPressEvent(e);
}

bool TDBGrid::HandleKey(QKeyEvent* e) {
  TTable* ds = DataSet();
  const bool editorOpen = state() == QAbstractItemView::EditingState;
  if (!editorOpen && ds && ds->Active()) {
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
      InsertRecord();
      return true;
    }
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
      DeleteRecord();
      return true;
    }
    if (e->key() == Qt::Key_Escape && IsEditing(ds)) {
      ds->Cancel();
      return true;
    }
    if (e->key() == Qt::Key_Down && e->modifiers() == Qt::NoModifier &&
        model_->CurrentRow() == model_->rowCount() - 1) {
      // Below the last row a new one starts; an untouched new row stays the only one.
      if (!(ds->State() == TDataSetState::dsInsert && !ds->Modified())) AppendRecord();
      return true;
    }
  }
  return false;
}

TBookmark TDBGrid::RecordOfRow(int row) const {
  if (row < 0) return 0;
  if (row == model_->insertRow_) return -1;
  return model_->BookmarkOfRow(row);
}

void TDBGrid::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  pressedRecord_ = RecordOfRow(indexAt(pos).row());
  QTableView::mousePressEvent(e);
  // The press selected the cell under the pointer; when moving there posted a record
  // and the rows moved, that cell shows another record now. The highlight goes back to
  // the record the dataset is on.
  SyncFromDataSet();
}

void TDBGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  // The double click follows its first press, whose post may have re-sorted the rows
  // (or dropped a new row above): it belongs to the record pressed, and when that one
  // is no longer under the pointer it opens nothing.
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (RecordOfRow(idx.row()) != pressedRecord_) {
    e->accept();
    return;
  }
  const auto& cols = columns_.empty() ? autoColumns_ : columns_;
  if (idx.isValid() && cols[idx.column()].picture && model_->ColumnWritable(idx.column())) {
    Guarded([&] {
      if (idx.row() != model_->CurrentRow()) MoveDataSetToRow(idx.row());
      const QString path = ChoosePictureFile ? ChoosePictureFile() : QString();
      if (!path.isEmpty()) LoadPictureCell(idx.column(), path);
    });
    return;
  }
  // Qt's own handling would take a double click whose press was followed by a reset of
  // the rows for a new press; the record pressed is the one under the pointer here.
  if (idx.isValid() && e->button() == Qt::LeftButton && idx.row() == model_->CurrentRow()) {
    if (idx != currentIndex()) setCurrentIndex(idx);
    edit(idx, QAbstractItemView::DoubleClicked, e);
    e->accept();
    return;
  }
  QTableView::mouseDoubleClickEvent(e);
}

void TDBGrid::paintEvent(QPaintEvent* e) {
  QTableView::paintEvent(e);
  if (model_->rowCount() == 0) {
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    p.drawText(viewport()->rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignTop, EmptyText());
  }
}
