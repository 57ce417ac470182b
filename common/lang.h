// The string package: every text the windows show, taken by number.
//
// Two numbered lists: labels (a text and a hint each) and messages (a text each).
// The lists are a UTF-8 resource of the program (resources/lang/); a number that
// the package does not hold is a programming error and raises std::out_of_range.
// Code names a number by its constant (kLabel..., kMsg...): langids.h is generated at
// build time from the name column of the list files, so a constant always names a
// number the package holds.
#pragma once

#include "common/langids.h"

#include <string>
#include <vector>

class TStringPackage {
 public:
  const std::string& Label(int id) const;
  const std::string& Hint(int id) const;
  const std::string& Message(int id) const;
  int LabelCount() const;
  int MessageCount() const;

 private:
  struct TLabel {
    std::string text, hint;
  };
  void Load() const;
  mutable bool loaded_ = false;
  mutable std::vector<TLabel> labels_;
  mutable std::vector<std::string> messages_;
};

// The package of the program (package name "Strings").
extern const TStringPackage lang;

// Decodes the escapes of the package files: \r \n \t \\.
std::string DecodeLangEscapes(const std::string& s);
