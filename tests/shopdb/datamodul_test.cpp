/*
 * Tests the shop data module on real SQLite table files prepared by the ShopFolder fixture. The
 * tests cover the defaults of new records (the next Id, the owner, the shop's rate, the calculated
 * second price) and the filters that tie articles to the current group and variants, values,
 * discounts and images to the current article. They also cover cascading deletes that change every
 * file or none, PostAll across all tables, the component list against the schema, the file check
 * and OpenAll, the upgrade of older options files, writes after a read-only folder becomes
 * writable, and clearing and packing. Records are inserted into the files and read back with
 * Column and FileIds, apart from the module, so each test checks what is on disk.
 */
#include "database/datamodul.h"

#include "tests/support/fakeuiport.h"
#include "database/sqliteconn.h"
#include "shopfixture.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace {

class DataModulTest : public ShopFolder {
 protected:
  // A fresh module opens the project; OpenAll opens only five tables, so tests that need others
  // open them themselves.
  void Open() {
    dm = std::make_unique<TDataModul>();
    dm->OpenAll(ProjectDir);
  }
  // Ids shown by a cursor, in its order.
  static std::vector<std::int64_t> Ids(TTable& t) {
    std::vector<std::int64_t> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Id").AsInteger());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Reads the Id column straight from the file, so filters on the module's cursors play no part.
  std::vector<std::int64_t> FileIds(const std::string& table) {
    std::vector<std::int64_t> out;
    for (const TValue& v : Column(table, "Id")) out.push_back(std::get<std::int64_t>(v));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::unique_ptr<TDataModul> dm;
};

using IdList = std::vector<std::int64_t>;

// A new Id is one above the highest in the file: 1, 2, 3, and after deleting 3 the next is 3
// again.
TEST_F(DataModulTest, NewIdsStartAtOneAndReuseTheHighestAfterDelete) {
  Open();
  TTable& g = dm->groups;
  for (int expected : {1, 2, 3}) {
    g.Append();
    EXPECT_EQ(g.FieldByName("Id").AsInteger(), expected);
    g.Post();
  }
  ASSERT_TRUE(g.Locate("Id", I(3)));
  g.Delete();
  g.Append();
  EXPECT_EQ(g.FieldByName("Id").AsInteger(), 3);
  // Cancel drops the trial record so it is not stored.
  g.Cancel();

  // The statement names the file, not the component.
  Insert("discountweight.DB", {{{"Id", I(41)}}});
  dm->we_discount.Open();
  dm->we_discount.Append();
  // 41 was inserted into the file apart from the module, and the new Id is 42: the Id comes from
  // the file's highest Id.
  EXPECT_EQ(dm->we_discount.FieldByName("Id").AsInteger(), 42);
}

TEST_F(DataModulTest, NewArticleTakesTheCurrentGroupAndTheShopsTaxRate) {
  Insert("options.DB", {{{"Tax", F(7)}}});
  Open();
  dm->items.Open();
  dm->items.Append();  // no group yet
  // Without a current group a new article takes Parent -1, and its rate comes from the options
  // record (7).
  EXPECT_EQ(dm->items.FieldByName("Parent").AsInteger(), -1);
  EXPECT_DOUBLE_EQ(dm->items.FieldByName("Tax").AsFloat(), 7);
  dm->items.Post();

  Insert("groups.DB", {{{"Id", I(3)}, {"Parent", I(-1)}, {"Sindex", I(1)}}});
  // Refresh makes the module's cursor see the group inserted into the file, and First makes group
  // 3 current.
  dm->groups.Refresh();
  dm->groups.First();
  dm->items.Append();
  EXPECT_EQ(dm->items.FieldByName("Parent").AsInteger(), 3);
  // The article posted before has Id 1, so the second gets Id 2 and the current group 3 as Parent.
  EXPECT_EQ(dm->items.FieldByName("Id").AsInteger(), 2);
}

TEST_F(DataModulTest, DetailsTakeTheirOwnerAndRatesDefaultFromOptions) {
  Open();  // options empty: its rate reads 0
  for (TTable* t : {&dm->items, &dm->itemsdiscount, &dm->variants, &dm->variantslist, &dm->images, &dm->dis_amount,
                    &dm->dis_weight, &dm->dis_price, &dm->shipping})
    t->Open();

  // No article, no variant: the owner reads 0.
  for (TTable* t : {&dm->itemsdiscount, &dm->variants, &dm->variantslist, &dm->images}) {
    t->Append();
    // Without an owner record Parent is 0, not null.
    EXPECT_FALSE(t->FieldByName("Parent").IsNull()) << t->Name();
    EXPECT_EQ(t->FieldByName("Parent").AsInteger(), 0) << t->Name();
    t->Cancel();
  }
  for (TTable* t : {&dm->dis_amount, &dm->dis_weight, &dm->dis_price, &dm->shipping}) {
    t->Append();
    EXPECT_FALSE(t->FieldByName("Tax").IsNull()) << t->Name();
    EXPECT_EQ(t->FieldByName("Tax").AsFloat(), 0) << t->Name();
    t->Cancel();
  }

  // Edit on the empty options table starts an insert, and the new record's Dispatchtax is already
  // filled in.
  dm->options.Edit();  // inserts into the empty table
  EXPECT_EQ(dm->options.State(), TDataSetState::dsInsert);
  EXPECT_FALSE(dm->options.FieldByName("Dispatchtax").IsNull());
  dm->options.FieldByName("Tax").SetAsFloat(16);
  dm->options.Post();

  dm->items.Append();
  dm->items.Post();
  // The posted article stays current, so the details appended below take its Id as owner.
  const std::int64_t article = dm->items.FieldByName("Id").AsInteger();
  dm->variants.Append();
  dm->variants.Post();
  for (TTable* t : {&dm->itemsdiscount, &dm->variants, &dm->images}) {
    t->Append();
    EXPECT_EQ(t->FieldByName("Parent").AsInteger(), article) << t->Name();
    t->Cancel();
  }
  dm->variantslist.Append();
  // Variant values take the current variant's Id as owner, not the article's.
  EXPECT_EQ(dm->variantslist.FieldByName("Parent").AsInteger(), dm->variants.FieldByName("Id").AsInteger());
  dm->variantslist.Cancel();
  for (TTable* t : {&dm->dis_amount, &dm->dis_weight, &dm->dis_price, &dm->shipping}) {
    t->Append();
    // After options was posted with 16, new shipping and discount rows take 16 as their rate.
    EXPECT_EQ(t->FieldByName("Tax").AsFloat(), 16) << t->Name();
    t->Cancel();
  }
}

// Every table with an Id numbers its new records; groupslook is the group list's
// second cursor on the groups file and takes no new records.
TEST_F(DataModulTest, EveryTableWithAnIdGivesANewRecordTheNextId) {
  Open();
  std::vector<std::string> checked;
  for (const TShopComponent& c : ShopComponents()) {
    const bool hasId = std::any_of(c.fields.begin(), c.fields.end(), [](const TFieldDef& f) { return f.name == "Id"; });
    if (!hasId || c.name == "groupslook") continue;
    SCOPED_TRACE(c.name);
    // tableName is the file name of the component, which Insert writes into; one row with Id 41
    // per table.
    Insert(c.tableName, {{{"Id", I(41)}}});
    TTable& t = *dm->TableByName(c.name);
    t.Open();
    t.Append();
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), 42);
    t.Cancel();
    checked.push_back(c.name);
  }
  EXPECT_EQ(checked.size(), ShopComponents().size() - 3);  // all but options, ftp and groupslook
}

// Every table that holds a price with its own rate takes the shop's rate for a new
// record and calculates the other price from its own rate.
TEST_F(DataModulTest, EveryPriceWithItsOwnRateTakesTheShopsRateAndCalculatesTheOther) {
  // The shop's rate is 16 and prices are net.
  Insert("options.DB", {{{"Tax", F(16)}, {"Shownet", TValue{true}}}});
  Open();
  std::vector<std::string> checked;
  for (const TShopComponent& c : ShopComponents()) {
    auto has = [&](const char* name) {
      return std::any_of(c.fields.begin(), c.fields.end(), [&](const TFieldDef& f) { return f.name == name; });
    };
    if (!has("Price_one") || !has("Tax") || !has("price_two")) continue;
    SCOPED_TRACE(c.name);
    TTable& t = *dm->TableByName(c.name);
    t.Open();
    t.Append();
    // A new record starts with the shop's rate 16.
    EXPECT_DOUBLE_EQ(t.FieldByName("Tax").AsFloat(), 16);
    t.FieldByName("Price_one").SetAsFloat(100);
    t.FieldByName("Tax").SetAsFloat(19);
    t.Post();
    // The record's own rate 19 is used, not the shop's: 100 net gives 119.
    EXPECT_DOUBLE_EQ(t.FieldByName("price_two").AsFloat(), 119);
    checked.push_back(c.name);
  }
  // Exactly these five components hold both prices and a rate, in schema order.
  EXPECT_EQ(checked, (std::vector<std::string>{"items", "dis_amount", "dis_weight", "dis_price", "shipping"}));
}

// With net true the price is multiplied by 1 + rate/100 (100 at 19 gives 119), with false it is
// divided by it (119 gives 100). A rate of -100 on the gross side, a zero price and a product too
// large all give the price as passed in.
TEST(DataModulPrice, Formula) {
  EXPECT_DOUBLE_EQ(TDataModul::OtherPrice(100, 19, true), 119);
  EXPECT_DOUBLE_EQ(TDataModul::OtherPrice(119, 19, false), 100);
  EXPECT_DOUBLE_EQ(TDataModul::OtherPrice(100, -100, false), 100);
  EXPECT_DOUBLE_EQ(TDataModul::OtherPrice(0, -100, false), 0);
  EXPECT_DOUBLE_EQ(TDataModul::OtherPrice(1e308, 1e10, true), 1e308);
}

// Every calculated price, read through the module's tables from real records.
TEST_F(DataModulTest, CalculatedPrices) {
  struct Case {
    TValue shownet, price, tax;
    double expected;
  };
  // A null Shownet counts as false (119 at 19 gives 100); a null price gives 0, a null rate leaves
  // the price unchanged, and both null give 0.
  const Case cases[] = {
      {TValue{true}, F(100), F(19), 119}, {TValue{false}, F(119), F(19), 100}, {TValue{false}, F(100), F(-100), 100},
      {TValue{true}, F(100), F(-100), 0}, {Null, F(119), F(19), 100},          {TValue{true}, Null, F(19), 0},
      {TValue{true}, F(100), Null, 100},  {TValue{false}, Null, Null, 0},
  };
  // One empty options record, so each Edit below edits it instead of inserting.
  Insert("options.DB", {{}});
  Open();
  for (TTable* t : {&dm->items, &dm->variants, &dm->variantslist, &dm->dis_weight, &dm->shipping}) t->Open();
  for (const Case& c : cases) {
    // The case index is its distance from the start of the array.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    dm->options.Edit();
    dm->options.FieldByName("Shownet").SetValue(c.shownet);
    dm->options.FieldByName("Dispatchprice_one").SetValue(c.price);
    dm->options.FieldByName("Dispatchtax").SetValue(c.tax);
    dm->options.Post();
    // The options record's own dispatch price is calculated with the same formula.
    EXPECT_DOUBLE_EQ(dm->options.FieldByName("dispatchprice_two").AsFloat(), c.expected);

    for (TTable* t : {&dm->items, &dm->dis_weight, &dm->shipping}) {
      t->Append();
      t->FieldByName("Price_one").SetValue(c.price);
      t->FieldByName("Tax").SetValue(c.tax);
      t->Post();
      // The calculated price is filled in even when the price or rate is null.
      EXPECT_FALSE(t->FieldByName("price_two").IsNull()) << t->Name();
      EXPECT_DOUBLE_EQ(t->FieldByName("price_two").AsFloat(), c.expected) << t->Name();
    }
    // A variant value is priced with the rate of the current article.
    dm->variants.Append();
    dm->variants.Post();
    dm->variantslist.Append();
    dm->variantslist.FieldByName("Price_one").SetValue(c.price);
    dm->variantslist.Post();
    EXPECT_DOUBLE_EQ(dm->variantslist.FieldByName("price_two").AsFloat(), c.expected);
  }
}

class DetailFilters : public DataModulTest {
 protected:
  void SetUp() override {
    DataModulTest::SetUp();
    // Groups 5 and 7 are top level and 8 is a subgroup of 5. Article 1 lies in group 5, 2 has
    // Parent -1, 3 and 4 lie in 7 with 5 as second or third group, 5 lies in 7, and 6 has no
    // Parent. Variants 1 and 2 belong to article 1 and 3 to article 5.
    Insert("groups.DB", {{{"Id", I(5)}, {"Parent", I(-1)}, {"Sindex", I(1)}},
                         {{"Id", I(7)}, {"Parent", I(-1)}, {"Sindex", I(2)}},
                         {{"Id", I(8)}, {"Parent", I(5)}, {"Sindex", I(3)}}});
    Insert("items.DB", {{{"Id", I(1)}, {"Parent", I(5)}},
                        {{"Id", I(2)}, {"Parent", I(-1)}},
                        {{"Id", I(3)}, {"Parent", I(7)}, {"Group1", I(5)}},
                        {{"Id", I(4)}, {"Parent", I(7)}, {"Group2", I(5)}},
                        {{"Id", I(5)}, {"Parent", I(7)}},
                        {{"Id", I(6)}}});
    Insert("variants.db",
           {{{"Id", I(1)}, {"Parent", I(1)}}, {{"Id", I(2)}, {"Parent", I(1)}}, {{"Id", I(3)}, {"Parent", I(5)}}});
    Insert("variantslist.DB",
           {{{"Id", I(1)}, {"Parent", I(1)}}, {{"Id", I(2)}, {"Parent", I(2)}}, {{"Id", I(3)}, {"Parent", I(3)}}});
    Insert("itemsdiscount.db", {{{"Id", I(1)}, {"Parent", I(1)}}, {{"Id", I(2)}, {"Parent", I(5)}}});
    Insert("images.db", {{{"Id", I(1)}, {"Parent", I(1)}}, {{"Id", I(2)}, {"Parent", I(5)}}});
    Open();
    for (TTable* t : {&dm->items, &dm->variants, &dm->variantslist, &dm->itemsdiscount, &dm->images}) t->Open();
  }
};

TEST_F(DetailFilters, ArticleListFollowsTheGroupWhenSwitchedOn) {
  dm->ArticleFilterOn = true;
  ASSERT_TRUE(dm->groups.Locate("Id", I(5)));
  // The filter shows articles without a group (-1) and those whose main or either extra group is
  // the current one; article 6 with a null Parent is not among them.
  EXPECT_EQ(dm->items.Filter(), "parent = -1 OR parent = 5 OR group1 = 5 OR group2 = 5");
  EXPECT_TRUE(dm->items.Filtered());
  EXPECT_EQ(Ids(dm->items), (IdList{1, 2, 3, 4}));

  // While suspended, moving the groups cursor leaves the article filter as it was.
  dm->SuspendGroupScroll = true;
  ASSERT_TRUE(dm->groups.Locate("Id", I(7)));
  EXPECT_EQ(Ids(dm->items), (IdList{1, 2, 3, 4}));
  dm->SuspendGroupScroll = false;
  // Calling the scroll handler applies group 7: articles 2 (no group) and 3, 4, 5 (main group 7).
  dm->groupsAfterScroll(dm->groups);
  EXPECT_EQ(Ids(dm->items), (IdList{2, 3, 4, 5}));

  // Switched off, the next scroll removes the filter and all six articles show, 6 included.
  dm->ArticleFilterOn = false;
  dm->groupsAfterScroll(dm->groups);
  EXPECT_EQ(dm->items.Filter(), "");
  EXPECT_FALSE(dm->items.Filtered());
  EXPECT_EQ(Ids(dm->items), (IdList{1, 2, 3, 4, 5, 6}));
}

TEST_F(DetailFilters, ChainFromArticleDownToVariantValues) {
  ASSERT_TRUE(dm->items.Locate("Id", I(1)));
  // Moving the article cursor filters the variants on the current article's Id, and the discounts
  // and images follow the same way.
  EXPECT_EQ(dm->variants.Filter(), "parent = 1");
  EXPECT_EQ(Ids(dm->variants), (IdList{1, 2}));
  EXPECT_EQ(Ids(dm->itemsdiscount), (IdList{1}));
  EXPECT_EQ(Ids(dm->images), (IdList{1}));
  ASSERT_TRUE(dm->variants.Locate("Id", I(2)));
  EXPECT_EQ(dm->variantslist.Filter(), "parent = 2");
  EXPECT_EQ(Ids(dm->variantslist), (IdList{2}));

  ASSERT_TRUE(dm->items.Locate("Id", I(5)));
  EXPECT_EQ(Ids(dm->variants), (IdList{3}));
  EXPECT_EQ(Ids(dm->itemsdiscount), (IdList{2}));
  ASSERT_TRUE(dm->items.Locate("Id", I(2)));
  EXPECT_TRUE(dm->variants.IsEmpty());
  EXPECT_TRUE(dm->variantslist.IsEmpty());
  // Article 2 has no variants, so the value list is filtered on 1000000 and shows nothing.
  EXPECT_EQ(dm->variantslist.Filter(), "parent = 1000000");
}

TEST_F(DataModulTest, EmptyArticleTableShowsNoDetails) {
  // Variants owned by 0 or by nobody, and a discount owned by 0, must not show while no article
  // exists.
  Insert("variants.db", {{{"Id", I(1)}, {"Parent", I(0)}}, {{"Id", I(2)}}});
  Insert("itemsdiscount.db", {{{"Id", I(1)}, {"Parent", I(0)}}});
  Open();
  for (TTable* t : {&dm->variants, &dm->itemsdiscount, &dm->images, &dm->variantslist}) t->Open();
  dm->items.Open();
  for (TTable* t : {&dm->variants, &dm->itemsdiscount, &dm->images}) {
    // With the articles table empty, each detail table is filtered on 1000000 and shows none of
    // these records.
    EXPECT_EQ(t->Filter(), "parent = 1000000") << t->Name();
    EXPECT_TRUE(t->Filtered());
    EXPECT_TRUE(t->IsEmpty()) << t->Name();
  }
}

TEST_F(DetailFilters, DeletingAGroupRemovesItsArticlesWithEverythingTheyOwn) {
  ASSERT_TRUE(dm->groups.Locate("Id", I(5)));
  dm->groups.Delete();

  EXPECT_EQ(FileIds("groups"), (IdList{7, 8}));          // the subgroup stays
  // Article 1 goes with its variants 1 and 2, their values, discount 1 and image 1; articles 3 and
  // 4 only referred to group 5 as extra group.
  EXPECT_EQ(FileIds("items"), (IdList{2, 3, 4, 5, 6}));  // article 1 had group 5 as main group
  EXPECT_EQ(FileIds("variants"), (IdList{3}));
  EXPECT_EQ(FileIds("variantslist"), (IdList{3}));
  EXPECT_EQ(FileIds("itemsdiscount"), (IdList{2}));
  EXPECT_EQ(FileIds("images"), (IdList{2}));
  // The references to group 5 in Group1 and Group2 are cleared, so every row reads null there.
  EXPECT_EQ(Column("items", "Group1"), (std::vector<TValue>{Null, Null, Null, Null, Null}));
  EXPECT_EQ(Column("items", "Group2"), (std::vector<TValue>{Null, Null, Null, Null, Null}));
  // The open cursors see it.
  dm->items.SetFiltered(false);
  EXPECT_EQ(Ids(dm->items), (IdList{2, 3, 4, 5, 6}));
}

TEST_F(DetailFilters, GroupCascadeIsAllOrNothing) {
  // Another program holds the pictures file: the cascade cannot finish.
  dm->images.Close();
  // A second connection takes an exclusive lock on the images file, so the cascade fails at its
  // step on images.
  vkdb::SqliteConn other(FileOf("images"), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.Ok()) << other.Error();
  ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(dm->groups.Locate("Id", I(5)));
  EXPECT_THROW(dm->groups.Delete(), std::exception);
  // The lock is released before the files are read back.
  sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  other.Close();

  // Nothing was deleted in any file, the group included.
  EXPECT_EQ(FileIds("groups"), (IdList{5, 7, 8}));
  EXPECT_EQ(FileIds("items"), (IdList{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(FileIds("variants"), (IdList{1, 2, 3}));
  EXPECT_EQ(FileIds("variantslist"), (IdList{1, 2, 3}));
  // The third row, article 3, still names group 5 as its second group: the clearing of extra
  // groups was undone as well.
  EXPECT_EQ(Column("items", "Group1")[2], I(5));
}

TEST_F(DetailFilters, DeletingAnArticleRemovesItsDetails) {
  ASSERT_TRUE(dm->items.Locate("Id", I(1)));
  dm->items.Delete();
  EXPECT_EQ(FileIds("items"), (IdList{2, 3, 4, 5, 6}));
  EXPECT_EQ(FileIds("variants"), (IdList{3}));
  EXPECT_EQ(FileIds("variantslist"), (IdList{3}));
  EXPECT_EQ(FileIds("itemsdiscount"), (IdList{2}));
  EXPECT_EQ(FileIds("images"), (IdList{2}));
}

// The cascade reaches detail files whose cursors are closed.
TEST_F(DetailFilters, ArticleCascadeAlsoWithClosedDetailTables) {
  for (TTable* t : {&dm->variants, &dm->variantslist, &dm->itemsdiscount, &dm->images}) t->Close();
  ASSERT_TRUE(dm->items.Locate("Id", I(1)));
  dm->items.Delete();
  EXPECT_EQ(FileIds("variants"), (IdList{3}));
  EXPECT_EQ(FileIds("variantslist"), (IdList{3}));
  EXPECT_EQ(FileIds("itemsdiscount"), (IdList{2}));
  EXPECT_EQ(FileIds("images"), (IdList{2}));
}

TEST_F(DetailFilters, DeletingAVariantRemovesItsValues) {
  ASSERT_TRUE(dm->items.Locate("Id", I(1)));
  ASSERT_TRUE(dm->variants.Locate("Id", I(1)));
  dm->variants.Delete();
  EXPECT_EQ(FileIds("variants"), (IdList{2, 3}));
  EXPECT_EQ(FileIds("variantslist"), (IdList{2, 3}));
}

// The hidden table's post is refused while content and groups have typed rows pending.
TEST_F(DataModulTest, PostAllGoesOnPastAFailedPostRunsTheFollowUpAndNamesTheFailure) {
  Open();
  int followUps = 0;
  dm->OnPostAllDone = [&] { ++followUps; };
  dm->hidden.Open();
  dm->content.Open();
  dm->hidden.BeforePost = [](TTable&) { throw EDatabaseError("refused"); };
  dm->hidden.Append();
  dm->hidden.FieldByName("Hiddenname").SetAsString("a");
  dm->content.Append();
  dm->content.FieldByName("Name").SetAsString("b");
  dm->groups.Append();
  dm->groups.FieldByName("Name").SetAsString("c");

  std::vector<std::string> told;
  dm->OnPostFailed = [&](const std::string& reasons) { told.push_back(reasons); };
  // PostAll goes on past the failure, returns the reasons, reports them once to OnPostFailed and
  // runs the follow-up once.
  EXPECT_EQ(dm->PostAll(), "refused");
  EXPECT_EQ(followUps, 1);
  EXPECT_EQ(told, std::vector<std::string>{"refused"});
  // The refused table stays inserting with its typed value; nothing of it reached the file.
  EXPECT_EQ(dm->hidden.State(), TDataSetState::dsInsert);
  EXPECT_EQ(dm->content.State(), TDataSetState::dsBrowse);  // after the failing one
  EXPECT_EQ(dm->groups.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Column("content", "Name"), std::vector<TValue>{S("b")});
  EXPECT_TRUE(Column("hidden", "Id").empty());

  // Once written, nothing is left to say.
  dm->hidden.BeforePost = nullptr;
  // Once the hook is cleared the pending row is posted, PostAll returns "" and OnPostFailed is not
  // called.
  told.clear();
  EXPECT_EQ(dm->PostAll(), "");
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(dm->hidden.State(), TDataSetState::dsBrowse);
}

// "+" and then "Speichern" without typing: the empty new row is dropped, not stored.
TEST_F(DataModulTest, PostAllDropsANewRowNobodyTypedInto) {
  // A row appended with no field typed is cancelled by PostAll: the table is browsing and the file
  // stays empty.
  Open();
  dm->shipping.Open();
  dm->shipping.Append();
  EXPECT_EQ(dm->PostAll(), "");
  EXPECT_EQ(dm->shipping.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(Column("shipping", "Id").empty());
}

// The module's components are the schema's, in its order (the order of every walk over
// all tables), on its files and indexes, with its declared fields; the named ones are
// the components of their name.
TEST_F(DataModulTest, ComponentsAreTheSchemasInItsOrder) {
  // The module is compared without opening anything; components, files, indexes and fields follow
  // the schema in order.
  dm = std::make_unique<TDataModul>();
  const std::vector<TShopComponent>& schema = ShopComponents();
  ASSERT_EQ(dm->Tables().size(), schema.size());
  for (std::size_t i = 0; i < schema.size(); ++i) {
    const TShopComponent& c = schema[i];
    TTable& t = *dm->Tables()[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.Name(), c.name);
    EXPECT_EQ(dm->TableByName(c.name), &t);
    EXPECT_EQ(t.TableName(), c.tableName);
    EXPECT_EQ(t.IndexName(), c.indexName);
    ASSERT_EQ(t.FieldCount(), static_cast<int>(c.fields.size()));
    for (int f = 0; f < t.FieldCount(); ++f) {
      EXPECT_EQ(t.Fields(f).FieldName(), c.fields[f].name);
      EXPECT_EQ(t.Fields(f).Kind(), c.fields[f].kind);
      EXPECT_EQ(t.Fields(f).Size(), c.fields[f].size);
    }
  }
  // Neither name is found by TableByName, although TablePack1 is a member used for packing.
  EXPECT_EQ(dm->TableByName("Query"), nullptr);
  EXPECT_EQ(dm->TableByName("TablePack1"), nullptr);
  // Each named component is the one of its name.
#define NAMED(m) std::pair<std::string, TTable*>(#m, &dm->m)
  // Each pair holds a member's name as text and its address; NAMED stringizes the member.
  for (const auto& [name, t] :
       {NAMED(options), NAMED(groups), NAMED(items), NAMED(itemsdiscount), NAMED(groupslook), NAMED(variantslist),
        NAMED(variants), NAMED(content), NAMED(am_discount), NAMED(we_discount), NAMED(pr_discount), NAMED(dis_amount),
        NAMED(dis_weight), NAMED(dis_price), NAMED(shipping), NAMED(attributs), NAMED(hidden), NAMED(ftp),
        NAMED(images)})
    EXPECT_EQ(dm->TableByName(name), t) << name;
#undef NAMED
}

// The check before a project opens covers every table file of the schema.
TEST_F(DataModulTest, CheckTablesStopsAtAnyMissingFile) {
  // CheckTables works on a const module with no table open; each schema file is moved away in
  // turn, must make it throw, and is put back.
  const TDataModul module;
  module.CheckTables(Data());
  for (const TTableDef& d : ShopTableDefs()) {
    const std::string file = FileOf(TableStem(d.fileName));
    SCOPED_TRACE(file);
    std::filesystem::rename(file, file + ".away");
    EXPECT_THROW(module.CheckTables(Data()), EDatabaseError);
    std::filesystem::rename(file + ".away", file);
  }
  module.CheckTables(Data());
}

// OpenAll opens options and ftp before groups, so those two stay open when the missing groups file
// stops it, and groups, groupslook and attributs stay closed.
TEST_F(DataModulTest, OpenAllStopsAtAMissingTableFile) {
  std::filesystem::remove(FileOf("groups"));
  dm = std::make_unique<TDataModul>();
  EXPECT_THROW(dm->OpenAll(ProjectDir), EDatabaseError);
  EXPECT_TRUE(dm->options.Active());
  EXPECT_TRUE(dm->ftp.Active());
  EXPECT_FALSE(dm->groups.Active());
  EXPECT_FALSE(dm->groupslook.Active());
  EXPECT_FALSE(dm->attributs.Active());
}

TEST_F(DataModulTest, OpenAllOpensTheFiveAndCloseAllClosesEverything) {
  Open();
  std::vector<std::string> open;
  for (TTable* t : dm->Tables())
    if (t->Active()) open.push_back(t->Name());
  // OpenAll opens exactly these five, listed in Tables order; every other table is only pointed at
  // the data folder.
  EXPECT_EQ(open, (std::vector<std::string>{"options", "groups", "groupslook", "attributs", "ftp"}));
  EXPECT_EQ(dm->items.DatabaseName(), Data());
  dm->items.Open();
  // CloseAll also closes tables opened after OpenAll.
  dm->CloseAll();
  for (TTable* t : dm->Tables()) EXPECT_FALSE(t->Active()) << t->Name();
}

// An options file of an older version, without the legal and bank fields.
class OptionsUpgrade : public DataModulTest {
 protected:
  // Recreates the options file from the definition minus its last dropLast fields, with one record
  // holding Company and Tax.
  void MakeOptions(std::size_t dropLast) {
    std::filesystem::remove(FileOf("options"));
    TTableDef def = ShopTableDef("options");
    def.fields.resize(def.fields.size() - dropLast);
    CreateTableFile(FileOf("options"), def);
    Insert("options.DB", {{{"Company", S("Muster GmbH")}, {"Tax", F(19)}}});
  }
  // Field names in the file's own order, read through TFieldUpdate.
  std::vector<std::string> FileFields() {
    TFieldUpdate fu;
    fu.ReadFields(FileOf("options"));
    std::vector<std::string> names;
    for (const TFieldItem& i : fu.Items) names.push_back(i.Name);
    return names;
  }
  // The fields in the file's own order may differ from the definition's: compare sets.
  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  std::vector<std::string> Expected() {
    std::vector<std::string> names;
    for (const TFieldDef& f : ShopTableDef("options").fields) names.push_back(f.name);
    return Sorted(names);
  }
};

TEST_F(OptionsUpgrade, OlderFileGainsTheFourteenFieldsInOneStepAndKeepsItsValues) {
  MakeOptions(14);
  TFieldUpdate mainWindows;
  int steps = 0;
  // The update object passed in counts progress steps, to tell how many restructure runs the open
  // needs.
  mainWindows.OnProgress = [&](TFieldUpdate&, int, const std::string&) { ++steps; };
  dm = std::make_unique<TDataModul>();
  dm->SetFieldUpdate(&mainWindows);
  dm->OpenAll(ProjectDir);
  const std::vector<std::string> fields = FileFields();
  EXPECT_EQ(Sorted(fields), Expected());
  // Appended at the end, in their order.
  ASSERT_GE(fields.size(), 14u);
  // The last 14 fields of the file equal the upgrade list, in its order.
  std::vector<std::string> appended(fields.end() - 14, fields.end()), wanted;
  for (const TFieldDef& f : OptionsUpgradeFields()) wanted.push_back(f.name);
  EXPECT_EQ(appended, wanted);
  EXPECT_EQ(dm->options.FieldByName("Company").AsString(), "Muster GmbH");
  EXPECT_TRUE(dm->options.FieldByName("Kontoinhaber").IsNull());
  // Progress fires once per field of the whole new list, so all 14 fields were added in one
  // update.
  EXPECT_EQ(steps, static_cast<int>(fields.size()));  // one update over the whole list

  steps = 0;
  // A second open of the current file runs no update and leaves the field list as it is.
  dm->OpenAll(ProjectDir);  // current now: read only
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(FileFields(), fields);
}

TEST_F(OptionsUpgrade, PartlyUpgradedFileGetsTheRest) {
  // The last three fields are dropped; OpenAll uses the module's own TFieldUpdate here.
  MakeOptions(3);  // has EUUSTID, lacks Kontonummer, BLZ, Kontoinhaber
  Open();          // the module's own restructure component
  EXPECT_EQ(Sorted(FileFields()), Expected());
  dm->options.Edit();
  dm->options.FieldByName("BLZ").SetAsString("12345678901234567890xx");
  dm->options.Post();
  // The added BLZ field has the definition's size: 22 characters are stored as their first 20.
  EXPECT_EQ(dm->options.FieldByName("BLZ").AsString(), "12345678901234567890");
}

// An older options file that may not be written: the open says so, instead of failing
// later on the first of the fields the upgrade could not add.
TEST_F(OptionsUpgrade, ReadOnlyOlderFileIsReportedAsNotWritable) {
  MakeOptions(14);
  // Only the file is read-only; its folder stays writable. Root writes anyway, so the
  // open runs as an ordinary user then.
  namespace fs = std::filesystem;
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  fs::permissions(Data(), fs::perms::all);
  fs::permissions(FileOf("options"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The open runs in a child process; exit code 3 means privileges could not be dropped, 0 that
  // the open threw with the message matched on stderr, and 1 that it did not throw.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        try {
          TDataModul module;
          module.OpenAll(ProjectDir);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          std::_Exit(0);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "could not be upgraded: The table file '.*options.db' cannot be written");
  // Write permission is given back before the file is read.
  fs::permissions(FileOf("options"), fs::perms::owner_read | fs::perms::owner_write);
  // Nothing was changed.
  const std::vector<std::string> fields = FileFields();
  // EUUSTID, one of the 14 upgrade fields, is still absent: the failed upgrade left the file
  // unchanged.
  EXPECT_EQ(std::find(fields.begin(), fields.end(), "EUUSTID"), fields.end());
}

// A project whose data folder could not be written when it was opened (a copy from a
// CD, a folder of another user): once it can, the pending edits are written, without a
// restart of the program. Root writes anyway, so the tables are used by an ordinary
// user, who owns the folder.
TEST_F(DataModulTest, TablesOpenedReadOnlyAreWrittenOnceTheFolderCanBeWritten) {
  namespace fs = std::filesystem;
  // The folder is read-only in both rounds; the files are read-only only in the second.
  for (bool filesToo : {false, true}) {
    SCOPED_TRACE(filesToo ? "folder and files read-only" : "folder read-only");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Data())) files.push_back(e.path().string());
    for (const std::string& f : files) {
      // Under root the files and folder are handed to user 65534, which the child becomes, so it
      // owns them.
      if (geteuid() == 0) ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
      ::chmod(f.c_str(), filesToo ? 0444 : 0644);
    }
    if (geteuid() == 0) ASSERT_EQ(::chown(Data().c_str(), 65534, 65534), 0);
    ::chmod(Data().c_str(), 0555);
    const std::string company = filesToo ? "Firma B" : "Firma A";
    // Exit codes in the child: 4 if the first PostAll wrote, 5 if the second reported failures, 6
    // on an exception.
    EXPECT_EXIT(
        {
          if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
          try {
            TDataModul module;
            module.OpenAll(ProjectDir);
            module.options.Edit();
            module.options.FieldByName("Company").SetAsString(company);
            module.groups.Append();
            module.groups.FieldByName("Name").SetAsString("Neu");
            // While nothing can be written, PostAll must report a failure and keep the edits
            // pending.
            if (module.PostAll().empty()) std::_Exit(4);  // nothing can be written yet
            ::chmod(Data().c_str(), 0755);
            for (const std::string& f : files) ::chmod(f.c_str(), 0644);
            // Once folder and files are writable, the same module writes the pending edits without
            // being reopened.
            const std::string failed = module.PostAll();
            if (!failed.empty()) {
              std::fprintf(stderr, "%s\n", failed.c_str());
              std::_Exit(5);
            }
          } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            std::_Exit(6);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::chmod(Data().c_str(), 0755);
    // Permissions are restored in the parent as well, since the child may have stopped before
    // doing so.
    for (const std::string& f : files) ::chmod(f.c_str(), 0644);
    // The parent reads the file: the company of this round was stored and a group row exists.
    EXPECT_EQ(std::get<std::string>(Column("options", "Company").at(0)), company);
    EXPECT_FALSE(Column("groups", "Name").empty());
  }
}

TEST_F(DataModulTest, ClearGroupsAndItemsEmptiesSixTablesAndReopens) {
  Insert("groups.DB", {{{"Id", I(1)}}});
  Insert("items.DB", {{{"Id", I(1)}}});
  Insert("variants.db", {{{"Id", I(1)}}});
  Insert("variantslist.DB", {{{"Id", I(1)}}});
  Insert("itemsdiscount.db", {{{"Id", I(1)}}});
  Insert("images.db", {{{"Id", I(1)}}});
  Insert("content.db", {{{"Id", I(1)}}});
  Open();
  // The fake UI port records the busy indicator the clearing shows.
  TFakeUiPort ui;
  dm->ClearGroupsAndItems();
  for (const char* t : {"groups", "items", "variants", "variantslist", "itemsdiscount", "images"})
    EXPECT_TRUE(FileIds(t).empty()) << t;
  // content is not one of the six and keeps its row.
  EXPECT_EQ(FileIds("content"), (IdList{1}));
  // Packing keeps the passwords' file private.
  struct stat st {};
  ASSERT_EQ(stat(FileOf("ftp").c_str(), &st), 0);
  // After packing, the ftp file still has mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(dm->groups.Active());
  EXPECT_FALSE(dm->TablePack1.Active());
  // The busy indicator was shown once and closed again.
  EXPECT_EQ(ui.busyCount, 1);
  EXPECT_EQ(ui.busyDepth, 0);
}

TEST_F(DataModulTest, ClearGroupsAndItemsIsAllOrNothing) {
  const char* six[] = {"groups", "items", "variants", "variantslist", "itemsdiscount", "images"};
  for (const char* t : six) Insert(std::string(t) + ".db", {{{"Id", I(1)}}, {{"Id", I(2)}}});
  // The pictures file refuses to be emptied, the last of the six: the five before are
  // emptied inside the transaction already when it fails.
  vkdb::SqliteConn other(FileOf("images"), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.Ok()) << other.Error();
  // A trigger on the images file aborts every delete, so the last of the six tables cannot be
  // emptied.
  ASSERT_EQ(
      sqlite3_exec(other.get(), "CREATE TRIGGER keep BEFORE DELETE ON images BEGIN SELECT RAISE(ABORT, 'kept'); END",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  // The trigger's connection is closed before the module opens, so only the trigger refuses.
  other.Close();
  Open();
  TFakeUiPort ui;
  EXPECT_THROW(dm->ClearGroupsAndItems(), std::exception);
  // All six files keep both rows: the five emptied before the failure were rolled back with it.
  for (const char* t : six) EXPECT_EQ(FileIds(t), (IdList{1, 2})) << t;
  // The tables are open again on the project.
  EXPECT_TRUE(dm->groups.Active());
  EXPECT_EQ(Ids(dm->groups), (IdList{1, 2}));
  EXPECT_FALSE(dm->TablePack1.Active());
}

TEST_F(DataModulTest, PackAllTablesFailsWhileAFileIsHeldAndRestoresTheCursor) {
  Open();
  dm->CloseAll();
  // A second cursor on content.db holds the file open after the module closed its tables.
  TTable holder;
  holder.SetDatabaseName(Data());
  holder.SetTableName("content.db");
  holder.Open();
  TFakeUiPort ui;
  // Packing needs exclusive access and fails with EPack_NeedExclAccess; the pack cursor is closed
  // again, the busy depth is back at 0, and one beep is given.
  EXPECT_THROW(dm->PackAllTables(), EPack_NeedExclAccess);
  EXPECT_FALSE(dm->TablePack1.Active());
  EXPECT_EQ(ui.busyDepth, 0);
  EXPECT_EQ(ui.CallsOf("Beep").size(), 1u);
  holder.Close();
  // Once the holder is closed the pack goes through.
  dm->PackAllTables();
}

}  // namespace
