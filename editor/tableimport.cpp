#include "editor/tableimport.h"

#include "common/asciicase.h"
#include "common/globals.h"
#include "common/lang.h"
#include "database/dataset.h"
#include "database/pictureblob.h"
#include "database/recordbatch.h"
#include "editor/tableexchange.h"
#include "office/csv.h"
#include "office/dbf.h"
#include "office/excel.h"
#include "office/officefile.h"
#include "office/valuetext.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

std::string ImportSourceName;

namespace {

constexpr long long kMaxSideFile = 64LL << 20;

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Inside folder (canonical) and a regular file: its canonical path.
std::optional<std::string> InFolder(const QString& candidate, const QString& folder) {
  const QFileInfo info(candidate);
  if (!info.exists()) return std::nullopt;
  const QString canonical = info.canonicalFilePath();
  const QFileInfo target(canonical);
  if (canonical.isEmpty() || !target.isFile() || target.absolutePath() != folder) return std::nullopt;
  return canonical.toStdString();
}

class TRowError {
 public:
  TRowError(const TImportRequest& r, size_t row) : req_(r), row_(row) {}
  [[noreturn]] void Fail(const std::string& field, int col, const std::string& what) const {
    const std::string row =
        std::to_string(req_.sheet.fileRows.size() > row_ ? req_.sheet.fileRows[row_] : static_cast<int>(row_) + 2);
    std::string where = lang.Text(kTextRowNumber, {row});
    if (col >= 0)
      where = lang.Text(kTextRowColumn, {row, req_.sheet.columns[static_cast<size_t>(col)].name});
    else if (!field.empty())
      where = lang.Text(kTextRowField, {row, field});
    throw EImportError(lang.Text(kTextImportRowFailed, {req_.sourcePath, where, what}));
  }

 private:
  const TImportRequest& req_;
  size_t row_;
};

std::string_view TrimView(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t a = 0, b = s.size();
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

bool IsEmptyCell(const TCellRef& c) {
  if (std::holds_alternative<std::monostate>(c)) return true;
  const auto* s = std::get_if<std::string_view>(&c);
  return s && TrimView(*s).empty();
}

bool IsNullWord(const TCellRef& c) {
  const auto* s = std::get_if<std::string_view>(&c);
  return s && TrimView(*s) == kNullText;
}

// A text into v, in the buffer v holds already where it holds a text.
void SetText(TValue& v, std::string_view text) {
  if (auto* s = std::get_if<std::string>(&v))
    s->assign(text);
  else
    v.emplace<std::string>(text);
}

// The value a plain field takes from a cell, into v.
void PlainValue(const TFieldDef& f, const TCellRef& cell, bool germanPoints, const TRowError& err, int col, TValue& v) {
  if (IsEmptyCell(cell) || IsNullWord(cell)) {
    v = std::monostate{};
    return;
  }
  const auto* text = std::get_if<std::string_view>(&cell);
  switch (f.kind) {
    case TFieldKind::Integer:
    case TFieldKind::Smallint:
    case TFieldKind::Float: {
      std::optional<double> d;
      if (const auto* n = std::get_if<double>(&cell))
        d = *n;
      else if (const auto* b = std::get_if<bool>(&cell))
        d = *b ? 1.0 : 0.0;
      else
        d = ParseNumberText(*text, germanPoints);
      if (!d) err.Fail(f.name, col, lang.Text(kTextCellNoNumberText, {std::string(*text)}));
      if (f.kind == TFieldKind::Float) {
        v = *d;
        return;
      }
      if (*d != std::floor(*d) || std::fabs(*d) > 2147483647.0)
        err.Fail(f.name, col, lang.Text(kTextCellNoWholeNumber, {CellRefText(cell)}));
      v = static_cast<std::int64_t>(*d);
      return;
    }
    case TFieldKind::Boolean: {
      if (const auto* b = std::get_if<bool>(&cell)) {
        v = *b;
        return;
      }
      if (const auto* n = std::get_if<double>(&cell)) {
        if (*n == 0 || *n == 1) {
          v = *n == 1;
          return;
        }
        err.Fail(f.name, col, lang.Text(kTextCellNoTruthValue, {CellRefText(cell)}));
      }
      const auto b = ParseBooleanText(*text);
      if (!b) err.Fail(f.name, col, lang.Text(kTextCellNoTruthValue, {std::string(*text)}));
      v = *b;
      return;
    }
    case TFieldKind::String:
    case TFieldKind::Memo:
    case TFieldKind::Graphic:
    case TFieldKind::Blob:
    case TFieldKind::Calculated: break;
  }
  if (text)
    SetText(v, *text);
  else
    v = CellRefText(cell);
}

}  // namespace

EImportCancelled::EImportCancelled() : EImportError(lang.Text(kTextImportCancelled)) {}

std::string ImportSourceNameOf(TImportSource source) {
  switch (source) {
    case TImportSource::Excel: return "rbtXLS";
    case TImportSource::Dbf: return "rbtDBF";
    case TImportSource::Csv: return "rbtCSV";
  }
  return {};
}

TSheet ReadImportFile(const std::string& path, TImportSource source, const TReadProgress& progress) {
  if (!QFileInfo(QString::fromStdString(path)).isFile()) throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  try {
    switch (source) {
      case TImportSource::Excel: return ReadExcel(path, ProgramDir, progress);
      case TImportSource::Dbf: return ReadDbf(path, progress);
      case TImportSource::Csv: return ReadCsv(path, progress);
    }
  } catch (const std::bad_alloc&) {
    // What was read is given back as the exception passes; the message needs little.
    throw EOfficeError(lang.Text(kTextFileTooLargeForMemory, {path}));
  }
  return {};
}

std::vector<int> MatchColumns(const std::vector<TFieldDef>& fields, const TSheet& sheet) {
  std::vector<int> out;
  for (const TFieldDef& f : fields) {
    int found = -1;
    for (size_t c = 0; c < sheet.columns.size() && found < 0; ++c)
      if (AsciiIEquals(Trim(sheet.columns[c].name), f.name)) found = static_cast<int>(c);
    out.push_back(found);
  }
  return out;
}

std::optional<std::string> ResolveSideFile(const std::string& cell, const std::string& folder) {
  const std::string text = Trim(cell);
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  const QString dir = QFileInfo(QString::fromStdString(folder)).canonicalFilePath();
  if (dir.isEmpty()) return std::nullopt;
  const QString named = QString::fromStdString(text);
  const QString asPath = QDir::isAbsolutePath(named) ? named : dir + QLatin1Char('/') + named;
  if (auto p = InFolder(asPath, dir)) return p;
  // Side files travel with their export file: a path of the folder the export was
  // written to (also one of Windows) is looked up by its name.
  QString bare = named.mid(std::max(named.lastIndexOf(QLatin1Char('/')), named.lastIndexOf(QLatin1Char('\\'))) + 1);
  if (!bare.isEmpty() && bare != QLatin1String(".") && bare != QLatin1String(".."))
    if (auto p = InFolder(dir + QLatin1Char('/') + bare, dir)) return p;
  if (QFileInfo::exists(asPath)) throw std::runtime_error(lang.Text(kTextSideFileOutsideFolder, {text}));
  return std::nullopt;
}

namespace {

// What every row of an import is read with.
struct TImportContext {
  const TImportRequest& req;
  const std::vector<TFieldDef>& fields;
  int idField;         // the index of the field "Id", or -1
  std::string folder;  // where side files are taken from
  bool germanPoints;   // numbers written with a decimal comma
};

// A file of another type, or of another table, matches no field by name: its rows
// would all become empty records.
void RequireMappedColumn(const TImportRequest& req) {
  if (std::none_of(req.mapping.begin(), req.mapping.end(), [](int col) { return col >= 0; }))
    throw EImportError(lang.Text(kTextImportNoColumnMapped, {req.sourcePath}));
}

int IdFieldIndex(const std::vector<TFieldDef>& fields) {
  int idField = -1;
  for (size_t f = 0; f < fields.size(); ++f)
    if (AsciiIEquals(fields[f].name, "Id")) idField = static_cast<int>(f);
  return idField;
}

const TCellRef& CellOf(const std::vector<TCellRef>& row, int col) {
  static const TCellRef empty;
  return col >= 0 && static_cast<size_t>(col) < row.size() ? row[static_cast<size_t>(col)] : empty;
}

// A row with nothing in the mapped columns is no record.
bool NothingMapped(const TImportRequest& req, const std::vector<TCellRef>& row) {
  return std::all_of(req.mapping.begin(), req.mapping.end(), [&](int col) { return IsEmptyCell(CellOf(row, col)); });
}

// One record to write: the fields it gives (as the table's batch numbers them) and
// their values (values[k] for fields[k]; the vector keeps its texts' buffers from row to
// row), and its Id (null when the row has none).
struct TRowRecord {
  std::vector<int> fields;
  std::vector<TValue> values;
  TValue id;

  // The value of one more field.
  TValue& Add(int field) {
    fields.push_back(field);
    if (values.size() < fields.size()) values.emplace_back();
    return values[fields.size() - 1];
  }
};

// The value field f takes from its cell, added to the record; a field whose cell
// gives nothing to write keeps its value.
void AddFieldValue(const TImportContext& ctx, size_t f, int batchField, const TCellRef& cell, const TRowError& err,
                   TRowRecord& rec) {
  const TImportRequest& req = ctx.req;
  const int col = req.mapping[f];
  const TFieldDef& def = ctx.fields[f];
  try {
    if (IsBinaryKind(def.kind)) {
      // A picture comes from the side file the cell names; otherwise it stays.
      if (IsEmptyCell(cell)) return;
      const auto file = ResolveSideFile(CellRefText(cell), ctx.folder);
      if (!file) return;
      std::string blob = PictureBlobFromFileData(ReadFileWhole(*file, kMaxSideFile));
      if (blob.empty() || PictureBlobImage(blob, kViewedPictureBox).isNull())
        err.Fail(def.name, col, lang.Text(kTextSideFileNoPicture, {*file}));
      rec.Add(batchField) = std::move(blob);
    } else if (def.kind == TFieldKind::Memo) {
      TValue& v = rec.Add(batchField);
      if (IsEmptyCell(cell)) {
        v = std::monostate{};
        return;
      }
      const auto* text = std::get_if<std::string_view>(&cell);
      if (text && req.source == TImportSource::Csv) {
        // Only CSV files carry memo line breaks as "°" and "^".
        if (!std::holds_alternative<std::string>(v)) v.emplace<std::string>();
        MemoFromCsv(*text, std::get<std::string>(v));
      } else {
        std::string s = CellRefText(cell);
        if (req.source == TImportSource::Csv) s = MemoFromCsv(s);
        if (req.source == TImportSource::Dbf && !s.empty() && s.find_first_of("\r\n") == std::string::npos)
          if (const auto file = ResolveSideFile(s, ctx.folder))
            s = LegacyTextToUtf8(ReadFileWhole(*file, kMaxSideFile));
        v = std::move(s);
      }
      if (std::get<std::string>(v).empty()) v = std::monostate{};
    } else {
      TValue& v = rec.Add(batchField);
      PlainValue(def, cell, ctx.germanPoints, err, col, v);
      if (static_cast<int>(f) == ctx.idField) rec.id = v;
    }
  } catch (const EImportError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    err.Fail(def.name, col, e.what());
  }
}

// The record of a row (whose cells are in cells); its conversions raise EImportError
// naming row and column.
void RowRecord(const TImportContext& ctx, const std::vector<int>& batchFields, size_t r,
               const std::vector<TCellRef>& cells, TRowRecord& rec) {
  rec.fields.clear();
  rec.id = TValue{};
  const TRowError err(ctx.req, r);
  for (size_t f = 0; f < ctx.fields.size(); ++f) {
    const int col = ctx.req.mapping[f];
    if (col < 0) continue;  // no column: the field keeps its value
    AddFieldValue(ctx, f, batchFields[f], CellOf(cells, col), err, rec);
  }
}

// What the rows hold before any is written: how many give no record, the highest Id
// among the others (0: none), and how many of them have no Id.
struct TRowCensus {
  int skipped = 0;
  std::int64_t maxId = 0;
  bool anyId = false;
  std::int64_t withoutId = 0;
  bool idsUnique = true;  // no Id is given twice
};

TRowCensus CountRows(const TImportContext& ctx) {
  const TImportRequest& req = ctx.req;
  TRowCensus census;
  std::vector<TCellRef> cells;
  const int idCol = ctx.idField >= 0 ? req.mapping[static_cast<size_t>(ctx.idField)] : -1;
  std::vector<std::int64_t> ids;
  for (size_t r = 0; r < req.sheet.rows.size(); ++r) {
    req.sheet.rows[r].Refs(cells);
    if (NothingMapped(req, cells)) {
      ++census.skipped;
      continue;
    }
    if (ctx.idField < 0) continue;
    TValue id;
    try {
      PlainValue(ctx.fields[static_cast<size_t>(ctx.idField)], CellOf(cells, idCol), ctx.germanPoints,
                 TRowError(req, r), idCol, id);
    } catch (const EImportError&) {
      continue;  // the row is refused when it is written
    }
    if (const auto* i = std::get_if<std::int64_t>(&id)) {
      census.maxId = census.anyId ? std::max(census.maxId, *i) : *i;
      census.anyId = true;
      ids.push_back(*i);
    } else {
      ++census.withoutId;
    }
  }
  std::sort(ids.begin(), ids.end());
  census.idsUnique = std::adjacent_find(ids.begin(), ids.end()) == ids.end();
  return census;
}

// Below this many records an import keeps the table's indexes up as it writes.
constexpr size_t kDeferIndexesFrom = 1000;

// Writes the rows in one transaction, the file's last row first, so that of two rows
// with the same Id the upper one stays. Rows without Id get new ones above every Id of
// the table and the file, in the file's order. On any failure nothing changes; the
// message names the uppermost row whose values cannot be taken, else the row that
// failed.
TImportResult WriteRows(const TImportContext& ctx, const std::string& path,
                        const std::function<void(int, int)>& progress) {
  const TImportRequest& req = ctx.req;
  const size_t n = req.sheet.rows.size();
  const TRowCensus census = CountRows(ctx);
  TImportResult result;
  result.skipped = census.skipped;

  auto batch = std::make_unique<TRecordBatch>(path, "Id");
  std::vector<int> batchFields;
  for (const TFieldDef& f : ctx.fields) batchFields.push_back(batch->FieldIndex(f.name));
  const int idBatchField = batch->FieldIndex("Id");
  const std::int64_t tableMax = batch->MaxKey().value_or(0);
  std::int64_t next = census.anyId ? std::max(tableMax, census.maxId) : tableMax;
  next += census.withoutId;  // the last row without Id gets the highest new one
  const size_t writes = n - static_cast<size_t>(census.skipped);
  const std::int64_t held = batch->RecordCount();
  if (writes >= kDeferIndexesFrom && static_cast<std::int64_t>(writes) >= held) batch->DeferIndexes();
  // Into an empty table, rows whose Ids differ are all new: no look-up finds one.
  const bool allNew = held == 0 && census.idsUnique && ctx.idField >= 0;
  // Writing counts each row once; building the indexes again as half a row each.
  const size_t rebuild = batch->DeferredIndexes() ? n / 2 : 0;
  const int total = static_cast<int>(std::min<size_t>(n + rebuild, INT32_MAX));
  auto report = [&](size_t done) {
    if (progress) progress(static_cast<int>(std::min<size_t>(done, INT32_MAX)), total);
  };

  std::vector<TCellRef> cells;
  TRowRecord rec;
  std::exception_ptr failure;
  size_t failedRow = n;
  for (size_t k = 0; k < n && !failure; ++k) {
    const size_t r = n - 1 - k;
    if (k % 64 == 0) report(k);
    req.sheet.rows[r].Refs(cells);
    if (NothingMapped(req, cells)) continue;
    try {
      RowRecord(ctx, batchFields, r, cells, rec);
      if (ctx.idField >= 0 && std::holds_alternative<std::monostate>(rec.id)) {
        rec.id = next--;
        bool given = false;
        for (size_t i = 0; i < rec.fields.size(); ++i)
          if (rec.fields[i] == idBatchField) rec.values[i] = rec.id, given = true;
        if (!given) rec.Add(idBatchField) = rec.id;
      }
      try {
        if (batch->Write(rec.fields, rec.values, allNew))
          ++result.updated;
        else
          ++result.added;
      } catch (const EDatabaseOutOfMemory&) {
        throw;
      } catch (const EDatabaseError& e) {
        TRowError(req, r).Fail({}, -1, e.what());
      }
    } catch (const EImportError&) {
      failure = std::current_exception();
      failedRow = r;
    }
  }
  if (failure) {
    batch.reset();  // nothing stays written
    // The uppermost row whose values cannot be taken is named, also when a row below
    // failed first: it is the one to mend first.
    for (size_t r = failedRow; r-- > 0;) {
      if ((failedRow - r) % 64 == 0) report(n - r);
      req.sheet.rows[r].Refs(cells);
      if (NothingMapped(req, cells)) continue;
      try {
        RowRecord(ctx, batchFields, r, cells, rec);
      } catch (const EImportError&) {
        failure = std::current_exception();
      }
    }
    std::rethrow_exception(failure);
  }
  report(n);
  batch->Commit([&](size_t built, size_t all) { report(n + rebuild * built / std::max<size_t>(all, 1)); });
  return result;
}

}  // namespace

TImportResult ApplyImport(const TImportRequest& req, const std::function<void(int, int)>& progress) {
  try {
    const std::vector<TFieldDef> fields = ExchangeFields(req.dataDir, req.tableName);
    if (req.mapping.size() != fields.size()) throw std::logic_error("Import: mapping does not fit the table");
    RequireMappedColumn(req);
    const TImportContext ctx{req, fields, IdFieldIndex(fields),
                             QFileInfo(QString::fromStdString(req.sourcePath)).absolutePath().toStdString(),
                             req.source == TImportSource::Csv && req.sheet.separator == ';'};
    const std::string path = FindFileNoCase(
        req.dataDir, req.tableName.find('.') == std::string::npos ? req.tableName + ".db" : req.tableName);
    if (path.empty()) throw EImportError(lang.Text(kTextImportTableMissing, {req.tableName}));
    return WriteRows(ctx, path, progress);
  } catch (const std::bad_alloc&) {
    // Whether the rows were being prepared or written, or the indexes built: nothing
    // was written, and what was held for it is given back.
    throw EImportError(lang.Text(kTextImportOutOfMemory, {req.sourcePath}));
  } catch (const EDatabaseOutOfMemory&) {
    throw EImportError(lang.Text(kTextImportOutOfMemory, {req.sourcePath}));
  }
}
