// The generation run's own table copies on the project's table files: which file,
// which order, which master. Their stored fields come from the shop's table
// definitions; only `groups` may be written (its calculated fields ask the query).
#include "generator/buildrun.h"

#include "database/shoptables.h"

namespace {

struct CopyDef {
  TTable TBuildRun::*table;
  const char* file;
  const char* index;
  TTable TBuildRun::*master;  // nullptr: no master
  bool readOnly;
};

const CopyDef kCopies[] = {
    {&TBuildRun::groups, "groups.DB", "indexindex", nullptr, false},
    {&TBuildRun::items, "items.DB", "", nullptr, true},
    {&TBuildRun::itemsdiscount, "itemsdiscount", "parenti", &TBuildRun::items, true},
    {&TBuildRun::variants, "variants", "parenti", &TBuildRun::items, true},
    {&TBuildRun::variantslist, "variantslist", "parenti", &TBuildRun::variants, true},
    {&TBuildRun::images, "images", "parentindex", &TBuildRun::items, true},
    {&TBuildRun::shipping, "shipping", "", nullptr, true},
    {&TBuildRun::dispatcham, "dispatchamount", "Fromindex", nullptr, true},
    {&TBuildRun::dispatchwe, "dispatchweight", "Fromindex", nullptr, true},
    {&TBuildRun::dispatchpr, "dispatchprice", "Fromindex", nullptr, true},
    {&TBuildRun::discountam, "discountamount", "fromindex", nullptr, true},
    {&TBuildRun::discountwe, "discountweight", "fromindex", nullptr, true},
    {&TBuildRun::discountpr, "discountprice", "fromindex", nullptr, true},
    {&TBuildRun::options, "options", "", nullptr, true},
    {&TBuildRun::content, "content", "", nullptr, true},
    {&TBuildRun::attributs, "attributs", "", nullptr, true},
    {&TBuildRun::hidden, "hidden", "", nullptr, true},
};

}  // namespace

void TBuildRun::declareTables() {
  for (const CopyDef& c : kCopies) {
    TTable& t = this->*c.table;
    t.SetTableName(c.file);
    t.SetReadOnly(c.readOnly);
    t.SetIndexName(c.index);
    t.ClearFields();
    for (const TFieldDef& f : ShopTableDef(c.file).fields) t.AddField(f);
    if (c.master) t.SetMasterLink(&(this->*c.master), "Id", "Parent");
  }
}
