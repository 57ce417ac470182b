// Tag reading, form rules with their messages and positions, and the pre-scan.
#include <gtest/gtest.h>

#include "scripted_host.h"

namespace {

using ::PrintTo;

// Names one template and the exact message, position included, that it must raise. The Name field
// also becomes the test name through the instantiation lambda and PrintTo.
struct ErrorCase {
  const char* Name;
  std::string Template;
  std::string Error;
  bool AtLoad;  // raised by the pre-scan when the template is set
};

class ErrorTable : public ::testing::TestWithParam<ErrorCase> {};

// An empty answer script leaves macros, loops and conditions unanswered, so every error comes from
// the engine's own form rules. LoadError separates pre-scan errors raised by SetText from those
// raised by Execute.
TEST_P(ErrorTable, RaisesWithPosition) {
  const ErrorCase& c = GetParam();
  MlRunResult r = RunScripted(c.Template, "");
  EXPECT_EQ(r.Error, c.Error);
  EXPECT_EQ(r.LoadError, c.AtLoad);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, ErrorTable,
    ::testing::Values(
        ErrorCase{"MacroNotClosed", "<macro name=x>", "Error in macro declaration. Line: 1, Char: 15.", false},
        ErrorCase{"MacroWithoutName", "<macro/>", "Name of macro must be specified. Line: 1, Char: 9.", false},
        ErrorCase{"MacroEmptyName", "<macro name=\"\"/>", "Name of macro must be specified. Line: 1, Char: 17.", false},
        ErrorCase{"RepeatClosed", "<repeat name=\"a\"/>", "Error in 'repeat' tag declaration. Line: 1, Char: 19.",
                  false},
        ErrorCase{"RepeatWithoutName", "<repeat>", "Name of 'repeat' tag must be specified. Line: 1, Char: 9.", false},
        ErrorCase{"EndRepeatClosed", "<repeat name=a></repeat/>",
                  "Error in '/repeat' tag declaration. Line: 1, Char: 26.", false},
        ErrorCase{"EndRepeatWithoutLoop", "</repeat>",
                  "'/repeat' tag doesn't have matching 'repeat' tag. Line: 1, Char: 10.", false},
        ErrorCase{"EndRepeatOtherName", "<repeat name=a></repeat name=b></repeat>",
                  "'/repeat' tag doesn't have matching 'repeat' tag. Line: 1, Char: 32.", false},
        ErrorCase{"IfClosed", "<if name=\"c\"/>", "Error in 'if' tag declaration. Line: 1, Char: 15.", false},
        ErrorCase{"IfWithoutName", "<if>", "Name of 'if' tag must be specified. Line: 1, Char: 5.", false},
        ErrorCase{"ElseNotClosed", "<if name=c><else name=c>", "Error in 'else' tag declaration. Line: 1, Char: 25.",
                  false},
        ErrorCase{"ElseWithoutName", "<if name=c><else/>", "Name of 'else' tag must be specified. Line: 1, Char: 19.",
                  false},
        ErrorCase{"EndIfClosed", "<if name=c></if name=\"c\"/>", "Error in '/if' tag declaration. Line: 1, Char: 27.",
                  false},
        ErrorCase{"EndIfWithoutName", "<if name=c></if>", "Name of '/if' tag must be specified. Line: 1, Char: 17.",
                  false},
        ErrorCase{"EndIfWrongName", "<if name=c></if name=d>",
                  "Condition was not declared, or closing tag for inner condition is skipped. Line: 1, Char: 24.",
                  false},
        ErrorCase{"CommentWithoutName", "x\n<comment>", "Name of 'comment' tag must be specified. Line: 2, Char: 10.",
                  true},
        ErrorCase{"EndCommentClosed", "<comment name=c></comment name=\"c\"/>",
                  "Error in '/comment' tag declaration. Line: 1, Char: 37.", true},
        ErrorCase{"EndParamsClosed", "<params></params/>", "Error in '/params' tag declaration. Line: 1, Char: 19.",
                  true},
        ErrorCase{"EndCodeClosed", "<code></code/>", "Error in '/code' tag declaration. Line: 1, Char: 15.", true},
        ErrorCase{"ParamWithoutName", "<params><param></params>",
                  "Name of 'param' tag must be specified. Line: 1, Char: 16.", true},
        ErrorCase{"EndParamClosed", "<params><param name=p></param/></params>",
                  "Error in '/param' tag declaration. Line: 1, Char: 32.", true},
        ErrorCase{"TranslationWithoutName", "<params><translation></params>",
                  "Name of 'translation' tag must be specified. Line: 1, Char: 22.", true},
        ErrorCase{"EmbeddedTranslation", "<params><translation name=a><translation name=b>",
                  "Embedded translation tables are not allowed. Line: 1, Char: 41.", true},
        ErrorCase{"EndTranslationClosed", "<params><translation name=a></translation/>",
                  "Error in '/translation' tag declaration. Line: 1, Char: 44.", true},
        ErrorCase{"EndTranslationWithoutName", "<params><translation name=a></translation></params>",
                  "Name of '/translation' tag must be specified. Line: 1, Char: 43.", true},
        ErrorCase{"EndTranslationOtherName", "<params><translation name=a></translation name=b></params>",
                  "Trying to close not previously opened translation table \"b\". "
                  "\xD0\x9E\xD0\xB6\xD0\xB8\xD0\xB4\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F "
                  "\xD0\xB7\xD0\xB0\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD0\xB8\xD0\xB5 \"a\". Line: 1, Char: 50.",
                  true},
        ErrorCase{"ReplaceWithoutString", "<params><translation name=a><replace with=\"x\"/>",
                  "String in 'replace' tag must be specified. Line: 1, Char: 48.", true},
        ErrorCase{"EndReplaceClosed", "<params><translation name=a><replace string=x></replace/>",
                  "Error in '/replace' tag declaration. Line: 1, Char: 58.", true},
        ErrorCase{"DuplicateTable", "<params><translation name=t /><translation name=t /></params>",
                  "Duplicate translation table name.", true},
        ErrorCase{"ParamsNeverClosed", "<params>\n<param name=p value=1/>", "Error in template params declaration.",
                  true},
        ErrorCase{"TranslationLeftOpen", "<params><translation name=t></params>",
                  "Error in template params declaration.", true},
        ErrorCase{"LoopsNotClosed", "<repeat name=a><repeat name=b>", "Error in template: 2 loops were not closed.",
                  false},
        ErrorCase{"ConditionsNotClosed", "<if name=a><if name=b>", "Error in template: 2 conditions were not closed.",
                  false},
        ErrorCase{"BlankBeforeEquals", "<macro name = x/>", "Can not analyze tag. Line: 1, Char: 13.", false},
        ErrorCase{"SlashInUnquotedValue", "<macro name=a/b/>", "Can not analyze tag. Line: 1, Char: 14.", false},
        ErrorCase{"TabAfterFlag", "<if name=c flag\tx>", "Can not analyze tag. Line: 1, Char: 16.", false},
        ErrorCase{"TabAfterQuotedValue", "<if name=\"c\"\tx>", "Can not analyze tag. Line: 1, Char: 13.", false},
        ErrorCase{"QuoteInUnquotedValue", "<macro name=a\"b/>", "Can not analyze tag. Line: 1, Char: 14.", false},
        ErrorCase{"LessThanInName", "<macro na<me=x/>", "Can not analyze tag. Line: 1, Char: 10.", false},
        ErrorCase{"LineBreakAfterUnquotedValue", "<if name=c\nflag>", "Can not analyze tag. Line: 2, Char: 1.", false},
        ErrorCase{"QuotedValueRunsToEnd", "<macro name=\"abc/>",
                  "Error while detecting position in line. Index (22) out of range (20).", false},
        ErrorCase{"ErrorOnLaterLine", "a\nb\n  <repeat name=\"x\"/>",
                  "Error in 'repeat' tag declaration. Line: 3, Char: 21.", false}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.Name); });

// SetText alone fills DeclaredParams, TranslationTables and CodeLines, without Execute. A repeated
// param appends its value ("1" then "2" gives "12"), and so does a repeated replace string ("b"
// then "c" gives "bc"). Content between tags drops the line break right after the opening tag,
// ends each line with CRLF and keeps inner text such as "<x>" as it is. The default flag makes
// table 1 the default. Code lines from every code section are joined in order, and "a < 2" stays
// text.
TEST(PreScan, ReadsParamsTranslationsAndCode) {
  TElMLGen e;
  e.Template.SetText(
      "<params>\n"
      "<param name=title value=Shop/>\n"
      "<param name=p value=1/>\n"
      "<param name=p value=2/>\n"
      "<param name=body>\n"
      "  Hello\n"
      "<x>World\n"
      "</param>\n"
      "<translation name=empty/>\n"
      "<translation name=t default>\n"
      "<replace string=a with=b/>\n"
      "<replace string=x>\n"
      "y</replace>\n"
      "<replace string=a with=c/>\n"
      "</translation name=t>\n"
      "</params>\n"
      "<code>\n"
      "var a = 1;\n"
      "if (a < 2) {}\n"
      "</code>\n"
      "<code>more</code>\n");
  ASSERT_EQ(e.DeclaredParams.Count(), 3);
  EXPECT_EQ(e.DeclaredParams.ValueByName("title"), "Shop");
  EXPECT_EQ(e.DeclaredParams.ValueByName("p"), "12");
  EXPECT_EQ(e.DeclaredParams.ValueByName("body"), "  Hello\r\n<x>World\r\n");
  ASSERT_EQ(e.TranslationTables.Count(), 2);
  EXPECT_EQ(e.TranslationTables.Items(0).Name, "empty");
  EXPECT_EQ(e.TranslationTables.Items(0).Pairs.Count(), 0);
  EXPECT_EQ(e.TranslationTables.DefaultIndex(), 1);
  const TStringParameters& pairs = e.TranslationTables.Items(1).Pairs;
  ASSERT_EQ(pairs.Count(), 2);
  EXPECT_EQ(pairs.ValueByName("a"), "bc");
  EXPECT_EQ(pairs.ValueByName("x"), "y");
  EXPECT_EQ(e.CodeLines.Lines(), (std::vector<std::string>{"var a = 1;", "if (a < 2) {}", "more"}));
}

// A comment inside param, replace or code content discards what was gathered before it, so "ab",
// "1" and "a" are lost while the text after the comment is kept. Without a default flag,
// DefaultIndex is -1.
TEST(PreScan, CommentInsideContentDropsWhatCameBefore) {
  TElMLGen e;
  e.Template.SetText(
      "<params><param name=p>ab<comment name=c>x</comment name=c>cd</param>"
      "<translation name=t><replace string=s>1<comment name=c>2</comment name=c>3</replace></translation name=t>"
      "</params><code>a<comment name=k>b</comment name=k>c</code>");
  EXPECT_EQ(e.DeclaredParams.ValueByName("p"), "cd");
  EXPECT_EQ(e.TranslationTables.Items(0).Pairs.ValueByName("s"), "3");
  EXPECT_EQ(e.CodeLines.Lines(), std::vector<std::string>{"c"});
  EXPECT_EQ(e.TranslationTables.DefaultIndex(), -1);
}

// Param and translation tags count only inside a params section, and a params tag inside a comment
// opens none.
TEST(PreScan, OutsideParamsSectionsDeclareNothing) {
  TElMLGen e;
  e.Template.SetText("<param name=p value=1/><translation name=t/><comment name=c><params></comment name=c>");
  EXPECT_EQ(e.DeclaredParams.Count(), 0);
  EXPECT_EQ(e.TranslationTables.Count(), 0);
}

// A failed SetText still replaces the template and discards the earlier declarations; the params
// read before the error remain ("b" and "c"). The earlier code line "x" is gone too, because code
// lines are not split when the pre-scan stops.
TEST(PreScan, ResultsAreReplacedOnEveryChangeAndKeptAfterAnError) {
  TElMLGen e;
  e.Template.SetText("<params><param name=a value=\"1\"/></params><code>x</code>");
  EXPECT_EQ(e.DeclaredParams.Count(), 1);
  EXPECT_THROW(e.Template.SetText("<params><param name=b value=2/>\n<param name=c value=3/>"), TemplateError);
  // The change happened; the results up to the error stay, code lines are not split.
  EXPECT_EQ(e.Template.Count(), 2);
  ASSERT_EQ(e.DeclaredParams.Count(), 2);
  EXPECT_EQ(e.DeclaredParams.Names(0), "b");
  EXPECT_EQ(e.CodeLines.Count(), 0);
}

// With a prefix, unprefixed section tags are ignored, so only "b" is declared. The prefix goes
// before the slash ("<ml:/params>"), so "</ml:params>" does not close the section and loading
// fails.
TEST(PreScan, PrefixAppliesToSectionTagsAndComesBeforeTheSlash) {
  TElMLGen e;
  e.SetTagPrefix("ml:");
  e.Template.SetText(
      "<params><param name=a value=\"1\"/></params><ml:params><ml:param name=b value=\"2\"/><ml:/params>");
  ASSERT_EQ(e.DeclaredParams.Count(), 1);
  EXPECT_EQ(e.DeclaredParams.ValueByName("b"), "2");
  EXPECT_THROW(e.Template.SetText("<ml:params></ml:params>"), TemplateError);
}

}  // namespace
