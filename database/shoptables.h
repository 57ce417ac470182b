// The shop's tables: fields, kinds, sizes and named indexes of the eighteen table
// files, and the declared fields of the data module's nineteen table components.
// Everything that needs a table layout (the data module, the generation page's own
// components, the tests, the tool that writes the table files of new projects) reads
// it from here.
#pragma once

#include "database/schema.h"

#include <string>
#include <utility>
#include <vector>

// A table component of the data module: which file it opens, on which index, with
// which declared fields (stored and calculated, in declaration order).
struct TShopComponent {
  std::string name;       // component name ("options", "groupslook", "am_discount", ...)
  std::string tableName;  // file name as the code names it ("options.DB", "groups.db", ...)
  std::string indexName;  // index the component opens with ("" = natural order)
  std::vector<TFieldDef> fields;
  // Display formats of float fields (field name, format), e.g. {"Weight", "0.00"}.
  std::vector<std::pair<std::string, std::string>> displayFormats;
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

// Writes the eighteen empty table files into folder (ending in "/"), each under its
// lower-case name ("options.db", ...). The ftp table holds passwords: its file is
// readable by its owner only. Fails when a file exists.
void CreateShopTableFiles(const std::string& folder);

// The fourteen legal and bank fields that newer program versions appended to
// `options` (EUUSTID to Kontoinhaber), in their order.
std::vector<TFieldDef> OptionsUpgradeFields();
