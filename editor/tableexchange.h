// What the export and the import pages share: the six tables they offer, the field
// order in which files show a table, side files beside an exchange file, and the
// marker and memo conventions of the export.
#pragma once

#include "database/schema.h"

#include <string>
#include <string_view>
#include <vector>

// The tables of the radio groups, in their order (values 0 to 5).
struct TExchangeTable {
  const char* tableName;
  int label;  // item text in the string package
};
const std::vector<TExchangeTable>& ExchangeTables();
// The table name of a radio group value; raises std::out_of_range for others.
std::string ExchangeTableName(int value);

// The stored fields of a table file in the order the shop declares them (the files
// keep memo and picture columns last; a file shows the declared order). Fields the
// declaration does not know follow in file order.
std::vector<TFieldDef> ExchangeFields(const std::string& dataDir, const std::string& tableName);

// The memo line breaks of CSV files: CR as "°", LF as "^".
std::string MemoToCsv(const std::string& memo);
std::string MemoFromCsv(const std::string& text);
// The same into out (its buffer kept).
void MemoFromCsv(std::string_view text, std::string& out);
