#include "office/rtf.h"

#include "office/officefile.h"

#include <algorithm>

namespace {

// Next code point of a UTF-8 text; invalid bytes read as U+FFFD.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (n < 0) return 0xFFFD;
  // The lead byte keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes: for é (C3 A9)
  // that is 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> n);
  for (int k = 0; k < n; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

void PutUnicode(std::string& out, char32_t unit) {
  // \uN takes a signed 16-bit number.
  const int n = unit > 0x7FFF ? static_cast<int>(unit) - 0x10000 : static_cast<int>(unit);
  out += "\\u" + std::to_string(n) + "?";
}

}  // namespace

std::string RtfEscape(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = NextCodePoint(s, i);
    if (cp == '\\' || cp == '{' || cp == '}') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\r') {
      // CR LF gives one \line, not two.
      if (i < s.size() && s[i] == '\n') ++i;
      out += "\\line ";
    } else if (cp == '\n') {
      out += "\\line ";
    } else if (cp == '\t') {
      out += "\\tab ";
    } else if (cp < 0x20) {
      // other control characters have no place in a document
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      PutUnicode(out, cp);
    } else {
      // Code points beyond U+FFFF go out as a UTF-16 surrogate pair: U+1F600 gives v = 0xF600,
      // then 0xD83D and 0xDE00.
      const char32_t v = cp - 0x10000;
      PutUnicode(out, 0xD800 + (v >> 10));
      PutUnicode(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string RtfDocument(const TSheet& sheet, const std::string& title) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\r\n";
  out += "\\paperw16838\\paperh11906\\landscape\\margl720\\margr720\\margt720\\margb720\\f0\\fs18\r\n";
  if (!title.empty()) out += "{\\pard\\b\\fs24 " + RtfEscape(title) + "\\par}\r\n";
  // At least one column, so a sheet without columns still gets one cell and the division below
  // never sees zero.
  const int n = std::max<int>(1, static_cast<int>(sheet.columns.size()));
  // 15398 twips is the paper width 16838 less both 720 margins; four columns get 3849 each, and
  // from 26 columns on the 600 floor makes the table wider than the page.
  const int width = std::max(600, 15398 / n);  // landscape A4 within its margins
  auto putRow = [&](const std::vector<std::string>& cells, bool header) {
    out += "\\trowd\\trgaph60\\trleft0";
    if (header) out += "\\trhdr";
    for (int c = 0; c < n; ++c)
      out +=
          "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cell"
          "x" +
          std::to_string(width * (c + 1));
    out += "\r\n";
    for (int c = 0; c < n; ++c) {
      out += "\\pard\\intbl\\ql ";
      if (header) out += "{\\b ";
      // Short rows get empty cells; cells beyond the column count are dropped.
      if (c < static_cast<int>(cells.size())) out += RtfEscape(cells[c]);
      if (header) out += "}";
      out += "\\cell\r\n";
    }
    out += "\\row\r\n";
  };
  std::vector<std::string> cells;
  for (const auto& col : sheet.columns) cells.push_back(col.name);
  putRow(cells, true);
  for (const auto& row : sheet.rows) {
    cells.clear();
    for (const auto& c : row) cells.push_back(CellText(c));
    putRow(cells, false);
  }
  out += "\\pard\\par}\r\n";
  return out;
}

void WriteRtf(const std::string& path, const TSheet& sheet, const std::string& title) {
  WriteFileWhole(path, RtfDocument(sheet, title));
}
