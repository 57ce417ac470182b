// Direct access to one table file for the file-level work that no cursor does:
// restructure, pack and the group cascade across several files.
#pragma once

#include "database/dataset.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

// An SQLite error with its result code, so callers can tell "busy" from "corrupt".
class ESqliteError : public EDatabaseError {
 public:
  ESqliteError(int code, const std::string& message) : EDatabaseError(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// One connection on an existing table file (never creates one).
class TSqliteFile {
 public:
  explicit TSqliteFile(const std::string& path, bool readOnly = false);
  ~TSqliteFile();
  TSqliteFile(const TSqliteFile&) = delete;
  TSqliteFile& operator=(const TSqliteFile&) = delete;

  sqlite3* Handle() const { return db_; }
  const std::string& Path() const { return path_; }
  // Runs statements without results; raises ESqliteError naming the file.
  void Exec(const std::string& sql);
  // The first column of every row of a query.
  std::vector<std::string> Column(const std::string& sql);
  // Attaches another table file under a schema name.
  void Attach(const std::string& path, const std::string& schema);

 private:
  [[noreturn]] void Fail(int code, const std::string& what);
  sqlite3* db_ = nullptr;
  std::string path_;
};

// "name" quoted as an SQL identifier.
std::string QuoteIdent(const std::string& name);
// 'text' quoted as an SQL string literal.
std::string QuoteText(const std::string& text);

// Rolls back an open transaction unless committed.
class TSqliteTransaction {
 public:
  TSqliteTransaction(TSqliteFile& db, const char* begin = "BEGIN IMMEDIATE");
  ~TSqliteTransaction();
  void Commit();

 private:
  TSqliteFile& db_;
  bool open_ = true;
};
