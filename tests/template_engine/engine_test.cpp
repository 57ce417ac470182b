// The engine component: properties, host operations, template changes,
// page breaks driven from handlers, errors reaching the host.
#include <gtest/gtest.h>

#include "scripted_host.h"

namespace {

// Each refusal names the 1-based position and the character: in "a b" the blank is char 2, in "'"
// the quote is char 1. A refused prefix leaves the old value, so after three refusals the prefix
// is still empty. Setting the same accepted prefix twice is not an error.
TEST(Engine, TagPrefixIsChecked) {
  TElMLGen e;
  EXPECT_EQ(ErrorOf([&] { e.SetTagPrefix("a b"); }), "Invalid char 2 ( ) in tag prefix string");
  EXPECT_EQ(ErrorOf([&] { e.SetTagPrefix("x/"); }), "Invalid char 2 (/) in tag prefix string");
  EXPECT_EQ(ErrorOf([&] { e.SetTagPrefix("'"); }), "Invalid char 1 (') in tag prefix string");
  EXPECT_EQ(e.TagPrefix(), "");
  EXPECT_NO_THROW(e.SetTagPrefix("ml:"));
  EXPECT_NO_THROW(e.SetTagPrefix("ml:"));
  EXPECT_EQ(e.TagPrefix(), "ml:");
}

// With no loop running the loop stack is empty, so index 0 is out of range just like -1. A name
// lookup answers -1 instead of throwing. Assigning the engine to itself is refused with the
// unknown-object message.
TEST(Engine, LoopIndexesOutsideTheStack) {
  TElMLGen e;
  EXPECT_EQ(ErrorOf([&] { e.LoopCounter(-1); }), "Index out of range.");
  EXPECT_EQ(ErrorOf([&] { e.LoopCounter(0); }), "Index out of range.");
  EXPECT_EQ(ErrorOf([&] { e.LoopPageCounter(0); }), "Index out of range.");
  EXPECT_EQ(e.IndexOfLoop("a"), -1);
  EXPECT_EQ(ErrorOf([&] { e.Assign(e); }), "TBaseElMLGen.Assign: Can not assign unknown object.");
}

TEST(Engine, MlGenExceptionAddsDotAndPosition) {
  TElMLGen e;
  std::vector<std::string> messages;
  e.OnMacroFound = [&](TElMLGen* s, const std::string&, TStringParameters&, std::string&, bool&) {
    messages.push_back(MlGenException(s, "Duplicate loop name 'x'.").what());
    messages.push_back(MlGenException(s, "Can not analyze tag").what());
    messages.push_back(MlGenException(s, "").what());
  };
  e.Template.SetText("a\nbc<macro name=\"m\"/>");
  e.Execute();
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Duplicate loop name 'x'. Line: 2, Char: 20.",
                                      "Can not analyze tag. Line: 2, Char: 20.", "Error. Line: 2, Char: 20."}));
}

// A template change from a handler throws out of Execute. The run still ends its page and sends
// the after event, as the log shows. The template keeps its single old line and the engine leaves
// the running state, so the same engine can run again.
TEST(Engine, TemplateChangeDuringRunIsRefusedAndTemplateKept) {
  TElMLGen e;
  MlScriptedHost host(e, MlAnswers{});
  e.Template.SetText("a<macro name=\"m\"/>b");
  std::string error;
  e.OnMacroFound = [&](TElMLGen*, const std::string&, TStringParameters&, std::string&, bool&) {
    e.Template.SetText("changed<params>");
  };
  EXPECT_EQ(ErrorOf([&] { e.Execute(); }), "Can't change template during execution.");
  EXPECT_EQ(host.Log, "before\nbegin 1\nend 1\nafter\n");
  EXPECT_EQ(e.Template.Lines(), std::vector<std::string>{"a<macro name=\"m\"/>b"});
  EXPECT_FALSE(e.Running());

  // Without the handler the empty macro answer leaves "ab", and every page's bytes end in CR LF.
  e.OnMacroFound = nullptr;
  e.Execute();
  EXPECT_EQ(host.Pages.back(), "ab\r\n");
  // Outside a run the template can change again.
  e.Template.SetText("x");
  e.Execute();
  EXPECT_EQ(host.Pages.back(), "x\r\n");
}

// The engine keeps its own copy of the lines, so clearing the source list afterwards still leaves
// one line. Setting the template parses the params section at once, so the declared value is
// readable before any Execute.
TEST(Engine, SetTemplateCopiesTheLinesAndRunsThePreScan) {
  TElMLGen e;
  TStringList lines;
  lines.Add("<params><param name=p value=\"1\"/></params>");
  e.SetTemplate(lines);
  lines.Clear();
  EXPECT_EQ(e.Template.Count(), 1);
  EXPECT_EQ(e.DeclaredParams.ValueByName("p"), "1");
}

// The wrapper logs each loop call and then passes it to the scripted handler it replaced. With
// five items and a break after every two, the pages hold 2, 2 and 1 items. Each page starts with
// one opening call (done false) and then one call per finished item. The loop counter runs on
// across pages (2 at the start of page 2), while the page counter restarts at 0.
TEST(Engine, PageAndLoopCountersAcrossPages) {
  TElMLGen e;
  MlScriptedHost host(e, ParseMlAnswers("loop a 5\nnewpage a 2"));
  std::vector<std::string> seen;
  auto scripted = e.OnLoopIteration;
  e.OnLoopIteration = [&](TElMLGen* s, int i, const std::string& n, TStringParameters& p, bool& done) {
    seen.push_back(std::string(done ? "close " : "open ") + std::to_string(s->PageNumber()) + ":" +
                   std::to_string(s->LoopCounter(i)) + "/" + std::to_string(s->LoopPageCounter(i)));
    scripted(s, i, n, p, done);
  };
  e.Template.SetText("<repeat name=a>x</repeat>");
  e.Execute();
  EXPECT_EQ(host.Output(), "xx\r\n\fxx\r\n\fx\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"open 1:0/0", "close 1:1/1", "close 1:2/2", "open 2:2/0", "close 2:3/1",
                                            "close 2:4/2", "open 3:4/0", "close 3:5/1"}));
}

// The second NewPage in one handler call throws. The error leaves Execute only after page 1 has
// ended and the after event has run, and no second page begins.
TEST(Engine, NewPageTwiceOnOnePageIsRefused) {
  TElMLGen e;
  MlScriptedHost host(e, MlAnswers{});
  e.OnLoopIteration = [&](TElMLGen* s, int, const std::string&, TStringParameters&, bool&) {
    s->NewPage();
    s->NewPage();
  };
  e.Template.SetText("<repeat name=a>x</repeat>");
  EXPECT_EQ(ErrorOf([&] { e.Execute(); }), "Repeated request for new page is not allowed.");
  EXPECT_EQ(host.Log, "before\nbegin 1\nend 1\nafter\n");
}

// Loop a asks for a new page when it closes on page 1. On page 2 the engine passes loop b again
// with done false, and a NewPage there is refused. The handler catches the refusal, so the run
// ends normally on page 2 with exactly one error recorded.
TEST(Engine, NewPageWhileResumingIsRefused) {
  TElMLGen e;
  std::vector<std::string> errors;
  e.OnLoopIteration = [&](TElMLGen* s, int i, const std::string& n, TStringParameters&, bool& done) {
    if (n == "a" && done && s->PageNumber() == 1) s->NewPage();
    if (n == "b" && !done && s->PageNumber() == 2) errors.push_back(ErrorOf([&] { s->NewPage(); }));
    (void)i;
  };
  e.Template.SetText("<repeat name=b></repeat><repeat name=a></repeat>");
  e.Execute();
  EXPECT_EQ(e.PageNumber(), 2);
  EXPECT_EQ(errors, std::vector<std::string>{"Repeated request for new page is not allowed."});
}

TEST(Engine, SavedLoopNameOutsideTheSavedPath) {
  TElMLGen e;
  MlScriptedHost host(e, MlAnswers{});
  e.OnLoopIteration = [&](TElMLGen* s, int i, const std::string& n, TStringParameters&, bool& done) {
    if (n == "x" && !done) done = s->PageNumber() == 1;
    if (n == "a" && i == 0 && done && s->PageNumber() == 1) s->NewPage();
  };
  e.Template.SetText(
      "<repeat name=x>\n<repeat name=a>\n</repeat>\n</repeat name=x>\n"
      "<repeat name=a>\n</repeat>\n");
  EXPECT_EQ(ErrorOf([&] { e.Execute(); }),
            "Unable to find point to return. Possible reason is duplicated loop name. Line: 2, Char: 16.");
  // The error is raised only after page 2 has ended and the after event has been sent.
  EXPECT_NE(host.Log.find("end 2\nafter\n"), std::string::npos) << host.Log;
}

// Both failures happen only on page 2, because the condition and the throwing macro both check the
// page number. One is a macro tag without "/>" inside a true condition; the other is a host
// exception, whose message reaches the caller unchanged. In both cases the host sees page 2 end
// and the after event, exactly two pages are written, and the loop stack is empty afterwards.
TEST(Engine, ErrorsOnPageTwoReachTheHostAfterPageEnd) {
  struct Case {
    const char* Template;
    std::string Error;
  } cases[] = {
      {"<repeat name=a>\n<if name=p2>\n  <macro name=x>\n</if name=p2>\n</repeat>",
       "Error in macro declaration. Line: 3, Char: 17."},
      {"<repeat name=a>\n<macro name=\"boom\"/>\n</repeat>", "host failed"},
  };
  for (const auto& c : cases) {
    TElMLGen e;
    MlScriptedHost host(e, ParseMlAnswers("loop a 3\nnewpage a 1"));
    e.OnIfFound = [](TElMLGen* s, const std::string&, TStringParameters&, bool& r) { r = s->PageNumber() == 2; };
    e.OnMacroFound = [](TElMLGen* s, const std::string&, TStringParameters&, std::string&, bool&) {
      if (s->PageNumber() == 2) throw std::runtime_error("host failed");
    };
    e.Template.SetText(c.Template);
    EXPECT_EQ(ErrorOf([&] { e.Execute(); }), c.Error);
    EXPECT_EQ(host.Log.substr(host.Log.size() - 12), "end 2\nafter\n") << host.Log;
    EXPECT_EQ(host.Pages.size(), 2u);
    EXPECT_EQ(e.LoopCount(), 0);
  }
}

// Names in the custom list match regardless of case. Both "shop" (self-closed, two parameters
// counting the bare y) and "SHOP" (open, none) are reported and left out of the output. The else
// outside any condition disappears without a report, while cart and param stay as text.
TEST(Engine, CustomTagsByNameListOrHandler) {
  TElMLGen e;
  std::vector<std::string> found, asked;
  e.OnTagFound = [&](TElMLGen*, const std::string& t, bool closed, TStringParameters& p) {
    found.push_back(t + (closed ? "/" : "") + ":" + std::to_string(p.Count()));
  };
  std::string out;
  e.OnWriteString = [&](TElMLGen*, std::string_view v) { out += v; };
  TStringList names;
  names.Add("Shop");
  e.SetCustomTagNames(names);
  e.Template.SetText("<p>a<shop x=1 y/><SHOP>b<cart/><else name=\"z\"/><param name=q/>");
  e.Execute();
  EXPECT_EQ(found, (std::vector<std::string>{"shop/:2", "SHOP:0"}));
  EXPECT_EQ(out, "<p>ab<cart/><param name=q/>\r\n");

  found.clear();
  out.clear();
  // OnIsTag is asked only for names the engine does not handle itself. The flag arrives preset to
  // whether the custom list matched. The handler adds cart and param as tags and turns SHOP back
  // into plain text.
  e.OnIsTag = [&](TElMLGen*, const std::string& n, bool& is) {
    asked.push_back(n + (is ? "+" : "-"));
    if (n == "cart" || n == "param") is = true;
    if (n == "SHOP") is = false;
  };
  e.Execute();
  EXPECT_EQ(asked, (std::vector<std::string>{"p-", "shop+", "SHOP+", "cart-", "param-"}));
  EXPECT_EQ(found, (std::vector<std::string>{"shop/:2", "cart/:0", "param/:1"}));
  EXPECT_EQ(out, "<p>a<SHOP>b\n");  // the unquoted value before "/>" took the CR
}

// The handler returns markup and chooses, per macro, whether the default translation table
// applies. The on macro gets < and & replaced, while the off macro writes them raw. The '>' has no
// replace pair and stays in both.
TEST(Engine, TranslationCanBeTurnedOffPerMacro) {
  TElMLGen e;
  std::string out;
  e.OnWriteString = [&](TElMLGen*, std::string_view v) { out += v; };
  e.OnMacroFound = [](TElMLGen*, const std::string& n, TStringParameters&, std::string& r, bool& use) {
    r = "<a&b>";
    use = n == "on";
  };
  e.Template.SetText(
      "<params><translation name=html default><replace string=< with=&lt;/> <replace string=& with=&amp;/> "
      "</translation name=html></params><macro name=\"on\"/>|<macro name=\"off\"/>");
  e.Execute();
  EXPECT_EQ(out, "&lt;a&amp;b>|<a&b>\r\n");
}

// Execute called from the page-begin handler throws instead of starting a nested run, and the
// outer run completes.
TEST(Engine, ExecuteFromInsideAnEventIsRefused) {
  TElMLGen e;
  std::string inner;
  e.OnPageBegin = [&](TElMLGen* s, int) { inner = ErrorOf([&] { s->Execute(); }); };
  e.Template.SetText("x");
  e.Execute();
  EXPECT_EQ(inner, "Can't execute template during execution.");
}

}  // namespace
