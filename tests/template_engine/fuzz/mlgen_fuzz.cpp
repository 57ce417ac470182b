// libFuzzer target: arbitrary bytes as a template, run with handlers that
// answer loops, conditions and macros (and now and then ask for page breaks,
// change the tag prefix or fail), under AddressSanitizer and UBSan.
//
// Built and run by tools/build.sh fuzz (see the README). Run by hand, pass
// -artifact_prefix= a folder of the build: libFuzzer otherwise writes its findings
// into the current folder.
// The seeds hold the shapes that once cost the square of their size: a long run of
// '<' without a blank or '>', and deeply nested loops.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "template_engine/mlgen.h"

namespace {

// Every '<' visited counts; once spent, loops end and no page breaks follow,
// so that nested loops stay linear.
struct Budget {
  long Events = 0;
  bool Exhausted() const { return Events > 200000; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t loopMax = Data[0] % 4;    // iterations per loop
  const uint8_t pageEvery = Data[1] % 4;  // page break every n items, 0: never
  const uint8_t ifBits = Data[2];         // condition answers by name length
  const uint8_t flags = Data[3];
  std::string text(reinterpret_cast<const char*>(Data + 4), Size - 4);

  TElMLGen e;
  Budget budget;
  std::string out;
  int pages = 0;
  try {
    if (flags & 1) e.SetTagPrefix("ml:");
    e.MergeTextPieces = (flags & 8) != 0;
    if (flags & 2) {
      TStringList names;
      names.Add("box");
      names.Add("/BOX");
      e.SetCustomTagNames(names);
    }
    e.OnIsTag = [&](TElMLGen*, const std::string& n, bool& is) {
      if ((flags & 4) && !n.empty() && n[0] == 'x') is = true;
    };
    e.OnTagFound = [&](TElMLGen*, const std::string& t, bool, TStringParameters& p) {
      ++budget.Events;
      for (int i = 0; i < p.Count(); ++i) out += p.Names(i);
      out += t;
    };
    e.OnPageBegin = [&](TElMLGen*, int n) { pages = n; };
    e.OnProcessMessages = [&](TElMLGen*) { ++budget.Events; };
    e.OnWriteString = [&](TElMLGen*, std::string_view v) {
      if (v.empty()) throw std::logic_error("empty piece");
      if (out.size() < (1u << 20)) out.append(v);
    };
    e.OnIfFound = [&](TElMLGen*, const std::string& n, TStringParameters&, bool& r) {
      ++budget.Events;
      r = (ifBits >> (n.size() % 8)) & 1;
    };
    e.OnMacroFound = [&](TElMLGen* s, const std::string& n, TStringParameters& p, std::string& r, bool& use) {
      ++budget.Events;
      if (n == "fail") throw std::runtime_error("host error");
      if (n == "prefix") s->SetTagPrefix(s->TagPrefix().empty() ? "ml:" : "");
      if (n == "tpl") s->Template.Add("x");  // refused while running
      if (n == "count" && s->LoopCount() > 0)
        r = std::to_string(s->LoopCounter(s->LoopCount() - 1));
      else if (n == "loop")
        r = std::to_string(s->IndexOfLoop(p.Count() > 1 ? p.Values(1) : n));
      else if (!n.empty() && (n[0] & 1))
        r = n + "\r\n<" + n;
      use = (n.size() & 1) == 0;
    };
    e.OnLoopIteration = [&](TElMLGen* s, int k, const std::string&, TStringParameters&, bool& done) {
      ++budget.Events;
      const bool closing = done;
      done = budget.Exhausted() || s->LoopCounter(k) >= loopMax;
      (void)s->LoopPageCounter(k);
      if (closing && !done && pageEvery && pages < 50 && !budget.Exhausted() &&
          s->LoopPageCounter(k) % pageEvery == 0) {
        try {
          s->NewPage();
        } catch (const TemplateError&) {
        }
      }
    };
    e.Template.SetText(text);
  } catch (const TemplateError&) {
  }
  for (int run = 0; run < 2; ++run) {
    try {
      e.Execute();
    } catch (const std::logic_error&) {
      __builtin_trap();  // an empty piece was written
    } catch (const std::exception&) {
    }
    if (e.Running()) __builtin_trap();
  }
  return 0;
}
