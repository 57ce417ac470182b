// Running templates: output to the byte, page breaks, line rule, errors at
// the end of a page.
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "scripted_host.h"

namespace {

using ::PrintTo;

// One table row holds the template, the answer script in the scripted host's format, and the
// expected bytes. It also holds the expected error text, which is empty when the run must succeed.
// Name becomes the row's test name.
struct RunCase {
  const char* Name;
  std::string Template;
  std::string Answers;
  std::string Output;  // pages joined with a form feed
  std::string Error;
};

class RunTable : public ::testing::TestWithParam<RunCase> {};

// Each row runs twice: once writing pieces as they come, and once with pieces merged (the third
// argument). Both runs must produce the same bytes and the same error.
TEST_P(RunTable, WritesExactly) {
  const RunCase& c = GetParam();
  MlRunResult r = RunScripted(c.Template, c.Answers);
  // No row expects a load error, and its message would be in Error.
  EXPECT_FALSE(r.LoadError) << r.Error;
  EXPECT_EQ(ShowBreaks(r.Output), ShowBreaks(c.Output));
  EXPECT_EQ(r.Error, c.Error);
  // Merged pieces: the same bytes and the same error.
  MlRunResult merged = RunScripted(c.Template, c.Answers, true);
  EXPECT_EQ(ShowBreaks(merged.Output), ShowBreaks(c.Output));
  EXPECT_EQ(merged.Error, c.Error);
}

// Two nested loops, each writing its counter. With a break after every two b items, each a item
// spans two pages, and its A line is written again at the top of the second page (A1 B1 B2, then
// A1 B3 B4).
const std::string kNestedPages =
    "<repeat name=a>\n"
    "A<macro name=\"ca\"/>\n"
    "<repeat name=b>\n"
    "B<macro name=\"cb\"/>\n"
    "</repeat>\n"
    "</repeat>\n";

const std::string kWrongLoopOnResume =
    "<repeat name=a>\n"
    "<repeat name=c>\n"
    "</repeat name=c>\n"
    "<repeat name=b>\n"
    "x\n"
    "</repeat>\n"
    "</repeat>\n";

// Every tag stands on its own line, so those lines vanish and only the yes or no line is written.
const std::string kElseLines =
    "<if name=c>\n"
    "yes\n"
    "<else name=\"c\"/>\n"
    "no\n"
    "</if name=c>\n";

// The params section holds a parameter and a default table whose second pair takes its replacement
// from the text before the closing tag. The code section's contents, including the '<' of the
// comparison, never reach the output. Only the macro result, translated, is written: "xa" becomes
// "yb".
const std::string kSections =
    "<params>\n"
    "<param name=title value=Shop/>\n"
    "<translation name=t default>\n"
    "<replace string=a with=b/>\n"
    "<replace string=x>\n"
    "y</replace>\n"
    "</translation name=t>\n"
    "</params>\n"
    "<code>\n"
    "if (a < 2) {}\n"
    "</code>\n"
    "<macro name=\"m\"/>\n";

// The rows fix the output rules. Every line ends in CR LF. A line holding only indent and a tag
// vanishes, but an unquoted value right before "/>" swallows the next character, even a CR, which
// leaves a bare LF. A loop given zero iterations is skipped up to a closing tag that names it.
// Skipped text reacts only to comments, else and the matching closing if. An unclosed construct
// writes from its last tag on and then reports the error.
INSTANTIATE_TEST_SUITE_P(
    Engine, RunTable,
    ::testing::Values(
        RunCase{"NoTags", "a\nb", "", "a\r\nb\r\n", ""}, RunCase{"EmptyTemplate", "", "", "", ""},
        RunCase{"LoopWithoutHandlerRunsOnce", "<repeat name=a>\nx\n</repeat>\n", "", "x\r\n", ""},
        RunCase{"ConditionWithoutHandlerIsTrue", "<if name=c>\nyes\n</if name=c>\n", "", "yes\r\n", ""},
        RunCase{"LoopDoneAtOpeningClosedByName", "<repeat name=a>x</repeat name=a>y", "loop a 0", "y\r\n", ""},
        RunCase{"SkippedLoopNeedsItsName", "<repeat name=a>x</repeat>y<b>z", "loop a 0", "b>z\r\n",
                "Error in template: 1 loops were not closed."},
        RunCase{"LoopLinesStandAlone", "<repeat name=a>\nline\n</repeat>\n", "loop a 3", "line\r\nline\r\nline\r\n",
                ""},
        RunCase{"OpeningTagAfterText", "x<repeat name=a>\nline\n</repeat>\n", "loop a 2", "x\r\nline\r\nline\r\n", ""},
        RunCase{"EmptyMacroAloneRemovesLine", "a\n  <macro name=m/>\nb", "", "a\r\nb\r\n", ""},
        RunCase{"MacroWithResultKeepsIndentAndLf", "a\n  <macro name=m/>\nb", "macro m R", "a\r\n  R\nb\r\n", ""},
        RunCase{"QuotedMacroKeepsCrLf", "a\n  <macro name=\"m\"/>\nb", "macro m R", "a\r\n  R\r\nb\r\n", ""},
        RunCase{"TagAfterTextTrimsNothing", "x <if name=c>y</if name=c>", "", "x y\r\n", ""},
        RunCase{"IndentBeforeTagDropped", "a\n  <if name=c>y</if name=c>", "", "a\r\ny\r\n", ""},
        RunCase{"StartOfTextIsNoLineBreak", "  <if name=c>x</if name=c>", "", "  x\r\n", ""},
        RunCase{"ElseSwitchesBackAndForth",
                "<if name=c>A<else name=\"d\"/>B<else name=\"c\"/>C<else name=\"c\"/>D</if name=c>", "", "ABD\r\n", ""},
        RunCase{"FalseConditionRunsElse", "<if name=c>A<else name=\"c\"/>B</if name=c>", "if c false", "B\r\n", ""},
        RunCase{"ElseLinesTrue", kElseLines, "", "yes\r\n", ""},
        RunCase{"ElseLinesFalse", kElseLines, "if c false", "no\r\n", ""},
        RunCase{"EndIfWithoutCondition", "</if name=c>", "", "",
                "Condition was not declared, or closing tag for inner condition is skipped. Line: 1, Char: 13."},
        RunCase{"ElseWithoutConditionPassedOver", "a<else name=\"c\"/>b", "", "ab\r\n", ""},
        RunCase{"NestedConditions", "<if name=a>1<if name=b>2<else name=\"b\"/>3</if name=b>4</if name=a>",
                "if b false", "134\r\n", ""},
        RunCase{"FalseOuterSkipsInner", "<if name=a>1<if name=b>2<else name=\"b\"/>3</if name=b>4</if name=a>\nz",
                "if a false", "z\r\n", ""},
        RunCase{"SameNameInnerEndsSkipEarly", "<if name=a>1<if name=a>2</if name=a>3</if name=a>", "if a false", "",
                "Condition was not declared, or closing tag for inner condition is skipped. Line: 1, Char: 50."},
        RunCase{"DuplicateLoopName", "<repeat name=a><repeat name=a></repeat></repeat>", "", "",
                "Duplicate loop name 'a'. Line: 1, Char: 31."},
        RunCase{"LoopsOfOneNameInSequence", "<repeat name=a>1</repeat><repeat name=a>2</repeat>", "", "12\r\n", ""},
        RunCase{"PageBreakEveryTwoItems", "<repeat name=a>\nitem <macro name=\"n\"/>\n</repeat>\n",
                "loop a 5\ncounter n a\nnewpage a 2", "item 1\r\nitem 2\r\n\fitem 3\r\nitem 4\r\n\fitem 5\r\n", ""},
        RunCase{"PageBreakInInnerLoop", kNestedPages, "loop a 2\nloop b 4\ncounter ca a\ncounter cb b\nnewpage b 2",
                "A1\r\nB1\r\nB2\r\n\fA1\r\nB3\r\nB4\r\nA2\r\nB1\r\nB2\r\n\fA2\r\nB3\r\nB4\r\n", ""},
        RunCase{"OtherLoopAtSavedDepth", kWrongLoopOnResume, "loop a 1\nloop c 0\nloop b 3\nnewpage b 1", "x\r\n\f",
                "Unable to find point to return. Line: 2, Char: 16."},
        RunCase{"CommentHidesText", "a<comment name=c>b<macro name=m/>c</comment name=c>d", "", "ad\r\n", ""},
        RunCase{"CommentNeverClosed", "a<comment name=c>b\nc<x>", "", "a",
                "Error in template. Not all tags have been closed."},
        RunCase{"SelfClosedCommentOpensNothing", "a<comment name=\"c\"/>b", "", "ab\r\n", ""},
        RunCase{"CommentEndsOnlyByItsName", "<comment name=a>x</comment name=b>y</comment name=a>z", "", "z\r\n", ""},
        RunCase{"CodeNeverClosed", "a<code>b<x>c", "", "ax>c\r\n", "Error in template. Not all tags have been closed."},
        RunCase{"CommentInsideCode", "<code>a<comment name=k></code></comment name=k>b</code>c", "", "c\r\n", ""},
        RunCase{"ParamsSkipped", "x<params>\n<param name=a value=1/>\n</params>\ny", "", "xy\r\n", ""},
        RunCase{"DefaultTranslationOnMacro", kSections, "macro m xa", "yb\r\n", ""},
        RunCase{"CustomTags", "a<BOX size=2>b</box>c<br/>", "custom box\ncustom /box", "abc<br/>\r\n", ""},
        RunCase{"TagPrefix", "<ml:if name=c>x<ml:/if name=c><macro name=\"b\"/>", "prefix ml:\nmacro b B",
                "x<macro name=\"b\"/>\r\n", ""},
        RunCase{"UnquotedSlashEatsNextChar", "<macro name=preis/>EUR", "", "UR\r\n", ""},
        RunCase{"QuotedSlashEatsNothing", "<macro name=\"preis\"/>EUR", "", "EUR\r\n", ""},
        RunCase{"BlankBeforeSlashEatsNothing", "<macro name=preis />EUR", "", "EUR\r\n", ""},
        RunCase{"UnquotedSlashEatsCr", "<macro name=x/>\nb", "macro x R", "R\nb\r\n", ""},
        RunCase{"TwoBlanksAfterNameIsText", "<if  name=x>", "", "<if  name=x>\r\n", ""},
        RunCase{"BlankAfterClosingTagIsText", "</repeat> x", "", "</repeat> x\r\n", ""},
        RunCase{"HexInName", "<macro name=#41#42/>\n", "macro AB ok", "ok\n", ""},
        RunCase{"NamesAreCaseSensitive", "<Macro name=x/>", "macro x R", "<Macro name=x/>\r\n", ""},
        RunCase{"DefaultMacroAnswer", "<macro name=\"a\"/>,<macro name=\"b\"/>", "macro * [%s]\nmacro b B", "[a],B\r\n",
                ""},
        RunCase{"ParametersReadFromInsideName", "< if name=x>y</if name=x>", "", "y\r\n", ""},
        // Skipped text: only comments, else and the end of an if count there.
        RunCase{"ElseAfterPlainMarkup", "<if name=c><p>a</p><i>b</i><else name=\"c\"/>x<p>y</p></if name=c>z",
                "if c false", "x<p>y</p>z\r\n", ""},
        RunCase{"CommentInsideSkippedCondition",
                "<if name=c>a<comment name=k></if name=c></comment name=k>b</if name=c>c", "if c false", "c\r\n", ""},
        RunCase{"LoopInsideSkippedCondition", "<if name=c><repeat name=a>x<macro name=m/></repeat></if name=c>y",
                "if c false\nloop a 3", "y\r\n", ""},
        RunCase{"SkippedLoopPassesOverConditionsNotComments",
                "<repeat name=a>x<if name=c>y<else name=\"c\"/></if name=c><comment name=k></repeat name=a>"
                "</comment name=k>z</repeat name=a>w",
                "loop a 0\nif c false", "w\r\n", ""},
        RunCase{"SectionsPassOverTagsUpToTheirEnd",
                "<params><p><macro name=m/></params>a<code><if name=c></code>b<comment name=k><code></comment name=k>c",
                "macro m M", "abc\r\n", ""},
        RunCase{"UnclosedCommentWritesNothingMore", "a<comment name=k>b<p>c", "", "a",
                "Error in template. Not all tags have been closed."},
        RunCase{"UnclosedSkipWritesFromItsLastTag", "<if name=c>a<b>c<i>d", "if c false", "i>d\r\n",
                "Error in template: 1 conditions were not closed."},
        RunCase{"UnclosedSkipWithPrefix", "<ml:if name=c>a<ml:b>c<i>d", "prefix ml:\nif c false", "ml:b>c<i>d\r\n",
                "Error in template: 1 conditions were not closed."}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.Name); });

// Random templates of tags, plain markup, sections and stray '<': merged pieces give
// the pages the same bytes as single pieces, and the same error.
TEST(EngineOutput, MergedPiecesGiveTheSameBytesForRandomTemplates) {
  // Fragments chosen to hit tag boundaries: every engine tag, prefixed tags, plain markup, stray
  // '<' and '>', a double blank after a name, and line breaks.
  const char* parts[] = {"<if name=c>",
                         "<if name=d>",
                         "</if name=c>",
                         "</if name=d>",
                         "<else name=\"c\"/>",
                         "<else name=\"d\"/>",
                         "<repeat name=a>",
                         "</repeat name=a>",
                         "</repeat>",
                         "<repeat name=b>",
                         "</repeat name=b>",
                         "<comment name=k>",
                         "</comment name=k>",
                         "<code>",
                         "</code>",
                         "<params>",
                         "</params>",
                         "<macro name=m/>",
                         "<macro name=\"n\"/>",
                         "<p>",
                         "</p>",
                         "<",
                         "<<",
                         "< x",
                         "text",
                         " ",
                         "\n",
                         "x<y",
                         "<ml:if name=c>",
                         "<ml:/if name=c>",
                         "<ml:macro name=m/>",
                         "<if  name=c>",
                         "<br/>",
                         ">"};
  // Each answer line goes into a run's script with a one-in-three chance.
  const char* answers[] = {"if c false", "if d false", "loop a 0",   "loop a 2",    "loop b 0", "loop b 1",
                           "macro m M",  "macro n N",  "prefix ml:", "newpage a 1", "noistag"};
  // The fixed seed makes the same 2000 templates every time, so a failure repeats.
  std::mt19937 rng(20261215);
  for (int n = 0; n < 2000; ++n) {
    std::string text, script;
    // Each template joins between 1 and 40 fragments picked at random.
    for (int k = 1 + static_cast<int>(rng() % 40); k > 0; --k) text += parts[rng() % std::size(parts)];
    for (const char* a : answers)
      if (rng() % 3 == 0) script += std::string(a) + "\n";
    const MlRunResult single = RunScripted(text, script);
    const MlRunResult merged = RunScripted(text, script, true);
    // The errors must match even in the runs whose output is not compared.
    ASSERT_EQ(merged.Error, single.Error) << text << "\n" << script;
    // After an error a merged run may hold back text a single-piece run wrote already.
    if (single.Error.empty()) ASSERT_EQ(ShowBreaks(merged.Output), ShowBreaks(single.Output)) << text << "\n" << script;
  }
}

// Writes happen whenever a tag ends a piece, even plain markup: "a<" goes out when the b tag is
// met, and its remaining "b>" joins the next piece together with the macro result R. The line
// break after the if tag is dropped, and the final CR LF is a write of its own.
TEST(EngineOutput, PiecesAreWrittenAtEachTag) {
  MlRunResult r = RunScripted("a<b>c<macro name=\"m\"/>d\n<if name=c>\ne</if name=c>", "macro m R");
  EXPECT_EQ(r.Log,
            "before\nbegin 1\n"
            "write a<\n"
            "macro m\n"
            "write b>cR\n"
            "if c\n"
            "write d\\r\\n\n"
            "write e\n"
            "write \\r\\n\n"
            "end 1\nafter\n");
}

// With merging, plain markup no longer ends a piece. "a<b>c" and R go out in one write after the
// macro call, and the trailing <i> is held back and joined to the final line break.
TEST(EngineOutput, MergedPiecesCarryPlainMarkupToTheNextPiece) {
  MlRunResult r = RunScripted("a<b>c<macro name=\"m\"/>d<p>\n<if name=c>\ne</if name=c><i>", "macro m R", true);
  EXPECT_EQ(r.Log,
            "before\nbegin 1\n"
            "macro m\n"
            "write a<b>cR\n"
            "if c\n"
            "write d<p>\\r\\n\n"
            "write e\n"
            "write <i>\\r\\n\n"
            "end 1\nafter\n");
}

// The host logs "pm" once before the first page, then once before each tag is handled and before
// the final text. The loop handler is called for index 0 and name a, first with done false
// ("loop+") and then with done true after each item ("loop-"). The text before the loop is written
// only after the opening call.
TEST(EngineOutput, EventOrderWithLoopsAndProcessMessages) {
  TElMLGen engine;
  MlScriptedHost host(engine, ParseMlAnswers("loop a 2\ncounter n a"));
  host.LogProcessMessages = true;
  engine.Template.SetText("x<repeat name=a><macro name=\"n\"/></repeat>y");
  engine.Execute();
  EXPECT_EQ(host.Log,
            "before\npm\nbegin 1\n"
            "pm\nloop+ 0 a\nwrite x\n"
            "pm\nmacro n\nwrite 1\n"
            "pm\nloop- 0 a\n"
            "pm\nmacro n\nwrite 2\n"
            "pm\nloop- 0 a\n"
            "pm\nwrite y\\r\\n\n"
            "end 1\nafter\n");
}

// With no handler set, a template with nested loops, sections, else lines and a comment must run
// to the end without throwing.
TEST(EngineOutput, HandlerlessEngineRunsSilently) {
  TElMLGen engine;
  engine.Template.SetText(kNestedPages + kSections + kElseLines + "<comment name=c>x</comment name=c>");
  EXPECT_NO_THROW(engine.Execute());
}

// A quoted value may span a line break without upsetting the parameters that follow. A name with
// no '=' becomes a parameter with an empty value, even right after a closing quote. A tab
// separates parameters like a blank, and a repeated name keeps both pairs with the quotes removed.
TEST(EngineOutput, QuotedValueLineBreakAndFlags) {
  MlRunResult r = RunScripted("<macro name=m v=\"a\nb\" w=\"x\ny\"flag/>", "");
  EXPECT_EQ(r.Error, "");
  EXPECT_NE(r.Log.find("macro m v=a  w=x  flag=\n"), std::string::npos) << r.Log;
  r = RunScripted("<t name=x flag>", "custom t");
  EXPECT_NE(r.Log.find("tag t name=x flag=\n"), std::string::npos) << r.Log;
  r = RunScripted("<t name=x\tflag a=1 a=\"2\">", "custom t");
  EXPECT_NE(r.Log.find("tag t name=x flag= a=1 a=2\n"), std::string::npos) << r.Log;
}

}  // namespace
