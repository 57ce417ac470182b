/*
 * Writes a sheet as an .xlsx workbook with libxlsxwriter, into a temporary file beside the target
 * that is committed only after every write and the close have succeeded. Reading .xlsx opens the
 * zip archive and parses the shared strings first, because sheet cells refer to them by index. It
 * then finds the first sheet's part through the workbook and its relations and streams that part
 * through expat into a handler that keeps non-blank rows with their row numbers. SheetOfGrid turns
 * the first non-blank row into column names. Limits on part size, rows and cells are checked while
 * the data streams in. .xls files are read either in this process through freexl or through a
 * helper, and ReadExcel chooses the reader by the file's first four bytes.
 */
#include "office/excel.h"

#include "common/lang.h"
#include "common/scopeexit.h"
#include "common/ziparchive.h"
#include "office/officefile.h"
#include "office/xlshelper.h"

#include <QXmlStreamReader>

#include <expat.h>

#include <freexl.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>

namespace {

// ------------------------------------------------------------------ writing

void Check(lxw_error e, const std::string& path, const std::string& where) {
  // Turns any libxlsxwriter error into EOfficeError naming the file, the place and the library's
  // own error text.
  if (e != LXW_NO_ERROR) throw EOfficeError(lang.Text(kTextXlsxNotWritten, {path, where, lxw_strerror(e)}));
}

// Replaces each character that Excel refuses in sheet names, names an empty sheet, and cuts the
// name to 31 bytes.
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
    // Only "_x" followed by four hex digits and "_" is escaped. In "_x000D_" the leading "_"
    // becomes "_x005F_" and "x000D_" follows unchanged, giving "_x005F_x000D_", which reads back
    // as the original text.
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

// The largest part of a workbook read (a sheet or its shared strings), unpacked: a
// few hundred kilobytes of zip can unpack to gigabytes of blanks.
constexpr std::uint64_t kMaxPartBytes = 256ull << 20;
// The most rows a sheet can have; a file claiming more is no workbook of any program.
constexpr std::uint64_t kMaxXlsxRows = 1048576;
// Workbook and relations: small lists.
constexpr std::uint64_t kMaxIndexBytes = 16ull << 20;

// Reads one entry of the archive whole; false when the archive has no such entry.
bool ReadZipEntry(TZipReader& zip, const std::string& name, std::string& out, const std::string& path) {
  if (!zip.Contains(name)) return false;
  // Index parts are capped at kMaxIndexBytes; a failed read is reported as a damaged part.
  if (!zip.ReadEntry(name, out, kMaxIndexBytes))
    throw EOfficeError(lang.Text(kTextFilePartDamaged, {path, name, zip.LastError()}));
  return true;
}

// Excel's escapes of characters XML cannot carry: _x000D_ is CR; _x005F_ a "_".
std::string DecodeXmlEscapes(const QString& s) {
  if (!s.contains(QLatin1String("_x"))) return s.toStdString();
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    // "_x" plus four characters that toUInt reads as hex becomes one UTF-16 unit, e.g. "a_x000D_b"
    // gives "a", CR, "b". Anything else is copied one character at a time.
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

// "BC12" -> column 54 (zero-based); -1 when the reference has no letters.
int ColumnOfRef(QStringView ref) {
  // Base 26 with A = 1: "BC" gives 2 * 26 + 3 = 55, and the result is 54 because it is zero-based.
  // Reading stops at the first non-letter; more than three letters gives -1.
  int col = 0, letters = 0;
  for (QChar ch : ref) {
    const char16_t c = ch.toUpper().unicode();
    if (c < u'A' || c > u'Z') break;
    col = col * 26 + (c - u'A' + 1);
    if (++letters > 3) return -1;
  }
  return letters ? col - 1 : -1;
}

// Only empty cells and empty texts count as blank; a 0 or a false is content.
bool BlankRow(const std::vector<TCell>& row) {
  for (const TCell& c : row) {
    if (std::holds_alternative<std::monostate>(c)) continue;
    if (const auto* s = std::get_if<std::string>(&c); s && s->empty()) continue;
    return false;
  }
  return true;
}

[[noreturn]] void TooLarge(const std::string& path, const std::string& why) {
  throw EOfficeError(lang.Text(kTextFileTooLargeToRead, {path, why}));
}

// An XML part of the archive through expat, block by block: memory stays with what
// the handler keeps, whatever the part's size. Handler: Start(local name, attributes),
// End(local name), Text(data, length); element names without their namespace. An
// exception of the handler stops the parse and passes on.
template <class Handler>
void ParsePart(TZipReader& zf, const std::string& entry, const std::string& path, Handler& h,
               const TReadProgress& progress) {
  // The size comes from the archive's entry list and stays 0 when the entry is not listed. It
  // feeds only the early limit check and the progress total.
  std::uint64_t size = 0;
  for (const TZipEntryInfo& e : zf.Entries())
    if (e.name == entry) size = e.size;
  if (size > kMaxPartBytes) TooLarge(path, lang.Text(kTextPartTooLarge, {entry, std::to_string(kMaxPartBytes >> 20)}));
  // Shared with the C callbacks through the parser's user data: the handler, the parser so a
  // callback can stop it, and the first exception caught.
  struct TState {
    Handler* h;
    XML_Parser parser;
    std::exception_ptr error;
  };
  // With namespaces on, names arrive as namespace, separator "\x01", local name. local keeps what
  // follows the last separator, so an element matches by its local name whatever prefix the file
  // uses.
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  if (!parser) throw std::bad_alloc();
  ScopeExit freeParser{[parser] { XML_ParserFree(parser); }};
  TState st{&h, parser, nullptr};
  static constexpr auto local = [](const XML_Char* name) {
    const char* sep = std::strrchr(name, '\x01');
    return std::string_view(sep ? sep + 1 : name);
  };
  XML_SetUserData(parser, &st);
  XML_SetElementHandler(
      parser,
      [](void* ud, const XML_Char* name, const XML_Char** attrs) {
        auto* s = static_cast<TState*>(ud);
        // Once an exception is recorded, later callbacks do nothing, so only the first one is
        // kept.
        if (s->error) return;
        try {
          s->h->Start(local(name), attrs);
        } catch (...) {
          s->error = std::current_exception();
          XML_StopParser(s->parser, XML_FALSE);
        }
      },
      [](void* ud, const XML_Char* name) {
        auto* s = static_cast<TState*>(ud);
        if (s->error) return;
        try {
          s->h->End(local(name));
        } catch (...) {
          s->error = std::current_exception();
          XML_StopParser(s->parser, XML_FALSE);
        }
      });
  XML_SetCharacterDataHandler(parser, [](void* ud, const XML_Char* text, int len) {
    auto* s = static_cast<TState*>(ud);
    if (s->error) return;
    try {
      s->h->Text(text, static_cast<std::size_t>(len));
    } catch (...) {
      s->error = std::current_exception();
      XML_StopParser(s->parser, XML_FALSE);
    }
  });
  // A workbook part never has a document type: no entities to expand.
  XML_SetStartDoctypeDeclHandler(parser, [](void* ud, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Stopping makes XML_Parse fail with XML_ERROR_ABORTED, which feed reports as a refused
    // document type.
    XML_StopParser(static_cast<TState*>(ud)->parser, XML_FALSE);
  });
  std::uint64_t done = 0, reported = 0;
  std::string xmlError;
  // Hands one block to expat and does nothing after the first failure. A handler's exception is
  // rethrown at once; an XML error is kept as text with its line number and raised after the
  // reading ends.
  auto feed = [&](const char* p, std::size_t n, bool last) {
    if (!xmlError.empty() || st.error) return;
    if (XML_Parse(parser, p, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      if (st.error) std::rethrow_exception(st.error);
      const XML_Error code = XML_GetErrorCode(parser);
      const std::string reason = code == XML_ERROR_ABORTED ? lang.Text(kTextXmlDoctypeRefused) : XML_ErrorString(code);
      xmlError = lang.Text(kTextXmlErrorAtLine, {reason, std::to_string(XML_GetCurrentLineNumber(parser))});
    }
    done += n;
    // Progress after each 256 KiB of unpacked XML, e.g. after every fourth block of 64 KiB.
    if (done - reported >= (256u << 10)) {
      reported = done;
      ReportReadProgress(progress, static_cast<long long>(done), static_cast<long long>(size));
    }
  };
  const bool ok = zf.ReadEntryBlocks(entry, kMaxPartBytes, [&](const char* p, std::size_t n) { feed(p, n, false); });
  if (!ok) throw EOfficeError(lang.Text(kTextFilePartDamaged, {path, entry, zf.LastError()}));
  // A last empty call with isFinal set ends the document, so an element never closed is reported
  // as an XML error.
  feed("", 0, true);
  if (st.error) std::rethrow_exception(st.error);
  if (!xmlError.empty()) throw EOfficeError(lang.Text(kTextFilePartDamaged, {path, entry, xmlError}));
}

// Expat passes attributes as a null-terminated array of name and value pairs. Names in a namespace
// carry its URI before the separator, so only unprefixed names such as "r" and "t" match here.
const char* Attr(const XML_Char** attrs, std::string_view name) {
  for (; attrs && attrs[0]; attrs += 2)
    if (name == attrs[0]) return attrs[1];
  return nullptr;
}

// Keeps each <si> item's text in file order, so the index of a text in out is the index that cells
// use. The texts of all <t> elements in an item are joined, which covers rich text runs; <t>
// inside <rPh> phonetic runs is skipped through the nesting count phonetic_.
class TSharedStrings {
 public:
  TSharedStrings(std::vector<std::string>& out, const std::string& path) : out_(out), path_(path) {}
  void Start(std::string_view name, const XML_Char**) {
    if (name == "si") {
      inItem_ = true;
      cur_.clear();
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && inItem_ && phonetic_ == 0) {
      inText_ = true;
    }
  }
  void End(std::string_view name) {
    if (name == "si") {
      if (out_.size() >= kMaxSheetCells)
        TooLarge(path_, lang.Text(kTextMoreTextsThan, {std::to_string(kMaxSheetCells)}));
      // Escapes are decoded once the whole item has been joined.
      out_.push_back(DecodeXmlEscapes(QString::fromUtf8(cur_)));
      inItem_ = false;
    } else if (name == "rPh") {
      --phonetic_;
    } else if (name == "t") {
      inText_ = false;
    }
  }
  void Text(const char* p, std::size_t n) {
    if (inText_) cur_.append(p, n);
  }

 private:
  std::vector<std::string>& out_;
  const std::string& path_;
  std::string cur_;
  int phonetic_ = 0;
  bool inItem_ = false, inText_ = false;
};

// The sheet's rows as they stream by; blank rows are counted, not kept.
class TSheetXmlRows {
 public:
  TSheetXmlRows(const std::vector<std::string>& strings, const std::string& path) : strings_(strings), path_(path) {}
  // Pairs of a 1-based file row number and its cells, for non-blank rows only, in file order.
  std::vector<std::pair<int, std::vector<TCell>>> grid;

  void Start(std::string_view name, const XML_Char** attrs) {
    if (name == "row") {
      bool ok = false;
      const char* r = Attr(attrs, "r");
      // The number comes from r; when r is missing or does not parse, the row follows the one
      // before. A number outside 1 to 1048576 is damage.
      const long long n = r ? QByteArray(r).trimmed().toLongLong(&ok) : 0;
      if (ok && (n < 1 || static_cast<std::uint64_t>(n) > kMaxXlsxRows))
        throw EOfficeError(lang.Text(kTextFileDamagedRow, {path_, r}));
      rowNo_ = ok ? static_cast<int>(n) : rowNo_ + 1;
      // Counts blank rows too, so the limit holds for every row the file lists.
      if (++rowsSeen_ > kMaxXlsxRows) TooLarge(path_, lang.Text(kTextMoreRowsThan, {std::to_string(kMaxXlsxRows)}));
      // Blank rows count as one cell each: millions of them are no small file.
      CheckSheetSize(rowsSeen_, std::max<std::size_t>(width_, 1), path_);
      inRow_ = true;
      cells_.clear();
    } else if (name == "c" && inRow_) {
      const char* ref = Attr(attrs, "r");
      // The column comes from the reference's letters, e.g. "C5" gives 2. Without a usable
      // reference the cell goes right after the last one held.
      col_ = ref ? ColumnOfRef(QString::fromUtf8(ref)) : -1;
      if (col_ < 0) col_ = static_cast<int>(cells_.size());
      // 16383 is the zero-based index of column XFD, the last one "ColumnOfRef" can give with
      // three letters that a workbook uses.
      if (col_ > 16383) throw EOfficeError(lang.Text(kTextFileDamagedColumn, {path_}));
      const char* t = Attr(attrs, "t");
      type_ = t ? t : "";
      value_.clear();
      hasValue_ = false;
      inCell_ = true;
    } else if (inCell_ && (name == "v" || name == "t")) {
      inValue_ = true;
      hasValue_ = true;
    }
  }

  void End(std::string_view name) {
    if (name == "v" || name == "t") {
      inValue_ = false;
    } else if (name == "c" && inCell_) {
      inCell_ = false;
      // Cells without a value (only formatted) take no room.
      if (!hasValue_) return;
      // The row grows to reach the column; the columns skipped stay empty.
      if (cells_.size() <= static_cast<size_t>(col_)) cells_.resize(static_cast<size_t>(col_) + 1);
      cells_[static_cast<size_t>(col_)] = CellValue();
    } else if (name == "row" && inRow_) {
      inRow_ = false;
      // When a row is the widest so far, rows seen times the new width is checked again.
      if (cells_.size() > width_) {
        width_ = cells_.size();
        CheckSheetSize(rowsSeen_, width_, path_);
      }
      // Blank rows are dropped, but the rows kept carry their own numbers, so file positions
      // survive.
      if (!BlankRow(cells_)) grid.emplace_back(rowNo_, std::move(cells_));
      // The moved-from vector is reset to a known empty state before the next row.
      cells_ = {};
    }
  }

  void Text(const char* p, std::size_t n) {
    if (inValue_) value_.append(p, n);
  }

 private:
  TCell CellValue() const {
    const QString value = QString::fromUtf8(value_);
    if (type_ == "s") {
      bool ok = false;
      const qulonglong i = value.trimmed().toULongLong(&ok);
      if (!ok || i >= strings_.size())
        throw EOfficeError(lang.Text(kTextFileDamagedTextInRow, {path_, std::to_string(rowNo_)}));
      return strings_[i];
    }
    if (type_ == "b")
      return value.trimmed() == QLatin1String("1") ||
             value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    if (type_.empty() || type_ == "n") {
      bool ok = false;
      const double d = value.trimmed().toDouble(&ok);
      if (ok) return d;
    }
    return DecodeXmlEscapes(value);  // inlineStr, str, e, d
  }

  const std::vector<std::string>& strings_;
  const std::string& path_;
  std::vector<TCell> cells_;
  std::string type_, value_;
  std::size_t width_ = 0;
  std::uint64_t rowsSeen_ = 0;
  int rowNo_ = 0, col_ = 0;
  bool inRow_ = false, inCell_ = false, inValue_ = false, hasValue_ = false;
};

// The zip entry of the workbook's first sheet.
std::string FirstSheetEntry(TZipReader& zf, const std::string& path) {
  // The first <sheet> in workbook.xml gives the relation id; its attribute is matched by its local
  // name "id". The relation with that Id gives the target: a leading "/" means a path from the
  // archive root, and anything else lies under "xl/". When either file or the match is missing,
  // the part is taken to be sheet1.xml.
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

// Turns a grid of rows (first one the header) into a sheet.
TSheet SheetOfGrid(std::vector<std::pair<int, std::vector<TCell>>> grid, const std::string& path) {
  // The width of the widest row is checked first, because every row is padded to it. The first
  // non-blank row gives the names; an empty name cell is named after its column letters.
  TSheet sheet;
  size_t width = 0;
  for (const auto& [r, cells] : grid) width = std::max(width, cells.size());
  // Every row is made as wide as the widest one.
  CheckSheetSize(grid.size(), width, path);
  bool header = true;
  for (auto& [r, cells] : grid) {
    cells.resize(width);
    // Blank rows can still arrive here from the .xls reader, whose grid keeps every row.
    if (BlankRow(cells)) continue;
    if (header) {
      for (size_t c = 0; c < width; ++c) {
        std::string name = CellText(cells[c]);
        if (name.empty()) name = lang.Text(kTextColumnNumbered, {ColumnLetters(static_cast<int>(c))});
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

// The largest sheet of the .xls format (Excel 97 to 2003; older versions had fewer rows).
constexpr unsigned kMaxXlsRows = 65536;
constexpr unsigned kMaxXlsColumns = 256;

struct TXlsClose {
  // Called only for a handle that is not null, since unique_ptr skips its deleter for null.
  void operator()(const void* h) const { freexl_close(h); }
};

}  // namespace

void WriteXlsx(const std::string& path, const TSheet& sheet, const std::string& sheetName) {
  // All writing goes to a temporary file; Commit is reached only after every write and the close
  // have succeeded.
  TTempBeside temp(path, ".xlsx");
  lxw_workbook* wb = workbook_new(temp.Path().c_str());
  if (!wb) throw EOfficeError(lang.Text(kTextFileNotCreated, {path}));
  // A workbook given up halfway is still closed (libxlsxwriter frees it there).
  ScopeExit closeOnError{[wb] { workbook_close(wb); }};
  lxw_worksheet* ws = workbook_add_worksheet(wb, SafeSheetName(sheetName).c_str());
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* wrap = workbook_add_format(wb);
  format_set_text_wrap(wrap);
  format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);
  if (!ws || !bold || !wrap) throw EOfficeError(lang.Text(kTextFileNotCreated, {path}));
  // The header takes one row, so the data may have one row fewer than LXW_ROW_MAX.
  if (sheet.rows.size() + 1 > LXW_ROW_MAX) throw EOfficeError(lang.Text(kTextTooManyRowsForExcel));
  for (size_t c = 0; c < sheet.columns.size(); ++c)
    Check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), sheet.columns[c].name.c_str(), bold), path,
          lang.Text(kTextHeaderRow));
  for (size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& row = sheet.rows[r];
    // Cells beyond the column count are not written.
    for (size_t c = 0; c < row.size() && c < sheet.columns.size(); ++c) {
      const lxw_row_t xr = static_cast<lxw_row_t>(r + 1);
      const lxw_col_t xc = static_cast<lxw_col_t>(c);
      // The row in messages is the one Excel shows: the header is row 1.
      const std::string where = lang.Text(kTextRowColumn, {std::to_string(r + 2), sheet.columns[c].name});
      const TCell& cell = row[c];
      if (const auto* d = std::get_if<double>(&cell)) {
        // Non-finite numbers are left out, so the cell stays empty.
        if (std::isfinite(*d)) Check(worksheet_write_number(ws, xr, xc, *d, nullptr), path, where);
      } else if (const auto* b = std::get_if<bool>(&cell)) {
        Check(worksheet_write_boolean(ws, xr, xc, *b ? 1 : 0, nullptr), path, where);
      } else if (const auto* s = std::get_if<std::string>(&cell)) {
        if (s->empty()) continue;
        // Texts with a line break get the wrap format with top alignment, so they show on several
        // lines.
        const bool multiLine = s->find('\n') != std::string::npos || s->find('\r') != std::string::npos;
        Check(worksheet_write_string(ws, xr, xc, ProtectEscapeLookalikes(*s).c_str(), multiLine ? wrap : nullptr), path,
              where);
      }
    }
  }
  // Dismissed before the explicit close, so the workbook is not closed twice.
  closeOnError.Dismiss();
  Check(workbook_close(wb), path, lang.Text(kTextClosing));
  temp.Commit();
}

TSheet ReadXlsx(const std::string& path, const TReadProgress& progress) {
  TZipReader zf;
  // Shared strings come first, because sheet cells refer to them by index; progress is reported
  // for the sheet part only.
  if (!zf.Open(path)) throw EOfficeError(lang.Text(kTextNoReadableExcel, {path}));
  std::vector<std::string> strings;
  if (zf.Contains("xl/sharedStrings.xml")) {
    TSharedStrings handler(strings, path);
    ParsePart(zf, "xl/sharedStrings.xml", path, handler, {});
  }
  const std::string entry = FirstSheetEntry(zf, path);
  if (!zf.Contains(entry)) throw EOfficeError(lang.Text(kTextNoSheet, {path}));
  TSheetXmlRows rows(strings, path);
  ParsePart(zf, entry, path, rows, progress);
  return SheetOfGrid(std::move(rows.grid), path);
}

TSheet ReadXlsInProcess(const std::string& path) {
  const void* raw = nullptr;
  // Reads the first worksheet: its size comes from the header, then every cell is read one by one.
  // Integers and doubles become numbers; texts, dates and times become texts; other cell types
  // stay empty. Each row is stored under its 1-based number.
  const int rc = freexl_open(path.c_str(), &raw);
  std::unique_ptr<const void, TXlsClose> h(raw);
  if (rc != FREEXL_OK || !raw) throw EOfficeError(lang.Text(kTextNoReadableExcel, {path}));
  unsigned int rows = 0;
  unsigned short cols = 0;
  if (freexl_select_active_worksheet(raw, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(raw, &rows, &cols) != FREEXL_OK)
    throw EOfficeError(lang.Text(kTextNoReadableSheet, {path}));
  // The sheet's size as its header states it; the rows are read one by one, so a
  // header that claims more than the format allows is refused before any of them.
  if (rows > kMaxXlsRows || cols > kMaxXlsColumns)
    throw EOfficeError(
        lang.Text(kTextXlsSheetSizeDamaged, {path, std::to_string(rows), std::to_string(cols),
                                             std::to_string(kMaxXlsRows), std::to_string(kMaxXlsColumns)}));
  CheckSheetSize(rows, cols, path);
  std::vector<std::pair<int, std::vector<TCell>>> grid;
  for (unsigned int r = 0; r < rows; ++r) {
    std::vector<TCell> cells(cols);
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue v{};
      if (freexl_get_cell_value(raw, r, c, &v) != FREEXL_OK)
        throw EOfficeError(lang.Text(kTextFileDamagedRow, {path, std::to_string(r + 1)}));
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

TSheet ReadXls(const std::string& path, const std::string& programDir, const TReadProgress& progress) {
  return ReadXlsWithHelper(path, DefaultXlsHelperRun(programDir), progress);
}

TSheet ReadExcel(const std::string& path, const std::string& programDir, const TReadProgress& progress) {
  // Chosen by signature: "PK\3\4" opens a zip archive, read as .xlsx; D0 CF 11 E0 opens an OLE
  // compound file, read as .xls.
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  if (in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("PK\x03\x04", 4))
    return ReadXlsx(path, progress);
  if (in.gcount() == 4 && std::string_view(magic, 4) == std::string_view("\xD0\xCF\x11\xE0", 4))
    return ReadXls(path, programDir, progress);
  // When nothing could be read and the file does not open, the file is reported as unreadable; any
  // other file is reported as not being Excel.
  if (!in && in.gcount() == 0 && !std::ifstream(path)) throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  throw EOfficeError(lang.Text(kTextNoExcelFile, {path}));
}
