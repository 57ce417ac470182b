// A host for the template engine that answers from a small script, shared by
// the tests and the mlrun driver. Script lines:
//   macro NAME TEXT     NAME "*" answers every macro not named otherwise;
//                       "%s" in TEXT stands for the macro's name
//   counter NAME LOOP   macro NAME answers LOOP's LoopCounter + 1
//   loop NAME COUNT     done once the counter reaches COUNT (opening and closing tag)
//   if NAME true|false
//   newpage LOOP N      page break at LOOP's closing tag while not done and its
//                       LoopPageCounter equals N
//   prefix P            TagPrefix
//   custom NAME         one of CustomTagNames
//   noistag             no OnIsTag handler (as the shop generator has none)
// Empty lines and lines starting with '#' are skipped.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "template_engine/mlgen.h"

struct MlAnswers {
  std::map<std::string, std::string> Macros;
  bool HasDefaultMacro = false;
  std::string DefaultMacro;
  std::map<std::string, std::string> Counters;
  std::map<std::string, int> Loops;
  std::map<std::string, bool> Ifs;
  std::vector<std::pair<std::string, int>> NewPages;
  std::string Prefix;
  std::vector<std::string> Custom;
  bool NoIsTag = false;
};

// Throws std::runtime_error naming the line that does not parse.
MlAnswers ParseMlAnswers(std::string_view Script);

// Sets the engine's prefix, custom tag names and handlers from the answers and
// collects the output per page and a log of the events.
class MlScriptedHost {
 public:
  MlScriptedHost(TElMLGen& Engine, MlAnswers Answers);

  std::vector<std::string> Pages;
  // One line per event: "before", "begin 1", "write a\r\n" (CR, LF shown as
  // \r, \n), "macro NAME", "loop+ 0 NAME", "loop- 0 NAME", "if NAME",
  // "istag NAME", "tag NAME /", "end 1", "after".
  std::string Log;
  bool LogProcessMessages = false;

  // The pages joined with a form feed between them.
  std::string Output() const;

 private:
  void Note(std::string Line);
  MlAnswers fAnswers;
};

// "\r" and "\n" made visible for logs and messages.
std::string ShowBreaks(std::string_view Text);

struct MlRunResult {
  std::string Output;  // pages joined with a form feed
  std::vector<std::string> Pages;
  std::string Log;
  std::string Error;       // the first error's message, empty when none
  bool LoadError = false;  // the error came from setting the template
};

// Sets Text as the template of a fresh engine (after prefix and custom names
// from the answers) and runs it.
MlRunResult RunScripted(std::string_view Text, std::string_view Answers, bool MergeTextPieces = false);

// The message of what F throws; empty when it throws nothing.
std::string ErrorOf(const std::function<void()>& F);

// Keeps test names readable instead of byte dumps of parameter structs.
template <typename T>
requires requires(const T& t) {
  t.Name;
  t.Template;
}
void PrintTo(const T& Case, std::ostream* Os) { *Os << Case.Name; }
