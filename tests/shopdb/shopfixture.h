// A project folder in a temporary directory with the eighteen empty shop tables.
#pragma once

#include "common/globals.h"
#include "database/dataset.h"
#include "database/shoptables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class ShopFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vk-shopdb-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ProjectDir = root_ + "/";
    std::filesystem::create_directories(ProjectDataDir());
    CreateShopTableFiles(ProjectDataDir());
  }
  void TearDown() override {
    ProjectDir.clear();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::string Data() const { return ProjectDataDir(); }
  std::string FileOf(const std::string& stem) const { return Data() + stem + ".db"; }

  // Appends rows to a table file through a cursor of its own: {field, value} pairs.
  using Row = std::vector<std::pair<std::string, TValue>>;
  void Insert(const std::string& table, std::initializer_list<Row> rows) {
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName(table);
    t.Open();
    for (const Row& r : rows) {
      t.Append();
      for (const auto& [f, v] : r) t.FieldByName(f).SetValue(v);
      t.Post();
    }
    t.Close();
  }

  // The values of one field of every record of a table file, in natural order.
  std::vector<TValue> Column(const std::string& table, const std::string& field, const std::string& index = {}) {
    TTable t;
    t.SetDatabaseName(Data());
    t.SetTableName(table);
    t.SetIndexName(index);
    t.Open();
    std::vector<TValue> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).Value());
    t.Close();
    return out;
  }

  std::string root_;
};

inline TValue I(std::int64_t v) { return TValue{v}; }
inline TValue F(double v) { return TValue{v}; }
inline TValue S(const char* v) { return TValue{std::string(v)}; }
inline const TValue Null{};
