#include "database/shoptables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <strings.h>

namespace {

const TFieldDef* Find(const std::vector<TFieldDef>& fields, const std::string& name) {
  for (const TFieldDef& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

TEST(ShopTables, EighteenFilesNineteenComponentsInModuleOrder) {
  EXPECT_EQ(ShopTableDefs().size(), 18u);
  std::vector<std::string> names;
  for (const TShopComponent& c : ShopComponents()) names.push_back(c.name);
  const std::vector<std::string> expected = {
      "options",     "groups",      "items",       "itemsdiscount", "groupslook",
      "variantslist", "variants",   "content",     "am_discount",   "we_discount",
      "pr_discount", "dis_amount",  "dis_weight",  "dis_price",     "shipping",
      "attributs",   "hidden",      "ftp",         "images"};
  EXPECT_EQ(names, expected);
}

// Every component's stored fields exist in its file with the same kind and size, and
// every index a component opens with exists in that file.
TEST(ShopTables, ComponentsMatchTheirFiles) {
  for (const TShopComponent& c : ShopComponents()) {
    SCOPED_TRACE(c.name);
    const TTableDef& t = ShopTableDef(c.tableName);
    for (const TFieldDef& f : c.fields) {
      if (f.kind == TFieldKind::Calculated) {
        EXPECT_EQ(Find(t.fields, f.name), nullptr);
        continue;
      }
      const TFieldDef* stored = Find(t.fields, f.name);
      ASSERT_NE(stored, nullptr) << f.name;
      EXPECT_EQ(stored->kind, f.kind) << f.name;
      EXPECT_EQ(stored->size, f.size) << f.name;
    }
    if (!c.indexName.empty()) {
      EXPECT_TRUE(std::any_of(t.indexes.begin(), t.indexes.end(),
                              [&](const TIndexDef& i) { return SameName(i.name, c.indexName); }))
          << c.indexName;
    }
    for (const TIndexDef& i : t.indexes)
      for (const std::string& key : i.fields) EXPECT_NE(Find(t.fields, key), nullptr) << i.name;
  }
}

TEST(ShopTables, LookupIgnoresCaseAndExtension) {
  EXPECT_EQ(&ShopTableDef("groups"), &ShopTableDef("GROUPS.DB"));
  EXPECT_EQ(ShopTableDef("discountweight").fileName, "discountweight.DB");
  EXPECT_THROW(ShopTableDef("nosuch.db"), std::out_of_range);
  EXPECT_THROW(ShopComponent("Query"), std::out_of_range);
}

TEST(ShopTables, NarrowFields) {
  struct Case { const char* table; const char* field; int size; };
  for (const Case& c : {Case{"options", "Fon", 20}, Case{"options", "Fax", 20}, Case{"options", "BLZ", 20},
                        Case{"options", "Zip", 10}, Case{"options", "Stdcur", 4},
                        Case{"variantslist", "Subno", 20}}) {
    const TFieldDef* f = Find(ShopTableDef(c.table).fields, c.field);
    ASSERT_NE(f, nullptr) << c.field;
    EXPECT_EQ(f->size, c.size) << c.field;
  }
}

TEST(ShopTables, OptionsEndsWithTheFourteenUpgradeFields) {
  const auto& fields = ShopTableDef("options.DB").fields;
  const auto upgrade = OptionsUpgradeFields();
  ASSERT_EQ(upgrade.size(), 14u);
  EXPECT_EQ(upgrade.front().name, "EUUSTID");
  EXPECT_EQ(upgrade.back().name, "Kontoinhaber");
  ASSERT_GE(fields.size(), upgrade.size());
  for (std::size_t i = 0; i < upgrade.size(); ++i) {
    const TFieldDef& f = fields[fields.size() - upgrade.size() + i];
    EXPECT_EQ(f.name, upgrade[i].name);
    EXPECT_EQ(f.kind, upgrade[i].kind);
    EXPECT_EQ(f.size, upgrade[i].size);
  }
}

TEST(ShopTables, StoredDefinitionsOfVariants) {
  const TTableDef& v = ShopTableDef("variants.db");
  const TTableDef& vl = ShopTableDef("variantslist.DB");
  auto indexNames = [](const TTableDef& t) {
    std::set<std::string> s;
    for (const TIndexDef& i : t.indexes) {
      if (i.primary) {
        EXPECT_TRUE(i.unique);
        EXPECT_EQ(i.fields, std::vector<std::string>{"Id"});
        continue;
      }
      EXPECT_TRUE(i.caseInsensitive) << i.name;
      s.insert(i.name);
    }
    return s;
  };
  EXPECT_EQ(indexNames(v), (std::set<std::string>{"namei", "parenti"}));
  EXPECT_EQ(indexNames(vl), (std::set<std::string>{"namei", "subno1", "price_onei", "parenti"}));
  ASSERT_EQ(vl.fields.size(), 5u);
  EXPECT_EQ(vl.fields[2].name, "Subno");
  EXPECT_EQ(vl.fields[3].kind, TFieldKind::Float);
}

TEST(ShopTables, ContentKeepsIdLastAndFtpHasNoId) {
  EXPECT_EQ(ShopTableDef("content").fields.back().name, "Id");
  const TTableDef& ftp = ShopTableDef("ftp");
  EXPECT_EQ(Find(ftp.fields, "Id"), nullptr);
  EXPECT_TRUE(ftp.indexes.empty());
}
