#include "database/dataset.h"

#include "database/exprparser.h"
#include "database/sqlitecore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace vkdb;

namespace {

bool IsBlobKind(TFieldKind k) {
  return k == TFieldKind::Memo || k == TFieldKind::Graphic || k == TFieldKind::Blob;
}

// Restores a member on scope exit (event handlers may throw).
template <class T>
struct Restore {
  T& ref;
  T old;
  Restore(T& r, T v) : ref(r), old(r) { ref = v; }
  ~Restore() { ref = old; }
};

std::vector<std::string> SplitFields(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&]() {
    size_t a = cur.find_first_not_of(" \t");
    size_t b = cur.find_last_not_of(" \t");
    out.push_back(a == std::string::npos ? std::string() : cur.substr(a, b - a + 1));
    cur.clear();
  };
  for (char c : s) {
    if (c == ';') flush();
    else cur += c;
  }
  flush();
  return out;
}

// Pictures and plain binary values are SQLite blobs, so that outside tools see their
// whole length; files that hold them as text are read the same way.
bool StoredAsBlob(TFieldKind k) { return k == TFieldKind::Graphic || k == TFieldKind::Blob; }

bool NumericKindOf(TFieldKind k) {
  return k == TFieldKind::Integer || k == TFieldKind::Smallint || k == TFieldKind::Float || k == TFieldKind::Boolean;
}

bool NumberLiteral(const Operand& o) { return o.kind == Operand::Int || o.kind == Operand::Float; }

TValue LiteralValue(const Operand& o) {
  if (o.kind == Operand::Int) return o.i;
  return o.d;
}

// SQL for the part of a filter that SQLite can answer from its indexes with the same
// meaning as the filter: equality of a numbers-only column with numbers, joined by AND
// and OR. "" when no part qualifies. The filter itself still decides every row; this
// only keeps SQLite from handing over rows that cannot pass. Parameters are numbered
// from `base` on.
std::string IndexableSql(const ExprNode& n, const std::function<bool(const Operand&)>& numeric,
                         std::vector<TValue>& params, int base) {
  auto ref = [&](const Operand& lit) {
    params.push_back(LiteralValue(lit));
    return "?" + std::to_string(base + static_cast<int>(params.size()) - 1);
  };
  switch (n.kind) {
    case ExprNode::Cmp: {
      if (n.op != "=") return {};
      const Operand* field = n.a.kind == Operand::Field ? &n.a : n.b.kind == Operand::Field ? &n.b : nullptr;
      const Operand* lit = field == &n.a ? &n.b : &n.a;
      if (!field || !NumberLiteral(*lit) || !NumericKindOf(field->fieldKind) || !numeric(*field)) return {};
      return "(" + Quote(field->text) + " = " + ref(*lit) + ")";
    }
    case ExprNode::In: {
      if (n.negate || n.a.kind != Operand::Field || n.list.empty() || !NumericKindOf(n.a.fieldKind) || !numeric(n.a))
        return {};
      for (const Operand& o : n.list)
        if (!NumberLiteral(o)) return {};
      std::string s = "(" + Quote(n.a.text) + " IN (";
      for (size_t i = 0; i < n.list.size(); ++i) s += (i ? ", " : "") + ref(n.list[i]);
      return s + "))";
    }
    case ExprNode::Or:
    case ExprNode::And: {
      const size_t mark = params.size();
      std::string s;
      for (const auto& k : n.kids) {
        std::string part = IndexableSql(*k, numeric, params, base);
        if (part.empty()) {
          if (n.kind == ExprNode::Or) {  // one term SQLite cannot answer: it must see all rows
            params.resize(mark);
            return {};
          }
          continue;
        }
        s += (s.empty() ? "" : n.kind == ExprNode::Or ? " OR " : " AND ") + part;
      }
      return s.empty() ? s : "(" + s + ")";
    }
    default:
      return {};
  }
}

void CreateTableFileNamed(const std::string& path, const TTableDef& def, const std::string& table, unsigned mode) {
  const std::string ctx = "Table '" + table + "'";
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode & 07777);
  if (fd < 0) {
    if (errno == EEXIST) throw EDatabaseError(ctx + ": file '" + path + "' already exists");
    throw EDatabaseError(ctx + ": cannot create '" + path + "'");
  }
  ::fchmod(fd, mode & 07777);
  ::close(fd);
  sqlite3* db = nullptr;
  try {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw EDatabaseError(ctx + ": cannot open '" + path + "'");
    Exec(db, "PRAGMA journal_mode=DELETE", ctx);
    Transaction(db, ctx, [&]() {
      for (const std::string& s : CreateTableStatements(def, table)) Exec(db, s, ctx);
    });
    sqlite3_close(db);
  } catch (...) {
    if (db) sqlite3_close(db);
    ::unlink(path.c_str());
    ::unlink((path + "-journal").c_str());
    throw;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// Table cursor internals

namespace {
class MasterLink;
}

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
//   - cachedCount/countStamp: RecordCount of an unfiltered view at that stamp.
//
// Statements: scan, scanFrom, byRowid, locateStmts and blobStmts are prepared for the
// current select list, filter and order; Configure (filter, index or link change)
// drops them all. Before any write of the file a cursor resets its live scan
// (StopScan) and FileConn::Write ends a read session's transaction; writes from
// another connection of the program call FileConn::DropReaders, which makes every
// cursor on the file Invalidate first.
//
// The scroll sequence of every move: CheckBrowseMode (post a modified record, cancel an
// untouched insert), BeforeScroll, the move, bof_/eof_, the data links' notice, then
// AfterScroll.
struct TTable::Impl {
  TTable& t;
  explicit Impl(TTable& owner) : t(owner) { Rename(); }
  ~Impl();

  std::shared_ptr<FileConn> conn;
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
  std::unique_ptr<ExprNode> filter;
  // The part of the filter that SQLite answers (IndexableSql), its values bound after
  // the link value.
  std::string prefilterSql;
  std::vector<TValue> prefilterParams;
  std::string orderBy;
  int linkCol = -1;  // select column of the detail field
  int linkFileCol = -1;
  TValue linkValue;

  // The view: the known prefix of the ordered, filtered row ids.
  std::vector<std::int64_t> order;
  bool complete = false;
  Stmt scan;      // the whole view from its start
  Stmt scanFrom;  // the view after a given record (keyset continuation)
  std::string scanFromKey;
  Stmt* active = &scan;
  bool scanLive = false;
  // Columns of the order: file column and whether compared without case.
  std::vector<std::pair<int, bool>> orderCols;
  std::vector<int> watchedCols;  // file columns whose change may move a record in the view
  Stmt byRowid;
  std::map<std::string, Stmt> locateStmts;
  std::map<int, Stmt> blobStmts;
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
  std::unique_ptr<MasterLink> masterLink;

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
      if (IEquals(fileFields[i].name, name)) return static_cast<int>(i);
    return -1;
  }

  int SelectColumnOf(int fc) {
    for (size_t i = 0; i < selFile.size(); ++i)
      if (selFile[i] == fc) return static_cast<int>(i) + 1;
    selFile.push_back(fc);
    return static_cast<int>(selFile.size());
  }

  void DropStatements() {
    scan.Finalize();
    scanFrom.Finalize();
    scanFromKey.clear();
    active = &scan;
    scanLive = false;
    byRowid.Finalize();
    locateStmts.clear();
    blobStmts.clear();
    order.clear();
    complete = false;
    cachedCount = -1;
  }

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

  std::string LinkWhere() const {
    if (!master) return "";
    if (std::holds_alternative<std::monostate>(linkValue)) return "0";
    return Quote(fileFields[linkFileCol].name) + " = ?1";
  }

  // The WHERE of the view: the link and what SQLite answers of the filter.
  std::string ViewWhere() const {
    std::string w = LinkWhere();
    if (!prefilterSql.empty()) w = w.empty() ? prefilterSql : w + " AND " + prefilterSql;
    return w;
  }
  int ViewParamCount() const { return (master ? 1 : 0) + static_cast<int>(prefilterParams.size()); }
  void BindView(Stmt& st) {
    BindLink(st);
    int k = master ? 2 : 1;
    for (const TValue& v : prefilterParams) st.Bind(k++, v);
  }

  // Reads inside a read session share one transaction per file.
  void Reading() { conn->BeginRead(); }

  // Rebuilds the select list, the filter binding and the statements.
  void Configure(const std::string& filterText, bool filtered, const std::string& indexName) {
    std::vector<int> newSelFile;
    std::vector<int> newSelCol(t.fields_.size(), -1);
    auto selOf = [&](int fc) {
      for (size_t i = 0; i < newSelFile.size(); ++i)
        if (newSelFile[i] == fc) return static_cast<int>(i) + 1;
      newSelFile.push_back(fc);
      return static_cast<int>(newSelFile.size());
    };
    for (size_t i = 0; i < t.fields_.size(); ++i) {
      const int fc = fileCol[i];
      if (fc < 0 || IsBlobKind(fileFields[fc].kind)) continue;
      newSelCol[i] = selOf(fc);
    }
    std::unique_ptr<ExprNode> f;
    if (filtered && !filterText.empty()) {
      const std::string ctx = Ctx() + ": filter '" + filterText + "'";
      f = ParseFilter(filterText, ctx);
      BindExpr(*f, [&](const std::string& name) -> FieldRef {
        const int fc = FileFieldIndex(name);
        if (fc < 0) throw EDatabaseError(ctx + ": field '" + name + "' not found in table '" + Who() + "'");
        return FieldRef{selOf(fc), fileFields[fc].kind, fileFields[fc].name};
      }, Who(), ctx);
    }
    std::vector<TValue> newPrefilterParams;
    std::string newPrefilter;
    if (f) {
      newPrefilter = IndexableSql(*f, [&](const Operand& o) { return conn->NumericOnly(newSelFile[o.col - 1]); },
                                  newPrefilterParams, master ? 2 : 1);
    }
    const TIndexDef* found = nullptr;
    if (indexName.empty()) {
      for (const TIndexDef& idx : fileIndexes)
        if (idx.primary) { found = &idx; break; }
    } else {
      for (const TIndexDef& idx : fileIndexes)
        if (!idx.name.empty() && IEquals(idx.name, indexName)) { found = &idx; break; }
      if (!found) throw EDatabaseError(Ctx() + ": index '" + indexName + "' not found");
    }
    std::vector<std::pair<int, bool>> newOrderCols;
    if (found) {
      for (const std::string& fname : found->fields) {
        const int fc = FileFieldIndex(fname);
        if (fc < 0) throw EDatabaseError(Ctx() + ": index field '" + fname + "' not found");
        const bool text = fileFields[fc].kind == TFieldKind::String || fileFields[fc].kind == TFieldKind::Memo;
        newOrderCols.emplace_back(fc, found->caseInsensitive && text);
      }
    }
    // With a part of the filter that the look-up indexes answer, the few rows they find
    // are sorted ("+" keeps SQLite from walking the order's index over every row
    // instead); the order is the index's either way, ties by row id.
    const bool sorted = !newPrefilter.empty();
    std::string newOrder;
    for (const auto& [fc, nocase] : newOrderCols) {
      const std::string col = Quote(fileFields[fc].name);
      newOrder += (sorted ? "(+" + col + ")" : col) + (nocase ? " COLLATE NOCASE, " : ", ");
    }
    newOrder += "rowid";
    int newLinkCol = -1, newLinkFileCol = -1;
    if (master) {
      newLinkFileCol = FileFieldIndex(detailField);
      if (newLinkFileCol < 0)
        throw EDatabaseError("Field '" + detailField + "' not found in table '" + Who() + "'");
      newLinkCol = selOf(newLinkFileCol);
    }
    // Commit.
    DropStatements();
    selFile = std::move(newSelFile);
    selCol = std::move(newSelCol);
    filter = std::move(f);
    prefilterSql = std::move(newPrefilter);
    prefilterParams = std::move(newPrefilterParams);
    orderBy = newOrder;
    linkCol = newLinkCol;
    linkFileCol = newLinkFileCol;
    orderCols = std::move(newOrderCols);
    selectSql = "rowid";
    for (int fc : selFile) selectSql += ", " + Quote(fileFields[fc].name);
    watchedCols.clear();
    for (const auto& oc : orderCols) watchedCols.push_back(oc.first);
    if (filter) {
      std::vector<int> sc;
      CollectColumns(*filter, sc);
      for (int c : sc) watchedCols.push_back(selFile[c - 1]);
    }
    if (linkFileCol >= 0) watchedCols.push_back(linkFileCol);
    pos = -1;
  }

  void BindLink(Stmt& st) {
    if (master && !std::holds_alternative<std::monostate>(linkValue)) st.Bind(1, linkValue);
  }

  bool InView(sqlite3_stmt* st) const {
    if (master) {
      if (std::holds_alternative<std::monostate>(linkValue)) return false;
      // The link condition is in the WHERE of scans; point reads check it here.
      TValue v = ColumnValue(st, linkCol, fileFields[linkFileCol].kind);
      if (v.index() != linkValue.index()) {
        // Compare numerically when the kinds differ (integer against float).
        auto num = [](const TValue& x, double& d) {
          if (auto* i = std::get_if<std::int64_t>(&x)) { d = static_cast<double>(*i); return true; }
          if (auto* f = std::get_if<double>(&x)) { d = *f; return true; }
          if (auto* b = std::get_if<bool>(&x)) { d = *b; return true; }
          return false;
        };
        double a, b;
        if (!num(v, a) || !num(linkValue, b) || a != b) return false;
      } else if (v != linkValue) {
        return false;
      }
    }
    return !filter || EvalRow(*filter, st);
  }

  void StartScan() {
    Reading();
    if (!scan) {
      std::string where = ViewWhere();
      scan = Stmt(conn->db,
                  "SELECT " + selectSql + " FROM " + Quote(table) + (where.empty() ? "" : " WHERE " + where) +
                      " ORDER BY " + orderBy,
                  Ctx());
    } else {
      scan.Reset();
    }
    BindView(scan);
    active = &scan;
    order.clear();
    complete = false;
    scanLive = true;
  }

  // Continues the view after a record already in `order`, by its key: records that
  // sort after it (nulls first, ties by row id).
  bool StartScanAfter(std::int64_t anchor) {
    Reading();
    std::vector<TValue> keys;
    if (!orderCols.empty()) {
      std::string cols;
      for (const auto& oc : orderCols) cols += (cols.empty() ? "" : ", ") + Quote(fileFields[oc.first].name);
      Stmt k(conn->db, "SELECT " + cols + " FROM " + Quote(table) + " WHERE rowid = ?1", Ctx());
      sqlite3_bind_int64(k.get(), 1, anchor);
      if (!k.Step(Ctx())) return false;
      for (size_t i = 0; i < orderCols.size(); ++i)
        keys.push_back(ColumnValue(k.get(), static_cast<int>(i), fileFields[orderCols[i].first].kind));
    }
    std::string pattern;
    bool anyNull = false;
    for (const TValue& v : keys) {
      const bool n = std::holds_alternative<std::monostate>(v);
      pattern += n ? 'n' : 'v';
      anyNull = anyNull || n;
    }
    const int base = ViewParamCount() + 1;  // ?1 is the link value, then the filter's
    if (!scanFrom || pattern != scanFromKey) {
      std::string cond;
      if (!anyNull) {
        // A row value comparison: SQLite walks the index from the anchor on.
        std::string lhs, rhs;
        int p = base;
        for (const auto& oc : orderCols) {
          lhs += Quote(fileFields[oc.first].name) + (oc.second ? " COLLATE NOCASE, " : ", ");
          rhs += "?" + std::to_string(p++) + ", ";
        }
        cond = "(" + lhs + "rowid) > (" + rhs + "?" + std::to_string(p) + ")";
      } else {
        // after(i) = k_i > v_i OR (k_i = v_i AND after(i+1)); a null v_i sorts first.
        cond = "rowid > ?" + std::to_string(base + static_cast<int>(orderCols.size()));
        for (int i = static_cast<int>(orderCols.size()) - 1; i >= 0; --i) {
          const std::string col = Quote(fileFields[orderCols[i].first].name);
          const std::string coll = orderCols[i].second ? " COLLATE NOCASE" : "";
          const std::string ref = "?" + std::to_string(base + i);
          if (pattern[i] == 'n')
            cond = "(" + col + " IS NOT NULL OR (" + col + " IS NULL AND " + cond + "))";
          else
            cond = "(" + col + " > " + ref + coll + " OR (" + col + " = " + ref + coll + " AND " + cond + "))";
        }
      }
      std::string where = ViewWhere();
      scanFrom = Stmt(conn->db,
                      "SELECT " + selectSql + " FROM " + Quote(table) + " WHERE " + (where.empty() ? "" : where + " AND ") +
                          cond + " ORDER BY " + orderBy,
                      Ctx());
      scanFromKey = pattern;
    } else {
      scanFrom.Reset();
    }
    BindView(scanFrom);
    for (size_t i = 0; i < keys.size(); ++i)
      if (!std::holds_alternative<std::monostate>(keys[i])) scanFrom.Bind(base + static_cast<int>(i), keys[i]);
    sqlite3_bind_int64(scanFrom.get(), base + static_cast<int>(keys.size()), anchor);
    active = &scanFrom;
    scanLive = true;
    return true;
  }

  // Appends the next row of the view; the active scan statement stays on it.
  bool StepScan() {
    if (complete) return false;
    if (!scanLive) {
      if (order.empty() || !StartScanAfter(order.back())) StartScan();
    }
    while (active->Step(Ctx())) {
      if (filter && !EvalRow(*filter, active->get())) continue;
      order.push_back(sqlite3_column_int64(active->get(), 0));
      return true;
    }
    complete = true;
    scanLive = false;
    active->Reset();
    return false;
  }

  // After a write of this cursor that cannot have moved any record of the view, the
  // known part of the view stays; a scan continues after its last known record.
  bool KeepsView(const std::vector<int>& writtenCols) const {
    for (int c : writtenCols)
      if (std::find(watchedCols.begin(), watchedCols.end(), c) != watchedCols.end()) return false;
    return true;
  }

  void LoadFrom(sqlite3_stmt* st) {
    cur = sqlite3_column_int64(st, 0);
    curStamp = conn->stamp;
    const size_t n = t.fields_.size();
    for (size_t i = 0; i < n; ++i) {
      const int sc = selCol[i];
      if (sc >= 0) {
        vals[i] = ColumnValue(st, sc, t.fields_[i]->def_.kind);
        loaded[i] = 1;
      } else {
        vals[i] = std::monostate{};
        loaded[i] = fileCol[i] < 0 ? 1 : 0;
      }
      changed[i] = 0;
    }
    CalcFields();
  }

  void ClearBuffer() {
    for (size_t i = 0; i < vals.size(); ++i) {
      vals[i] = std::monostate{};
      loaded[i] = 1;
      changed[i] = 0;
    }
  }

  void SetEmpty() {
    cur = 0;
    pos = -1;
    ClearBuffer();
  }

  Stmt& RowStmt() {
    if (!byRowid) byRowid = Stmt(conn->db, "SELECT " + selectSql + " FROM " + Quote(table) + " WHERE rowid = ?1", Ctx());
    return byRowid;
  }

  // Reads a record by row id into the buffer; false when it is gone (or, with
  // inView, not in the view).
  bool FetchRow(std::int64_t rowid, bool inView) {
    Reading();
    Stmt& st = RowStmt();
    st.Reset();
    sqlite3_bind_int64(st.get(), 1, rowid);
    if (!st.Step(Ctx()) || (inView && !InView(st.get()))) {
      st.Reset();
      return false;
    }
    try {
      LoadFrom(st.get());
    } catch (...) {
      st.Reset();
      throw;
    }
    st.Reset();
    return true;
  }

  bool RowInView(std::int64_t rowid) {
    Reading();
    Stmt& st = RowStmt();
    st.Reset();
    sqlite3_bind_int64(st.get(), 1, rowid);
    const bool ok = st.Step(Ctx()) && InView(st.get());
    st.Reset();
    return ok;
  }

  // Moves to the idx-th record of the view.
  bool GoIndex(int idx) {
    if (scanLive && idx >= 0 && idx == static_cast<int>(order.size()) - 1 &&
        sqlite3_column_int64(active->get(), 0) == order.back()) {
      // The scan stands on that record: read it from there.
      LoadFrom(active->get());
      pos = idx;
      return true;
    }
    while (static_cast<int>(order.size()) <= idx) {
      if (!StepScan()) return false;
      if (static_cast<int>(order.size()) - 1 == idx) {
        LoadFrom(active->get());
        pos = idx;
        return true;
      }
    }
    if (!FetchRow(order[idx], false)) return false;
    pos = idx;
    return true;
  }

  void RememberNeighbours() {
    leftCur = 0;
    const int p = ResolvePos();
    if (p < 0) return;
    leftCur = cur;
    leftPrior = p > 0 ? order[p - 1] : 0;
    if (static_cast<int>(order.size()) <= p + 1) StepScan();
    leftNext = static_cast<int>(order.size()) > p + 1 ? order[p + 1] : 0;
  }

  // The position to move from when the current record left the view by this cursor's
  // post: just before the record that followed it (forward) or just after the one
  // before it. False when the view is empty.
  bool PosAfterLeaving(bool forward, int& from) {
    auto posOf = [&](std::int64_t rowid) -> int {
      if (rowid == 0 || !RowInView(rowid)) return -1;
      for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == rowid) return static_cast<int>(i);
      while (StepScan())
        if (order.back() == rowid) return static_cast<int>(order.size()) - 1;
      return -1;
    };
    const int q = posOf(forward ? leftNext : leftPrior);
    if (q >= 0) {
      from = forward ? q - 1 : q + 1;
      return true;
    }
    while (StepScan()) {
    }
    if (order.empty()) return false;
    from = forward ? static_cast<int>(order.size()) - 1 : 0;
    return true;
  }

  int ResolvePos() {
    if (pos >= 0) return pos;
    if (cur == 0) return -1;
    for (size_t i = 0; i < order.size(); ++i)
      if (order[i] == cur) return pos = static_cast<int>(i);
    while (StepScan())
      if (order.back() == cur) return pos = static_cast<int>(order.size()) - 1;
    return -1;
  }

  void CalcFields() {
    if (!t.OnCalcFields) return;
    bool any = false;
    for (size_t i = 0; i < t.fields_.size(); ++i)
      if (fileCol[i] < 0) { vals[i] = std::monostate{}; any = true; }
    if (!any) return;
    Restore<TDataSetState> st(t.state_, TDataSetState::dsCalcFields);
    t.OnCalcFields(t);
  }

  void EnsureLoaded(int i) {
    if (loaded[i]) return;
    loaded[i] = 1;
    vals[i] = std::monostate{};
    if (cur == 0) return;
    const int fc = fileCol[i];
    Reading();
    auto it = blobStmts.find(fc);
    if (it == blobStmts.end())
      it = blobStmts.emplace(fc, Stmt(conn->db, "SELECT " + Quote(fileFields[fc].name) + " FROM " + Quote(table) +
                                                     " WHERE rowid = ?1", Ctx())).first;
    Stmt& st = it->second;
    st.Reset();
    sqlite3_bind_int64(st.get(), 1, cur);
    if (st.Step(Ctx())) vals[i] = ColumnValue(st.get(), 0, fileFields[fc].kind);
    st.Reset();
  }

  void Notify(int kind, TField* f = nullptr, int dist = 0);
  void MasterChanged(bool force);
  TValue MasterValue() const;
  void Write();
};

namespace {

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

enum NotifyKind { nActive, nChanged, nScrolled, nRecord, nEditing };

}  // namespace

TTable::Impl::~Impl() = default;

void TTable::Impl::Notify(int kind, TField* f, int dist) {
  if (t.disableCount_ > 0) {
    pending = true;
    if (kind == nActive) pendingActive = true;
    return;
  }
  std::vector<TDataLink*> snapshot = t.links_;
  for (TDataLink* l : snapshot) {
    if (std::find(t.links_.begin(), t.links_.end(), l) == t.links_.end()) continue;
    switch (kind) {
      case nActive: l->ActiveChanged(); break;
      case nChanged: l->DataSetChanged(); break;
      case nScrolled: l->DataSetScrolled(dist); break;
      case nRecord: l->RecordChanged(f); break;
      case nEditing: l->EditingChanged(); break;
    }
  }
}

TValue TTable::Impl::MasterValue() const {
  if (!master || !master->Active()) return std::monostate{};
  if (master->State() != TDataSetState::dsInsert && master->impl_->cur == 0) return std::monostate{};
  TField* f = master->FindField(masterField);
  if (!f) throw EDatabaseError("Field '" + masterField + "' not found in table '" + master->impl_->Who() + "'");
  return f->Value();
}

void TTable::Impl::MasterChanged(bool force) {
  if (!t.Active()) return;
  TValue v = MasterValue();
  if (!force && v == linkValue) return;
  t.CheckBrowseMode();
  if (t.BeforeScroll) t.BeforeScroll(t);
  const bool nullBefore = std::holds_alternative<std::monostate>(linkValue);
  linkValue = v;
  if (nullBefore != std::holds_alternative<std::monostate>(v)) {  // the WHERE differs
    StopScan();
    scan.Finalize();
    scanFrom.Finalize();
    scanFromKey.clear();
    active = &scan;
  }
  Invalidate();
  seenStamp = conn->stamp;
  if (!GoIndex(0)) SetEmpty();
  t.bof_ = true;
  t.eof_ = cur == 0;
  Notify(nChanged);
  if (t.AfterScroll) t.AfterScroll(t);
}

void TTable::Impl::Write() {
  const std::string ctx = Ctx();
  EnsureFresh();
  std::int64_t newRowid = cur;
  std::vector<int> cols;
  std::vector<TValue> values;
  const bool inserting = t.state_ == TDataSetState::dsInsert;
  for (size_t i = 0; i < t.fields_.size(); ++i) {
    if (fileCol[i] < 0) continue;
    if (inserting ? std::holds_alternative<std::monostate>(vals[i]) : !changed[i]) continue;
    cols.push_back(fileCol[i]);
    values.push_back(vals[i]);
  }
  leftCur = 0;
  if (!inserting && !KeepsView(cols)) RememberNeighbours();
  StopScan();  // this cursor's pending read ends before its write
  conn->Write(ctx, [&]() {
    if (inserting) {
      std::string sql;
      if (cols.empty()) {
        sql = "INSERT INTO " + Quote(table) + " DEFAULT VALUES";
      } else {
        sql = "INSERT INTO " + Quote(table) + " (";
        std::string q;
        for (size_t k = 0; k < cols.size(); ++k) {
          sql += (k ? ", " : "") + Quote(fileFields[cols[k]].name);
          q += (k ? ", ?" : "?") + std::to_string(k + 1);
        }
        sql += ") VALUES (" + q + ")";
      }
      Stmt st(conn->db, sql, ctx);
      for (size_t k = 0; k < values.size(); ++k)
        st.Bind(static_cast<int>(k) + 1, values[k], StoredAsBlob(fileFields[cols[k]].kind));
      st.Step(ctx);
      newRowid = sqlite3_last_insert_rowid(conn->db);
    } else {
      if (cols.empty()) return;
      std::string sql = "UPDATE " + Quote(table) + " SET ";
      for (size_t k = 0; k < cols.size(); ++k)
        sql += (k ? ", " : "") + Quote(fileFields[cols[k]].name) + " = ?" + std::to_string(k + 1);
      sql += " WHERE rowid = ?" + std::to_string(cols.size() + 1);
      Stmt st(conn->db, sql, ctx);
      for (size_t k = 0; k < values.size(); ++k)
        st.Bind(static_cast<int>(k) + 1, values[k], StoredAsBlob(fileFields[cols[k]].kind));
      sqlite3_bind_int64(st.get(), static_cast<int>(cols.size()) + 1, cur);
      st.Step(ctx);
      if (sqlite3_changes(conn->db) == 0) throw EDatabaseError(ctx + ": the record has been deleted meanwhile");
    }
  });
  conn->Changed();
  if (!inserting && KeepsView(cols)) seenStamp = conn->stamp;
  else Invalidate();
  cur = newRowid;
}

// ---------------------------------------------------------------------------------
// TField

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

TValue TField::Value() const {
  TTable::Impl& im = *owner_->impl_;
  if (!owner_->Active()) throw EDatabaseError("Table '" + im.Who() + "' is not open (field '" + def_.name + "')");
  im.EnsureLoaded(index_);
  return im.vals[index_];
}

std::string TField::AsString() const {
  TValue v = Value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return FloatToString(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

std::int64_t TField::AsInteger() const {
  TValue v = Value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (const auto* d = std::get_if<double>(&v)) return std::llround(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::int64_t n;
    if (ParseInt(*s, n)) return n;
    throw EDatabaseError("'" + *s + "' is not a valid integer value for field '" + def_.name + "' in table '" +
                         owner_->impl_->Who() + "'");
  }
  return 0;
}

double TField::AsFloat() const {
  TValue v = Value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    double d;
    if (ParseFloat(*s, d)) return d;
    throw EDatabaseError("'" + *s + "' is not a valid floating point value for field '" + def_.name +
                         "' in table '" + owner_->impl_->Who() + "'");
  }
  return 0;
}

bool TField::AsBoolean() const {
  TValue v = Value();
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&v)) return *d != 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    if (IEquals(*s, "true") || *s == "1") return true;
    if (IEquals(*s, "false") || *s == "0" || s->empty()) return false;
    throw EDatabaseError("'" + *s + "' is not a valid boolean value for field '" + def_.name + "' in table '" +
                         owner_->impl_->Who() + "'");
  }
  return false;
}

std::string TField::AsBytes() const {
  TValue v = Value();
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (std::holds_alternative<std::monostate>(v)) return {};
  return AsString();
}

void TField::SetValue(const TValue& v) {
  TTable& t = *owner_;
  TTable::Impl& im = *t.impl_;
  const TDataSetState st = t.State();
  const bool calc = Calculated();
  if (calc ? st != TDataSetState::dsCalcFields
           : (st != TDataSetState::dsEdit && st != TDataSetState::dsInsert))
    throw EDatabaseError("Dataset not in edit or insert mode (table '" + im.Who() + "', field '" + def_.name + "')");
  TValue nv = ConvertForField(def_, v, im.Who());
  im.vals[index_] = std::move(nv);
  im.loaded[index_] = 1;
  if (calc) return;
  im.changed[index_] = 1;
  t.modified_ = true;
  im.CalcFields();
  im.Notify(nRecord, this);
}

void TField::SetAsString(const std::string& s) { SetValue(s); }
void TField::SetAsInteger(std::int64_t v) { SetValue(v); }
void TField::SetAsFloat(double v) { SetValue(v); }
void TField::SetAsBoolean(bool v) { SetValue(v); }
void TField::SetAsBytes(const std::string& bytes) { SetValue(bytes); }
void TField::Clear() { SetValue(std::monostate{}); }

// ---------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  if (ds_) {
    auto& l = ds_->links_;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    ds_ = nullptr;
  }
}

void TDataLink::SetDataSet(TTable* ds) {
  if (ds == ds_) return;
  if (ds_) {
    auto& l = ds_->links_;
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    const bool was = ds_->Active();
    ds_ = nullptr;
    if (was) ActiveChanged();
  }
  ds_ = ds;
  if (ds_) {
    ds_->links_.push_back(this);
    if (ds_->Active()) ActiveChanged();
  }
}

// ---------------------------------------------------------------------------------
// TTable

TTable::TTable(std::string componentName) : name_(std::move(componentName)), impl_(std::make_unique<Impl>(*this)) {}

TTable::~TTable() {
  // A table being destroyed fires no events and tells no data link: the owners of the
  // handlers and links (a window, a page) may be gone already.
  for (TDataSetNotifyEvent* e : {&BeforeOpen, &AfterOpen, &BeforeClose, &AfterClose, &BeforeInsert, &AfterInsert,
                                 &BeforeEdit, &AfterEdit, &BeforePost, &AfterPost, &BeforeCancel, &AfterCancel,
                                 &BeforeDelete, &AfterDelete, &BeforeScroll, &AfterScroll, &OnNewRecord, &OnCalcFields})
    *e = nullptr;
  ++disableCount_;  // holds back every notification of the close
  try {
    Close();
  } catch (...) {
  }
  // Details that follow this table lose their master.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) {
    if (auto* ml = dynamic_cast<MasterLink*>(l)) {
      ml->detail_->master = nullptr;
    }
    l->SetDataSet(nullptr);  // closed already: no notification
  }
  links_.clear();
  if (impl_->master) impl_->masterLink.reset();
}

void TTable::SetDatabaseName(const std::string& folder) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change the folder of an open table");
  databaseName_ = folder;
  if (!databaseName_.empty() && databaseName_.back() != '/') databaseName_ += '/';
}

void TTable::SetTableName(const std::string& name) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change the name of an open table");
  tableName_ = name;
  impl_->Rename();
}

std::string TTable::FilePath() const {
  std::string name = tableName_;
  const auto slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') == std::string::npos) {
    name += ".db";
    base += ".db";
  }
  std::string folder;
  if (!name.empty() && name[0] == '/') folder = name.substr(0, name.find_last_of('/') + 1);
  else folder = databaseName_ + (slash == std::string::npos ? "" : name.substr(0, slash + 1));
  std::string found = FindFileNoCase(folder, base);
  if (!found.empty()) return found;
  return folder + Lower(base);
}

void TTable::SetReadOnly(bool ro) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change read-only while open");
  readOnly_ = ro;
}

void TTable::SetExclusive(bool ex) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot change exclusive access while open");
  exclusive_ = ex;
}

void TTable::SetIndexName(const std::string& name) {
  if (!Active()) {
    indexName_ = name;
    return;
  }
  CheckBrowseMode();
  impl_->Configure(filter_, filtered_, name);
  indexName_ = name;
  if (BeforeScroll) BeforeScroll(*this);
  impl_->seenStamp = impl_->conn->stamp;
  if (impl_->cur == 0 || !impl_->FetchRow(impl_->cur, true)) {
    if (!impl_->GoIndex(0)) impl_->SetEmpty();
  }
  bof_ = eof_ = impl_->cur == 0;
  impl_->Notify(nChanged);
  if (AfterScroll) AfterScroll(*this);
}

std::vector<std::string> TTable::IndexNames() const {
  std::vector<std::string> out;
  for (const TIndexDef& i : impl_->fileIndexes)
    if (!i.name.empty()) out.push_back(i.name);
  return out;
}

void TTable::SetFilter(const std::string& expr) {
  if (!Active() || !filtered_) {
    filter_ = expr;
    return;
  }
  CheckBrowseMode();
  impl_->Configure(expr, true, indexName_);
  filter_ = expr;
  First();
  impl_->Notify(nChanged);
}

void TTable::SetFiltered(bool on) {
  if (!Active()) {
    filtered_ = on;
    return;
  }
  if (on == filtered_) return;
  CheckBrowseMode();
  impl_->Configure(filter_, on, indexName_);
  filtered_ = on;
  First();
  impl_->Notify(nChanged);
}

void TTable::SetMasterLink(TTable* master, const std::string& masterField, const std::string& detailField) {
  Impl& im = *impl_;
  if (Active()) CheckBrowseMode();
  TTable* oldMaster = im.master;
  std::string oldMf = im.masterField, oldDf = im.detailField;
  im.masterLink.reset();
  im.master = master;
  im.masterField = masterField;
  im.detailField = detailField;
  if (master) {
    if (master == this) {
      im.master = nullptr;
      throw EDatabaseError("Table '" + im.Who() + "' cannot be its own master");
    }
    im.masterLink = std::make_unique<MasterLink>(&im);
  }
  if (!Active()) {
    if (im.masterLink) im.masterLink->SetDataSet(master);
    return;
  }
  try {
    im.linkValue = im.MasterValue();
    im.Configure(filter_, filtered_, indexName_);
  } catch (...) {
    im.masterLink.reset();
    im.master = oldMaster;
    im.masterField = oldMf;
    im.detailField = oldDf;
    if (oldMaster) {
      im.masterLink = std::make_unique<MasterLink>(&im);
      im.linkValue = im.MasterValue();
      im.Configure(filter_, filtered_, indexName_);
      im.masterLink->SetDataSet(oldMaster);
    }
    throw;
  }
  if (im.masterLink) {
    // Attaching reports ActiveChanged, which re-reads the detail.
    im.masterLink->SetDataSet(master);
    if (!master->Active()) im.MasterChanged(true);
  } else {
    im.linkValue = std::monostate{};
    im.MasterChanged(true);
  }
}

TField& TTable::AddField(const TFieldDef& def) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot add fields while open");
  if (impl_->autoFields) {
    fields_.clear();
    impl_->autoFields = false;
  }
  for (auto& f : fields_)
    if (IEquals(f->FieldName(), def.name))
      throw EDatabaseError("Table '" + impl_->Who() + "': duplicate field name '" + def.name + "'");
  fields_.push_back(std::unique_ptr<TField>(new TField(this, def, static_cast<int>(fields_.size()))));
  return *fields_.back();
}

TField& TTable::AddCalcField(const std::string& name) {
  return AddField(TFieldDef{name, TFieldKind::Calculated, 0});
}

void TTable::ClearFields() {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot clear fields while open");
  fields_.clear();
  impl_->autoFields = false;
}

TField* TTable::FindField(const std::string& name) {
  for (auto& f : fields_)
    if (IEquals(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TTable::FieldByName(const std::string& name) {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError("Field '" + name + "' not found in table '" + impl_->Who() + "'");
}

std::vector<TFieldDef> TTable::FileFieldDefs() const { return impl_->fileFields; }

void TTable::Open() {
  if (Active()) return;
  TReadSession session;  // the schema, the checks and the first record under one lock
  Impl& im = *impl_;
  if (BeforeOpen) BeforeOpen(*this);
  const std::string path = FilePath();
  auto conn = AcquireConn(path, im.Who());
  if (conn->exclusive) throw EDatabaseError("Table '" + im.Who() + "' is opened exclusively by another user");
  if (exclusive_ && conn->cursors > 0) throw EDatabaseError("Table '" + im.Who() + "' is in use and cannot be opened exclusively");
  try {
    im.conn = conn;
    im.table = conn->table;
    if (conn->cursors > 0 || conn.use_count() > 1) conn->RefreshSchema(im.Who());
    im.fileFields = conn->fields;
    im.fileIndexes = conn->indexes;
    // Declared fields, or every stored field of the file.
    if (fields_.empty() || im.autoFields) {
      bool same = im.autoFields && fields_.size() == im.fileFields.size();
      for (size_t i = 0; same && i < fields_.size(); ++i)
        same = fields_[i]->def_.name == im.fileFields[i].name && fields_[i]->def_.kind == im.fileFields[i].kind &&
               fields_[i]->def_.size == im.fileFields[i].size;
      if (!same) {
        fields_.clear();
        for (const TFieldDef& d : im.fileFields)
          fields_.push_back(std::unique_ptr<TField>(new TField(this, d, static_cast<int>(fields_.size()))));
      }
      im.autoFields = true;
    }
    im.fileCol.assign(fields_.size(), -1);
    for (size_t i = 0; i < fields_.size(); ++i) {
      const TFieldDef& d = fields_[i]->def_;
      if (d.kind == TFieldKind::Calculated) continue;
      const int fc = im.FileFieldIndex(d.name);
      if (fc < 0) throw EDatabaseError("Field '" + d.name + "' not found in table '" + im.Who() + "'");
      const TFieldKind fk = im.fileFields[fc].kind;
      if (fk != d.kind)
        throw EDatabaseError("Type mismatch for field '" + d.name + "' in table '" + im.Who() + "': declared " +
                             SqlTypeOf(d) + ", file has " + SqlTypeOf(im.fileFields[fc]));
      im.fileCol[i] = fc;
    }
    im.vals.assign(fields_.size(), std::monostate{});
    im.loaded.assign(fields_.size(), 1);
    im.changed.assign(fields_.size(), 0);
    im.linkValue = im.MasterValue();
    im.Configure(filter_, filtered_, indexName_);
  } catch (...) {
    im.DropStatements();
    im.conn.reset();
    throw;
  }
  conn->cursors++;
  if (exclusive_) conn->exclusive = true;
  conn->readers.emplace_back(&im, [&im]() { im.Invalidate(); });
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  im.seenStamp = conn->stamp;
  im.cur = 0;
  if (!im.GoIndex(0)) im.SetEmpty();
  bof_ = true;
  eof_ = im.cur == 0;
  im.Notify(nActive);
  if (AfterOpen) AfterOpen(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Close() {
  if (!Active()) return;
  Impl& im = *impl_;
  if (BeforeClose) BeforeClose(*this);
  im.DropStatements();
  if (im.conn) {
    im.conn->cursors--;
    if (im.conn->cursors == 0) {
      im.conn->EndRead();
      // A transaction left open when the last cursor closes stores nothing.
      if (im.conn->batch) {
        sqlite3_exec(im.conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
        im.conn->batch = false;
        im.conn->Changed();
      }
    }
    if (exclusive_) im.conn->exclusive = false;
    auto& r = im.conn->readers;
    r.erase(std::remove_if(r.begin(), r.end(), [&](const auto& p) { return p.first == &im; }), r.end());
  }
  im.conn.reset();
  state_ = TDataSetState::dsInactive;
  modified_ = false;
  im.cur = 0;
  im.pos = -1;
  bof_ = eof_ = true;
  im.Notify(nActive);
  if (AfterClose) AfterClose(*this);
}

namespace {
void CheckActive(const TTable& t, const std::string& who) {
  if (!t.Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset (table '" + who + "')");
}
}  // namespace

void TTable::First() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  Impl& im = *impl_;
  im.seenStamp = im.conn->stamp;
  im.Invalidate();
  if (!im.GoIndex(0)) im.SetEmpty();
  bof_ = true;
  eof_ = im.cur == 0;
  im.Notify(nScrolled, nullptr, 0);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Last() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  Impl& im = *impl_;
  im.EnsureFresh();
  while (im.StepScan()) {
  }
  if (im.order.empty() || !im.GoIndex(static_cast<int>(im.order.size()) - 1)) im.SetEmpty();
  eof_ = true;
  bof_ = im.cur == 0;
  im.Notify(nScrolled, nullptr, 0);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Next() { MoveBy(1); }
void TTable::Prior() { MoveBy(-1); }

int TTable::MoveBy(int distance) {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  Impl& im = *impl_;
  im.EnsureFresh();
  int moved = 0;
  if (distance != 0 && ((distance > 0 && !eof_) || (distance < 0 && !bof_))) {
    int p = im.ResolvePos();
    bool force = false, empty = false;
    if (p < 0 && im.cur != 0 && im.cur == im.leftCur) {
      // The current record left the view by this cursor's post: go on from its place.
      force = true;
      empty = !im.PosAfterLeaving(distance > 0, p);
    }
    if (empty) {
      im.SetEmpty();
      bof_ = eof_ = true;
    } else if (p < 0 && !force) {
      // The current record left the view (changed or deleted elsewhere): start over.
      if (!im.GoIndex(0)) im.SetEmpty();
      bof_ = true;
      eof_ = im.cur == 0;
    } else if (distance > 0) {
      int target = p + distance;
      while (static_cast<int>(im.order.size()) <= target && im.StepScan()) {
      }
      if (target >= static_cast<int>(im.order.size())) {
        target = static_cast<int>(im.order.size()) - 1;
        eof_ = true;
      }
      if (target != p || force) {
        if (!im.GoIndex(target)) im.SetEmpty();
        bof_ = false;
      }
      moved = target - p;
    } else {
      int target = p + distance;
      if (target < 0) {
        target = 0;
        bof_ = true;
      }
      if (target != p || force) {
        if (!im.GoIndex(target)) im.SetEmpty();
        eof_ = false;
      }
      moved = target - p;
    }
  }
  im.Notify(nScrolled, nullptr, moved);
  if (AfterScroll) AfterScroll(*this);
  return moved;
}

bool TTable::IsEmpty() const {
  if (!Active()) return true;
  return impl_->cur == 0 && state_ != TDataSetState::dsInsert;
}

int TTable::RecordCount() const {
  if (!Active()) return 0;
  Impl& im = *impl_;
  im.EnsureFresh();
  if (im.complete) return static_cast<int>(im.order.size());
  if (!im.filter) {
    if (im.cachedCount >= 0 && im.countStamp == im.conn->stamp) return im.cachedCount;
    im.Reading();
    const std::string where = im.LinkWhere();
    Stmt st(im.conn->db, "SELECT COUNT(*) FROM " + Quote(im.table) + (where.empty() ? "" : " WHERE " + where), im.Ctx());
    im.BindLink(st);
    st.Step(im.Ctx());
    im.cachedCount = sqlite3_column_int(st.get(), 0);
    im.countStamp = im.conn->stamp;
    return im.cachedCount;
  }
  while (im.StepScan()) {
  }
  return static_cast<int>(im.order.size());
}

int TTable::RecNo() const {
  if (!Active()) return 0;
  Impl& im = *impl_;
  if (state_ == TDataSetState::dsInsert) return 0;
  im.EnsureFresh();
  return im.ResolvePos() + 1;
}

void TTable::SetRecNo(int recNo) {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  Impl& im = *impl_;
  im.EnsureFresh();
  if (recNo < 1) recNo = 1;
  if (!im.GoIndex(recNo - 1)) {
    while (im.StepScan()) {
    }
    if (im.order.empty() || !im.GoIndex(static_cast<int>(im.order.size()) - 1)) im.SetEmpty();
  }
  bof_ = im.pos <= 0;
  eof_ = im.cur == 0;
  im.Notify(nScrolled, nullptr, 0);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Refresh() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  const std::int64_t before = im.cur;
  const int oldPos = im.pos;
  im.Invalidate();
  im.seenStamp = im.conn->stamp;
  bool moved = false;
  if (before == 0 || !im.FetchRow(before, true)) {
    moved = true;
    if (!(oldPos > 0 && im.GoIndex(oldPos)) && !im.GoIndex(0)) {
      // Past the end: the last record.
      while (im.StepScan()) {
      }
      if (im.order.empty() || !im.GoIndex(static_cast<int>(im.order.size()) - 1)) im.SetEmpty();
    }
  }
  bof_ = false;
  eof_ = im.cur == 0;
  if (im.cur == 0) bof_ = true;
  im.Notify(nChanged);
  if (moved && before != im.cur && AfterScroll) AfterScroll(*this);
}

namespace {

struct LocatePlan {
  std::string key;
  std::string where;
  std::vector<TValue> params;
};

}  // namespace

static bool FindLocate(TTable::Impl& im, const std::string& fields, const std::vector<TValue>& values,
                       TLocateOptions opts, std::int64_t& rowid) {
  const std::vector<std::string> names = SplitFields(fields);
  if (names.size() != values.size())
    throw EDatabaseError(im.Ctx() + ": Locate needs one value per field ('" + fields + "')");
  std::string where;
  std::string key = std::to_string(opts.caseInsensitive) + std::to_string(opts.partialKey);
  std::vector<TValue> params;
  int next = 1;
  if (im.master) {
    if (std::holds_alternative<std::monostate>(im.linkValue)) return false;
    where = Quote(im.fileFields[im.linkFileCol].name) + " = ?1";
    params.push_back(im.linkValue);
    next = 2;
  }
  if (!im.prefilterSql.empty()) {
    // Numbered from 2 with a link, from 1 without: as params stands now.
    where += (where.empty() ? "" : " AND ") + im.prefilterSql;
    for (const TValue& v : im.prefilterParams) params.push_back(v);
    next = 1 + static_cast<int>(params.size());
  }
  for (size_t k = 0; k < names.size(); ++k) {
    const int fc = im.FileFieldIndex(names[k]);
    if (fc < 0) throw EDatabaseError("Field '" + names[k] + "' not found in table '" + im.Who() + "'");
    const TFieldDef& fd = im.fileFields[fc];
    if (fd.kind == TFieldKind::Graphic || fd.kind == TFieldKind::Blob)
      throw EDatabaseError(im.Ctx() + ": cannot locate on blob field '" + fd.name + "'");
    const std::string col = Quote(fd.name);
    if (!where.empty()) where += " AND ";
    TFieldDef noCut = fd;
    if (noCut.kind == TFieldKind::String) noCut.kind = TFieldKind::Memo;
    TValue v = ConvertForField(noCut, values[k], im.Who());
    const bool text = fd.kind == TFieldKind::String || fd.kind == TFieldKind::Memo;
    key += "|" + std::to_string(fc);
    if (std::holds_alternative<std::monostate>(v)) {
      where += col + " IS NULL";
      key += "n";
      continue;
    }
    if (text && opts.partialKey) {
      const std::string& s = std::get<std::string>(v);
      if (opts.caseInsensitive) {
        std::string pat;
        for (char c : s) {
          if (c == '%' || c == '_' || c == '\\') pat += '\\';
          pat += c;
        }
        pat += '%';
        where += col + " LIKE ?" + std::to_string(next++) + " ESCAPE '\\'";
        params.push_back(pat);
        key += "l";
      } else {
        // Length in characters of the UTF-8 key.
        std::int64_t chars = 0;
        for (unsigned char c : s)
          if ((c & 0xC0) != 0x80) ++chars;
        where += "substr(" + col + ", 1, ?" + std::to_string(next) + ") = ?" + std::to_string(next + 1);
        next += 2;
        params.push_back(chars);
        params.push_back(v);
        key += "p";
      }
    } else {
      where += col + " = ?" + std::to_string(next++);
      if (text && opts.caseInsensitive) where += " COLLATE NOCASE";
      params.push_back(v);
      key += "e";
    }
  }
  auto it = im.locateStmts.find(key);
  if (it == im.locateStmts.end()) {
    std::string sql = "SELECT " + im.selectSql + " FROM " + Quote(im.table) + (where.empty() ? "" : " WHERE " + where) +
                      " ORDER BY " + im.orderBy;
    it = im.locateStmts.emplace(key, Stmt(im.conn->db, sql, im.Ctx())).first;
  }
  Stmt& st = it->second;
  im.Reading();
  st.Reset();
  for (size_t k = 0; k < params.size(); ++k) st.Bind(static_cast<int>(k) + 1, params[k]);
  bool found = false;
  while (st.Step(im.Ctx())) {
    if (im.filter && !EvalRow(*im.filter, st.get())) continue;
    rowid = sqlite3_column_int64(st.get(), 0);
    found = true;
    break;
  }
  st.Reset();
  return found;
}

bool TTable::Locate(const std::string& fields, const std::vector<TValue>& values, TLocateOptions opts) {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  im.EnsureFresh();
  std::int64_t rowid = 0;
  if (!FindLocate(im, fields, values, opts, rowid)) return false;
  if (BeforeScroll) BeforeScroll(*this);
  im.EnsureFresh();
  if (!im.FetchRow(rowid, false)) return false;
  im.pos = -1;
  bof_ = eof_ = false;
  im.Notify(nScrolled, nullptr, 0);
  if (AfterScroll) AfterScroll(*this);
  return true;
}

std::optional<TValue> TTable::Lookup(const std::string& keyField, const TValue& key, const std::string& resultField) {
  CheckActive(*this, impl_->Who());
  Impl& im = *impl_;
  im.EnsureFresh();
  std::int64_t rowid = 0;
  if (!FindLocate(im, keyField, {key}, {}, rowid)) return std::nullopt;
  const int fc = im.FileFieldIndex(resultField);
  if (fc < 0) {
    // A calculated field: read the record the usual way and come back.
    TField& f = FieldByName(resultField);
    const std::int64_t keep = im.cur;
    std::vector<TValue> vals = im.vals;
    std::vector<char> loaded = im.loaded, changed = im.changed;
    const int pos = im.pos;
    im.FetchRow(rowid, false);
    TValue v = im.vals[f.Index()];
    im.cur = keep;
    im.vals = std::move(vals);
    im.loaded = std::move(loaded);
    im.changed = std::move(changed);
    im.pos = pos;
    return v;
  }
  im.Reading();
  Stmt st(im.conn->db, "SELECT " + Quote(im.fileFields[fc].name) + " FROM " + Quote(im.table) + " WHERE rowid = ?1",
          im.Ctx());
  sqlite3_bind_int64(st.get(), 1, rowid);
  if (!st.Step(im.Ctx())) return std::nullopt;
  return ColumnValue(st.get(), 0, im.fileFields[fc].kind);
}

TBookmark TTable::GetBookmark() const { return Active() ? impl_->cur : 0; }

bool TTable::BookmarkValid(TBookmark b) const {
  if (!Active() || b == 0) return false;
  impl_->EnsureFresh();
  return impl_->RowInView(b);
}

void TTable::GotoBookmark(TBookmark b) {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  im.EnsureFresh();
  if (b == 0 || !im.RowInView(b)) throw EDatabaseError(im.Ctx() + ": record not found (bookmark no longer valid)");
  if (BeforeScroll) BeforeScroll(*this);
  im.EnsureFresh();
  if (!im.FetchRow(b, false)) throw EDatabaseError(im.Ctx() + ": record not found (bookmark no longer valid)");
  im.pos = -1;
  for (size_t i = 0; i < im.order.size(); ++i)
    if (im.order[i] == b) { im.pos = static_cast<int>(i); break; }
  bof_ = eof_ = false;
  im.Notify(nScrolled, nullptr, 0);
  if (AfterScroll) AfterScroll(*this);
}

namespace {
void CheckCanModify(const TTable& t, const std::string& who) {
  if (t.ReadOnly()) throw EDatabaseError("Cannot modify a read-only dataset (table '" + who + "')");
}
}  // namespace

void TTable::Edit() {
  CheckActive(*this, impl_->Who());
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  Impl& im = *impl_;
  if (im.cur == 0) {
    Insert();
    return;
  }
  CheckCanModify(*this, im.Who());
  if (BeforeEdit) BeforeEdit(*this);
  if (im.curStamp != im.conn->stamp) {
    im.EnsureFresh();
    if (!im.FetchRow(im.cur, false))
      throw EDatabaseError(im.Ctx() + ": the record has been deleted meanwhile");
  }
  state_ = TDataSetState::dsEdit;
  modified_ = false;
  im.Notify(nEditing);
  if (AfterEdit) AfterEdit(*this);
}

void TTable::Insert() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  CheckCanModify(*this, im.Who());
  if (BeforeInsert) BeforeInsert(*this);
  if (BeforeScroll) BeforeScroll(*this);
  im.savedCur = im.cur;
  im.ClearBuffer();
  state_ = TDataSetState::dsInsert;
  try {
    if (im.master && !std::holds_alternative<std::monostate>(im.linkValue)) {
      TField* f = FindField(im.detailField);
      if (f) f->SetValue(im.linkValue);
    }
    if (OnNewRecord) OnNewRecord(*this);
    im.CalcFields();
  } catch (...) {
    // The new record is dropped; the cursor is back where it was.
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    im.cur = im.savedCur;
    im.EnsureFresh();
    if (im.cur == 0 || !im.FetchRow(im.cur, false)) {
      if (!im.GoIndex(0)) im.SetEmpty();
    }
    im.Notify(nChanged);
    throw;
  }
  modified_ = false;
  bof_ = eof_ = false;
  im.Notify(nEditing);
  im.Notify(nChanged);
  if (AfterInsert) AfterInsert(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Append() { Insert(); }

void TTable::Post() {
  CheckActive(*this, impl_->Who());
  Impl& im = *impl_;
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert)
    throw EDatabaseError("Dataset not in edit or insert mode (table '" + im.Who() + "')");
  if (disableCount_ == 0) {
    for (TDataLink* l : std::vector<TDataLink*>(links_))
      if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->UpdateData();
  }
  if (BeforePost) BeforePost(*this);
  im.Write();
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  if (!im.FetchRow(im.cur, false)) im.SetEmpty();
  bof_ = eof_ = false;
  im.Notify(nEditing);
  im.Notify(nChanged);
  if (AfterPost) AfterPost(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::Cancel() {
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  Impl& im = *impl_;
  if (BeforeCancel) BeforeCancel(*this);
  const bool wasInsert = state_ == TDataSetState::dsInsert;
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  if (wasInsert) im.cur = im.savedCur;
  im.EnsureFresh();
  if (im.cur == 0 || !im.FetchRow(im.cur, false)) {
    if (!im.GoIndex(0)) im.SetEmpty();
  }
  if (im.cur == 0) bof_ = eof_ = true;
  im.Notify(nEditing);
  im.Notify(nChanged);
  if (AfterCancel) AfterCancel(*this);
  if (wasInsert && AfterScroll) AfterScroll(*this);
}

void TTable::Delete() {
  CheckActive(*this, impl_->Who());
  Impl& im = *impl_;
  if (state_ == TDataSetState::dsInsert) {
    Cancel();
    return;
  }
  if (im.cur == 0) throw EDatabaseError("Cannot perform this operation on an empty dataset (table '" + im.Who() + "')");
  CheckCanModify(*this, im.Who());
  if (BeforeDelete) BeforeDelete(*this);
  if (BeforeScroll) BeforeScroll(*this);
  im.EnsureFresh();
  int p = im.ResolvePos();
  const std::int64_t victim = im.cur;
  im.StopScan();
  im.conn->Write(im.Ctx(), [&]() {
    Stmt st(im.conn->db, "DELETE FROM " + Quote(im.table) + " WHERE rowid = ?1", im.Ctx());
    sqlite3_bind_int64(st.get(), 1, victim);
    st.Step(im.Ctx());
  });
  im.conn->Changed();
  state_ = TDataSetState::dsBrowse;
  modified_ = false;
  // The records before the deleted one keep their places; the view goes on after them.
  if (p >= 0) {
    im.order.resize(static_cast<size_t>(p));
    im.complete = false;
    im.seenStamp = im.conn->stamp;
  } else {
    im.EnsureFresh();
    p = 0;
  }
  if (!im.GoIndex(p)) {
    if (im.complete && !im.order.empty()) im.GoIndex(static_cast<int>(im.order.size()) - 1);
    else im.SetEmpty();
    if (im.order.empty()) im.SetEmpty();
  }
  bof_ = im.cur == 0 || im.pos == 0;
  eof_ = im.cur == 0;
  im.Notify(nChanged);
  if (AfterDelete) AfterDelete(*this);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::CheckBrowseMode() {
  CheckActive(*this, impl_->Who());
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  if (disableCount_ == 0) {
    for (TDataLink* l : std::vector<TDataLink*>(links_))
      if (std::find(links_.begin(), links_.end(), l) != links_.end()) l->UpdateData();
  }
  if (modified_) Post();
  else Cancel();
}

void TTable::EmptyTable() {
  Impl& im = *impl_;
  std::shared_ptr<FileConn> conn;
  if (Active()) {
    CheckBrowseMode();
    CheckCanModify(*this, im.Who());
    conn = im.conn;
  } else {
    conn = AcquireConn(FilePath(), im.Who());
    if (conn->exclusive) throw EDatabaseError("Table '" + im.Who() + "' is opened exclusively by another user");
  }
  conn->DropReaders();
  conn->Write("Table '" + im.Who() + "'",
              [&]() { Exec(conn->db, "DELETE FROM " + Quote(conn->table), "Table '" + im.Who() + "'"); });
  conn->Changed();
  if (!Active()) return;
  if (BeforeScroll) BeforeScroll(*this);
  im.EnsureFresh();
  im.SetEmpty();
  bof_ = eof_ = true;
  im.Notify(nChanged);
  if (AfterScroll) AfterScroll(*this);
}

void TTable::StartTransaction() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  if (im.conn->batch) throw EDatabaseError(im.Ctx() + ": a transaction is already open on the file");
  CheckCanModify(*this, im.Who());
  im.StopScan();
  im.conn->EndRead();
  Exec(im.conn->db, "BEGIN IMMEDIATE", im.Ctx());
  im.conn->batch = true;
}

void TTable::Commit() {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  if (!im.conn->batch) throw EDatabaseError(im.Ctx() + ": no transaction is open");
  im.conn->batch = false;
  if (sqlite3_exec(im.conn->db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string msg = sqlite3_errmsg(im.conn->db);
    sqlite3_exec(im.conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
    im.conn->Changed();
    throw EDatabaseError(im.Ctx() + ": " + msg);
  }
}

void TTable::Rollback() {
  if (!Active() || !impl_->conn->batch) return;
  Impl& im = *impl_;
  Cancel();
  im.StopScan();
  im.conn->batch = false;
  sqlite3_exec(im.conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
  im.conn->Changed();
  Refresh();
}

bool TTable::InTransaction() const { return Active() && impl_->conn->batch; }

void TTable::DisableControls() { ++disableCount_; }

void TTable::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  Impl& im = *impl_;
  if (!im.pending) return;
  const bool active = im.pendingActive;
  im.pending = im.pendingActive = false;
  im.Notify(active ? nActive : nChanged);
}

void TTable::BatchCopyTo(const std::string& targetPath, const std::vector<TIndexDef>* indexes) {
  CheckActive(*this, impl_->Who());
  CheckBrowseMode();
  Impl& im = *impl_;
  if (auto held = FindConn(targetPath); held && held->cursors > 0)
    throw EDatabaseError(im.Ctx() + ": target '" + targetPath + "' is in use");
  if (CanonicalPath(targetPath) == im.conn->path)
    throw EDatabaseError(im.Ctx() + ": cannot copy a table onto itself");
  static std::atomic<int> counter{0};
  const std::string tmp = targetPath + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  ::unlink(tmp.c_str());
  struct stat sb {};
  unsigned mode = 0644;
  if (::stat(im.conn->path.c_str(), &sb) == 0) mode = sb.st_mode & 0777;
  TTableDef def;
  def.fileName = targetPath;
  def.fields = im.fileFields;
  def.indexes = indexes ? *indexes : im.fileIndexes;
  CreateTableFileNamed(tmp, def, TableStem(targetPath), mode);
  sqlite3* out = nullptr;
  try {
    if (sqlite3_open_v2(tmp.c_str(), &out, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw EDatabaseError(im.Ctx() + ": cannot open '" + tmp + "'");
    const std::string ctx = im.Ctx() + ": copy to '" + targetPath + "'";
    std::string cols, qs;
    for (size_t i = 0; i < im.fileFields.size(); ++i) {
      cols += (i ? ", " : "") + Quote(im.fileFields[i].name);
      qs += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    im.Reading();
    const std::string where = im.ViewWhere();
    Stmt src(im.conn->db,
             "SELECT " + im.selectSql + ", " + cols + " FROM " + Quote(im.table) +
                 (where.empty() ? "" : " WHERE " + where) + " ORDER BY " + im.orderBy,
             ctx);
    im.BindView(src);
    const int base = 1 + static_cast<int>(im.selFile.size());
    Transaction(out, ctx, [&]() {
      Stmt ins(out, "INSERT INTO " + Quote(TableStem(targetPath)) + " (" + cols + ") VALUES (" + qs + ")", ctx);
      while (src.Step(ctx)) {
        if (im.filter && !EvalRow(*im.filter, src.get())) continue;
        ins.Reset();
        for (size_t i = 0; i < im.fileFields.size(); ++i)
          sqlite3_bind_value(ins.get(), static_cast<int>(i) + 1, sqlite3_column_value(src.get(), base + static_cast<int>(i)));
        ins.Step(ctx);
      }
    });
    src.Finalize();
    sqlite3_close(out);
    out = nullptr;
    ::unlink((targetPath + "-journal").c_str());
    std::error_code ec;
    fs::rename(tmp, targetPath, ec);
    if (ec) throw EDatabaseError(ctx + ": " + ec.message());
  } catch (...) {
    if (out) sqlite3_close(out);
    ::unlink(tmp.c_str());
    ::unlink((tmp + "-journal").c_str());
    throw;
  }
}

// ---------------------------------------------------------------------------------
// Free functions

void CreateTableFile(const std::string& path, const TTableDef& def, unsigned mode) {
  CreateTableFileNamed(path, def, TableStem(path), mode);
}

int OpenCursorCount(const std::string& path) {
  std::string p = path;
  std::error_code ec;
  if (!fs::exists(p, ec)) {
    const fs::path fp(p);
    std::string found = FindFileNoCase(fp.parent_path().string() + "/", fp.filename().string());
    if (!found.empty()) p = found;
  }
  auto c = FindConn(p);
  return c ? c->cursors : 0;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  std::string f = folder;
  if (!f.empty() && f.back() != '/') f += '/';
  // The usual case first: the name as written or in lower case.
  for (const std::string& n : {name, Lower(name)}) {
    struct stat sb {};
    if (n.find('/') == std::string::npos && ::stat((f + n).c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) return f + n;
  }
  const std::string dir = folder.empty() ? "./" : folder;
  std::vector<std::string> matches;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (IEquals(n, name) && it->is_regular_file(ec)) matches.push_back(n);
  }
  if (matches.empty()) return "";
  std::sort(matches.begin(), matches.end());
  return f + matches.front();
}
