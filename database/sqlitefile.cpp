/*
 * Wraps one connection on an existing table file and turns every failure into an ESqliteError that
 * carries the result code and the file path. The constructor opens the file read-write or
 * read-only and sets a busy wait. Exec, Column and Attach then run work on that open connection.
 * TSqliteTransaction begins in its constructor and rolls back in its destructor unless Commit ran
 * first.
 */
#include "database/sqlitefile.h"

#include <sqlite3.h>

TSqliteFile::TSqliteFile(const std::string& path, bool readOnly) : path_(path) {
  const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  // Without SQLITE_OPEN_CREATE a missing file fails here instead of being made; NOMUTEX leaves the
  // connection without a lock of its own, so it must not be used by two threads at once.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, so its message is preferred and the
    // handle is closed.
    const std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw ESqliteError(rc, "Cannot open table file '" + path + "': " + msg);
  }
  // Only basic result codes are reported, so Code() can be compared with SQLITE_BUSY or
  // SQLITE_CORRUPT directly.
  sqlite3_extended_result_codes(db_, 0);
  // Another cursor's post in progress is worth a short wait, not a failure.
  sqlite3_busy_timeout(db_, 2000);
}

TSqliteFile::~TSqliteFile() { sqlite3_close_v2(db_); }

void TSqliteFile::Fail(int code, const std::string& what) {
  throw ESqliteError(code, "Table file '" + path_ + "': " + what + ": " + sqlite3_errmsg(db_));
}

void TSqliteFile::Exec(const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw ESqliteError(rc, "Table file '" + path_ + "': " + msg);
  }
}

std::vector<std::string> TSqliteFile::Column(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "cannot read");
  std::vector<std::string> out;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(st, 0);
    // A NULL value comes back as an empty string.
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) Fail(rc, "cannot read");
  return out;
}

void TSqliteFile::Attach(const std::string& path, const std::string& schema) {
  sqlite3_stmt* st = nullptr;
  // The schema name is spliced in quoted, while the path goes in as a bound parameter.
  int rc = sqlite3_prepare_v2(db_, ("ATTACH DATABASE ?1 AS " + QuoteIdent(schema)).c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) Fail(rc, "cannot attach '" + path + "'");
  // "file:" names are not interpreted: the path is a plain file name.
  sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
  rc = sqlite3_step(st);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) Fail(rc, "cannot attach '" + path + "'");
}

std::string QuoteIdent(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // Each embedded double quote is doubled, e.g. a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string QuoteText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

TSqliteTransaction::TSqliteTransaction(TSqliteFile& db, const char* begin) : db_(db) { db_.Exec(begin); }

TSqliteTransaction::~TSqliteTransaction() {
  if (!open_) return;
  try {
    db_.Exec("ROLLBACK");
  } catch (...) {
    // A failed statement may already have ended the transaction.
  }
}

void TSqliteTransaction::Commit() {
  db_.Exec("COMMIT");
  // The flag is cleared only after COMMIT succeeds, so a failed commit is still rolled back by the
  // destructor.
  open_ = false;
}
