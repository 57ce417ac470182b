// The dataset layer: table cursors over SQLite files, one file per table.
//
// It behaves like the classic desktop database components the shop's logic was
// written against: a current record, browse/edit/insert states, post and cancel,
// events in the usual order, filters, named indexes, master/detail links,
// calculated fields, data links for controls, bookmarks and Locate.
#pragma once

#include "database/schema.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// What a failure of the layer was, for the windows to say in their own words.
enum class TDbFailure {
  Other,         // everything else (mostly a fault of the program)
  KeyViolation,  // a value that a unique index holds already
  ReadOnly,      // the table file or its folder cannot be written
  DiskFull,      // no room left for the write
  FileMissing,   // the table file is not there
  Locked,        // another program holds the file longer than the layer waits
  Damaged,       // the file is damaged, no table file, or not of the table's layout
  BadValue,      // a value that the field cannot take
  RecordGone,    // another program deleted the record meanwhile
  Refused,       // a rule of the shop's data refuses the change; the message is the owner's already
};

// Every error of the layer: the message (English, for programmers) names the table
// and, where one is involved, the field; Failure() and the parts say the same for the
// windows.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // TDbFailure::Other
  EDatabaseError(TDbFailure failure, std::string table, const std::string& msg, std::string field = {},
                 std::string file = {})
      : std::runtime_error(msg),
        failure_(failure),
        table_(std::move(table)),
        field_(std::move(field)),
        file_(std::move(file)) {}
  TDbFailure Failure() const { return failure_; }
  // The table's file name without extension ("content"); "" when not known.
  const std::string& Table() const { return table_; }
  // The field involved ("Id"); "" when none or not known.
  const std::string& Field() const { return field_; }
  // The path of the table file; "" when not known.
  const std::string& File() const { return file_; }
  // The value refused or held twice, as text; "" when not known.
  const std::string& Value() const { return value_; }
  void SetValue(std::string value) { value_ = std::move(value); }
  void SetField(std::string field) { field_ = std::move(field); }

 private:
  TDbFailure failure_ = TDbFailure::Other;
  std::string table_, field_, file_, value_;
};

// SQLite ran out of memory (its own message; callers that say more catch it).
class EDatabaseOutOfMemory : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

// A field value. monostate is null; strings are UTF-8; blobs are bytes in a string.
using TValue = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsCalcFields };

class TTable;

// A declared field of a dataset: a view on the current record.
class TField {
 public:
  const std::string& FieldName() const { return def_.name; }
  TFieldKind Kind() const { return def_.kind; }
  int Size() const { return def_.size; }
  bool Calculated() const { return !IsStoredKind(def_.kind); }
  bool IsBlob() const { return IsBlobKind(def_.kind); }
  TTable& DataSet() const { return *owner_; }
  int Index() const { return index_; }

  bool IsNull() const;
  TValue Value() const;
  // Conversions read null as "" / 0 / 0.0 / false. A text that is no number raises
  // EDatabaseError ("'abc' is not a valid integer value for field 'Parent' in table 'items'").
  std::string AsString() const;  // floats in shortest round-trip form, booleans "True"/"False"
  std::int64_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  std::string AsBytes() const;  // blob bytes (loaded on first read of this record)
  // The same bytes without a copy; valid until the record, or this field's value, changes.
  std::string_view BytesView() const;

  // Writing needs the dataset in edit or insert state (calculated fields: only inside
  // OnCalcFields), else EDatabaseError "Dataset not in edit or insert mode".
  // Strings are cut to Size() characters (UTF-8 code points).
  void SetValue(const TValue& v);
  void SetAsString(const std::string& s);  // converts to the field's kind; "" gives null for numbers
  void SetAsInteger(std::int64_t v);
  void SetAsFloat(double v);
  void SetAsBoolean(bool v);
  void SetAsBytes(const std::string& bytes);
  void Clear();  // null

 private:
  friend class TTable;
  TField(TTable* owner, TFieldDef def, int index) : owner_(owner), def_(std::move(def)), index_(index) {}
  TTable* owner_;
  TFieldDef def_;
  int index_;
};

// A listener on a dataset (a control, a grid, a tree). Several may watch one dataset.
// While controls are disabled, notifications are held back and one DataSetChanged
// follows EnableControls.
class TDataLink {
 public:
  virtual ~TDataLink();
  void SetDataSet(TTable* ds);  // registers with the dataset; nullptr detaches
  TTable* DataSet() const { return ds_; }

  virtual void ActiveChanged() {}                    // opened or closed
  virtual void DataSetChanged() {}                   // records changed, refiltered, re-indexed
  virtual void DataSetScrolled(int /*distance*/) {}  // current record moved
  virtual void RecordChanged(TField* /*field*/) {}   // a field of the current record changed (nullptr: all)
  virtual void EditingChanged() {}                   // entered or left edit/insert
  // Called before a post: a control writes its pending text into its field.
  virtual void UpdateData() {}

 private:
  TTable* ds_ = nullptr;
};

using TBookmark = std::int64_t;  // the record's row id; stays valid until the record is deleted

struct TLocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;
};

// A table cursor on one table file in DatabaseName() (a folder ending in "/").
class TTable {
 public:
  using TDataSetNotifyEvent = std::function<void(TTable&)>;

  explicit TTable(std::string componentName = {});
  virtual ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  const std::string& Name() const { return name_; }
  int Tag = 0;

  // --- configuration (while closed, unless noted) ---
  void SetDatabaseName(const std::string& folder);  // ends in "/"
  const std::string& DatabaseName() const { return databaseName_; }
  // File name as the code names it ("groups.DB", "discountweight", ...): case is ignored
  // when finding the file in the folder; ".db" is the default extension.
  void SetTableName(const std::string& name);
  const std::string& TableName() const { return tableName_; }
  // The path of the file this table opens (resolved in the folder without regard to case).
  std::string FilePath() const;
  void SetReadOnly(bool ro);
  bool ReadOnly() const { return readOnly_; }
  void SetExclusive(bool ex);  // refuses to open while another cursor holds the file, and holds others off

  // Named index ("" = natural order). Allowed while open: posts a modified record,
  // re-reads in the new order, keeps the current record.
  void SetIndexName(const std::string& name);
  const std::string& IndexName() const { return indexName_; }
  std::vector<std::string> IndexNames() const;  // of the open file
  // The key fields of the open view's order, each with whether text compares without
  // regard to case; ties go by row id. Empty for the order of the rows as stored.
  std::vector<std::pair<std::string, bool>> OrderFields() const;

  // Filter expression over field names (case-insensitive), e.g.
  // "parent = 5 OR group1 = 5", "startpage = True", "Name = 'abc'".
  // Parsed by our own parser; a text that does not parse raises EDatabaseError when the
  // filter becomes active (SetFiltered(true) or setting the text while filtered).
  void SetFilter(const std::string& expr);
  const std::string& Filter() const { return filter_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }

  // Master/detail: this table shows only records whose detailField equals the master's
  // current masterField value; follows every move of the master. nullptr unlinks.
  // A detail that nothing watches follows lazily: while it is in browse state, has no
  // BeforeScroll/AfterScroll handler and no enabled data link (other than details that
  // may wait too), a move of the master only marks it, and it re-reads (with its
  // events and calculated fields) when it is next used. Otherwise it follows at once.
  void SetMasterLink(TTable* master, const std::string& masterField, const std::string& detailField);

  // --- fields ---
  // Declared fields. Without declarations, Open() declares every stored field of the
  // file in file order. With declarations, a declared stored field missing from the
  // file raises EDatabaseError "Field 'X' not found in table 'items'".
  TField& AddField(const TFieldDef& def);
  TField& AddCalcField(const std::string& name);
  void ClearFields();
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int i) { return *fields_.at(i); }
  TField* FindField(const std::string& name);    // case-insensitive
  TField& FieldByName(const std::string& name);  // raises "Field 'X' not found"
  // The stored field definitions of the open file, in file order.
  std::vector<TFieldDef> FileFieldDefs() const;

  // --- events, in the usual order ---
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;

  // --- state ---
  void Open();   // BeforeOpen, open file, read, first record, AfterOpen, AfterScroll
  void Close();  // a pending edit is discarded
  bool Active() const { return state_ != TDataSetState::dsInactive; }
  TDataSetState State() const { return state_; }
  // In edit or insert state: a record is being changed and not yet posted.
  bool Editing() const { return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert; }
  bool Modified() const { return modified_; }

  // --- navigation: each move first posts a modified record (CheckBrowseMode) and
  // cancels an untouched insert; AfterScroll follows every move ---
  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);
  bool Bof() const {
    CatchUp();
    return bof_;
  }
  bool Eof() const {
    CatchUp();
    return eof_;
  }
  bool IsEmpty() const;
  int RecordCount() const;  // under the filter and master link
  int RecNo() const;        // 1-based, 0 when empty
  void SetRecNo(int recNo);
  void Refresh();  // re-read, keep the current record where it still exists

  // Finds the first record (in the current order, under filter and link) whose fields
  // (separated by ";") equal the values; moves there and returns true, else stays.
  bool Locate(const std::string& fields, const std::vector<TValue>& values, TLocateOptions opts = {});
  bool Locate(const std::string& field, const TValue& value, TLocateOptions opts = {}) {
    return Locate(field, std::vector<TValue>{value}, opts);
  }
  // Reads a field of a record found like Locate, without moving.
  std::optional<TValue> Lookup(const std::string& keyField, const TValue& key, const std::string& resultField);

  TBookmark GetBookmark() const;  // 0 when empty
  bool BookmarkValid(TBookmark b) const;
  void GotoBookmark(TBookmark b);  // raises when the record is gone

  // --- editing ---
  void Edit();    // on an empty table: Insert()
  void Insert();  // BeforeInsert, new record at the current position, OnNewRecord, AfterInsert
  void Append();  // like Insert, at the end
  void Post();    // data links' UpdateData, BeforePost, write (one transaction), AfterPost
  void Cancel();
  void Delete();           // BeforeDelete, delete, AfterDelete, AfterScroll
  void CheckBrowseMode();  // post if modified, cancel an untouched insert
  // In edit or insert state: the data links write what their controls hold into the
  // record (as they do before a post), so that Modified() tells whether anything was typed.
  void UpdateRecord();
  void EmptyTable();  // deletes every record of the file (ignores filter and link)

  // --- transactions ---
  // Every post and delete on this table's file, by any cursor of the program, joins
  // one transaction until Commit: all of them take effect or, after Rollback (or a
  // close of the file's last cursor), none. A failed post inside leaves the others.
  void StartTransaction();
  void Commit();
  void Rollback();  // the table reads the file again
  bool InTransaction() const;

  // --- controls ---
  void DisableControls();
  void EnableControls();

  // Copies every record of this (open) table into a new table file at targetPath with
  // the same structure and indexes (written to a temporary file, then renamed).
  // indexes: the target's indexes instead of this file's (a table file made elsewhere
  // must not take away the indexes of the table it replaces).
  void BatchCopyTo(const std::string& targetPath, const std::vector<TIndexDef>* indexes = nullptr);

  struct Impl;

 private:
  friend class TField;
  friend class TDataLink;
  // The cursor's states and the invariants that hold between calls (of these members
  // and of Impl's) are written beside TTable::Impl in database/dataset_internal.h.
  // A detail that put off following its master catches up before it is used.
  void CatchUp() const {
    if (stale_) CatchUpNow();
  }
  void CatchUpNow() const;
  std::string name_;
  std::string databaseName_, tableName_, indexName_, filter_;
  bool readOnly_ = false, exclusive_ = false, filtered_ = false;
  bool bof_ = true, eof_ = true, modified_ = false;
  bool stale_ = false;  // this detail, or its master, owes a re-read (CatchUp)
  int disableCount_ = 0;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> fields_;
  std::vector<TDataLink*> links_;
  std::unique_ptr<Impl> impl_;
};

// While a read session is open, every table file that is read keeps one read
// transaction (its lock taken once) until the session ends, a write comes, or the
// table closes. Outside sessions the lock lasts only as long as SQLite's statements
// need it, so other programs are held off for the session's time at most. Sessions nest.
class TReadSession {
 public:
  TReadSession();
  ~TReadSession();
  TReadSession(const TReadSession&) = delete;
  TReadSession& operator=(const TReadSession&) = delete;
};

// Lets go of every read lock that this process holds on a table file and keeps what
// the cursors have read: their scans stop (the next step goes on after the last record
// they know) and read sessions' transactions end (the next read begins a new one). It
// runs by itself whenever the application's event loop is about to wait, so a read
// lasts while the program works through an operation, never while it waits for the
// user: other programs can write the tables then.
void EndIdleReads();

// Local SQL on the table files of one folder, for the few statements the shop uses:
//   SELECT MAX(col) AS alias FROM table
//   SELECT COUNT(*) AS alias FROM table [WHERE cond]
//   SELECT col, col, ... FROM table [WHERE cond]
//   UPDATE table SET col = NULL|integer [, ...] WHERE cond
//   DELETE FROM table WHERE cond
// cond is the filter language with integer literals only. Table and column names
// are checked against the file; values are bound, never pasted into SQL.
class TQuery {
 public:
  explicit TQuery(std::string componentName = {});
  ~TQuery();
  int Tag = 0;
  void SetDatabaseName(const std::string& folder);
  const std::string& DatabaseName() const { return databaseName_; }
  void SetSQL(const std::string& text);  // closes the query
  const std::string& SQL() const { return sql_; }
  void Open();     // a SELECT: reads its rows; the cursor on the first
  void ExecSQL();  // UPDATE / DELETE
  void Close();
  bool Active() const;
  bool Eof() const;
  void Next();
  int RecordCount() const;
  // A column of the current row (case-insensitive); raises when unknown.
  TValue FieldValue(const std::string& name) const;
  std::int64_t FieldAsInteger(const std::string& name) const;  // null reads 0
  int RowsAffected() const;                                    // of the last ExecSQL

  struct Impl;

 private:
  std::string name_, databaseName_, sql_;
  std::unique_ptr<Impl> impl_;
};

// Runs several UPDATE / DELETE statements of the TQuery forms on the table files of one
// folder as one transaction across those files: all take effect or none does.
void ExecSQLAtomic(const std::string& folder, const std::vector<std::string>& statements);

// Creates an empty table file from a definition (the build tool, tests, restore of
// missing tables). Fails when the file exists. mode: file permission bits.
void CreateTableFile(const std::string& path, const TTableDef& def, unsigned mode = 0644);

// How many cursors of this process have the table file open (any TTable on it).
// Restructure and pack refuse to work on a file that is held.
int OpenCursorCount(const std::string& path);

// Finds a file in a folder without regard to case and gives its path (folder + the
// file's own name); "" when there is none. A file of exactly that name, or of its
// lower-case form, is taken first; otherwise the first match in name order.
std::string FindFileNoCase(const std::string& folder, const std::string& name);
