/*
 * Builds the table sets of the data module and of the generation run from the schema lists. Add
 * owns each new table through owned_ and also records its pointer in all_, so the two vectors
 * always hold the same order. Lookups search all_ by exact component name, and a name given twice
 * is refused when the table is made.
 */
#include "database/tableset.h"

#include "database/shoptables.h"

#include <stdexcept>

TTableSet::~TTableSet() {
  while (!owned_.empty()) owned_.pop_back();
}

TTable& TTableSet::Add(const std::string& componentName) {
  // A repeated name throws, so Find's first match is also the only match.
  if (Find(componentName)) throw std::logic_error("Table component '" + componentName + "' made twice");
  owned_.push_back(std::make_unique<TTable>(componentName));
  all_.push_back(owned_.back().get());
  return *all_.back();
}

TTable* TTableSet::Find(const std::string& componentName) const {
  for (TTable* t : all_)
    if (t->Name() == componentName) return t;
  return nullptr;
}

TTable& TTableSet::operator[](const std::string& componentName) const {
  if (TTable* t = Find(componentName)) return *t;
  throw std::out_of_range("No table component '" + componentName + "'");
}

TTableSet ShopComponentTables() {
  TTableSet set;
  for (const TShopComponent& c : ShopComponents()) {
    TTable& t = set.Add(c.name);
    t.SetTableName(c.tableName);
    t.SetIndexName(c.indexName);
    for (const TFieldDef& f : c.fields) {
      // Kinds that are not stored become calculated fields, added by name only.
      if (!IsStoredKind(f.kind))
        t.AddCalcField(f.name);
      else
        t.AddField(f);
    }
  }
  return set;
}

TTableSet ShopBuildCopyTables() {
  TTableSet set;
  for (const TBuildCopy& c : ShopBuildCopies()) {
    TTable& t = set.Add(c.name);
    t.SetTableName(c.tableName);
    t.SetReadOnly(c.readOnly);
    t.SetIndexName(c.indexName);
    // Stored fields come from the schema of the copy's file, not from a list of the copy's own.
    for (const TFieldDef& f : ShopTableDef(c.tableName).fields) t.AddField(f);
    for (const std::string& calc : c.calcFields) t.AddCalcField(calc);
    // A master comes before its details: an unknown or later one raises here.
    if (!c.master.empty()) t.SetMasterLink(&set[c.master], "Id", "Parent");
  }
  return set;
}
