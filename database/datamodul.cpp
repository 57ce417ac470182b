#include "database/datamodul.h"

#include "common/asciicase.h"
#include "common/globals.h"
#include "common/lang.h"
#include "common/scopeexit.h"
#include "common/uiport.h"
#include "database/shoptables.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace {

constexpr const char* kNoRecords = "parent = 1000000";

// Reads a number of another table the way the rules want it: closed, empty, null or
// unreadable all give 0.
double FloatOf(TTable& t, const char* field) {
  if (!t.Active()) return 0;
  try {
    return t.FieldByName(field).AsFloat();
  } catch (const std::exception&) {
    return 0;
  }
}

std::int64_t IdOf(TTable& t) {
  if (!t.Active()) return 0;
  try {
    return t.FieldByName("Id").AsInteger();
  } catch (const std::exception&) {
    return 0;
  }
}

// The current Id as decimal text; "" when the table shows no record with an Id.
std::string IdText(TTable& t) {
  if (!t.Active()) return {};
  try {
    TField& f = t.FieldByName("Id");
    if (f.IsNull()) return {};
    return std::to_string(f.AsInteger());
  } catch (const std::exception&) {
    return {};
  }
}

void ShowDetailsOf(TTable& detail, const std::string& ownerId) {
  detail.SetFilter(ownerId.empty() ? std::string(kNoRecords) : "parent = " + ownerId);
  detail.SetFiltered(true);
}

// The rows of some owners: "parent = 1 OR parent = 2 ...", in slices that keep each
// condition short.
std::vector<std::string> ParentConditions(const std::vector<std::int64_t>& owners) {
  constexpr std::size_t kSlice = 100;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < owners.size(); i += kSlice) {
    std::string cond;
    for (std::size_t j = i; j < owners.size() && j < i + kSlice; ++j)
      cond += (cond.empty() ? "parent = " : " OR parent = ") + std::to_string(owners[j]);
    out.push_back(cond);
  }
  return out;
}

}  // namespace

TDataModul::TDataModul() {
  Query.Tag = 1;
  TablePack1.SetTableName("options.DB");

  auto bind = [this](void (TDataModul::*handler)(TTable&)) {
    return [this, handler](TTable& t) { (this->*handler)(t); };
  };
  // Only what a table does of its own is bound by hand; the rules the schema declares
  // follow below, after the table's own new-record handler.
  options.BeforeOpen = bind(&TDataModul::optionsBeforeOpen);
  options.OnNewRecord = bind(&TDataModul::optionsNewRecord);
  options.OnCalcFields = bind(&TDataModul::optionsCalcFields);
  groups.AfterScroll = bind(&TDataModul::groupsAfterScroll);
  groups.BeforeDelete = bind(&TDataModul::groupsBeforeDelete);
  groups.AfterPost = bind(&TDataModul::groupsAfterPost);
  groups.AfterDelete = bind(&TDataModul::groupsAfterDelete);
  items.OnNewRecord = bind(&TDataModul::itemsNewRecord);
  items.AfterScroll = bind(&TDataModul::itemsAfterScroll);
  items.BeforeDelete = bind(&TDataModul::itemsBeforeDelete);
  items.AfterPost = bind(&TDataModul::itemsAfterPost);
  variants.OnNewRecord = bind(&TDataModul::variantsNewRecord);
  variants.AfterScroll = bind(&TDataModul::variantsAfterScroll);
  variants.BeforeDelete = bind(&TDataModul::variantsBeforeDelete);
  variants.BeforeInsert = bind(&TDataModul::ArticleDetailBeforeInsert);
  variants.BeforePost = bind(&TDataModul::ArticleDetailBeforePost);
  variantslist.BeforeInsert = bind(&TDataModul::variantslistBeforeInsert);
  variantslist.BeforePost = bind(&TDataModul::variantslistBeforePost);
  variantslist.OnCalcFields = bind(&TDataModul::variantslistCalcFields);
  itemsdiscount.BeforeInsert = bind(&TDataModul::ArticleDetailBeforeInsert);
  itemsdiscount.BeforePost = bind(&TDataModul::ArticleDetailBeforePost);
  images.BeforeInsert = bind(&TDataModul::ArticleDetailBeforeInsert);
  images.BeforePost = bind(&TDataModul::ArticleDetailBeforePost);
  for (const TShopComponent& c : ShopComponents()) BindRecordRules(components_[c.name], c.rules);
  DataModuleCreate();
}

TDataModul::~TDataModul() = default;

void TDataModul::DataModuleCreate() { SuspendGroupScroll = false; }

TTable* TDataModul::TableByName(const std::string& componentName) const { return components_.Find(componentName); }

// ---- operations on all tables ----

void TDataModul::OpenAll(const std::string& projectDir) {
  projectDir_ = projectDir;
  dataFolder_ = projectDir + "data/";
  const std::string& folder = dataFolder_;
  for (TTable* t : Tables()) {
    if (t == &variants) {  // Query sits between variantslist and variants
      Query.Close();
      Query.SetDatabaseName(folder);
    }
    if (t->Active()) t->Close();
    t->SetDatabaseName(folder);
  }
  for (TTable* t : {&options, &ftp, &groups, &groupslook, &attributs}) t->Open();
}

void TDataModul::CheckTables(const std::string& dataDir) const {
  for (const TTable* t : Tables()) {
    TTable probe;
    probe.SetDatabaseName(dataDir);
    probe.SetTableName(t->TableName());
    probe.SetReadOnly(true);
    probe.Open();
    probe.Close();
  }
}

std::string TDataModul::PostAll() {
  std::string failed;
  for (TTable* t : Tables()) {
    if (!t->Active()) continue;
    if (!t->Editing()) continue;
    try {
      // What was typed is stored; a new row nobody typed into is dropped, not stored
      // empty (an empty payment method would reach the order form).
      t->CheckBrowseMode();
    } catch (const std::exception& e) {
      // The record stays in edit; the user still has it on screen.
      failed += (failed.empty() ? "" : "\r\n") + (ErrorText ? ErrorText(e) : std::string(e.what()));
    }
  }
  if (OnPostAllDone) OnPostAllDone();
  // Said after the follow-up: a save that wrote nothing must not pass for one that did.
  if (!failed.empty() && OnPostFailed) OnPostFailed(failed);
  return failed;
}

void TDataModul::CloseAll() {
  for (TTable* t : Tables()) {
    if (t == &variants) Query.Close();
    if (t->Active()) t->Close();
  }
}

void TDataModul::PackAllTables() {
  TBusyCursor busy;
  TablePack1.Close();
  TablePack1.SetDatabaseName(dataFolder_);
  for (TTable* t : Tables()) {
    TablePack1.SetTableName(t->TableName());
    try {
      TablePack1.Open();
      TablePack1.PackTable();
    } catch (...) {
      TablePack1.Close();
      throw;
    }
    TablePack1.Close();
  }
}

void TDataModul::ClearGroupsAndItems() {
  try {
    CloseAll();
    // One transaction over the six files: an error half-way leaves every one of them as
    // it was, never articles without groups or details without articles.
    std::vector<std::string> statements;
    for (TTable* t : {&variantslist, &variants, &itemsdiscount, &items, &groups, &images})
      statements.push_back("DELETE FROM " + TableStem(t->TableName()) + " WHERE Id IS NULL OR Id IS NOT NULL");
    ExecSQLAtomic(dataFolder_, statements);
    PackAllTables();
  } catch (...) {
    try {
      OpenAll(projectDir_);
    } catch (const std::exception&) {
      // The first error is the one to report.
    }
    throw;
  }
  OpenAll(projectDir_);
}

// ---- new ids and defaults ----

std::int64_t TDataModul::NewId(const std::string& table) {
  Query.Close();
  Query.SetSQL("SELECT MAX(ID) AS mvalue FROM " + table);
  std::int64_t max = 0;
  try {
    Query.Open();
    max = Query.FieldAsInteger("mvalue");
  } catch (...) {
    Query.Close();
    throw;
  }
  Query.Close();
  return max + 1;
}

void TDataModul::SetNewId(TTable& t) { t.FieldByName("Id").SetAsInteger(NewId(TableStem(t.TableName()))); }

std::int64_t TDataModul::NewOwnerId(const std::string& table, std::initializer_list<const char*> details) {
  // Rows that still name an Id (left by an older version, or by a group delete of
  // another program) must not become the new record's: it would show them as its own.
  std::int64_t id = NewId(table);
  const std::string folder = IncludeTrailingSlash(Query.DatabaseName());
  for (const char* detail : details) {
    if (FindFileNoCase(folder, std::string(detail) + ".db").empty()) continue;
    Query.Close();
    Query.SetSQL(std::string("SELECT MAX(parent) AS mvalue FROM ") + detail);
    try {
      Query.Open();
      id = std::max(id, Query.FieldAsInteger("mvalue") + 1);
    } catch (...) {
      Query.Close();
      throw;
    }
    Query.Close();
  }
  return id;
}

void TDataModul::StoreOwner(TTable& owner, int refusal) {
  // A detail row is stored under its owner's Id at once; an owner that is only being
  // entered has none in the file yet, and when it was cancelled its rows would stay
  // behind for the next record that gets the same Id. So the owner is stored first;
  // a new owner nobody typed into is nothing to store (a nameless article or variant
  // would stay behind when the detail row is cancelled): the row is refused.
  if (!owner.Active() || owner.State() != TDataSetState::dsInsert) return;
  owner.UpdateRecord();
  if (!owner.Modified()) throw EDatabaseError(TDbFailure::Refused, owner.TableName(), lang.Text(refusal));
  storingOwner_ = true;
  ScopeExit reset{[this] { storingOwner_ = false; }};
  owner.Post();
}

void TDataModul::OwnerMustExist(TTable& detail, const char* ownerTable, int refusal) {
  // A new row under no stored owner would be shown by no one: it is not stored.
  if (detail.State() != TDataSetState::dsInsert) return;
  const std::int64_t parent = detail.FieldByName("Parent").AsInteger();
  if (SelectIds(ownerTable, {"id = " + std::to_string(parent)}).empty())
    throw EDatabaseError(TDbFailure::Refused, detail.TableName(), lang.Text(refusal));
}

void TDataModul::ArticleDetailBeforeInsert(TTable&) { StoreOwner(items, kTextArticleFirst); }

void TDataModul::variantslistBeforeInsert(TTable&) {
  StoreOwner(items, kTextArticleFirst);
  StoreOwner(variants, kTextVariantFirst);
}

void TDataModul::ArticleDetailBeforePost(TTable& t) { OwnerMustExist(t, "items", kTextArticleFirst); }

void TDataModul::variantslistBeforePost(TTable& t) { OwnerMustExist(t, "variants", kTextVariantFirst); }

double TDataModul::OptionsTax() { return FloatOf(options, "Tax"); }

void TDataModul::optionsNewRecord(TTable& t) { t.FieldByName("Dispatchtax").SetAsFloat(FloatOf(t, "Tax")); }

void TDataModul::itemsNewRecord(TTable& t) {
  t.FieldByName("Id").SetAsInteger(NewOwnerId("items", {"variants", "itemsdiscount", "images"}));
  const std::string group = IdText(groups);
  t.FieldByName("Parent").SetAsInteger(group.empty() ? -1 : std::stoll(group));
}

void TDataModul::variantsNewRecord(TTable& t) {
  t.FieldByName("Id").SetAsInteger(NewOwnerId("variants", {"variantslist"}));
}

void TDataModul::BindRecordRules(TTable& t, const TRecordRules& rules) {
  if (rules.newId || rules.shopTaxRate || !rules.owner.empty()) {
    TTable* owner = rules.owner.empty() ? nullptr : &components_[rules.owner];
    t.OnNewRecord = [this, own = t.OnNewRecord, newId = rules.newId, shopTaxRate = rules.shopTaxRate,
                     owner](TTable& s) {
      if (own) own(s);
      if (newId) SetNewId(s);
      if (owner) s.FieldByName("Parent").SetAsInteger(IdOf(*owner));
      if (shopTaxRate) s.FieldByName("Tax").SetAsFloat(OptionsTax());
    };
  }
  if (rules.priceFromTax) {
    if (t.OnCalcFields) throw std::logic_error("Table '" + t.Name() + "' calculates its price itself");
    t.OnCalcFields = [this](TTable& s) { SetPriceTwo(s, FloatOf(s, "Tax")); };
  }
}

// ---- calculated prices ----

double TDataModul::OtherPrice(double price, double tax, bool shownet) {
  const double r = shownet ? price / 100 * tax + price : price * 100 / (tax + 100);
  return std::isfinite(r) ? r : price;
}

void TDataModul::SetPriceTwo(TTable& t, double tax) {
  bool shownet = false;
  if (options.Active()) {
    try {
      shownet = options.FieldByName("Shownet").AsBoolean();
    } catch (const std::exception&) {
      shownet = false;
    }
  }
  t.FieldByName("price_two").SetAsFloat(OtherPrice(FloatOf(t, "Price_one"), tax, shownet));
}

void TDataModul::optionsCalcFields(TTable& t) {
  bool shownet = false;
  try {
    shownet = t.FieldByName("Shownet").AsBoolean();
  } catch (const std::exception&) {
  }
  t.FieldByName("dispatchprice_two")
      .SetAsFloat(OtherPrice(FloatOf(t, "Dispatchprice_one"), FloatOf(t, "Dispatchtax"), shownet));
}

void TDataModul::variantslistCalcFields(TTable& t) { SetPriceTwo(t, FloatOf(items, "Tax")); }

// ---- detail filters ----

void TDataModul::groupsAfterScroll(TTable&) {
  if (SuspendGroupScroll) return;
  const std::string id = IdText(groups);
  if (id.empty()) return;
  if (ArticleFilterOn) {
    // Only a change of group refilters: a refilter ends an article being entered (an
    // untouched new one is dropped), and a post of the same group (a rename, its
    // description) or a move back onto it is no reason for that.
    const std::string filter = "parent = -1 OR parent = " + id + " OR group1 = " + id + " OR group2 = " + id;
    if (items.Filtered() && items.Filter() == filter) return;
    items.SetFilter(filter);
    items.SetFiltered(true);
  } else {
    items.SetFilter("");
    items.SetFiltered(false);
  }
}

void TDataModul::itemsAfterScroll(TTable&) {
  const std::string id = IdText(items);
  for (TTable* detail : {&variants, &itemsdiscount, &images}) ShowDetailsOf(*detail, id);
}

void TDataModul::itemsAfterPost(TTable& t) {
  // Not while a detail row is being stored under the article: the row needs it.
  if (storingOwner_ || !t.Filtered() || t.IsEmpty()) return;
  if (t.BookmarkValid(t.GetBookmark())) return;
  // The post took the article out of the list (another main group while the list shows
  // one group's articles): the list's next article becomes the current one, none when
  // the list is empty, so that no later action hits an article that is not on screen.
  t.Next();
}

void TDataModul::variantsAfterScroll(TTable&) { ShowDetailsOf(variantslist, IdText(variants)); }

// ---- delete cascades ----

void TDataModul::DeleteShown(TTable& detail) {
  detail.First();
  while (!detail.IsEmpty()) {
    detail.First();
    detail.Delete();
  }
}

void TDataModul::itemsBeforeDelete(TTable&) {
  const std::string id = IdText(items);
  if (id.empty()) return;
  // The details must show this article's rows, whatever was done to their filters.
  itemsAfterScroll(items);
  for (TTable* detail : {&itemsdiscount, &images, &variants}) {
    if (detail->Active()) {
      DeleteShown(*detail);
      continue;
    }
    // A closed detail table still must not keep rows a later article would inherit.
    const std::string table = TableStem(detail->TableName());
    if (detail == &variants) {
      for (const std::string& cond : ParentConditions(SelectIds("variants", {"parent = " + id}))) {
        Query.SetSQL("DELETE FROM variantslist WHERE " + cond);
        Query.ExecSQL();
        Query.Close();
      }
    }
    Query.SetSQL("DELETE FROM " + table + " WHERE parent = " + id);
    Query.ExecSQL();
    Query.Close();
  }
}

void TDataModul::variantsBeforeDelete(TTable&) {
  const std::string id = IdText(variants);
  if (id.empty()) return;
  variantsAfterScroll(variants);
  if (variantslist.Active()) {
    DeleteShown(variantslist);
  } else {
    Query.SetSQL("DELETE FROM variantslist WHERE parent = " + id);
    Query.ExecSQL();
    Query.Close();
  }
}

void TDataModul::groupsAfterPost(TTable&) {
  if (groupslook.Active()) groupslook.Refresh();
}

void TDataModul::groupsAfterDelete(TTable&) {
  if (groupslook.Active()) groupslook.Refresh();
}

void TDataModul::groupsBeforeDelete(TTable&) {
  const std::string id = IdText(groups);
  if (id.empty()) return;
  // Pending edits of the tables the cascade touches are posted first: one that cannot
  // be posted stops the delete before anything is gone, and no edit is left behind on
  // a record the cascade removes (it could then be neither posted nor left).
  for (TTable* t : {&variantslist, &variants, &itemsdiscount, &images, &items})
    if (t->Active()) t->CheckBrowseMode();
  RemoveGroupCascade(std::stoll(id));
}

int TDataModul::CountArticlesOf(const std::vector<std::int64_t>& groupIds) {
  int n = 0;
  for (const std::string& cond : ParentConditions(groupIds)) {
    Query.Close();
    Query.SetSQL("SELECT COUNT(*) AS n FROM items WHERE " + cond);
    try {
      Query.Open();
      n += static_cast<int>(Query.FieldAsInteger("n"));
    } catch (...) {
      Query.Close();
      throw;
    }
    Query.Close();
  }
  return n;
}

std::vector<std::int64_t> TDataModul::SelectIds(const std::string& table, const std::vector<std::string>& conditions) {
  std::vector<std::int64_t> ids;
  for (const std::string& cond : conditions) {
    Query.Close();
    Query.SetSQL("SELECT id FROM " + table + " WHERE " + cond);
    try {
      Query.Open();
      for (; !Query.Eof(); Query.Next()) ids.push_back(Query.FieldAsInteger("id"));
    } catch (...) {
      Query.Close();
      throw;
    }
    Query.Close();
  }
  return ids;
}

// The group's references and articles go, and with the articles their discount steps,
// variants with values and further pictures, all in one transaction over the files.
void TDataModul::RemoveGroupCascade(std::int64_t groupId) {
  const std::string folder = IncludeTrailingSlash(groups.DatabaseName());
  const std::string id = std::to_string(groupId);
  auto present = [&](const char* table) { return !FindFileNoCase(folder, std::string(table) + ".db").empty(); };

  const std::vector<std::int64_t> articles = SelectIds("items", {"parent = " + id});
  const std::vector<std::string> ofArticles = ParentConditions(articles);
  std::vector<std::string> statements;
  if (present("variants")) {
    if (present("variantslist"))
      for (const std::string& cond : ParentConditions(SelectIds("variants", ofArticles)))
        statements.push_back("DELETE FROM variantslist WHERE " + cond);
    for (const std::string& cond : ofArticles) statements.push_back("DELETE FROM variants WHERE " + cond);
  }
  for (const char* detail : {"itemsdiscount", "images"})
    if (present(detail))
      for (const std::string& cond : ofArticles)
        statements.push_back(std::string("DELETE FROM ") + detail + " WHERE " + cond);
  statements.push_back("UPDATE items SET group1 = NULL WHERE group1 = " + id);
  statements.push_back("UPDATE items SET group2 = NULL WHERE group2 = " + id);
  statements.push_back("DELETE FROM items WHERE parent = " + id);
  ExecSQLAtomic(folder, statements);

  for (TTable* t : {&items, &itemsdiscount, &images, &variants, &variantslist})
    if (t->Active()) t->Refresh();
}

// ---- options upgrade ----

void TDataModul::optionsBeforeOpen(TTable& t) {
  const std::string path = IncludeTrailingSlash(t.DatabaseName()) + t.TableName();
  TFieldUpdate& fu = FieldUpdate();
  // Nothing left over from an earlier read may be applied to this file.
  fu.Items.clear();
  fu.ReadFields(path);
  if (fu.Items.empty()) return;  // not readable: the open reports it
  bool missing = false;
  for (const TFieldDef& want : OptionsUpgradeFields()) {
    bool present = false;
    for (const TFieldItem& item : fu.Items) present = present || AsciiIEquals(item.Name, want.name);
    if (present) continue;
    fu.Items.push_back({want.name, TFieldUpdate::FieldTypeOf(want.kind), 0, static_cast<std::uint16_t>(want.size)});
    missing = true;
  }
  if (!missing) return;
  // A failed upgrade is said here, not left to the open's "field not found" for the
  // first field it could not add.
  const std::string file = ResolveTableFile(path);
  const std::string folder = file.substr(0, file.find_last_of('/') + 1);
  auto refuse = [](const std::string& why) {
    throw EDatabaseError("Table 'options': the options file of an older version could not be upgraded: " + why);
  };
  if (::access(file.c_str(), W_OK) != 0) refuse("The table file '" + file + "' cannot be written");
  if (::access(folder.c_str(), W_OK) != 0) refuse("The folder of the table file '" + file + "' cannot be written");
  bool failed = false;
  auto handler = fu.OnError;
  fu.OnError = [&failed](TFieldUpdate&, TFieldUpdateError) { failed = true; };
  // All missing fields in one restructure: it either completes or leaves the file as it was.
  fu.UpdateFields(path);
  fu.OnError = handler;
  if (failed) refuse("the restructure of '" + file + "' failed; the file is as it was");
}
