// The shop's tables: fields, kinds, sizes and named indexes of the eighteen table
// files, the declared fields of the data module's nineteen table components and the
// generation run's seventeen table copies. Everything that needs a table layout or a
// list of the tables (the data module, the generation run, the tests, the tool that
// writes the table files of new projects) reads it from here: a table added here
// needs no second list anywhere.
#pragma once

#include "database/schema.h"

#include <string>
#include <utility>
#include <vector>

// What the data module does for a component's records beyond storing them. Declared
// here, bound to every component that has them when the module is made.
struct TRecordRules {
  bool newId = false;         // a new record takes the next Id of its file
  bool shopTaxRate = false;   // a new record takes the shop's VAT rate as its Tax
  std::string owner;          // a new record's Parent is this component's current Id ("" = none)
  bool priceFromTax = false;  // price_two follows Price_one with the record's own Tax
};

// A table component of the data module: which file it opens, on which index, with
// which declared fields (stored and calculated, in declaration order).
struct TShopComponent {
  std::string name;       // component name ("options", "groupslook", "am_discount", ...)
  std::string tableName;  // file name as the code names it ("options.DB", "groups.db", ...)
  std::string indexName;  // index the component opens with ("" = natural order)
  std::vector<TFieldDef> fields;
  // Named indexes of its file beyond the primary index on Id; given on the first
  // component of a file only (a second cursor on a file adds none).
  std::vector<TIndexDef> indexes;
  // Display formats of float fields (field name, format), e.g. {"Weight", "0.00"}.
  std::vector<std::pair<std::string, std::string>> displayFormats;
  TRecordRules rules;
};

// A table copy of the generation run: which file it reads, in which order, which copy
// it follows. Its stored fields are those of its file.
struct TBuildCopy {
  std::string name;                     // the name templates use ("groups", "dispatcham", "discountpr", ...)
  std::string tableName;                // file name as the run names it ("groups.DB", "dispatchamount", ...)
  std::string indexName;                // index the copy opens with ("" = natural order)
  std::string master;                   // copy whose current Id this one's Parent follows ("" = none)
  bool readOnly = true;                 // only groups is opened for writing (its calculated fields ask the query)
  std::vector<std::string> calcFields;  // calculated fields, declared after the stored ones
};

// The eighteen table files, stored fields only, each with its named indexes.
const std::vector<TTableDef>& ShopTableDefs();

// The table definition for a file name as any code writes it ("groups.DB", "groups",
// "discountweight"): the file stem is compared without regard to case. Raises
// std::out_of_range for a name that is no shop table.
const TTableDef& ShopTableDef(const std::string& tableName);

// The nineteen table components in the data module's order (groups is declared twice:
// "groups" and "groupslook").
const std::vector<TShopComponent>& ShopComponents();

// A component by its name (exact); raises std::out_of_range when unknown.
const TShopComponent& ShopComponent(const std::string& name);

// The generation run's table copies in the run's order (masters before their details;
// data names in templates are matched against the copies in this order).
const std::vector<TBuildCopy>& ShopBuildCopies();

// Writes the eighteen empty table files into folder (ending in "/"), each under its
// lower-case name ("options.db", ...). The ftp table holds passwords: its file is
// readable by its owner only. Fails when a file exists.
void CreateShopTableFiles(const std::string& folder);

// The fourteen legal and bank fields that newer program versions appended to
// `options` (EUUSTID to Kontoinhaber), in their order.
std::vector<TFieldDef> OptionsUpgradeFields();
