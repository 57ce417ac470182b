/*
 * Builds the shop's fixed table descriptions once per process: the data module's components
 * (declared fields, indexes, display formats, record rules), the generation run's copies, and the
 * table-file definitions derived from the components. BuildTables walks ShopComponents in order
 * and keeps only the first component per file stem. It keeps the fields whose kind IsStoredKind
 * accepts and puts a primary index on Id ahead of the component's own indexes. Each list lives in
 * a function-local static filled on first call. Lookups search these lists linearly and throw
 * std::out_of_range on no match.
 */
#include "database/shoptables.h"

#include "common/asciicase.h"
#include "database/dataset.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Field-definition shorthands in {name, kind, size} order: only Str takes its size from the
// caller, Memo always gets 240 and every other kind 0.
TFieldDef Str(const char* name, int size) { return {name, TFieldKind::String, size}; }
TFieldDef Int(const char* name) { return {name, TFieldKind::Integer, 0}; }
TFieldDef Short(const char* name) { return {name, TFieldKind::Smallint, 0}; }
TFieldDef Flt(const char* name) { return {name, TFieldKind::Float, 0}; }
TFieldDef Bool(const char* name) { return {name, TFieldKind::Boolean, 0}; }
TFieldDef Memo(const char* name) { return {name, TFieldKind::Memo, 240}; }
TFieldDef Pic(const char* name) { return {name, TFieldKind::Graphic, 0}; }
TFieldDef Calc(const char* name) { return {name, TFieldKind::Calculated, 0}; }

// The index a table gets when it has an Id field: empty name, key Id, case-sensitive, with both
// trailing flags set where Index and Lookup leave them false.
TIndexDef Primary() { return {"", {"Id"}, false, true, true}; }
TIndexDef Index(const char* name, const char* field, bool caseInsensitive = false) {
  return {name, {field}, caseInsensitive, false, false};
}

// Named after its field in ASCII lower case ("Group1" gives "group1") and flagged lookup;
// AddLookupIndexes in sqlitecore matches exactly these flagged indexes by name, ignoring case, to
// add them to files that lack them.
TIndexDef Lookup(const char* field) {
  TIndexDef i{AsciiLower(field), {field}, false, false, false};
  i.lookup = true;
  return i;
}

// The options fields in file order; there is no Id among them, so BuildTables gives options no
// primary index.
std::vector<TFieldDef> OptionsFields() {
  std::vector<TFieldDef> f = {
      Str("Company", 50),    Str("Name", 50),
      Str("Forname", 50),    Str("Adress1", 50),
      Str("Adress2", 50),    Str("Adress3", 50),
      Str("Zip", 10),        Str("Town", 50),
      Str("Country", 50),    Str("Fon", 20),
      Str("Fax", 20),        Str("Supportmail", 50),
      Str("Ordermail", 50),  Str("Internet", 150),
      Pic("Logo_small"),     Pic("Logo_big"),
      Bool("Backup"),        Flt("Tax"),
      Bool("Shownet"),       Flt("Dispatchprice_one"),
      Bool("Dispatch"),      Flt("Dispatchtax"),
      Str("Startname", 50),  Int("Maxitems"),
      Memo("Policy"),        Calc("dispatchprice_two"),
      Int("Maxthumbheight"), Int("Maximgheight"),
      Int("Maximgwidth"),    Int("Maxthumbwidth"),
      Str("Stdcur", 4),      Bool("Showthumb"),
      Bool("Thumbtopic"),    Bool("Pictothumb"),
      Int("Howtosend"),      Str("Skript", 100),
      Str("Homelink", 50),   Short("Linktarget"),
  };
  // Appended after the base fields, so the layout ends with the fourteen fields
  // OptionsUpgradeFields returns, in its order.
  for (const TFieldDef& d : OptionsUpgradeFields()) f.push_back(d);
  return f;
}

// Record rules by what they do.
TRecordRules Numbered() {
  TRecordRules r;
  r.newId = true;
  return r;
}
// Takes the rules to extend, so helpers nest: Under("items", Numbered()) yields newId set and
// owner "items".
TRecordRules Under(const char* owner, TRecordRules r = {}) {
  r.owner = owner;
  return r;
}
// Sets both tax flags together, on top of whatever rules are passed in.
TRecordRules PricedAtOwnRate(TRecordRules r = {}) {
  r.shopTaxRate = true;
  r.priceFromTax = true;
  return r;
}

// The order here is the data module's order and decides which component defines a shared file:
// BuildTables keeps the first one per stem, so groups must stay ahead of groupslook or the groups
// file would lose its indexindex index.
std::vector<TShopComponent> BuildComponents() {
  const std::vector<TFieldDef> groupFields = {Int("Id"),    Int("Parent"), Str("Name", 50),
                                              Int("Level"), Memo("Info"),  Int("Sindex")};
  // The shipping costs by quantity, weight and order value and the shipping kinds.
  const TRecordRules kShippingRates = PricedAtOwnRate(Numbered());
  std::vector<TShopComponent> c;
  // No rules, no named index and no opening index: options is read in natural order.
  c.push_back({"options", "options.DB", "", OptionsFields(), {}, {}, {}});
  c.push_back({"groups", "groups.DB", "indexindex", groupFields, {Index("indexindex", "Sindex")}, {}, Numbered()});
  // Priced but not Numbered: unlike the other priced components, these rules give a new item no
  // next Id.
  c.push_back(
      {"items",
       "items.DB",
       "",
       {Int("Id"),      Str("Name", 50),       Int("Parent"),     Int("Group1"),
        Int("Group2"),  Str("Subtitle", 100),  Flt("Price_one"),  Calc("price_two"),
        Flt("Tax"),     Memo("Info"),          Pic("Thumb"),      Pic("Image"),
        Bool("Symbol"), Str("Pricetext", 100), Memo("Shortinfo"), Int("Attribut"),
        Bool("Input"),  Bool("Startpage"),     Str("Itemno", 50), Flt("Weight")},
       {Index("indexname", "Name", true), Index("indexno", "Itemno", true), Index("indexprice_one", "Price_one"),
        // The group filters ask for these: a group's articles without reading all.
        Lookup("Parent"), Lookup("Group1"), Lookup("Group2")},
       {{"Weight", "0.00"}},
       PricedAtOwnRate()});
  c.push_back({"itemsdiscount",
               "itemsdiscount.db",
               "parenti",
               {Int("Id"), Flt("Percent"), Int("Parent"), Int("Fromamount")},
               {Index("parenti", "Parent")},
               {},
               Under("items", Numbered())});
  // A second, narrower view of the groups file with no indexes; BuildTables skips it, so the file
  // layout comes from the groups entry alone.
  c.push_back({"groupslook", "groups.db", "", {Int("Id"), Int("Parent"), Str("Name", 50)}, {}, {}, {}});
  c.push_back({"variantslist",
               "variantslist.DB",
               "parenti",
               {Int("Id"), Str("Name", 50), Str("Subno", 20), Flt("Price_one"), Int("Parent"), Calc("price_two")},
               {Index("namei", "Name", true), Index("subno1", "Subno", true), Index("price_onei", "Price_one", true),
                Index("parenti", "Parent", true)},
               {},
               Under("variants", Numbered())});
  // Its Parent follows items, yet without Numbered its rules assign no next Id.
  c.push_back({"variants",
               "variants.db",
               "parenti",
               {Int("Id"), Str("Name", 50), Int("Parent")},
               {Index("namei", "Name", true), Index("parenti", "Parent", true)},
               {},
               Under("items")});
  // Id is the last field here; HasField finds it by name regardless of position, so content still
  // gets the primary index.
  c.push_back({"content", "content.db", "", {Str("Name", 50), Memo("Text"), Int("Id")}, {}, {}, Numbered()});
  c.push_back({"am_discount",
               "discountamount.db",
               "fromindex",
               {Int("Id"), Int("Fromamount"), Flt("Percent")},
               {Index("fromindex", "Fromamount")},
               {},
               Numbered()});
  c.push_back({"we_discount",
               "discountweight.DB",
               "fromindex",
               {Int("Id"), Flt("Fromweight"), Flt("Percent")},
               {Index("fromindex", "Fromweight")},
               {},
               Numbered()});
  c.push_back({"pr_discount",
               "discountprice.DB",
               "fromindex",
               {Int("Id"), Flt("Fromprice"), Flt("Percent")},
               {Index("fromindex", "Fromprice")},
               {},
               Numbered()});
  // The dispatch files name their index "Fromindex" while the discount files above use
  // "fromindex"; components and copies must use the spelling their own entry gives.
  c.push_back({"dis_amount",
               "dispatchamount.db",
               "Fromindex",
               {Int("Id"), Int("Fromamount"), Flt("Price_one"), Flt("Tax"), Calc("price_two")},
               {Index("Fromindex", "Fromamount")},
               {},
               kShippingRates});
  c.push_back({"dis_weight",
               "dispatchweight.DB",
               "Fromindex",
               {Int("Id"), Flt("Fromweight"), Flt("Price_one"), Flt("Tax"), Calc("price_two")},
               {Index("Fromindex", "Fromweight")},
               {{"Price_one", "0.00"}, {"Tax", "0.00"}, {"price_two", "0.00"}},
               kShippingRates});
  c.push_back({"dis_price",
               "dispatchprice.DB",
               "Fromindex",
               {Int("Id"), Flt("Fromprice"), Flt("Price_one"), Flt("Tax"), Calc("price_two")},
               {Index("Fromindex", "Fromprice")},
               {},
               kShippingRates});
  c.push_back({"shipping",
               "shipping.db",
               "",
               {Int("Id"), Str("Name", 50), Flt("Price_one"), Flt("Tax"), Str("Text", 50), Calc("price_two")},
               {},
               {},
               kShippingRates});
  c.push_back({"attributs",
               "attributs.db",
               "",
               {Int("Id"), Pic("Thumb"), Str("Text", 100)},
               {Index("texti", "Text", true)},
               {},
               Numbered()});
  c.push_back(
      {"hidden", "hidden.db", "", {Int("Id"), Str("Hiddenname", 50), Str("Hiddenvalue", 50)}, {}, {}, Numbered()});
  // No Id field, so no primary index and no rules; CreateShopTableFiles gives this file owner-only
  // permissions.
  c.push_back({"ftp",
               "ftp.db",
               "",
               {Str("Host", 100), Int("Port"), Str("Username", 100), Str("Password", 100), Str("Proxy", 100),
                Str("Proxypassword", 100), Str("Proxyusername", 100), Bool("Passiv"), Str("Directory", 100)},
               {},
               {},
               {}});
  c.push_back({"images",
               "images.db",
               "",
               {Int("Id"), Int("Parent"), Pic("Image"), Str("Text", 50)},
               {Index("parentindex", "Parent")},
               {},
               Under("items", Numbered())});
  return c;
}

// Seventeen copies; every copy with a master comes after it (items before itemsdiscount, variants
// and images; variants before variantslist). Copy names differ from component names (dispatcham
// against dis_amount), and table names mostly omit the extension, which ShopTableDef's stem match
// allows.
std::vector<TBuildCopy> BuildCopies() {
  // The calculated field shared by the six priced copies.
  const std::vector<std::string> price = {"Price_two"};
  return {
      {"groups", "groups.DB", "indexindex", "", false, {"show", "items"}},
      {"items", "items.DB", "", "", true, price},
      {"itemsdiscount", "itemsdiscount", "parenti", "items", true, {}},
      {"variants", "variants", "parenti", "items", true, {}},
      {"variantslist", "variantslist", "parenti", "variants", true, price},
      {"images", "images", "parentindex", "items", true, {}},
      {"shipping", "shipping", "", "", true, price},
      {"dispatcham", "dispatchamount", "Fromindex", "", true, price},
      {"dispatchwe", "dispatchweight", "Fromindex", "", true, price},
      {"dispatchpr", "dispatchprice", "Fromindex", "", true, price},
      {"discountam", "discountamount", "fromindex", "", true, {}},
      {"discountwe", "discountweight", "fromindex", "", true, {}},
      {"discountpr", "discountprice", "fromindex", "", true, {}},
      {"options", "options", "", "", true, {"Dispatchprice_two"}},
      {"content", "content", "", "", true, {}},
      {"attributs", "attributs", "", "", true, {}},
      {"hidden", "hidden", "", "", true, {}},
  };
}

// Keeps the declared order and drops every field whose kind IsStoredKind rejects.
std::vector<TFieldDef> StoredFields(const std::vector<TFieldDef>& declared) {
  std::vector<TFieldDef> out;
  for (const TFieldDef& d : declared)
    if (IsStoredKind(d.kind)) out.push_back(d);
  return out;
}

// Exact, case-sensitive name match: "id" would not count as "Id".
bool HasField(const std::vector<TFieldDef>& fields, const std::string& name) {
  return std::any_of(fields.begin(), fields.end(), [&](const TFieldDef& d) { return d.name == name; });
}

std::vector<TTableDef> BuildTables() {
  std::vector<TTableDef> tables;
  for (const TShopComponent& c : ShopComponents()) {
    // A second component on a file already listed (groupslook) adds no file.
    const std::string stem = TableStem(c.tableName);
    if (std::any_of(tables.begin(), tables.end(), [&](const TTableDef& t) { return TableStem(t.fileName) == stem; }))
      continue;
    TTableDef t;
    // The first component's spelling of the file name is kept ("groups.DB", not groupslook's
    // "groups.db").
    t.fileName = c.tableName;
    t.fields = StoredFields(c.fields);
    // Added before the component's indexes, so the primary index always comes first, the same
    // order ReadSchema returns for an opened file.
    if (HasField(t.fields, "Id")) t.indexes.push_back(Primary());
    for (const TIndexDef& i : c.indexes) t.indexes.push_back(i);
    tables.push_back(std::move(t));
  }
  return tables;
}

}  // namespace

// Outside the anonymous namespace and returned by value; OptionsFields calls it too, so the
// fourteen fields are listed once.
std::vector<TFieldDef> OptionsUpgradeFields() {
  return {Str("EUUSTID", 30),
          Str("HAREGNO", 30),
          Str("Registername", 50),
          Str("Aufsichtname", 50),
          Str("Aufsichtadresse1", 50),
          Str("Aufsichtadresse2", 50),
          Str("Aufsichtadresse3", 50),
          Str("Aufsichtplz", 50),
          Str("Aufsichtort", 50),
          Memo("Vertretung"),
          Str("Bank", 50),
          Str("Kontonummer", 30),
          Str("BLZ", 20),
          Str("Kontoinhaber", 50)};
}

// Built on the first call; the reference stays valid for the rest of the program.
const std::vector<TShopComponent>& ShopComponents() {
  static const std::vector<TShopComponent> components = BuildComponents();
  return components;
}

// Linear scan with exact, case-sensitive names; the first component with that name is returned.
const TShopComponent& ShopComponent(const std::string& name) {
  for (const TShopComponent& c : ShopComponents())
    if (c.name == name) return c;
  throw std::out_of_range("No shop table component '" + name + "'");
}

const std::vector<TBuildCopy>& ShopBuildCopies() {
  static const std::vector<TBuildCopy> copies = BuildCopies();
  return copies;
}

// Its first call also builds ShopComponents, which BuildTables walks.
const std::vector<TTableDef>& ShopTableDefs() {
  static const std::vector<TTableDef> tables = BuildTables();
  return tables;
}

// Both names go through TableStem before comparing, so "discountweight" finds the file declared as
// "discountweight.DB" as far as TableStem maps them alike.
const TTableDef& ShopTableDef(const std::string& tableName) {
  const std::string stem = TableStem(tableName);
  for (const TTableDef& t : ShopTableDefs())
    if (TableStem(t.fileName) == stem) return t;
  throw std::out_of_range("No shop table '" + tableName + "'");
}

void CreateShopTableFiles(const std::string& folder) {
  for (const TTableDef& t : ShopTableDefs()) {
    const std::string stem = TableStem(t.fileName);
    // The folder is concatenated directly, so it must end in a separator; each file is named stem
    // plus ".db", and only ftp gets mode 0600 (owner read and write), every other file 0644.
    CreateTableFile(folder + stem + ".db", t, stem == "ftp" ? 0600 : 0644);
  }
}
