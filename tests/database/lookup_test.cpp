// Read sessions and look-up indexes: what another program sees of the layer's locks,
// and filters answered by SQLite keeping the filter language's meaning.
#include "dbfixture.h"

#include "database/shoptables.h"

#include <algorithm>

namespace {

// A plain SQLite write from outside the layer, as another program makes it; the
// SQLite result code (no waiting for locks).
int OutsideWrite(const std::string& path, const std::string& sql) {
  vkdb::SqliteConn db(path, SQLITE_OPEN_READWRITE);
  const int rc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace

TEST_F(DbTest, ASessionHoldsItsReadLockOnlyUntilItEnds) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 5, {}}, {2, "b", 6, {}}});
  TTable t;
  OpenTable(t, "items.db");
  t.Last();  // the whole table read: no statement is left running
  // Outside a session a table that has read everything holds nothing: another program
  // writes.
  EXPECT_EQ(OutsideWrite(Path("items.db"), "UPDATE items SET Name = 'x' WHERE Id = 2"), SQLITE_OK);
  {
    TReadSession session;
    t.First();
    t.Last();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "x");
    EXPECT_EQ(OutsideWrite(Path("items.db"), "UPDATE items SET Name = 'y' WHERE Id = 2"), SQLITE_BUSY);
    // The program's own post lets go of the read lock first and goes through.
    t.Edit();
    t.FieldByName("Name").SetAsString("z");
    t.Post();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "z");
    t.Last();  // reads again under a new lock, which the session keeps
    EXPECT_EQ(OutsideWrite(Path("items.db"), "UPDATE items SET Name = 'y' WHERE Id = 2"), SQLITE_BUSY);
    t.Close();  // and closing lets go
    EXPECT_EQ(OutsideWrite(Path("items.db"), "UPDATE items SET Name = 'w' WHERE Id = 1"), SQLITE_OK);
    t.Open();
    t.Last();
  }
  EXPECT_EQ(OutsideWrite(Path("items.db"), "UPDATE items SET Name = 'v' WHERE Id = 1"), SQLITE_OK);
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items ORDER BY Id"), (std::vector<std::string>{"v", "z"}));
}

TEST_F(DbTest, AnOlderArticleFileGetsItsLookupIndexesWhenOpened) {
  TTableDef def = ShopTableDef("items");
  def.indexes.erase(std::remove_if(def.indexes.begin(), def.indexes.end(), [](const TIndexDef& i) { return i.lookup; }),
                    def.indexes.end());
  Make("items.db", def);
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'key$%'"),
            std::vector<std::string>{"0"});
  TTable t;
  OpenTable(t, "items.db");
  EXPECT_EQ(Sql("items.db", "SELECT name FROM sqlite_master WHERE name LIKE 'key$%' ORDER BY name"),
            (std::vector<std::string>{"key$group1", "key$group2", "key$parent"}));
  EXPECT_EQ(t.IndexNames(),
            (std::vector<std::string>{"indexname", "indexno", "indexprice_one", "group1", "group2", "parent"}));
}

TEST_F(DbTest, FiltersAnsweredByTheIndexKeepTheirMeaning) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 5, 7}, {2, "b", 6, 5}, {3, "c", {}, {}}, {4, "d", 7, {}}, {5, "e", 5, {}}});
  // Values another program left as text in number columns still pass the filter as
  // the filter language reads them.
  ASSERT_EQ(OutsideWrite(Path("items.db"), "INSERT INTO items (Id, Name, Parent) VALUES (6, 'f', '5,0')"), SQLITE_OK);
  ASSERT_EQ(OutsideWrite(Path("items.db"), "INSERT INTO items (Id, Name, Parent, Price) VALUES (7, 'g', 9, 5)"),
            SQLITE_OK);
  TTable t;
  OpenTable(t, "items.db");
  t.SetIndexName("indexname");
  const struct {
    const char* filter;
    std::vector<int> ids;
  } cases[] = {
      {"parent = 5 OR group1 = 5", {1, 2, 5, 6}},
      {"parent = 5 AND name = 'e'", {5}},
      {"group1 = 5 OR parent = 7", {2, 4}},
      {"price = 5 OR group1 = 7", {1, 7}},
      {"parent = 5.0", {1, 5, 6}},
      {"parent IN (6, 7)", {2, 4}},
      {"parent = 5 OR name = 'c'", {1, 3, 5, 6}},
      {"parent <> 5 AND group1 = 5", {2}},
  };
  for (const auto& c : cases) {
    t.SetFilter(c.filter);
    t.SetFiltered(true);
    EXPECT_EQ(Ids(t), c.ids) << c.filter;
    EXPECT_EQ(t.RecordCount(), static_cast<int>(c.ids.size())) << c.filter;
    if (!c.ids.empty()) {
      EXPECT_TRUE(t.Locate("Id", TValue{std::int64_t{c.ids.back()}})) << c.filter;
      EXPECT_FALSE(t.Locate("Id", TValue{std::int64_t{3}}) && std::find(c.ids.begin(), c.ids.end(), 3) == c.ids.end())
          << c.filter;
    }
  }
}

TEST_F(DbTest, PostsInATransactionTakeEffectTogetherOrNotAtAll) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 5, {}}, {2, "b", 6, {}}, {3, "c", 7, {}}});
  TTable t, other;
  OpenTable(t, "items.db");
  OpenTable(other, "items.db");
  auto rename = [](TTable& tab, int id, const std::string& name) {
    ASSERT_TRUE(tab.Locate("Id", TValue{std::int64_t{id}}));
    tab.Edit();
    tab.FieldByName("Name").SetAsString(name);
    tab.Post();
  };
  t.StartTransaction();
  EXPECT_TRUE(t.InTransaction());
  EXPECT_TRUE(other.InTransaction());  // the file's transaction, whichever cursor posts
  EXPECT_THROW(t.StartTransaction(), EDatabaseError);
  rename(t, 1, "x");
  rename(other, 2, "y");
  t.Append();
  t.FieldByName("Id").SetAsInteger(4);
  t.Post();
  EXPECT_EQ(Sql("items.db", "SELECT group_concat(Name) FROM (SELECT Name FROM items ORDER BY Id)"),
            std::vector<std::string>{"a,b,c"});
  t.Rollback();
  EXPECT_FALSE(t.InTransaction());
  EXPECT_EQ(Ids(t), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Sql("items.db", "SELECT group_concat(Name) FROM (SELECT Name FROM items ORDER BY Id)"),
            std::vector<std::string>{"a,b,c"});
  t.First();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "a");

  t.StartTransaction();
  rename(t, 1, "x");
  rename(other, 3, "z");
  t.Commit();
  EXPECT_EQ(Sql("items.db", "SELECT group_concat(Name) FROM (SELECT Name FROM items ORDER BY Id)"),
            std::vector<std::string>{"x,b,z"});
  EXPECT_THROW(t.Commit(), EDatabaseError);

  // Closing the file's last cursor with a transaction open stores nothing of it.
  t.StartTransaction();
  rename(t, 2, "q");
  other.Close();
  t.Close();
  EXPECT_EQ(Sql("items.db", "SELECT group_concat(Name) FROM (SELECT Name FROM items ORDER BY Id)"),
            std::vector<std::string>{"x,b,z"});
}

TEST_F(DbTest, PicturesAreStoredAsBlobsAndTextFormsStillRead) {
  Make("items.db", ItemsDef());
  const std::string picture("\x06TImage\0\x01\x02\0tail", 16);
  TTable t;
  OpenTable(t, "items.db");
  t.Append();
  t.FieldByName("Id").SetAsInteger(1);
  t.FieldByName("Pic").SetAsBytes(picture);
  t.FieldByName("Info").SetAsString("memo");
  t.Post();
  EXPECT_EQ(Sql("items.db", "SELECT typeof(Pic) || ' ' || length(Pic) || ' ' || typeof(Info) FROM items"),
            std::vector<std::string>{"blob 16 text"});
  // A file written before holds the picture as text: it reads the same.
  t.Close();
  {
    vkdb::SqliteConn db(Path("items.db"), SQLITE_OPEN_READWRITE);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.get(), "INSERT INTO items (Id, Pic) VALUES (2, ?1)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, picture.data(), static_cast<int>(picture.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  t.Open();
  EXPECT_EQ(t.FieldByName("Pic").AsBytes(), picture);
  t.Next();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  EXPECT_EQ(t.FieldByName("Pic").AsBytes(), picture);
}
