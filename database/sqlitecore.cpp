#include "database/sqlitecore.h"

#include "common/asciicase.h"
#include "database/shoptables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vkdb {

Stmt::Stmt(sqlite3* db, const std::string& sql, const std::string& context) : db_(db) {
  // Preparing reads the schema, so a file locked elsewhere shows up here too.
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc != SQLITE_OK) {
    st_ = nullptr;
    RaiseSqlite(db, rc, context);
  }
}

std::string ReasonOf(sqlite3* db, int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the file is locked by another program (waited " + std::to_string(kBusyWaitMs / 1000) +
             " seconds for it to be released)";
    case SQLITE_READONLY:
      return "the file cannot be written (" + std::string(db ? sqlite3_errmsg(db) : "read-only") + ")";
    default: return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  }
}

namespace {

// The table a context of this layer names ("Table 'content'" and what follows).
std::string TableOfContext(const std::string& context) {
  static const std::string prefix = "Table '";
  if (context.rfind(prefix, 0) != 0) return {};
  const auto end = context.find('\'', prefix.size());
  return end == std::string::npos ? std::string() : context.substr(prefix.size(), end - prefix.size());
}

TDbFailure FailureOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
      return rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY ? TDbFailure::KeyViolation
                                                                                  : TDbFailure::BadValue;
    case SQLITE_READONLY: return TDbFailure::ReadOnly;
    case SQLITE_FULL: return TDbFailure::DiskFull;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return TDbFailure::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return TDbFailure::Damaged;
    default: return TDbFailure::Other;
  }
}

// The field a unique index refused ("UNIQUE constraint failed: content.Id").
std::string ConstraintField(const std::string& msg) {
  const auto colon = msg.find("failed: ");
  if (colon == std::string::npos) return {};
  std::string names = msg.substr(colon + 8);
  names = names.substr(0, names.find_first_of(",)"));
  const auto dot = names.find('.');
  return dot == std::string::npos ? names : names.substr(dot + 1);
}

}  // namespace

void RaiseSqlite(sqlite3* db, int rc, const std::string& context, std::string msg) {
  const int code = rc & 0xff;
  const bool locked = code == SQLITE_BUSY || code == SQLITE_LOCKED;
  if (msg.empty() || locked || code == SQLITE_READONLY) msg = ReasonOf(db, rc);
  TDbFailure failure = FailureOf((rc & ~0xff) || !db ? rc : sqlite3_extended_errcode(db));
  // The file is open already: what cannot be opened is the journal beside it, in a
  // folder that takes no new files.
  if (code == SQLITE_CANTOPEN) failure = TDbFailure::ReadOnly;
  const std::string field = failure == TDbFailure::KeyViolation ? ConstraintField(msg) : std::string();
  if (code == SQLITE_CONSTRAINT) msg = "Key violation (" + msg + ")";
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  if (locked) throw EFileLocked(TableOfContext(context), context + ": " + msg, file ? file : "");
  if (code == SQLITE_NOMEM)
    throw EDatabaseOutOfMemory(TDbFailure::Other, TableOfContext(context), context + ": " + msg, {}, file ? file : "");
  throw EDatabaseError(failure, TableOfContext(context), context + ": " + msg, field, file ? file : "");
}

bool Stmt::Step(const std::string& context) {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string msg = ReasonOf(db_, rc);
  sqlite3_reset(st_);
  RaiseSqlite(db_, rc, context, msg);
}

void Stmt::Bind(int idx, const TValue& v, bool asBlob) {
  if (std::holds_alternative<std::monostate>(v)) {
    sqlite3_bind_null(st_, idx);
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    sqlite3_bind_int64(st_, idx, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    sqlite3_bind_double(st_, idx, *d);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    sqlite3_bind_int(st_, idx, *b ? 1 : 0);
  } else {
    const std::string& s = std::get<std::string>(v);
    if (asBlob)
      sqlite3_bind_blob(st_, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_text(st_, idx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
}

void Exec(sqlite3* db, const std::string& sql, const std::string& context) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? std::string(err) : std::string();
    sqlite3_free(err);
    RaiseSqlite(db, rc, context, msg);
  }
}

namespace {

int sessionDepth = 0;
// The connections with an open read transaction, ended when the last session ends.
std::vector<FileConn*>& Reading() {
  static std::vector<FileConn*> list;
  return list;
}

}  // namespace

int ReadSessionDepth() { return sessionDepth; }

}  // namespace vkdb

TReadSession::TReadSession() { ++vkdb::sessionDepth; }

TReadSession::~TReadSession() {
  if (--vkdb::sessionDepth > 0) return;
  // Taken over, not copied: a destructor that allocates may throw (out of memory).
  std::vector<vkdb::FileConn*> list;
  list.swap(vkdb::Reading());
  for (vkdb::FileConn* c : list) c->EndRead();
}

namespace vkdb {

FileConn::~FileConn() {
  EndRead();
  if (batch && db) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  if (db) sqlite3_close_v2(db);
}

void FileConn::BeginRead() {
  if (reading || sessionDepth == 0 || !db || !sqlite3_get_autocommit(db)) return;
  Reading().reserve(Reading().size() + 1);  // so that a transaction begun is always listed
  if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;  // reads go on without
  reading = true;
  ++readEpoch;
  Reading().push_back(this);
}

void FileConn::EndRead() {
  if (!reading) return;
  reading = false;
  auto& list = Reading();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (sqlite3_get_autocommit(db)) return;
  // A read-only transaction: COMMIT only lets go of the lock; statements still
  // stepping keep theirs until they are reset.
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool FileConn::KnownEmpty() {
  if (!reading) return false;
  if (emptyEpoch != readEpoch) {
    Stmt st(db, "SELECT 1 FROM " + Quote(table) + " LIMIT 1", "Table '" + table + "'");
    emptyTable = !st.Step("Table '" + table + "'");
    emptyEpoch = readEpoch;
  }
  return emptyTable;
}

namespace {

void SetUpConnection(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyWaitMs);
  sqlite3_extended_result_codes(db, 0);
  // A read session walks a table many times (pictures make the article file large):
  // room for it in SQLite's own page cache saves a read from the file system for every
  // page of every walk. An upper bound; only what is read is held.
  sqlite3_exec(db, kCacheSizePragma, nullptr, nullptr, nullptr);
}

}  // namespace

void FileConn::ReopenIfWritable() {
  if (batch || !db || sqlite3_db_readonly(db, "main") != 1 || ::access(path.c_str(), W_OK) != 0) return;
  sqlite3* fresh = nullptr;
  if (sqlite3_open_v2(path.c_str(), &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
      sqlite3_db_readonly(fresh, "main") != 0) {
    sqlite3_close_v2(fresh);  // still not writable: the write says why
    return;
  }
  SetUpConnection(fresh);
  auto copy = readers;
  for (auto& r : copy) r.release();
  EndRead();
  sqlite3_close_v2(db);
  db = fresh;
}

void FileConn::Write(const std::string& ctx, const std::function<void()>& body) {
  if (batch) {
    Exec(db, "SAVEPOINT post", ctx);
    try {
      body();
      Exec(db, "RELEASE post", ctx);
    } catch (...) {
      sqlite3_exec(db, "ROLLBACK TO post", nullptr, nullptr, nullptr);
      sqlite3_exec(db, "RELEASE post", nullptr, nullptr, nullptr);
      throw;
    }
    return;
  }
  EndRead();
  ReopenIfWritable();
  Transaction(db, ctx, body);
}

void Transaction(sqlite3* db, const std::string& ctx, const std::function<void()>& body) {
  Exec(db, "BEGIN IMMEDIATE", ctx);
  try {
    body();
    Exec(db, "COMMIT", ctx);
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

bool FileConn::NumericOnly(int fileCol) {
  if (fileCol < 0 || fileCol >= static_cast<int>(fields.size())) return false;
  if (numericOnly.size() != fields.size()) numericOnly.assign(fields.size(), {0, false});
  auto& [seen, ok] = numericOnly[static_cast<size_t>(fileCol)];
  if (seen == stamp) return ok;
  BeginRead();
  const std::string col = Quote(fields[static_cast<size_t>(fileCol)].name);
  Stmt st(db, "SELECT 1 FROM " + Quote(table) + " WHERE typeof(" + col + ") IN ('text', 'blob') LIMIT 1",
          "Table '" + table + "'");
  ok = !st.Step("Table '" + table + "'");
  seen = stamp;
  return ok;
}

namespace {

// The schema text of a file: its CREATE statements in a row, each with its length in
// front so that no two schemas read alike. The same text means the same tables, fields
// and indexes: every name and kind is in the statements, and the indexes SQLite makes
// itself (no statement of their own) follow from them.
std::string ReadSchemaText(sqlite3* db, const std::string& ctx) {
  Stmt st(db, "SELECT sql FROM sqlite_master", ctx);
  std::string out;
  out.reserve(4096);
  while (st.Step(ctx)) {
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0));
    if (!t) {
      out += "-;";
      continue;
    }
    const int n = sqlite3_column_bytes(st.get(), 0);
    out += std::to_string(n);
    out += ':';
    out.append(t, static_cast<size_t>(n));
  }
  return out;
}

// The names of the file's own tables (not SQLite's), in the order they were made.
std::vector<std::string> ReadTableNames(sqlite3* db, const std::string& ctx) {
  Stmt st(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid", ctx);
  std::vector<std::string> out;
  while (st.Step(ctx)) {
    const unsigned char* name = sqlite3_column_text(st.get(), 0);
    if (name && std::strncmp(reinterpret_cast<const char*>(name), "sqlite_", 7) != 0)
      out.emplace_back(reinterpret_cast<const char*>(name));
  }
  return out;
}

// Fields and indexes read once per distinct schema text: opening a table whose
// structure is known costs one small read of the file's schema.
struct CachedSchema {
  std::string table;
  std::vector<TFieldDef> fields;
  std::vector<TIndexDef> indexes;
};

std::map<std::string, CachedSchema>& SchemaCache() {
  static std::map<std::string, CachedSchema> cache;
  return cache;
}

void LoadSchema(FileConn& c, const std::string& who) {
  const std::string ctx = "Table '" + who + "'";
  const std::string stem = TableStem(c.path);
  const std::string key = std::to_string(stem.size()) + ':' + stem + ReadSchemaText(c.db, ctx);
  if (key == c.schemaKey) return;
  auto& cache = SchemaCache();
  auto it = cache.find(key);
  if (it == cache.end()) {
    CachedSchema cs;
    const std::vector<std::string> tables = ReadTableNames(c.db, ctx);
    for (const std::string& n : tables)
      if (AsciiIEquals(n, stem)) cs.table = n;
    if (cs.table.empty() && tables.size() == 1) cs.table = tables[0];
    if (cs.table.empty()) throw EDatabaseError("no table inside");
    int version = 0;
    if (!ReadSchema(c.db, cs.table, cs.fields, cs.indexes, version, who)) throw EDatabaseError("no table inside");
    if (cache.size() > 256) cache.clear();
    it = cache.emplace(key, std::move(cs)).first;
  }
  c.table = it->second.table;
  c.fields = it->second.fields;
  c.indexes = it->second.indexes;
  c.schemaKey = key;
}

}  // namespace

void FileConn::RefreshSchema(const std::string& who) {
  try {
    LoadSchema(*this, who);
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(TDbFailure::Damaged, who,
                         "Table '" + who + "': '" + path + "' holds no usable table (" + e.what() + ")", {}, path);
  }
}

void FileConn::DropReaders() {
  EndRead();
  auto copy = readers;
  for (auto& r : copy) r.drop();
}

void FileConn::PauseReaders() {
  // Stepping statements hold their lock past the transaction's end: reset them first.
  auto copy = readers;
  for (auto& r : copy) r.pause();
  EndRead();
}

namespace {

std::map<std::string, std::weak_ptr<FileConn>>& Registry() {
  static std::map<std::string, std::weak_ptr<FileConn>> reg;
  return reg;
}

}  // namespace

// A shop table written before its look-up indexes existed gets them when it is opened.
// A file that cannot be written (a read-only copy) simply goes without them.
bool AddLookupIndexes(FileConn& c) {
  const TTableDef* def = nullptr;
  try {
    def = &ShopTableDef(TableStem(c.path));
  } catch (const std::out_of_range&) {
    return false;
  }
  auto has = [&c](const TIndexDef& want) {
    for (const TIndexDef& i : c.indexes)
      if (i.lookup && AsciiIEquals(i.name, want.name)) return true;
    return false;
  };
  // The usual case, asked on every new connection: nothing is missing.
  if (std::all_of(def->indexes.begin(), def->indexes.end(), [&](const TIndexDef& i) { return !i.lookup || has(i); }))
    return false;
  // Only a file that is that shop table: every field of its definition is there.
  for (const TFieldDef& f : def->fields) {
    bool found = false;
    for (const TFieldDef& d : c.fields) found = found || AsciiIEquals(d.name, f.name);
    if (!found) return false;
  }
  bool added = false;
  for (const TIndexDef& want : def->indexes) {
    if (!want.lookup || has(want)) continue;
    std::string cols;
    for (const std::string& f : want.fields) cols += (cols.empty() ? "" : ", ") + Quote(f);
    c.EndRead();  // the index is written in a transaction of its own
    const std::string sql =
        "CREATE INDEX IF NOT EXISTS " + Quote(IndexSqlName(want)) + " ON " + Quote(c.table) + " (" + cols + ")";
    if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) added = true;
  }
  return added;
}

namespace {

// An absolute path without empty, "." or ".." parts and without a slash at its end:
// already in its lexically normal form.
bool IsPlainAbsolute(const std::string& p) {
  if (p.size() < 2 || p[0] != '/' || p.back() == '/') return false;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    const size_t end = std::min(p.find('/', i + 1), p.size());
    const size_t len = end - i - 1;
    if (len == 0 || (len == 1 && p[i + 1] == '.') || (len == 2 && p[i + 1] == '.' && p[i + 2] == '.')) return false;
  }
  return true;
}

}  // namespace

std::string CanonicalPath(const std::string& path) {
  // Lexical only: the registry is asked on every open, and the project's folders are
  // plain folders. Two spellings of one folder through a link would get two
  // connections, which SQLite's own locking still keeps consistent.
  if (IsPlainAbsolute(path)) return path;
  std::error_code ec;
  fs::path p = fs::path(path);
  if (p.is_relative()) p = fs::absolute(p, ec);
  return p.lexically_normal().string();
}

}  // namespace vkdb

void EndIdleReads() {
  std::vector<std::shared_ptr<vkdb::FileConn>> live;
  for (auto& [path, weak] : vkdb::Registry())
    if (auto c = weak.lock()) live.push_back(std::move(c));
  for (auto& c : live) c->PauseReaders();
}

namespace vkdb {

std::shared_ptr<FileConn> FindConn(const std::string& path) {
  auto& reg = Registry();
  auto it = reg.find(CanonicalPath(path));
  if (it == reg.end()) return nullptr;
  return it->second.lock();
}

std::shared_ptr<FileConn> AcquireConn(const std::string& path, const std::string& who) {
  const std::string key = CanonicalPath(path);
  auto& reg = Registry();
  auto it = reg.find(key);
  if (it != reg.end()) {
    if (auto c = it->second.lock()) return c;
    reg.erase(it);
  }
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(key), ec);
  if (!fs::exists(st))
    throw EDatabaseError(TDbFailure::FileMissing, who, "Table '" + who + "': file '" + path + "' not found", {}, path);
  if (fs::is_directory(st))
    throw EDatabaseError(TDbFailure::Damaged, who, "Table '" + who + "': '" + path + "' is a folder, not a table file",
                         {}, path);
  if (!fs::is_regular_file(st))
    throw EDatabaseError(TDbFailure::Damaged, who, "Table '" + who + "': '" + path + "' is not a regular file", {},
                         path);
  auto conn = std::make_shared<FileConn>();
  conn->path = key;
  if (const int rc = sqlite3_open_v2(key.c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
      rc != SQLITE_OK) {
    std::string msg = conn->db ? sqlite3_errmsg(conn->db) : "out of memory";
    throw EDatabaseError(FailureOf(rc), who, "Table '" + who + "': cannot open '" + path + "': " + msg, {}, path);
  }
  SetUpConnection(conn->db);
  try {
    // Inside a read session the structure and the first reads share one lock.
    conn->BeginRead();
    // A connection opened for a read session (a generation run) reads the file through
    // a memory map: the pictures' pages come without a system call and a copy each.
    if (sessionDepth > 0) sqlite3_exec(conn->db, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
    LoadSchema(*conn, who);
    if (AddLookupIndexes(*conn)) {
      conn->BeginRead();
      LoadSchema(*conn, who);
    }
  } catch (const EFileLocked&) {
    throw EFileLocked(who, "Table '" + who + "': '" + path + "' cannot be opened: " + ReasonOf(conn->db, SQLITE_BUSY),
                      path);
  } catch (const EDatabaseOutOfMemory&) {
    throw;  // the file may well be a table
  } catch (const EDatabaseError& e) {
    // A file that could not be read as a table; a failure of its own kind keeps it.
    const TDbFailure failure = e.Failure() == TDbFailure::Other ? TDbFailure::Damaged : e.Failure();
    throw EDatabaseError(failure, who, "Table '" + who + "': '" + path + "' is no table file (" + e.what() + ")", {},
                         path);
  }
  reg[key] = conn;
  WatchEventLoop();
  return conn;
}

void AppendQuoted(std::string& out, const std::string& ident) {
  out += '"';
  for (char c : ident) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string Quote(const std::string& ident) {
  std::string out;
  out.reserve(ident.size() + 2);
  AppendQuoted(out, ident);
  return out;
}

bool ReadSchema(sqlite3* db, const std::string& table, std::vector<TFieldDef>& fields, std::vector<TIndexDef>& indexes,
                int& version, const std::string& who) {
  const std::string ctx = "Table '" + who + "'";
  // Columns in file order, then each index with its key columns in key order.
  Stmt st(db,
          "SELECT 0, cid, name, type, NULL, NULL, '' FROM pragma_table_info(?1) "
          "UNION ALL "
          "SELECT 1, ix.seqno, il.name, il.\"unique\", ix.name, ix.coll, il.name "
          "FROM pragma_index_list(?1) AS il, pragma_index_xinfo(il.name) AS ix "
          "WHERE il.origin = 'c' AND ix.key = 1 "
          "UNION ALL SELECT 2, schema_version, NULL, NULL, NULL, NULL, '' FROM pragma_schema_version "
          "ORDER BY 1, 7, 2",
          ctx);
  st.Bind(1, table);
  std::vector<TFieldDef> f;
  std::vector<TIndexDef> idx;
  auto text = [&](int c) {
    const unsigned char* t = sqlite3_column_text(st.get(), c);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  while (st.Step(ctx)) {
    if (sqlite3_column_int(st.get(), 0) == 2) {
      version = sqlite3_column_int(st.get(), 1);
      continue;
    }
    if (sqlite3_column_int(st.get(), 0) == 0) {
      TFieldDef d;
      if (!FieldDefFromSqlType(text(2), text(3), d)) d = TFieldDef{text(2), TFieldKind::Memo, 240};
      f.push_back(d);
      continue;
    }
    const std::string name = text(2);
    if (idx.empty() || idx.back().name != name) {
      TIndexDef i;
      i.name = name;
      i.unique = sqlite3_column_int(st.get(), 3) != 0;
      idx.push_back(i);
    }
    idx.back().fields.push_back(text(4));
    if (AsciiIEquals(text(5), "NOCASE")) idx.back().caseInsensitive = true;
  }
  if (f.empty()) return false;
  for (TIndexDef& i : idx) {
    if (i.name.rfind("primary$", 0) == 0) {
      i.primary = true;
      i.name.erase(0, 8);
    } else if (i.name.rfind("key$", 0) == 0) {
      i.lookup = true;
      i.name.erase(0, 4);
    }
  }
  // Index entries came sorted by their SQL name; keep that order, the primary first.
  std::stable_sort(idx.begin(), idx.end(),
                   [](const TIndexDef& a, const TIndexDef& b) { return a.primary > b.primary; });
  fields = std::move(f);
  indexes = std::move(idx);
  return true;
}

namespace {

// Both definition readers raise the same error for a file without the table.
void ReadSchemaOrThrow(sqlite3* db, const std::string& table, std::vector<TFieldDef>& fields,
                       std::vector<TIndexDef>& indexes, const std::string& who) {
  int version = 0;
  if (!ReadSchema(db, table, fields, indexes, version, who))
    throw EDatabaseError(TDbFailure::Damaged, who, "Table '" + who + "': no table '" + table + "' in the file");
}

}  // namespace

std::vector<TFieldDef> ReadFieldDefs(sqlite3* db, const std::string& table, const std::string& who) {
  std::vector<TFieldDef> fields;
  std::vector<TIndexDef> indexes;
  ReadSchemaOrThrow(db, table, fields, indexes, who);
  return fields;
}

std::vector<TIndexDef> ReadIndexDefs(sqlite3* db, const std::string& table, const std::string& who) {
  std::vector<TFieldDef> fields;
  std::vector<TIndexDef> indexes;
  ReadSchemaOrThrow(db, table, fields, indexes, who);
  return indexes;
}

std::string FloatToString(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

bool ParseInt(std::string_view s, std::int64_t& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParseFloat(std::string_view s, double& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::string t(s);
  // A decimal comma is accepted when the text has no point.
  if (t.find('.') == std::string::npos) std::replace(t.begin(), t.end(), ',', '.');
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

namespace {

// The bytes of the first `chars` characters of s (all of it for chars <= 0).
size_t Utf8PrefixBytes(const std::string& s, int chars) {
  if (chars <= 0) return s.size();
  size_t i = 0;
  int n = 0;
  while (i < s.size()) {
    if (n == chars) return i;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i += len;
    ++n;
  }
  return s.size();
}

std::string CutUtf8(const std::string& s, int chars) { return s.substr(0, Utf8PrefixBytes(s, chars)); }

[[noreturn]] void BadValue(const std::string& text, const TFieldDef& f, const std::string& table) {
  EDatabaseError e(TDbFailure::BadValue, table,
                   "'" + text + "' is not a valid " + KindInfo(f.kind).name + " value for field '" + f.name +
                       "' in table '" + table + "'",
                   f.name);
  e.SetValue(text);
  throw e;
}

}  // namespace

std::string ValueText(const TValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return FloatToString(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

TValue ConvertForField(const TFieldDef& f, const TValue& v, const std::string& table) {
  if (std::holds_alternative<std::monostate>(v)) return v;
  switch (f.kind) {
    case TFieldKind::String: return CutUtf8(ValueText(v), f.size);
    case TFieldKind::Memo:
    case TFieldKind::Graphic:
    case TFieldKind::Blob: return ValueText(v);
    case TFieldKind::Integer:
    case TFieldKind::Smallint: {
      std::int64_t n = 0;
      if (const auto* i = std::get_if<std::int64_t>(&v))
        n = *i;
      else if (const auto* d = std::get_if<double>(&v)) {
        if (!std::isfinite(*d)) BadValue(FloatToString(*d), f, table);
        n = std::llround(*d);
      } else if (const auto* b = std::get_if<bool>(&v))
        n = *b ? 1 : 0;
      else {
        const std::string& s = std::get<std::string>(v);
        if (Trim(s).empty()) return std::monostate{};
        if (!ParseInt(s, n)) {
          double d;
          if (!ParseFloat(s, d) || d != std::floor(d)) BadValue(s, f, table);
          n = static_cast<std::int64_t>(d);
        }
      }
      const TIntegerRange range = IntegerFieldRange(f.kind);
      if (!range.Holds(n)) {
        EDatabaseError e(TDbFailure::BadValue, table,
                         std::to_string(n) + " is not a valid value for field '" + f.name + "' in table '" + table +
                             "'. The allowed range is " + std::to_string(range.lo) + " to " + std::to_string(range.hi),
                         f.name);
        e.SetValue(std::to_string(n));
        throw e;
      }
      return n;
    }
    case TFieldKind::Float:
    case TFieldKind::Calculated: {
      if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
      if (const auto* d = std::get_if<double>(&v)) return *d;
      if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
      const std::string& s = std::get<std::string>(v);
      if (Trim(s).empty()) return std::monostate{};
      double d;
      if (!ParseFloat(s, d)) BadValue(s, f, table);
      return d;
    }
    case TFieldKind::Boolean: {
      if (const auto* b = std::get_if<bool>(&v)) return *b;
      if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
      if (const auto* d = std::get_if<double>(&v)) return *d != 0;
      const std::string s(Trim(std::get<std::string>(v)));
      if (s.empty()) return std::monostate{};
      if (AsciiIEquals(s, "true") || s == "1") return true;
      if (AsciiIEquals(s, "false") || s == "0") return false;
      BadValue(s, f, table);
    }
  }
  return v;
}

void ConvertFieldValue(const TFieldDef& f, TValue& v, const std::string& table) {
  if (auto* s = std::get_if<std::string>(&v)) {
    switch (f.kind) {
      case TFieldKind::String: s->resize(Utf8PrefixBytes(*s, f.size)); return;
      case TFieldKind::Memo:
      case TFieldKind::Graphic:
      case TFieldKind::Blob: return;
      default: break;
    }
  }
  v = ConvertForField(f, v, table);
}

TValue ColumnValue(sqlite3_stmt* st, int col, TFieldKind kind) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_NULL: return std::monostate{};
    case SQLITE_INTEGER: {
      const std::int64_t i = sqlite3_column_int64(st, col);
      switch (KindInfo(kind).values) {
        case TKindValues::Truth: return i != 0;
        case TKindValues::RealNumber: return static_cast<double>(i);
        case TKindValues::Text: return std::to_string(i);
        case TKindValues::WholeNumber:
        case TKindValues::Bytes: return i;
      }
      return i;
    }
    case SQLITE_FLOAT: {
      const double d = sqlite3_column_double(st, col);
      switch (KindInfo(kind).values) {
        case TKindValues::Truth: return d != 0;
        case TKindValues::Text: return FloatToString(d);
        case TKindValues::WholeNumber:
        case TKindValues::RealNumber:
        case TKindValues::Bytes: return d;
      }
      return d;
    }
    default: {
      const void* p = sqlite3_column_blob(st, col);
      const int n = sqlite3_column_bytes(st, col);
      std::string s = p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
      if (KindInfo(kind).values == TKindValues::Truth) {
        if (AsciiIEquals(s, "true") || s == "1") return true;
        if (AsciiIEquals(s, "false") || s == "0") return false;
      }
      return s;
    }
  }
}

void ColumnInto(sqlite3_stmt* st, int col, TFieldKind kind, TValue& dst) {
  const int type = sqlite3_column_type(st, col);
  if ((type == SQLITE_TEXT || type == SQLITE_BLOB) && KindInfo(kind).values != TKindValues::Truth) {
    const void* p =
        type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, col)) : sqlite3_column_blob(st, col);
    const size_t n = static_cast<size_t>(sqlite3_column_bytes(st, col));
    if (auto* s = std::get_if<std::string>(&dst))
      s->assign(p ? static_cast<const char*>(p) : "", n);
    else
      dst = std::string(p ? static_cast<const char*>(p) : "", n);
    return;
  }
  if (type == SQLITE_INTEGER && IsWholeNumberKind(kind)) {
    dst = static_cast<std::int64_t>(sqlite3_column_int64(st, col));
    return;
  }
  if (type == SQLITE_FLOAT && kind == TFieldKind::Float) {
    dst = sqlite3_column_double(st, col);
    return;
  }
  dst = ColumnValue(st, col, kind);
}

}  // namespace vkdb
