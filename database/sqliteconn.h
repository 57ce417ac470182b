// One SQLite connection with one owner, for the places that open a file directly
// instead of through a cursor's shared connection: the local SQL's transaction
// across files, table copies, the backup's checks, tests and benchmarks.
#pragma once

#include <sqlite3.h>

#include <string>

namespace vkdb {

class SqliteConn {
 public:
  SqliteConn() = default;
  // Opens path with sqlite3_open_v2's flags (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
  // is what sqlite3_open() does). Ok() tells whether it worked, Error() why not.
  SqliteConn(const std::string& path, int flags);
  ~SqliteConn() { Close(); }
  SqliteConn(SqliteConn&& o) noexcept : db_(o.db_), rc_(o.rc_) { o.db_ = nullptr; }
  SqliteConn& operator=(SqliteConn&& o) noexcept;
  SqliteConn(const SqliteConn&) = delete;
  SqliteConn& operator=(const SqliteConn&) = delete;

  bool Ok() const { return db_ && rc_ == SQLITE_OK; }
  // The handle, also after a failed open (for its message); nullptr when out of memory.
  sqlite3* get() const { return db_; }
  // The engine's message for the failed open or for the last call on the connection.
  std::string Error() const;
  // Closes now. Statements not finalized yet keep it alive until they are
  // (sqlite3_close_v2), so that a forgotten statement never leaks the connection.
  void Close() noexcept;

 private:
  sqlite3* db_ = nullptr;
  int rc_ = SQLITE_OK;
};

}  // namespace vkdb
