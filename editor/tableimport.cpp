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
#include <iterator>
#include <set>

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

bool IsEmptyCell(const TCell& c) {
  if (std::holds_alternative<std::monostate>(c)) return true;
  const auto* s = std::get_if<std::string>(&c);
  return s && Trim(*s).empty();
}

bool IsNullWord(const TCell& c) {
  const auto* s = std::get_if<std::string>(&c);
  return s && Trim(*s) == kNullText;
}

// The value a plain field takes from a cell.
TValue PlainValue(const TFieldDef& f, const TCell& cell, bool germanPoints, const TRowError& err, int col) {
  if (IsEmptyCell(cell) || IsNullWord(cell)) return std::monostate{};
  const auto* text = std::get_if<std::string>(&cell);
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
      if (!d) err.Fail(f.name, col, lang.Text(kTextCellNoNumberText, {*text}));
      if (f.kind == TFieldKind::Float) return *d;
      if (*d != std::floor(*d) || std::fabs(*d) > 2147483647.0)
        err.Fail(f.name, col, lang.Text(kTextCellNoWholeNumber, {CellText(cell)}));
      return static_cast<std::int64_t>(*d);
    }
    case TFieldKind::Boolean: {
      if (const auto* b = std::get_if<bool>(&cell)) return *b;
      if (const auto* n = std::get_if<double>(&cell)) {
        if (*n == 0 || *n == 1) return *n == 1;
        err.Fail(f.name, col, lang.Text(kTextCellNoTruthValue, {CellText(cell)}));
      }
      const auto b = ParseBooleanText(*text);
      if (!b) err.Fail(f.name, col, lang.Text(kTextCellNoTruthValue, {*text}));
      return *b;
    }
    case TFieldKind::String:
    case TFieldKind::Memo:
    case TFieldKind::Graphic:
    case TFieldKind::Blob:
    case TFieldKind::Calculated: return CellText(cell);
  }
  return CellText(cell);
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
  switch (source) {
    case TImportSource::Excel: return ReadExcel(path, ProgramDir, progress);
    case TImportSource::Dbf: return ReadDbf(path, progress);
    case TImportSource::Csv: return ReadCsv(path, progress);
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

// The records to write, in the file's order.
struct TPreparedRows {
  std::vector<TRecordWrite> writes;
  std::vector<TValue> ids;         // the Id of writes[k], null when the row has none
  std::vector<size_t> sheetRowOf;  // writes[k] comes from sheet row sheetRowOf[k]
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

// The Ids the table holds.
std::set<std::int64_t> ExistingIds(const TImportRequest& req) {
  std::set<std::int64_t> existing;
  TTable t;
  t.SetDatabaseName(req.dataDir);
  t.SetTableName(req.tableName);
  t.Open();
  TField& id = t.FieldByName("Id");
  for (t.First(); !t.Eof(); t.Next())
    if (!id.IsNull()) existing.insert(id.AsInteger());
  t.Close();
  return existing;
}

const TCell& CellOf(const std::vector<TCell>& row, int col) {
  static const TCell empty;
  return col >= 0 && static_cast<size_t>(col) < row.size() ? row[static_cast<size_t>(col)] : empty;
}

// The value field f takes from its cell, added to the write; a field whose cell gives
// nothing to write keeps its value. id receives the row's Id.
void AddFieldValue(const TImportContext& ctx, size_t f, const TCell& cell, const TRowError& err, TRecordWrite& w,
                   TValue& id) {
  const TImportRequest& req = ctx.req;
  const int col = req.mapping[f];
  const TFieldDef& def = ctx.fields[f];
  try {
    if (IsBinaryKind(def.kind)) {
      // A picture comes from the side file the cell names; otherwise it stays.
      if (IsEmptyCell(cell)) return;
      const auto file = ResolveSideFile(CellText(cell), ctx.folder);
      if (!file) return;
      const std::string blob = PictureBlobFromFileData(ReadFileWhole(*file, kMaxSideFile));
      if (blob.empty() || PictureBlobImage(blob, kViewedPictureBox).isNull())
        err.Fail(def.name, col, lang.Text(kTextSideFileNoPicture, {*file}));
      w.values.emplace_back(def.name, blob);
    } else if (def.kind == TFieldKind::Memo) {
      std::string text = IsEmptyCell(cell) ? std::string() : CellText(cell);
      // Only CSV files carry memo line breaks as "°" and "^".
      if (req.source == TImportSource::Csv) text = MemoFromCsv(text);
      if (req.source == TImportSource::Dbf && !text.empty() && text.find_first_of("\r\n") == std::string::npos)
        if (const auto file = ResolveSideFile(text, ctx.folder))
          text = LegacyTextToUtf8(ReadFileWhole(*file, kMaxSideFile));
      w.values.emplace_back(def.name, text.empty() ? TValue{} : TValue{text});
    } else {
      TValue v = PlainValue(def, cell, ctx.germanPoints, err, col);
      if (static_cast<int>(f) == ctx.idField) id = v;
      w.values.emplace_back(def.name, std::move(v));
    }
  } catch (const EImportError&) {
    throw;
  } catch (const std::exception& e) {
    err.Fail(def.name, col, e.what());
  }
}

// Every row of the file as a record to write; rows with nothing in the mapped columns
// are counted as skipped.
TPreparedRows PrepareRows(const TImportContext& ctx, int total, const std::function<void(int, int)>& progress,
                          TImportResult& result) {
  const TImportRequest& req = ctx.req;
  TPreparedRows rows;
  for (size_t r = 0; r < req.sheet.rows.size(); ++r) {
    const auto& row = req.sheet.rows[r];
    const TRowError err(req, r);
    if (progress && r % 64 == 0) progress(static_cast<int>(r), total);
    // A row with nothing in the mapped columns is no record.
    if (std::all_of(req.mapping.begin(), req.mapping.end(), [&](int col) { return IsEmptyCell(CellOf(row, col)); })) {
      ++result.skipped;
      continue;
    }
    rows.writes.emplace_back();
    rows.ids.emplace_back();
    rows.sheetRowOf.push_back(r);
    for (size_t f = 0; f < ctx.fields.size(); ++f) {
      const int col = req.mapping[f];
      if (col < 0) continue;  // no column: the field keeps its value
      AddFieldValue(ctx, f, CellOf(row, col), err, rows.writes.back(), rows.ids.back());
    }
  }
  return rows;
}

// Rows without Id get new ones above every Id of the table and the file.
void AssignNewIds(const TImportContext& ctx, const std::set<std::int64_t>& existing, TPreparedRows& rows) {
  std::vector<TValue>& ids = rows.ids;
  std::int64_t next = existing.empty() ? 0 : *existing.rbegin();
  for (const TValue& v : ids)
    if (const auto* i = std::get_if<std::int64_t>(&v)) next = std::max(next, *i);
  for (size_t r = 0; r < ids.size(); ++r)
    if (std::holds_alternative<std::monostate>(ids[r])) {
      ids[r] = ++next;
      auto& vals = rows.writes[r].values;
      vals.erase(std::remove_if(vals.begin(), vals.end(), [](const auto& p) { return AsciiIEquals(p.first, "Id"); }),
                 vals.end());
      vals.emplace_back(ctx.fields[static_cast<size_t>(ctx.idField)].name, ids[r]);
    }
}

// Counts, in the order of writing, the records that replace one of the table or of an
// earlier write, and the new ones.
void CountUpdatedAndAdded(const std::vector<TValue>& ids, std::set<std::int64_t> seen, TImportResult& result) {
  const size_t n = ids.size();
  for (size_t k = 0; k < n; ++k) {
    const TValue& id = ids[n - 1 - k];
    const auto* i = std::get_if<std::int64_t>(&id);
    if (i && seen.count(*i))
      ++result.updated;
    else
      ++result.added;
    if (i) seen.insert(*i);
  }
}

// Writes the records in one transaction; a failed write names its row of the file.
void WriteRows(const TImportRequest& req, TPreparedRows& rows, int total,
               const std::function<void(int, int)>& progress) {
  const size_t rowCount = req.sheet.rows.size();
  const size_t n = rows.writes.size();
  // The file's last row first, so that of two rows with the same Id the upper one stays.
  std::vector<TRecordWrite> ordered(std::make_move_iterator(rows.writes.rbegin()),
                                    std::make_move_iterator(rows.writes.rend()));
  const std::string path =
      FindFileNoCase(req.dataDir, req.tableName.find('.') == std::string::npos ? req.tableName + ".db" : req.tableName);
  if (path.empty()) throw EImportError(lang.Text(kTextImportTableMissing, {req.tableName}));
  try {
    WriteRecordsAtomic(path, "Id", ordered, [&](size_t done) {
      if (progress)
        progress(static_cast<int>(std::min<size_t>(rowCount + done * rowCount / std::max<size_t>(n, 1), INT32_MAX)),
                 total);
    });
  } catch (const ERecordWriteError& e) {
    TRowError(req, rows.sheetRowOf[n - 1 - static_cast<size_t>(e.Index())]).Fail({}, -1, e.what());
  }
}

}  // namespace

TImportResult ApplyImport(const TImportRequest& req, const std::function<void(int, int)>& progress) {
  const std::vector<TFieldDef> fields = ExchangeFields(req.dataDir, req.tableName);
  if (req.mapping.size() != fields.size()) throw std::logic_error("Import: mapping does not fit the table");
  RequireMappedColumn(req);
  const TImportContext ctx{req, fields, IdFieldIndex(fields),
                           QFileInfo(QString::fromStdString(req.sourcePath)).absolutePath().toStdString(),
                           req.source == TImportSource::Csv && req.sheet.separator == ';'};
  const std::set<std::int64_t> existing = ctx.idField >= 0 ? ExistingIds(req) : std::set<std::int64_t>{};

  TImportResult result;
  // Preparing and writing each count once.
  const int total = static_cast<int>(std::min<size_t>(req.sheet.rows.size() * 2, INT32_MAX));
  TPreparedRows rows = PrepareRows(ctx, total, progress, result);
  if (ctx.idField >= 0) AssignNewIds(ctx, existing, rows);
  CountUpdatedAndAdded(rows.ids, existing, result);
  WriteRows(req, rows, total, progress);
  return result;
}
