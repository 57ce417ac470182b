// Internals of the table cursor (TTable::Impl), shared by the dataset_*.cpp files of
// this layer. Not part of the layer's interface: callers use database/dataset.h.
#pragma once

#include "common/asciicase.h"
#include "database/dataset.h"
#include "database/exprparser.h"
#include "database/sqlitecore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vkdb {

inline void CheckActive(const TTable& t, const std::string& who) {
  if (!t.Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset (table '" + who + "')");
}

inline void CheckCanModify(const TTable& t, const std::string& who) {
  if (t.ReadOnly()) throw EDatabaseError("Cannot modify a read-only dataset (table '" + who + "')");
}

// Creates an empty table file holding `table` (the temporary file of a batch copy is
// named otherwise than its table).
void CreateTableFileNamed(const std::string& path, const TTableDef& def, const std::string& table, unsigned mode);

// What the data links are told (TTable::Impl::Notify).
enum NotifyKind { nActive, nChanged, nScrolled, nRecord, nEditing };

class MasterLink;

}  // namespace vkdb

// The cursor (TTable::Impl): its states and the invariants that hold between public
// calls. Everything here runs on one thread.
//
// States (TTable::state_):
//   dsInactive  conn is null; no statement, no view, no record. Open() leaves it.
//   dsBrowse    conn holds the file; the view may be partly known (below); cur is the
//               current record's row id, or 0 when the view is empty.
//   dsEdit      as browse, and vals holds the record with the user's changes
//               (changed[i] marks them); Post writes exactly those fields.
//   dsInsert    vals holds a new record that is not in the file; savedCur is the
//               record to go back to when it is cancelled; cur is not used.
//   dsCalcFields only while OnCalcFields runs (calculated fields may be set).
// modified_ is true only in dsEdit/dsInsert, once a field was set. bof_/eof_ are set
// by each move: both are true when the view is empty; First and a step that would go
// before the first record set bof_, Last and a step past the last set eof_; a step
// away from an end clears its flag; Locate, GotoBookmark, Insert and Post clear both.
//
// The view is the table's rows under the master link (linkValue), the filter and the
// chosen order (orderBy, orderCols). It is read lazily:
//   - order holds the row ids of the view's first order.size() records, in order;
//     complete says that order is the whole view.
//   - scanLive: *active (scan from the start, or scanFrom after a known record) stands
//     on the row order.back(); stepping it appends the next row. When not live, the
//     next step starts scanFrom after order.back() (keyset continuation) or scan anew.
//   - pos is cur's index in order, or -1 when not known (then ResolvePos finds it).
//   - seenStamp is the file's write stamp (FileConn::stamp) the view was read at.
//     A write through any cursor of the program bumps the stamp; EnsureFresh then
//     drops the known view (not the current record's buffer) before the next use.
//     A cursor's own post that changes no watched column (order, filter, link) keeps
//     its view (KeepsView).
//   - curStamp is the stamp cur's buffer was read at: Edit re-reads an older buffer.
//   - vals/loaded: the current record's declared fields; blobs are loaded on first
//     use (EnsureLoaded), calculated fields are computed by CalcFields on every read.
//   - leftCur/leftPrior/leftNext: the record this cursor's post took out of the view
//     and its neighbours then; it stays current until the next move, which goes on
//     from its place.
//   - cachedCount/countStamp: RecordCount of a view that SQLite counts (no filter, or
//     one that prefilterSql says all of) at that stamp; counting leaves the scan live.
//
// Master link (dataset_master.cpp): linkValue is the master's value the view was read
// for. A detail that may wait at the master's move (CanWait: browse state, no
// BeforeScroll/AfterScroll handler, no enabled control watching it or a detail below
// it) does not re-read: owed is set, owedLink holds the value it would have followed
// to, and t.stale_ is set on it and on the open details below it. Every public call
// that reads the record, the view or bof_/eof_ (and every move, edit, Locate, filter
// or index change, attach of a data link, last EnableControls) first calls CatchUp:
// a stale master catches up first, then the detail follows to owedLink with the
// usual sequence. A table that is not open is never stale; Close clears both marks.
//
// Statements: scan, scanFrom, byRowid, locateStmts and blobStmts are prepared for the
// current select list, filter and order; Configure (filter, index or link change)
// sets them aside in `spare` by their text, where a later view of the same text (a
// filter that differs only in its values) takes them again: no new parse. Closing the
// cursor finalizes all, spare ones included. Before any write of the file a cursor resets its live scan
// (StopScan) and FileConn::Write ends a read session's transaction; writes from
// another connection of the program call FileConn::DropReaders, which makes every
// cursor on the file Invalidate first.
//
// Every move runs the one scroll sequence (Scroll below).
struct TTable::Impl {
  TTable& t;
  explicit Impl(TTable& owner) : t(owner) { Rename(); }
  ~Impl();

  std::shared_ptr<vkdb::FileConn> conn;
  std::string table;  // inside the file
  std::vector<TFieldDef> fileFields;
  std::vector<TIndexDef> fileIndexes;
  bool autoFields = false;

  // Per declared field.
  std::vector<int> fileCol;  // -1: calculated
  std::vector<int> selCol;   // -1: blob (lazy) or calculated
  std::vector<TValue> vals;
  std::vector<char> loaded, changed;

  // The select list: rowid first, then declared plain fields, then columns only the
  // filter or the link reads.
  std::vector<int> selFile;  // file column of select column i (i >= 1)
  std::string selectSql;
  std::unique_ptr<vkdb::ExprNode> filter;
  // The part of the filter that SQLite answers (IndexableSql), its values bound after
  // the link value.
  std::string prefilterSql;
  std::vector<TValue> prefilterParams;
  bool prefilterWhole = false;  // prefilterSql means all of the filter: SQLite can count
  std::string orderBy;
  int linkCol = -1;  // select column of the detail field
  int linkFileCol = -1;
  TValue linkValue;

  // The view: the known prefix of the ordered, filtered row ids.
  std::vector<std::int64_t> order;
  bool complete = false;
  vkdb::Stmt scan;      // the whole view from its start
  vkdb::Stmt scanFrom;  // the view after a given record (keyset continuation)
  std::string scanFromKey;
  vkdb::Stmt* active = &scan;
  bool scanLive = false;
  // Columns of the order: file column and whether compared without case.
  std::vector<std::pair<int, bool>> orderCols;
  std::vector<int> watchedCols;  // file columns whose change may move a record in the view
  vkdb::Stmt byRowid;
  std::map<std::string, vkdb::Stmt> locateStmts;
  std::map<int, vkdb::Stmt> blobStmts;
  std::map<std::string, vkdb::Stmt> spare;  // reset, bindings cleared, by their SQL text
  std::uint64_t seenStamp = 0;
  std::uint64_t curStamp = 0;  // stamp when the current record was read
  std::int64_t cur = 0;
  int pos = -1;  // index of cur in order, -1 unknown
  int cachedCount = -1;
  std::uint64_t countStamp = 0;
  std::int64_t savedCur = 0;
  // A record that this cursor's own post may have taken out of the view, and the
  // records around it then: the next move goes on from its place.
  std::int64_t leftCur = 0, leftPrior = 0, leftNext = 0;

  // Master link.
  TTable* master = nullptr;
  std::string masterField, detailField;
  std::unique_ptr<vkdb::MasterLink> masterLink;
  bool owed = false;  // a re-read for owedLink is owed (lazy following)
  TValue owedLink;

  // Held-back notifications while controls are disabled.
  bool pending = false, pendingActive = false;

  // The table's name for messages, kept ready: moves ask for it on every step.
  std::string who, ctx;
  void Rename() {
    who = TableStem(t.tableName_.empty() ? t.name_ : t.tableName_);
    ctx = "Table '" + who + "'";
  }
  const std::string& Who() const { return who; }
  const std::string& Ctx() const { return ctx; }

  int FileFieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fileFields.size(); ++i)
      if (AsciiIEquals(fileFields[i].name, name)) return static_cast<int>(i);
    return -1;
  }

  // The view's statements and known rows go; the next read prepares them anew.
  // keepPrepared: finished statements go to spare instead of being finalized.
  void DropStatements(bool keepPrepared = false);
  // Finalizes every statement and keeps the view that is known: the next read prepares
  // what it needs anew and goes on after the last known record.
  void ReleaseStatements();
  // A statement for sql: one set aside earlier, or a new one.
  vkdb::Stmt Prepare(const std::string& sql);
  // Keeps a statement for a later Prepare of its text (reset, bindings cleared).
  void SetAside(vkdb::Stmt& st);

  void StopScan() {
    if (scanLive) active->Reset();
    scanLive = false;
  }

  void Invalidate() {
    order.clear();
    complete = false;
    StopScan();
    pos = -1;
    cachedCount = -1;
  }

  void EnsureFresh() {
    if (conn && conn->stamp != seenStamp) {
      Invalidate();
      seenStamp = conn->stamp;
    }
  }

  // Reads inside a read session share one transaction per file.
  void Reading() { conn->BeginRead(); }

  // The link's part of the view's WHERE ("0" while the master has no record).
  std::string LinkWhere() const;
  // The WHERE of the view: the link and what SQLite answers of the filter.
  std::string ViewWhere() const;
  int ViewParamCount() const { return (master ? 1 : 0) + static_cast<int>(prefilterParams.size()); }
  void BindLink(vkdb::Stmt& st);
  void BindView(vkdb::Stmt& st);

  // Rebuilds the select list, the filter binding and the statements.
  void Configure(const std::string& filterText, bool filtered, const std::string& indexName);

  // Whether the row a point read stands on belongs to the view (link and filter).
  bool InView(sqlite3_stmt* st) const;

  // Starts the view's scan from its first record.
  void StartScan();
  // Continues the view after a record already in `order`, by its key: records that
  // sort after it (nulls first, ties by row id).
  bool StartScanAfter(std::int64_t anchor);
  // Appends the next row of the view; the active scan statement stays on it.
  bool StepScan();

  // After a write of this cursor that cannot have moved any record of the view, the
  // known part of the view stays; a scan continues after its last known record.
  bool KeepsView(const std::vector<int>& writtenCols) const;

  // The record buffer: filled from a statement row, cleared, or no record at all.
  void LoadFrom(sqlite3_stmt* st);
  void ClearBuffer();
  void SetEmpty();

  vkdb::Stmt& RowStmt();
  // Reads a record by row id into the buffer; false when it is gone (or, with
  // inView, not in the view).
  bool FetchRow(std::int64_t rowid, bool inView);
  bool RowInView(std::int64_t rowid);

  // Moves to the idx-th record of the view.
  bool GoIndex(int idx);

  // Notes the current record and its neighbours before a post may take it out of the
  // view (leftCur, leftPrior, leftNext).
  void RememberNeighbours();
  // The position to move from when the current record left the view by this cursor's
  // post: just before the record that followed it (forward) or just after the one
  // before it. False when the view is empty.
  bool PosAfterLeaving(bool forward, int& from);

  // cur's index in the view (reading on as far as needed), -1 when it is not in it.
  int ResolvePos();

  void CalcFields();

  // Loads a blob field of the current record on its first read.
  void EnsureLoaded(int i) {
    if (loaded[i]) return;
    loaded[i] = 1;
    vals[i] = std::monostate{};
    if (cur == 0) return;
    const int fc = fileCol[i];
    Reading();
    auto it = blobStmts.find(fc);
    if (it == blobStmts.end())
      it = blobStmts
               .emplace(fc, Prepare("SELECT " + vkdb::Quote(fileFields[fc].name) + " FROM " + vkdb::Quote(table) +
                                    " WHERE rowid = ?1"))
               .first;
    vkdb::Stmt& st = it->second;
    st.Reset();
    sqlite3_bind_int64(st.get(), 1, cur);
    if (st.Step(Ctx())) vals[i] = vkdb::ColumnValue(st.get(), 0, fileFields[fc].kind);
    st.Reset();
  }

  void Notify(int kind, TField* f = nullptr, int dist = 0);

  // The scroll sequence of a move: CheckBrowseMode (post a modified record, cancel an
  // untouched insert), BeforeScroll, the move, the data links' notice, AfterScroll.
  // `move` moves the cursor, sets bof_/eof_ and gives the distance the links are told
  // of, or std::nullopt when it found no record to go to after all: then neither the
  // notice nor AfterScroll follows. Where a caller puts the table in browse mode
  // earlier (before a re-configuration, or before a search that decides whether there
  // is a move at all), the CheckBrowseMode here finds nothing left to do.
  // Insert, Post, Cancel, Delete, Refresh and Open have sequences of their own.
  template <class Move>
  std::optional<int> Scroll(vkdb::NotifyKind notice, Move&& move) {
    t.CheckBrowseMode();
    if (t.BeforeScroll) t.BeforeScroll(t);
    const std::optional<int> dist = move();
    if (dist) {
      Notify(notice, nullptr, *dist);
      if (t.AfterScroll) t.AfterScroll(t);
    }
    return dist;
  }

  // The master moved or changed (force: re-read even for the same value).
  void MasterChanged(bool force);
  TValue MasterValue() const;
  // Re-reads the view for the master's value v: the scroll sequence, events included.
  void Follow(TValue v);
  // Whether following the master may wait until the detail is next used.
  bool CanWait() const;
  // Marks this table and the details below it to catch up before their next use.
  void MarkStale();
  // Follows what the master did meanwhile (its own master first).
  void CatchUp();
  void Write();
  // The statement of Write: inserts or updates the record in one transaction.
  void WriteRecord(const std::string& ctx, bool inserting, const std::vector<int>& cols,
                   const std::vector<TValue>& values, std::int64_t& newRowid);
};

namespace vkdb {

// Follows the master of a detail table.
class MasterLink : public TDataLink {
 public:
  explicit MasterLink(TTable::Impl* d) : detail_(d) {}
  void ActiveChanged() override { detail_->MasterChanged(true); }
  void DataSetChanged() override { detail_->MasterChanged(true); }
  void DataSetScrolled(int) override { detail_->MasterChanged(false); }
  void RecordChanged(TField*) override { detail_->MasterChanged(false); }
  TTable::Impl* detail_;
};

}  // namespace vkdb
