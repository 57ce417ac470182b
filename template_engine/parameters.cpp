/*
 * Implements the engine's value types: ordered name/value pairs that take a fresh version number
 * from one program-wide counter whenever a pair is appended or the list is cleared, named
 * translation tables and their list, and the 1-based text helpers the tag reader uses.
 * TranslateString rewrites text through a table using a candidate index that CandidatesFor builds
 * lazily and keeps until the table's Pairs version changes. The helpers extract delimited tokens,
 * search within a bounded window, skip a line break, turn a byte index into line and column, and
 * decode "#hh" escapes in parameter values.
 */
#include "template_engine/parameters.h"

#include <algorithm>
#include <atomic>
#include <cstring>

// Pre-increment makes the first version 1, so the default version 0 of an empty Candidates never
// matches a real list, and the atomic counter keeps versions distinct across threads.
unsigned long TStringParameters::NewVersion() {
  static std::atomic<unsigned long> counter{0};
  return ++counter;
}

// Extends the first pair of that name without a new version: names and pair order are unchanged,
// and the candidate index depends only on those. Example: with pairs a=1, AddValue("a", "2")
// leaves a=12 and returns 0.
int TStringParameters::AddValue(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (i >= 0) {
    items_[static_cast<size_t>(i)].Value.append(value);
    return i;
  }
  return Append(name, value);
}

// Always adds a new pair, even for a repeated name, so later lookups still find the earlier one.
int TStringParameters::Append(std::string_view name, std::string_view value) {
  items_.push_back({std::string(name), std::string(value)});
  version_ = NewVersion();
  return Count() - 1;
}

// Linear and exact (case-sensitive); the first pair of a repeated name wins.
int TStringParameters::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Name == name) return static_cast<int>(i);
  return -1;
}

const std::string* TStringParameters::Find(std::string_view name) const {
  for (const auto& r : items_)
    if (r.Name == name) return &r.Value;
  return nullptr;
}

const std::string& TStringParameters::ValueByName(std::string_view name) const {
  if (const std::string* v = Find(name)) return *v;
  // %.*s with the view's length prints the name even though a string_view need not be
  // null-terminated.
  throw TemplateError(FormatMessage("Can not find ValueName \"%.*s\"", static_cast<int>(name.size()), name.data()));
}

const std::string& TStringParameters::Names(int index) const {
  if (index < 0 || index >= Count()) throw TemplateError(FormatMessage("List index out of bounds (%d)", index));
  return items_[static_cast<size_t>(index)].Name;
}

const std::string& TStringParameters::Values(int index) const {
  if (index < 0 || index >= Count()) throw TemplateError(FormatMessage("List index out of bounds (%d)", index));
  return items_[static_cast<size_t>(index)].Value;
}

void TStringParameters::Assign(const TPersistent& source) {
  if (auto* src = dynamic_cast<const TStringParameters*>(&source)) {
    // The copy takes the source's version too, so both objects report one version for the same
    // contents.
    if (src != this) *this = *src;
    return;
  }
  // Other sources go through TPersistent::Assign, which asks the source's AssignTo and throws when
  // neither side supports the pair.
  TPersistent::Assign(source);
}

void TStringParameters::AssignTo(TPersistent& dest) const {
  if (auto* dst = dynamic_cast<TStringParameters*>(&dest)) {
    dst->Assign(*this);
    return;
  }
  if (auto* list = dynamic_cast<TStringList*>(&dest)) {
    // One BeginUpdate/EndUpdate pair gives listeners a single change for the whole rewrite; the
    // catch closes the update before rethrowing so the list is not left locked.
    list->BeginUpdate();
    try {
      list->Clear();
      for (const auto& r : items_) list->Add(r.Name + "=" + r.Value);
    } catch (...) {
      list->EndUpdate();
      throw;
    }
    list->EndUpdate();
    return;
  }
  TPersistent::AssignTo(dest);
}

void TTranslationTable::Assign(const TPersistent& source) {
  auto* src = dynamic_cast<const TTranslationTable*>(&source);
  if (!src) throw TemplateError("Can not assign to Translation Table.");
  if (src == this) return;
  Name = src->Name;
  // candidates_ is not copied; the copied Pairs' version makes the next CandidatesFor build or
  // reuse an index for this table.
  Pairs = src->Pairs;
}

TTranslationTable& TTranslationTables::Add(std::string_view name) {
  if (IndexOfName(name) >= 0) throw TemplateError("Duplicate translation table name.");
  // Tables are held by unique_ptr, so a reference returned here stays valid when later Adds grow
  // the vector.
  tables_.push_back(std::make_unique<TTranslationTable>());
  tables_.back()->Name.assign(name);
  return *tables_.back();
}

int TTranslationTables::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < tables_.size(); ++i)
    if (tables_[i]->Name == name) return static_cast<int>(i);
  return -1;
}

TTranslationTable& TTranslationTables::Items(int index) {
  if (index < 0 || index >= Count()) throw TemplateError(FormatMessage("List index out of bounds (%d)", index));
  return *tables_[static_cast<size_t>(index)];
}

const TTranslationTable& TTranslationTables::Items(int index) const {
  return const_cast<TTranslationTables*>(this)->Items(index);
}

void TTranslationTables::SetDefaultIndex(int index) {
  if (index == defaultIndex_) return;
  // Only the upper bound is checked; any negative index is accepted and means no default table.
  if (index >= Count()) throw TemplateError("Can not set default Translation Table. Index out of range.");
  defaultIndex_ = index;
}

void TTranslationTables::Clear() {
  defaultIndex_ = -1;
  tables_.clear();
}

void TTranslationTables::Assign(const TPersistent& source) {
  auto* src = dynamic_cast<const TTranslationTables*>(&source);
  if (!src) throw TemplateError("Can not assign object to translation table list");
  if (src == this) return;
  // The copy is built first, so a throw while copying leaves this list unchanged.
  std::vector<std::unique_ptr<TTranslationTable>> copy;
  for (const auto& t : src->tables_) {
    copy.push_back(std::make_unique<TTranslationTable>());
    copy.back()->Assign(*t);
  }
  // Resetting to -1 keeps SetDefaultIndex from returning early on an equal value, so the index is
  // checked against the new tables.
  defaultIndex_ = -1;
  tables_.swap(copy);
  SetDefaultIndex(src->defaultIndex_);
}

const TTranslationTable::Candidates& TTranslationTable::CandidatesFor() const {
  // Reuses the index while the pairs keep their version; the const method may rebuild because
  // candidates_ is mutable.
  if (candidates_ && candidates_->version == Pairs.Version()) return *candidates_;
  auto c = std::make_shared<Candidates>();
  c->version = Pairs.Version();
  const auto& pairs = Pairs.Items();
  for (std::uint32_t k = 0; k < pairs.size(); ++k) {
    const std::string& n = pairs[k].Name;
    // Empty names never enter the index, so they can never match and TranslateString always
    // advances.
    if (n.empty()) continue;
    const auto b0 = static_cast<unsigned char>(n[0]);
    c->starts[b0] = true;
    if (n.size() == 1) c->byOne[b0].push_back(k);
  }
  // Every two-byte start that some longer name has: its longer names and the one-byte
  // names of its first byte, in the pairs' order.
  for (std::uint32_t k = 0; k < pairs.size(); ++k) {
    const std::string& n = pairs[k].Name;
    if (n.size() < 2) continue;
    const auto b0 = static_cast<unsigned char>(n[0]), b1 = static_cast<unsigned char>(n[1]);
    auto [it, fresh] = c->byTwo.try_emplace(static_cast<std::uint16_t>(b0 << 8 | b1));
    // A new two-byte list starts with the one-byte names of its first byte, so text starting with
    // those two bytes still tries the one-byte names.
    if (fresh) it->second = c->byOne[b0];
    it->second.push_back(k);
  }
  // Sorting restores pair order after the prepended one-byte indices. Example: pairs 0:"ab", 1:"a"
  // give {1,0}, sorted to {0,1}, so "ab" wins at "abc".
  for (auto& [key, list] : c->byTwo) std::sort(list.begin(), list.end());
  candidates_ = std::move(c);
  return *candidates_;
}

std::string TranslateString(const TTranslationTable& table, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto& pairs = table.Pairs.Items();
  const TTranslationTable::Candidates& c = table.CandidatesFor();
  size_t i = 0;
  while (i < text.size()) {
    // At a byte that begins no name, no pair can match.
    if (!c.starts[static_cast<unsigned char>(text[i])]) {
      // Copies the whole run of bytes that start no name in one append.
      size_t j = i + 1;
      while (j < text.size() && !c.starts[static_cast<unsigned char>(text[j])]) ++j;
      out.append(text.data() + i, j - i);
      i = j;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(text[i]);
    // With no two-byte list for these bytes, no longer name can start here, since any such name
    // would have created one; only one-byte names remain.
    const std::vector<std::uint32_t>* list = &c.byOne[b0];
    if (i + 1 < text.size()) {
      auto it = c.byTwo.find(static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(text[i + 1])));
      if (it != c.byTwo.end()) list = &it->second;
    }
    const size_t left = text.size() - i;
    const TStringsRec* hit = nullptr;
    // The first matching pair in table order wins, not the longest one.
    for (std::uint32_t k : *list) {
      const std::string& n = pairs[k].Name;
      if (n.size() <= left && std::memcmp(text.data() + i, n.data(), n.size()) == 0) {
        hit = &pairs[k];
        break;
      }
    }
    if (hit) {
      out += hit->Value;
      i += hit->Name.size();
    } else {
      // No match: one byte is copied unchanged and the scan moves on by one.
      out += text[i++];
    }
  }
  return out;
}

std::string_view ExtractTokenView(std::string_view text, size_t& position, std::string_view delimiters) {
  const size_t len = text.size();
  // Positions are 1-based; 0 is treated as 1. Example: "a, b" with delimiters ", " gives "a" and
  // position 3, then "b" and position 5.
  if (position < 1) position = 1;
  if (position > len) return {};
  auto isDelim = [&](char c) { return delimiters.find(c) != std::string_view::npos; };
  size_t i = position;
  while (i <= len && isDelim(text[i - 1])) ++i;
  if (i > len) {
    // Only delimiters remained: position is parked just past the end and the token is empty.
    position = len + 1;
    return {};
  }
  size_t start = i;
  while (i <= len && !isDelim(text[i - 1])) ++i;
  // Past the delimiter; just beyond the end when the token ran to it.
  position = i > len ? len + 1 : i + 1;
  return text.substr(start - 1, i - start);
}

std::string ExtractToken(std::string_view text, size_t& position, std::string_view delimiters) {
  return std::string(ExtractTokenView(text, position, delimiters));
}

size_t PosFrom(std::string_view sub, std::string_view text, size_t first, long last) {
  // The window is first..end inclusive. Example: "b" in "abcb" from 3 searches "cb" and returns 4;
  // an empty sub always gives 0.
  size_t end = last <= 0 ? text.size() : static_cast<size_t>(last);
  if (end > text.size()) end = text.size();
  if (first < 1) first = 1;
  if (sub.empty() || first > end || end - first + 1 < sub.size()) return 0;
  std::string_view window = text.substr(first - 1, end - first + 1);
  size_t at = window.find(sub);
  return at == std::string_view::npos ? 0 : first + at;
}

long SkipLineBreak(std::string_view text, size_t position) {
  // The first CR or LF opens a break; an opposite byte right after it joins the break, and the
  // next byte's position is returned. Example: "a\r\nb" from 1 gives 4, while "\r\r" gives 2, so
  // the second CR starts a new break.
  enum { Start, AfterCR, AfterLF, Done } state = Start;
  if (position < 1) position = 1;
  for (size_t i = position; i <= text.size(); ++i) {
    char c = text[i - 1];
    switch (state) {
      case Start:
        if (c == '\r')
          state = AfterCR;
        else if (c == '\n')
          state = AfterLF;
        break;
      case AfterCR:
        if (c == '\n')
          state = Done;
        else
          return static_cast<long>(i);
        break;
      case AfterLF:
        if (c == '\r')
          state = Done;
        else
          return static_cast<long>(i);
        break;
      case Done: return static_cast<long>(i);
    }
  }
  return -1;
}

void GetLineAndColumn(std::string_view text, size_t index, int& line, int& column) {
  const size_t len = text.size();
  if (index > len)
    throw TemplateError(
        FormatMessage("Error while detecting position in line. Index (%zu) out of range (%zu).", index, len));
  line = 1;
  column = 1;
  size_t i = 1;
  while (i < index && i <= len) {
    char c = text[i - 1];
    if (c == '\r' || c == '\n') {
      long next = SkipLineBreak(text, i);
      ++line;
      column = 1;
      if (next < 0) break;
      i = static_cast<size_t>(next);
    } else {
      ++column;
      ++i;
    }
  }
}

std::string DecodeParamValue(std::string_view value) {
  const size_t len = value.size();
  // Values shorter than three bytes are returned unchanged.
  if (len < 3) return std::string(value);
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(len);
  size_t i = 0;  // 0-based here
  while (i + 2 < len) {
    size_t h = value.find('#', i);
    if (h == std::string_view::npos) {
      out.append(value.substr(i));
      return out;
    }
    out.append(value.substr(i, h - i));
    std::string_view digits = value.substr(h + 1, std::min<size_t>(2, len - h - 1));
    int code = digits.empty() ? -1 : 0;
    for (char c : digits) {
      int v = hex(c);
      // A non-hex byte after '#' keeps '#' and the bytes read after it as they were, e.g. "#4g"
      // stays "#4g".
      if (v < 0) {
        code = -1;
        break;
      }
      code = code * 16 + v;
    }
    if (code >= 0) {
      out += static_cast<char>(code);
    } else {
      out += '#';
      out.append(digits);
    }
    // Resumes after '#' and two bytes even when fewer followed; the tail check below then copies
    // nothing.
    i = h + 3;
  }
  if (i < len) out.append(value.substr(i));
  return out;
}
