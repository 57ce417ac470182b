/*
 * Tests TFieldUpdate, which reads a table file's field list into Items and restructures the file
 * so its fields match Items. Errors and per-item progress come back through callbacks, which the
 * fixture records so each test can compare whole sequences. Every test starts from hidden.db with
 * three fields and two records. A test sees whether UpdateFields really rebuilt the table by
 * comparing SQLite's schema_version before and after the call.
 */
#include "database/fieldupdate.h"
#include "database/sqliteconn.h"

#include "shopfixture.h"

#include <sqlite3.h>

#include <fstream>

namespace {

class FieldUpdateTest : public ShopFolder {
 protected:
  void SetUp() override {
    // The base fixture runs first so the data folder exists before Insert writes hidden.db. Record
    // 2 sets no Hiddenvalue, which later reads back as Null.
    ShopFolder::SetUp();
    fu.OnError = [this](TFieldUpdate&, TFieldUpdateError e) { errors.push_back(e); };
    fu.OnProgress = [this](TFieldUpdate&, int p, const std::string& name) {
      progress.push_back(p);
      names.push_back(name);
    };
    Insert("hidden.db", {{{"Id", I(1)}, {"Hiddenname", S("abcdefghij")}, {"Hiddenvalue", S("v")}},
                         {{"Id", I(2)}, {"Hiddenname", S("xy")}}});
  }
  // Changes with every restructure of the file.
  int SchemaVersion(const std::string& stem) {
    vkdb::SqliteConn db(FileOf(stem), SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.get(), "PRAGMA schema_version", -1, &st, nullptr);
    sqlite3_step(st);
    const int v = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return v;
  }
  TFieldUpdate fu;
  std::vector<TFieldUpdateError> errors;
  std::vector<int> progress;
  std::vector<std::string> names;
};

// The upper-case name still finds the table created as hidden.db, and a name without an extension
// reads the .db file.
TEST_F(FieldUpdateTest, ReadsTheFieldsInFileOrder) {
  fu.ReadFields(Data() + "HIDDEN.DB");
  ASSERT_EQ(fu.Items.size(), 3u);
  EXPECT_EQ(fu.Items[0].Name, "Id");
  EXPECT_EQ(fu.Items[0].FieldType, ftInteger);
  EXPECT_EQ(fu.Items[1].Name, "Hiddenname");
  EXPECT_EQ(fu.Items[1].FieldType, ftString);
  EXPECT_EQ(fu.Items[1].Length, 50);
  fu.ReadFields(Data() + "items");  // ".db" by default
  EXPECT_EQ(fu.Items.size(), ShopTableDef("items").fields.size());
  EXPECT_TRUE(errors.empty());
}

// Reading the fields and writing them straight back finds nothing to change. It still reports one
// progress step per item, in order: three items give 0, 50 and 100.
TEST_F(FieldUpdateTest, UnchangedListDoesNotRestructure) {
  fu.ReadFields(FileOf("hidden"));
  const int before = SchemaVersion("hidden");
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(SchemaVersion("hidden"), before);
  EXPECT_EQ(progress, (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(names, (std::vector<std::string>{"Id", "Hiddenname", "Hiddenvalue"}));
}

// A lone item reports only 100. An unnamed item reports no step, so with it the named item alone
// reports 100.
TEST_F(FieldUpdateTest, SingleItemReportsHundred) {
  fu.Items = {{"Extra", ftInteger, 0, 0}};
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_EQ(progress, std::vector<int>{100});
  fu.Items = {{"", ftInteger, 0, 0}, {"Extra2", ftFloat, 0, 0}};
  progress.clear();
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_EQ(progress, std::vector<int>{100});  // the unnamed item is skipped
  EXPECT_TRUE(errors.empty());
}

// New fields land after the three existing ones, and the existing column data survives the
// rebuild.
TEST_F(FieldUpdateTest, AddsMissingFieldsAtTheEndKeepingRecords) {
  fu.ReadFields(FileOf("hidden"));
  fu.Items.push_back({"Note", ftMemo, 0, 240});
  fu.Items.push_back({"Count", ftSmallint, 0, 0});
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_TRUE(errors.empty());
  TFieldUpdate check;
  check.ReadFields(FileOf("hidden"));
  ASSERT_EQ(check.Items.size(), 5u);
  EXPECT_EQ(check.Items[3].Name, "Note");
  EXPECT_EQ(check.Items[3].FieldType, ftMemo);
  EXPECT_EQ(check.Items[4].FieldType, ftSmallint);
  EXPECT_EQ(Column("hidden.db", "Hiddenname"), (std::vector<TValue>{S("abcdefghij"), S("xy")}));
}

// A memo keeps a length other than the standard one through the restructure.
TEST_F(FieldUpdateTest, AddsAMemoOfAnotherLength) {
  fu.ReadFields(FileOf("hidden"));
  fu.Items.push_back({"Note", ftMemo, 0, 100});
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_TRUE(errors.empty());
  TFieldUpdate check;
  check.ReadFields(FileOf("hidden"));
  ASSERT_EQ(check.Items.size(), 4u);
  EXPECT_EQ(check.Items[3].FieldType, ftMemo);
  EXPECT_EQ(check.Items[3].Length, 100);
  EXPECT_EQ(Column("hidden.db", "Hiddenname"), (std::vector<TValue>{S("abcdefghij"), S("xy")}));
}

// Shrinking Hiddenname to 4 characters cuts "abcdefghij" to "abcd" while "xy" fits unchanged. The
// record without Hiddenvalue stays Null after the string-to-memo change.
TEST_F(FieldUpdateTest, ChangedSizeOrKindAltersTheFieldKeepingData) {
  fu.ReadFields(FileOf("hidden"));
  fu.Items[1].Length = 4;          // Hiddenname: 50 -> 4 characters
  fu.Items[2].FieldType = ftMemo;  // Hiddenvalue: string -> memo
  fu.Items[2].Length = 240;
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_TRUE(errors.empty());
  TFieldUpdate check;
  check.ReadFields(FileOf("hidden"));
  EXPECT_EQ(check.Items[1].Length, 4);
  EXPECT_EQ(check.Items[2].FieldType, ftMemo);
  EXPECT_EQ(Column("hidden.db", "Hiddenname"), (std::vector<TValue>{S("abcd"), S("xy")}));
  EXPECT_EQ(Column("hidden.db", "Hiddenvalue"), (std::vector<TValue>{S("v"), Null}));
  EXPECT_EQ(Column("hidden.db", "Id"), (std::vector<TValue>{I(1), I(2)}));
  // The primary index survives the rebuild.
  TTable t;
  t.SetDatabaseName(Data());
  t.SetTableName("hidden.db");
  t.Open();
  // Appending a second record with Id 1 must fail on Post, which shows the key still holds after
  // the rebuild.
  t.Append();
  t.FieldByName("Id").SetAsInteger(1);
  EXPECT_THROW(t.Post(), EDatabaseError);
}

TEST_F(FieldUpdateTest, NameMatchIsCaseSensitive) {
  const int before = SchemaVersion("hidden");
  // Names match case-sensitively, so this item counts as a new field rather than the existing
  // Hiddenname.
  fu.Items = {{"hiddenname", ftString, 0, 50}};  // not "Hiddenname": an add, which the file refuses
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_EQ(errors, std::vector<TFieldUpdateError>{fueUpdateFailed});
  EXPECT_EQ(SchemaVersion("hidden"), before);
}

TEST_F(FieldUpdateTest, AFailureHalfWayLeavesTheFileAsItWas) {
  const int before = SchemaVersion("hidden");
  // The update is all or nothing: the unstorable middle item fails the whole call, one error is
  // raised, and the schema version and the three fields stay as they were.
  fu.Items = {{"First", ftString, 0, 10},
              {"When", ftDateTime, 0, 0},  // no stored type
              {"Last", ftString, 0, 10}};
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_EQ(errors, std::vector<TFieldUpdateError>{fueUpdateFailed});
  EXPECT_EQ(SchemaVersion("hidden"), before);
  TFieldUpdate check;
  check.ReadFields(FileOf("hidden"));
  EXPECT_EQ(check.Items.size(), 3u);
}

TEST_F(FieldUpdateTest, MissingFileTextTableAndHeldFile) {
  fu.Items = {{"X", ftInteger, 0, 0}};
  // ReadFields on a missing file reports fueFileNotFound and leaves Items untouched; UpdateFields
  // then reports the same error again.
  fu.ReadFields(Data() + "nosuch.db");
  EXPECT_EQ(fu.Items.size(), 1u);  // left as it was
  fu.UpdateFields(Data() + "nosuch.db");
  EXPECT_EQ(errors, (std::vector<TFieldUpdateError>{fueFileNotFound, fueFileNotFound}));

  errors.clear();
  // A text table cannot be restructured: the update fails, the file's content is unchanged, and
  // reading its fields gives fueReadFailed.
  std::ofstream(Data() + "prices.txt") << "a;b\n";
  fu.UpdateFields(Data() + "prices.txt");
  EXPECT_EQ(errors, std::vector<TFieldUpdateError>{fueUpdateFailed});
  std::ifstream in(Data() + "prices.txt");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "a;b");

  errors.clear();
  fu.ReadFields(Data() + "prices.txt");
  EXPECT_EQ(errors, std::vector<TFieldUpdateError>{fueReadFailed});

  errors.clear();
  // Holding hidden.db open through another table makes the restructure fail.
  TTable holder;
  holder.SetDatabaseName(Data());
  holder.SetTableName("hidden.db");
  holder.Open();
  fu.Items = {{"X", ftInteger, 0, 0}};
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_EQ(errors, std::vector<TFieldUpdateError>{fueUpdateFailed});
}

TEST_F(FieldUpdateTest, QuickStatusShowsProgressAndClearsTheLabel) {
  std::vector<int> bar;
  std::vector<std::string> label;
  // QuickProgress and QuickLabel are called only while QuickStatus is set. Two items give 0 and
  // 100, and the label gets each name followed by an empty string that clears it.
  fu.QuickProgress = [&](int p) { bar.push_back(p); };
  fu.QuickLabel = [&](const std::string& s) { label.push_back(s); };
  fu.Items = {{"A", ftInteger, 0, 0}, {"B", ftInteger, 0, 0}};
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_TRUE(bar.empty());  // QuickStatus off
  fu.QuickStatus = true;
  fu.UpdateFields(FileOf("hidden"));
  EXPECT_EQ(bar, (std::vector<int>{0, 100}));
  EXPECT_EQ(label, (std::vector<std::string>{"A", "B", ""}));
}

TEST(FieldUpdateLevels, ByExtension) {
  // The level is chosen by extension, ignoring case, and a name without an extension counts as
  // Paradox. EngineFieldType gives no kind for a type the level cannot store, and it stores
  // ftWideString as a Paradox String.
  EXPECT_EQ(TFieldUpdate::TableLevel("/x/options.DB"), TTableLevel::Paradox);
  EXPECT_EQ(TFieldUpdate::TableLevel("/x/options"), TTableLevel::Paradox);
  EXPECT_EQ(TFieldUpdate::TableLevel("/x/a.dbf"), TTableLevel::DBase);
  EXPECT_EQ(TFieldUpdate::TableLevel("/x/a.Txt"), TTableLevel::Text);
  EXPECT_FALSE(TFieldUpdate::EngineFieldType(TTableLevel::DBase, ftGraphic));
  EXPECT_FALSE(TFieldUpdate::EngineFieldType(TTableLevel::Paradox, ftDBaseOle));
  EXPECT_EQ(TFieldUpdate::EngineFieldType(TTableLevel::Paradox, ftWideString), TFieldKind::String);
}

}  // namespace
