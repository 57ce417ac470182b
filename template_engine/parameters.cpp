#include "template_engine/parameters.h"

#include <algorithm>
#include <atomic>
#include <cstring>

unsigned long TStringParameters::NewVersion() {
  static std::atomic<unsigned long> counter{0};
  return ++counter;
}

int TStringParameters::AddValue(std::string_view Name, std::string_view Value) {
  int i = IndexOfName(Name);
  if (i >= 0) {
    fItems[static_cast<size_t>(i)].Value.append(Value);
    return i;
  }
  return Append(Name, Value);
}

int TStringParameters::Append(std::string_view Name, std::string_view Value) {
  fItems.push_back({std::string(Name), std::string(Value)});
  fVersion = NewVersion();
  return Count() - 1;
}

int TStringParameters::IndexOfName(std::string_view Name) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Name == Name) return static_cast<int>(i);
  return -1;
}

const std::string* TStringParameters::Find(std::string_view Name) const {
  for (const auto& r : fItems)
    if (r.Name == Name) return &r.Value;
  return nullptr;
}

const std::string& TStringParameters::ValueByName(std::string_view Name) const {
  if (const std::string* v = Find(Name)) return *v;
  throw TemplateError(FormatMessage("Can not find ValueName \"%.*s\"", static_cast<int>(Name.size()), Name.data()));
}

const std::string& TStringParameters::Names(int Index) const {
  if (Index < 0 || Index >= Count()) throw TemplateError(FormatMessage("List index out of bounds (%d)", Index));
  return fItems[static_cast<size_t>(Index)].Name;
}

const std::string& TStringParameters::Values(int Index) const {
  if (Index < 0 || Index >= Count()) throw TemplateError(FormatMessage("List index out of bounds (%d)", Index));
  return fItems[static_cast<size_t>(Index)].Value;
}

void TStringParameters::Assign(const TPersistent& Source) {
  if (auto* src = dynamic_cast<const TStringParameters*>(&Source)) {
    if (src != this) *this = *src;
    return;
  }
  TPersistent::Assign(Source);
}

void TStringParameters::AssignTo(TPersistent& Dest) const {
  if (auto* dst = dynamic_cast<TStringParameters*>(&Dest)) {
    dst->Assign(*this);
    return;
  }
  if (auto* list = dynamic_cast<TStringList*>(&Dest)) {
    list->BeginUpdate();
    try {
      list->Clear();
      for (const auto& r : fItems) list->Add(r.Name + "=" + r.Value);
    } catch (...) {
      list->EndUpdate();
      throw;
    }
    list->EndUpdate();
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TTranslationTable::Assign(const TPersistent& Source) {
  auto* src = dynamic_cast<const TTranslationTable*>(&Source);
  if (!src) throw TemplateError("Can not assign to Translation Table.");
  if (src == this) return;
  Name = src->Name;
  Pairs = src->Pairs;
}

TTranslationTable& TTranslationTables::Add(std::string_view Name) {
  if (IndexOfName(Name) >= 0) throw TemplateError("Duplicate translation table name.");
  fTables.push_back(std::make_unique<TTranslationTable>());
  fTables.back()->Name.assign(Name);
  return *fTables.back();
}

int TTranslationTables::IndexOfName(std::string_view Name) const {
  for (size_t i = 0; i < fTables.size(); ++i)
    if (fTables[i]->Name == Name) return static_cast<int>(i);
  return -1;
}

TTranslationTable& TTranslationTables::Items(int Index) {
  if (Index < 0 || Index >= Count()) throw TemplateError(FormatMessage("List index out of bounds (%d)", Index));
  return *fTables[static_cast<size_t>(Index)];
}

const TTranslationTable& TTranslationTables::Items(int Index) const {
  return const_cast<TTranslationTables*>(this)->Items(Index);
}

void TTranslationTables::SetDefaultIndex(int Index) {
  if (Index == fDefaultIndex) return;
  if (Index >= Count()) throw TemplateError("Can not set default Translation Table. Index out of range.");
  fDefaultIndex = Index;
}

void TTranslationTables::Clear() {
  fDefaultIndex = -1;
  fTables.clear();
}

void TTranslationTables::Assign(const TPersistent& Source) {
  auto* src = dynamic_cast<const TTranslationTables*>(&Source);
  if (!src) throw TemplateError("Can not assign object to translation table list");
  if (src == this) return;
  std::vector<std::unique_ptr<TTranslationTable>> copy;
  for (const auto& t : src->fTables) {
    copy.push_back(std::make_unique<TTranslationTable>());
    copy.back()->Assign(*t);
  }
  fDefaultIndex = -1;
  fTables.swap(copy);
  SetDefaultIndex(src->fDefaultIndex);
}

const TTranslationTable::Candidates& TTranslationTable::CandidatesFor() const {
  if (fCandidates && fCandidates->version == Pairs.Version()) return *fCandidates;
  auto c = std::make_shared<Candidates>();
  c->version = Pairs.Version();
  const auto& pairs = Pairs.Items();
  for (std::uint32_t k = 0; k < pairs.size(); ++k) {
    const std::string& n = pairs[k].Name;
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
    if (fresh) it->second = c->byOne[b0];
    it->second.push_back(k);
  }
  for (auto& [key, list] : c->byTwo) std::sort(list.begin(), list.end());
  fCandidates = std::move(c);
  return *fCandidates;
}

std::string TranslateString(const TTranslationTable& Table, std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  const auto& pairs = Table.Pairs.Items();
  const TTranslationTable::Candidates& c = Table.CandidatesFor();
  size_t i = 0;
  while (i < Text.size()) {
    // At a byte that begins no name, no pair can match.
    if (!c.starts[static_cast<unsigned char>(Text[i])]) {
      size_t j = i + 1;
      while (j < Text.size() && !c.starts[static_cast<unsigned char>(Text[j])]) ++j;
      out.append(Text.data() + i, j - i);
      i = j;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(Text[i]);
    const std::vector<std::uint32_t>* list = &c.byOne[b0];
    if (i + 1 < Text.size()) {
      auto it = c.byTwo.find(static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(Text[i + 1])));
      if (it != c.byTwo.end()) list = &it->second;
    }
    const size_t left = Text.size() - i;
    const TStringsRec* hit = nullptr;
    for (std::uint32_t k : *list) {
      const std::string& n = pairs[k].Name;
      if (n.size() <= left && std::memcmp(Text.data() + i, n.data(), n.size()) == 0) {
        hit = &pairs[k];
        break;
      }
    }
    if (hit) {
      out += hit->Value;
      i += hit->Name.size();
    } else {
      out += Text[i++];
    }
  }
  return out;
}

std::string_view ExtractTokenView(std::string_view Text, size_t& Position, std::string_view Delimiters) {
  const size_t len = Text.size();
  if (Position < 1) Position = 1;
  if (Position > len) return {};
  auto isDelim = [&](char c) { return Delimiters.find(c) != std::string_view::npos; };
  size_t i = Position;
  while (i <= len && isDelim(Text[i - 1])) ++i;
  if (i > len) {
    Position = len + 1;
    return {};
  }
  size_t start = i;
  while (i <= len && !isDelim(Text[i - 1])) ++i;
  // Past the delimiter; just beyond the end when the token ran to it.
  Position = i > len ? len + 1 : i + 1;
  return Text.substr(start - 1, i - start);
}

std::string ExtractToken(std::string_view Text, size_t& Position, std::string_view Delimiters) {
  return std::string(ExtractTokenView(Text, Position, Delimiters));
}

size_t PosFrom(std::string_view Sub, std::string_view Text, size_t First, long Last) {
  size_t last = Last <= 0 ? Text.size() : static_cast<size_t>(Last);
  if (last > Text.size()) last = Text.size();
  if (First < 1) First = 1;
  if (Sub.empty() || First > last || last - First + 1 < Sub.size()) return 0;
  std::string_view window = Text.substr(First - 1, last - First + 1);
  size_t at = window.find(Sub);
  return at == std::string_view::npos ? 0 : First + at;
}

long SkipLineBreak(std::string_view Text, size_t Position) {
  enum { Start, AfterCR, AfterLF, Done } state = Start;
  if (Position < 1) Position = 1;
  for (size_t i = Position; i <= Text.size(); ++i) {
    char c = Text[i - 1];
    switch (state) {
      case Start:
        if (c == '\r') state = AfterCR;
        else if (c == '\n') state = AfterLF;
        break;
      case AfterCR:
        if (c == '\n') state = Done;
        else return static_cast<long>(i);
        break;
      case AfterLF:
        if (c == '\r') state = Done;
        else return static_cast<long>(i);
        break;
      case Done:
        return static_cast<long>(i);
    }
  }
  return -1;
}

void GetLineAndColumn(std::string_view Text, size_t Index, int& Line, int& Column) {
  const size_t len = Text.size();
  if (Index > len)
    throw TemplateError(FormatMessage("Error while detecting position in line. Index (%zu) out of range (%zu).",
                                      Index, len));
  Line = 1;
  Column = 1;
  size_t i = 1;
  while (i < Index && i <= len) {
    char c = Text[i - 1];
    if (c == '\r' || c == '\n') {
      long next = SkipLineBreak(Text, i);
      ++Line;
      Column = 1;
      if (next < 0) break;
      i = static_cast<size_t>(next);
    } else {
      ++Column;
      ++i;
    }
  }
}

std::string DecodeParamValue(std::string_view Value) {
  const size_t len = Value.size();
  if (len < 3) return std::string(Value);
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
    size_t h = Value.find('#', i);
    if (h == std::string_view::npos) {
      out.append(Value.substr(i));
      return out;
    }
    out.append(Value.substr(i, h - i));
    std::string_view digits = Value.substr(h + 1, std::min<size_t>(2, len - h - 1));
    int code = digits.empty() ? -1 : 0;
    for (char c : digits) {
      int v = hex(c);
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
    i = h + 3;
  }
  if (i < len) out.append(Value.substr(i));
  return out;
}
