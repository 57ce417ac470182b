// The tables a module owns, made from a list of the schema source and kept in that
// list's order. A module's named tables (dm.items, run.groups) are references into
// its set, and every walk over all tables goes over All(): a table added to the schema
// needs no second list to be opened, checked, packed or copied.
#pragma once

#include "database/dataset.h"

#include <memory>
#include <string>
#include <vector>

class TTableSet {
 public:
  TTableSet() = default;
  TTableSet(TTableSet&&) = default;
  TTableSet& operator=(TTableSet&&) = delete;
  ~TTableSet();  // the last table made goes first (details before their masters)

  // A new table under this component name, last in the order.
  TTable& Add(const std::string& componentName);
  // The table of this component name (exact); raises std::out_of_range when none.
  TTable& operator[](const std::string& componentName) const;
  TTable* Find(const std::string& componentName) const;
  const std::vector<TTable*>& All() const { return all_; }

 private:
  std::vector<std::unique_ptr<TTable>> owned_;
  std::vector<TTable*> all_;
};

// The data module's table components (ShopComponents()), each on its file and index
// with its declared fields, in the module's order.
TTableSet ShopComponentTables();

// The generation run's table copies (ShopBuildCopies()), each on its file and index,
// read-only where the schema says so, with the stored fields of its file, then its
// calculated fields, and linked to its master; in the run's order.
TTableSet ShopBuildCopyTables();
