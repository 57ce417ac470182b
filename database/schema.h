// Table definitions: the shape of a table file (fields, kinds, sizes, named indexes).
// One source for the data module, the generation page's copies, the tests and the
// build tool that writes the table files of new projects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Field kinds a table file can hold. Calculated fields are declared on a dataset,
// never stored. What a kind is, is written once, in KindInfo below; code that treats
// kinds apart switches over TFieldKind without a default, so the compiler names every
// place a new kind must reach.
enum class TFieldKind {
  String,    // VARCHAR(size)
  Integer,   // 32-bit
  Smallint,  // 16-bit
  Float,     // 64-bit
  Boolean,
  Memo,       // text of any length; size = bytes kept in the record by the old format
  Graphic,    // a PictureBlob
  Blob,       // plain binary
  Calculated  // 64-bit float, not stored
};

// What a kind's values are.
enum class TKindValues {
  Text,         // UTF-8 text
  WholeNumber,  // a signed integer of `bits` bits
  RealNumber,   // 64-bit float
  Truth,        // a Boolean; held as 0 or 1 in a file
  Bytes,        // binary, stored as an SQLite blob so that outside tools see its whole length
};

struct TFieldKindInfo {
  const char* name;     // in error messages: "'x' is not a valid <name> value"
  const char* sqlType;  // column type; a String's gets its size, a Memo's a size other than 240
  TKindValues values;
  int bits;    // of a whole number; 0 for the other kinds
  bool sized;  // holds at most `size` characters: longer text is cut
  // A blob field: held apart from the record's plain fields (in the column order too),
  // so that reading a record never touches its memos and pictures.
  bool blob;
  bool stored;  // false: calculated by the dataset, never in a file
};

constexpr TFieldKindInfo KindInfo(TFieldKind k) {
  using V = TKindValues;
  switch (k) {
    //                                   name              SQL type        values          bits  sized  blob   stored
    case TFieldKind::String: return {"string", "VARCHAR", V::Text, 0, true, false, true};
    case TFieldKind::Integer: return {"integer", "INTEGER", V::WholeNumber, 32, false, false, true};
    case TFieldKind::Smallint: return {"integer", "SMALLINT", V::WholeNumber, 16, false, false, true};
    case TFieldKind::Float: return {"floating point", "DOUBLE", V::RealNumber, 0, false, false, true};
    case TFieldKind::Boolean: return {"boolean", "BOOLEAN", V::Truth, 0, false, false, true};
    case TFieldKind::Memo: return {"memo", "MEMO TEXT", V::Text, 0, false, true, true};
    case TFieldKind::Graphic: return {"graphic", "GRAPHIC BLOB", V::Bytes, 0, false, true, true};
    case TFieldKind::Blob: return {"blob", "BLOB", V::Bytes, 0, false, true, true};
    case TFieldKind::Calculated: return {"floating point", "", V::RealNumber, 0, false, false, false};
  }
  return {"", "", V::Bytes, 0, false, false, false};  // not a kind
}

// The questions the code asks of a kind, over KindInfo.
constexpr bool IsBlobKind(TFieldKind k) { return KindInfo(k).blob; }
constexpr bool IsSizedKind(TFieldKind k) { return KindInfo(k).sized; }
constexpr bool IsStoredKind(TFieldKind k) { return KindInfo(k).stored; }
constexpr bool IsTextKind(TFieldKind k) { return KindInfo(k).values == TKindValues::Text; }
constexpr bool IsBinaryKind(TFieldKind k) { return KindInfo(k).values == TKindValues::Bytes; }
constexpr bool IsWholeNumberKind(TFieldKind k) { return KindInfo(k).values == TKindValues::WholeNumber; }
constexpr bool IsRealNumberKind(TFieldKind k) { return KindInfo(k).values == TKindValues::RealNumber; }
constexpr bool IsNumberKind(TFieldKind k) { return IsWholeNumberKind(k) || IsRealNumberKind(k); }
// Compared as a number in filters: numbers and Booleans (true is 1).
constexpr bool ComparedAsNumber(TFieldKind k) { return IsNumberKind(k) || KindInfo(k).values == TKindValues::Truth; }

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
  bool primary = false;  // the table's natural order
  // A look-up index, for the filters on its field: stored as "key$" + name and made
  // when an older file without it is opened.
  bool lookup = false;
};

struct TTableDef {
  std::string fileName;           // as the code names it ("options.DB", "groups.db", "discountweight.DB")
  std::vector<TFieldDef> fields;  // stored fields in record order
  std::vector<TIndexDef> indexes;
};

// The values a whole-number field kind holds: 32 bits for Integer, 16 for Smallint
// (32 for any other kind).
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
