#include "database/sqliteconn.h"
#include "database/sqlitecore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include <string>
#include <utility>

using vkdb::SqliteConn;

namespace {

class SqliteConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath("t.db").toStdString();
    SqliteConn db(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.Ok()) << db.Error();
    ASSERT_EQ(Exec(db, "CREATE TABLE t (a INTEGER); INSERT INTO t VALUES (1), (2)"), SQLITE_OK);
  }

  static int Exec(const SqliteConn& db, const char* sql) {
    return sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
  }

  // Whether another connection can take the file for itself: no other connection
  // (open statement, open transaction) holds a lock on it.
  bool FileFree() const {
    SqliteConn other(path_, SQLITE_OPEN_READWRITE);
    const bool free = Exec(other, "BEGIN EXCLUSIVE") == SQLITE_OK;
    Exec(other, "ROLLBACK");
    return free;
  }

  QTemporaryDir dir_;
  std::string path_;
};

TEST_F(SqliteConnTest, OpensWithTheGivenFlagsAndSaysWhyNot) {
  SqliteConn rw(path_, SQLITE_OPEN_READWRITE);
  EXPECT_TRUE(rw.Ok());
  EXPECT_EQ(Exec(rw, "INSERT INTO t VALUES (3)"), SQLITE_OK);

  SqliteConn ro(path_, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(ro.Ok());
  EXPECT_EQ(Exec(ro, "INSERT INTO t VALUES (4)"), SQLITE_READONLY);
  EXPECT_NE(ro.Error().find("readonly"), std::string::npos) << ro.Error();

  // Without SQLITE_OPEN_CREATE a missing file is not made; the handle stays for the reason.
  const std::string missing = dir_.filePath("missing.db").toStdString();
  SqliteConn none(missing, SQLITE_OPEN_READWRITE);
  EXPECT_FALSE(none.Ok());
  EXPECT_NE(none.Error().find("unable to open"), std::string::npos) << none.Error();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(missing)));

  SqliteConn empty;
  EXPECT_FALSE(empty.Ok());
  EXPECT_EQ(empty.get(), nullptr);
}

TEST_F(SqliteConnTest, ClosesOnScopeExitAndOnClose) {
  {
    SqliteConn db(path_, SQLITE_OPEN_READWRITE);
    ASSERT_EQ(Exec(db, "BEGIN IMMEDIATE"), SQLITE_OK);
    EXPECT_FALSE(FileFree());
  }  // the open transaction goes with the connection
  EXPECT_TRUE(FileFree());

  SqliteConn db(path_, SQLITE_OPEN_READWRITE);
  ASSERT_EQ(Exec(db, "BEGIN IMMEDIATE"), SQLITE_OK);
  db.Close();
  EXPECT_EQ(db.get(), nullptr);
  EXPECT_TRUE(FileFree());
  db.Close();  // twice is harmless
}

// A statement still open keeps its connection (and its read lock) until it is
// finalized, then both go: the connection neither leaks nor vanishes under it.
TEST_F(SqliteConnTest, AStatementLeftOpenKeepsTheConnectionUntilItIsFinalized) {
  SqliteConn db(path_, SQLITE_OPEN_READWRITE);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT a FROM t ORDER BY a", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  db.Close();
  EXPECT_FALSE(FileFree());
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  sqlite3_finalize(st);
  EXPECT_TRUE(FileFree());
}

TEST_F(SqliteConnTest, MovesHandOverTheOneConnection) {
  SqliteConn a(path_, SQLITE_OPEN_READWRITE);
  ASSERT_EQ(Exec(a, "BEGIN IMMEDIATE"), SQLITE_OK);
  sqlite3* handle = a.get();
  SqliteConn b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), handle);
  EXPECT_FALSE(FileFree()) << "the move must not close it";

  SqliteConn c(path_, SQLITE_OPEN_READONLY);
  b = std::move(c);  // the connection with the transaction is closed
  EXPECT_TRUE(FileFree());
  EXPECT_TRUE(b.Ok());
  b = std::move(b);
  EXPECT_TRUE(b.Ok());
  EXPECT_EQ(Exec(b, "SELECT count(*) FROM t"), SQLITE_OK);
}

}  // namespace

// The registry's key of a table file: the lexical normal form of its absolute path,
// whether it is taken the quick way (paths already in that form) or worked out.
TEST(CanonicalPath, IsTheLexicalNormalFormOfTheAbsolutePath) {
  for (const char* p :
       {"/a/b/c.db", "/a//b/c.db", "/a/./b.db", "/a/../b.db", "/a/b/", "/a/.hidden/b.db", "/a/..x/b.db", "/a/b..",
        "/a/b/.", "/a/b/..", "/.", "/", "//a", "relative/x.db", "./x.db", "../x.db", "/a/b/c.DB"}) {
    const std::string want = std::filesystem::absolute(p).lexically_normal().string();
    EXPECT_EQ(vkdb::CanonicalPath(p), want) << p;
  }
}
