#include "office/sheet.h"

#include "common/lang.h"

#include <algorithm>
#include <charconv>
#include <cmath>

EOfficeCancelled::EOfficeCancelled() : EOfficeError(lang.Text(kTextReadingCancelled)) {}

std::string CellText(const TCell& c) {
  if (const auto* s = std::get_if<std::string>(&c)) return *s;
  if (const auto* b = std::get_if<bool>(&c)) return *b ? "True" : "False";
  if (const auto* d = std::get_if<double>(&c)) {
    if (!std::isfinite(*d)) return {};
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::fixed);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, r.ptr);
  }
  return {};
}

void ReportReadProgress(const TReadProgress& progress, long long done, long long total) {
  if (progress && !progress(done, total)) throw EOfficeCancelled();
}

void CheckSheetSize(std::size_t rows, std::size_t columns, const std::string& path) {
  if (columns > kMaxSheetColumns)
    throw EOfficeError(lang.Text(kTextTooManyColumns, {path, std::to_string(kMaxSheetColumns)}));
  // A row without columns still costs a row: millions of them are no small file.
  if (rows <= kMaxSheetCells / std::max<std::size_t>(columns, 1)) return;
  throw EOfficeError(lang.Text(kTextTooManyCells,
                               {path, std::to_string(rows), std::to_string(columns), std::to_string(kMaxSheetCells)}));
}

std::string ColumnLetters(int index) {
  std::string s;
  for (int n = index + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

namespace {

void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Windows-1252 in 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

}  // namespace

void TUtf8Check::Feed(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n && valid_; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (need_) {
      if ((c & 0xC0) != 0x80) valid_ = false;
      --need_;
    } else if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0 && c >= 0xC2)
        need_ = 1;
      else if ((c & 0xF0) == 0xE0)
        need_ = 2;
      else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
        need_ = 3;
      else
        valid_ = false;
    }
  }
}

std::string LegacyTextToUtf8(const std::string& bytes) {
  TUtf8Check check;
  check.Feed(bytes.data(), bytes.size());
  return check.Valid(true) ? bytes : Windows1252ToUtf8(bytes);
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    PutUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return out;
}
