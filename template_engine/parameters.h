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
  TStringParameters(const TStringParameters& Other)
      : TPersistent(), fItems(Other.fItems), fVersion(Other.fVersion) {}
  TStringParameters& operator=(const TStringParameters& Other) {
    fItems = Other.fItems;  // element-wise, so kept storage is reused
    fVersion = Other.fVersion;
    return *this;
  }

  // Appends Value to the first pair named Name, or adds a new pair; its index.
  int AddValue(std::string_view Name, std::string_view Value);
  // Adds a pair even when the name exists (the tag reader's way).
  int Append(std::string_view Name, std::string_view Value);
  int IndexOfName(std::string_view Name) const;
  int Count() const { return static_cast<int>(fItems.size()); }
  // Throws "Can not find ValueName "%s"" when there is no such pair.
  const std::string& ValueByName(std::string_view Name) const;
  // Value of the first pair named Name, or nullptr.
  const std::string* Find(std::string_view Name) const;
  const std::string& Names(int Index) const;
  const std::string& Values(int Index) const;
  void Clear() {
    fItems.clear();
    fVersion = NewVersion();
  }
  const TArrayOfStringsRec& Items() const { return fItems; }
  // Changes with every change of the pairs; never the same for two different contents
  // (a number taken from one counter of the program), so a cache can rely on it.
  unsigned long Version() const { return fVersion; }

  void Assign(const TPersistent& Source) override;
  void AssignTo(TPersistent& Dest) const override;
  const char* ClassName() const override { return "TStringParameters"; }

private:
  static unsigned long NewVersion();
  TArrayOfStringsRec fItems;
  unsigned long fVersion = NewVersion();
};

class TTranslationTables;

// One named table of string/replacement pairs (Pairs: Name is found, Value replaces it).
class TTranslationTable : public TPersistent {
public:
  std::string Name;
  TStringParameters Pairs;

  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TTranslationTable"; }

  // The pairs that may match where a text starts with the given bytes, in order: built
  // once for each version of Pairs (a macro result is translated many times a page).
  struct Candidates {
    unsigned long version = 0;  // no version is 0
    bool starts[256] = {};      // bytes that begin some name
    std::vector<std::uint32_t> byOne[256];  // one-byte names by their byte
    std::unordered_map<std::uint16_t, std::vector<std::uint32_t>> byTwo;  // all that fit two bytes
  };
  const Candidates& CandidatesFor() const;

private:
  mutable std::shared_ptr<Candidates> fCandidates;
};

// The translation tables of a template, in declaration order, names unique;
// DefaultIndex < 0 means there is no default table.
class TTranslationTables : public TPersistent {
public:
  TTranslationTable& Add(std::string_view Name);
  int IndexOfName(std::string_view Name) const;
  TTranslationTable& Items(int Index);
  const TTranslationTable& Items(int Index) const;
  int Count() const { return static_cast<int>(fTables.size()); }
  int DefaultIndex() const { return fDefaultIndex; }
  void SetDefaultIndex(int Index);
  void Clear();

  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TTranslationTables"; }

private:
  std::vector<std::unique_ptr<TTranslationTable>> fTables;
  int fDefaultIndex = -1;
};

// Rewrites text with the table's pairs: at each position the first pair (in
// order) whose non-empty string matches wins; replacements are not rescanned.
std::string TranslateString(const TTranslationTable& Table, std::string_view Text);

// Skips delimiters from Position, collects the token up to the next delimiter
// and leaves Position one past that delimiter (beyond the end when the token
// runs to the end). Delimiters are the characters of the string Delimiters.
std::string ExtractToken(std::string_view Text, size_t& Position, std::string_view Delimiters);
// The same, as a view into Text.
std::string_view ExtractTokenView(std::string_view Text, size_t& Position, std::string_view Delimiters);

// Position of the first occurrence of Sub lying wholly within First..Last
// (Last <= 0: the end of Text); 0 when none.
size_t PosFrom(std::string_view Sub, std::string_view Text, size_t First, long Last = 0);

// Position just after the first line break at or after Position (CR LF, LF CR,
// CR, LF); -1 when there is none or when nothing follows it.
long SkipLineBreak(std::string_view Text, size_t Position);

// Line and column (from 1) of byte Index in Text.
void GetLineAndColumn(std::string_view Text, size_t Index, int& Line, int& Column);

// Decodes "#hh" (one or two hexadecimal digits) in a tag parameter value to
// the character with that code; anything else is copied unchanged.
std::string DecodeParamValue(std::string_view Value);
