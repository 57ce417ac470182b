/*
 * Tests of the table cursor TTable, each building its files with the fixture's Make and Fill and
 * checking the cursor's results against the file as plain SQL reads it, or against a second SQLite
 * connection that stands for another program. EventLog and Link record what the table tells its
 * handlers and links into string vectors, and the tests compare those as space-joined strings, so
 * an expectation is on the exact order of calls. Handlers and links are set before the table is
 * opened wherever the open's own notifications are checked. Tests that hold a second connection
 * open a transaction on it to keep the file locked, and close it before the cursor is expected to
 * succeed again.
 */
#include "dbfixture.h"

#include <fstream>
#include <sys/stat.h>

using ::testing::ElementsAre;

namespace {

// Joins with one space between items and none at either end, so {"a", "b"} gives "a b" and an
// empty vector gives "".
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Records every event of a table in order.
struct EventLog {
  // Names of the events in the order the table fired them; the tests clear it directly or through
  // Take.
  std::vector<std::string> log;
  // Each assignment replaces whatever handler the table had for that event, so a handler a test
  // sets before Attach is lost. The lambdas capture this, so the EventLog must outlive every event
  // the table can still fire; the tests declare it before or outside the table.
  void Attach(TTable& t) {
    auto add = [this](const char* n) { return [this, n](TTable&) { log.push_back(n); }; };
    t.BeforeOpen = add("BeforeOpen");
    t.AfterOpen = add("AfterOpen");
    t.BeforeClose = add("BeforeClose");
    t.AfterClose = add("AfterClose");
    t.BeforeInsert = add("BeforeInsert");
    t.AfterInsert = add("AfterInsert");
    t.BeforeEdit = add("BeforeEdit");
    t.AfterEdit = add("AfterEdit");
    t.BeforePost = add("BeforePost");
    t.AfterPost = add("AfterPost");
    t.BeforeCancel = add("BeforeCancel");
    t.AfterCancel = add("AfterCancel");
    t.BeforeDelete = add("BeforeDelete");
    t.AfterDelete = add("AfterDelete");
    t.BeforeScroll = add("BeforeScroll");
    t.AfterScroll = add("AfterScroll");
    t.OnNewRecord = add("OnNewRecord");
  }
  // Returns the events since the last Take and empties the log, so each expectation sees only the
  // events of the step just done.
  std::string Take() {
    std::string s = Join(log);
    log.clear();
    return s;
  }
};

}  // namespace

// The file Make writes is expected to hold one table named after the file's stem, columns with
// their declared type names, a rollback journal, and the name index with a case-insensitive
// collation.
TEST_F(DbTest, CreatedFileHasLowerCaseStemTableTypedColumnsBlobsLastAndRollbackJournal) {
  Make("items.db", ItemsDef());
  EXPECT_EQ(Sql("items.db", "SELECT name FROM sqlite_master WHERE type='table'"), std::vector<std::string>{"items"});
  // The expected order has the MEMO and BLOB columns at the end of the table.
  EXPECT_EQ(Join(Sql("items.db", "SELECT name || ':' || type FROM pragma_table_info('items')")),
            "Id:INTEGER Name:VARCHAR(10) Parent:INTEGER Group1:INTEGER Price:DOUBLE Flag:BOOLEAN Small:SMALLINT "
            "Info:MEMO TEXT Pic:GRAPHIC BLOB");
  // The journal mode "delete" is SQLite's rollback journal, not write-ahead logging.
  EXPECT_EQ(Sql("items.db", "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
  EXPECT_EQ(Join(Sql("items.db", "SELECT sql FROM sqlite_master WHERE name='indexname'")),
            "CREATE INDEX \"indexname\" ON \"items\" (\"Name\" COLLATE NOCASE)");
  // A second Make on the same existing file is expected to throw rather than replace it.
  EXPECT_THROW(Make("items.db", ItemsDef()), EDatabaseError);
}

// A file written with every kind that is stored reads back with the same kinds and
// sizes; a calculated field leaves no column.
TEST_F(DbTest, EveryStoredKindReadsBackFromItsFileAsDeclared) {
  // Ten fields, one of each stored kind plus two memos of different sizes and one calculated
  // field.
  TTableDef d;
  d.fileName = "kinds.db";
  d.fields = {{"S", TFieldKind::String, 7},    {"I", TFieldKind::Integer, 0}, {"Sm", TFieldKind::Smallint, 0},
              {"F", TFieldKind::Float, 0},     {"B", TFieldKind::Boolean, 0}, {"M", TFieldKind::Memo, 240},
              {"Ms", TFieldKind::Memo, 100},   {"G", TFieldKind::Graphic, 0}, {"Bl", TFieldKind::Blob, 0},
              {"C", TFieldKind::Calculated, 0}};
  Make("kinds.db", d);
  TTable t;
  OpenTable(t, "kinds.db");
  // Nine of the ten declared fields get a column; the calculated one is left out, so the count is
  // one less than declared.
  ASSERT_EQ(t.FieldCount(), static_cast<int>(d.fields.size()) - 1);
  for (const TFieldDef& want : d.fields) {
    SCOPED_TRACE(want.name);
    TField* f = t.FindField(want.name);
    // FindField returns nullptr for a field the table lacks, where FieldByName throws.
    if (want.kind == TFieldKind::Calculated) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Kind(), want.kind);
    // The size is compared for every kind, so the two memos must keep their own sizes, 240 and
    // 100, through the file.
    EXPECT_EQ(f->Size(), want.size);
  }
}

// The mode given to CreateTableFile is expected on the new file.
TEST_F(DbTest, CreateTableFileSetsThePermissionBits) {
  CreateTableFile(Path("ftp.db"), ItemsDef("ftp.db"), 0600);
  struct stat sb {};
  // Masking with 0777 compares only the permission bits, not the file-type bits st_mode also
  // carries.
  ASSERT_EQ(stat(Path("ftp.db").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

// SetTableName alone fixes FilePath without an Open: any case of the name finds the existing file,
// and a name without an extension gets ".db".
TEST_F(DbTest, TableNamesResolveWithoutRegardToCaseWithDbAsDefaultExtension) {
  Make("items.db", ItemsDef());
  TTable t;
  t.SetDatabaseName(folder_);
  for (const char* name : {"items.DB", "ITEMS.db", "Items", "items"}) {
    t.SetTableName(name);
    EXPECT_EQ(t.FilePath(), folder_ + "items.db") << name;
  }
  // No file matches this name, so the path takes the name in lower case.
  t.SetTableName("Options.DB");
  EXPECT_EQ(t.FilePath(), folder_ + "options.db");  // a new file is lower-case
  t.SetTableName("ITEMS");
  t.Open();
  EXPECT_TRUE(t.Active());
  // FindFileNoCase gives the real path of a case-insensitive match, or an empty string when none
  // exists.
  EXPECT_EQ(FindFileNoCase(folder_, "ITEMS.DB"), folder_ + "items.db");
  EXPECT_EQ(FindFileNoCase(folder_, "nothing.db"), "");
}

// A failed Open is expected to leave the table inactive in both cases here.
TEST_F(DbTest, OpenFailsOnMissingFileAndMissingDeclaredField) {
  TTable t;
  t.SetDatabaseName(folder_);
  t.SetTableName("items.DB");
  EXPECT_THROW(t.Open(), EDatabaseError);
  EXPECT_FALSE(t.Active());
  Make("items.db", ItemsDef());
  // Declared fields make Open check the file for each; a missing one fails the open with this
  // exact message.
  t.AddField({"Id", TFieldKind::Integer, 0});
  t.AddField({"EUUSTID", TFieldKind::String, 30});
  try {
    t.Open();
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'EUUSTID' not found in table 'items'");
  }
  EXPECT_FALSE(t.Active());
  // The failed open must leave no cursor open on the file.
  EXPECT_EQ(OpenCursorCount(Path("items.db")), 0);
}

// The message says what is the case with the file, not a guess.
TEST_F(DbTest, OpenSaysWhyATableFileCannotBeUsed) {
  // Every text in says must appear in the message and no text in neverSays may, so a wrong guess
  // about the cause fails the case.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
  };
  // Declared outside the cases so the locked case can assign it by reference and the loop can
  // release it afterwards.
  vkdb::SqliteConn other;  // another program's connection holding the file
  const std::vector<Case> cases = {
      {"missing", [] {}, {"not found"}, {"folder"}},
      {"folder in its place",
       [this] { std::filesystem::create_directory(Path("items.db")); },
       {"is a folder, not a table file"},
       {"not found"}},
      {"no database",
       [this] { std::ofstream(Path("items.db")) << "plain text, no table in here"; },
       {"is no table file"},
       {"locked"}},
      {"locked by another program",
       [this, &other] {
         // BEGIN EXCLUSIVE keeps every other connection from reading, so the cursor's Open must
         // give up, and its message is expected to say it waited five seconds.
         Make("items.db", ItemsDef());
         other = vkdb::SqliteConn(Path("items.db"), SQLITE_OPEN_READWRITE);
         ASSERT_TRUE(other.Ok()) << other.Error();
         ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
       },
       {"locked by another program", "waited 5 seconds"},
       {"is no table file", "not found"}},
  };
  // Each case starts by removing whatever the one before left at the path, file or folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(Path("items.db"));
    c.prepare();
    TTable t;
    t.SetDatabaseName(folder_);
    t.SetTableName("items.DB");
    std::string message;
    try {
      t.Open();
    } catch (const EDatabaseError& e) {
      message = e.what();
    }
    EXPECT_FALSE(t.Active());
    for (const std::string& part : c.says) EXPECT_THAT(message, ::testing::HasSubstr(part));
    for (const std::string& part : c.neverSays) EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(part)));
    // Only the locked case sets other; after its ROLLBACK and Close the same TTable object must
    // open, so a failed Open leaves it usable.
    if (other.get()) {
      // Once the other program lets go, the same table opens.
      sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      other.Close();
      EXPECT_NO_THROW(t.Open());
    }
  }
}

// A post into a file another program holds says so.
TEST_F(DbTest, APostIntoALockedFileSaysItIsLocked) {
  // Fill takes a row as Id, Name, Parent and one more value, here left empty.
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  vkdb::SqliteConn other(Path("items.db"), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.Ok()) << other.Error();
  // The other program is writing: it holds the write lock.
  ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  t.Edit();
  t.FieldByName("Name").SetAsString("b");
  try {
    t.Post();
    ADD_FAILURE() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("locked by another program"));
  }
  sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  other.Close();
  // After the failed Post the table stays in edit with the typed value, so the second Post, once
  // the lock is gone, writes "b".
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);  // the edit is kept for another try
  t.Post();
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items WHERE Id=1"), std::vector<std::string>{"b"});
}

// With no AddField calls Open declares all nine columns in file order; FieldByName matches without
// regard to case and throws for an unknown name.
TEST_F(DbTest, WithoutDeclarationsOpenDeclaresTheFileFieldsInFileOrder) {
  Make("items.db", ItemsDef());
  TTable t;
  OpenTable(t, "items");
  ASSERT_EQ(t.FieldCount(), 9);
  EXPECT_EQ(t.Fields(0).FieldName(), "Id");
  EXPECT_EQ(t.Fields(8).FieldName(), "Pic");
  EXPECT_EQ(t.FieldByName("NAME").Size(), 10);
  EXPECT_EQ(t.FieldByName("info").Kind(), TFieldKind::Memo);
  EXPECT_THROW(t.FieldByName("nope"), EDatabaseError);
}

// The order of events for each kind of step, from open to close.
TEST_F(DbTest, EventsComeInTheClassicOrder) {
  Make("items.db", ItemsDef());
  TTable t;
  EventLog ev;
  ev.Attach(t);
  OpenTable(t, "items");
  // Opening lands on the first record, which counts as a scroll.
  EXPECT_EQ(ev.Take(), "BeforeOpen AfterOpen AfterScroll");
  t.Append();
  // On Append the BeforeScroll comes before OnNewRecord, and the insert ends with its own
  // AfterScroll.
  EXPECT_EQ(ev.Take(), "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll");
  EXPECT_EQ(t.State(), TDataSetState::dsInsert);
  t.FieldByName("Id").SetAsInteger(1);
  t.Post();
  EXPECT_EQ(ev.Take(), "BeforePost AfterPost AfterScroll");
  t.Edit();
  EXPECT_EQ(ev.Take(), "BeforeEdit AfterEdit");
  t.Cancel();
  EXPECT_EQ(ev.Take(), "BeforeCancel AfterCancel");
  t.First();
  EXPECT_EQ(ev.Take(), "BeforeScroll AfterScroll");
  // Next at the last record moves nowhere yet still fires the scroll pair.
  t.Next();  // at the end: still a move
  EXPECT_EQ(ev.Take(), "BeforeScroll AfterScroll");
  t.Delete();
  // Delete brackets its scroll between BeforeDelete and AfterDelete.
  EXPECT_EQ(ev.Take(), "BeforeDelete BeforeScroll AfterDelete AfterScroll");
  t.Close();
  EXPECT_EQ(ev.Take(), "BeforeClose AfterClose");
}

// Edit on an empty table is expected to start an insert, with the same events as Append; once a
// record exists, Edit edits.
TEST_F(DbTest, EditOnAnEmptyTableInserts) {
  Make("options.db", ItemsDef("options.db"));
  TTable t;
  EventLog ev;
  ev.Attach(t);
  OpenTable(t, "options.DB");
  ev.Take();
  EXPECT_TRUE(t.IsEmpty());
  t.Edit();
  EXPECT_EQ(t.State(), TDataSetState::dsInsert);
  EXPECT_EQ(ev.Take(), "BeforeInsert BeforeScroll OnNewRecord AfterInsert AfterScroll");
  t.FieldByName("Name").SetAsString("Shop");
  t.Post();
  EXPECT_EQ(t.RecordCount(), 1);
  t.Edit();
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);
}

// The OnNewRecord handler gives each new record Id 99 and is set before the open.
TEST_F(DbTest, MovingPostsAModifiedRecordAndCancelsAnUntouchedInsert) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", -1, {}}, {2, "b", -1, {}}});
  TTable t;
  t.OnNewRecord = [](TTable& d) { d.FieldByName("Id").SetAsInteger(99); };
  OpenTable(t, "items");
  t.Edit();
  t.FieldByName("Name").SetAsString("changed");
  EXPECT_TRUE(t.Modified());
  // Moving from a modified edit posts it; the state returns to browse and the file holds the new
  // name.
  t.Next();
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items WHERE Id=1"), std::vector<std::string>{"changed"});
  // An insert that only OnNewRecord filled is untouched: a move drops it.
  t.Insert();
  EXPECT_FALSE(t.Modified());
  t.First();
  EXPECT_EQ(t.RecordCount(), 2);
  // A touched insert is posted by the move.
  t.Append();
  t.FieldByName("Name").SetAsString("new");
  t.First();
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items WHERE Id=99"), std::vector<std::string>{"new"});
}

// The cursor stands on Id 2 before the failing Insert.
TEST_F(DbTest, AnErrorInOnNewRecordDropsTheNewRecord) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", -1, {}}, {2, "b", -1, {}}});
  TTable t;
  OpenTable(t, "items");
  t.Next();
  t.OnNewRecord = [](TTable&) { throw EDatabaseError("no id"); };
  // The exception from OnNewRecord reaches the caller, and the cursor is expected back in browse
  // on Id 2 with no record added.
  EXPECT_THROW(t.Insert(), EDatabaseError);
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  EXPECT_EQ(t.RecordCount(), 2);
}

TEST_F(DbTest, AnErrorInBeforePostLeavesTheRecordInEditAndWritesNothing) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", -1, {}}});
  TTable t;
  OpenTable(t, "items");
  bool refuse = true;
  // The handler throws while refuse is set; the same Post succeeds after it is cleared.
  t.BeforePost = [&](TTable&) {
    if (refuse) throw EDatabaseError("refused");
  };
  t.Edit();
  t.FieldByName("Name").SetAsString("b");
  EXPECT_THROW(t.Post(), EDatabaseError);
  // A refused post keeps the edit and its value and writes nothing to the file.
  EXPECT_EQ(t.State(), TDataSetState::dsEdit);
  EXPECT_EQ(t.FieldByName("Name").AsString(), "b");
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items"), std::vector<std::string>{"a"});
  refuse = false;
  t.Post();
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items"), std::vector<std::string>{"b"});
}

// The trigger adds a row Id + 100 and then aborts the statement when the name is 'bad';
// RAISE(ABORT) undoes the statement's changes, so after the failed post the file still holds one
// row and the cursor stays in insert.
TEST_F(DbTest, AFailingWriteLeavesNothingHalfWrittenAndStaysInInsert) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", -1, {}}});
  // A trigger writes a second row in the same statement, then fails for one name:
  // the post is one transaction, so neither row may stay.
  Sql("items.db",
      "CREATE TRIGGER t AFTER INSERT ON items BEGIN INSERT INTO items (Id, Name) VALUES (NEW.Id + 100, 'shadow'); "
      "SELECT RAISE(ABORT, 'bad name') WHERE NEW.Name = 'bad'; END");
  TTable t;
  OpenTable(t, "items");
  t.Append();
  t.FieldByName("Id").SetAsInteger(2);
  t.FieldByName("Name").SetAsString("bad");
  EXPECT_THROW(t.Post(), EDatabaseError);
  EXPECT_EQ(t.State(), TDataSetState::dsInsert);
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM items"), std::vector<std::string>{"1"});
  // A duplicate key is refused the same way.
  t.FieldByName("Id").SetAsInteger(1);
  t.FieldByName("Name").SetAsString("dup");
  EXPECT_THROW(t.Post(), EDatabaseError);
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM items"), std::vector<std::string>{"1"});
  // Cancel drops the insert and returns to the record in the file, Id 1.
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 1);
}

// Name's size of 10 counts characters: of the 13 given, the seven umlauts and ß plus "abc" are
// kept, though in UTF-8 they take 17 bytes.
TEST_F(DbTest, StringsAreCutToTheirSizeInCharacters) {
  Make("items.db", ItemsDef());
  TTable t;
  OpenTable(t, "items");
  t.Append();
  t.FieldByName("Name").SetAsString("ÄÖÜäöüßabcdef");
  EXPECT_EQ(t.FieldByName("Name").AsString(), "ÄÖÜäöüßabc");
  t.FieldByName("Info").SetAsString(std::string(1000, 'x'));  // memo: no limit
  t.Post();
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items"), std::vector<std::string>{"ÄÖÜäöüßabc"});
  EXPECT_EQ(t.FieldByName("Info").AsString().size(), 1000u);
}

// A new record starts with every field null, and a null reads as 0, 0.0, false or "".
TEST_F(DbTest, ConversionsAndNulls) {
  Make("items.db", ItemsDef());
  TTable t;
  OpenTable(t, "items");
  t.Append();
  TField& id = t.FieldByName("Id");
  TField& price = t.FieldByName("Price");
  TField& flag = t.FieldByName("Flag");
  TField& name = t.FieldByName("Name");
  EXPECT_TRUE(id.IsNull());
  EXPECT_EQ(id.AsInteger(), 0);
  EXPECT_EQ(price.AsFloat(), 0.0);
  EXPECT_FALSE(flag.AsBoolean());
  EXPECT_EQ(name.AsString(), "");
  // SetAsString trims spaces for an integer, an empty text sets null, and a non-number throws;
  // 40000 is outside the smallint range of -32768 to 32767 and is refused.
  id.SetAsString(" 42 ");
  EXPECT_EQ(id.AsInteger(), 42);
  id.SetAsString("");
  EXPECT_TRUE(id.IsNull());
  EXPECT_THROW(id.SetAsString("abc"), EDatabaseError);
  EXPECT_THROW(t.FieldByName("Small").SetAsInteger(40000), EDatabaseError);
  // A comma is accepted as the decimal mark, and 0.1 is written back as "0.1", not with trailing
  // digits.
  price.SetAsString("19,5");
  EXPECT_DOUBLE_EQ(price.AsFloat(), 19.5);
  price.SetAsFloat(0.1);
  EXPECT_EQ(price.AsString(), "0.1");
  flag.SetAsBoolean(true);
  EXPECT_EQ(flag.AsString(), "True");
  name.SetAsString("abc");
  try {
    name.AsInteger();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value for field 'Name' in table 'items'");
  }
  // The byte string is built with an explicit length of 3, so the leading zero byte is kept as
  // data.
  t.FieldByName("Pic").SetAsBytes(std::string("\x00\x01\x02", 3));
  t.Post();
  t.First();
  EXPECT_EQ(t.FieldByName("Pic").AsBytes(), std::string("\x00\x01\x02", 3));
  EXPECT_TRUE(t.FieldByName("Flag").AsBoolean());
  // The Id was never set, so the posted row has a null Id.
  EXPECT_TRUE(t.FieldByName("Id").IsNull());
  // In browse mode a field cannot be set.
  EXPECT_THROW(t.FieldByName("Name").SetAsString("x"), EDatabaseError);  // browse mode
  t.Edit();
  // Clear makes the blob null, and the file stores NULL, as the SQL check below shows.
  t.FieldByName("Pic").Clear();
  t.Post();
  EXPECT_TRUE(t.FieldByName("Pic").IsNull());
  EXPECT_EQ(Sql("items.db", "SELECT Pic IS NULL FROM items"), std::vector<std::string>{"1"});
}

// Rows are filled as Id 3 "b", 1 "C", 2 "a", so the primary order and the name order differ.
TEST_F(DbTest, IndexesAreChosenByNameWithoutRegardToCaseAndKeepTheCurrentRecord) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{3, "b", 1, {}}, {1, "C", 2, {}}, {2, "a", 3, {}}});
  TTable t;
  OpenTable(t, "items");
  EXPECT_THAT(Ids(t), ElementsAre(1, 2, 3));  // primary index
  ASSERT_TRUE(t.Locate("Id", TValue{std::int64_t{3}}));
  int scrolls = 0;
  t.AfterScroll = [&](TTable&) { ++scrolls; };
  // Choosing the index by any case keeps the current record, Id 3, and fires one AfterScroll; in
  // name order a, b, C that record is second.
  t.SetIndexName("INDEXNAME");
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  EXPECT_EQ(t.RecNo(), 2);
  EXPECT_THAT(Ids(t), ElementsAre(2, 3, 1));  // a, b, C: case-insensitive
  // An unknown index throws and the previous choice stays, spelled as it was given.
  EXPECT_THROW(t.SetIndexName("nosuch"), EDatabaseError);
  EXPECT_EQ(t.IndexName(), "INDEXNAME");
  t.SetIndexName("");
  EXPECT_THAT(Ids(t), ElementsAre(1, 2, 3));
  // IndexNames gives the secondary indexes as stored in the file, in lower case; the primary one
  // is not listed.
  EXPECT_THAT(t.IndexNames(), ElementsAre("indexname", "parenti"));
}

// Four records, Ids 1 to 4, in primary order.
TEST_F(DbTest, NavigationBofEofMoveByAndRecNo) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 1, {}}, {3, "c", 1, {}}, {4, "d", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  EXPECT_TRUE(t.Bof());
  EXPECT_FALSE(t.Eof());
  // MoveBy returns how far it actually moved: from record 1 by 2 lands on 3, then by 5 can go only
  // 1 to record 4 and sets Eof.
  EXPECT_EQ(t.MoveBy(2), 2);
  EXPECT_EQ(t.RecNo(), 3);
  EXPECT_EQ(t.MoveBy(5), 1);
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 4);
  t.Prior();
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  // From record 3, -10 can go back only 2, to record 1, and sets Bof.
  EXPECT_EQ(t.MoveBy(-10), -2);
  EXPECT_TRUE(t.Bof());
  t.Last();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecNo(), 4);
  t.SetRecNo(2);
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  std::vector<int> back;
  // The loop ends when Prior from record 1 sets Bof, so record 1 is still collected.
  for (t.Last(); !t.Bof(); t.Prior()) back.push_back(static_cast<int>(t.FieldByName("Id").AsInteger()));
  EXPECT_THAT(back, ElementsAre(4, 3, 2, 1));
}

// Deleting Id 2 moves on to Id 3; deleting Id 3, the last, moves back to Id 1; deleting Id 1
// empties the table.
TEST_F(DbTest, DeleteMovesToTheNextRecordAndToThePreviousAtTheEnd) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 1, {}}, {3, "c", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  t.Next();
  t.Delete();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  t.Delete();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 1);
  t.Delete();
  EXPECT_TRUE(t.IsEmpty());
  // Delete on an empty table throws, while Delete during an insert only cancels it.
  EXPECT_THROW(t.Delete(), EDatabaseError);
  t.Insert();
  t.Delete();  // in insert: cancels
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(t.IsEmpty());
}

TEST_F(DbTest, MasterDetailFollowsTheMasterAndFillsTheLinkOnNewRecords) {
  Make("groups.db", ItemsDef("groups.db"));
  Make("items.db", ItemsDef());
  Fill("groups.db", {{1, "g1", -1, {}}, {2, "g2", -1, {}}, {3, "g3", -1, {}}});
  Fill("items.db", {{10, "a", 1, {}}, {11, "b", 2, {}}, {12, "c", 1, {}}});
  TTable groups, items;
  OpenTable(groups, "groups");
  // The detail shows the items whose Parent equals the current group's Id; the link is set before
  // the detail opens.
  items.SetMasterLink(&groups, "Id", "Parent");
  OpenTable(items, "items");
  EXPECT_THAT(Ids(items), ElementsAre(10, 12));
  EXPECT_EQ(items.RecordCount(), 2);
  int detailScrolls = 0;
  items.AfterScroll = [&](TTable&) { ++detailScrolls; };
  // Moving the master to group 2 refreshes the detail, which fires at least one scroll on it and
  // shows item 11.
  groups.Next();
  EXPECT_GE(detailScrolls, 1);
  EXPECT_THAT(Ids(items), ElementsAre(11));
  groups.Next();
  EXPECT_TRUE(items.IsEmpty());
  // Group 3 has no items, and Locate cannot reach item 10 outside the link.
  EXPECT_FALSE(items.Locate("Id", TValue{std::int64_t{10}}));
  items.Append();
  // A new detail record gets the master's Id, 3, in its Parent field.
  EXPECT_EQ(items.FieldByName("Parent").AsInteger(), 3);
  items.FieldByName("Id").SetAsInteger(13);
  items.Post();
  EXPECT_THAT(Ids(items), ElementsAre(13));
  // Removing the link shows all four items.
  items.SetMasterLink(nullptr, "", "");
  EXPECT_EQ(items.RecordCount(), 4);
}

TEST_F(DbTest, CalculatedFieldsAreComputedOnEveryReadInCalcState) {
  Make("items.db", ItemsDef());
  // The fifth value of each row is read here as the price: 100 and 119.
  Fill("items.db", {{1, "a", 1, {}, 100}, {2, "b", 1, {}, 119}});
  TTable t;
  for (const TFieldDef& d : ItemsDef().fields) t.AddField(d);
  // The calculated field is added after the file's fields are declared, and OnCalcFields fills it
  // on each read.
  TField& gross = t.AddCalcField("price_two");
  std::vector<TDataSetState> states;
  t.OnCalcFields = [&](TTable& d) {
    states.push_back(d.State());
    d.FieldByName("price_two").SetAsFloat(d.FieldByName("Price").AsFloat() * 1.19);
  };
  OpenTable(t, "items");
  // The first record's price 100 gives 100 * 1.19 = 119.
  EXPECT_DOUBLE_EQ(gross.AsFloat(), 119);
  t.Next();
  EXPECT_DOUBLE_EQ(gross.AsFloat(), 119 * 1.19);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), TDataSetState::dsCalcFields);
  EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
  // The calculated field may be set only while the table is in dsCalcFields, inside OnCalcFields.
  EXPECT_THROW(gross.SetAsFloat(1), EDatabaseError);  // only inside OnCalcFields
  t.Edit();
  t.FieldByName("Price").SetAsFloat(10);
  // During the edit the price 10 is recomputed to 10 * 1.19 = 11.9, and Cancel brings back the
  // second record's value.
  EXPECT_DOUBLE_EQ(gross.AsFloat(), 11.9);  // follows the edit
  t.Cancel();
  EXPECT_DOUBLE_EQ(gross.AsFloat(), 119 * 1.19);
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM pragma_table_info('items') WHERE name='price_two'"),
            std::vector<std::string>{"0"});
}

TEST_F(DbTest, LocateAndLookup) {
  Make("items.db", ItemsDef());
  // Rows are Id, Name, Parent and Group1; under the name index, sorted without case, the order is
  // 50%_x, Apfel, apfelsaft, Birne.
  Fill("items.db", {{1, "Apfel", 1, 5}, {2, "apfelsaft", 2, 5}, {3, "Birne", 1, {}}, {4, "50%_x", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  t.SetIndexName("indexname");
  int scrolls = 0;
  t.AfterScroll = [&](TTable&) { ++scrolls; };
  EXPECT_TRUE(t.Locate("Name", TValue{std::string("Birne")}));
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  EXPECT_EQ(scrolls, 1);
  // Locate matches case by default; a failed Locate leaves the cursor where it was and fires no
  // scroll.
  EXPECT_FALSE(t.Locate("Name", TValue{std::string("birne")}));
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);  // stays
  EXPECT_EQ(scrolls, 1);
  // The options are case-insensitive first, then partial match; partial finds the first match in
  // index order, so "APF" finds Apfel, Id 1.
  EXPECT_TRUE(t.Locate("name", TValue{std::string("BIRNE")}, {true, false}));
  EXPECT_TRUE(t.Locate("Name", TValue{std::string("APF")}, {true, true}));
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 1);  // first in index order
  // A case-sensitive partial "APF" matches nothing, while "apf" finds apfelsaft, Id 2.
  EXPECT_FALSE(t.Locate("Name", TValue{std::string("APF")}, {false, true}));
  EXPECT_TRUE(t.Locate("Name", TValue{std::string("apf")}, {false, true}));
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  // % and _ are matched as plain characters, so "50%" is a prefix of 50%_x and "5_%" is not.
  EXPECT_TRUE(t.Locate("Name", TValue{std::string("50%")}, {true, true}));  // wildcards are plain
  EXPECT_FALSE(t.Locate("Name", TValue{std::string("5_%")}, {true, true}));
  // Several fields are named with semicolons and matched against values in the same order.
  EXPECT_TRUE(t.Locate("Parent;Group1", {TValue{std::int64_t{2}}, TValue{std::int64_t{5}}}));
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  // An empty TValue matches a null; of the two rows with null Group1, 50%_x comes first in index
  // order.
  EXPECT_TRUE(t.Locate("Group1", TValue{}));  // null
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 4);
  // A text value is converted to the field's kind, so "3" finds Id 3.
  EXPECT_TRUE(t.Locate("Id", TValue{std::string("3")}));
  EXPECT_EQ(t.RecNo(), 4);  // Apfel, apfelsaft, 50%_x... in index order: 50%_x, Apfel, apfelsaft, Birne
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_THROW(t.Locate("Nope", TValue{std::int64_t{1}}), EDatabaseError);
  // Under a filter only visible records are found.
  t.SetFilter("parent = 1");
  t.SetFiltered(true);
  // Under the filter Locate finds only shown rows, and Lookup of a hidden row gives nullopt.
  EXPECT_FALSE(t.Locate("Id", TValue{std::int64_t{2}}));
  EXPECT_EQ(t.Lookup("Id", TValue{std::int64_t{3}}, "Name"), std::optional<TValue>(TValue{std::string("Birne")}));
  EXPECT_EQ(t.Lookup("Id", TValue{std::int64_t{2}}, "Name"), std::nullopt);
}

TEST_F(DbTest, BookmarksStayValidUntilTheRecordIsDeleted) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 1, {}}, {3, "c", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  t.Next();
  // The bookmark taken at Id 2 stays valid across moves until that record is deleted; then
  // GotoBookmark throws.
  const TBookmark b = t.GetBookmark();
  t.Last();
  t.GotoBookmark(b);
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  t.Next();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 3);
  t.GotoBookmark(b);
  t.Delete();
  EXPECT_FALSE(t.BookmarkValid(b));
  EXPECT_THROW(t.GotoBookmark(b), EDatabaseError);
}

TEST_F(DbTest, RecordCountFollowsFilterAndEmptyTableClearsTheFile) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 2, {}}, {3, "c", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  EXPECT_EQ(t.RecordCount(), 3);
  // A filter set but not switched on shows all three rows.
  t.SetFilter("Parent = 1");
  EXPECT_EQ(t.RecordCount(), 3);  // not yet filtered
  t.SetFiltered(true);
  EXPECT_EQ(t.RecordCount(), 2);
  // EmptyTable empties the view, and leaves the count at 0.
  t.EmptyTable();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.RecordCount(), 0);
  t.Close();
  Fill("items.db", {{1, "a", 1, {}}});
  TTable closed;
  closed.SetDatabaseName(folder_);
  closed.SetTableName("items.DB");
  // With only the database and table names set, EmptyTable on a closed table deletes every row in
  // the file.
  closed.EmptyTable();  // works on a closed table too
  EXPECT_EQ(Sql("items.db", "SELECT COUNT(*) FROM items"), std::vector<std::string>{"0"});
}

// Switching between filters of one shape reuses their statements: each switch shows the
// rows of its own values, also after a write from outside, and no statement put aside
// keeps the file from another program.
TEST_F(DbTest, FiltersSwitchedBackAndForthShowTheirOwnRowsAndHoldNoLock) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 2, {}}, {3, "c", 1, {}}, {4, "d", 3, {}}});
  TTable t;
  OpenTable(t, "items");
  t.SetFiltered(true);
  // The table stays filtered, so each SetFilter applies at once; the lambda reads the names of all
  // shown rows from the first on.
  auto names = [&t](const std::string& filter) {
    t.SetFilter(filter);
    std::string seen;
    for (t.First(); !t.Eof(); t.Next()) seen += t.FieldByName("Name").AsString();
    return seen;
  };
  // Three rounds switch between four filters to show each keeps its own values.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(names("Parent = 1"), "ac");
    EXPECT_EQ(names("Parent = 2"), "b");
    EXPECT_EQ(names("Parent = 1 or Parent = 3"), "acd");
    EXPECT_EQ(names("Parent = 9"), "");
  }
  vkdb::SqliteConn other(Path("items.db"), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(other.Ok()) << other.Error();
  // BEGIN EXCLUSIVE succeeds only if no other connection holds a read on the file, so the cursor's
  // statements put aside between filters must hold none.
  EXPECT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE; UPDATE items SET Parent = 2 WHERE Id = 3; COMMIT", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  other.Close();
  // After Refresh the outside change is seen: Id 3 has moved from Parent 1 to Parent 2.
  t.Refresh();
  EXPECT_EQ(names("Parent = 1"), "a");
  EXPECT_EQ(names("Parent = 2"), "bc");
}

// Inside a read session an empty detail table is known empty without asking again,
// until a write of the program or the session's end: then rows written meanwhile are
// seen.
TEST_F(DbTest, AnEmptyDetailInAReadSessionShowsRowsWrittenByTheProgramOrAfterTheSession) {
  Make("groups.db", ItemsDef("groups.db"));
  Make("items.db", ItemsDef());
  Fill("groups.db", {{1, "g1", -1, {}}, {2, "g2", -1, {}}, {3, "g3", -1, {}}});
  TTable groups, reader, writer;
  // Locates the master group, then reads the Ids the linked detail shows.
  auto show = [&](int group) {
    groups.Locate("Id", std::int64_t{group});
    return Ids(reader);
  };
  {
    // The session lasts until the end of its block; all three tables open inside it.
    TReadSession session;
    OpenTable(groups, "groups");
    reader.SetIndexName("parenti");
    reader.SetMasterLink(&groups, "Id", "Parent");
    OpenTable(reader, "items");
    OpenTable(writer, "items");
    EXPECT_EQ(show(1), std::vector<int>{});
    EXPECT_EQ(show(2), std::vector<int>{});
    // The writer's post is a write of the program, so the empty detail for group 2 is asked again
    // and shows item 7.
    writer.Append();
    writer.FieldByName("Id").SetAsInteger(7);
    writer.FieldByName("Parent").SetAsInteger(2);
    writer.Post();
    EXPECT_EQ(show(1), std::vector<int>{});
    EXPECT_EQ(show(2), std::vector<int>{7});
    // Deleting it is also a write of the program, and group 2 is shown empty again.
    writer.Delete();
    EXPECT_EQ(show(1), std::vector<int>{});
    EXPECT_EQ(show(2), std::vector<int>{});
  }
  {
    TReadSession session;
    EXPECT_EQ(show(3), std::vector<int>{});
  }
  // This row is written through Fill between sessions, so the next session's detail for group 3
  // must read the file again.
  Fill("items.db", {{8, "h", 3, {}}});  // another program, between sessions
  {
    TReadSession session;
    groups.Refresh();
    EXPECT_EQ(show(1), std::vector<int>{});
    EXPECT_EQ(show(3), std::vector<int>{8});
  }
}

// What a cursor holds of a file between two of the program's operations: nothing that
// keeps another program from writing. A cursor that stands in the middle of its rows,
// and a read session's transaction, let go at EndIdleReads; the cursor goes on from
// where it was.
TEST_F(DbTest, EndIdleReadsLetsAnotherProgramWriteAndTheCursorGoesOn) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 1, {}}, {3, "c", 1, {}}, {4, "d", 1, {}}});
  // Opens its own connection for each call and returns SQLite's result code of the insert; the
  // connection closes when the lambda returns.
  auto outsideWrite = [&](int id) {
    vkdb::SqliteConn other(Path("items.db"), SQLITE_OPEN_READWRITE);
    const std::string sql = "INSERT INTO items (Id, Name) VALUES (" + std::to_string(id) + ", 'x')";
    return sqlite3_exec(other.get(), sql.c_str(), nullptr, nullptr, nullptr);
  };
  // Run once without a read session and once with one; the optional keeps the session alive for
  // the whole pass.
  for (bool session : {false, true}) {
    SCOPED_TRACE(session ? "in a read session" : "outside sessions");
    std::optional<TReadSession> reading;
    if (session) reading.emplace();
    TTable t;
    OpenTable(t, "items");
    t.Next();
    ASSERT_EQ(t.FieldByName("Name").AsString(), "b");
    // Standing on the second of four records, the cursor's read holds the file, so the outside
    // insert is expected to fail with SQLITE_BUSY. The Ids differ per pass so the inserts that
    // succeed never share an Id.
    EXPECT_EQ(outsideWrite(session ? 11 : 10), SQLITE_BUSY);  // the cursor's read holds the file
    EndIdleReads();
    EXPECT_EQ(outsideWrite(session ? 21 : 20), SQLITE_OK);
    std::string rest;
    for (t.Next(); !t.Eof(); t.Next()) rest += t.FieldByName("Name").AsString();
    // The cursor goes on with c and d; only the first two characters are compared, since rows
    // inserted from outside may follow.
    EXPECT_EQ(rest.substr(0, 2), "cd");
  }
}

TEST_F(DbTest, BatchCopyWritesANewFileWithStructureIndexesAndRecords) {
  Make("content.db", ItemsDef("content.db"));
  // Rows are filled in the order 2, 1, and the copy is expected in primary order, 1 then 2.
  Fill("content.db", {{2, "b", 1, {}}, {1, "a", 1, {}}});
  {
    // A file that is no table already stands at the target path, and the copy is expected to
    // replace it.
    std::ofstream old(Path("export.db"));
    old << "not a table";
  }
  TTable t;
  OpenTable(t, "content");
  t.Edit();
  t.FieldByName("Pic").SetAsBytes("PICTURE");
  t.Post();
  t.BatchCopyTo(Path("export.db"));
  EXPECT_EQ(Sql("export.db", "SELECT name FROM sqlite_master WHERE type='table'"), std::vector<std::string>{"export"});
  EXPECT_EQ(Sql("export.db", "SELECT Id FROM export ORDER BY rowid"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Sql("export.db", "SELECT Pic FROM export WHERE Id=1"), std::vector<std::string>{"PICTURE"});
  // The copy is expected to hold three index entries in its schema.
  EXPECT_EQ(Sql("export.db", "SELECT COUNT(*) FROM sqlite_master WHERE type='index'"), std::vector<std::string>{"3"});
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++files;
  }
  // Only content.db and export.db remain in the folder after the copy.
  EXPECT_EQ(files, 2);  // no temporary file left
  TTable back;
  OpenTable(back, "Export.DB");
  EXPECT_EQ(back.RecordCount(), 2);
  // Copying onto a file that another cursor holds open throws.
  EXPECT_THROW(t.BatchCopyTo(Path("export.db")), EDatabaseError);  // held open
}

namespace {
// Logs each notification as its tag and event; the log is not owned and must outlive the link.
struct Link : TDataLink {
  std::vector<std::string>* log;
  std::string tag;
  std::function<void()> onUpdate;
  Link(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
  void ActiveChanged() override { log->push_back(tag + ":active"); }
  void DataSetChanged() override { log->push_back(tag + ":changed"); }
  void DataSetScrolled(int d) override { log->push_back(tag + ":scrolled" + std::to_string(d)); }
  void RecordChanged(TField* f) override { log->push_back(tag + ":record:" + (f ? f->FieldName() : "*")); }
  void EditingChanged() override { log->push_back(tag + ":editing"); }
  // Logs first, then runs onUpdate, which stands for a control writing its pending input into the
  // field.
  void UpdateData() override {
    log->push_back(tag + ":update");
    if (onUpdate) onUpdate();
  }
};
}  // namespace

TEST_F(DbTest, DataLinksHearEveryChangeAndAreHeldBackWhileControlsAreDisabled) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 1, {}}});
  TTable t;
  std::vector<std::string> log;
  Link a(&log, "a"), b(&log, "b");
  a.SetDataSet(&t);
  b.SetDataSet(&t);
  OpenTable(t, "items");
  // Links attached before Open each hear ActiveChanged, in the order they were attached.
  EXPECT_EQ(Join(log), "a:active b:active");
  log.clear();
  t.Next();
  // The number after "scrolled" is the distance the table passed, here 1.
  EXPECT_EQ(Join(log), "a:scrolled1 b:scrolled1");
  log.clear();
  // A control writes its pending text before the post.
  a.onUpdate = [&]() { t.FieldByName("Name").SetAsString("typed"); };
  t.Edit();
  t.Post();
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items WHERE Id=2"), std::vector<std::string>{"typed"});
  a.onUpdate = nullptr;
  log.clear();
  // Disabling nests: after two disables, one enable still holds the links back, and the moves
  // meanwhile are not replayed.
  t.DisableControls();
  t.DisableControls();
  t.First();
  t.Next();
  t.EnableControls();
  EXPECT_TRUE(log.empty());
  t.EnableControls();
  // The last enable sends one DataSetChanged to each link instead.
  EXPECT_EQ(Join(log), "a:changed b:changed");
  log.clear();
  // Detaching a link tells it ActiveChanged; Close tells only the links still attached.
  b.SetDataSet(nullptr);
  EXPECT_EQ(Join(log), "b:active");
  log.clear();
  t.Close();
  EXPECT_EQ(Join(log), "a:active");
}

// The owners of a table's handlers and links may be gone when the table is destroyed
// (a page freed before the data module): destroying it must not call them.
TEST_F(DbTest, ATableBeingDestroyedFiresNoEventsAndTellsNoLink) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}});
  // Run once browsing and once with an unposted edit.
  for (bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "with a pending edit" : "browsing");
    // The log and the link are declared outside the table's block so they outlive it, and both
    // logs are cleared just before it ends, so only the destruction's calls could show.
    EventLog events;
    std::vector<std::string> linkLog;
    Link link(&linkLog, "link");
    {
      TTable t;
      OpenTable(t, "items");
      link.SetDataSet(&t);
      events.Attach(t);
      if (editing) {
        t.Edit();
        t.FieldByName("Name").SetAsString("never");
      }
      events.log.clear();
      linkLog.clear();
    }
    EXPECT_TRUE(events.log.empty()) << Join(events.log);
    EXPECT_TRUE(linkLog.empty()) << Join(linkLog);
    // Destruction is expected to detach the link, post nothing of the pending edit and leave no
    // cursor open on the file.
    EXPECT_EQ(link.DataSet(), nullptr);
  }
  EXPECT_EQ(Sql("items.db", "SELECT Name FROM items WHERE Id=1"), std::vector<std::string>{"a"});
  EXPECT_EQ(OpenCursorCount(Path("items.db")), 0);
}

TEST_F(DbTest, TwoCursorsOnOneFileSeeEachOthersPosts) {
  Make("groups.db", ItemsDef("groups.db"));
  Fill("groups.db", {{1, "a", -1, {}}});
  TTable groups, groupslook;
  OpenTable(groups, "groups.DB");
  // The two tables name the file in different cases, and OpenCursorCount counts both for either
  // spelling.
  OpenTable(groupslook, "groups.db");
  EXPECT_EQ(OpenCursorCount(Path("groups.db")), 2);
  EXPECT_EQ(OpenCursorCount(Path("GROUPS.DB")), 2);
  groups.Append();
  groups.FieldByName("Id").SetAsInteger(2);
  groups.FieldByName("Name").SetAsString("b");
  groups.Post();
  // A post through one cursor is seen by the other without a Refresh, in both directions.
  EXPECT_EQ(groupslook.RecordCount(), 2);
  EXPECT_THAT(Ids(groupslook), ElementsAre(1, 2));
  groupslook.Locate("Id", TValue{std::int64_t{1}});
  groupslook.Edit();
  groupslook.FieldByName("Name").SetAsString("renamed");
  groupslook.Post();
  groups.First();
  EXPECT_EQ(groups.FieldByName("Name").AsString(), "renamed");
  groupslook.Close();
  EXPECT_EQ(OpenCursorCount(Path("groups.db")), 1);
  TTable ex;
  ex.SetExclusive(true);
  ex.SetDatabaseName(folder_);
  ex.SetTableName("groups");
  // An exclusive open fails while another cursor has the file open, and once it is open no other
  // cursor can open the file.
  EXPECT_THROW(ex.Open(), EDatabaseError);
  groups.Close();
  ex.Open();
  EXPECT_THROW(groups.Open(), EDatabaseError);
}

TEST_F(DbTest, ReadOnlyTablesRefuseChanges) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}});
  TTable t;
  // SetReadOnly is set before opening; Edit, Append and Delete all throw.
  t.SetReadOnly(true);
  OpenTable(t, "items");
  EXPECT_THROW(t.Edit(), EDatabaseError);
  EXPECT_THROW(t.Append(), EDatabaseError);
  EXPECT_THROW(t.Delete(), EDatabaseError);
}

TEST_F(DbTest, BlobsAreReadOnFirstUse) {
  Make("items.db", ItemsDef());
  TTable t;
  OpenTable(t, "items");
  // A blob of 200000 bytes, written and then read by a second table opened afresh.
  const std::string big(200000, 'p');
  t.Append();
  t.FieldByName("Id").SetAsInteger(1);
  t.FieldByName("Pic").SetAsBytes(big);
  t.FieldByName("Info").SetAsString("memo text");
  t.Post();
  t.Close();
  TTable r;
  OpenTable(r, "items");
  // The blob arrives only when asked for; another field's change does not touch it.
  r.Edit();
  r.FieldByName("Name").SetAsString("x");
  r.Post();
  EXPECT_EQ(r.FieldByName("Pic").AsBytes(), big);
  EXPECT_EQ(r.FieldByName("Info").AsString(), "memo text");
  EXPECT_FALSE(r.FieldByName("Pic").IsNull());
  // The view is the record's own bytes: two looks see the same place.
  const std::string_view view = r.FieldByName("Pic").BytesView();
  EXPECT_EQ(view, big);
  EXPECT_EQ(view.data(), r.FieldByName("Pic").BytesView().data());
}

TEST_F(DbTest, AnUnsortedScanOfManyRecordsKeepsIndexOrder) {
  Make("items.db", ItemsDef());
  std::vector<Row> rows;
  // 120 rows with Ids from 1000 down to 881; since 37 and 120 share no factor, the names are 120
  // different values.
  for (int i = 0; i < 120; ++i) rows.push_back({1000 - i, "n" + std::to_string((i * 37) % 120), i % 7, {}});
  Fill("items.db", rows);
  TTable t;
  OpenTable(t, "items");
  std::vector<int> ids = Ids(t);
  ASSERT_EQ(ids.size(), 120u);
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  t.SetFilter("parent = 3");
  t.SetFiltered(true);
  // Parent is i % 7, so parent 3 comes from i = 3, 10, ..., 115: 17 rows.
  EXPECT_EQ(t.RecordCount(),
            static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.parent == 3; })));
}

TEST_F(DbTest, ScanningWhileEditingAndDeletingVisitsEveryRecordOnce) {
  Make("items.db", ItemsDef());
  // Names with duplicates and empty ones, so the index order has ties and nulls.
  const std::vector<const char*> names = {nullptr, "b", "A", nullptr, "a", "c", nullptr, "B", "a", "d", "c", nullptr};
  TTable t;
  OpenTable(t, "items");
  // The records are appended through the cursor with Ids 1 to 12, leaving Name null where the list
  // has nullptr.
  for (size_t i = 0; i < names.size(); ++i) {
    t.Append();
    t.FieldByName("Id").SetAsInteger(static_cast<int>(i) + 1);
    if (names[i]) t.FieldByName("Name").SetAsString(names[i]);
    t.Post();
  }
  t.SetIndexName("indexname");
  const std::vector<int> before = Ids(t);
  // Nulls come first, then equal names without regard to case, with ties in rowid order: 1, 4, 7,
  // 12 null, then 3, 5, 9 for A and a, and so on.
  EXPECT_EQ(before, (std::vector<int>{1, 4, 7, 12, 3, 5, 9, 2, 8, 6, 11, 10}));
  std::vector<int> visited;
  int recNo = 1;
  for (t.First(); !t.Eof();) {
    const int id = static_cast<int>(t.FieldByName("Id").AsInteger());
    visited.push_back(id);
    EXPECT_EQ(t.RecNo(), recNo) << id;
    // Every Id divisible by 3 is deleted; Delete moves to the next record, so there is no Next and
    // RecNo stays the same.
    if (id % 3 == 0) {
      t.Delete();
      // Stops if the delete left the view at its end or on the same Id.
      if (t.Eof() || t.FieldByName("Id").AsInteger() == id) break;
      continue;
    }
    t.Edit();
    t.FieldByName("Price").SetAsFloat(id);  // not a key: the record keeps its place
    t.Post();
    t.Next();
    ++recNo;
  }
  EXPECT_EQ(visited, before);
  // Without 3, 6, 9 and 12 the order is kept; each remaining record's price is its Id, so the sum
  // is 1+4+7+5+2+8+11+10 = 48.
  EXPECT_EQ(Ids(t), (std::vector<int>{1, 4, 7, 5, 2, 8, 11, 10}));
  EXPECT_EQ(Sql("items.db", "SELECT SUM(Price) FROM items"), std::vector<std::string>{"48.0"});
}

// In name order a, b, c, d, renaming Id 2 to "z" moves it last: RecNo 4, a Next reaches Eof, and
// Prior finds Id 4.
TEST_F(DbTest, PostingANewKeyMovesTheRecordToItsPlaceInTheIndex) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 1, {}}, {2, "b", 1, {}}, {3, "c", 1, {}}, {4, "d", 1, {}}});
  TTable t;
  OpenTable(t, "items");
  t.SetIndexName("IndexName");
  t.Next();
  t.Edit();
  t.FieldByName("Name").SetAsString("z");
  t.Post();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);
  EXPECT_EQ(t.RecNo(), 4);
  t.Next();
  EXPECT_TRUE(t.Eof());
  t.Prior();
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 4);
  EXPECT_EQ(Ids(t), (std::vector<int>{1, 3, 4, 2}));
}

TEST_F(DbTest, AFilteredCursorKeepsItsPlaceWhenARecordLeavesTheFilter) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 5, {}}, {2, "b", 5, {}}, {3, "c", 5, {}}, {4, "d", 6, {}}, {5, "e", 5, {}}});
  TTable t;
  OpenTable(t, "items");
  t.SetFilter("parent = 5");
  t.SetFiltered(true);
  // In the view 1, 2, 3, 5 of parent 5, the cursor stands on Id 2.
  t.Next();
  t.Edit();
  t.FieldByName("Parent").SetAsInteger(6);
  t.Post();
  // The posted record no longer matches the filter but stays shown; RecordCount already leaves it
  // out.
  EXPECT_EQ(t.FieldByName("Id").AsInteger(), 2);  // stays shown until the next move
  EXPECT_EQ(t.RecordCount(), 3);
  t.First();
  EXPECT_EQ(Ids(t), (std::vector<int>{1, 3, 5}));
}

TEST_F(DbTest, AfterARecordLeftTheFilterByItsPostTheNextMoveGoesOnFromItsPlace) {
  struct Case {
    // For example, record 2 is Id 2: after it leaves, a move of 1 lands on Id 3, the record after
    // its old place, and -1 on Id 1.
    int recNo;     // the record edited (1-based in the view 1 2 3 5 7)
    int distance;  // the move after the post
    int landsOn;   // Id
    bool eof, bof;
  };
  // Leaving from record 1 has nothing before it, so -1 lands on Id 2 with Bof; leaving from record
  // 5, Id 7, a move of 1 stays at the end on Id 5 with Eof.
  const Case cases[] = {
      {2, 1, 3, false, false},  {2, -1, 1, false, false}, {2, 2, 5, false, false},
      {1, -1, 2, false, true},  {1, 1, 2, false, false},  {5, 1, 5, true, false},
      {5, -1, 5, false, false}, {3, 5, 7, true, false},   {3, -5, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.recNo) + " move " + std::to_string(c.distance));
    // Each case starts in a fresh fixture, since Make throws on a file that already exists.
    TearDown();
    SetUp();
    Make("items.db", ItemsDef());
    Fill("items.db", {{1, "a", 5, {}},
                      {2, "b", 5, {}},
                      {3, "c", 5, {}},
                      {4, "d", 6, {}},
                      {5, "e", 5, {}},
                      {6, "f", 6, {}},
                      {7, "g", 5, {}}});
    TTable t;
    OpenTable(t, "items");
    t.SetFilter("parent = 5");
    t.SetFiltered(true);
    t.Open();
    t.SetRecNo(c.recNo);
    const std::int64_t left = t.FieldByName("Id").AsInteger();
    t.Edit();
    t.FieldByName("Parent").SetAsInteger(6);
    t.Post();
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), left);  // shown until the move
    t.MoveBy(c.distance);
    EXPECT_EQ(t.FieldByName("Id").AsInteger(), c.landsOn);
    EXPECT_EQ(t.Eof(), c.eof);
    EXPECT_EQ(t.Bof(), c.bof);
  }
}

// The only record of the view leaves the filter; the next move finds the view empty and sets Eof.
TEST_F(DbTest, AfterTheOnlyRecordLeftTheFilterTheMoveFindsAnEmptyView) {
  Make("items.db", ItemsDef());
  Fill("items.db", {{1, "a", 5, {}}, {2, "b", 6, {}}});
  TTable t;
  OpenTable(t, "items");
  t.SetFilter("parent = 5");
  t.SetFiltered(true);
  t.Open();
  t.Edit();
  t.FieldByName("Parent").SetAsInteger(6);
  t.Post();
  t.Next();
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.Eof());
}

TEST_F(DbTest, AStructureChangedOutsideIsSeenOnTheNextOpen) {
  Make("options.db", ItemsDef("options.db"));
  TTable t;
  OpenTable(t, "options.DB");
  EXPECT_EQ(t.FindField("EUUSTID"), nullptr);
  t.Close();
  // A column added from outside appears on the next Open, with the size 30 of its VARCHAR(30).
  Sql("options.db", "ALTER TABLE options ADD COLUMN \"EUUSTID\" VARCHAR(30)");
  t.Open();
  ASSERT_NE(t.FindField("EUUSTID"), nullptr);
  EXPECT_EQ(t.FieldByName("euustid").Size(), 30);
  // So is an index made outside, which changes nothing but the index list.
  t.Close();
  // An index made outside appears in IndexNames after reopening.
  Sql("options.db", "CREATE INDEX byustid ON options (EUUSTID)");
  t.Open();
  const std::vector<std::string> indexes = t.IndexNames();
  EXPECT_NE(std::find(indexes.begin(), indexes.end(), "byustid"), indexes.end());
  // A file renamed by the user still opens: its only table is taken.
  t.Close();
  // The renamed file keeps a table named options, which matches neither the new name nor its stem;
  // it is expected to open because it is the file's only table.
  std::filesystem::rename(Path("options.db"), Path("Meine Optionen.DB"));
  TTable r;
  OpenTable(r, "meine optionen.db");
  // The nine columns of ItemsDef plus the one added from outside give 10 fields.
  EXPECT_EQ(r.FieldCount(), 10);
}
