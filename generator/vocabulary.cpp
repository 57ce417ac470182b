/*
 * Turns field values into page text: quote marks become acute accents, lines get CR LF endings,
 * floats become two-decimal display text or shortest round-trip numbers, and tag parameters are
 * parsed as 32-bit integers. The functions keep no state between calls.
 */
#include "generator/vocabulary.h"

#include "template_engine/parameters.h"
#include "template_engine/string_list.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

const char kAcute[] = "\xC2\xB4";  // "´" in UTF-8

}  // namespace

std::string QuoteMapped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One accent per apostrophe and two per quotation mark, so "it's" gives "it´s"; the output is
  // never shorter than the input, which is why the reserve is safe as a lower bound.
  for (char c : text) {
    if (c == '\'') {
      out += kAcute;
    } else if (c == '"') {
      out += kAcute;
      out += kAcute;
    } else {
      out += c;
    }
  }
  return out;
}

std::string MemoLines(std::string_view text) {
  std::vector<std::string> lines;
  TStringList::SplitLines(text, lines);
  std::string out;
  for (const std::string& l : lines) {
    out += l;
    out += "<br>\r\n";
  }
  return out;
}

std::string TextLines(std::string_view text) {
  std::vector<std::string> lines;
  TStringList::SplitLines(text, lines);
  std::string out;
  out.reserve(text.size() + lines.size());
  for (const std::string& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::string FormatFloat00(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // A double times 100 needs at most 60 significant bits: exact in the 64-bit
  // mantissa of long double, so the rounding sees the stored value, not a product
  // that was rounded already.
  const long double cents = std::roundl(static_cast<long double>(value) * 100.0L);
  if (cents == 0) return "0.00";
  char digits[400];  // a double below 1.8e308, times 100
  const long double magnitude = std::fabs(cents);
  std::string d;
  // Whole cents become plain digits: 123.456 rounds to 12346 cents, which ends up as "123.46".
  if (magnitude < 9e18L) {  // the usual prices: whole cents fit an integer
    const auto r = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(magnitude));
    d.assign(digits, r.ptr);
  } else {
    std::snprintf(digits, sizeof digits, "%.0Lf", magnitude);
    d = digits;
  }
  while (d.size() < 3) d.insert(d.begin(), '0');
  // The digits are padded to at least three, so one digit always stands before the point: 5 cents
  // becomes "005", then "0.05". The sign comes from cents, so a value that rounds to zero shows
  // none.
  std::string out = cents < 0 ? "-" : "";
  out += d.substr(0, d.size() - 2);
  out += '.';
  out += d.substr(d.size() - 2);
  return out;
}

std::string FormatFloatExact(double value) {
  if (std::isnan(value)) return "(0*1e999)";
  if (std::isinf(value)) return value > 0 ? "1e999" : "-1e999";
  char digits[64];
  // Without a format argument, to_chars writes the shortest text that reads back as the same
  // double.
  const auto r = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, r.ptr);
}

bool AsksExactFloat(const TStringParameters& params) {
  const std::string* format = params.Find("format");
  return format && *format == "exact";
}

bool ParseTagInteger(std::string_view text, long long& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  unsigned long long n = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Because this is checked after each digit, n is at most 2147483648 before the next multiply,
    // so that multiply cannot overflow; that value itself passes only with a minus sign.
    if (n > 2147483648ull) return false;  // beyond a 32-bit integer
  }
  if (!negative && n > 2147483647ull) return false;
  value = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
  return true;
}
