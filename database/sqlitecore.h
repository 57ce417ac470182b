// Internal pieces of the dataset layer: statement handles, the per-file connection
// registry and helpers shared by tables, queries and the table tools.
#pragma once

#include "common/asciicase.h"
#include "database/dataset.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vkdb {

// A prepared statement; finalized on destruction.
class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, const std::string& sql, const std::string& context);
  ~Stmt() { Finalize(); }
  Stmt(Stmt&& o) noexcept : st_(o.st_), db_(o.db_) { o.st_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept {
    if (this != &o) {
      Finalize();
      st_ = o.st_;
      db_ = o.db_;
      o.st_ = nullptr;
    }
    return *this;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  sqlite3_stmt* get() const { return st_; }
  explicit operator bool() const { return st_ != nullptr; }
  // true: a row; false: done. Errors raise EDatabaseError naming context.
  bool Step(const std::string& context);
  void Reset() {
    if (st_) {
      sqlite3_reset(st_);
    }
  }
  void Finalize() {
    if (st_) {
      sqlite3_finalize(st_);
      st_ = nullptr;
    }
  }
  // Strings go in as text, or as a blob when asked (pictures and other binary fields).
  void Bind(int idx, const TValue& v, bool asBlob = false);

 private:
  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
};

// The page cache of every connection (see SetUpConnection).
constexpr const char* kCacheSizePragma = "PRAGMA cache_size = -65536";

// How long a connection waits for a lock held by another program before it gives up.
constexpr int kBusyWaitMs = 5000;
// The reason given for an SQLite result code: a lock held elsewhere and a file that
// cannot be written get words of their own, everything else the engine's message.
std::string ReasonOf(sqlite3* db, int rc);
// Raised where a lock held elsewhere outlasted the busy wait.
class EFileLocked : public EDatabaseError {
 public:
  EFileLocked(std::string table, const std::string& msg, std::string file = {})
      : EDatabaseError(TDbFailure::Locked, std::move(table), msg, {}, std::move(file)) {}
};
// Raises the error for a failed SQLite call: EFileLocked for a lock, else EDatabaseError.
[[noreturn]] void RaiseSqlite(sqlite3* db, int rc, const std::string& context, std::string msg = {});

// Runs a statement without results.
void Exec(sqlite3* db, const std::string& sql, const std::string& context);
// Runs body in a write transaction of its own: committed when it returns, rolled back
// when it throws.
void Transaction(sqlite3* db, const std::string& ctx, const std::function<void()>& body);

// One SQLite connection per table file, shared by every cursor and query of this
// process on that file, so that they see each other's writes at once and never lock
// each other out.
struct FileConn {
  std::string path;  // canonical path of the file
  sqlite3* db = nullptr;
  std::string table;               // the table inside the file
  std::vector<TFieldDef> fields;   // of the table, in file order
  std::vector<TIndexDef> indexes;  // the primary index first
  std::string schemaKey;           // the schema text the fields were read for
  std::uint64_t stamp = 1;         // bumped by every write through this process
  int cursors = 0;                 // open TTables
  bool exclusive = false;          // held by an exclusive TTable
  // Cursors that keep statements on the file. drop: before a write from elsewhere,
  // they forget what they read; pause: they let go of every statement's read (the
  // next step goes on after the last record they know); release: they finalize their
  // statements (the connection is about to close) and keep what they read.
  struct Reader {
    void* owner;
    std::function<void()> drop, pause, release;
  };
  std::vector<Reader> readers;
  // A read transaction of ours is open on the connection (inside a read session).
  bool reading = false;
  std::uint64_t readEpoch = 0;   // counts the read transactions begun
  std::uint64_t emptyEpoch = 0;  // the one whose content emptyTable describes
  bool emptyTable = false;
  // Per file column: whether it held only numbers and nulls at the stamp it was checked.
  std::vector<std::pair<std::uint64_t, bool>> numericOnly;

  ~FileConn();
  void Changed() { ++stamp; }
  // Ends the read transaction and tells the readers: another connection writes next.
  void DropReaders();
  // Ends the read transaction and every read lock the readers hold, keeping what they
  // read: the program waits for the user, and another program may write meanwhile.
  void PauseReaders();
  // Inside a read session, the first read opens a transaction that later reads share:
  // SQLite then takes its file lock once instead of once per statement.
  void BeginRead();
  // Ends the read transaction (before a write, at close, at the session's end).
  void EndRead();
  // True when the table holds no row, known without asking again for the rest of the
  // read transaction (nothing can change the file while it lasts). Outside one: false.
  bool KnownEmpty();
  // True when the column holds no text or blob value: its equality with a number can
  // then be asked of SQLite (and its indexes) with the filter's own meaning.
  bool NumericOnly(int fileCol);
  // A transaction that the posts of every cursor on the file join (TTable::StartTransaction).
  bool batch = false;
  // Runs body as one write: in a transaction of its own, or inside the open batch
  // transaction as a savepoint, so that a failed post leaves the batch as it was.
  void Write(const std::string& ctx, const std::function<void()>& body);
  // A file that could not be written when it was opened is read through a read-only
  // connection (SQLite's choice); once the file can be written, the connection is
  // opened anew for writing. The readers keep what they have read.
  void ReopenIfWritable();
  // Re-reads fields and indexes when the file's schema changed since they were read.
  void RefreshSchema(const std::string& who);
};

// Depth of the open read sessions (TReadSession) of this process.
int ReadSessionDepth();

// Has EndIdleReads() run whenever the application's event loop is about to wait (once
// per event loop; nothing without a Qt application).
void WatchEventLoop();

// Opens (or shares) the connection of an existing table file. Raises when the file
// is missing, is no file, is locked by another program beyond the busy wait, or holds
// no table.
std::shared_ptr<FileConn> AcquireConn(const std::string& path, const std::string& who);
// The live connection of a file, or nullptr.
std::shared_ptr<FileConn> FindConn(const std::string& path);
std::string CanonicalPath(const std::string& path);

// Double-quoted SQL identifier.
std::string Quote(const std::string& ident);
// The same, appended to out (a select list is built without a string per name).
void AppendQuoted(std::string& out, const std::string& ident);

// Field and index definitions of a table straight from the file (not cached).
std::vector<TFieldDef> ReadFieldDefs(sqlite3* db, const std::string& table, const std::string& who);
std::vector<TIndexDef> ReadIndexDefs(sqlite3* db, const std::string& table, const std::string& who);
// Field and index definitions of a table, read in one statement; false when the file
// has no table of that name.
bool ReadSchema(sqlite3* db, const std::string& table, std::vector<TFieldDef>& fields, std::vector<TIndexDef>& indexes,
                int& schemaVersion, const std::string& who);

// A value as text, as the field conversions and the error messages give it.
std::string ValueText(const TValue& v);
// Converts a value to the stored form of a field kind (strings cut to size); raises
// EDatabaseError naming table and field when it cannot be converted.
TValue ConvertForField(const TFieldDef& f, const TValue& v, const std::string& table);
// The same in place: a text stays in its own buffer.
void ConvertFieldValue(const TFieldDef& f, TValue& v, const std::string& table);

// Text forms shared by fields and queries.
std::string FloatToString(double d);
bool ParseInt(std::string_view s, std::int64_t& out);
bool ParseFloat(std::string_view s, double& out);

// The column value of a statement row in the form of a field kind.
TValue ColumnValue(sqlite3_stmt* st, int col, TFieldKind kind);
// The same, written into dst (reusing its string buffer).
void ColumnInto(sqlite3_stmt* st, int col, TFieldKind kind, TValue& dst);

}  // namespace vkdb
