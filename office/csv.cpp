#include "office/csv.h"

#include "common/lang.h"
#include "office/officefile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

bool NeedsQuotes(const std::string& s, char sep) {
  if (s.empty()) return false;
  if (s.front() == ' ' || s.back() == ' ') return true;
  for (char c : s)
    if (c == sep || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

void PutField(std::string& out, const std::string& s, char sep) {
  if (!NeedsQuotes(s, sep)) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

char DetectSeparator(const std::string& text, size_t from) {
  int semi = 0, comma = 0, tab = 0;
  bool quoted = false;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && (c == '\n' || c == '\r'))
      break;
    else if (!quoted && c == ';')
      ++semi;
    else if (!quoted && c == ',')
      ++comma;
    else if (!quoted && c == '\t')
      ++tab;
  }
  if (comma > semi && comma >= tab) return ',';
  if (tab > semi && tab > comma) return '\t';
  return ';';
}

}  // namespace

void WriteCsv(const std::string& path, const TSheet& sheet) {
  const char sep = ';';
  std::string out = "\xEF\xBB\xBF";
  for (size_t c = 0; c < sheet.columns.size(); ++c) {
    if (c) out += sep;
    PutField(out, sheet.columns[c].name, sep);
  }
  out += "\r\n";
  for (const auto& row : sheet.rows) {
    for (size_t c = 0; c < sheet.columns.size(); ++c) {
      if (c) out += sep;
      if (c < row.size()) PutField(out, CellText(row[c]), sep);
    }
    out += "\r\n";
  }
  WriteFileWhole(path, out);
}

namespace {

// A CSV reader fed block by block, so that a file is never held whole: the sheet is
// built as the records come, and the size limits stop it as soon as they are passed.
class TCsvParser {
 public:
  explicit TCsvParser(std::string name) : name_(std::move(name)) {}

  // The first block decides the separator (from the first record it holds).
  void Feed(const char* p, size_t n) {
    if (!sep_) {
      sep_ = DetectSeparator(std::string(p, std::min(n, kSniff)), 0);
      for (unsigned char c :
           {static_cast<unsigned char>(sep_), static_cast<unsigned char>('\r'), static_cast<unsigned char>('\n')})
        plainEnds_[c] = true;
    }
    const char* const end = p + n;
    while (p < end) {
      const char c = *p;
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') {  // CR LF ends one record
          ++p;
          continue;
        }
      }
      if (!recordStarted_) {
        recordStarted_ = true;
        recordLine_ = line_;
      }
      if (afterQuote_) {
        afterQuote_ = false;
        if (c == '"') {  // "" inside quotes
          field_ += '"';
          ++p;
          continue;
        }
        quoted_ = false;  // the closing quote; c is read as unquoted
      }
      if (quoted_) {
        // The quoted text up to the next quote or line end in one piece.
        const char* q = p;
        while (q < end && *q != '"' && *q != '\n') ++q;
        field_.append(p, static_cast<size_t>(q - p));
        p = q;
        if (p == end) break;
        if (*p == '"') {
          afterQuote_ = true;
        } else {
          ++line_;
          field_ += '\n';
        }
        ++p;
        continue;
      }
      if (c == '"' && field_.empty() && !wasQuoted_) {
        quoted_ = wasQuoted_ = true;
        ++p;
      } else if (c == sep_) {
        EndField();
        ++p;
      } else if (c == '\r' || c == '\n') {
        afterCr_ = c == '\r';
        ++line_;
        EndRecord();
        ++p;
      } else {
        // Plain text up to the next separator or line end (a quote inside is text).
        const char* q = p + 1;
        while (q < end && !plainEnds_[static_cast<unsigned char>(*q)]) ++q;
        field_.append(p, static_cast<size_t>(q - p));
        p = q;
      }
    }
  }

  TSheet Finish() {
    if (afterQuote_) afterQuote_ = false, quoted_ = false;
    if (quoted_) throw EOfficeError(lang.Text(kTextFileOpenQuote, {name_, std::to_string(recordLine_)}));
    if (recordStarted_) EndRecord();
    // Rows read before a longer one came get its width too.
    sheet_.rows.PadRowsTo(width_);
    sheet_.separator = sep_ ? sep_ : ';';
    return std::move(sheet_);
  }

 private:
  static constexpr size_t kSniff = 1 << 16;

  void EndField() {
    onlyFieldEmpty_ = field_.empty();
    if (headerRead_)
      record_.Text(field_);
    else
      header_.push_back(field_);
    field_.clear();
    wasQuoted_ = false;
    // A record wider than any sheet is refused while it is read, not after.
    const size_t cells = headerRead_ ? record_.size() : header_.size();
    if (cells > kMaxSheetColumns) CheckSheetSize(1, cells, name_);
  }

  void EndRecord() {
    EndField();
    recordStarted_ = false;
    if (!headerRead_) {
      // A blank line is no record.
      if (header_.size() == 1 && header_[0].empty()) {
        header_.clear();
        return;
      }
      for (std::string& h : header_) sheet_.columns.push_back({std::move(h), TColumnType::Text});
      header_.clear();
      width_ = sheet_.columns.size();
      headerRead_ = true;
      return;
    }
    if (record_.size() == 1 && onlyFieldEmpty_) {  // a blank line
      record_.clear();
      return;
    }
    // Cells beyond the header get columns of their own.
    while (sheet_.columns.size() < record_.size())
      sheet_.columns.push_back(
          {lang.Text(kTextColumnNumbered, {std::to_string(sheet_.columns.size() + 1)}), TColumnType::Text});
    width_ = sheet_.columns.size();
    CheckSheetSize(sheet_.rows.size() + 1, width_, name_);
    while (record_.size() < width_) record_.Text({});
    sheet_.rows.push_back(record_);
    sheet_.fileRows.push_back(recordLine_);
    record_.clear();
  }

  std::string name_;
  TSheet sheet_;
  bool plainEnds_[256] = {};  // the bytes that end unquoted text: separator, CR, LF
  std::vector<std::string> header_;
  TRowBuilder record_;
  std::string field_;
  size_t width_ = 0;
  char sep_ = 0;
  bool quoted_ = false, afterQuote_ = false, wasQuoted_ = false, recordStarted_ = false, afterCr_ = false;
  bool headerRead_ = false, onlyFieldEmpty_ = false;
  int line_ = 1, recordLine_ = 1;
};

constexpr size_t kBlock = 1 << 16;
const std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

TSheet ReadCsv(const std::string& path, const TReadProgress& progress) {
  QFile f(QString::fromStdString(path));
  // Read in blocks of our own: Qt's buffer would copy every byte once more.
  if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  const long long size = f.size();
  std::vector<char> block(kBlock);
  auto readBlock = [&]() -> qint64 {
    const qint64 n = f.read(block.data(), static_cast<qint64>(block.size()));
    if (n < 0) throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
    return n;
  };
  // Without a byte order mark, the whole file decides between UTF-8 and Windows-1252:
  // a first pass that keeps nothing.
  char head[3] = {};
  const bool bom = f.peek(head, 3) == 3 && std::string_view(head, 3) == kBom;
  bool utf8 = true;
  if (!bom) {
    TUtf8Check check;
    for (qint64 n; (n = readBlock()) > 0;) {
      check.Feed(block.data(), static_cast<size_t>(n));
      if (!check.Valid(false)) break;
      ReportReadProgress(progress, f.pos() / 4, size);
    }
    utf8 = check.Valid(true);
    if (!f.seek(0)) throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  } else if (!f.seek(3)) {
    throw EOfficeError(lang.Text(kTextFileNotReadable, {path}));
  }
  TCsvParser parser(path);
  const long long base = bom ? 0 : size / 4;
  for (qint64 n; (n = readBlock()) > 0;) {
    if (utf8) {
      parser.Feed(block.data(), static_cast<size_t>(n));
    } else {
      const std::string text = Windows1252ToUtf8(std::string_view(block.data(), static_cast<size_t>(n)));
      parser.Feed(text.data(), text.size());
    }
    ReportReadProgress(progress, base + f.pos() * (size - base) / std::max(size, 1LL), size);
  }
  return parser.Finish();
}

TSheet ParseCsv(const std::string& bytes, const std::string& name) {
  TCsvParser parser(name);
  if (bytes.compare(0, 3, kBom) == 0) {
    parser.Feed(bytes.data() + 3, bytes.size() - 3);
  } else {
    const std::string text = LegacyTextToUtf8(bytes);
    parser.Feed(text.data(), text.size());
  }
  return parser.Finish();
}
