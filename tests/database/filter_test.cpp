/*
 * Checks the table's filter language against five fixed records: which records each expression
 * selects, which texts are refused, and how setting a filter moves the cursor. The rows hold Id,
 * Name, Parent, Group1 and Price, in that order. Record 3 gets Flag True after filling. Each test
 * opens its own cursor on the file that SetUp builds.
 */
#include "dbfixture.h"

namespace {

struct FilterCase {
  const char* expr;
  std::vector<int> ids;  // expected, in Id order
};

class FilterTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Make("items.db", ItemsDef());
    Fill("items.db", {{1, "Apfel", -1, {}, 1.5},
                      {2, "Birne", 5, 7, 2},
                      {3, "Kirsche", 7, 5, 10},
                      {4, "O'Neil", {}, {}, 0},
                      {5, "apfel", 5, {}, 2.5}});
    TTable t;
    OpenTable(t, "items");
    // Record 3 is the only one whose Flag is True. The Flag cases below depend on this: "flag =
    // false" selecting nothing shows that an empty Flag counts as neither True nor False.
    t.Locate("Id", TValue{std::int64_t{3}});
    t.Edit();
    t.FieldByName("Flag").SetAsBoolean(true);
    t.Post();
  }
};

}  // namespace

TEST_F(FilterTest, ExpressionsSelectTheRightRecords) {
  // Worked traces from the rows. "Group1 = NULL" gives 1, 4 and 5, the records with no Group1,
  // just as IS NULL would. "Id > Parent" keeps only 1 (1 > -1), since 4 has no Parent and 5 > 5
  // fails. "name <> 'Apfel'" keeps 'apfel' (5), so text compares with case. "Parent = '5'" reads
  // the text as the number 5.
  const std::vector<FilterCase> cases = {
      {"parent = -1 OR parent = 5 OR group1 = 5", {1, 2, 3, 5}},
      {"parent=5 OR group1=5", {2, 3, 5}},
      {"PARENT = 5 AND Group1 = 7", {2}},
      {"Name = 'Apfel'", {1}},
      {"Name = 'O''Neil'", {4}},
      {"name <> 'Apfel'", {2, 3, 4, 5}},
      {"Flag = True", {3}},
      {"flag = false", {}},
      {"NOT (Flag = True)", {1, 2, 4, 5}},  // an empty field is not True
      {"Price > 2", {3, 5}},
      {"Price >= 2 AND Price <= 2.5", {2, 5}},
      {"price < 1.5", {4}},
      {"Parent IS NULL", {4}},
      {"Parent IS NOT NULL AND Group1 IS NULL", {1, 5}},
      {"Group1 = NULL", {1, 4, 5}},
      {"Id IN (1, 3, 9)", {1, 3}},
      {"Id NOT IN (1, 3)", {2, 4, 5}},
      {"(parent = 5 OR parent = 7) AND NOT group1 = 7", {3, 5}},
      {"Parent = '5'", {2, 5}},
      {"(Parent = 5)", {2, 5}},
      {"ID =  3", {3}},
      {"[Name] = 'Birne'", {2}},
      {"parent = group1", {}},
      {"Id > Parent", {1}},
      {"", {1, 2, 3, 4, 5}},
  };
  TTable t;
  OpenTable(t, "items");
  // Filtering is switched off after each case, so every expression is applied through
  // SetFiltered(true) with nothing left over from the case before.
  for (const FilterCase& c : cases) {
    t.SetFilter(c.expr);
    t.SetFiltered(true);
    EXPECT_EQ(Ids(t), c.ids) << c.expr;
    EXPECT_EQ(t.RecordCount(), static_cast<int>(c.ids.size())) << c.expr;
    t.SetFiltered(false);
  }
}

TEST_F(FilterTest, BadExpressionsRaiseAndLeaveTheTableAsItWas) {
  const std::vector<const char*> bad = {
      "startpage = Wahr",  // no such field
      "Flag = Wahr",       // Wahr is no value and no field
      "ID = ",             // value missing
      "ID =",
      "Name = 'abc",  // open string
      "parent = = 5",
      "parent 5",
      "(parent = 5",
      "parent = 5)",
      "parent = 5 OR",
      "Id = 'abc'",  // not a number for an integer field
      "Flag = 'vielleicht'",
      "Pic = 'x'",  // pictures only test for null
      "Price < NULL",
      "Id = 1; DROP TABLE items",
      "Id = 1 -- comment",
  };
  TTable t;
  OpenTable(t, "items");
  for (const char* expr : bad) {
    t.SetFiltered(false);
    t.SetFilter(expr);
    // A bad text is only caught when filtering is switched on. Then the table stays unfiltered
    // with all five records.
    EXPECT_THROW(t.SetFiltered(true), EDatabaseError) << expr;
    EXPECT_FALSE(t.Filtered()) << expr;
    EXPECT_EQ(t.RecordCount(), 5) << expr;
  }
  // While filtered, a bad text raises and the old filter stays in force.
  t.SetFilter("parent = 5");
  t.SetFiltered(true);
  // While filtering is on, SetFilter checks the text at once. On failure it keeps the old text and
  // its two records (2 and 5).
  EXPECT_THROW(t.SetFilter("startpage = Wahr"), EDatabaseError);
  EXPECT_EQ(t.Filter(), "parent = 5");
  EXPECT_EQ(t.RecordCount(), 2);
  // The generator's fallback: the same filter with True works.
  t.SetFilter("flag = True");
  // A good text set while filtered takes effect at once, with no new SetFiltered call.
  EXPECT_EQ(Ids(t), std::vector<int>{3});
}

TEST_F(FilterTest, AFilterSetWhileClosedIsCheckedOnOpen) {
  TTable t;
  t.SetFilter("nosuch = 1");
  t.SetFiltered(true);
  t.SetDatabaseName(folder_);
  t.SetTableName("items");
  // The stored filter is only checked on Open. A bad one makes the open fail and leaves the table
  // inactive.
  EXPECT_THROW(t.Open(), EDatabaseError);
  EXPECT_FALSE(t.Active());
  t.SetFilter("Parent = 5");
  t.Open();
  EXPECT_EQ(Ids(t), (std::vector<int>{2, 5}));
}

TEST_F(FilterTest, ChangingTheFilterGoesToTheFirstRecordAndScrolls) {
  TTable t;
  OpenTable(t, "items");
  t.Last();
  int scrolls = 0;
  t.AfterScroll = [&](TTable&) { ++scrolls; };
  // The cursor is on the last record. The text alone neither moves it nor fires AfterScroll.
  // Switching filtering on goes to the first match, Id 2, and scrolls once. Later texts re-apply
  // while filtered, and a text matching nothing leaves an empty view at Eof.
  t.SetFilter("parent = 5");
  EXPECT_EQ(scrolls, 0);  // not filtered yet
  t.SetFiltered(true);
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  t.SetFilter("parent = 7");
  EXPECT_EQ(scrolls, 2);
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  t.SetFilter("parent = 99");
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Eof());
}

TEST_F(FilterTest, ATreeStyleFilterNestsTheEarlierOneInParentheses) {
  TTable t;
  OpenTable(t, "items");
  t.SetFilter("Name <> 'apfel'");
  t.SetFiltered(true);
  // The earlier text is wrapped so its OR or AND cannot bind into the new part. Without 'apfel'
  // (5), Parent = 5 leaves only 2.
  const std::string prefix = "(" + t.Filter() + ") AND ";
  t.SetFilter(prefix + "(Parent = 5)");
  EXPECT_EQ(Ids(t), std::vector<int>{2});
}
