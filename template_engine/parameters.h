// Value types of the template engine (tag parameters, translation tables) and
// the small text routines its tag reader stands on. Strings are byte strings;
// positions are 1-based byte positions; names compare exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "template_engine/string_list.h"

struct TStringsRec {
  std::string Name;
  std::string Value;
};
using TArrayOfStringsRec = std::vector<TStringsRec>;

// Ordered name/value pairs; names may repeat, lookups find the first.
class TStringParameters : public TPersistent {
 public:
  TStringParameters() = default;
  TStringParameters(const TStringParameters& other) : TPersistent(), items_(other.items_), version_(other.version_) {}
  TStringParameters& operator=(const TStringParameters& other) {
    items_ = other.items_;  // element-wise, so kept storage is reused
    version_ = other.version_;
    return *this;
  }

  // Appends value to the first pair named name, or adds a new pair; its index.
  int AddValue(std::string_view name, std::string_view value);
  // Adds a pair even when the name exists (the tag reader's way).
  int Append(std::string_view name, std::string_view value);
  int IndexOfName(std::string_view name) const;
  int Count() const { return static_cast<int>(items_.size()); }
  // Throws "Can not find ValueName "%s"" when there is no such pair.
  const std::string& ValueByName(std::string_view name) const;
  // Value of the first pair named name, or nullptr.
  const std::string* Find(std::string_view name) const;
  const std::string& Names(int index) const;
  const std::string& Values(int index) const;
  void Clear() {
    items_.clear();
    version_ = NewVersion();
  }
  const TArrayOfStringsRec& Items() const { return items_; }
  // Changes with every change of the pairs; never the same for two different contents
  // (a number taken from one counter of the program), so a cache can rely on it.
  unsigned long Version() const { return version_; }

  void Assign(const TPersistent& source) override;
  void AssignTo(TPersistent& dest) const override;
  const char* ClassName() const override { return "TStringParameters"; }

 private:
  static unsigned long NewVersion();
  TArrayOfStringsRec items_;
  unsigned long version_ = NewVersion();
};

class TTranslationTables;

// One named table of string/replacement pairs (Pairs: Name is found, Value replaces it).
class TTranslationTable : public TPersistent {
 public:
  std::string Name;
  TStringParameters Pairs;

  void Assign(const TPersistent& source) override;
  const char* ClassName() const override { return "TTranslationTable"; }

  // The pairs that may match where a text starts with the given bytes, in order: built
  // once for each version of Pairs (a macro result is translated many times a page).
  struct Candidates {
    unsigned long version = 0;                                            // no version is 0
    bool starts[256] = {};                                                // bytes that begin some name
    std::vector<std::uint32_t> byOne[256];                                // one-byte names by their byte
    std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> byTwo;  // all that fit two bytes
  };
  const Candidates& CandidatesFor() const;

 private:
  mutable std::shared_ptr<Candidates> candidates_;
};

// The translation tables of a template, in declaration order, names unique;
// DefaultIndex < 0 means there is no default table.
class TTranslationTables : public TPersistent {
 public:
  TTranslationTable& Add(std::string_view name);
  int IndexOfName(std::string_view name) const;
  TTranslationTable& Items(int index);
  const TTranslationTable& Items(int index) const;
  int Count() const { return static_cast<int>(tables_.size()); }
  int DefaultIndex() const { return defaultIndex_; }
  void SetDefaultIndex(int index);
  void Clear();

  void Assign(const TPersistent& source) override;
  const char* ClassName() const override { return "TTranslationTables"; }

 private:
  std::vector<std::unique_ptr<TTranslationTable>> tables_;
  int defaultIndex_ = -1;
};

// Rewrites text with the table's pairs: at each position the first pair (in
// order) whose non-empty string matches wins; replacements are not rescanned.
std::string TranslateString(const TTranslationTable& table, std::string_view text);

// Skips delimiters from position, collects the token up to the next delimiter
// and leaves position one past that delimiter (beyond the end when the token
// runs to the end). Delimiters are the characters of the string delimiters.
std::string ExtractToken(std::string_view text, size_t& position, std::string_view delimiters);
// The same, as a view into text.
std::string_view ExtractTokenView(std::string_view text, size_t& position, std::string_view delimiters);

// Position of the first occurrence of sub lying wholly within first..last
// (last <= 0: the end of text); 0 when none.
size_t PosFrom(std::string_view sub, std::string_view text, size_t first, long last = 0);

// Position just after the first line break at or after position (CR LF, LF CR,
// CR, LF); -1 when there is none or when nothing follows it.
long SkipLineBreak(std::string_view text, size_t position);

// Line and column (from 1) of byte index in text.
void GetLineAndColumn(std::string_view text, size_t index, int& line, int& column);

// Decodes "#hh" (one or two hexadecimal digits) in a tag parameter value to
// the character with that code; anything else is copied unchanged.
std::string DecodeParamValue(std::string_view value);
