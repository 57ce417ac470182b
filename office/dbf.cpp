/*
 * Converts between a sheet and dBASE bytes through shapelib. Writing first works out a field type,
 * width and decimals for each column from its type and values. shapelib then builds the file
 * through I/O hooks that keep it in a thread-local in-memory map under a fixed name, and those
 * bytes are returned; WriteDbf puts them on disk together with a code page file. Reading opens the
 * file on disk with shapelib's ordinary functions, checks the header's record count against the
 * file size, and turns each record not marked deleted into a row of typed cells. Failures inside
 * the hooks are kept in flags that are checked after each shapelib call.
 */
#include "office/dbf.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/scopeexit.h"
#include "office/officefile.h"

#include <shapefil.h>

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <unordered_map>

namespace {

// Deleter that closes the shapelib file whenever a TDbf leaves scope, also when an exception
// leaves DbfBytes or ReadDbf midway.
struct TDbfClose {
  void operator()(DBFInfo* h) const { DBFClose(h); }
};
using TDbf = std::unique_ptr<DBFInfo, TDbfClose>;

// shapelib writes each record with a seek and a write of its own; the file is built
// in memory instead and written to the disk in one piece. The hooks know no user
// data, so the files of the writer on this thread live here, by name.
struct TMemFile {
  // The whole content of one memory file; pos is the current offset, and a write past the end
  // grows bytes.
  std::string bytes;
  size_t pos = 0;
};
// Keyed by the name shapelib passes to FOpen. The entries are owned through pointers, so the
// TMemFile address handed out as SAFile stays valid when the map rehashes.
thread_local std::unordered_map<std::string, std::unique_ptr<TMemFile>> gMemFiles;
// shapelib puts its own extension on the name it is given.
constexpr const char* kMemDbfName = "memory.dbf";

// Every SAFile seen by these hooks is a TMemFile pointer made by MemOpen.
TMemFile* MemFileOf(SAFile file) { return reinterpret_cast<TMemFile*>(file); }

// The first letter of access picks the mode: 'r' needs an existing entry, 'w' empties it, 'a'
// starts at the end, and any other mode starts at 0 and keeps the content. operator[] creates an
// entry even for a missing name, so a read of such a name erases it again and reports ENOENT, as
// fopen would.
SAFile MemOpen(const char* name, const char* access) {
  auto& f = gMemFiles[name];
  if (!f) {
    if (access[0] == 'r') {
      gMemFiles.erase(name);
      errno = ENOENT;
      return nullptr;
    }
    f = std::make_unique<TMemFile>();
  }
  if (access[0] == 'w') f->bytes.clear();
  f->pos = access[0] == 'a' ? f->bytes.size() : 0;
  return reinterpret_cast<SAFile>(f.get());
}
// fread semantics: counts whole items only. With 10 bytes left, size 4 and nmemb 5, it returns 2
// items, copies 8 bytes and moves pos by 8. A zero size, or pos at or past the end, gives 0.
SAOffset MemRead(void* p, SAOffset size, SAOffset nmemb, SAFile file) {
  TMemFile* f = MemFileOf(file);
  if (size == 0 || f->pos >= f->bytes.size()) return 0;
  const SAOffset n = std::min<SAOffset>(nmemb, (f->bytes.size() - f->pos) / size);
  std::memcpy(p, f->bytes.data() + f->pos, n * size);
  f->pos += n * size;
  return n;
}
// No exception may pass through shapelib: a failed allocation is noted and raised after it.
thread_local bool gOutOfMemory = false;
// Grows the buffer up to pos + n, so a gap left by a seek past the end is filled with zeros, then
// copies. Returns nmemb, or 0 with gOutOfMemory set when the buffer could not grow.
SAOffset MemWrite(void* p, SAOffset size, SAOffset nmemb, SAFile file) {
  TMemFile* f = MemFileOf(file);
  const size_t n = size * nmemb;
  try {
    if (f->bytes.size() < f->pos + n) f->bytes.resize(f->pos + n);
  } catch (const std::bad_alloc&) {
    gOutOfMemory = true;
    return 0;
  }
  std::memcpy(f->bytes.data() + f->pos, p, n);
  f->pos += n;
  return nmemb;
}
// Base is the current position for SEEK_CUR, the size for SEEK_END, and 0 otherwise. A position
// past the end is allowed; the next write fills the gap.
SAOffset MemSeek(SAFile file, SAOffset offset, int whence) {
  TMemFile* f = MemFileOf(file);
  const size_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
  f->pos = base + offset;
  return 0;
}
SAOffset MemTell(SAFile file) { return MemFileOf(file)->pos; }
// Flush and close have nothing to do, because the bytes stay in gMemFiles until DbfBytes takes
// them. Remove gives -1 when no file has that name, and errors are not printed, since failures
// reach the caller through return values.
int MemFlush(SAFile) { return 0; }
int MemClose(SAFile) { return 0; }
int MemRemove(const char* name) { return gMemFiles.erase(name) == 1 ? 0 : -1; }
void MemError(const char*) {}

// Starts from shapelib's default hooks, so any member not replaced here keeps its default, then
// sends all file access to the memory functions.
SAHooks MemoryHooks() {
  SAHooks h;
  SASetupDefaultHooks(&h);
  h.FOpen = MemOpen;
  h.FRead = MemRead;
  h.FWrite = MemWrite;
  h.FSeek = MemSeek;
  h.FTell = MemTell;
  h.FFlush = MemFlush;
  h.FClose = MemClose;
  h.Remove = MemRemove;
  h.Error = MemError;
  return h;
}

// Decimals of the shortest exact form of d ("0.125" -> 3).
int DecimalsOf(double d) {
  char buf[64];
  // Without a precision, to_chars in fixed format gives the shortest text that reads back as d,
  // e.g. 0.1 gives "0.1", so 1 decimal. It fails only when the text does not fit in 64 characters
  // (e.g. 1e300), and that counts as 0 decimals.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (r.ec != std::errc()) return 0;
  const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
  const size_t dot = s.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

// Digits before the point of |d|; values under 1 count the leading 0. E.g. 999.5: log10 is about
// 2.9998, floor 2, so 3 digits; 1000 gives 4.
int IntegerDigitsOf(double d) {
  const double a = std::fabs(d);
  return a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
}

// The place for messages: file, row as a spreadsheet shows it, and column name.
std::string Where(const std::string& path, size_t row, const std::string& col) {
  return lang.Text(kTextFileRowColumn, {path, std::to_string(row), col});
}

}  // namespace

std::string DbfBytes(const std::string& path, const TSheet& sheet) {
  // Drops this thread's memory files on every way out; the returned string has already been moved
  // out of its entry by then.
  ScopeExit memGuard{[] { gMemFiles.clear(); }};

  // Field shapes from the data.
  struct TShape {
    DBFFieldType type;
    int width, decimals;
  };
  std::vector<TShape> shapes;
  for (size_t c = 0; c < sheet.columns.size(); ++c) {
    const TSheetColumn& col = sheet.columns[c];
    // Empty names and names longer than shapelib writes are refused, not shortened.
    if (col.name.empty() || col.name.size() > XBASE_FLDNAME_LEN_WRITE)
      throw EOfficeError(lang.Text(kTextDbfFieldNameTooLong, {col.name}));
    // Text columns start at width 1, so a column of empty texts still gets a field of width 1.
    TShape s{FTString, 1, 0};
    switch (col.type) {
      // N(11) holds a sign and the ten digits of any 32-bit int.
      case TColumnType::Integer: s = {FTInteger, 11, 0}; break;
      case TColumnType::Boolean: s = {FTLogical, 1, 0}; break;
      case TColumnType::Float: {
        // Over the column's finite values: values 12.5 and -3.125 give decimals 3 and digits 2, so
        // the width is 2 + 3 + 2 = 7, with room for the sign and the point; the width is at least
        // 3.
        int decimals = 0, digits = 1;
        for (const TSheetRow row : sheet.rows)
          if (const TCell cell = c < row.size() ? row[c] : TCell(); const auto* d = std::get_if<double>(&cell))
            if (std::isfinite(*d)) {
              decimals = std::max(decimals, DecimalsOf(*d));
              digits = std::max(digits, IntegerDigitsOf(*d));
            }
        decimals = std::min(decimals, 15);
        s = {FTDouble, std::max(3, digits + decimals + 2), decimals};
        if (s.width > XBASE_FLD_MAX_WIDTH - 1) throw EOfficeError(lang.Text(kTextDbfNumbersTooWide, {col.name}));
        break;
      }
      case TColumnType::Text:
        // Width is the byte length of the longest text. Row numbers are r + 2 because the names
        // take row 1.
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
          if (c >= sheet.rows[r].size()) continue;
          const size_t len = CellText(sheet.rows[r][c]).size();
          if (len > 254) throw EOfficeError(lang.Text(kTextDbfTextTooLong, {Where(path, r + 2, col.name)}));
          s.width = std::max(s.width, static_cast<int>(len));
        }
        break;
    }
    shapes.push_back(s);
  }

  // A fresh start for this thread's memory files and its out-of-memory flag, since both are
  // thread_local and outlive earlier calls.
  gMemFiles.clear();
  gOutOfMemory = false;
  SAHooks hooks = MemoryHooks();
  TDbf h(DBFCreateLL(kMemDbfName, std::string(kDbfCodePage).c_str(), &hooks));
  if (!h) throw EOfficeError(lang.Text(kTextFileNotCreated, {path}));
  // Fields are added in column order, so field index c is column index c in the loop below.
  for (size_t c = 0; c < shapes.size(); ++c)
    if (DBFAddField(h.get(), sheet.columns[c].name.c_str(), shapes[c].type, shapes[c].width, shapes[c].decimals) < 0)
      throw EOfficeError(lang.Text(kTextDbfFieldNotCreated, {sheet.columns[c].name}));
  // Row r becomes record r; cells missing from short rows are written as NULL.
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    const int rec = static_cast<int>(r);
    for (size_t c = 0; c < shapes.size(); ++c) {
      const int f = static_cast<int>(c);
      const TCell empty;
      const TCell& cell = c < sheet.rows[r].size() ? sheet.rows[r][c] : empty;
      int ok = 1;
      if (std::holds_alternative<std::monostate>(cell)) {
        ok = DBFWriteNULLAttribute(h.get(), rec, f);
      } else if (shapes[c].type == FTLogical) {
        const bool* b = std::get_if<bool>(&cell);
        ok = DBFWriteLogicalAttribute(h.get(), rec, f, b && *b ? 'T' : 'F');
      } else if (shapes[c].type == FTInteger || shapes[c].type == FTDouble) {
        // Numeric fields need a finite double. Integers are rounded to the nearest value, with
        // halves away from zero (2.5 gives 3), then narrowed to int.
        const double* d = std::get_if<double>(&cell);
        if (!d || !std::isfinite(*d))
          throw EOfficeError(lang.Text(kTextCellNoNumber, {Where(path, r + 2, sheet.columns[c].name)}));
        ok = shapes[c].type == FTInteger ? DBFWriteIntegerAttribute(h.get(), rec, f, static_cast<int>(std::llround(*d)))
                                         : DBFWriteDoubleAttribute(h.get(), rec, f, *d);
      } else {
        ok = DBFWriteStringAttribute(h.get(), rec, f, CellText(cell).c_str());
      }
      // Checked before ok, since a write that failed for lack of memory also returns 0 and would
      // otherwise be reported as a value too big.
      if (gOutOfMemory) throw std::bad_alloc();
      if (!ok) throw EOfficeError(lang.Text(kTextCellValueTooBig, {Where(path, r + 2, sheet.columns[c].name)}));
    }
  }
  // An empty table still gets its header written.
  DBFUpdateHeader(h.get());
  // Closing lets shapelib finish the file through the hooks before its bytes are taken; MemClose
  // leaves the entry in place.
  h.reset();
  if (gOutOfMemory) throw std::bad_alloc();
  // Looked up under the same name DBFCreateLL was given.
  const auto made = gMemFiles.find(kMemDbfName);
  if (made == gMemFiles.end()) throw EOfficeError(lang.Text(kTextFileNotCreated, {path}));
  return std::move(made->second->bytes);
}

// "Data.DBF" gives "Data.cpg" and "data" gives "data.cpg"; a bare ".dbf" is not longer than 4
// characters, so it gives ".dbf.cpg".
std::string DbfCodePagePath(const std::string& path) {
  return path.size() > 4 && AsciiIEquals(std::string_view(path).substr(path.size() - 4), ".dbf")
             ? path.substr(0, path.size() - 4) + ".cpg"
             : path + ".cpg";
}

void WriteDbf(const std::string& path, const TSheet& sheet) {
  WriteFileWhole(path, DbfBytes(path, sheet));
  // The code page file: a reader without it takes the texts for Windows-1252 or UTF-8 by their bytes.
  WriteFileWhole(DbfCodePagePath(path), std::string(kDbfCodePage));
}

// A missing file gets its own message instead of the one for a file that is not a DBF.
TSheet ReadDbf(const std::string& path, const TReadProgress& progress) {
  if (!QFile::exists(QString::fromStdString(path))) throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  TDbf h(DBFOpen(path.c_str(), "rb"));
  if (!h) throw EOfficeError(lang.Text(kTextNoReadableDbf, {path}));
  TSheet sheet;
  const int fields = DBFGetFieldCount(h.get());
  std::vector<DBFFieldType> types;
  for (int f = 0; f < fields; ++f) {
    // Zero-filled, so the name is terminated whatever DBFGetFieldInfo writes.
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    int width = 0, decimals = 0;
    types.push_back(DBFGetFieldInfo(h.get(), f, name, &width, &decimals));
    // Every column is typed Text whatever its field type; the cells carry their own types.
    sheet.columns.push_back({LegacyTextToUtf8(name), TColumnType::Text});
  }
  const int records = DBFGetRecordCount(h.get());
  // The header's count is believed only as far as the file holds the records: a
  // damaged count would otherwise read billions of empty rows past its end.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // Negative header values are clamped so they cannot wrap, and the record length is at least 1 so
  // the division is defined. E.g. size 1000, header 200, length 80: 10 records fit, so a count of
  // 11 is refused.
  const std::uintmax_t header = static_cast<std::uintmax_t>(std::max(h->nHeaderLength, 0));
  const std::uintmax_t length = static_cast<std::uintmax_t>(std::max(h->nRecordLength, 1));
  if (ec || records < 0 || size < header || (size - header) / length < static_cast<std::uintmax_t>(records))
    throw EOfficeError(lang.Text(kTextDbfShorterThanHead, {path, std::to_string(records)}));
  CheckSheetSize(static_cast<std::size_t>(records), static_cast<std::size_t>(fields), path);
  for (int r = 0; r < records; ++r) {
    // Progress at record 0 and then every 4096 records.
    if (r % 4096 == 0) ReportReadProgress(progress, r, records);
    // Deleted records are skipped, but r still counts them, so fileRows keep each record's place
    // in the file.
    if (DBFIsRecordDeleted(h.get(), r)) continue;
    std::vector<TCell> row(static_cast<size_t>(fields));
    for (int f = 0; f < fields; ++f) {
      // NULL values keep the empty cell the row was made with.
      if (DBFIsAttributeNULL(h.get(), r, f)) continue;
      const char* raw = DBFReadStringAttribute(h.get(), r, f);
      if (!raw) continue;
      std::string text(raw);
      switch (types[static_cast<size_t>(f)]) {
        case FTInteger:
        case FTDouble: {
          // Padding spaces are trimmed, and the whole text must parse with from_chars (point as
          // decimal sign, no locale). " 12.50" becomes 12.5; "1,5" stays the text "1,5"; a blank
          // value stays empty.
          const std::string t = QString::fromStdString(text).trimmed().toStdString();
          double d = 0;
          const auto res = std::from_chars(t.data(), t.data() + t.size(), d);
          if (res.ec == std::errc() && res.ptr == t.data() + t.size())
            row[static_cast<size_t>(f)] = d;
          else if (!t.empty())
            row[static_cast<size_t>(f)] = t;
          break;
        }
        case FTLogical: {
          // The first character, in either case, decides: T, Y or J is true, F or N is false, and
          // anything else (a blank or '?') gives an empty cell.
          const char c = text.empty() ? '?' : AsciiUpper(text[0]);
          if (c == 'T' || c == 'Y' || c == 'J')
            row[static_cast<size_t>(f)] = true;
          else if (c == 'F' || c == 'N')
            row[static_cast<size_t>(f)] = false;
          break;
        }
        // Every other field type, C and D included, is read as text and converted by
        // LegacyTextToUtf8.
        default: row[static_cast<size_t>(f)] = LegacyTextToUtf8(text);
      }
    }
    sheet.rows.push_back(std::move(row));
    // Rows as a spreadsheet program shows the file: the field names are row 1.
    sheet.fileRows.push_back(r + 2);
  }
  return sheet;
}
