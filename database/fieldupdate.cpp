#include "database/fieldupdate.h"

#include "database/dataset.h"
#include "database/sqlitefile.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

constexpr std::size_t kMaxFieldName = 31;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct TColumn {
  std::string name, type;
  bool notNull = false;
  std::string defaultSql;  // empty: none
  int pk = 0;
};

std::vector<TColumn> Columns(TSqliteFile& db, const std::string& table) {
  sqlite3_stmt* st = nullptr;
  const std::string sql = "PRAGMA table_info(" + QuoteIdent(table) + ")";
  if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw EDatabaseError("Cannot read the fields of table '" + table + "'");
  std::vector<TColumn> cols;
  auto text = [&](int i) {
    const auto* t = sqlite3_column_text(st, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  while (sqlite3_step(st) == SQLITE_ROW) {
    TColumn c;
    c.name = text(1);
    c.type = text(2);
    c.notNull = sqlite3_column_int(st, 3) != 0;
    c.defaultSql = text(4);
    c.pk = sqlite3_column_int(st, 5);
    cols.push_back(std::move(c));
  }
  sqlite3_finalize(st);
  if (cols.empty()) throw EDatabaseError("Table '" + table + "' not found in '" + db.Path() + "'");
  return cols;
}

std::vector<TFieldDef> StoredFields(TSqliteFile& db, const std::string& table) {
  std::vector<TFieldDef> defs;
  for (const TColumn& c : Columns(db, table)) {
    TFieldDef d;
    if (!FieldDefFromSqlType(c.name, c.type, d))
      throw EDatabaseError("Field '" + c.name + "' of table '" + table + "' has an unknown type '" + c.type + "'");
    defs.push_back(std::move(d));
  }
  return defs;
}

// The value of an old column converted to a new kind for the rebuild.
std::string Converted(const std::string& column, const TFieldDef& to) {
  const std::string c = QuoteIdent(column);
  switch (to.kind) {
    case TFieldKind::String:
      return "CASE WHEN " + c + " IS NULL THEN NULL ELSE substr(CAST(" + c + " AS TEXT), 1, " +
             std::to_string(to.size) + ") END";
    case TFieldKind::Integer:
    case TFieldKind::Smallint:
      return "CAST(" + c + " AS INTEGER)";
    case TFieldKind::Float:
      return "CAST(" + c + " AS REAL)";
    case TFieldKind::Boolean:
      return "CASE WHEN " + c + " IS NULL THEN NULL WHEN " + c + " THEN 1 ELSE 0 END";
    case TFieldKind::Memo:
      return "CAST(" + c + " AS TEXT)";
    default:
      return c;
  }
}

// Rewrites the table with one column of a new type, keeping rows (and their row ids),
// keys and indexes. Runs inside the caller's transaction.
void RebuildWithAlteredColumn(TSqliteFile& db, const std::string& table, const TFieldDef& altered) {
  const std::vector<TColumn> cols = Columns(db, table);
  const std::string tmp = table + "_restructure";

  // Unique constraints of the table itself (their automatic indexes have no SQL).
  std::vector<std::string> uniqueClauses;
  for (const std::string& idx : db.Column("SELECT name FROM pragma_index_list(" + QuoteText(table) +
                                          ") WHERE origin = 'u'")) {
    std::string keys;
    for (const std::string& k : db.Column("SELECT name FROM pragma_index_info(" + QuoteText(idx) + ")"))
      keys += (keys.empty() ? "" : ", ") + QuoteIdent(k);
    uniqueClauses.push_back("UNIQUE(" + keys + ")");
  }
  const std::vector<std::string> indexSql = db.Column(
      "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = " + QuoteText(table) +
      " AND sql IS NOT NULL");

  std::string defs, names, values;
  std::vector<const TColumn*> pk;
  for (const TColumn& c : cols) {
    const bool isAltered = c.name == altered.name;
    defs += (defs.empty() ? "" : ", ") + QuoteIdent(c.name) + " " + (isAltered ? SqlTypeOf(altered) : c.type);
    if (c.notNull) defs += " NOT NULL";
    if (!c.defaultSql.empty()) defs += " DEFAULT " + c.defaultSql;
    names += (names.empty() ? "" : ", ") + QuoteIdent(c.name);
    values += (values.empty() ? "" : ", ") + (isAltered ? Converted(c.name, altered) : QuoteIdent(c.name));
    if (c.pk > 0) pk.push_back(&c);
  }
  std::sort(pk.begin(), pk.end(), [](const TColumn* a, const TColumn* b) { return a->pk < b->pk; });
  if (!pk.empty()) {
    std::string keys;
    for (const TColumn* c : pk) keys += (keys.empty() ? "" : ", ") + QuoteIdent(c->name);
    defs += ", PRIMARY KEY(" + keys + ")";
  }
  for (const std::string& u : uniqueClauses) defs += ", " + u;
  // A single INTEGER key is the row id itself; otherwise carry the row ids over so the
  // natural order and bookmarks survive.
  const bool rowidAlias = pk.size() == 1 && Upper(pk.front()->type) == "INTEGER";
  if (!rowidAlias) {
    names = "rowid, " + names;
    values = "rowid, " + values;
  }

  db.Exec("DROP TABLE IF EXISTS " + QuoteIdent(tmp));
  db.Exec("CREATE TABLE " + QuoteIdent(tmp) + " (" + defs + ")");
  db.Exec("INSERT INTO " + QuoteIdent(tmp) + " (" + names + ") SELECT " + values + " FROM " + QuoteIdent(table));
  db.Exec("DROP TABLE " + QuoteIdent(table));
  db.Exec("ALTER TABLE " + QuoteIdent(tmp) + " RENAME TO " + QuoteIdent(table));
  for (const std::string& sql : indexSql) db.Exec(sql);
}

}  // namespace

std::string ResolveTableFile(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
  const std::string name = FileNameOf(path);
  if (name.empty()) return {};
  std::string found = FindFileNoCase(folder, name);
  if (found.empty() && name.find('.') == std::string::npos) found = FindFileNoCase(folder, name + ".db");
  if (found.empty()) return {};
  std::error_code ec;
  return std::filesystem::is_regular_file(found, ec) ? found : std::string();
}

TTableLevel TFieldUpdate::TableLevel(const std::string& path) {
  const std::string name = FileNameOf(path);
  const auto dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : Upper(name.substr(dot));
  if (ext == ".DBF") return TTableLevel::DBase;
  if (ext == ".TXT") return TTableLevel::Text;
  return TTableLevel::Paradox;
}

std::optional<TFieldKind> TFieldUpdate::EngineFieldType(TTableLevel level, TFieldType type) {
  if (level == TTableLevel::Text) return std::nullopt;
  const bool paradox = level == TTableLevel::Paradox;
  switch (type) {
    case ftString: case ftWideString: case ftFixedChar: return TFieldKind::String;
    case ftSmallint: return TFieldKind::Smallint;
    case ftInteger: case ftLargeint: case ftWord: return TFieldKind::Integer;
    case ftBoolean: return TFieldKind::Boolean;
    case ftFloat: case ftBCD: return TFieldKind::Float;
    case ftCurrency: return paradox ? std::optional(TFieldKind::Float) : std::nullopt;
    case ftMemo: return TFieldKind::Memo;
    case ftFmtMemo: return paradox ? std::optional(TFieldKind::Memo) : std::nullopt;
    case ftGraphic: return paradox ? std::optional(TFieldKind::Graphic) : std::nullopt;
    case ftBlob: case ftTypedBinary: case ftBytes: case ftVarBytes: return TFieldKind::Blob;
    case ftParadoxOle: return paradox ? std::optional(TFieldKind::Blob) : std::nullopt;
    case ftDBaseOle: return paradox ? std::nullopt : std::optional(TFieldKind::Blob);
    // The table files hold no dates, autoincrements or structured kinds.
    default: return std::nullopt;
  }
}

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
  Items.clear();
  try {
    TSqliteFile db(file, true);
    for (const TFieldDef& d : StoredFields(db, TableStem(FileNameOf(file))))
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
  const TTableLevel level = TableLevel(file);
  if (level != TTableLevel::Paradox && level != TTableLevel::DBase) {
    DoError(fueUpdateFailed);
    return;
  }
  try {
    if (OpenCursorCount(file) > 0)
      throw EDatabaseError("Table must be opened exclusively to restructure: " + file);
    TSqliteFile db(file);
    TSqliteTransaction tx(db, "BEGIN EXCLUSIVE");
    const std::string table = TableStem(FileNameOf(file));
    std::vector<TFieldDef> fields = StoredFields(db, table);
    const int n = static_cast<int>(Items.size());
    for (int i = 0; i < n; ++i) {
      const TFieldItem& item = Items[i];
      if (item.Name.empty()) continue;
      if (item.Name.size() > kMaxFieldName)
        throw EDatabaseError("Field name longer than 31 characters: " + item.Name);
      auto found = std::find_if(fields.begin(), fields.end(), [&](const TFieldDef& f) { return f.name == item.Name; });
      const bool unchanged = found != fields.end() && FieldTypeOf(found->kind) == item.FieldType &&
                             item.Precision == 0 && found->size == item.Length;
      if (!unchanged) {
        const std::optional<TFieldKind> kind = EngineFieldType(level, item.FieldType);
        if (!kind) throw EDatabaseError("No stored type for field '" + item.Name + "'");
        TFieldDef def{item.Name, *kind, item.Length};
        if (found != fields.end()) {
          if (item.Length == 0) def.size = found->size;
          if (def.kind == TFieldKind::String && def.size <= 0)
            throw EDatabaseError("Field '" + item.Name + "' needs a length");
          RebuildWithAlteredColumn(db, table, def);
          *found = def;
        } else {
          if (def.kind == TFieldKind::String && def.size <= 0)
            throw EDatabaseError("Field '" + item.Name + "' needs a length");
          db.Exec("ALTER TABLE " + QuoteIdent(table) + " ADD COLUMN " + QuoteIdent(def.name) + " " + SqlTypeOf(def));
          fields.push_back(def);
        }
      }
      // With a single item the one step is the whole work.
      DoProgress(n > 1 ? i * 100 / (n - 1) : 100, item.Name);
    }
    if (QuickStatus && QuickLabel) QuickLabel("");
    tx.Commit();
  } catch (const std::exception&) {
    DoError(fueUpdateFailed);
  }
}
