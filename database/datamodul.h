// The data module: every table of the shop, the rules that keep them consistent
// (new ids and defaults, calculated prices, detail filters, delete cascades) and the
// operations on all tables at once. Shows nothing itself; errors go to the caller.
#pragma once

#include "database/dataset.h"
#include "database/fieldupdate.h"
#include "database/shoptables.h"
#include "database/tablepack.h"
#include "database/tableset.h"

#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDataModul {
 public:
  TDataModul();
  ~TDataModul();
  TDataModul(const TDataModul&) = delete;
  TDataModul& operator=(const TDataModul&) = delete;

  // The table components, made from the schema in the module's order (the order of
  // every walk over all tables). Declared first: the named ones below refer into it.
 private:
  TTableSet components_ = ShopComponentTables();

 public:
  // The components the module's rules and the pages name; a table the schema adds
  // without a name here is still opened, checked, posted, packed and closed.
  TTable& options = components_["options"];
  TTable& groups = components_["groups"];
  TTable& items = components_["items"];
  TTable& itemsdiscount = components_["itemsdiscount"];
  TTable& groupslook = components_["groupslook"];
  TTable& variantslist = components_["variantslist"];
  TQuery Query{"Query"};
  TTable& variants = components_["variants"];
  TTable& content = components_["content"];
  TTable& am_discount = components_["am_discount"];
  TTable& we_discount = components_["we_discount"];
  TTable& pr_discount = components_["pr_discount"];
  TTable& dis_amount = components_["dis_amount"];
  TTable& dis_weight = components_["dis_weight"];
  TTable& dis_price = components_["dis_price"];
  TTable& shipping = components_["shipping"];
  TTablePack TablePack1{"TablePack1"};
  TTable& attributs = components_["attributs"];
  TTable& hidden = components_["hidden"];
  TTable& ftp = components_["ftp"];
  TTable& images = components_["images"];

  // The table components in the module's order (not Query, not TablePack1).
  const std::vector<TTable*>& Tables() const { return components_.All(); }
  TTable* TableByName(const std::string& componentName) const;

  // While set, moving through the groups does not refilter the articles (the group
  // renumbering sets it for its own moves).
  bool SuspendGroupScroll = false;
  // The article page's "Artikelfilterung": the article list follows the current group.
  bool ArticleFilterOn = false;

  // Runs after PostAll has posted: the main window's group renumbering.
  std::function<void()> OnPostAllDone;
  // Told when PostAll could not write a pending edit, with the reasons (one per line).
  std::function<void(const std::string&)> OnPostFailed;
  // Words a reason for OnPostFailed (the windows say the layer's errors in German);
  // the error's own message while none is set.
  std::function<std::string(const std::exception&)> ErrorText;

  // The restructure component used when options opens: the main window's; the
  // module's own while none is set.
  void SetFieldUpdate(TFieldUpdate* fieldUpdate) { fieldUpdate_ = fieldUpdate; }
  TFieldUpdate& FieldUpdate() { return fieldUpdate_ ? *fieldUpdate_ : ownFieldUpdate_; }

  // Points every table at projectDir + "data/" (projectDir ends in "/") and opens the
  // tables that stay open with the project: options, ftp, groups, groupslook, attributs.
  void OpenAll(const std::string& projectDir);
  // Opens every table of the module read-only in dataDir (ending in "/") and closes it
  // again; raises for the first one that does not open. Changes no component.
  void CheckTables(const std::string& dataDir) const;
  // Posts every pending edit; one that fails stays in edit and does not stop the
  // others. Returns the reasons of the failed posts, one per line ("" when all were
  // written).
  std::string PostAll();
  void CloseAll();
  void PackAllTables();
  void ClearGroupsAndItems();
  // The articles whose main group is one of the groups (they go when the groups go).
  int CountArticlesOf(const std::vector<std::int64_t>& groupIds);

  // Event handlers of what a table does of its own, bound to the components by the
  // constructor; new ids, owners, default rates and prices from the rate are the
  // schema's record rules (TRecordRules), bound to every component that declares them.
  void DataModuleCreate();
  void optionsBeforeOpen(TTable& sender);
  void optionsNewRecord(TTable& sender);
  void optionsCalcFields(TTable& sender);
  void groupsAfterScroll(TTable& sender);
  void groupsBeforeDelete(TTable& sender);
  // groupslook shows the same file: it is re-read after every change of groups, so the
  // group lookup lists follow new, renamed and deleted groups.
  void groupsAfterPost(TTable& sender);
  void groupsAfterDelete(TTable& sender);
  // An article's Id stays above every Id its details still name; it goes into the
  // current group.
  void itemsNewRecord(TTable& sender);
  void itemsAfterScroll(TTable& sender);
  void itemsBeforeDelete(TTable& sender);
  // A post that takes the current article out of the filtered list moves on to one the
  // list shows (or to none).
  void itemsAfterPost(TTable& sender);
  void variantsNewRecord(TTable& sender);
  void variantsAfterScroll(TTable& sender);
  void variantsBeforeDelete(TTable& sender);
  // A row of an article's (or a variant's) details is only stored under an owner that
  // is stored: one being entered is posted first; a new row without one is refused.
  void ArticleDetailBeforeInsert(TTable& sender);
  void ArticleDetailBeforePost(TTable& sender);
  void variantslistBeforeInsert(TTable& sender);
  void variantslistBeforePost(TTable& sender);
  // A variant value is priced with the rate of the current article.
  void variantslistCalcFields(TTable& sender);

  // The other price from an entered price P and a VAT rate T in percent: gross
  // (P / 100 * T + P) when the shop works with net prices, else net (P * 100 / (T + 100));
  // P when that cannot be computed.
  static double OtherPrice(double price, double tax, bool shownet);

 private:
  // Binds the record rules of one component, after its own new-record handler.
  void BindRecordRules(TTable& t, const TRecordRules& rules);
  // The project of the last OpenAll and its data folder: packing and emptying work on it.
  std::string projectDir_;
  std::string dataFolder_;
  std::int64_t NewId(const std::string& table);
  void SetNewId(TTable& t);
  // The next Id of an owner table: above its own Ids and above every Id its detail
  // tables' rows point to.
  std::int64_t NewOwnerId(const std::string& table, std::initializer_list<const char*> details);
  void StoreOwner(TTable& owner, int refusal);
  void OwnerMustExist(TTable& detail, const char* ownerTable, int refusal);
  double OptionsTax();
  void SetPriceTwo(TTable& t, double tax);
  void DeleteShown(TTable& detail);
  void RemoveGroupCascade(std::int64_t groupId);
  std::vector<std::int64_t> SelectIds(const std::string& table, const std::vector<std::string>& conditions);
  bool storingOwner_ = false;  // an owner is being stored for a detail row (StoreOwner)

  TFieldUpdate ownFieldUpdate_;
  TFieldUpdate* fieldUpdate_ = nullptr;
};
