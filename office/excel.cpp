#include "office/excel.h"

#include "common/scopeexit.h"
#include "common/ziparchive.h"
#include "office/officefile.h"

#include <QXmlStreamReader>

#include <freexl.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>

namespace {

// ------------------------------------------------------------------ writing

void Check(lxw_error e, const std::string& path, const std::string& where) {
  if (e != LXW_NO_ERROR)
    throw EOfficeError("Die Datei \"" + path + "\" kann nicht geschrieben werden (" + where + "): " + lxw_strerror(e));
}

std::string SafeSheetName(std::string name) {
  for (char& c : name)
    if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos) c = '_';
  if (name.empty()) name = "Tabelle";
  if (name.size() > 31) name.resize(31);
  return name;
}

// A text that holds Excel's escape form itself ("_x000D_") keeps it by escaping its
// "_" ("_x005F_"), as Excel does; libxlsxwriter escapes only control characters.
std::string ProtectEscapeLookalikes(const std::string& s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
        std::all_of(s.begin() + static_cast<long>(i) + 2, s.begin() + static_cast<long>(i) + 6,
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
      out += "_x005F_";
      continue;
    }
    out += s[i];
  }
  return out;
}

// ------------------------------------------------------------------ reading .xlsx

// Reads one entry of the archive whole; false when the archive has no such entry.
bool ReadZipEntry(TZipReader& zip, const std::string& name, std::string& out, const std::string& path) {
  if (!zip.Contains(name)) return false;
  if (!zip.ReadEntry(name, out))
    throw EOfficeError("Die Datei \"" + path + "\" ist beschädigt (" + name + ": " + zip.LastError() + ").");
  return true;
}

// Excel's escapes of characters XML cannot carry: _x000D_ is CR; _x005F_ a "_".
std::string DecodeXmlEscapes(const QString& s) {
  if (!s.contains(QLatin1String("_x"))) return s.toStdString();
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == QLatin1Char('_') && i + 6 < s.size() && s[i + 1] == QLatin1Char('x') && s[i + 6] == QLatin1Char('_')) {
      bool ok = false;
      const uint code = s.mid(i + 2, 4).toUInt(&ok, 16);
      if (ok) {
        out += QChar(static_cast<char16_t>(code));
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
  return out.toStdString();
}

void XmlError(const QXmlStreamReader& x, const std::string& path, const char* entry) {
  if (x.hasError())
    throw EOfficeError("Die Datei \"" + path + "\" ist beschädigt (" + entry + ": " + x.errorString().toStdString() + ").");
}

std::vector<std::string> SharedStrings(const std::string& xml, const std::string& path) {
  std::vector<std::string> out;
  QXmlStreamReader x(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
  QString cur;
  int phonetic = 0;
  bool inItem = false;
  while (!x.atEnd()) {
    x.readNext();
    if (x.isStartElement()) {
      if (x.name() == QLatin1String("si")) {
        inItem = true;
        cur.clear();
      } else if (x.name() == QLatin1String("rPh")) {
        ++phonetic;
      } else if (x.name() == QLatin1String("t") && inItem && phonetic == 0) {
        cur += x.readElementText();
      }
    } else if (x.isEndElement()) {
      if (x.name() == QLatin1String("si")) {
        out.push_back(DecodeXmlEscapes(cur));
        inItem = false;
      } else if (x.name() == QLatin1String("rPh")) {
        --phonetic;
      }
    }
  }
  XmlError(x, path, "sharedStrings");
  return out;
}

// The zip entry of the workbook's first sheet.
std::string FirstSheetEntry(TZipReader& zf, const std::string& path) {
  std::string workbook, rels;
  QString relId;
  if (ReadZipEntry(zf, "xl/workbook.xml", workbook, path)) {
    QXmlStreamReader x(QByteArray::fromRawData(workbook.data(), static_cast<qsizetype>(workbook.size())));
    while (!x.atEnd() && relId.isEmpty()) {
      x.readNext();
      if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
        for (const auto& a : x.attributes())
          if (a.name() == QLatin1String("id")) relId = a.value().toString();
      }
    }
  }
  if (!relId.isEmpty() && ReadZipEntry(zf, "xl/_rels/workbook.xml.rels", rels, path)) {
    QXmlStreamReader x(QByteArray::fromRawData(rels.data(), static_cast<qsizetype>(rels.size())));
    while (!x.atEnd()) {
      x.readNext();
      if (x.isStartElement() && x.name() == QLatin1String("Relationship") &&
          x.attributes().value(QLatin1String("Id")) == relId) {
        std::string target = x.attributes().value(QLatin1String("Target")).toString().toStdString();
        if (!target.empty() && target[0] == '/') return target.substr(1);
        return "xl/" + target;
      }
    }
  }
  return "xl/worksheets/sheet1.xml";
}

// "BC12" -> column 54 (zero-based); -1 when the reference has no letters.
int ColumnOfRef(QStringView ref) {
  int col = 0, letters = 0;
  for (QChar ch : ref) {
    const char16_t c = ch.toUpper().unicode();
    if (c < u'A' || c > u'Z') break;
    col = col * 26 + (c - u'A' + 1);
    if (++letters > 3) return -1;
  }
  return letters ? col - 1 : -1;
}

bool BlankRow(const std::vector<TCell>& row) {
  for (const TCell& c : row) {
    if (std::holds_alternative<std::monostate>(c)) continue;
    if (const auto* s = std::get_if<std::string>(&c); s && s->empty()) continue;
    return false;
  }
  return true;
}

// Turns a grid of rows (first one the header) into a sheet.
TSheet SheetOfGrid(std::vector<std::pair<int, std::vector<TCell>>> grid, const std::string& path) {
  TSheet sheet;
  size_t width = 0;
  for (const auto& [r, cells] : grid) width = std::max(width, cells.size());
  // Every row is made as wide as the widest one.
  CheckSheetSize(grid.size(), width, path);
  bool header = true;
  for (auto& [r, cells] : grid) {
    cells.resize(width);
    if (BlankRow(cells)) continue;
    if (header) {
      for (size_t c = 0; c < width; ++c) {
        std::string name = CellText(cells[c]);
        if (name.empty()) name = "Spalte " + ColumnLetters(static_cast<int>(c));
        sheet.columns.push_back({name, TColumnType::Text});
      }
      header = false;
      continue;
    }
    sheet.rows.push_back(std::move(cells));
    sheet.fileRows.push_back(r);
  }
  return sheet;
}

// ------------------------------------------------------------------ reading .xls

struct TXlsClose {
  void operator()(const void* h) const { freexl_close(h); }
};

}  // namespace

void WriteXlsx(const std::string& path, const TSheet& sheet, const std::string& sheetName) {
  TTempBeside temp(path, ".xlsx");
  lxw_workbook* wb = workbook_new(temp.Path().c_str());
  if (!wb) throw EOfficeError("Die Datei \"" + path + "\" kann nicht angelegt werden.");
  // A workbook given up halfway is still closed (libxlsxwriter frees it there).
  ScopeExit closeOnError{[wb] { workbook_close(wb); }};
  lxw_worksheet* ws = workbook_add_worksheet(wb, SafeSheetName(sheetName).c_str());
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* wrap = workbook_add_format(wb);
  format_set_text_wrap(wrap);
  format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
  if (!ws || !bold || !wrap) throw EOfficeError("Die Datei \"" + path + "\" kann nicht angelegt werden.");
  if (sheet.rows.size() + 1 > LXW_ROW_MAX)
    throw EOfficeError("Die Tabelle hat zu viele Zeilen für eine Excel-Datei.");
  for (size_t c = 0; c < sheet.columns.size(); ++c)
    Check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), sheet.columns[c].name.c_str(), bold), path,
          "Kopfzeile");
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    for (size_t c = 0; c < row.size() && c < sheet.columns.size(); ++c) {
      const lxw_row_t xr = static_cast<lxw_row_t>(r + 1);
      const lxw_col_t xc = static_cast<lxw_col_t>(c);
      const std::string where = "Zeile " + std::to_string(r + 2) + ", Spalte \"" + sheet.columns[c].name + "\"";
      const TCell& cell = row[c];
      if (const auto* d = std::get_if<double>(&cell)) {
        if (std::isfinite(*d)) Check(worksheet_write_number(ws, xr, xc, *d, nullptr), path, where);
      } else if (const auto* b = std::get_if<bool>(&cell)) {
        Check(worksheet_write_boolean(ws, xr, xc, *b ? 1 : 0, nullptr), path, where);
      } else if (const auto* s = std::get_if<std::string>(&cell)) {
        if (s->empty()) continue;
        const bool multiLine = s->find('\n') != std::string::npos || s->find('\r') != std::string::npos;
        Check(worksheet_write_string(ws, xr, xc, ProtectEscapeLookalikes(*s).c_str(), multiLine ? wrap : nullptr),
              path, where);
      }
    }
  }
  closeOnError.Dismiss();
  Check(workbook_close(wb), path, "Abschluss");
  temp.Commit();
}

TSheet ReadXlsx(const std::string& path) {
  TZipReader zf;
  if (!zf.Open(path)) throw EOfficeError("Die Datei \"" + path + "\" ist keine lesbare Excel-Datei.");
  std::vector<std::string> strings;
  std::string xml;
  if (ReadZipEntry(zf, "xl/sharedStrings.xml", xml, path)) strings = SharedStrings(xml, path);
  const std::string entry = FirstSheetEntry(zf, path);
  if (!ReadZipEntry(zf, entry, xml, path))
    throw EOfficeError("Die Datei \"" + path + "\" enthält kein Tabellenblatt.");

  std::vector<std::pair<int, std::vector<TCell>>> grid;
  QXmlStreamReader x(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
  int rowNo = 0;
  while (!x.atEnd()) {
    x.readNext();
    if (!x.isStartElement()) continue;
    if (x.name() == QLatin1String("row")) {
      bool ok = false;
      const int r = x.attributes().value(QLatin1String("r")).toInt(&ok);
      rowNo = ok ? r : rowNo + 1;
      grid.emplace_back(rowNo, std::vector<TCell>());
    } else if (x.name() == QLatin1String("c") && !grid.empty()) {
      auto& cells = grid.back().second;
      const auto attrs = x.attributes();
      int col = ColumnOfRef(attrs.value(QLatin1String("r")));
      if (col < 0) col = static_cast<int>(cells.size());
      if (col > 16383) throw EOfficeError("Die Datei \"" + path + "\" ist beschädigt (Spalte).");
      const QString type = attrs.value(QLatin1String("t")).toString();
      QString value;
      bool hasValue = false;
      // The cell's children: <v>, <is><t>, <f>.
      while (!x.atEnd()) {
        x.readNext();
        if (x.isEndElement() && x.name() == QLatin1String("c")) break;
        if (x.isStartElement() && (x.name() == QLatin1String("v") || x.name() == QLatin1String("t"))) {
          value += x.readElementText();
          hasValue = true;
        }
      }
      TCell cell;
      if (hasValue) {
        if (type == QLatin1String("s")) {
          bool ok = false;
          const qulonglong i = value.toULongLong(&ok);
          if (!ok || i >= strings.size())
            throw EOfficeError("Die Datei \"" + path + "\" ist beschädigt (Text in Zeile " + std::to_string(rowNo) + ").");
          cell = strings[i];
        } else if (type == QLatin1String("b")) {
          cell = value.trimmed() == QLatin1String("1") || value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        } else if (type.isEmpty() || type == QLatin1String("n")) {
          bool ok = false;
          const double d = value.trimmed().toDouble(&ok);
          if (ok) cell = d;
          else cell = DecodeXmlEscapes(value);
        } else {
          cell = DecodeXmlEscapes(value);  // inlineStr, str, e, d
        }
      }
      // Cells without a value (only formatted) take no room.
      if (!hasValue) continue;
      if (cells.size() <= static_cast<size_t>(col)) cells.resize(static_cast<size_t>(col) + 1);
      cells[static_cast<size_t>(col)] = std::move(cell);
    }
  }
  XmlError(x, path, entry.c_str());
  return SheetOfGrid(std::move(grid), path);
}

TSheet ReadXls(const std::string& path) {
  const void* raw = nullptr;
  const int rc = freexl_open(path.c_str(), &raw);
  std::unique_ptr<const void, TXlsClose> h(raw);
  if (rc != FREEXL_OK || !raw) throw EOfficeError("Die Datei \"" + path + "\" ist keine lesbare Excel-Datei.");
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_select_active_worksheet(raw, 0) != FREEXL_OK || freexl_worksheet_dimensions(raw, &rows, &cols) != FREEXL_OK)
    throw EOfficeError("Die Datei \"" + path + "\" enthält kein lesbares Tabellenblatt.");
  CheckSheetSize(rows, cols, path);
  std::vector<std::pair<int, std::vector<TCell>>> grid;
  for (unsigned int r = 0; r < rows; ++r) {
    std::vector<TCell> cells(cols);
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v{};
      if (freexl_get_cell_value(raw, r, c, &v) != FREEXL_OK)
        throw EOfficeError("Die Datei \"" + path + "\" ist beschädigt (Zeile " + std::to_string(r + 1) + ").");
      switch (v.type) {
        case FREEXL_CELL_INT: cells[c] = static_cast<double>(v.value.int_value); break;
        case FREEXL_CELL_DOUBLE: cells[c] = v.value.double_value; break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          if (v.value.text_value) cells[c] = std::string(v.value.text_value);
          break;
        default: break;
      }
    }
    grid.emplace_back(static_cast<int>(r) + 1, std::move(cells));
  }
  return SheetOfGrid(std::move(grid), path);
}

TSheet ReadExcel(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  if (in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("PK\x03\x04", 4)) return ReadXlsx(path);
  if (in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("\xD0\xCF\x11\xE0", 4)) return ReadXls(path);
  if (!in && in.gcount() == 0 && !std::ifstream(path)) throw EOfficeError("Die Datei \"" + path + "\" kann nicht gelesen werden.");
  throw EOfficeError("Die Datei \"" + path + "\" ist keine Excel-Datei.");
}
