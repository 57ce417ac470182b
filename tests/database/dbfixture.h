// Shared fixture of the dataset layer tests: a temporary data folder with real table
// files, and plain SQLite access to look at them from outside the layer.
#pragma once

#include "database/dataset.h"
#include "database/sqliteconn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

class DbTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_;
  std::string folder_;

  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("vkdb_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    folder_ = dir_.string() + "/";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // An article-like table: Id, Name(10), Parent, Group1, Price, Flag, Info memo, Pic graphic.
  static TTableDef ItemsDef(const std::string& file = "items.DB") {
    TTableDef d;
    d.fileName = file;
    d.fields = {
        {"Id", TFieldKind::Integer, 0},     {"Name", TFieldKind::String, 10}, {"Parent", TFieldKind::Integer, 0},
        {"Group1", TFieldKind::Integer, 0}, {"Price", TFieldKind::Float, 0},  {"Info", TFieldKind::Memo, 240},
        {"Pic", TFieldKind::Graphic, 0},    {"Flag", TFieldKind::Boolean, 0}, {"Small", TFieldKind::Smallint, 0}};
    d.indexes = {{"", {"Id"}, false, true, true},
                 {"indexname", {"Name"}, true, false, false},
                 {"parenti", {"Parent"}, false, false, false}};
    return d;
  }

  std::string Path(const std::string& file) const { return folder_ + file; }

  void Make(const std::string& file, const TTableDef& def) { CreateTableFile(Path(file), def); }

  // Rows as (Id, Name, Parent, Group1, Price) through the layer's own table.
  struct Row {
    int id;
    std::string name;
    std::optional<int> parent;
    std::optional<int> group1;
    double price = 0;
  };
  void Fill(const std::string& file, const std::vector<Row>& rows) {
    TTable t;
    t.SetDatabaseName(folder_);
    t.SetTableName(file);
    t.Open();
    for (const Row& r : rows) {
      t.Append();
      t.FieldByName("Id").SetAsInteger(r.id);
      t.FieldByName("Name").SetAsString(r.name);
      if (r.parent) t.FieldByName("Parent").SetAsInteger(*r.parent);
      if (r.group1) t.FieldByName("Group1").SetAsInteger(*r.group1);
      t.FieldByName("Price").SetAsFloat(r.price);
      t.Post();
    }
  }

  // One column of a plain SQL query on a table file, as text ("NULL" for null).
  std::vector<std::string> Sql(const std::string& file, const std::string& sql) {
    std::vector<std::string> out;
    vkdb::SqliteConn db(Path(file), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(db.Ok()) << db.Error();
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr), SQLITE_OK) << db.Error();
    while (st && sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    sqlite3_finalize(st);
    return out;
  }

  // The Ids of a table in its current order and view, leaving it on its last record.
  static std::vector<int> Ids(TTable& t) {
    std::vector<int> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(static_cast<int>(t.FieldByName("Id").AsInteger()));
    return out;
  }

  void OpenTable(TTable& t, const std::string& file) {
    t.SetDatabaseName(folder_);
    t.SetTableName(file);
    t.Open();
  }
};
