#include "editor/tableexport.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "common/textfile.h"
#include "database/pictureblob.h"
#include "editor/tableexchange.h"
#include "office/csv.h"
#include "office/dbf.h"
#include "office/excel.h"
#include "office/officefile.h"
#include "office/rtf.h"
#include "office/valuetext.h"

#include <QFileInfo>

#include <cctype>
#include <cstdio>
#include <stdexcept>

std::string ExportFileName;
std::string ExportTypeName;

namespace {

const std::string kGraphicMarker = "ftGraphic_";
const std::string kMemoMarker = "ftMemo_";

TColumnType ColumnTypeOf(const TFieldDef& f) {
  switch (f.kind) {
    case TFieldKind::Integer:
    case TFieldKind::Smallint: return TColumnType::Integer;
    case TFieldKind::Float: return TColumnType::Float;
    case TFieldKind::Boolean: return TColumnType::Boolean;
    case TFieldKind::String:
    case TFieldKind::Memo:
    case TFieldKind::Graphic:
    case TFieldKind::Blob:
    case TFieldKind::Calculated: return TColumnType::Text;
  }
  return TColumnType::Text;
}

std::string DisplayText(const TFieldDef& f, const TValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return kNullText;
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return BooleanText(*b);
  if (const auto* i = std::get_if<std::int64_t>(&v))
    return f.kind == TFieldKind::Float ? GroupedFloatText(static_cast<double>(*i)) : GroupedIntegerText(*i);
  if (const auto* d = std::get_if<double>(&v))
    return f.kind == TFieldKind::Float ? GroupedFloatText(*d) : GroupedIntegerText(static_cast<std::int64_t>(*d));
  return {};
}

TCell TypedCell(const TValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return {};
}

// Side files are named from the field name; a name that could leave the folder is refused.
void CheckSideFileName(const std::string& field) {
  if (field.empty()) throw std::runtime_error(lang.Text(kTextFieldWithoutName));
  for (char c : field)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      throw std::runtime_error(lang.Text(kTextFieldNameNoFileName, {field}));
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The cell that names a side file: its full path; in a DBF file, whose text fields
// hold 254 bytes, a longer path gives the bare name (the import looks there first).
std::string SideFileCell(const std::string& folder, const std::string& name) {
  const std::string full = folder + name;
  return ExportTypeName == "DBF" && full.size() > 254 ? name : full;
}

}  // namespace

std::string ExportTypeNameOf(TOfficeType type) {
  if (type == TOfficeType::Dbf) return "DBF";
  if (type == TOfficeType::Csv) return "CSV";
  return {};
}

std::string OfficeExtension(TOfficeType type) {
  switch (type) {
    case TOfficeType::Excel: return ".xlsx";
    case TOfficeType::Rtf: return ".rtf";
    case TOfficeType::Dbf: return ".dbf";
    case TOfficeType::Csv: return ".csv";
  }
  return {};
}

TSheet ExportSheet(const TExportStaging& staging, TOfficeType type, const TGetExportText& onGetExportText,
                   const TExportProgress& progress) {
  const bool text = type == TOfficeType::Csv || type == TOfficeType::Rtf;
  TSheet sheet;
  for (const TFieldDef& f : staging.fields)
    sheet.columns.push_back({f.name, IsBlobKind(f.kind) ? TColumnType::Text : ColumnTypeOf(f)});
  const int total = static_cast<int>(staging.rows.size());
  sheet.rows.reserve(staging.rows.size());
  for (int r = 0; r < total; ++r) {
    const auto& values = staging.rows[static_cast<size_t>(r)];
    std::vector<TCell> row;
    row.reserve(values.size());
    for (size_t c = 0; c < values.size() && c < staging.fields.size(); ++c) {
      const std::string shown = DisplayText(staging.fields[c], values[c]);
      std::string t = shown;
      if (onGetExportText) onGetExportText(r, static_cast<int>(c), t);
      if (text || t != shown)
        row.emplace_back(std::move(t));
      else
        row.push_back(TypedCell(values[c]));
    }
    sheet.rows.push_back(std::move(row));
    if (progress) progress(r + 1, total);
  }
  return sheet;
}

void WriteOfficeFile(TOfficeType type, const std::string& path, const TSheet& sheet, const std::string& title) {
  switch (type) {
    case TOfficeType::Excel: WriteXlsx(path, sheet, title); break;
    case TOfficeType::Rtf: WriteRtf(path, sheet, title); break;
    case TOfficeType::Dbf: WriteDbf(path, sheet); break;
    case TOfficeType::Csv: WriteCsv(path, sheet); break;
  }
}

TTableExport::TTableExport(std::string dataDir) : dataDir_(std::move(dataDir)) {
  extable_.Close();
  extable_.SetDatabaseName(dataDir_);
}

TTableExport::~TTableExport() {
  try {
    Finish();
  } catch (...) {
  }
}

const TExportStaging& TTableExport::Stage(const std::string& tableName) {
  Finish();
  extable_.SetTableName(tableName);
  staging_.tableName = tableName;
  staging_.fields = ExchangeFields(dataDir_, tableName);
  extable_.Open();
  extable_.DisableControls();
  std::vector<TField*> fields;
  for (const TFieldDef& f : staging_.fields) fields.push_back(&extable_.FieldByName(f.name));
  for (extable_.First(); !extable_.Eof(); extable_.Next()) {
    std::vector<TValue> row;
    for (TField* f : fields) {
      if (IsBinaryKind(f->Kind()))
        row.emplace_back(kGraphicMarker + f->FieldName());
      else if (f->Kind() == TFieldKind::Memo)
        row.emplace_back(kMemoMarker + f->FieldName());
      else
        row.push_back(f->Value());
    }
    staging_.rows.push_back(std::move(row));
  }
  extable_.EnableControls();
  extable_.First();
  locatedRow_ = -1;
  return staging_;
}

void TTableExport::Finish() {
  extable_.Close();
  staging_ = {};
  sideFiles_.Remove();
}

void TTableExport::Write(TOfficeType type, const std::string& path, const TExportProgress& progress) {
  sideFiles_.Remove();
  // What an export that was killed left in the folders (its writer is gone) goes
  // first: nothing else would ever take it away.
  const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
  RemoveDeadWritersTemporaries(folder);
  if (!ExportFileName.empty()) {
    const std::string sideFolder = QFileInfo(QString::fromStdString(ExportFileName)).absolutePath().toStdString();
    if (sideFolder != folder) RemoveDeadWritersTemporaries(sideFolder);
  }
  try {
    const TSheet sheet = ExportSheet(
        staging_, type, [this](int r, int c, std::string& t) { GetExportText(r, c, t); }, progress);
    // A failure up to here leaves the destination as it was: the side files are still
    // temporary files.
    if (type == TOfficeType::Dbf) {
      // The table and its code page join the batch: one flush for all files, and the
      // table is named last, so a table under its name means the export is whole.
      sideFiles_.Add(DbfCodePagePath(path), kDbfCodePage);
      sideFiles_.Add(path, DbfBytes(path, sheet));
      sideFiles_.Sync();
      sideFiles_.Commit();
    } else {
      sideFiles_.Sync();
      WriteOfficeFile(type, path, sheet, staging_.tableName);
      try {
        sideFiles_.Commit();
      } catch (...) {
        std::remove(path.c_str());
        throw;
      }
    }
  } catch (...) {
    // A failed export takes back all it wrote at once, not when the dialog closes: on a
    // full disk its files would keep the disk full meanwhile.
    sideFiles_.Remove();
    throw;
  }
  // Written: no longer this export's to take back.
  sideFiles_.Release();
}

void TTableExport::GetExportText(int row, int /*col*/, std::string& text) {
  const bool picture = text.find(kGraphicMarker) != std::string::npos;
  const bool memo = !picture && text.find(kMemoMarker) != std::string::npos;
  if (!picture && !memo) return;
  if (ExportFileName.empty()) throw std::runtime_error(lang.Text(kTextNoExportFile));
  if (folderOf_ != ExportFileName) {
    folder_ = QFileInfo(QString::fromStdString(ExportFileName)).absolutePath().toStdString() + "/";
    folderOf_ = ExportFileName;
  }
  const std::string& folder = folder_;

  // The record of the staged row, by its Id.
  const auto& values = staging_.rows.at(static_cast<size_t>(row));
  TValue idValue;
  for (size_t c = 0; c < staging_.fields.size(); ++c)
    if (AsciiIEquals(staging_.fields[c].name, "Id")) idValue = values[c];
  if (std::holds_alternative<std::monostate>(idValue))
    throw std::runtime_error(lang.Text(kTextSideFileWithoutId, {std::to_string(row + 2)}));
  // The cells of a row come one after the other, and the rows in the table's order:
  // the record is mostly the current one or the next.
  TField& idField = extable_.FieldByName("Id");
  auto here = [&] {
    return !extable_.Eof() && !idField.IsNull() && idField.AsInteger() == std::get<std::int64_t>(idValue);
  };
  if (!std::holds_alternative<std::int64_t>(idValue) || !here()) {
    if (row == locatedRow_ + 1 && !extable_.Eof()) extable_.Next();
    if (!std::holds_alternative<std::int64_t>(idValue) || !here())
      if (!extable_.Locate("ID", idValue))
        throw std::runtime_error(lang.Text(kTextRecordMissing, {CellText(TypedCell(idValue))}));
  }
  locatedRow_ = row;
  const std::string id = std::to_string(extable_.FieldByName("Id").AsInteger());
  const std::string fieldName = Trimmed(text.substr(text.find('_') + 1));
  CheckSideFileName(fieldName);
  TField& field = extable_.FieldByName(fieldName);

  if (picture) {
    if (field.IsNull() || field.AsBytes().empty()) {
      text.clear();
      return;
    }
    const TPictureBlob pic = ReadPictureBlob(field.AsBytes());
    std::string ext;
    if (pic.className == "TBitmap")
      ext = ".bmp";
    else if (pic.className == "TGIFImage")
      ext = ".gif";
    else if (pic.className == "TJPEGImage")
      ext = ".jpg";
    else
      return;  // no file for other kinds; the marker stays
    const std::string name = fieldName + "_" + id + ext;
    sideFiles_.Add(folder + name, pic.data);
    text = SideFileCell(folder, name);
    return;
  }
  text = field.IsNull() ? std::string() : field.AsString();
  if (ExportTypeName == "CSV") text = MemoToCsv(text);
  if (ExportTypeName == "DBF") {
    const std::string name = fieldName + "_" + id + ".txt";
    sideFiles_.Add(folder + name, text);
    text = SideFileCell(folder, name);
  }
}
