#include "database/recordbatch.h"

#include "common/asciicase.h"
#include "database/sqlitecore.h"

using namespace vkdb;

namespace {

const TFieldDef* FindDef(const std::vector<TFieldDef>& defs, const std::string& name) {
  for (const TFieldDef& d : defs)
    if (AsciiIEquals(d.name, name)) return &d;
  return nullptr;
}

// Pictures and blobs are stored as SQLite blobs; everything else as Stmt::Bind does.
void BindValue(Stmt& st, int idx, const TFieldDef& def, const TValue& v) {
  const auto* s = std::get_if<std::string>(&v);
  if (s && IsBinaryKind(def.kind)) {
    sqlite3_bind_blob64(st.get(), idx, s->data(), s->size(), SQLITE_TRANSIENT);
    return;
  }
  st.Bind(idx, v);
}

}  // namespace

// One keyed look-up and one statement per write: a cursor's Locate and Post per row
// would cost a re-read of the cursor's view for each row.
void WriteRecordsAtomic(const std::string& path, const std::string& keyField, const std::vector<TRecordWrite>& writes,
                        const std::function<void(std::size_t done)>& progress) {
  auto conn = AcquireConn(path, path);
  const std::string& table = conn->table;
  if (conn->exclusive) throw EDatabaseError("Table '" + table + "' is opened exclusively by another user");
  if (conn->batch) throw EDatabaseError("Table '" + table + "': a transaction is already open on the file");
  conn->RefreshSchema(table);
  const std::vector<TFieldDef> defs = conn->fields;
  const TFieldDef* key = FindDef(defs, keyField);
  if (!key) throw EDatabaseError("Field '" + keyField + "' not found in table '" + table + "'");
  const std::string ctx = "Table '" + table + "'";
  Stmt find(conn->db,
            "SELECT rowid FROM " + Quote(table) + " WHERE " + Quote(key->name) + " = ?1 ORDER BY rowid LIMIT 1", ctx);

  // Cursors that are reading the file let go of it first.
  conn->DropReaders();
  Exec(conn->db, "BEGIN IMMEDIATE", ctx);
  try {
    for (size_t i = 0; i < writes.size(); ++i) {
      if (progress && i % 64 == 0) progress(i);
      try {
        std::vector<const TFieldDef*> cols;
        std::vector<TValue> vals;
        TValue keyValue;
        for (const auto& [name, value] : writes[i].values) {
          const TFieldDef* d = FindDef(defs, name);
          if (!d) throw EDatabaseError("Field '" + name + "' not found in table '" + table + "'");
          cols.push_back(d);
          vals.push_back(ConvertForField(*d, value, table));
          if (d == key) keyValue = vals.back();
        }
        std::int64_t rowid = 0;
        if (!std::holds_alternative<std::monostate>(keyValue)) {
          find.Reset();
          BindValue(find, 1, *key, keyValue);
          if (find.Step(ctx)) rowid = sqlite3_column_int64(find.get(), 0);
          find.Reset();
        }
        std::string sql;
        if (rowid) {
          if (cols.empty()) continue;
          sql = "UPDATE " + Quote(table) + " SET ";
          for (size_t k = 0; k < cols.size(); ++k)
            sql += (k ? ", " : "") + Quote(cols[k]->name) + " = ?" + std::to_string(k + 1);
          sql += " WHERE rowid = ?" + std::to_string(cols.size() + 1);
        } else if (cols.empty()) {
          sql = "INSERT INTO " + Quote(table) + " DEFAULT VALUES";
        } else {
          std::string names, params;
          for (size_t k = 0; k < cols.size(); ++k) {
            names += (k ? ", " : "") + Quote(cols[k]->name);
            params += (k ? ", ?" : "?") + std::to_string(k + 1);
          }
          sql = "INSERT INTO " + Quote(table) + " (" + names + ") VALUES (" + params + ")";
        }
        Stmt st(conn->db, sql, ctx);
        for (size_t k = 0; k < cols.size(); ++k) BindValue(st, static_cast<int>(k) + 1, *cols[k], vals[k]);
        if (rowid) st.Bind(static_cast<int>(cols.size()) + 1, TValue{rowid});
        st.Step(ctx);
      } catch (const ERecordWriteError&) {
        throw;
      } catch (const std::exception& e) {
        throw ERecordWriteError(static_cast<int>(i), e.what());
      }
    }
    find.Finalize();
    Exec(conn->db, "COMMIT", ctx);
  } catch (...) {
    find.Finalize();
    sqlite3_exec(conn->db, "ROLLBACK", nullptr, nullptr, nullptr);
    conn->Changed();
    throw;
  }
  conn->Changed();
}
