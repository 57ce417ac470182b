/*
 * Implements the assignment base protocol, a printf-style message builder, and TStringList:
 * byte-string lines that fire OnChanging before and OnChange after each change.
 * BeginUpdate/EndUpdate nest, and only the outermost pair signals, so a batch gives one change.
 * Text joins lines with CR LF; SetText and LoadFromFile split on CR LF, CR or LF.
 */
#include "template_engine/string_list.h"

#include "common/asciicase.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

std::string FormatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass measures on a copy because a va_list is consumed by use; a negative count, from
  // a format error, yields an empty string.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // out.size() + 1 lets vsnprintf write its terminator into the byte std::string keeps after the
  // data.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

// Reached when no override handles the pair, so the error names both classes.
void TPersistent::AssignTo(TPersistent& dest) const {
  throw TemplateError(FormatMessage("Cannot assign a %s to a %s", ClassName(), dest.ClassName()));
}

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index, false);
  return lines_[static_cast<size_t>(index)];
}

// AllowEnd admits Count() itself, the append position Insert needs.
void TStringList::CheckIndex(int index, bool AllowEnd) const {
  if (index < 0 || index > Count() || (!AllowEnd && index == Count()))
    throw TemplateError(FormatMessage("List index out of bounds (%d)", index));
}

void TStringList::Changing() {
  if (updateCount_ == 0 && OnChanging) OnChanging();
}

void TStringList::Changed() {
  // changeCount_ grows on every change, even inside an update where OnChange is held back.
  ++changeCount_;
  if (updateCount_ == 0 && OnChange) OnChange();
}

void TStringList::BeginUpdate() {
  if (updateCount_ == 0) Changing();
  ++updateCount_;
}

void TStringList::EndUpdate() {
  // An EndUpdate with no matching BeginUpdate is ignored.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TStringList::Put(int index, std::string_view s) {
  CheckIndex(index, false);
  Changing();
  lines_[static_cast<size_t>(index)].assign(s);
  Changed();
}

int TStringList::Add(std::string_view s) {
  Insert(Count(), s);
  return Count() - 1;
}

void TStringList::Insert(int index, std::string_view s) {
  CheckIndex(index, true);
  Changing();
  lines_.insert(lines_.begin() + index, std::string(s));
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, false);
  Changing();
  lines_.erase(lines_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list signals nothing.
  if (lines_.empty()) return;
  Changing();
  lines_.clear();
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (AsciiIEquals(lines_[i], s)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Text() const {
  size_t n = 0;
  // Every line, the last included, is followed by CR LF, so an empty list gives an empty string.
  for (const auto& l : lines_) n += l.size() + 2;
  std::string out;
  out.reserve(n);
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

void TStringList::SplitLines(std::string_view text, std::vector<std::string>& out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t start = i;
    while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
    out.emplace_back(text.substr(start, i - start));
    if (i < n) {
      // CR LF is one break and a lone CR or LF is one; a final break adds no empty line. Example:
      // "a\r\n\nb" gives "a", "", "b", and LF CR counts as two breaks.
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
    }
  }
}

void TStringList::SetText(std::string_view text) {
  std::vector<std::string> lines;
  // The lines are split before the update starts, so a throw while splitting leaves the list and
  // its listeners untouched.
  SplitLines(text, lines);
  BeginUpdate();
  lines_.swap(lines);
  EndUpdate();
}

void TStringList::LoadFromFile(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::exists(fileName, ec) && !std::filesystem::is_regular_file(fileName, ec))
    throw TemplateError(FormatMessage("Cannot open file \"%s\". Not a regular file.", fileName.c_str()));
  // Binary mode keeps CR bytes so SplitLines sees the file's own breaks.
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw TemplateError(FormatMessage("Cannot open file \"%s\". %s", fileName.c_str(), std::strerror(errno)));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw TemplateError(FormatMessage("Cannot read file \"%s\".", fileName.c_str()));
  SetText(data);
}

void TStringList::Assign(const TPersistent& source) {
  if (auto* src = dynamic_cast<const TStringList*>(&source)) {
    if (src == this) return;
    // The lines are copied before the swap, and the swap falls within one update, so listeners see
    // a single change.
    std::vector<std::string> lines = src->lines_;
    BeginUpdate();
    lines_.swap(lines);
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}
