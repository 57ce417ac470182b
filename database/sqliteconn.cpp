/*
 * Owns one SQLite handle: opening records the result code, moving hands the handle over and
 * empties the source, and Close releases it once.
 */
#include "database/sqliteconn.h"

namespace vkdb {

SqliteConn::SqliteConn(const std::string& path, int flags) {
  rc_ = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
}

SqliteConn& SqliteConn::operator=(SqliteConn&& o) noexcept {
  if (this != &o) {
    Close();
    db_ = o.db_;
    rc_ = o.rc_;
    o.db_ = nullptr;
  }
  return *this;
}

std::string SqliteConn::Error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

void SqliteConn::Close() noexcept {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

}  // namespace vkdb
