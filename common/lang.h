// The string package: every text the windows show, taken by number.
//
// The rule: every text a window shows (captions, menu entries, buttons, hints, file
// type names, status and log lines, message and error box texts) lives in
// resources/lang and is named by a constant; so do the error texts the layers below
// the windows raise for them to show (office files, archives, backups, import,
// layouts). Code holds literals only for names of data (tables, fields, files,
// template names, a new sheet's name, the words read as true or false), for what is
// not German text for the user (logs of the build tools and the disc tools' scan log,
// programming errors in English), and for the texts the template engine and the file
// copier (editor/filecopy.cpp) report in their own English.
//
// Three numbered lists: labels (a text and a hint each), messages (a text each) and
// texts (the program's further window texts, a text each). A text with parts known
// only at run time holds %1 ... %9 for them (Text(id, {...})).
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
  const std::string& Text(int id) const;
  // Text `id` with %1 ... %9 replaced by args (see FillPlaceholders).
  std::string Text(int id, const std::vector<std::string>& args) const;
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
  mutable std::vector<std::string> texts_;
};

// The package of the program (package name "Strings").
extern const TStringPackage lang;

// Decodes the escapes of the package files: \r \n \t \\.
std::string DecodeLangEscapes(const std::string& s);

// Replaces %1 ... %9 in pattern by the arguments in one pass, so that an argument
// holding "%2" stays as it is; a placeholder without argument and any other '%' stay.
std::string FillPlaceholders(const std::string& pattern, const std::vector<std::string>& args);
