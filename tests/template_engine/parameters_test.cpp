// Parameter lists, translation tables, the text routines and the line list.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "scripted_host.h"
#include "template_engine/parameters.h"
#include "template_engine/string_list.h"

namespace {

// Adding to an existing name appends to its value instead of adding a pair, and both calls return
// that pair's index 0.
TEST(StringParameters, AddValueAppendsToExistingPair) {
  TStringParameters p;
  EXPECT_EQ(p.AddValue("a", "1"), 0);
  EXPECT_EQ(p.AddValue("a", "2"), 0);
  EXPECT_EQ(p.Count(), 1);
  EXPECT_EQ(p.ValueByName("a"), "12");
}

// Append keeps duplicate names. Lookups are case-sensitive and return the first match, and a
// missing name throws instead of answering empty.
TEST(StringParameters, LookupsAreExactAndFindTheFirstPair) {
  TStringParameters p;
  p.Append("x", "1");
  p.Append("x", "2");
  p.Append("Name", "n");
  EXPECT_EQ(p.Count(), 3);
  EXPECT_EQ(p.ValueByName("x"), "1");
  EXPECT_EQ(p.IndexOfName("name"), -1);
  EXPECT_EQ(p.IndexOfName("Name"), 2);
  EXPECT_EQ(p.Names(2), "Name");
  EXPECT_EQ(ErrorOf([&] { p.ValueByName("y"); }), "Can not find ValueName \"y\"");
}

// Assign replaces the old pairs instead of merging with them. AssignTo a line list also drops its
// old line and writes name=value, leaving an '=' inside the value as it is. Assigning to a
// translation table is refused.
TEST(StringParameters, AssignCopiesAndAssignToStringListWritesNameEqualsValue) {
  TStringParameters p;
  p.Append("a", "");
  p.Append("b", "c=d");
  TStringParameters q;
  q.Append("old", "1");
  q.Assign(p);
  ASSERT_EQ(q.Count(), 2);
  EXPECT_EQ(q.Names(1), "b");

  TStringList list;
  list.Add("gone");
  p.AssignTo(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0], "a=");
  EXPECT_EQ(list[1], "b=c=d");

  TTranslationTable t;
  EXPECT_EQ(ErrorOf([&] { p.AssignTo(t); }), "Cannot assign a TStringParameters to a TTranslationTable");
}

// DefaultIndex is -1 while the list is empty, and setting it to its current value works even then.
// An index past the end throws and leaves the value unchanged, and Clear resets it to -1.
// Duplicate names are refused, and name lookup is case-sensitive.
TEST(TranslationTables, AddIndexDefaultAndClear) {
  TTranslationTables tables;
  EXPECT_EQ(tables.DefaultIndex(), -1);
  EXPECT_NO_THROW(tables.SetDefaultIndex(-1));  // the current value, even when empty
  tables.Add("t1");
  tables.Add("t2");
  EXPECT_EQ(ErrorOf([&] { tables.Add("t1"); }), "Duplicate translation table name.");
  EXPECT_EQ(tables.IndexOfName("t2"), 1);
  EXPECT_EQ(tables.IndexOfName("T2"), -1);
  EXPECT_EQ(ErrorOf([&] { tables.SetDefaultIndex(2); }), "Can not set default Translation Table. Index out of range.");
  EXPECT_EQ(tables.DefaultIndex(), -1);
  tables.SetDefaultIndex(1);
  EXPECT_EQ(tables.DefaultIndex(), 1);
  tables.Clear();
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(tables.DefaultIndex(), -1);
}

// Assign replaces the destination's tables with the source's tables and pairs, and it also takes
// over the default index. Other source types are refused both by the list and by a single table.
TEST(TranslationTables, AssignCopiesTablesAndDefault) {
  TTranslationTables src;
  src.Add("a").Pairs.Append("x", "y");
  src.Add("b");
  src.SetDefaultIndex(1);
  TTranslationTables dst;
  dst.Add("old");
  dst.Assign(src);
  ASSERT_EQ(dst.Count(), 2);
  EXPECT_EQ(dst.Items(0).Pairs.ValueByName("x"), "y");
  EXPECT_EQ(dst.DefaultIndex(), 1);

  TStringParameters other;
  EXPECT_EQ(ErrorOf([&] { dst.Assign(other); }), "Can not assign object to translation table list");
  EXPECT_EQ(ErrorOf([&] { dst.Items(0).Assign(other); }), "Can not assign to Translation Table.");
}

struct TranslateCase {
  std::vector<std::pair<std::string, std::string>> Pairs;
  std::string Text, Expected;
};

// Translation scans left to right and, at each position, applies the first pair in table order
// that matches there. With "a" listed before "ab", "ab" gives "xb". Replaced text is not scanned
// again (a to b, then b to c, turns "a" into "b"), and an empty search string never matches. In
// the last case ".0 " matches none of the three pairs, so "2.0" stays.
TEST(TranslateString, FirstMatchingPairWinsAndResultsAreNotRescanned) {
  const TranslateCase cases[] = {
      {{{"a", "x"}, {"ab", "y"}}, "ab", "xb"},
      {{{"a", "b"}, {"b", "c"}}, "a", "b"},
      {{{"a", "b"}}, "", ""},
      {{{"q", "z"}}, "hello", "hello"},
      {{{"", "E"}, {"l", "L"}}, "hello", "heLLo"},
      {{{"ll", "1"}, {"lo", "2"}}, "hellolo", "he1o2"},
      {{{"abc", "!"}}, "xab", "xab"},
      {{{"ab", "y"}, {"a", "x"}}, "ab a", "y x"},
      {{{".00", ",00"}, {".01", ",01"}, {".1", ";1"}}, "1.01 2.0 3.1 .", "1,01 2.0 3;1 ."},
  };
  for (const auto& c : cases) {
    TTranslationTable t;
    for (const auto& [s, w] : c.Pairs) t.Pairs.Append(s, w);
    EXPECT_EQ(TranslateString(t, c.Text), c.Expected) << c.Text;
  }
}

// The table's look-up is kept between calls: a pair added, the pairs cleared, or other
// pairs assigned are seen by the next translation.
TEST(TranslateString, ChangedPairsAreSeenByTheNextTranslation) {
  // Each step changes a table and translates again. AddValue turns ".0" to ",0" into ",00", and
  // Assign brings in the other table's pairs. A copy made with = has its own pairs, so adding to
  // the copy leaves t's result unchanged. After Clear nothing is replaced.
  TTranslationTable t;
  t.Pairs.Append(".5", ",5");
  EXPECT_EQ(TranslateString(t, "1.5 2.0"), "1,5 2.0");
  t.Pairs.Append(".0", ",0");
  EXPECT_EQ(TranslateString(t, "1.5 2.0"), "1,5 2,0");
  t.Pairs.AddValue(".0", "0");  // a longer replacement, same name
  EXPECT_EQ(TranslateString(t, "2.0"), "2,00");
  TTranslationTable other;
  other.Pairs.Append("2", "zwei");
  EXPECT_EQ(TranslateString(other, "2.0"), "zwei.0");
  t.Assign(other);
  EXPECT_EQ(TranslateString(t, "1.5 2.0"), "1.5 zwei.0");
  TTranslationTable copy = t;
  copy.Pairs.Append("1", "eins");
  EXPECT_EQ(TranslateString(copy, "1.5 2.0"), "eins.5 zwei.0");
  EXPECT_EQ(TranslateString(t, "1.5 2.0"), "1.5 zwei.0");
  t.Pairs.Clear();
  EXPECT_EQ(TranslateString(t, "1.5 2.0"), "1.5 2.0");
}

// CR LF and LF CR are skipped as one break, while CR CR and LF LF count as two, so "x\r\ry" gives
// 3 where "x\r\ny" gives 4. The result is -1 when there is no break or nothing follows it.
TEST(TextRoutines, SkipLineBreak) {
  const std::pair<std::string, long> cases[] = {
      {"x\r\ny", 4}, {"x\n\ry", 4},    {"x\r\ry", 3}, {"x\n\ny", 3}, {"x\r\n", -1},
      {"abc", -1},   {"x\r\n\r\n", 4}, {"x\ry", 3},   {"x\ny", 3},   {"x\r\n\ry", 4},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SkipLineBreak(text, 1), expected) << text;
  EXPECT_EQ(SkipLineBreak("a\nb\nc", 3), 5);
}

TEST(TextRoutines, GetLineAndColumn) {
  const std::string text = "ab\r\ncd";
  const struct {
    size_t Index;
    int Line, Column;
  } cases[] = {{1, 1, 1}, {3, 1, 3}, {4, 2, 1}, {5, 2, 1}, {6, 2, 2}};
  for (const auto& c : cases) {
    int line = 0, column = 0;
    GetLineAndColumn(text, c.Index, line, column);
    EXPECT_EQ(line, c.Line) << c.Index;
    EXPECT_EQ(column, c.Column) << c.Index;
  }
  int line = 0, column = 0;
  GetLineAndColumn("ab\r\n", 4, line, column);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  GetLineAndColumn("a\tb\n\rc", 6, line, column);  // tab is one column; LF CR is one break
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(ErrorOf([&] { GetLineAndColumn(text, 7, line, column); }),
            "Error while detecting position in line. Index (7) out of range (6).");
}

// ExtractToken skips leading delimiters and returns the text up to the next delimiter. It moves
// pos past the delimiters that follow: 7 lands on 'd' in "  abc>d". A pos already past the end
// returns empty and is left alone. PosFrom answers a 1-based position or 0, and its optional last
// position must hold the whole match.
TEST(TextRoutines, ExtractTokenAndPosFrom) {
  size_t pos = 1;
  EXPECT_EQ(ExtractToken("  abc>d", pos, " >"), "abc");
  EXPECT_EQ(pos, 7u);
  pos = 1;
  EXPECT_EQ(ExtractToken("abc", pos, " >"), "abc");
  EXPECT_GT(pos, 3u);
  pos = 1;
  EXPECT_EQ(ExtractToken(" >> ", pos, " >"), "");
  EXPECT_EQ(pos, 5u);
  pos = 9;
  EXPECT_EQ(ExtractToken("abc", pos, " >"), "");
  EXPECT_EQ(pos, 9u);

  EXPECT_EQ(PosFrom("<", "ab<cd<", 1), 3u);
  EXPECT_EQ(PosFrom("<", "ab<cd<", 4), 6u);
  EXPECT_EQ(PosFrom("<", "ab<cd<", 4, 5), 0u);
  EXPECT_EQ(PosFrom("cd", "ab<cd<", 1, 4), 0u);  // must lie wholly within the range
  EXPECT_EQ(PosFrom("cd", "ab<cd<", 1, 5), 4u);
}

// A '#' followed by two hex digits becomes that byte, with either letter case ("#0a" gives LF,
// "#41#42" gives "AB"). A '#' followed by a non-hex character stays as written.
TEST(TextRoutines, DecodeParamValue) {
  const std::pair<std::string, std::string> cases[] = {
      {"#41", "A"},
      {"a#20b", "a b"},
      {"x#41yz", "xAyz"},
      {"#zz1", "#zz1"},
      {"ab", "ab"},
      {"#4", "#4"},
      {"#41#42", "AB"},
      {"a#2", std::string("a\x02")},
      {"ab#", "ab#"},
      {"#4g1", "#4g1"},
      {"#0a!", std::string("\n!")},
      {"abc", "abc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(DecodeParamValue(in), out) << in;
}

// Each CR, LF or CR LF ends one line, but LF CR counts as two breaks. A final break adds no empty
// line, and a NUL byte stays in the line. Text joins the lines with CR LF after every line,
// including the last.
TEST(StringList, SplitsAtEveryLineBreakAndJoinsWithCrLf) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\r\n\r\nx", {"", "", "x"}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("a\0b", 3), {std::string("a\0b", 3)}},
  };
  for (const auto& [text, lines] : cases) {
    TStringList l;
    l.SetText(text);
    EXPECT_EQ(l.Lines(), lines) << text;
  }
  TStringList l;
  l.SetText("a\nb\rc");
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\n");
}

// Loading keeps the raw bytes, so UTF-8 passes through unchanged, and it sends OnChanging and
// OnChange once each for the whole file. Loading a missing file or a folder throws and keeps the
// three lines.
TEST(StringList, LoadFromFileReadsBytesWithOneChange) {
  auto path = std::filesystem::temp_directory_path() / ("vk_strlist_" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream f(path, std::ios::binary);
    f << "eins\r\nzw\xc3\xb6lf\rdrei\n";
  }
  TStringList l;
  int changing = 0, changed = 0;
  l.OnChanging = [&] { ++changing; };
  l.OnChange = [&] { ++changed; };
  l.LoadFromFile(path.string());
  std::filesystem::remove(path);
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(l.Lines(), (std::vector<std::string>{"eins", "zw\xc3\xb6lf", "drei"}));
  EXPECT_NE(ErrorOf([&] { l.LoadFromFile(path.string()); }), "");
  EXPECT_NE(ErrorOf([&] { l.LoadFromFile(path.parent_path().string()); }), "");
  EXPECT_EQ(l.Count(), 3);  // a failed load changes nothing
}

// An exception from OnChanging stops Assign, SetText and Add before they touch the lines. IndexOf
// ignores case, unlike the parameter lookups.
TEST(StringList, RefusedChangeLeavesTheLines) {
  TStringList l;
  l.Add("a");
  l.OnChanging = [] { throw TemplateError("no"); };
  TStringList other;
  other.Add("b");
  EXPECT_THROW(l.Assign(other), TemplateError);
  EXPECT_THROW(l.SetText("x\ny"), TemplateError);
  EXPECT_THROW(l.Add("c"), TemplateError);
  EXPECT_EQ(l.Lines(), std::vector<std::string>{"a"});
  EXPECT_EQ(l.IndexOf("A"), 0);  // case does not count
}

}  // namespace
