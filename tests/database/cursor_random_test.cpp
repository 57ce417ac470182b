// A cursor driven at random (moves, filters, index changes, posts, appends, deletes,
// bookmarks) and compared after every step with plain SQL over the same file: the
// records it shows, in its order, and where it stands among them.
#include "dbfixture.h"

#include <algorithm>
#include <random>

namespace {

struct Order {
  const char* index;  // as the cursor selects it
  const char* sql;    // the same order in SQL
};
const Order kOrders[] = {{"", "Id, rowid"}, {"indexname", "Name COLLATE NOCASE, rowid"}, {"parenti", "Parent, rowid"}};

class CursorRandom : public DbTest {
 protected:
  // The Ids the cursor should show: the same condition and order in plain SQL.
  std::vector<int> Expected(const std::string& where, const Order& order) {
    std::vector<int> out;
    for (const std::string& s :
         Sql("items.db",
             "SELECT Id FROM items" + (where.empty() ? std::string() : " WHERE " + where) + " ORDER BY " + order.sql))
      out.push_back(std::stoi(s));
    return out;
  }
};

TEST_F(CursorRandom, EveryStepAgreesWithPlainSql) {
  Make("items.db", ItemsDef());
  std::mt19937 rng(4711);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* names[] = {"apfel", "Birne", "birne", "Kiwi", "apfel", "Zitrone", "mango"};
  std::vector<Row> rows;
  for (int i = 1; i <= 60; ++i)
    rows.push_back({i, names[pick(7)], pick(5) == 0 ? std::optional<int>() : std::optional<int>(pick(6)),
                    pick(3) == 0 ? std::optional<int>(pick(6)) : std::optional<int>(), 0});
  Fill("items.db", rows);
  int nextId = 61;

  TTable t;
  OpenTable(t, "items.db");
  std::string where;  // the filter as SQL; "" none
  const Order* order = &kOrders[0];
  TBookmark mark = 0;
  int markId = 0;
  int lastPosted = 0;
  bool staysOnPosted = false;

  for (int step = 0; step < 600; ++step) {
    std::string did;
    const int before = t.IsEmpty() ? 0 : t.RecNo();
    int moved = 0;  // for moves: the distance asked for
    switch (pick(12)) {
      case 0:
        t.First();
        did = "First";
        break;
      case 1:
        t.Last();
        did = "Last";
        break;
      case 2:
        t.Next();
        did = "move";
        moved = 1;
        break;
      case 3:
        t.Prior();
        did = "move";
        moved = -1;
        break;
      case 4: {
        moved = pick(9) - 4;
        t.MoveBy(moved);
        did = "move";
        break;
      }
      case 5: {
        // A filter the index answers, one it cannot, or none.
        const int a = pick(6), b = pick(6);
        const int kind = pick(4);
        std::string f;
        if (kind == 0)
          f = "parent = " + std::to_string(a) + " OR group1 = " + std::to_string(b);
        else if (kind == 1)
          f = "parent = " + std::to_string(a) + " AND name = 'birne'";
        else if (kind == 2)
          f = "parent > " + std::to_string(a);
        if (f.empty()) {
          t.SetFiltered(false);
          where.clear();
        } else {
          t.SetFilter(f);
          t.SetFiltered(true);
          where = f;
        }
        did = "filter '" + f + "'";
        break;
      }
      case 6: {
        order = &kOrders[pick(3)];
        t.SetIndexName(order->index);
        did = std::string("index '") + order->index + "'";
        break;
      }
      case 7:
      case 8: {
        if (t.IsEmpty()) break;
        t.Edit();
        if (pick(2))
          t.FieldByName("Name").SetAsString(names[pick(7)]);
        else
          t.FieldByName("Parent").SetAsInteger(pick(6));
        t.Post();
        lastPosted = static_cast<int>(t.FieldByName("Id").AsInteger());
        did = "post";
        break;
      }
      case 9: {
        t.Append();
        t.FieldByName("Id").SetAsInteger(nextId++);
        t.FieldByName("Name").SetAsString(names[pick(7)]);
        t.FieldByName("Parent").SetAsInteger(pick(6));
        t.Post();
        lastPosted = static_cast<int>(t.FieldByName("Id").AsInteger());
        did = "append";
        break;
      }
      case 10: {
        if (t.IsEmpty()) break;
        if (t.GetBookmark() == mark) mark = 0;
        t.Delete();
        did = "delete";
        break;
      }
      case 11: {
        if (mark != 0 && t.BookmarkValid(mark) && pick(2)) {
          t.GotoBookmark(mark);
          EXPECT_EQ(t.FieldByName("Id").AsInteger(), markId) << "step " << step;
          did = "goto bookmark";
        } else if (!t.IsEmpty()) {
          mark = t.GetBookmark();
          markId = static_cast<int>(t.FieldByName("Id").AsInteger());
          did = "bookmark";
        }
        break;
      }
    }
    const std::vector<int> want = Expected(where, *order);
    const std::string ctx = "step " + std::to_string(step) + " (" + did + ")";
    ASSERT_EQ(t.RecordCount(), static_cast<int>(want.size())) << ctx;
    // A record the cursor itself posted stays shown until the next move, also when
    // the post took it out of the filter.
    if (did == "post" || did == "append")
      staysOnPosted = true;
    else if (!did.empty() && did != "bookmark" && !(did == "move" && moved == 0))
      staysOnPosted = false;
    const int id = t.IsEmpty() ? 0 : static_cast<int>(t.FieldByName("Id").AsInteger());
    if (staysOnPosted && id == lastPosted && std::find(want.begin(), want.end(), id) == want.end()) continue;
    if (want.empty()) {
      ASSERT_TRUE(t.IsEmpty()) << ctx;
      continue;
    }
    // The record the cursor shows is in the view, at the place it says.
    const auto at = std::find(want.begin(), want.end(), id);
    ASSERT_NE(at, want.end()) << ctx << ": shows " << id << ", not in the view";
    ASSERT_EQ(t.RecNo(), static_cast<int>(at - want.begin()) + 1) << ctx;
    // Moves land where SQL's order says.
    if (did == "First") ASSERT_EQ(id, want.front()) << ctx;
    if (did == "Last") ASSERT_EQ(id, want.back()) << ctx;
    if (did == "move" && before > 0) {
      const int n = static_cast<int>(want.size());
      ASSERT_EQ(t.RecNo(), std::clamp(before + moved, 1, n)) << ctx << " by " << moved << " from " << before;
    }
  }
  // And the whole view, read through, is SQL's.
  EXPECT_EQ(Ids(t), Expected(where, *order));
}

// Another program (here a plain SQLite connection) changes the file between the
// cursor's moves. The cursor need not show those changes before a refresh, but it must
// keep to its own rows, name a row that is gone, and after a refresh show the file.
// Before, a view that the other program emptied made a step read before the start of
// the cursor's row list.
TEST_F(CursorRandom, AnotherProgramWritingBetweenMovesLeavesTheCursorSound) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1}, {2, "b", 1}, {3, "c", 1}, {4, "d", 2}});
  {
    TTable t;
    OpenTable(t, "items.db");
    t.SetFilter("parent = 1");
    t.SetFiltered(true);
    t.First();
    // A post that keeps the view (no column of the order or filter changed).
    t.Edit();
    t.FieldByName("Price").SetAsFloat(2.5);
    t.Post();
    Sql("items.db", "DELETE FROM items WHERE Parent = 1");
    t.Next();
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.Eof());
  }

  std::mt19937 rng(99);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::vector<Row> rows;
  for (int i = 1; i <= 40; ++i) rows.push_back({i, std::string(1, static_cast<char>('a' + pick(26))), pick(3)});
  Sql("items.db", "DELETE FROM items");
  Fill("items.db", rows);
  int nextId = 41;
  TTable t;
  OpenTable(t, "items.db");
  for (int step = 0; step < 800; ++step) {
    const std::string ctx = "step " + std::to_string(step);
    if (pick(3) == 0) {
      const int kind = pick(3);
      if (kind == 0)
        Sql("items.db", "INSERT INTO items (Id, Name, Parent) VALUES (" + std::to_string(nextId++) + ", 'x', " +
                            std::to_string(pick(3)) + ")");
      else if (kind == 1)
        Sql("items.db",
            "DELETE FROM items WHERE Id % 7 = " + std::to_string(pick(7)) + " OR Parent = " + std::to_string(pick(9)));
      else
        Sql("items.db", "UPDATE items SET Name = '" + std::string(1, static_cast<char>('a' + pick(26))) +
                            "' WHERE Id % 5 = " + std::to_string(pick(5)));
    }
    try {
      switch (pick(10)) {
        case 0: t.First(); break;
        case 1: t.Last(); break;
        case 2: t.Next(); break;
        case 3: t.Prior(); break;
        case 4: t.MoveBy(pick(9) - 4); break;
        case 5: t.SetIndexName(pick(2) ? "indexname" : ""); break;
        case 6:
          t.SetFilter("parent = " + std::to_string(pick(3)));
          t.SetFiltered(pick(2) == 0);
          break;
        case 7:
          if (!t.IsEmpty()) {
            t.Edit();
            t.FieldByName("Price").SetAsFloat(pick(100));
            t.Post();
          }
          break;
        case 8:
          t.Append();
          t.FieldByName("Id").SetAsInteger(nextId++);
          t.FieldByName("Parent").SetAsInteger(pick(3));
          t.Post();
          break;
        case 9: t.Refresh(); break;
      }
    } catch (const EDatabaseError&) {
      // A row the other program took away is named as gone; the cursor goes on.
      if (t.State() != TDataSetState::dsBrowse) t.Cancel();
      continue;
    }
    // What the cursor shows can be read (a row deleted meanwhile stays in its buffer
    // until the next move, as in any grid); the sanitizer build checks every read.
    EXPECT_GE(t.RecordCount(), 0) << ctx;
    if (!t.IsEmpty()) EXPECT_GT(t.FieldByName("Id").AsInteger(), 0) << ctx;
  }
  t.Refresh();
  EXPECT_EQ(Ids(t).size(),
            Sql("items.db",
                "SELECT Id FROM items" + std::string(t.Filtered() ? " WHERE Parent = " + t.Filter().substr(9) : ""))
                .size());
}

}  // namespace
