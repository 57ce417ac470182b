#include "common/asciicase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct TCase {
  std::string a, b;
  bool equal;
  int order;  // sign of AsciiICompare(a, b)
};

// UTF-8 "Ä" is C3 84, "ä" is C3 A4; Latin-1 "Ä" is C4, "ä" is E4. None of these fold.
const TCase kCases[] = {
    {"Name", "name", true, 0},
    {"ITEMNO", "itemno", true, 0},
    {"Price_one", "PRICE_ONE", true, 0},
    {"", "", true, 0},
    {"a", "", false, 1},
    {"", "a", false, -1},
    {"id", "Idx", false, -1},
    {"Ab", "aC", false, -1},
    {"@", "`", false, -1},  // the bytes just before 'A' and just after 'Z' stay apart
    {"[", "{", false, -1},
    {"Z", "[", false, 1},                         // 'Z' (5A) is lowered to 'z' (7A), after '[' (5B)
    {"_", "a", false, -1},                        // '_' (5F) before 'a' (61), though after 'A' (41)
    {"\xC3\x84pfel", "\xC3\xA4pfel", false, -1},  // UTF-8 "Äpfel" / "äpfel"
    {"\xC4", "\xE4", false, -1},                  // Latin-1 "Ä" / "ä"
    {"\xC3\x84", "\xC3\x84", true, 0},
    {"a\x80", "A\x80", true, 0},
    {"z", "\x80", false, -1},     // bytes above 7F order after ASCII
    {"a\0b"s, "A\0B"s, true, 0},  // NUL bytes are part of the name
    {"a\0b"s, "a\0c"s, false, -1},
    {"a"s, "a\0"s, false, -1},
};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(AsciiCase, EqualsAndCompareFollowTheTable) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE("\"" + c.a + "\" vs \"" + c.b + "\"");
    EXPECT_EQ(AsciiIEquals(c.a, c.b), c.equal);
    EXPECT_EQ(AsciiIEquals(c.b, c.a), c.equal);
    EXPECT_EQ(Sign(AsciiICompare(c.a, c.b)), c.order);
    EXPECT_EQ(Sign(AsciiICompare(c.b, c.a)), -c.order);
    EXPECT_EQ(c.equal, c.order == 0);
  }
}

TEST(AsciiCase, LowerAndUpperTouchOnlyAsciiLetters) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::string lower = AsciiLower(all), upper = AsciiUpper(all);
  ASSERT_EQ(lower.size(), 256u);
  ASSERT_EQ(upper.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    EXPECT_EQ(lower[i], i >= 'A' && i <= 'Z' ? static_cast<char>(i + 32) : c) << i;
    EXPECT_EQ(upper[i], i >= 'a' && i <= 'z' ? static_cast<char>(i - 32) : c) << i;
  }
  EXPECT_EQ(AsciiLower("Gr\xC3\x96\xC3\x9F"
                       "E.DB"),
            "gr\xC3\x96\xC3\x9F"
            "e.db");
}

// The process locale does not change the result: tolower() and strcasecmp() would
// fold the bytes of UTF-8 names under a single-byte locale.
TEST(AsciiCase, IgnoresTheProcessLocale) {
  const std::string old = std::setlocale(LC_ALL, nullptr);
  for (const char* name : {"de_DE.ISO-8859-1", "de_DE@euro", "en_US.ISO-8859-1", "C.UTF-8", "C"}) {
    if (!std::setlocale(LC_ALL, name)) continue;
    SCOPED_TRACE(name);
    EXPECT_FALSE(AsciiIEquals("\xC4", "\xE4"));
    EXPECT_EQ(AsciiLower("\xC4"
                         "B"),
              "\xC4"
              "b");
    EXPECT_EQ(AsciiUpper("\xE4"
                         "b"),
              "\xE4"
              "B");
  }
  std::setlocale(LC_ALL, old.c_str());
}

TEST(AsciiCase, StartsWith) {
  EXPECT_TRUE(AsciiIStartsWith("ItemsName", "items"));
  EXPECT_TRUE(AsciiIStartsWith("items", "ITEMS"));
  EXPECT_TRUE(AsciiIStartsWith("x", ""));
  EXPECT_FALSE(AsciiIStartsWith("item", "items"));
  EXPECT_FALSE(AsciiIStartsWith("\xC3\x84rger", "\xC3\xA4"));
  EXPECT_FALSE(AsciiIStartsWith("group1", "groups"));
}

TEST(AsciiCase, StableLessSortsCaseAsideThenByBytes) {
  std::vector<std::string> names = {"b.db", "A.db", "a.db", "_x", "B.db", "\xC3\xA4.db", "a.DB", "c"};
  std::sort(names.begin(), names.end(), AsciiILessStable);
  // '_' (5F) comes before every letter, as letters are compared lowered (61..7A).
  const std::vector<std::string> expected = {"_x", "A.db", "a.DB", "a.db", "B.db", "b.db", "c", "\xC3\xA4.db"};
  EXPECT_EQ(names, expected);
  // A strict weak order: never both ways, never of a name with itself.
  for (const std::string& x : names)
    for (const std::string& y : names) EXPECT_FALSE(AsciiILessStable(x, y) && AsciiILessStable(y, x));
  for (const std::string& x : names) EXPECT_FALSE(AsciiILessStable(x, x));
}

static_assert(AsciiIEquals("Id", "ID"));
static_assert(!AsciiIEquals("Id", "Ids"));
static_assert(AsciiLower('Q') == 'q' && AsciiUpper('q') == 'Q' && AsciiLower('\xC4') == '\xC4');

}  // namespace
