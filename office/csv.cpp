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
    if (!sep_) sep_ = DetectSeparator(std::string(p, std::min(n, kSniff)), 0);
    for (size_t i = 0; i < n; ++i) Put(p[i]);
  }

  TSheet Finish() {
    if (afterQuote_) afterQuote_ = false, quoted_ = false;
    if (quoted_) throw EOfficeError(lang.Text(kTextFileOpenQuote, {name_, std::to_string(recordLine_)}));
    if (recordStarted_) EndRecord();
    // Rows read before a longer one came get its width too.
    for (auto& row : sheet_.rows)
      if (row.size() < width_) row.resize(width_, TCell(std::string()));
    sheet_.separator = sep_ ? sep_ : ';';
    return std::move(sheet_);
  }

 private:
  static constexpr size_t kSniff = 1 << 16;

  void Put(char c) {
    if (afterCr_) {
      afterCr_ = false;
      if (c == '\n') return;  // CR LF ends one record
    }
    if (!recordStarted_) {
      recordStarted_ = true;
      recordLine_ = line_;
    }
    if (afterQuote_) {
      afterQuote_ = false;
      if (c == '"') {  // "" inside quotes
        field_ += '"';
        return;
      }
      quoted_ = false;  // the closing quote; c is read as unquoted
    }
    if (quoted_) {
      if (c == '"')
        afterQuote_ = true;
      else {
        if (c == '\n') ++line_;
        field_ += c;
      }
      return;
    }
    if (c == '"' && field_.empty() && !wasQuoted_) {
      quoted_ = wasQuoted_ = true;
    } else if (c == sep_) {
      EndField();
    } else if (c == '\r' || c == '\n') {
      afterCr_ = c == '\r';
      ++line_;
      EndRecord();
    } else {
      field_ += c;
    }
  }

  void EndField() {
    record_.emplace_back(std::string(field_));
    field_.clear();
    wasQuoted_ = false;
    // A record wider than any sheet is refused while it is read, not after.
    if (record_.size() > kMaxSheetColumns) CheckSheetSize(1, record_.size(), name_);
  }

  void EndRecord() {
    EndField();
    recordStarted_ = false;
    // A blank line is no record.
    if (record_.size() == 1 && std::get<std::string>(record_[0]).empty()) {
      record_.clear();
      return;
    }
    if (!headerRead_) {
      for (TCell& h : record_) sheet_.columns.push_back({std::move(std::get<std::string>(h)), TColumnType::Text});
      width_ = sheet_.columns.size();
      headerRead_ = true;
      record_.clear();
      return;
    }
    // Cells beyond the header get columns of their own.
    while (sheet_.columns.size() < record_.size())
      sheet_.columns.push_back(
          {lang.Text(kTextColumnNumbered, {std::to_string(sheet_.columns.size() + 1)}), TColumnType::Text});
    width_ = sheet_.columns.size();
    CheckSheetSize(sheet_.rows.size() + 1, width_, name_);
    record_.resize(width_, TCell(std::string()));
    // A row of its own size: the scratch record keeps its capacity for the next one.
    sheet_.rows.emplace_back(std::make_move_iterator(record_.begin()), std::make_move_iterator(record_.end()));
    sheet_.fileRows.push_back(recordLine_);
    record_.clear();
  }

  std::string name_;
  TSheet sheet_;
  std::vector<TCell> record_;
  std::string field_;
  size_t width_ = 0;
  char sep_ = 0;
  bool quoted_ = false, afterQuote_ = false, wasQuoted_ = false, recordStarted_ = false, afterCr_ = false;
  bool headerRead_ = false;
  int line_ = 1, recordLine_ = 1;
};

constexpr size_t kBlock = 1 << 16;
const std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

TSheet ReadCsv(const std::string& path, const TReadProgress& progress) {
  QFile f(QString::fromStdString(path));
  if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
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
