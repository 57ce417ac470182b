/*
 * Tests TTablePack, which packs an open table file in place. Point only names the file; the tests
 * open the packer themselves, because packing a closed table is refused. The happy path checks
 * three things: the file shrinks, the rows survive, and index order is unchanged. The error paths
 * map codes to exception classes through CheckResult: a file held by another cursor, a text table,
 * and CheckResult's raw codes and messages. ProbePack exposes the protected last-error details so
 * that message building can be driven directly.
 */
#include "database/tablepack.h"

#include "tests/support/fakeuiport.h"
#include "shopfixture.h"

#include <filesystem>
#include <typeinfo>

namespace {

class TablePackTest : public ShopFolder {
 protected:
  void Point(TTablePack& p, const std::string& table) {
    p.SetDatabaseName(Data());
    p.SetTableName(table);
  }
};

TEST_F(TablePackTest, ClosedTableIsRefused) {
  TTablePack p;
  Point(p, "items.DB");
  try {
    p.PackTable();
    FAIL();
  } catch (const EPackError& e) {
    // typeid requires the exact base class EPackError, not one of its subclasses.
    EXPECT_EQ(typeid(e), typeid(EPackError));
    EXPECT_STREQ(e.what(), "Table must be opened to be packed");
  }
}

TEST_F(TablePackTest, ShrinksTheFileAndKeepsIndexOrder) {
  {
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName("items.DB");
    t.Open();
    // Each row carries a 20000-byte picture, so the 108 rows deleted below leave enough dead space
    // to make shrinking measurable.
    const std::string picture(20000, 'p');
    for (int i = 1; i <= 120; ++i) {
      t.Append();
      t.FieldByName("Id").SetAsInteger(i);
      // Multiplying by 37 scrambles the names. Among the kept rows, i=120 gives "Artikel 0", so
      // index order differs from append order.
      t.FieldByName("Name").SetAsString("Artikel " + std::to_string((i * 37) % 120));
      t.FieldByName("Image").SetAsBytes(picture);
      t.Post();
    }
    t.First();
    // The cursor advances only when a row is kept, so the loop relies on Delete leaving the cursor
    // on the following record.
    while (!t.Eof()) {
      if (t.FieldByName("Id").AsInteger() % 10 != 0)
        t.Delete();
      else
        t.Next();
    }
    t.Close();
  }
  const auto before = std::filesystem::file_size(FileOf("items"));
  // The index order is captured before packing so that it can be compared with the order
  // afterwards.
  const auto order = Column("items.DB", "Name", "indexname");
  ASSERT_EQ(order.size(), 12u);

  TTablePack p;
  Point(p, "items.DB");
  p.Open();
  EXPECT_EQ(p.TableTypeName(), "PARADOX");
  p.PackTable();
  EXPECT_TRUE(p.Active());
  EXPECT_EQ(p.RecordCount(), 12);
  p.Close();

  EXPECT_LT(std::filesystem::file_size(FileOf("items")), before / 4);
  EXPECT_EQ(Column("items.DB", "Name", "indexname"), order);
  // Opening with the index name in capitals must give the same order.
  EXPECT_EQ(Column("items.DB", "Name", "INDEXNAME"), order);
}

TEST_F(TablePackTest, HeldFileIsRefusedAndThePackerStaysClosed) {
  TTable holder;
  holder.SetDatabaseName(Data());
  holder.SetTableName("groups.DB");
  // The open holder denies the packer exclusive access, which raises code 10253.
  holder.Open();
  TTablePack p;
  TFakeUiPort ui;
  Point(p, "groups.db");
  p.Open();
  try {
    p.PackTable();
    FAIL();
  } catch (const EPack_NeedExclAccess& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Table Pack Error: 10253.  ", 0), 0u) << e.what();
  }
  // A failed pack leaves the packer closed and beeps once through the UI port, which the fake port
  // installed here records.
  EXPECT_FALSE(p.Active());
  EXPECT_EQ(ui.CallsOf("Beep").size(), 1u);
  holder.Close();
  // Once the holder has closed, the same packer can be reopened and pack successfully.
  p.Open();
  p.PackTable();
  EXPECT_TRUE(p.Active());
}

TEST_F(TablePackTest, TextTableIsOfTheWrongType) {
  // The hidden table's fields are reused for a .txt file, which opens under the ASCIIDRV driver
  // that the packer refuses.
  TTableDef def = ShopTableDef("hidden");
  def.fileName = "prices.txt";
  CreateTableFile(Data() + "prices.txt", def);
  TTablePack p;
  Point(p, "prices.txt");
  p.Open();
  try {
    p.PackTable();
    FAIL();
  } catch (const EPack_IncorrectTblType& e) {
    EXPECT_STREQ(e.what(), "Incorrect table type: ASCIIDRV");
  }
}

class ProbePack : public TTablePack {
 public:
  void SetLast(TPackErrorInfo info) { lastError_ = std::move(info); }
};

// Returns true only when CheckResult throws an exception whose dynamic type is exactly E; it
// returns false when nothing is thrown.
template <class E>
bool Raises(ProbePack& p, std::uint16_t code) {
  try {
    p.CheckResult(code);
  } catch (const EPackError& e) {
    return typeid(e) == typeid(E);
  }
  return false;
}

TEST(TablePackCodes, EachCodeRaisesItsException) {
  ProbePack p;
  EXPECT_NO_THROW(p.CheckResult(0));
  EXPECT_TRUE(Raises<EPack_NoConfigFile>(p, 8452));
  EXPECT_TRUE(Raises<EPack_DBLimit>(p, 9489));
  EXPECT_TRUE(Raises<EPack_InvalidParam>(p, 9986));
  EXPECT_TRUE(Raises<EPack_InvalidHndl>(p, 9990));
  EXPECT_TRUE(Raises<EPack_UnknownTblType>(p, 9991));
  EXPECT_TRUE(Raises<EPack_UnknownDB>(p, 10014));
  EXPECT_TRUE(Raises<EPack_NoSuchTable>(p, 10024));
  EXPECT_TRUE(Raises<EPack_NeedExclAccess>(p, 10253));
  EXPECT_TRUE(Raises<EPack_NotSupported>(p, 12289));
  EXPECT_TRUE(Raises<EPack_InvalidDBSpec>(p, 12545));
  // A code with no class of its own falls back to the base EPackError.
  EXPECT_TRUE(Raises<EPackError>(p, 11));
}

TEST(TablePackCodes, MessageFromDetailsOrFromTheCodesText) {
  ProbePack p;
  auto message = [&](std::uint16_t code) {
    try {
      p.CheckResult(code);
    } catch (const EPackError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(9986), "Table Pack Error: 9986.  " + TTablePack::CodeText(9986));
  // The stored details carry code 10024, so they shape only the message for 10024; the next call
  // for 9986 falls back to CodeText.
  p.SetLast({10024, "Not found", {"", "a.db", "", "b"}});
  EXPECT_EQ(message(10024), "Table Pack Error: 10024.  Not found    a.db  b");
  EXPECT_EQ(message(9986), "Table Pack Error: 9986.  " + TTablePack::CodeText(9986));
}

}  // namespace
