/*
 * Runs TQuery and ExecSQLAtomic against the table files in the test folder. A fixed set of
 * statement forms is accepted: MAX and COUNT selects, and the group cascade's UPDATE and DELETE,
 * each tied to either Open or ExecSQL. Other texts are refused with EDatabaseError. A batch
 * changes its files together or not at all, and the changes are seen by a table cursor that is
 * already open.
 */
#include "dbfixture.h"

class QueryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Make("items.db", ItemsDef());
    Make("groups.db", ItemsDef("groups.db"));
    // Items as Id, Name, Parent and Group1. Id 1 and 4 have Parent 7, and 2 and 3 have Parent 3.
    // Only 2 has Group1 7 and only 4 has Group1 3. groups.db starts empty.
    Fill("items.db", {{1, "a", 7, {}}, {2, "b", 3, 7}, {3, "c", 3, {}}, {4, "d", 7, 3}});
  }
  TQuery q;
  // Executes a statement on the shared query and returns its RowsAffected as text, so counts
  // compare as strings.
  std::string Run(const std::string& sql) {
    q.SetDatabaseName(folder_);
    q.SetSQL(sql);
    q.ExecSQL();
    return std::to_string(q.RowsAffected());
  }
};

TEST_F(QueryTest, MaxOfAnEmptyTableReadsZeroAndOtherwiseTheMaximum) {
  q.SetDatabaseName(folder_);
  q.SetSQL("SELECT MAX(ID) AS mvalue FROM groups");
  q.Open();
  // MAX over the empty groups table yields an empty value, which FieldAsInteger reads as 0. Field
  // names match regardless of case ("MVALUE").
  EXPECT_TRUE(std::holds_alternative<std::monostate>(q.FieldValue("mvalue")));
  EXPECT_EQ(q.FieldAsInteger("MVALUE"), 0);
  q.Close();
  q.SetSQL("SELECT MAX(ID) AS mvalue FROM items");
  q.Open();
  EXPECT_EQ(q.FieldAsInteger("mvalue"), 4);
  EXPECT_THROW(q.FieldValue("other"), EDatabaseError);
  q.SetSQL("SELECT COUNT(*) AS n FROM items WHERE parent = 3");
  q.Open();
  EXPECT_EQ(q.FieldAsInteger("n"), 2);
}

TEST_F(QueryTest, TheGroupCascadeStatements) {
  TTable items;
  OpenTable(items, "items");  // an open cursor sees the statements' changes
  // Only record 2 has Group1 7, so one row changes, leaving 1, 2 and 3 without Group1. The DELETE
  // then removes 1 and 4 (Parent 7). The open cursor sees two records, starting at Id 2.
  EXPECT_EQ(Run("UPDATE items SET group1 = NULL WHERE group1 = 7"), "1");
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM items WHERE Group1 IS NULL"), std::vector<std::string>{"3"});
  EXPECT_EQ(Run("DELETE FROM items WHERE parent = 7"), "2");
  EXPECT_EQ(items.RecordCount(), 2);
  items.First();
  EXPECT_EQ(items.FieldByName("Id").AsInteger(), 2);
  q.SetSQL("SELECT parent,group1,group2 FROM items WHERE parent = 3 OR group1 = 3 OR Group1 = 7");
  // "group2" is not a field of this table: refused.
  EXPECT_THROW(q.Open(), EDatabaseError);
  q.SetSQL("SELECT parent,group1 FROM items WHERE parent = 3 OR group1 = 3");
  q.Open();
  // Records 2 and 3 remain, both with Parent 3. Neither now has Group1 3, so each row read has
  // Parent 3.
  EXPECT_EQ(q.RecordCount(), 2);
  int n = 0;
  for (; !q.Eof(); q.Next()) {
    EXPECT_EQ(q.FieldAsInteger("Parent"), 3);
    ++n;
  }
  EXPECT_EQ(n, 2);
}

TEST_F(QueryTest, StatementsOutsideTheKnownFormsAreRefused) {
  const std::vector<std::string> refused = {
      "DELETE FROM items WHERE parent = 1; DROP TABLE items",
      "DELETE FROM items WHERE parent = 1 OR 1=1; --",
      "DELETE FROM items",  // no WHERE
      "DELETE FROM items WHERE name = 'x'",
      "DELETE FROM items WHERE parent = 1.5",
      "UPDATE items SET name = 'x' WHERE id = 1",
      "UPDATE items SET group1 = parent WHERE id = 1",
      "UPDATE items SET group1 = 1",
      "UPDATE nosuch SET group1 = 1 WHERE id = 1",
      "UPDATE items SET nosuch = 1 WHERE id = 1",
      "DELETE FROM ../items WHERE id = 1",
      "DROP TABLE items",
      "INSERT INTO items (Id) VALUES (1)",
      "SELECT * FROM items",
      "SELECT MAX(ID) AS mvalue FROM items UNION SELECT 1",
      "SELECT MAX(ID) AS mvalue FROM items WHERE id = (SELECT 1)",
      "ATTACH DATABASE 'x' AS y",
  };
  q.SetDatabaseName(folder_);
  for (const std::string& s : refused) {
    q.SetSQL(s);
    // Each text goes through the call its kind would use: Open for selects, ExecSQL otherwise. The
    // refusal then comes from the form itself, not from the wrong call.
    EXPECT_THROW(s.rfind("SELECT", 0) == 0 ? q.Open() : q.ExecSQL(), EDatabaseError) << s;
  }
  // None of the refused statements changed anything: all four rows remain.
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM items"), std::vector<std::string>{"4"});
  q.SetSQL("SELECT MAX(ID) AS mvalue FROM items");
  // A known form still raises through the other call: a select cannot be executed, and a delete
  // cannot be opened.
  EXPECT_THROW(q.ExecSQL(), EDatabaseError);
  q.SetSQL("DELETE FROM items WHERE id = 1");
  EXPECT_THROW(q.Open(), EDatabaseError);
}

TEST_F(QueryTest, AnAtomicBatchTakesEffectWholeOrNotAtAll) {
  Fill("groups.db", {{7, "g", -1, {}}, {8, "h", -1, {}}});
  // The second statement breaks the unique primary index of groups: nothing stays.
  EXPECT_THROW(ExecSQLAtomic(folder_, {"DELETE FROM items WHERE parent = 7", "UPDATE groups SET id = 8 WHERE id = 7"}),
               EDatabaseError);
  // Moving group 7 to Id 8 clashes with the existing 8, so the DELETE that ran before it is undone
  // too.
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM items"), std::vector<std::string>{"4"});
  EXPECT_EQ(Sql("groups.db", "SELECT COUNT(*) FROM groups WHERE id = 7"), std::vector<std::string>{"1"});
  TTable items;
  OpenTable(items, "items");
  items.Last();  // a reading cursor does not block the batch
  ExecSQLAtomic(folder_, {"UPDATE items SET group1 = NULL WHERE group1 = 7", "DELETE FROM items WHERE parent = 7",
                          "DELETE FROM groups WHERE id = 7"});
  // Items 1 and 4 (Parent 7) are gone, leaving 2. Group 7 is deleted, leaving only 8.
  EXPECT_EQ(items.RecordCount(), 2);
  EXPECT_EQ(Sql("groups.db", "SELECT COUNT(*) FROM groups"), std::vector<std::string>{"1"});
  // A select is not accepted inside a batch.
  EXPECT_THROW(ExecSQLAtomic(folder_, {"SELECT MAX(ID) AS m FROM items"}), EDatabaseError);
}
