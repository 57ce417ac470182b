#include "template_engine/string_list.h"

#include "common/asciicase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

std::string FormatMessage(const char* Format, ...) {
  va_list args;
  va_start(args, Format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, Format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, Format, args);
  va_end(args);
  return out;
}

void TPersistent::Assign(const TPersistent& Source) { Source.AssignTo(*this); }

void TPersistent::AssignTo(TPersistent& Dest) const {
  throw TemplateError(FormatMessage("Cannot assign a %s to a %s", ClassName(), Dest.ClassName()));
}

const std::string& TStringList::operator[](int Index) const {
  CheckIndex(Index, false);
  return fLines[static_cast<size_t>(Index)];
}

void TStringList::CheckIndex(int Index, bool AllowEnd) const {
  if (Index < 0 || Index > Count() || (!AllowEnd && Index == Count()))
    throw TemplateError(FormatMessage("List index out of bounds (%d)", Index));
}

void TStringList::Changing() {
  if (fUpdateCount == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  ++fChangeCount;
  if (fUpdateCount == 0 && OnChange) OnChange();
}

void TStringList::BeginUpdate() {
  if (fUpdateCount == 0) Changing();
  ++fUpdateCount;
}

void TStringList::EndUpdate() {
  if (fUpdateCount > 0 && --fUpdateCount == 0) Changed();
}

void TStringList::Put(int Index, std::string_view S) {
  CheckIndex(Index, false);
  Changing();
  fLines[static_cast<size_t>(Index)].assign(S);
  Changed();
}

int TStringList::Add(std::string_view S) {
  Insert(Count(), S);
  return Count() - 1;
}

void TStringList::Insert(int Index, std::string_view S) {
  CheckIndex(Index, true);
  Changing();
  fLines.insert(fLines.begin() + Index, std::string(S));
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index, false);
  Changing();
  fLines.erase(fLines.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  if (fLines.empty()) return;
  Changing();
  fLines.clear();
  Changed();
}

int TStringList::IndexOf(std::string_view S) const {
  for (size_t i = 0; i < fLines.size(); ++i)
    if (AsciiIEquals(fLines[i], S)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  size_t n = 0;
  for (const auto& l : fLines) n += l.size() + 2;
  std::string out;
  out.reserve(n);
  for (const auto& l : fLines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void TStringList::SplitLines(std::string_view Text, std::vector<std::string>& Out) {
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && Text[i] != '\r' && Text[i] != '\n') ++i;
    Out.emplace_back(Text.substr(start, i - start));
    if (i < n) {
      if (Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n') ++i;
      ++i;
    }
  }
}

void TStringList::SetText(std::string_view Text) {
  std::vector<std::string> lines;
  SplitLines(Text, lines);
  BeginUpdate();
  fLines.swap(lines);
  EndUpdate();
}

void TStringList::LoadFromFile(const std::string& FileName) {
  std::error_code ec;
  if (std::filesystem::exists(FileName, ec) && !std::filesystem::is_regular_file(FileName, ec))
    throw TemplateError(FormatMessage("Cannot open file \"%s\". Not a regular file.", FileName.c_str()));
  std::ifstream in(FileName, std::ios::binary);
  if (!in) throw TemplateError(FormatMessage("Cannot open file \"%s\". %s", FileName.c_str(), std::strerror(errno)));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw TemplateError(FormatMessage("Cannot read file \"%s\".", FileName.c_str()));
  SetText(data);
}

void TStringList::Assign(const TPersistent& Source) {
  if (auto* src = dynamic_cast<const TStringList*>(&Source)) {
    if (src == this) return;
    std::vector<std::string> lines = src->fLines;
    BeginUpdate();
    fLines.swap(lines);
    EndUpdate();
    return;
  }
  TPersistent::Assign(Source);
}
