// Detail tables that follow their master lazily: a detail that nothing watches re-reads
// only when it is next used, and then shows what it would have shown had it followed
// every move at once; a detail that a control, a scroll handler or a watched detail
// looks at still follows each move.
#include "dbfixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

namespace {

// Counts what a control would hear, and what the detail shows when it hears it.
struct Watcher : TDataLink {
  int changed = 0, active = 0;
  std::vector<std::int64_t> seenIds;
  void ActiveChanged() override { ++active; }
  void DataSetChanged() override {
    ++changed;
    TTable* t = DataSet();
    seenIds.push_back(t->IsEmpty() ? 0 : t->FieldByName("Id").AsInteger());
  }
};

class MasterDetail : public DbTest {
 protected:
  // Groups 1..4; articles 10, 11 in group 1, none in group 2, 30..32 in group 3, 40 in
  // group 4, 50 in a group 5 that does not exist yet; variants of articles 30 and 40.
  void SetUp() override {
    DbTest::SetUp();
    Make("groups.db", ItemsDef("groups.db"));
    Make("items.db", ItemsDef());
    Make("variants.db", ItemsDef("variants.db"));
    Fill("groups.db", {{1, "g1", -1, {}}, {2, "g2", -1, {}}, {3, "g3", -1, {}}, {4, "g4", -1, {}}});
    Fill("items.db", {{10, "a10", 1, {}},
                      {11, "a11", 1, {}},
                      {30, "a30", 3, {}},
                      {31, "a31", 3, {}},
                      {32, "a32", 3, {}},
                      {40, "a40", 4, {}},
                      {50, "a50", 5, {}}});
    Fill("variants.db", {{300, "v300", 30, {}}, {301, "v301", 30, {}}, {400, "v400", 40, {}}});
  }

  // The groups, and the articles as their detail.
  void OpenGroupsAndItems(TTable& groups, TTable& items, int* loads) {
    OpenTable(groups, "groups");
    OpenDetail(items, groups, loads);
  }

  // A detail on items.db with a calculated field that counts the records it loads.
  void OpenDetail(TTable& items, TTable& master, int* loads) {
    for (const TFieldDef& d : ItemsDef().fields) items.AddField(d);
    items.AddCalcField("Loads");
    items.OnCalcFields = [loads](TTable& t) {
      ++*loads;
      t.FieldByName("Loads").SetAsInteger(*loads);
    };
    items.SetIndexName("parenti");
    items.SetMasterLink(&master, "Id", "Parent");
    OpenTable(items, "items");
  }

  static std::vector<int> Expected(int group) {
    switch (group) {
      case 1: return {10, 11};
      case 3: return {30, 31, 32};
      case 4: return {40};
      case 5: return {50};
      default: return {};
    }
  }
};

std::string Str(std::int64_t v) { return std::to_string(v); }

}  // namespace

TEST_F(MasterDetail, AnUnwatchedDetailIsNotReadOnMovesAndShowsTheCurrentMastersRowsWhenUsed) {
  TTable groups, items;
  int loads = 0;
  OpenGroupsAndItems(groups, items, &loads);
  ASSERT_EQ(items.FieldByName("Id").AsInteger(), 10);
  const int atOpen = loads;
  groups.Next();
  groups.Next();
  groups.Next();
  groups.Prior();            // on group 3
  EXPECT_EQ(loads, atOpen);  // nobody looked: nothing was read
  EXPECT_EQ(items.FieldByName("Id").AsInteger(), 30);
  EXPECT_EQ(loads, atOpen + 1);  // one read, for the master where it is now
  EXPECT_EQ(Ids(items), Expected(3));
  // Back and forth to the same master record: the detail starts again from its first
  // record, as it would have after following both moves.
  items.First();
  items.Next();
  groups.Next();
  groups.Prior();
  EXPECT_EQ(items.FieldByName("Id").AsInteger(), 30);
}

// Every way of using the detail catches it up before it answers.
TEST_F(MasterDetail, EveryUseOfAStaleDetailSeesTheCurrentMaster) {
  struct Case {
    const char* name;
    int group;  // the master's record when the detail is used
    std::function<std::string(TTable& items)> use;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"field value", 3, [](TTable& t) { return Str(t.FieldByName("Id").AsInteger()); }, "30"},
      {"Eof", 3, [](TTable& t) { return Str(t.Eof()); }, "0"},
      {"Bof", 3, [](TTable& t) { return Str(t.Bof()); }, "1"},
      {"IsEmpty", 3, [](TTable& t) { return Str(t.IsEmpty()); }, "0"},
      {"RecordCount", 3, [](TTable& t) { return Str(t.RecordCount()); }, "3"},
      {"RecNo", 3, [](TTable& t) { return Str(t.RecNo()); }, "1"},
      {"Eof on an empty view", 2, [](TTable& t) { return Str(t.Eof()); }, "1"},
      {"Bof on an empty view", 2, [](TTable& t) { return Str(t.Bof()); }, "1"},
      {"IsEmpty on an empty view", 2, [](TTable& t) { return Str(t.IsEmpty()); }, "1"},
      {"RecordCount on an empty view", 2, [](TTable& t) { return Str(t.RecordCount()); }, "0"},
      {"RecNo on an empty view", 2, [](TTable& t) { return Str(t.RecNo()); }, "0"},
      {"bookmark on an empty view", 2, [](TTable& t) { return Str(t.GetBookmark()); }, "0"},
      {"field on an empty view", 2, [](TTable& t) { return Str(t.FieldByName("Id").IsNull()); }, "1"},
      {"Next", 3,
       [](TTable& t) {
         t.Next();
         return Str(t.FieldByName("Id").AsInteger());
       },
       "31"},
      {"MoveBy", 3,
       [](TTable& t) {
         const int moved = t.MoveBy(5);
         return Str(moved) + " " + Str(t.FieldByName("Id").AsInteger());
       },
       "2 32"},
      {"Last", 3,
       [](TTable& t) {
         t.Last();
         return Str(t.FieldByName("Id").AsInteger());
       },
       "32"},
      {"SetRecNo", 3,
       [](TTable& t) {
         t.SetRecNo(2);
         return Str(t.FieldByName("Id").AsInteger());
       },
       "31"},
      {"Locate in view", 3,
       [](TTable& t) {
         const bool found = t.Locate("Id", TValue{std::int64_t{31}});
         return Str(found) + " " + Str(t.FieldByName("Id").AsInteger());
       },
       "1 31"},
      {"Locate outside view", 3, [](TTable& t) { return Str(t.Locate("Id", TValue{std::int64_t{10}})); }, "0"},
      {"Lookup", 3,
       [](TTable& t) {
         auto v = t.Lookup("Id", TValue{std::int64_t{11}}, "Name");
         auto w = t.Lookup("Id", TValue{std::int64_t{32}}, "Name");
         return std::string(v ? "found" : "none") + " " + (w ? std::get<std::string>(*w) : "none");
       },
       "none a32"},
      {"bookmark", 3, [](TTable& t) { return Str(t.GetBookmark() != 0 && t.BookmarkValid(t.GetBookmark())); }, "1"},
      {"Refresh", 3,
       [](TTable& t) {
         t.Refresh();
         return Str(t.FieldByName("Id").AsInteger());
       },
       "30"},
      {"Edit and Post", 3,
       [this](TTable& t) {
         t.Edit();
         t.FieldByName("Name").SetAsString("edited");
         t.Post();
         return Sql("items.db", "SELECT Id FROM items WHERE Name = 'edited'").at(0);
       },
       "30"},
      {"Append fills the link", 3,
       [](TTable& t) {
         t.Append();
         t.FieldByName("Id").SetAsInteger(33);
         t.Post();
         return Str(t.FieldByName("Parent").AsInteger()) + " " + Str(t.RecordCount());
       },
       "3 4"},
      {"Delete", 3,
       [this](TTable& t) {
         t.Delete();
         return Str(t.RecordCount()) + " " + Str(Sql("items.db", "SELECT Id FROM items WHERE Id = 30").size());
       },
       "2 0"},
      {"filter", 3,
       [](TTable& t) {
         t.SetFilter("Id = 32");
         t.SetFiltered(true);
         return Str(t.RecordCount()) + " " + Str(t.FieldByName("Id").AsInteger());
       },
       "1 32"},
      {"index change", 3,
       [](TTable& t) {
         t.SetIndexName("indexname");
         return Str(t.FieldByName("Id").AsInteger()) + " " + Str(t.RecordCount());
       },
       "30 3"},
      {"batch copy", 3,
       [this](TTable& t) {
         t.BatchCopyTo(Path("copy.db"));
         return Str(Sql("copy.db", "SELECT Id FROM copy").size());
       },
       "3"},
      {"data link attached", 3,
       [](TTable& t) {
         Watcher w;
         w.SetDataSet(&t);
         const std::string seen = Str(t.FieldByName("Id").AsInteger()) + " " + Str(w.changed);
         w.SetDataSet(nullptr);
         return seen;
       },
       "30 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    TTable groups, items;
    int loads = 0;
    OpenGroupsAndItems(groups, items, &loads);
    items.Next();                                      // on article 11: neither at its start nor at its end
    for (int g = 2; g <= c.group; ++g) groups.Next();  // the detail not read meanwhile
    EXPECT_EQ(c.use(items), c.expected);
  }
}

TEST_F(MasterDetail, AWatchedDetailFollowsEveryMoveAtOnce) {
  TTable groups, items;
  int loads = 0;
  OpenGroupsAndItems(groups, items, &loads);
  Watcher grid;
  grid.SetDataSet(&items);
  for (int g = 2; g <= 4; ++g) {
    SCOPED_TRACE(g);
    const int before = loads;
    groups.Next();
    EXPECT_EQ(grid.changed, g - 1);  // told of each move, while the master moves
    EXPECT_EQ(grid.seenIds.back(), Expected(g).empty() ? 0 : Expected(g).front());
    EXPECT_EQ(loads, before + (Expected(g).empty() ? 0 : 1));
  }
  // With its controls disabled it waits; they hear once, at enable, of where it is.
  items.DisableControls();
  const int before = loads;
  groups.Prior();
  groups.Prior();
  groups.Prior();  // group 1
  EXPECT_EQ(grid.changed, 3);
  EXPECT_EQ(loads, before);
  items.EnableControls();
  EXPECT_EQ(grid.changed, 4);
  EXPECT_EQ(grid.seenIds.back(), 10);
  // A scroll handler alone keeps it eager too.
  grid.SetDataSet(nullptr);
  groups.Next();
  groups.Next();
  std::vector<std::int64_t> scrolled;
  items.AfterScroll = [&](TTable& t) { scrolled.push_back(t.IsEmpty() ? 0 : t.FieldByName("Id").AsInteger()); };
  groups.Prior();
  groups.Prior();
  EXPECT_EQ(scrolled, (std::vector<std::int64_t>{0, 10}));
}

// A detail below a detail: a control on the lower one keeps the whole chain following.
TEST_F(MasterDetail, AControlOnADetailOfADetailKeepsTheChainFollowing) {
  TTable groups, items, variants;
  int loads = 0;
  OpenGroupsAndItems(groups, items, &loads);
  variants.SetIndexName("parenti");
  variants.SetMasterLink(&items, "Id", "Parent");
  OpenTable(variants, "variants");
  Watcher grid;
  grid.SetDataSet(&variants);
  groups.Next();
  groups.Next();  // group 3, article 30: variants 300, 301
  EXPECT_EQ(grid.changed, 2);
  EXPECT_EQ(grid.seenIds.back(), 300);
  // Unwatched, the chain waits, and reading the lowest catches up every level.
  grid.SetDataSet(nullptr);
  const int before = loads;
  groups.Next();  // group 4, article 40: variant 400
  EXPECT_EQ(loads, before);
  EXPECT_EQ(Ids(variants), (std::vector<int>{400}));
  EXPECT_EQ(items.FieldByName("Id").AsInteger(), 40);
  groups.Prior();
  groups.Prior();  // group 2: no article, no variant
  EXPECT_TRUE(variants.IsEmpty());
  EXPECT_TRUE(items.IsEmpty());
}

TEST_F(MasterDetail, APostOnTheMasterBetweenMovesIsFollowed) {
  TTable groups, items;
  int loads = 0;
  OpenGroupsAndItems(groups, items, &loads);
  groups.Next();  // group 2
  groups.Edit();
  groups.FieldByName("Id").SetAsInteger(5);  // now the group of article 50
  groups.Post();
  EXPECT_EQ(Ids(items), Expected(5));
  groups.First();
  groups.Next();  // group 3: the groups are 1, 3, 4, 5 now
  groups.Edit();
  groups.FieldByName("Name").SetAsString("renamed");  // the link's value stays
  groups.Post();
  groups.Next();  // group 4
  EXPECT_EQ(Ids(items), Expected(4));
  // A move, then a post that changes the link: the detail follows the post.
  groups.Prior();
  groups.Edit();
  groups.FieldByName("Id").SetAsInteger(6);  // a group without articles
  groups.Post();
  EXPECT_TRUE(items.IsEmpty());
  // A new master record has no value yet: the detail is empty until it has one.
  groups.Insert();
  EXPECT_TRUE(items.IsEmpty());
  groups.FieldByName("Id").SetAsInteger(3);
  groups.Post();
  EXPECT_EQ(Ids(items), Expected(3));
}

TEST_F(MasterDetail, ADetailWhoseMasterClosesIsEmptyAndFollowsAgainOnReopen) {
  TTable groups, items;
  int loads = 0;
  OpenGroupsAndItems(groups, items, &loads);
  groups.Next();
  groups.Next();
  groups.Close();
  EXPECT_TRUE(items.IsEmpty());
  EXPECT_TRUE(items.Eof());
  EXPECT_EQ(items.RecordCount(), 0);
  groups.Open();  // on group 1
  EXPECT_EQ(Ids(items), Expected(1));
  // Destroyed after moves the detail did not follow yet: it keeps what it would have
  // shown had it followed them.
  auto master = std::make_unique<TTable>();
  OpenTable(*master, "groups");
  items.SetMasterLink(master.get(), "Id", "Parent");
  master->Next();
  master->Next();
  master->Next();  // group 4
  master.reset();
  ASSERT_FALSE(items.IsEmpty());
  EXPECT_EQ(items.FieldByName("Id").AsInteger(), 40);
  // Then it is a table of its own: moves, the count and a search all see every row.
  EXPECT_EQ(Ids(items), (std::vector<int>{10, 11, 30, 31, 32, 40, 50}));
  EXPECT_EQ(items.RecordCount(), 7);
  EXPECT_TRUE(items.Locate("Id", std::int64_t{10}, {}));
  EXPECT_EQ(items.RecNo(), 1);
}

// Two chains over the same files, one watched (following at once), one not (lazy),
// driven through the same random master steps: whenever the lazy one is looked at, it
// shows what the watched one shows.
TEST_F(MasterDetail, ALazyChainAlwaysShowsWhatAWatchedChainShows) {
  TTable groups, lazyItems, lazyVariants, eagerItems, eagerVariants;
  int lazyLoads = 0, eagerLoads = 0;
  OpenTable(groups, "groups");
  groups.SetFilter("Parent = -1");
  OpenDetail(lazyItems, groups, &lazyLoads);
  OpenDetail(eagerItems, groups, &eagerLoads);
  for (TTable* v : {&lazyVariants, &eagerVariants}) {
    v->SetIndexName("parenti");
    v->SetMasterLink(v == &lazyVariants ? &lazyItems : &eagerItems, "Id", "Parent");
    OpenTable(*v, "variants");
  }
  Watcher grid;
  grid.SetDataSet(&eagerVariants);
  std::mt19937 rng(20261214);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int nextGroup = 6;
  // A group Id not in use: one of the groups with articles where possible.
  auto freeId = [&]() -> std::int64_t {
    const std::vector<std::string> used = Sql("groups.db", "SELECT Id FROM groups");
    const int tryId = 1 + pick(5);
    if (std::find(used.begin(), used.end(), std::to_string(tryId)) == used.end()) return tryId;
    return nextGroup++;
  };
  auto state = [](TTable& t) {
    std::string s = t.IsEmpty() ? "empty" : Str(t.FieldByName("Id").AsInteger());
    return s + " bof" + Str(t.Bof()) + " eof" + Str(t.Eof()) + " n" + Str(t.RecordCount());
  };
  for (int step = 0; step < 400; ++step) {
    std::string did;
    switch (pick(11)) {
      case 0:
        groups.First();
        did = "First";
        break;
      case 1:
        groups.Last();
        did = "Last";
        break;
      case 2:
      case 3:
        groups.Next();
        did = "Next";
        break;
      case 4:
        groups.Prior();
        did = "Prior";
        break;
      case 5:
        groups.MoveBy(2 - pick(5));
        did = "MoveBy";
        break;
      case 6:
        groups.Locate("Id", TValue{std::int64_t{1 + pick(6)}});
        did = "Locate";
        break;
      case 7:
        if (!groups.IsEmpty()) {
          groups.Edit();
          groups.FieldByName("Id").SetAsInteger(freeId());
          groups.Post();
          did = "post Id";
        }
        break;
      case 8:
        groups.Append();
        groups.FieldByName("Id").SetAsInteger(freeId());
        groups.FieldByName("Parent").SetAsInteger(pick(3) ? -1 : 0);
        groups.Post();
        did = "append";
        break;
      case 9:
        if (pick(3) == 0) {
          groups.Close();
          groups.Open();
          did = "reopen";
        } else {
          groups.SetFiltered(!groups.Filtered());
          did = "filter";
        }
        break;
      case 10:
        if (pick(4) == 0 && groups.RecordCount() > 2) {
          groups.Delete();
          did = "delete";
        }
        break;
    }
    SCOPED_TRACE("step " + std::to_string(step) + " " + did);
    if (pick(3) == 0) {
      // Look at the lazy chain, from the bottom or from the top.
      if (pick(2)) ASSERT_EQ(state(lazyVariants), state(eagerVariants));
      ASSERT_EQ(state(lazyItems), state(eagerItems));
      ASSERT_EQ(state(lazyVariants), state(eagerVariants));
      if (pick(4) == 0) {
        ASSERT_EQ(Ids(lazyItems), Ids(eagerItems));
        lazyItems.First();
        eagerItems.First();
      }
    }
  }
  EXPECT_LT(lazyLoads, eagerLoads);  // the unwatched chain read less
}
