// Data-aware grid: a table view over a dataset. The current row follows the dataset's
// cursor and the cursor follows the current row; cells edit the current record in
// place. Rows are read only as they are shown (through a read-only cursor of the grid's
// own on the same file, so the dataset itself never moves for drawing), which keeps a
// grid on a large table quick.
#pragma once

#include "database/dataset.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TDBGridColumn {
  std::string fieldName;
  QString title;          // "" shows the field name
  bool readOnly = false;  // calculated fields are always read-only
  bool picture = false;   // shows the graphic field's picture; double click loads one
  int decimals = -1;      // places shown for a float (-1: as needed)
  int width = 0;          // 0: default
  // > 0: the column takes the room the others leave, but never less than this; the
  // others then scroll.
  int stretchMinWidth = 0;
};

class TDBGrid;

// The rows of a dataset as a Qt model; owned by its grid.
class TDBGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDBGridModel(TDBGrid* grid);
  ~TDBGridModel() override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The model row of the dataset's current record (-1: none).
  int CurrentRow() const;
  // Reads the dataset's shape and rows anew.
  void Reload();
  // The current record's row shows new values.
  void CurrentRowChanged();
  bool ColumnWritable(int col) const;
  // Bookmark of the stored record shown in a row (0 for the pending new row).
  TBookmark BookmarkOfRow(int row) const;

 private:
  friend class TDBGrid;
  struct Row {
    std::vector<TValue> values;
    std::vector<QImage> pictures;
  };
  TTable* DataSet() const;
  TField* DataSetField(int col) const;
  const Row* StoredRow(int row) const;
  TValue Value(int row, int col, QImage* picture) const;
  void UpdateCurrent();  // reads which row the dataset's current record is
  // The row where the pending new record will stand once posted, by the grid's order.
  int PlaceOfNewRecord() const;
  void OpenReader();

  TDBGrid* grid_;
  std::unique_ptr<TTable> reader_;
  int storedRows_ = 0;
  int insertRow_ = -1;  // row of the pending new record, -1 when none
  int currentRow_ = -1;
  mutable QHash<int, Row> cache_;
};

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSet(TTable* ds);
  TTable* DataSet() const;
  // Without columns the grid shows every field of the dataset.
  void SetColumns(std::vector<TDBGridColumn> columns);
  const std::vector<TDBGridColumn>& Columns() const { return columns_; }
  void SetColumnTitle(int col, const QString& title);
  void SetReadOnly(bool ro) { readOnly_ = ro; }
  bool ReadOnly() const { return readOnly_; }

  // The column of the current cell (-1: none) and its field.
  int CurrentColumn() const;
  TField* SelectedField() const;
  static QString EmptyText();
  bool ShowsEmptyText() const;

  // Row actions as the keys do them: Insert, Ctrl+Del, Down on the last row.
  void InsertRecord();
  void AppendRecord();
  void DeleteRecord();
  // Writes the text of an open cell editor into the record.
  void CommitPendingEdit();
  // Loads a picture file into a picture cell's field of the current record.
  void LoadPictureCell(int col, const QString& path);

  // The in-place editor is about to open (before the dataset goes into edit state).
  std::function<void()> OnInpStartEdit;
  // A double click on a column title.
  std::function<void(int column)> OnTitleDblClick;
  // Asked before Ctrl+Del deletes a stored record (a question naming it); false keeps
  // the record. Unset: a question that names no record.
  std::function<bool()> ConfirmDelete;
  // File name for a picture cell's double click ("" cancels).
  std::function<QString()> ChoosePictureFile;

  // Puts the view on the dataset's current record, in the given column (-1: the
  // current one).
  void SyncFromDataSet(int column = -1);
  // Opens the cell editor in the first writable column of the new row and gives it the
  // keyboard, as "+" and the append menus do.
  void EditNewRow();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  friend class TDBGridModel;
  class Link;
  class Delegate;
  void ApplyColumnLayout();
  bool HandleKey(QKeyEvent* e);
  bool BeginCellEdit(const QModelIndex& index);
  void MoveDataSetToRow(int row);
  void StretchColumns();
  // Which record a row shows: its bookmark, or -1 for the pending new row.
  TBookmark RecordOfRow(int row) const;
  void OpenEditorOnInsert();

  std::unique_ptr<Link> link_;
  TDBGridModel* model_;
  Delegate* delegate_;
  std::vector<TDBGridColumn> columns_;
  std::vector<TDBGridColumn> autoColumns_;
  bool readOnly_ = false;
  bool syncing_ = false;    // the view is being put on the dataset's record
  bool ownChange_ = false;  // the grid itself changes the dataset's state
  // The record under the pointer when the mouse was last pressed, before that press
  // posted anything: a post may re-sort the rows, and the double click that follows the
  // press must not fall on the record that took its place.
  TBookmark pressedRecord_ = 0;
  int insertSerial_ = 0;  // counts new records, so a late editor opens only in its own
};
