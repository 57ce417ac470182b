/*
 * Packs an open table's file: the component closes its own cursor, takes a connection to the file,
 * makes remaining readers let go, runs REINDEX then VACUUM, and opens the table again. Every
 * failure goes through Fail, which stores the code, message and file path in lastError_ and has
 * CheckResult beep and throw the EPack exception class that matches the code. SQLite failures are
 * first turned into a PackCode by CodeOfSqlite. After any failure the table stays closed.
 */
#include "database/tablepack.h"

#include "common/uiport.h"
#include "database/fieldupdate.h"
#include "database/sqlitecore.h"

#include <filesystem>

namespace {

// Only the low byte counts, which is SQLite's primary result code, so an extended code lands in
// the same case as its primary one. A code with no PackCode of its own passes through as that
// primary code, and CodeText then words it with sqlite3_errstr.
std::uint16_t CodeOfSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return PackCode::NeedExclAccess;
    case SQLITE_CANTOPEN: return PackCode::NoSuchTable;
    case SQLITE_FULL:
    case SQLITE_TOOBIG: return PackCode::DBLimit;
    case SQLITE_NOTADB: return PackCode::UnknownTblType;
    case SQLITE_MISUSE:
    case SQLITE_RANGE: return PackCode::InvalidParam;
    default: return static_cast<std::uint16_t>(rc & 0xFF);
  }
}

}  // namespace

TTablePack::TTablePack(std::string componentName) : TTable(std::move(componentName)) {}

std::string TTablePack::CodeText(std::uint16_t code) {
  switch (code) {
    case PackCode::NoConfigFile: return "Cannot find the configuration file.";
    case PackCode::DBLimit: return "A database limit has been reached.";
    case PackCode::InvalidParam: return "Invalid parameter.";
    case PackCode::InvalidHndl: return "Invalid handle to the function.";
    case PackCode::UnknownTblType: return "Unknown table type.";
    case PackCode::UnknownDB: return "Unknown database.";
    case PackCode::NoSuchTable: return "Table does not exist.";
    case PackCode::NeedExclAccess: return "Table is busy: exclusive access is needed.";
    case PackCode::NotSupported: return "Capability not supported.";
    case PackCode::InvalidDBSpec: return "Invalid database specification.";
    default: break;
  }
  // Codes from 1 to 255 can only be SQLite primary codes passed through by CodeOfSqlite. Zero and
  // larger unknown codes get the generic text.
  if (code > 0 && code < 256) return sqlite3_errstr(code);
  return "Unknown error.";
}

// A code of 0 returns without throwing. When lastError_ holds the same code, which Fail has just
// stored, the stored message and its non-empty context entries are used; otherwise CodeText's
// generic wording is used. The beep comes before the throw, so callers can catch a specific EPack_
// class or EPackError for all of them.
void TTablePack::CheckResult(std::uint16_t code) {
  if (code == 0) return;
  std::string text;
  if (lastError_.code == code) {
    text = lastError_.message + "  ";
    for (const std::string& c : lastError_.context)
      if (!c.empty()) text += "  " + c;
  } else {
    text = CodeText(code);
  }
  const std::string msg = "Table Pack Error: " + std::to_string(code) + ".  " + text;
  Ui().Beep();
  switch (code) {
    case PackCode::NoConfigFile: throw EPack_NoConfigFile(msg);
    case PackCode::DBLimit: throw EPack_DBLimit(msg);
    case PackCode::InvalidParam: throw EPack_InvalidParam(msg);
    case PackCode::InvalidHndl: throw EPack_InvalidHndl(msg);
    case PackCode::UnknownTblType: throw EPack_UnknownTblType(msg);
    case PackCode::UnknownDB: throw EPack_UnknownDB(msg);
    case PackCode::NoSuchTable: throw EPack_NoSuchTable(msg);
    case PackCode::NeedExclAccess: throw EPack_NeedExclAccess(msg);
    case PackCode::NotSupported: throw EPack_NotSupported(msg);
    case PackCode::InvalidDBSpec: throw EPack_InvalidDBSpec(msg);
    default: throw EPackError(msg);
  }
}

void TTablePack::Fail(std::uint16_t code, const std::string& message, const std::string& context) {
  // The context fills the first of the four slots; the other three stay empty, so the loop in
  // CheckResult adds only this one.
  lastError_ = {code, message, {context, "", "", ""}};
  CheckResult(code);
}

std::string TTablePack::TableTypeName() {
  // The level is read from the file path, not from the open dataset. A text table, or any level
  // not listed in the switch, falls through to "ASCIIDRV".
  switch (TFieldUpdate::TableLevel(FilePath())) {
    case TTableLevel::Paradox: return "PARADOX";
    case TTableLevel::DBase: return "DBASE";
    case TTableLevel::Text: break;
  }
  return "ASCIIDRV";
}

void TTablePack::PackTable() {
  if (!Active()) throw EPackError("Table must be opened to be packed");
  // A text table raises EPack_IncorrectTblType while still open, because the type is checked
  // before anything is closed.
  const std::string type = TableTypeName();
  if (type == "PARADOX")
    PackParadox();
  else if (type == "DBASE")
    PackDBase();
  else
    throw EPack_IncorrectTblType("Incorrect table type: " + type);
}

void TTablePack::PackParadox() {
  const std::string path = FilePath();
  // The component closes first so its own cursor is not counted. If another cursor is still open,
  // Fail throws and the table stays closed.
  Close();
  if (OpenCursorCount(path) > 0) Fail(PackCode::NeedExclAccess, "Table is open in another cursor.", path);
  std::shared_ptr<vkdb::FileConn> conn;
  try {
    conn = vkdb::AcquireConn(path, TableName());
  } catch (const EDatabaseError& e) {
    std::error_code ec;
    // A file that exists but cannot be opened counts as an unknown table type; a missing file
    // counts as NoSuchTable. Fail always throws here, so conn is non-null after this block.
    Fail(std::filesystem::exists(path, ec) ? PackCode::UnknownTblType : PackCode::NoSuchTable, e.what(), path);
  }
  try {
    // Queries still reading the file let go of it; the rewrite needs it alone.
    conn->DropReaders();
    const std::string ctx = "Table '" + conn->table + "'";
    // ctx names the table in the error text raised by Exec.
    vkdb::Exec(conn->db, "REINDEX", ctx);
    vkdb::Exec(conn->db, "VACUUM", ctx);
    conn->Changed();
  } catch (const EDatabaseError& e) {
    // The code comes from the connection's last SQLite error, not from the exception, so that it
    // can be mapped to a PackCode.
    Fail(CodeOfSqlite(sqlite3_errcode(conn->db)), e.what(), path);
  }
  // Reached only when both statements succeeded; every failure above has already thrown.
  conn.reset();
  Open();
}

// The program's table files are all of one kind; a ".dbf" name packs the same way.
void TTablePack::PackDBase() { PackParadox(); }
