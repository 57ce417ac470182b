// The cursor's view: the table's rows under the master link, the filter and the
// chosen order, read lazily (see TTable::Impl in dataset_internal.h), and the record
// buffer filled from it.

#include "common/scopeexit.h"
#include "database/dataset_internal.h"

#include <algorithm>
#include <functional>

using namespace vkdb;

namespace {

// After binding, a literal compared with a numeric field is Int, Float or NULL, because Coerce
// turns TRUE, FALSE and numeric strings into numbers; only Int and Float can be handed to SQLite
// as numbers.
bool NumberLiteral(const Operand& o) { return o.kind == Operand::Int || o.kind == Operand::Float; }

// Callers check NumberLiteral first; any kind other than Int yields the double member.
TValue LiteralValue(const Operand& o) {
  if (o.kind == Operand::Int) return o.i;
  return o.d;
}

// SQL for the part of a filter that SQLite can answer from its indexes with the same
// meaning as the filter: equality of a numbers-only column with numbers, joined by AND
// and OR. "" when no part qualifies. The filter itself still decides every row; this
// only keeps SQLite from handing over rows that cannot pass. Parameters are numbered
// from `base` on. `whole` turns false when a term of an AND is left out: the SQL then
// lets through rows the filter refuses.
std::string IndexableSql(const ExprNode& n, const std::function<bool(const Operand&)>& numeric,
                         std::vector<TValue>& params, int base, bool& whole) {
  // Appends the literal and returns its placeholder, numbered so the first value gets ?base: with
  // base 2 and one value already stored, the new value is the second and becomes ?3.
  auto ref = [&](const Operand& lit) {
    params.push_back(LiteralValue(lit));
    return "?" + std::to_string(base + static_cast<int>(params.size()) - 1);
  };
  switch (n.kind) {
    case ExprNode::Cmp: {
      // Only equality qualifies; any other operator yields "", which an AND drops and an OR turns
      // into giving up.
      if (n.op != "=") return {};
      // The field may stand on either side and the literal is the other side; with no field at
      // all, the check below returns "".
      const Operand* field = n.a.kind == Operand::Field ? &n.a : n.b.kind == Operand::Field ? &n.b : nullptr;
      const Operand* lit = field == &n.a ? &n.b : &n.a;
      // Both tests are needed so that SQLite's = answers as EvalRow does: the field must be
      // compared as a number, and the callback must report its column as holding only numbers.
      if (!field || !NumberLiteral(*lit) || !ComparedAsNumber(field->fieldKind) || !numeric(*field)) return {};
      return "(" + Quote(field->text) + " = " + ref(*lit) + ")";
    }
    case ExprNode::In: {
      // NOT IN and empty lists are left out, and every list item must be a number literal.
      if (n.negate || n.a.kind != Operand::Field || n.list.empty() || !ComparedAsNumber(n.a.fieldKind) || !numeric(n.a))
        return {};
      for (const Operand& o : n.list)
        if (!NumberLiteral(o)) return {};
      std::string s = "(" + Quote(n.a.text) + " IN (";
      for (size_t i = 0; i < n.list.size(); ++i) s += (i ? ", " : "") + ref(n.list[i]);
      return s + "))";
    }
    case ExprNode::Or:
    case ExprNode::And: {
      // Marks the parameters pushed before this node, so an OR that gives up removes those its
      // earlier terms added and no unused values stay behind.
      const size_t mark = params.size();
      std::string s;
      for (const auto& k : n.kids) {
        std::string part = IndexableSql(*k, numeric, params, base, whole);
        if (part.empty()) {
          if (n.kind == ExprNode::Or) {  // one term SQLite cannot answer: it must see all rows
            params.resize(mark);
            return {};
          }
          // Dropping a term of an AND only widens what SQLite returns, so the remaining terms
          // still serve as a prefilter.
          whole = false;
          continue;
        }
        s += (s.empty() ? "" : n.kind == ExprNode::Or ? " OR " : " AND ") + part;
      }
      // An AND whose terms were all dropped yields "", and it has already been marked as not
      // whole.
      return s.empty() ? s : "(" + s + ")";
    }
    default: return {};
  }
}

}  // namespace

TTable::Impl::~Impl() = default;

// Keeps a prepared statement for reuse, keyed by its SQL text, so Prepare can hand it back when
// the same text is asked for again. When 32 are already held, all of them are dropped before the
// new one is added.
void TTable::Impl::SetAside(Stmt& st) {
  // A handful of views is what a cursor switches between (the groups of a run).
  constexpr size_t kMaxSpare = 32;
  if (!st) return;
  st.Reset();  // a statement put aside holds no read lock
  // Bindings are cleared so a reused statement carries no old values.
  sqlite3_clear_bindings(st.get());
  if (spare.size() >= kMaxSpare) spare.clear();
  spare[sqlite3_sql(st.get())] = std::move(st);
}

// Discards the view's read state. With keepPrepared, every statement is put aside first and that
// map survives ReleaseStatements, which clears it; Configure can then reuse the statements whose
// SQL is unchanged.
void TTable::Impl::DropStatements(bool keepPrepared) {
  std::map<std::string, Stmt> kept;
  if (keepPrepared) {
    SetAside(scan);
    SetAside(scanFrom);
    SetAside(byRowid);
    for (auto& [key, st] : locateStmts) SetAside(st);
    for (auto& [fc, st] : blobStmts) SetAside(st);
    kept = std::move(spare);
  }
  ReleaseStatements();
  spare = std::move(kept);
  // The rows read so far, completeness and the row count belong to the old view and must be read
  // again.
  order.clear();
  complete = false;
  cachedCount = -1;
}

void TTable::Impl::ReleaseStatements() {
  spare.clear();
  scan.Finalize();
  scanFrom.Finalize();
  scanFromKey.clear();
  // active must point at a member that still exists; scanFrom was just finalized.
  active = &scan;
  scanLive = false;
  byRowid.Finalize();
  locateStmts.clear();
  blobStmts.clear();
}

// A statement taken from spare was reset and unbound by SetAside; otherwise a new one is prepared
// on the connection.
Stmt TTable::Impl::Prepare(const std::string& sql) {
  auto it = spare.find(sql);
  if (it == spare.end()) return Stmt(conn->db, sql, Ctx());
  Stmt st = std::move(it->second);
  spare.erase(it);
  return st;
}

// The link value always takes ?1. A detail whose master has no link value gets "0", a WHERE that
// no row passes.
std::string TTable::Impl::LinkWhere() const {
  if (!master) return "";
  if (std::holds_alternative<std::monostate>(linkValue)) return "0";
  return Quote(fileFields[linkFileCol].name) + " = ?1";
}

std::string TTable::Impl::ViewWhere() const {
  std::string w = LinkWhere();
  if (!prefilterSql.empty()) w = w.empty() ? prefilterSql : w + " AND " + prefilterSql;
  return w;
}

// Prefilter parameters follow the link value: they start at ?2 with a master and at ?1 without
// one, the same base that Configure gave IndexableSql.
void TTable::Impl::BindView(Stmt& st) {
  BindLink(st);
  int k = master ? 2 : 1;
  for (const TValue& v : prefilterParams) st.Bind(k++, v);
}

// Builds the new column list, filter, prefilter, order and link in locals and commits only at the
// end, so a bad filter, index name or link field throws with the old view untouched. Filter fields
// are resolved through selOf too, so a field used only by the filter still ends up in the SELECT.
void TTable::Impl::Configure(const std::string& filterText, bool filtered, const std::string& indexName) {
  std::vector<int> newSelFile;
  std::vector<int> newSelCol(t.fields_.size(), -1);
  // Returns the result column of a file column, adding the column when it is new. Numbering starts
  // at 1 because column 0 is the rowid: fields on file columns 4, 2 and 4 get 1, 2 and 1.
  auto selOf = [&](int fc) {
    for (size_t i = 0; i < newSelFile.size(); ++i)
      if (newSelFile[i] == fc) return static_cast<int>(i) + 1;
    newSelFile.push_back(fc);
    return static_cast<int>(newSelFile.size());
  };
  for (size_t i = 0; i < t.fields_.size(); ++i) {
    const int fc = fileCol[i];
    // Fields without a file column and blob fields are not selected, so their selCol stays -1.
    if (fc < 0 || IsBlobKind(fileFields[fc].kind)) continue;
    newSelCol[i] = selOf(fc);
  }
  std::unique_ptr<ExprNode> f;
  if (filtered && !filterText.empty()) {
    const std::string ctx = Ctx() + ": filter '" + filterText + "'";
    f = ParseFilter(filterText, ctx);
    BindExpr(
        *f,
        [&](const std::string& name) -> FieldRef {
          const int fc = FileFieldIndex(name);
          if (fc < 0) throw EDatabaseError(ctx + ": field '" + name + "' not found in table '" + Who() + "'");
          return FieldRef{selOf(fc), fileFields[fc].kind, fileFields[fc].name};
        },
        Who(), ctx);
  }
  std::vector<TValue> newPrefilterParams;
  std::string newPrefilter;
  bool whole = true;
  if (f) {
    // Operand.col holds a result column here, so col - 1 finds its file column in newSelFile.
    newPrefilter = IndexableSql(
        *f, [&](const Operand& o) { return conn->NumericOnly(newSelFile[o.col - 1]); }, newPrefilterParams,
        master ? 2 : 1, whole);
  }
  const TIndexDef* found = nullptr;
  // No index name means the primary index, if there is one; with none, the order is the rowid
  // alone.
  if (indexName.empty()) {
    for (const TIndexDef& idx : fileIndexes)
      if (idx.primary) {
        found = &idx;
        break;
      }
  } else {
    // Unnamed indexes cannot be chosen by name, and names match ignoring ASCII case.
    for (const TIndexDef& idx : fileIndexes)
      if (!idx.name.empty() && AsciiIEquals(idx.name, indexName)) {
        found = &idx;
        break;
      }
    if (!found) throw EDatabaseError(Ctx() + ": index '" + indexName + "' not found");
  }
  std::vector<std::pair<int, bool>> newOrderCols;
  if (found) {
    for (const std::string& fname : found->fields) {
      const int fc = FileFieldIndex(fname);
      if (fc < 0) throw EDatabaseError(Ctx() + ": index field '" + fname + "' not found");
      const bool text = IsTextKind(fileFields[fc].kind);
      // NOCASE applies only to the text fields of a case-insensitive index.
      newOrderCols.emplace_back(fc, found->caseInsensitive && text);
    }
  }
  // With a part of the filter that the look-up indexes answer, the few rows they find
  // are sorted ("+" keeps SQLite from walking the order's index over every row
  // instead); the order is the index's either way, ties by row id.
  const bool sorted = !newPrefilter.empty();
  std::string newOrder;
  // For a case-insensitive text field Name with a prefilter, this builds (+Name) COLLATE NOCASE,
  // rowid, with Name quoted.
  for (const auto& [fc, nocase] : newOrderCols) {
    if (sorted) newOrder += "(+";
    AppendQuoted(newOrder, fileFields[fc].name);
    if (sorted) newOrder += ')';
    newOrder += nocase ? " COLLATE NOCASE, " : ", ";
  }
  newOrder += "rowid";
  int newLinkCol = -1, newLinkFileCol = -1;
  // The link field is selected so that InView can read it at linkCol on point reads.
  if (master) {
    newLinkFileCol = FileFieldIndex(detailField);
    if (newLinkFileCol < 0) throw EDatabaseError("Field '" + detailField + "' not found in table '" + Who() + "'");
    newLinkCol = selOf(newLinkFileCol);
  }
  // Commit.
  DropStatements(true);
  selFile = std::move(newSelFile);
  selCol = std::move(newSelCol);
  filter = std::move(f);
  // Whole only when the SQL covers the entire filter; an empty prefilter covers nothing.
  prefilterWhole = !newPrefilter.empty() && whole;
  prefilterSql = std::move(newPrefilter);
  prefilterParams = std::move(newPrefilterParams);
  orderBy = newOrder;
  linkCol = newLinkCol;
  linkFileCol = newLinkFileCol;
  orderCols = std::move(newOrderCols);
  // The rowid comes first, then the columns in selFile order; this keeps column 0 for the rowid
  // and keeps selCol's numbers valid.
  selectSql = "rowid";
  for (int fc : selFile) {
    selectSql += ", ";
    AppendQuoted(selectSql, fileFields[fc].name);
  }
  // These are the file columns whose writes can move a record into or out of the view or change
  // its place: the order columns, the filter columns and the link column. KeepsView tests writes
  // against them.
  watchedCols.clear();
  for (const auto& oc : orderCols) watchedCols.push_back(oc.first);
  if (filter) {
    std::vector<int> sc;
    CollectColumns(*filter, sc);
    for (int c : sc) watchedCols.push_back(selFile[c - 1]);
  }
  if (linkFileCol >= 0) watchedCols.push_back(linkFileCol);
  // The position is unknown until ResolvePos finds cur again in the new order.
  pos = -1;
}

void TTable::Impl::BindLink(Stmt& st) {
  if (master && !std::holds_alternative<std::monostate>(linkValue)) st.Bind(1, linkValue);
}

// Checks a row read by rowid, which bypasses the scan's WHERE, against the link value and then the
// whole filter. Without a master, only the filter decides.
bool TTable::Impl::InView(sqlite3_stmt* st) const {
  if (master) {
    if (std::holds_alternative<std::monostate>(linkValue)) return false;
    // The link condition is in the WHERE of scans; point reads check it here.
    TValue v = ColumnValue(st, linkCol, fileFields[linkFileCol].kind);
    if (v.index() != linkValue.index()) {
      // Compare numerically when the kinds differ (integer against float).
      auto num = [](const TValue& x, double& d) {
        if (auto* i = std::get_if<std::int64_t>(&x)) {
          d = static_cast<double>(*i);
          return true;
        }
        if (auto* f = std::get_if<double>(&x)) {
          d = *f;
          return true;
        }
        if (auto* b = std::get_if<bool>(&x)) {
          d = *b;
          return true;
        }
        return false;
      };
      double a, b;
      // A kind with no number, such as text against an integer, never matches. An integer 5 stored
      // against a link of 5.0 gives 5 == 5 and passes.
      if (!num(v, a) || !num(linkValue, b) || a != b) return false;
    } else if (v != linkValue) {
      return false;
    }
  }
  return !filter || EvalRow(*filter, st);
}

// Starts the view from its first row. The statement is prepared once and afterwards only reset and
// rebound, and the rows read so far are forgotten.
void TTable::Impl::StartScan() {
  Reading();
  if (!scan) {
    std::string where = ViewWhere();
    scan = Prepare("SELECT " + selectSql + " FROM " + Quote(table) + (where.empty() ? "" : " WHERE " + where) +
                   " ORDER BY " + orderBy);
  } else {
    scan.Reset();
  }
  BindView(scan);
  active = &scan;
  order.clear();
  complete = false;
  scanLive = true;
}

// Resumes the view just after the row anchor, keeping order. It reads the anchor's order keys and
// selects the rows whose keys and rowid come later, and returns false when the anchor row no
// longer exists so the caller can start over.
bool TTable::Impl::StartScanAfter(std::int64_t anchor) {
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
  // One letter per order key, n for NULL and v for a value: keys ("Smith", NULL) give "vn". The
  // SQL depends on which keys are NULL, so scanFrom is kept per pattern.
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
    // A row value comparison with a NULL in it yields NULL rather than an order, so NULL keys need
    // the spelled-out form below.
    if (!anyNull) {
      // A row value comparison: SQLite walks the index from the anchor on.
      std::string lhs, rhs;
      int p = base;
      for (const auto& oc : orderCols) {
        lhs += Quote(fileFields[oc.first].name) + (oc.second ? " COLLATE NOCASE, " : ", ");
        rhs += "?" + std::to_string(p++) + ", ";
      }
      // With order columns A and B and base 3 this gives (A, B, rowid) > (?3, ?4, ?5); with no
      // order columns it is (rowid) > (?base).
      cond = "(" + lhs + "rowid) > (" + rhs + "?" + std::to_string(p) + ")";
    } else {
      // after(i) = k_i > v_i OR (k_i = v_i AND after(i+1)); a null v_i sorts first.
      cond = "rowid > ?" + std::to_string(base + static_cast<int>(orderCols.size()));
      for (int i = static_cast<int>(orderCols.size()) - 1; i >= 0; --i) {
        const std::string col = Quote(fileFields[orderCols[i].first].name);
        const std::string coll = orderCols[i].second ? " COLLATE NOCASE" : "";
        const std::string ref = "?" + std::to_string(base + i);
        // NULL sorts first, so every non-NULL key comes after a NULL anchor key, and for that
        // column a later rowid decides among NULLs. Against a value, k > v and k = v are both NULL
        // for a NULL key, which excludes those rows.
        if (pattern[i] == 'n')
          cond = "(" + col + " IS NOT NULL OR (" + col + " IS NULL AND " + cond + "))";
        else
          cond = "(" + col + " > " + ref + coll + " OR (" + col + " = " + ref + coll + " AND " + cond + "))";
      }
    }
    std::string where = ViewWhere();
    scanFrom = Prepare("SELECT " + selectSql + " FROM " + Quote(table) + " WHERE " +
                       (where.empty() ? "" : where + " AND ") + cond + " ORDER BY " + orderBy);
    scanFromKey = pattern;
  } else {
    scanFrom.Reset();
  }
  BindView(scanFrom);
  // NULL keys have no parameter in the SQL and are not bound. The anchor rowid always takes the
  // last number, base plus the key count.
  for (size_t i = 0; i < keys.size(); ++i)
    if (!std::holds_alternative<std::monostate>(keys[i])) scanFrom.Bind(base + static_cast<int>(i), keys[i]);
  sqlite3_bind_int64(scanFrom.get(), base + static_cast<int>(keys.size()), anchor);
  active = &scanFrom;
  scanLive = true;
  return true;
}

// Appends the view's next rowid to order and returns true, or marks the view complete. Each row is
// tested against the full filter because the SQL prefilter may cover only part of it, or nothing.
bool TTable::Impl::StepScan() {
  if (complete) return false;
  if (!scanLive) {
    if (order.empty() && master) {
      // Details of an empty table are read for every master record in a run.
      Reading();
      if (conn->KnownEmpty()) {
        complete = true;
        return false;
      }
    }
    // A stopped scan resumes after the last row already known instead of rereading from the start;
    // a full restart happens only when nothing is known or the anchor is gone.
    if (order.empty() || !StartScanAfter(order.back())) StartScan();
  }
  while (active->Step(Ctx())) {
    if (filter && !EvalRow(*filter, active->get())) continue;
    order.push_back(sqlite3_column_int64(active->get(), 0));
    return true;
  }
  // Resetting the finished statement ends its read once the view is exhausted.
  complete = true;
  scanLive = false;
  active->Reset();
  return false;
}

// Returns false as soon as any written file column is one the view depends on; an empty write list
// keeps the view.
bool TTable::Impl::KeepsView(const std::vector<int>& writtenCols) const {
  for (int c : writtenCols)
    if (std::find(watchedCols.begin(), watchedCols.end(), c) != watchedCols.end()) return false;
  return true;
}

// Copies the statement's current row into the buffer, with column 0 as the rowid and selCol
// mapping fields to result columns. curStamp records the connection's stamp at load time.
void TTable::Impl::LoadFrom(sqlite3_stmt* st) {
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
      // Unselected fields that have a file column (blobs) stay marked unloaded. Fields without one
      // count as loaded and are filled by CalcFields.
      loaded[i] = fileCol[i] < 0 ? 1 : 0;
    }
    changed[i] = 0;
  }
  CalcFields();
}

// Everything is marked loaded, so nothing is fetched for the empty record.
void TTable::Impl::ClearBuffer() {
  for (size_t i = 0; i < vals.size(); ++i) {
    vals[i] = std::monostate{};
    loaded[i] = 1;
    changed[i] = 0;
  }
}

void TTable::Impl::SetEmpty() {
  cur = 0;
  pos = -1;
  ClearBuffer();
}

// Prepared on first use and shared by FetchRow and RowInView, each of which resets it before
// binding and after reading.
Stmt& TTable::Impl::RowStmt() {
  if (!byRowid) byRowid = Prepare("SELECT " + selectSql + " FROM " + Quote(table) + " WHERE rowid = ?1");
  return byRowid;
}

// Loads the row with this rowid; with inView, the link and the filter must also pass. The
// ScopeExit resets the statement even when LoadFrom throws, for example from an OnCalcFields
// handler.
bool TTable::Impl::FetchRow(std::int64_t rowid, bool inView) {
  Reading();
  Stmt& st = RowStmt();
  st.Reset();
  sqlite3_bind_int64(st.get(), 1, rowid);
  if (!st.Step(Ctx()) || (inView && !InView(st.get()))) {
    st.Reset();
    return false;
  }
  ScopeExit reset{[&st] { st.Reset(); }};
  LoadFrom(st.get());
  return true;
}

bool TTable::Impl::RowInView(std::int64_t rowid) {
  Reading();
  Stmt& st = RowStmt();
  st.Reset();
  sqlite3_bind_int64(st.get(), 1, rowid);
  const bool ok = st.Step(Ctx()) && InView(st.get());
  st.Reset();
  return ok;
}

// Moves to the idx-th row of the view and loads it, reading further rows when idx lies beyond
// those already known. A row that is already known is reread by rowid without testing the view
// again.
bool TTable::Impl::GoIndex(int idx) {
  // A view that another program emptied meanwhile leaves a caller's step at -1.
  if (idx < 0) return false;
  // Right after StepScan appends a row, the scan statement still stands on it; comparing column 0
  // with the last rowid confirms this.
  if (scanLive && idx == static_cast<int>(order.size()) - 1 && sqlite3_column_int64(active->get(), 0) == order.back()) {
    // The scan stands on that record: read it from there.
    LoadFrom(active->get());
    pos = idx;
    return true;
  }
  while (static_cast<int>(order.size()) <= idx) {
    if (!StepScan()) return false;
    // The row just appended is the one wanted, and the statement stands on it.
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

// Records the current row and its neighbours in the view, 0 standing for none, so PosAfterLeaving
// can continue from a neighbour if the record drops out of the view. One more row is read when the
// next one is not yet known.
void TTable::Impl::RememberNeighbours() {
  leftCur = 0;
  const int p = ResolvePos();
  if (p < 0) return;
  leftCur = cur;
  leftPrior = p > 0 ? order[p - 1] : 0;
  if (static_cast<int>(order.size()) <= p + 1) StepScan();
  leftNext = static_cast<int>(order.size()) > p + 1 ? order[p + 1] : 0;
}

// Sets from one step before the remembered neighbour in the direction of travel, so the caller's
// next step lands on it: going forward with the next row at index 7 gives 6. If that neighbour has
// left the view, the whole view is read and from becomes its last index going forward or 0 going
// back; returns false when the view is empty.
bool TTable::Impl::PosAfterLeaving(bool forward, int& from) {
  auto posOf = [&](std::int64_t rowid) -> int {
    // RowInView is checked first, so a rowid gone from the view does not make the search read the
    // whole view.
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

// Returns the position of cur and caches it in pos. It searches the known rows, then reads
// further, which may read the whole view; returns -1 with no current row or when cur is not in the
// view.
int TTable::Impl::ResolvePos() {
  if (pos >= 0) return pos;
  if (cur == 0) return -1;
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == cur) return pos = static_cast<int>(i);
  while (StepScan())
    if (order.back() == cur) return pos = static_cast<int>(order.size()) - 1;
  return -1;
}

// Runs only when a handler is set and some field has no file column. Those fields are emptied,
// then the handler runs with the dataset in dsCalcFields, and the previous state comes back even
// if the handler throws.
void TTable::Impl::CalcFields() {
  if (!t.OnCalcFields) return;
  bool any = false;
  for (size_t i = 0; i < t.fields_.size(); ++i)
    if (fileCol[i] < 0) {
      vals[i] = std::monostate{};
      any = true;
    }
  if (!any) return;
  ScopeExit restore{[this, was = t.state_] { t.state_ = was; }};
  t.state_ = TDataSetState::dsCalcFields;
  t.OnCalcFields(t);
}
