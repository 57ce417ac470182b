// Letter case of names that are ASCII by nature: field, table, index and file names,
// keywords, class names. Only 'A'-'Z' and 'a'-'z' fold; every other byte, and so every
// byte of a UTF-8 sequence, is compared as it is. Unlike tolower() and strcasecmp()
// this does not depend on the process locale (a Latin-1 locale would fold the bytes
// of UTF-8 names and break them), and it compares the whole length, NUL bytes too.
// Standard C++ only and header-only, so the template engine can use it as well.
#pragma once

#include <string>
#include <string_view>

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string AsciiLower(std::string s) {
  for (char& c : s) c = AsciiLower(c);
  return s;
}
inline std::string AsciiUpper(std::string s) {
  for (char& c : s) c = AsciiUpper(c);
  return s;
}

// a and b are the same but for the case of ASCII letters.
constexpr bool AsciiIEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// s begins with prefix but for the case of ASCII letters.
constexpr bool AsciiIStartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && AsciiIEquals(s.substr(0, prefix.size()), prefix);
}

// Byte order of the lower-cased forms (bytes unsigned, a shorter prefix first).
constexpr int AsciiICompare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A strict order of names without regard to ASCII case; names that differ only in
// case are ordered by their bytes, so that a sort is the same on every run.
constexpr bool AsciiILessStable(std::string_view a, std::string_view b) {
  const int c = AsciiICompare(a, b);
  return c != 0 ? c < 0 : a < b;
}
