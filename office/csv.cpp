#include "office/csv.h"

#include "office/officefile.h"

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
    if (c == '"') quoted = !quoted;
    else if (!quoted && (c == '\n' || c == '\r')) break;
    else if (!quoted && c == ';') ++semi;
    else if (!quoted && c == ',') ++comma;
    else if (!quoted && c == '\t') ++tab;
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

TSheet ReadCsv(const std::string& path) { return ParseCsv(ReadFileWhole(path), path); }

TSheet ParseCsv(const std::string& bytes, const std::string& name) {
  std::string text;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) text = bytes.substr(3);
  else text = LegacyTextToUtf8(bytes);
  const char sep = DetectSeparator(text, 0);

  std::vector<std::vector<std::string>> records;
  std::vector<int> lines;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, wasQuoted = false, recordStarted = false;
  int line = 1, recordLine = 1;
  auto endField = [&] {
    record.push_back(std::move(field));
    field.clear();
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    // A blank line is no record.
    if (!(record.size() == 1 && record[0].empty())) {
      records.push_back(std::move(record));
      lines.push_back(recordLine);
    }
    record.clear();
    recordStarted = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!recordStarted) {
      recordStarted = true;
      recordLine = line;
    }
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"' && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == sep) {
      endField();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++line;
      endRecord();
    } else {
      field += c;
    }
  }
  if (quoted) throw EOfficeError("Die Datei \"" + name + "\" endet in einem offenen Anführungszeichen (Zeile " +
                                 std::to_string(recordLine) + ").");
  if (recordStarted) endRecord();

  TSheet sheet;
  sheet.separator = sep;
  if (records.empty()) return sheet;
  for (std::string& h : records[0]) sheet.columns.push_back({std::move(h), TColumnType::Text});
  for (size_t r = 1; r < records.size(); ++r) {
    std::vector<TCell> row;
    for (std::string& f : records[r]) row.emplace_back(std::move(f));
    while (row.size() < sheet.columns.size()) row.emplace_back(std::string());
    // Cells beyond the header get columns of their own.
    while (sheet.columns.size() < row.size())
      sheet.columns.push_back({"Spalte " + std::to_string(sheet.columns.size() + 1), TColumnType::Text});
    sheet.rows.push_back(std::move(row));
    sheet.fileRows.push_back(lines[r]);
  }
  for (auto& row : sheet.rows)
    while (row.size() < sheet.columns.size()) row.emplace_back(std::string());
  return sheet;
}
