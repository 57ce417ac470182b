/*
 * Reads a table file's field list into Items and applies an edited list back to the file, keeping
 * its rows. ResolveTableFile finds the file without regard to case, trying ".db" when the name has
 * no extension. ReadFields and UpdateFields both start from it and report every failure through
 * DoError instead of throwing. UpdateFields holds one TRestructure transaction and reads the
 * stored definitions. For each item it then skips it, adds a column or rebuilds the table through
 * RebuildWithAlteredColumn, updating its local field list so later items see earlier changes. It
 * reports progress after each named item and commits only after the last one.
 */
#include "database/fieldupdate.h"

#include "common/asciicase.h"
#include "database/dataset.h"
#include "database/sqlitecore.h"

#include <algorithm>
#include <filesystem>

namespace {

// UpdateFields refuses longer names before it changes anything for that item.
constexpr std::size_t kMaxFieldName = 31;

// Only '/' counts as a separator: a path without one is returned whole, and "dir/" gives "".
std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TColumn {
  std::string name, type;
  bool notNull = false;
  std::string defaultSql;  // empty: none
};

// sqlite3_column_text gives null for a NULL value; that becomes "", which TColumn::defaultSql
// reads as "no default".
std::string Text(sqlite3_stmt* st, int col) {
  const auto* t = sqlite3_column_text(st, col);
  return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
}

// Rolls the restructure back unless it was committed.
class TRestructure {
 public:
  // BEGIN EXCLUSIVE takes the write lock at once, so no other connection reads the file halfway
  // through a rebuild. If Exec throws, construction fails and the destructor never runs.
  TRestructure(sqlite3* db, std::string ctx) : db_(db), ctx_(std::move(ctx)) {
    vkdb::Exec(db_, "BEGIN EXCLUSIVE", ctx_);
  }
  // Runs on every way out, including exceptions from the rebuild or ALTER TABLE, so a half-done
  // restructure is undone. Its result is ignored because a destructor must not throw.
  ~TRestructure() {
    if (open_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // open_ is cleared only after COMMIT succeeds, so a failed COMMIT still rolls back in the
  // destructor.
  void Commit() {
    vkdb::Exec(db_, "COMMIT", ctx_);
    open_ = false;
  }

 private:
  sqlite3* db_;
  std::string ctx_;
  bool open_ = true;
};

// The value of an old column converted to a new kind for the rebuild.
std::string Converted(const std::string& column, const TFieldDef& to) {
  // Quoted once here because the name is pasted into every expression below.
  const std::string c = vkdb::Quote(column);
  switch (to.kind) {
    // The CASE keeps NULL as NULL and otherwise cuts the text to the new size: 'abcdef' altered to
    // a string of size 3 becomes 'abc'.
    case TFieldKind::String:
      return "CASE WHEN " + c + " IS NULL THEN NULL ELSE substr(CAST(" + c + " AS TEXT), 1, " +
             std::to_string(to.size) + ") END";
    case TFieldKind::Integer:
    case TFieldKind::Smallint: return "CAST(" + c + " AS INTEGER)";
    case TFieldKind::Float: return "CAST(" + c + " AS REAL)";
    // Any value SQLite takes as true becomes 1 and any false value 0; NULL stays NULL.
    case TFieldKind::Boolean: return "CASE WHEN " + c + " IS NULL THEN NULL WHEN " + c + " THEN 1 ELSE 0 END";
    case TFieldKind::Memo: return "CAST(" + c + " AS TEXT)";
    case TFieldKind::Graphic:
    case TFieldKind::Blob:
    // Binary and calculated kinds are copied as stored, without conversion.
    case TFieldKind::Calculated: return c;
  }
  return c;
}

// Rewrites the table with one column of a new type, keeping rows (and their row ids,
// the natural order) and indexes. Runs inside the caller's transaction.
void RebuildWithAlteredColumn(sqlite3* db, const std::string& table, const TFieldDef& altered, const std::string& ctx) {
  // Read inside the caller's transaction, so the list matches the table about to be dropped.
  std::vector<TColumn> cols;
  {
    vkdb::Stmt st(db, "SELECT name, type, \"notnull\", dflt_value FROM pragma_table_info(?1)", ctx);
    st.Bind(1, table);
    while (st.Step(ctx))
      cols.push_back({Text(st.get(), 0), Text(st.get(), 1), sqlite3_column_int(st.get(), 2) != 0, Text(st.get(), 3)});
  }
  // Only indexes that have SQL text are saved. Entries whose sql is NULL are left out because they
  // cannot be replayed.
  std::vector<std::string> indexSql;
  {
    vkdb::Stmt st(db, "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 AND sql IS NOT NULL", ctx);
    st.Bind(1, table);
    while (st.Step(ctx)) indexSql.push_back(Text(st.get(), 0));
  }
  // names and values start with ", " because rowid is written ahead of them in the INSERT.
  std::string defs, names, values;
  for (const TColumn& c : cols) {
    // Exact, case-sensitive match, the same test UpdateFields uses to find the field.
    const bool isAltered = c.name == altered.name;
    defs += (defs.empty() ? "" : ", ") + vkdb::Quote(c.name) + " " + (isAltered ? SqlTypeOf(altered) : c.type);
    if (c.notNull) defs += " NOT NULL";
    if (!c.defaultSql.empty()) defs += " DEFAULT " + c.defaultSql;
    names += ", " + vkdb::Quote(c.name);
    values += ", " + (isAltered ? Converted(c.name, altered) : vkdb::Quote(c.name));
  }
  // A leftover table of this name is dropped first so CREATE TABLE cannot fail on it.
  const std::string tmp = vkdb::Quote(table + "_restructure");
  vkdb::Exec(db, "DROP TABLE IF EXISTS " + tmp, ctx);
  vkdb::Exec(db, "CREATE TABLE " + tmp + " (" + defs + ")", ctx);
  // Copying rowid keeps each row's id and with it the table's natural order.
  vkdb::Exec(db, "INSERT INTO " + tmp + " (rowid" + names + ") SELECT rowid" + values + " FROM " + vkdb::Quote(table),
             ctx);
  // Dropping the table also drops its indexes, which is why their SQL was saved above and is
  // replayed after the rename.
  vkdb::Exec(db, "DROP TABLE " + vkdb::Quote(table), ctx);
  vkdb::Exec(db, "ALTER TABLE " + tmp + " RENAME TO " + vkdb::Quote(table), ctx);
  for (const std::string& sql : indexSql) vkdb::Exec(db, sql, ctx);
}

}  // namespace

std::string ResolveTableFile(const std::string& path) {
  const auto slash = path.find_last_of('/');
  // Without a '/', the file is looked for in "./".
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string name = FileNameOf(path);
  // A path ending in '/' names no file.
  if (name.empty()) return {};
  std::string found = FindFileNoCase(folder, name);
  // The ".db" fallback is tried only when the name has no dot at all, so "opts.bak" is never tried
  // as "opts.bak.db".
  if (found.empty() && name.find('.') == std::string::npos) found = FindFileNoCase(folder, name + ".db");
  if (found.empty()) return {};
  std::error_code ec;
  // A directory with a matching name is refused. The error code keeps is_regular_file from
  // throwing.
  return std::filesystem::is_regular_file(found, ec) ? found : std::string();
}

TTableLevel TFieldUpdate::TableLevel(const std::string& path) {
  const std::string name = FileNameOf(path);
  const auto dot = name.find_last_of('.');
  // Upper-cased, so "Opts.dbf" is dBASE; "opts" and "opts.db" both fall through to Paradox.
  const std::string ext = dot == std::string::npos ? std::string() : AsciiUpper(name.substr(dot));
  if (ext == ".DBF") return TTableLevel::DBase;
  if (ext == ".TXT") return TTableLevel::Text;
  return TTableLevel::Paradox;
}

std::optional<TFieldKind> TFieldUpdate::EngineFieldType(TTableLevel level, TFieldType type) {
  // Text tables store no field kinds at all. Currency, formatted memo, graphic and Paradox OLE
  // exist only for Paradox, and dBASE OLE only for dBASE.
  if (level == TTableLevel::Text) return std::nullopt;
  const bool paradox = level == TTableLevel::Paradox;
  switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar: return TFieldKind::String;
    case ftSmallint: return TFieldKind::Smallint;
    case ftInteger:
    case ftLargeint:
    case ftWord: return TFieldKind::Integer;
    case ftBoolean: return TFieldKind::Boolean;
    case ftFloat:
    case ftBCD: return TFieldKind::Float;
    case ftCurrency: return paradox ? std::optional(TFieldKind::Float) : std::nullopt;
    case ftMemo: return TFieldKind::Memo;
    case ftFmtMemo: return paradox ? std::optional(TFieldKind::Memo) : std::nullopt;
    case ftGraphic: return paradox ? std::optional(TFieldKind::Graphic) : std::nullopt;
    case ftBlob:
    case ftTypedBinary:
    case ftBytes:
    case ftVarBytes: return TFieldKind::Blob;
    case ftParadoxOle: return paradox ? std::optional(TFieldKind::Blob) : std::nullopt;
    case ftDBaseOle: return paradox ? std::nullopt : std::optional(TFieldKind::Blob);
    // The table files hold no dates, autoincrements or structured kinds.
    default: return std::nullopt;
  }
}

// Used both to fill Items and to compare an item with its stored field. A calculated field has no
// field type and reads as ftUnknown.
TFieldType TFieldUpdate::FieldTypeOf(TFieldKind kind) {
  switch (kind) {
    case TFieldKind::String: return ftString;
    case TFieldKind::Integer: return ftInteger;
    case TFieldKind::Smallint: return ftSmallint;
    case TFieldKind::Float: return ftFloat;
    case TFieldKind::Boolean: return ftBoolean;
    case TFieldKind::Memo: return ftMemo;
    case TFieldKind::Graphic: return ftGraphic;
    case TFieldKind::Blob: return ftBlob;
    case TFieldKind::Calculated: break;
  }
  return ftUnknown;
}

void TFieldUpdate::DoProgress(int percent, const std::string& fieldName) {
  // The quick controls are called only while QuickStatus is set and each only when assigned;
  // OnProgress is called either way.
  if (QuickStatus && QuickProgress) QuickProgress(percent);
  if (QuickStatus && QuickLabel) QuickLabel(fieldName);
  if (OnProgress) OnProgress(*this, percent, fieldName);
}

void TFieldUpdate::DoError(TFieldUpdateError error) {
  if (OnError) OnError(*this, error);
}

void TFieldUpdate::ReadFields(const std::string& path) {
  const std::string file = ResolveTableFile(path);
  if (file.empty()) {
    DoError(fueFileNotFound);
    return;
  }
  // Cleared only once the file is found, so a missing file leaves the previous list in place.
  // Nothing is pushed until the definitions are read, so a read failure leaves Items empty.
  Items.clear();
  try {
    auto conn = vkdb::AcquireConn(file, FileNameOf(file));
    for (const TFieldDef& d : vkdb::ReadFieldDefs(conn->db, conn->table, FileNameOf(file)))
      Items.push_back({d.name, FieldTypeOf(d.kind), 0, static_cast<std::uint16_t>(d.size)});
  } catch (const std::exception&) {
    DoError(fueReadFailed);
  }
}

void TFieldUpdate::UpdateFields(const std::string& path) {
  const std::string file = ResolveTableFile(path);
  if (file.empty()) {
    DoError(fueFileNotFound);
    return;
  }
  // The level comes from the resolved file name, not the path as given.
  const TTableLevel level = TableLevel(file);
  // Only text tables reach this branch; they have no stored field kinds to change.
  if (level != TTableLevel::Paradox && level != TTableLevel::DBase) {
    DoError(fueUpdateFailed);
    return;
  }
  try {
    // Checked before the connection is taken, so the table is left untouched. The throw is caught
    // below and reported as fueUpdateFailed.
    if (OpenCursorCount(file) > 0) throw EDatabaseError("Table must be opened exclusively to restructure: " + file);
    auto conn = vkdb::AcquireConn(file, FileNameOf(file));
    const std::string& table = conn->table;
    const std::string ctx = "Table '" + table + "'";
    // Readers let go before BEGIN EXCLUSIVE, which could not get its lock while they hold the
    // file.
    conn->DropReaders();
    TRestructure tx(conn->db, ctx);
    // Read after the lock is taken, then changed in place as items are applied.
    std::vector<TFieldDef> fields = vkdb::ReadFieldDefs(conn->db, table, table);
    const int n = static_cast<int>(Items.size());
    // Progress for item i of n is i*100/(n-1): with five items it reports 0, 25, 50, 75 and 100.
    // Unnamed items are skipped and report nothing.
    for (int i = 0; i < n; ++i) {
      const TFieldItem& item = Items[i];
      // Such items also give no progress step.
      if (item.Name.empty()) continue;
      if (item.Name.size() > kMaxFieldName) throw EDatabaseError("Field name longer than 31 characters: " + item.Name);
      // Names are compared with case, so an item named "info" does not match a stored "Info" and
      // is added as a new column.
      auto found = std::find_if(fields.begin(), fields.end(), [&](const TFieldDef& f) { return f.name == item.Name; });
      // An item counts as unchanged only with no precision and the exact stored size. A Length of
      // 0 against a stored size of 40 counts as changed and leads to a rebuild that keeps size 40.
      const bool unchanged = found != fields.end() && FieldTypeOf(found->kind) == item.FieldType &&
                             item.Precision == 0 && found->size == item.Length;
      if (!unchanged) {
        const std::optional<TFieldKind> kind = EngineFieldType(level, item.FieldType);
        if (!kind) throw EDatabaseError("No stored type for field '" + item.Name + "'");
        TFieldDef def{item.Name, *kind, item.Length};
        if (found != fields.end()) {
          // A zero length keeps the current size, so only the kind changes.
          if (item.Length == 0) def.size = found->size;
          if (IsSizedKind(def.kind) && def.size <= 0) throw EDatabaseError("Field '" + item.Name + "' needs a length");
          // The whole table is rewritten once for each altered field. The entry in fields is then
          // replaced, so later items compare against the new definition.
          RebuildWithAlteredColumn(conn->db, table, def, ctx);
          *found = def;
        } else {
          // A new sized field has no stored size to fall back on, so it needs a length.
          if (IsSizedKind(def.kind) && def.size <= 0) throw EDatabaseError("Field '" + item.Name + "' needs a length");
          // ADD COLUMN appends the field at the end without NOT NULL or a default, so existing
          // rows read NULL in it.
          vkdb::Exec(
              conn->db,
              "ALTER TABLE " + vkdb::Quote(table) + " ADD COLUMN " + vkdb::Quote(def.name) + " " + SqlTypeOf(def), ctx);
          // Keeps a second item with the same name from being added twice.
          fields.push_back(def);
        }
      }
      // With a single item the one step is the whole work.
      DoProgress(n > 1 ? i * 100 / (n - 1) : 100, item.Name);
    }
    // Cleared only after every item succeeded; on a failure the label keeps the last field name.
    if (QuickStatus && QuickLabel) QuickLabel("");
    // Committed before Changed so other cursors reread the committed structure. If COMMIT throws,
    // tx rolls back.
    tx.Commit();
    conn->Changed();
  } catch (const std::exception&) {
    // tx has already rolled back during unwinding when this runs.
    DoError(fueUpdateFailed);
  }
}
