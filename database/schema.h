// Table definitions: the shape of a table file (fields, kinds, sizes, named indexes).
// One source for the data module, the generation page's copies, the tests and the
// build tool that writes the table files of new projects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Field kinds a table file can hold. Calculated fields are declared on a dataset,
// never stored.
enum class TFieldKind {
  String,    // VARCHAR(size)
  Integer,   // 32-bit
  Smallint,  // 16-bit
  Float,     // 64-bit
  Boolean,
  Memo,      // text of any length; size = bytes kept in the record by the old format
  Graphic,   // a PictureBlob
  Blob,      // plain binary
  Calculated // 64-bit float, not stored
};

struct TFieldDef {
  std::string name;
  TFieldKind kind = TFieldKind::String;
  int size = 0;  // characters for String, 240 for Memo, else 0
};

struct TIndexDef {
  std::string name;                 // selected by this name, matched without regard to case
  std::vector<std::string> fields;  // ordered key fields
  bool caseInsensitive = false;
  bool unique = false;
  bool primary = false;             // the table's natural order
  // A look-up index, for the filters on its field: stored as "key$" + name and made
  // when an older file without it is opened.
  bool lookup = false;
};

struct TTableDef {
  std::string fileName;             // as the code names it ("options.DB", "groups.db", "discountweight.DB")
  std::vector<TFieldDef> fields;    // stored fields in record order
  std::vector<TIndexDef> indexes;
};

// The values a whole-number field kind holds: 32 bits for Integer, 16 for Smallint.
struct TIntegerRange {
  std::int64_t lo, hi;
  bool Holds(std::int64_t v) const { return v >= lo && v <= hi; }
};
TIntegerRange IntegerFieldRange(TFieldKind kind);

// SQL column type for a field kind ("VARCHAR(50)", "INTEGER", "SMALLINT", "DOUBLE",
// "BOOLEAN", "MEMO TEXT", "GRAPHIC BLOB", "BLOB"), and back.
std::string SqlTypeOf(const TFieldDef& f);
bool FieldDefFromSqlType(const std::string& name, const std::string& sqlType, TFieldDef& out);

// Lower-case file stem of a table file name: "options.DB" -> "options"; also the name of
// the one SQLite table inside the file.
std::string TableStem(const std::string& fileName);

// SQL statements that create a table of this definition named `table` (no file work):
// CREATE TABLE first, then one CREATE INDEX per index. Memo and blob columns are
// placed after the other columns, so that reading a record's plain fields never
// touches its pictures. The primary index is stored under IndexSqlName().
std::vector<std::string> CreateTableStatements(const TTableDef& def, const std::string& table);
// Name of an index inside the file: named indexes keep their name, the primary index
// is "primary$" + its name, a look-up index "key$" + its name.
std::string IndexSqlName(const TIndexDef& idx);
