/*
 * Checks the static shop schema against itself. There are three lists: the table files from
 * ShopTableDefs, the components from ShopComponents that open cursors on those files, and the
 * generation run's copies from ShopBuildCopies. Each component or copy names a file, which is
 * resolved through ShopTableDef. Its fields, indexes and masters must then agree with that file's
 * definition. Further tests pin the lookup rules and individual field sizes, the order of the
 * options upgrade fields, and the indexes of the variants tables.
 */
#include "common/asciicase.h"
#include "database/shoptables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Performs an exact, case-sensitive linear search and returns a pointer into the given vector, or
// nullptr when nothing matches; if a name occurs twice, the first occurrence wins.
const TFieldDef* Find(const std::vector<TFieldDef>& fields, const std::string& name) {
  for (const TFieldDef& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

// With nineteen components over eighteen files, at least one file must be opened by two
// components; FilesFollowTheComponents checks which one may carry indexes.
TEST(ShopTables, EighteenFilesNineteenComponentsInModuleOrder) {
  EXPECT_EQ(ShopTableDefs().size(), 18u);
  std::vector<std::string> names;
  for (const TShopComponent& c : ShopComponents()) names.push_back(c.name);
  const std::vector<std::string> expected = {"options",      "groups",     "items",      "itemsdiscount", "groupslook",
                                             "variantslist", "variants",   "content",    "am_discount",   "we_discount",
                                             "pr_discount",  "dis_amount", "dis_weight", "dis_price",     "shipping",
                                             "attributs",    "hidden",     "ftp",        "images"};
  EXPECT_EQ(names, expected);
}

// Every component's stored fields exist in its file with the same kind and size, and
// every index a component opens with exists in that file.
TEST(ShopTables, ComponentsMatchTheirFiles) {
  for (const TShopComponent& c : ShopComponents()) {
    SCOPED_TRACE(c.name);
    const TTableDef& t = ShopTableDef(c.tableName);
    for (const TFieldDef& f : c.fields) {
      // A calculated field exists only on the component, so finding it in the file would mean a
      // stored column was declared calculated by mistake.
      if (f.kind == TFieldKind::Calculated) {
        EXPECT_EQ(Find(t.fields, f.name), nullptr);
        continue;
      }
      const TFieldDef* stored = Find(t.fields, f.name);
      // ASSERT leaves the whole test at the first missing field, because the dereferences below
      // would otherwise read through a null pointer.
      ASSERT_NE(stored, nullptr) << f.name;
      EXPECT_EQ(stored->kind, f.kind) << f.name;
      EXPECT_EQ(stored->size, f.size) << f.name;
    }
    // An empty indexName means the component opens in natural order, so there is nothing to look
    // up; otherwise the name is matched ignoring ASCII case.
    if (!c.indexName.empty()) {
      EXPECT_TRUE(std::any_of(t.indexes.begin(), t.indexes.end(), [&](const TIndexDef& i) {
        return AsciiIEquals(i.name, c.indexName);
      })) << c.indexName;
    }
    // Every key field of every index must be a stored field of the same file.
    for (const TIndexDef& i : t.indexes)
      for (const std::string& key : i.fields) EXPECT_NE(Find(t.fields, key), nullptr) << i.name;
  }
}

// The table files are the components' files, each once, in the module's order, with
// the indexes of the file's first component.
TEST(ShopTables, FilesFollowTheComponents) {
  std::vector<std::string> files;
  for (const TShopComponent& c : ShopComponents()) {
    const std::string stem = TableStem(c.tableName);
    // A stem is recorded only on its first appearance, which keeps the components' order. For
    // example, options comes first among the components and so must come first among the files.
    if (std::find(files.begin(), files.end(), stem) == files.end())
      files.push_back(stem);
    else  // a second cursor on a file: its indexes would be lost
      EXPECT_TRUE(c.indexes.empty()) << c.name;
  }
  std::vector<std::string> defs;
  for (const TTableDef& t : ShopTableDefs()) defs.push_back(TableStem(t.fileName));
  // ShopTableDefs must list exactly these stems in exactly this order, so adding a component that
  // uses a new file also fixes that file's position.
  EXPECT_EQ(defs, files);
}

// The generation run's copies: the names templates use, the files they read and the
// run's order (data names in templates are matched against the copies in this order).
TEST(ShopTables, BuildCopiesInRunOrder) {
  struct Copy {
    const char* name;
    const char* file;
    const char* index;
    const char* master;
    std::vector<std::string> calc;
  };
  // Price_two is the one calculated field shared by several copies.
  const std::vector<std::string> price = {"Price_two"};
  // The copy's name and its file can differ, as with "dispatcham" reading dispatchamount through
  // Fromindex; templates see only the name.
  const Copy expected[] = {
      {"groups", "groups", "indexindex", "", {"show", "items"}},
      {"items", "items", "", "", price},
      {"itemsdiscount", "itemsdiscount", "parenti", "items", {}},
      {"variants", "variants", "parenti", "items", {}},
      {"variantslist", "variantslist", "parenti", "variants", price},
      {"images", "images", "parentindex", "items", {}},
      {"shipping", "shipping", "", "", price},
      {"dispatcham", "dispatchamount", "Fromindex", "", price},
      {"dispatchwe", "dispatchweight", "Fromindex", "", price},
      {"dispatchpr", "dispatchprice", "Fromindex", "", price},
      {"discountam", "discountamount", "fromindex", "", {}},
      {"discountwe", "discountweight", "fromindex", "", {}},
      {"discountpr", "discountprice", "fromindex", "", {}},
      {"options", "options", "", "", {"Dispatchprice_two"}},
      {"content", "content", "", "", {}},
      {"attributs", "attributs", "", "", {}},
      {"hidden", "hidden", "", "", {}},
  };
  const std::vector<TBuildCopy>& copies = ShopBuildCopies();
  // The size is asserted first because the loop indexes expected by the position in copies.
  ASSERT_EQ(copies.size(), std::size(expected));
  // Holds the names of the copies already seen, in run order. It is used to check that each master
  // precedes its details, and insert().second turns false on a repeated name.
  std::set<std::string> before;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const TBuildCopy& c = copies[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, expected[i].name);
    EXPECT_EQ(TableStem(c.tableName), expected[i].file);
    EXPECT_EQ(c.indexName, expected[i].index);
    EXPECT_EQ(c.master, expected[i].master);
    EXPECT_EQ(c.calcFields, expected[i].calc);
    // Only groups is written by the run: its calculated fields ask the query.
    EXPECT_EQ(c.readOnly, c.name != "groups");

    const TTableDef& t = ShopTableDef(c.tableName);
    if (!c.indexName.empty())
      EXPECT_TRUE(std::any_of(t.indexes.begin(), t.indexes.end(),
                              [&](const TIndexDef& x) { return AsciiIEquals(x.name, c.indexName); }));
    // A copy's calculated fields must not be stored in its file.
    for (const std::string& calc : c.calcFields) EXPECT_EQ(Find(t.fields, calc), nullptr) << calc;
    if (!c.master.empty()) {
      // A master opens before its details and links its Id to their Parent.
      EXPECT_TRUE(before.count(c.master)) << c.master;
      // The detail file needs a Parent field for the master's Id to link to.
      EXPECT_NE(Find(t.fields, "Parent"), nullptr);
    }
    EXPECT_TRUE(before.insert(c.name).second) << "named twice";
  }
}

TEST(ShopTables, LookupIgnoresCaseAndExtension) {
  // Both spellings must resolve to the very same definition object, so the comparison is between
  // addresses.
  EXPECT_EQ(&ShopTableDef("groups"), &ShopTableDef("GROUPS.DB"));
  EXPECT_EQ(ShopTableDef("discountweight").fileName, "discountweight.DB");
  // An unknown name throws rather than returning a default definition; the same holds for
  // ShopComponent.
  EXPECT_THROW(ShopTableDef("nosuch.db"), std::out_of_range);
  EXPECT_THROW(ShopComponent("Query"), std::out_of_range);
}

TEST(ShopTables, NarrowFields) {
  struct Case {
    const char* table;
    const char* field;
    int size;
  };
  for (const Case& c : {Case{"options", "Fon", 20}, Case{"options", "Fax", 20}, Case{"options", "BLZ", 20},
                        Case{"options", "Zip", 10}, Case{"options", "Stdcur", 4}, Case{"variantslist", "Subno", 20}}) {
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
  // Asserted first so that fields.size() - upgrade.size() cannot wrap around as unsigned. With N
  // fields, upgrade[0] is compared with fields[N-14].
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
  // Checks that the primary index is unique on Id alone and then leaves it out; every other index
  // must be case-insensitive, and their names are returned for comparison as a set.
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
  // The size is asserted before the positional checks on the third and fourth fields.
  ASSERT_EQ(vl.fields.size(), 5u);
  EXPECT_EQ(vl.fields[2].name, "Subno");
  EXPECT_EQ(vl.fields[3].kind, TFieldKind::Float);
}

TEST(ShopTables, ContentKeepsIdLastAndFtpHasNoId) {
  EXPECT_EQ(ShopTableDef("content").fields.back().name, "Id");
  const TTableDef& ftp = ShopTableDef("ftp");
  EXPECT_EQ(Find(ftp.fields, "Id"), nullptr);
  // With no Id field, ftp has no primary key and no indexes at all.
  EXPECT_TRUE(ftp.indexes.empty());
}
