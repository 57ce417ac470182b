/*
 * Writes many records into one table file inside a single SQLite transaction. The constructor
 * starts the transaction and the destructor rolls it back unless Commit ran. Each Write converts
 * its values, finds the target row through the prepared key look-up in find_, and then runs an
 * INSERT or UPDATE. Those statements are cached in statements_, keyed by the update flag and the
 * field list. DeferIndexes drops some indexes and Commit rebuilds them before COMMIT.
 * WriteRecordsAtomic drives one batch over named writes and reports a failure by the write's
 * position.
 */
#include "database/recordbatch.h"

#include "common/asciicase.h"
#include "database/sqlitecore.h"

#include <new>

using namespace vkdb;

namespace {

// Pictures and blobs are stored as SQLite blobs; everything else as Stmt::Bind does.
void BindValue(Stmt& st, int idx, const TFieldDef& def, const TValue& v) {
  // Only string values take this path, with binary kinds bound as blobs. Monostate and numbers go
  // to Stmt::Bind.
  if (const auto* s = std::get_if<std::string>(&v)) {
    // The value outlives the step: SQLite need not copy it.
    if (IsBinaryKind(def.kind))
      sqlite3_bind_blob64(st.get(), idx, s->data(), s->size(), SQLITE_STATIC);
    else
      sqlite3_bind_text64(st.get(), idx, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
    return;
  }
  st.Bind(idx, v);
}

}  // namespace

TRecordBatch::TRecordBatch(const std::string& path, const std::string& keyField) {
  conn_ = AcquireConn(path, path);
  table_ = conn_->table;
  ctx_ = "Table '" + table_ + "'";
  if (conn_->exclusive) throw EDatabaseError("Table '" + table_ + "' is opened exclusively by another user");
  if (conn_->batch) throw EDatabaseError("Table '" + table_ + "': a transaction is already open on the file");
  // The schema is refreshed first so that defs_, whose positions are the field indexes Write
  // takes, matches the file.
  conn_->RefreshSchema(table_);
  defs_ = conn_->fields;
  key_ = FieldIndex(keyField);
  if (key_ < 0) throw EDatabaseError("Field '" + keyField + "' not found in table '" + table_ + "'");
  const TFieldDef& key = defs_[static_cast<size_t>(key_)];
  // ORDER BY rowid LIMIT 1 makes duplicate keys resolve to the first record in the file's natural
  // order.
  find_ = std::make_unique<Stmt>(
      conn_->db, "SELECT rowid FROM " + Quote(table_) + " WHERE " + Quote(key.name) + " = ?1 ORDER BY rowid LIMIT 1",
      ctx_);
  // Cursors that are reading the file let go of it first.
  conn_->DropReaders();
  // IMMEDIATE takes SQLite's write lock now, so a conflicting writer makes the constructor fail
  // rather than a later write.
  Exec(conn_->db, "BEGIN IMMEDIATE", ctx_);
  open_ = true;
  // Records are appended, and the indexes found or built, one after the other: a small
  // page cache serves that as well as a large one, which would cost its memory on top
  // of the rows being written.
  sqlite3_exec(conn_->db, "PRAGMA cache_size = -2048", nullptr, nullptr, nullptr);
}

TRecordBatch::~TRecordBatch() {
  // Prepared statements are released before the rollback, so none is still bound to the
  // transaction.
  statements_.clear();
  find_.reset();
  if (open_) {
    sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    conn_->Changed();
  }
  // Restores the page cache setting given by kCacheSizePragma, whether or not the batch committed.
  if (conn_) sqlite3_exec(conn_->db, kCacheSizePragma, nullptr, nullptr, nullptr);
}

// Linear scan: with names differing only in case, the first match wins.
int TRecordBatch::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < defs_.size(); ++i)
    if (AsciiIEquals(defs_[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::optional<std::int64_t> TRecordBatch::MaxKey() {
  Stmt st(conn_->db, "SELECT MAX(" + Quote(defs_[static_cast<size_t>(key_)].name) + ") FROM " + Quote(table_), ctx_);
  // An empty table gives MAX NULL, hence nullopt.
  if (!st.Step(ctx_) || sqlite3_column_type(st.get(), 0) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(st.get(), 0);
}

std::int64_t TRecordBatch::RecordCount() {
  Stmt st(conn_->db, "SELECT COUNT(*) FROM " + Quote(table_), ctx_);
  return st.Step(ctx_) ? sqlite3_column_int64(st.get(), 0) : 0;
}

// Builds one statement per distinct (update, fields) pair. For example, update with fields {2,0}
// gives "UPDATE t SET f2 = ?1, f0 = ?2 WHERE rowid = ?3". An insert with no fields uses DEFAULT
// VALUES, because a column list cannot be empty.
Stmt& TRecordBatch::Statement(bool update, const std::vector<int>& fields) {
  auto key = std::make_pair(update, fields);
  if (auto it = statements_.find(key); it != statements_.end()) return it->second;
  std::string sql;
  if (update) {
    sql = "UPDATE " + Quote(table_) + " SET ";
    for (size_t k = 0; k < fields.size(); ++k)
      sql += (k ? ", " : "") + Quote(defs_[static_cast<size_t>(fields[k])].name) + " = ?" + std::to_string(k + 1);
    sql += " WHERE rowid = ?" + std::to_string(fields.size() + 1);
  } else if (fields.empty()) {
    sql = "INSERT INTO " + Quote(table_) + " DEFAULT VALUES";
  } else {
    std::string names, params;
    for (size_t k = 0; k < fields.size(); ++k) {
      names += (k ? ", " : "") + Quote(defs_[static_cast<size_t>(fields[k])].name);
      params += (k ? ", ?" : "?") + std::to_string(k + 1);
    }
    sql = "INSERT INTO " + Quote(table_) + " (" + names + ") VALUES (" + params + ")";
  }
  Stmt st(conn_->db, sql, ctx_);
  // std::map nodes do not move, so the returned reference stays valid until statements_ is
  // cleared.
  return statements_.emplace(std::move(key), std::move(st)).first->second;
}

// One keyed look-up and one prepared statement per kind of write: a cursor's Locate
// and Post per row would cost a re-read of the cursor's view for each row.
bool TRecordBatch::Write(const std::vector<int>& fields, std::vector<TValue>& values, bool newKey) {
  const TValue* keyValue = nullptr;
  for (size_t k = 0; k < fields.size(); ++k) {
    // at() throws for an index outside defs_. Values are converted in place, and if the key field
    // appears twice the last one is used.
    const TFieldDef& d = defs_.at(static_cast<size_t>(fields[k]));
    ConvertFieldValue(d, values[k], table_);
    if (fields[k] == key_) keyValue = &values[k];
  }
  std::int64_t rowid = 0;
  // There is no look-up for newKey, for a write without the key, or for a null key; rowid 0 then
  // means "append".
  if (!newKey && keyValue && !std::holds_alternative<std::monostate>(*keyValue)) {
    // The statement is reset before binding to drop any earlier run, and reset again after the
    // step so it does not stay active.
    find_->Reset();
    BindValue(*find_, 1, defs_[static_cast<size_t>(key_)], *keyValue);
    if (find_->Step(ctx_)) rowid = sqlite3_column_int64(find_->get(), 0);
    find_->Reset();
  }
  // An existing record with nothing to set counts as updated; an UPDATE with an empty SET could
  // not be built.
  if (rowid && fields.empty()) return true;
  Stmt& st = Statement(rowid != 0, fields);
  for (size_t k = 0; k < fields.size(); ++k)
    BindValue(st, static_cast<int>(k) + 1, defs_[static_cast<size_t>(fields[k])], values[k]);
  // The rowid fills the WHERE placeholder that Statement numbered fields.size()+1.
  if (rowid) sqlite3_bind_int64(st.get(), static_cast<int>(fields.size()) + 1, rowid);
  try {
    st.Step(ctx_);
  } catch (...) {
    // Bindings are cleared because SQLITE_STATIC pointers into the caller's values must not
    // outlive the call.
    sqlite3_clear_bindings(st.get());
    throw;
  }
  st.Reset();
  sqlite3_clear_bindings(st.get());
  return rowid != 0;
}

void TRecordBatch::DeferIndexes() {
  // Unique indexes stay: a write that breaks their rule is refused at once, naming
  // it. So does every index that starts with the key, which finds the records.
  Stmt list(conn_->db,
            "SELECT m.name, m.sql FROM sqlite_master AS m JOIN pragma_index_list(?1) AS il ON il.name = m.name "
            "WHERE m.type = 'index' AND m.sql IS NOT NULL AND il.\"unique\" = 0 ORDER BY m.rowid",
            ctx_);
  sqlite3_bind_text(list.get(), 1, table_.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::pair<std::string, std::string>> found;
  while (list.Step(ctx_))
    found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)),
                       reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
  list.Finalize();
  for (const auto& [name, sql] : found) {
    // Reads the first column of the index to test whether it leads with the key.
    Stmt first(conn_->db, "SELECT name FROM pragma_index_info(?1) WHERE seqno = 0", ctx_);
    sqlite3_bind_text(first.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (first.Step(ctx_) && sqlite3_column_type(first.get(), 0) != SQLITE_NULL &&
        AsciiIEquals(reinterpret_cast<const char*>(sqlite3_column_text(first.get(), 0)),
                     defs_[static_cast<size_t>(key_)].name))
      continue;
    // The look-up is finalized before DROP INDEX so that no statement is active during the schema
    // change.
    first.Finalize();
    Exec(conn_->db, "DROP INDEX " + Quote(name), ctx_);
    deferred_.emplace_back(name, sql);
  }
}

void TRecordBatch::Commit(const std::function<void(std::size_t, std::size_t)>& progress) {
  // Rebuilds in the order the indexes were dropped. With 3 deferred, progress gets (1,3), (2,3),
  // (3,3). If a rebuild throws, open_ stays true and the destructor rolls everything back,
  // including the drops.
  for (size_t i = 0; i < deferred_.size(); ++i) {
    Exec(conn_->db, deferred_[i].second, ctx_);
    if (progress) progress(i + 1, deferred_.size());
  }
  statements_.clear();
  find_.reset();
  Exec(conn_->db, "COMMIT", ctx_);
  // This is cleared only after COMMIT succeeds. A failing COMMIT leaves the rollback to the
  // destructor.
  open_ = false;
  conn_->Changed();
}

void WriteRecordsAtomic(const std::string& path, const std::string& keyField, const std::vector<TRecordWrite>& writes,
                        const std::function<void(std::size_t done)>& progress) {
  // Any exception below unwinds this batch, and its destructor rolls back every write.
  TRecordBatch batch(path, keyField);
  std::vector<int> fields;
  std::vector<TValue> values;
  for (size_t i = 0; i < writes.size(); ++i) {
    // Called at writes 0, 64, 128 and so on; for 150 writes that is 0, 64 and 128, never the final
    // count.
    if (progress && i % 64 == 0) progress(i);
    try {
      fields.clear();
      values.clear();
      for (const auto& [name, value] : writes[i].values) {
        const int f = batch.FieldIndex(name);
        if (f < 0) throw EDatabaseError("Field '" + name + "' not found in table '" + batch.Table() + "'");
        fields.push_back(f);
        values.push_back(value);
      }
      batch.Write(fields, values);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const EDatabaseOutOfMemory&) {
      throw;
    } catch (const std::exception& e) {
      throw ERecordWriteError(static_cast<int>(i), e.what());
    }
  }
  // No indexes are deferred here, so Commit only commits.
  batch.Commit();
}
