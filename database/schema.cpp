/*
 * Translates field definitions to SQL column types and back, gives the integer range of each kind,
 * derives table names from file names, and builds CREATE statements. SqlTypeOf and
 * FieldDefFromSqlType round-trip the stored kinds. For example, a Memo of size 500 becomes "MEMO
 * TEXT(500)" and reads back as size 500.
 */
#include "database/schema.h"

#include "common/asciicase.h"
#include "database/sqlitecore.h"

#include <cstdint>
#include <cstdlib>

namespace {

using vkdb::Quote;

// "VARCHAR(50)" -> 50; -1 when the type carries no size.
int SizeIn(const std::string& t) {
  const auto open = t.find('(');
  if (open == std::string::npos) return -1;
  // atoi stops at the first non-digit. "VARCHAR()" gives 0, which callers treat like no size.
  return std::atoi(t.c_str() + open + 1);
}

}  // namespace

std::string SqlTypeOf(const TFieldDef& f) {
  const std::string type = KindInfo(f.kind).sqlType;
  if (f.kind == TFieldKind::String) return type + "(" + std::to_string(f.size) + ")";
  // Memos of the old format's standard size carry none; SQLite takes a size only at the
  // end of a type name.
  if (f.kind == TFieldKind::Memo && f.size != 0 && f.size != 240) return type + "(" + std::to_string(f.size) + ")";
  return type;
}

bool FieldDefFromSqlType(const std::string& name, const std::string& sqlType, TFieldDef& out) {
  const std::string t = AsciiUpper(sqlType);
  TFieldDef f;
  f.name = name;
  // Matching is on prefixes here and on exact names below, so "INTEGER(10)" matches nothing and
  // returns false, leaving out untouched.
  if (t.rfind("VARCHAR", 0) == 0 || t.rfind("CHAR", 0) == 0) {
    f.kind = TFieldKind::String;
    f.size = SizeIn(t);
    if (f.size <= 0) f.size = 255;
  } else if (t.rfind("MEMO", 0) == 0) {
    f.kind = TFieldKind::Memo;
    const int n = SizeIn(t);
    f.size = n > 0 ? n : 240;
  } else if (t.rfind("GRAPHIC", 0) == 0) {
    f.kind = TFieldKind::Graphic;
  } else if (t == "BLOB") {
    f.kind = TFieldKind::Blob;
  } else if (t == "INTEGER" || t == "INT" || t == "BIGINT") {
    f.kind = TFieldKind::Integer;
  } else if (t == "SMALLINT") {
    f.kind = TFieldKind::Smallint;
  } else if (t == "DOUBLE" || t == "REAL" || t == "FLOAT") {
    f.kind = TFieldKind::Float;
  } else if (t == "BOOLEAN") {
    f.kind = TFieldKind::Boolean;
  } else if (t == "TEXT") {
    // A plain TEXT column reads as a Memo of the standard size.
    f.kind = TFieldKind::Memo;
    f.size = 240;
  } else {
    return false;
  }
  out = f;
  return true;
}

TIntegerRange IntegerFieldRange(TFieldKind kind) {
  if (KindInfo(kind).bits == 16) return {INT16_MIN, INT16_MAX};
  // Any kind other than a 16-bit whole number, including non-numbers, gets the 32-bit range.
  return {INT32_MIN, INT32_MAX};
}

std::string TableStem(const std::string& fileName) {
  std::string s = fileName;
  const auto slash = s.find_last_of('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  const auto dot = s.find_last_of('.');
  // dot > 0 keeps a leading-dot name whole; only '/' counts as a separator, so "data/Options.DB"
  // gives "options".
  if (dot != std::string::npos && dot > 0) s.erase(dot);
  return AsciiLower(s);
}

std::string IndexSqlName(const TIndexDef& idx) {
  // Primary takes precedence over lookup.
  if (idx.primary) return "primary$" + idx.name;
  return idx.lookup ? "key$" + idx.name : idx.name;
}

std::vector<std::string> CreateTableStatements(const TTableDef& def, const std::string& table) {
  std::string sql = "CREATE TABLE " + Quote(table) + " (";
  bool first = true;
  // Pass 0 writes the non-blob columns and pass 1 the blob ones, skipping calculated fields. For
  // example, Name, Notes (Memo) and Id produce columns Name, Id, Notes.
  for (int pass = 0; pass < 2; ++pass) {
    for (const TFieldDef& f : def.fields) {
      if (!IsStoredKind(f.kind)) continue;
      if (IsBlobKind(f.kind) != (pass == 1)) continue;
      if (!first) sql += ", ";
      first = false;
      sql += Quote(f.name) + " " + SqlTypeOf(f);
    }
  }
  sql += ")";
  std::vector<std::string> out{sql};
  for (const TIndexDef& idx : def.indexes) {
    std::string s = std::string("CREATE ") + (idx.unique || idx.primary ? "UNIQUE " : "") + "INDEX " +
                    Quote(IndexSqlName(idx)) + " ON " + Quote(table) + " (";
    for (size_t i = 0; i < idx.fields.size(); ++i) {
      if (i) s += ", ";
      s += Quote(idx.fields[i]);
      if (idx.caseInsensitive) s += " COLLATE NOCASE";
    }
    out.push_back(s + ")");
  }
  return out;
}
