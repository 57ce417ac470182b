// A table file in a temporary folder and cursors on it, for the control tests.
#pragma once

#include "tests/support/fakeuiport.h"
#include "database/dataset.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>

// The items layout: eight fields of every kind the layer has, a primary index on Id and a second
// index on Name.
inline TTableDef ItemsDef() {
  TTableDef d;
  d.fileName = "items.db";
  d.fields = {{"Id", TFieldKind::Integer, 0},     {"Name", TFieldKind::String, 10}, {"Price", TFieldKind::Float, 0},
              {"Active", TFieldKind::Boolean, 0}, {"Info", TFieldKind::Memo, 240},  {"Pic", TFieldKind::Graphic, 0},
              {"Kind", TFieldKind::Integer, 0},   {"Grp", TFieldKind::Integer, 0}};
  d.indexes = {{"primary", {"Id"}, false, true, true}, {"indexname", {"Name"}, true, false, false}};
  return d;
}

inline TTableDef GroupsDef() {
  TTableDef d;
  d.fileName = "groups.db";
  d.fields = {{"Id", TFieldKind::Integer, 0}, {"Name", TFieldKind::String, 50}};
  d.indexes = {{"primary", {"Id"}, false, true, true}};
  return d;
}

// SetUp creates the items and groups files in a fresh temporary folder for each test. dir ends in
// "/" so file names can be appended to it.
class TableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    dir = tmp.path().toStdString() + "/";
    CreateTableFile(dir + "items.db", ItemsDef());
    CreateTableFile(dir + "groups.db", GroupsDef());
  }
  // An items cursor with a calculated field (Price * 2) and records 1..n named "Item<i>".
  std::unique_ptr<TTable> OpenItems(int n = 0, bool calc = true) {
    auto t = std::make_unique<TTable>("items");
    t->SetDatabaseName(dir);
    t->SetTableName("items.db");
    // A cursor with a calculated field must declare the file's fields itself before adding
    // "Double". Otherwise only the file's own fields are used.
    if (calc) {
      for (const auto& f : ItemsDef().fields) t->AddField(f);
      t->AddCalcField("Double");
      t->OnCalcFields = [](TTable& ds) {
        // calcCount is static, so it counts across every test of the process and is not reset by
        // the fixture.
        ++calcCount;
        ds.FieldByName("Double").SetAsFloat(ds.FieldByName("Price").AsFloat() * 2);
      };
    }
    t->Open();
    for (int i = 1; i <= n; ++i) {
      t->Append();
      t->FieldByName("Id").SetAsInteger(i);
      t->FieldByName("Name").SetAsString("Item" + std::to_string(i));
      // Record i costs i * 1.5; for i = 2 the price is 3.0 and Double is 6.0.
      t->FieldByName("Price").SetAsFloat(i * 1.5);
      t->Post();
    }
    // With n = 0 there is no record to move to.
    if (n) t->First();
    return t;
  }
  // name is both the cursor's name and the table file name, for example "tree.db".
  std::unique_ptr<TTable> OpenTable(const std::string& name) {
    auto t = std::make_unique<TTable>(name);
    t->SetDatabaseName(dir);
    t->SetTableName(name);
    t->Open();
    return t;
  }
  // What another cursor reads from the file for record `id`.
  TValue Stored(int id, const std::string& field) {
    auto t = OpenTable("items.db");
    // When no record has this id, the text "<missing>" comes back instead of a field value.
    if (!t->Locate("Id", TValue{std::int64_t{id}})) return TValue{std::string("<missing>")};
    return t->FieldByName(field).Value();
  }

  QTemporaryDir tmp;
  std::string dir;
  // The fake UI port records every message box, and the tests read it through calls and Boxes.
  TFakeUiPort ui;
  static inline int calcCount = 0;
};
