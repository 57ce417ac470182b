/*
 * Turns numbers into German grouped texts and reads number and Boolean texts back. Group writes
 * digits in three-digit groups split by points, ThousandsGroups recognizes that pattern, and
 * ParseNumberText uses it to tell a German "1.234" from a decimal point. Trim only narrows a view,
 * so plain integers are parsed without a copy.
 */
#include "office/valuetext.h"

#include "common/asciicase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// A point goes before each group of three counted from the right: "1234567" (n 7) gets points
// before indices 1 and 4, giving "1.234.567". Expects digits only, no sign.
std::string Group(std::string digits) {
  std::string out;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    if (i && (n - i) % 3 == 0) out += '.';
    out += digits[static_cast<size_t>(i)];
  }
  return out;
}

std::string_view Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; };
  while (a < b && blank(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && blank(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool ThousandsGroups(std::string_view s) {
  // [1-9]\d{0,2}(\.\d{3})+
  const size_t first = s.find('.');
  if (first == std::string_view::npos || first == 0 || first > 3 || s[0] == '0') return false;
  for (size_t i = 0; i < first; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  // Each further group takes four bytes; a group cut short, as in "1.23", fails the length test
  // before any byte past the end is read.
  for (size_t i = first; i < s.size(); i += 4) {
    if (s[i] != '.' || i + 4 > s.size()) return false;
    for (size_t k = 1; k <= 3; ++k)
      if (!std::isdigit(static_cast<unsigned char>(s[i + k]))) return false;
  }
  return true;
}

}  // namespace

std::string GroupedIntegerText(std::int64_t v) {
  const bool neg = v < 0;
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude no int64 holds.
  const std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return (neg ? "-" : "") + Group(std::to_string(mag));
}

std::string GroupedFloatText(double v) {
  if (!std::isfinite(v)) return {};
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return {};
  std::string s(buf, r.ptr);
  const bool neg = !s.empty() && s[0] == '-';
  if (neg) s.erase(0, 1);
  std::string whole = s, frac;
  if (const size_t dot = s.find('.'); dot != std::string::npos) {
    whole = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  while (frac.size() < 2) frac += '0';
  // A value that prints as zero, such as -0.0, gives "0,00" without a minus sign.
  const bool zero = whole == "0" && frac.find_first_not_of('0') == std::string::npos;
  return (neg && !zero ? "-" : "") + Group(whole) + "," + frac;
}

// Without a string of its own for the usual short numbers: the import reads many.
std::optional<double> ParseNumberText(std::string_view text, bool germanPoints) {
  std::string_view s = Trim(text);
  if (s.size() >= 3 && s.substr(s.size() - 3) == "\xE2\x82\xAC") s = Trim(s.substr(0, s.size() - 3));
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Whole numbers of up to 15 digits (ids, counts) are exact as they are read.
  if (!s.empty() && s.size() <= 15 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t n = 0;
    // At most fifteen digits stay below 10^15, so n fits an int64 and converts to double exactly.
    for (char c : s) n = n * 10 + (c - '0');
    return negative ? -static_cast<double>(n) : static_cast<double>(n);
  }
  std::string plain;
  if (negative) plain += '-';
  const auto points = std::count(s.begin(), s.end(), '.');
  const bool comma = s.find(',') != std::string_view::npos;
  // "1.234,5" comes here by its comma, "1.2.3" by its two points, "1.234" only with germanPoints;
  // any other single point is left to from_chars as a decimal point.
  if (comma || points > 1 || (points == 1 && germanPoints && ThousandsGroups(s))) {
    // German: points group thousands, the comma is the decimal point.
    if (std::count(s.begin(), s.end(), ',') > 1) return std::nullopt;
    const std::string_view whole = s.substr(0, s.find(','));
    // "12.34,5" is refused here, while "1.234,5" goes on to become "1234.5".
    if (whole.find('.') != std::string_view::npos && !ThousandsGroups(whole)) return std::nullopt;
    for (char c : s)
      if (c == ',')
        plain += '.';
      else if (c != '.')
        plain += c;
  } else {
    plain += s;
  }
  double d = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), d);
  // Trailing text fails the end check; from_chars also reads an exponent such as "1e3", and the
  // infinities or NaN it reads are refused.
  if (r.ec != std::errc() || r.ptr != plain.data() + plain.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<bool> ParseBooleanText(std::string_view text) {
  const std::string_view s = Trim(text);
  for (const char* w : {"True", "Wahr", "Ja", "Yes", "T", "Y", "J", "1"})
    if (AsciiIEquals(s, w)) return true;
  for (const char* w : {"False", "Falsch", "Nein", "No", "F", "N", "0"})
    if (AsciiIEquals(s, w)) return false;
  return std::nullopt;
}
