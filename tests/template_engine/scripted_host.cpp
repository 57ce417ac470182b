/*
 * Turns a line-based answer script into an MlAnswers record, then wires a TElMLGen's handlers so
 * that each engine event is logged as one line and answered from that record, while written text
 * is collected per page. RunScripted drives the whole path. It builds a fresh engine and
 * constructs the host before setting the template, so the prefix and custom names are already in
 * place when SetText pre-scans. It then runs Execute, keeping load errors apart from run errors.
 * The handlers fill the host's Pages and Log as they fire, so Output is read only after the run.
 */
#include "scripted_host.h"

#include <sstream>
#include <stdexcept>

namespace {

// Skips leading blanks, returns the word up to the next blank and moves Rest past that one blank.
// For example, Rest "  loop a 3" gives "loop" and leaves "a 3". Only ' ' separates words, so a tab
// stays inside the word. When Rest holds only blanks, both Rest and the result come back empty.
std::string_view NextWord(std::string_view& Rest) {
  size_t b = Rest.find_first_not_of(' ');
  if (b == std::string_view::npos) {
    Rest = {};
    return {};
  }
  Rest.remove_prefix(b);
  size_t e = Rest.find(' ');
  std::string_view w = Rest.substr(0, e);
  Rest = e == std::string_view::npos ? std::string_view() : Rest.substr(e + 1);
  return w;
}

// Accepts only decimal digits and rejects an empty word. Checking v > 100000000 before the
// multiply keeps v * 10 + 9 at most 1000000009, within int.
int ToInt(std::string_view S, const std::string& Line) {
  if (S.empty()) throw std::runtime_error("Bad answer line: " + Line);
  int v = 0;
  for (char c : S) {
    if (c < '0' || c > '9' || v > 100000000) throw std::runtime_error("Bad answer line: " + Line);
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::string ShowBreaks(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

MlAnswers ParseMlAnswers(std::string_view Script) {
  MlAnswers a;
  std::vector<std::string> lines;
  TStringList::SplitLines(Script, lines);
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    std::string_view rest = line;
    std::string_view kind = NextWord(rest);
    if (kind == "macro") {
      std::string name(NextWord(rest));
      if (name.empty()) throw std::runtime_error("Bad answer line: " + line);
      // Rest is whatever follows the single blank after the name, so the text may contain blanks.
      // "macro a  x" answers " x". A later line for the same name overwrites an earlier one, as
      // with counter, loop and if; newpage and custom lines append instead.
      if (name == "*") {
        a.HasDefaultMacro = true;
        a.DefaultMacro = std::string(rest);
      } else {
        a.Macros[name] = std::string(rest);
      }
    } else if (kind == "counter") {
      std::string name(NextWord(rest)), loop(NextWord(rest));
      if (name.empty() || loop.empty()) throw std::runtime_error("Bad answer line: " + line);
      a.Counters[name] = loop;
    } else if (kind == "loop") {
      std::string name(NextWord(rest));
      // A missing or non-digit count throws through ToInt.
      a.Loops[name] = ToInt(NextWord(rest), line);
    } else if (kind == "if") {
      std::string name(NextWord(rest));
      std::string_view v = NextWord(rest);
      if (v != "true" && v != "false") throw std::runtime_error("Bad answer line: " + line);
      a.Ifs[name] = v == "true";
    } else if (kind == "newpage") {
      std::string loop(NextWord(rest));
      a.NewPages.emplace_back(loop, ToInt(NextWord(rest), line));
    } else if (kind == "prefix") {
      // Only the first word is kept; a bare "prefix" line sets an empty prefix.
      a.Prefix = std::string(NextWord(rest));
    } else if (kind == "custom") {
      a.Custom.emplace_back(NextWord(rest));
    } else if (kind == "noistag") {
      a.NoIsTag = true;
    } else {
      throw std::runtime_error("Bad answer line: " + line);
    }
  }
  return a;
}

// Every handler captures this, so the engine must not fire events after this host is destroyed.
MlScriptedHost::MlScriptedHost(TElMLGen& Engine, MlAnswers Answers) : fAnswers(std::move(Answers)) {
  Engine.SetTagPrefix(fAnswers.Prefix);
  TStringList names;
  for (const auto& n : fAnswers.Custom) names.Add(n);
  Engine.SetCustomTagNames(names);

  Engine.OnBeforeExecute = [this](TElMLGen*) { Note("before"); };
  Engine.OnAfterExecute = [this](TElMLGen*) { Note("after"); };
  Engine.OnProcessMessages = [this](TElMLGen*) {
    if (LogProcessMessages) Note("pm");
  };
  Engine.OnPageBegin = [this](TElMLGen*, int Page) {
    Note("begin " + std::to_string(Page));
    // Each page begin opens a new entry, and writes go to the last entry.
    Pages.emplace_back();
  };
  Engine.OnPageEnd = [this](TElMLGen*, int Page) { Note("end " + std::to_string(Page)); };
  Engine.OnWriteString = [this](TElMLGen*, std::string_view Value) {
    Note("write " + ShowBreaks(Value));
    // Text written before any page begin still lands on an implicitly created first page.
    if (Pages.empty()) Pages.emplace_back();
    Pages.back().append(Value);
  };
  Engine.OnMacroFound = [this](TElMLGen* Sender, const std::string& Name, TStringParameters& Params,
                               std::string& Result, bool&) {
    std::string line = "macro " + Name;
    // The "name" parameter is left out because the macro's name already heads the line.
    for (const auto& p : Params.Items())
      if (p.Name != "name") line += " " + p.Name + "=" + ShowBreaks(p.Value);
    Note(line);
    // A counter answer wins over Macros and the "*" default. It gives the zero-based LoopCounter
    // plus one, so the first iteration answers "1".
    if (auto c = fAnswers.Counters.find(Name); c != fAnswers.Counters.end()) {
      int i = Sender->IndexOfLoop(c->second);
      if (i < 0) throw std::runtime_error("Loop \"" + c->second + "\" is not open.");
      Result = std::to_string(Sender->LoopCounter(i) + 1);
      return;
    }
    const std::string* text = nullptr;
    if (auto m = fAnswers.Macros.find(Name); m != fAnswers.Macros.end())
      text = &m->second;
    else if (fAnswers.HasDefaultMacro)
      text = &fAnswers.DefaultMacro;
    // With no answer at all, Result is left as the engine passed it.
    if (!text) return;
    // Appends to Result, replacing each "%s" with the macro's name and keeping any other '%'. For
    // macro m, the text "[%s] 5%" gives "[m] 5%".
    for (size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] == '%' && i + 1 < text->size() && (*text)[i + 1] == 's') {
        Result += Name;
        ++i;
      } else {
        Result += (*text)[i];
      }
    }
  };
  Engine.OnLoopIteration = [this](TElMLGen* Sender, int Index, const std::string& Name, TStringParameters&,
                                  bool& Done) {
    // The incoming Done tells an opening call (false) from a closing one (true). Loops without a
    // script line keep the engine's Done.
    const bool closing = Done;
    Note(std::string(closing ? "loop- " : "loop+ ") + std::to_string(Index) + " " + Name);
    auto l = fAnswers.Loops.find(Name);
    if (l == fAnswers.Loops.end()) return;
    Done = Sender->LoopCounter(Index) >= l->second;
    if (!closing || Done) return;
    // A page break is requested only at a closing tag whose loop continues, and at most once, for
    // the first matching entry.
    for (const auto& [loop, n] : fAnswers.NewPages)
      if (loop == Name && Sender->LoopPageCounter(Index) == n) {
        Note("newpage");
        Sender->NewPage();
        break;
      }
  };
  Engine.OnIfFound = [this](TElMLGen*, const std::string& Name, TStringParameters&, bool& Result) {
    Note("if " + Name);
    // Conditions without a script line keep the engine's Result.
    if (auto i = fAnswers.Ifs.find(Name); i != fAnswers.Ifs.end()) Result = i->second;
  };
  if (!fAnswers.NoIsTag)
    Engine.OnIsTag = [this](TElMLGen*, const std::string& Name, bool& IsTag) {
      // Only names the engine already marks as tags are logged; IsTag itself is left unchanged.
      if (IsTag) Note("istag " + Name);
    };
  Engine.OnTagFound = [this](TElMLGen*, const std::string& Tag, bool Closed, TStringParameters& Params) {
    std::string line = "tag " + Tag;
    for (const auto& p : Params.Items()) line += " " + p.Name + "=" + ShowBreaks(p.Value);
    if (Closed) line += " /";
    Note(line);
  };
}

void MlScriptedHost::Note(std::string Line) {
  Log += Line;
  Log += '\n';
}

std::string MlScriptedHost::Output() const {
  std::string out;
  for (size_t i = 0; i < Pages.size(); ++i) {
    // Puts a form feed between pages and none after the last one.
    if (i) out += '\f';
    out += Pages[i];
  }
  return out;
}

MlRunResult RunScripted(std::string_view Text, std::string_view Answers, bool MergeTextPieces) {
  MlRunResult r;
  TElMLGen engine;
  engine.MergeTextPieces = MergeTextPieces;
  MlScriptedHost host(engine, ParseMlAnswers(Answers));
  try {
    engine.Template.SetText(Text);
  } catch (const std::exception& e) {
    r.Error = e.what();
    r.LoadError = true;
    // A load error returns before anything is copied, so Output, Pages and Log stay empty.
    return r;
  }
  try {
    engine.Execute();
  } catch (const std::exception& e) {
    // A run error keeps whatever output and log were produced before it.
    r.Error = e.what();
  }
  r.Output = host.Output();
  r.Pages = host.Pages;
  r.Log = host.Log;
  return r;
}

// Catches only std::exception. A throw whose message is empty also gives "", the same as no throw.
std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
