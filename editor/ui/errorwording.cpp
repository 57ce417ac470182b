#include "editor/ui/errorwording.h"

#include "common/asciicase.h"
#include "common/lang.h"
#include "database/dataset.h"
#include "database/schema.h"
#include "dbcontrols/ui/dbcontrols.h"
#include "dbcontrols/ui/dbgrid.h"
#include "editor/ui/pageform.h"

#include <QWidget>

namespace {

// The pages by their form names, as the menu "Verwaltung" names them.
struct TPageName {
  const char* formName;
  int label;
};
constexpr TPageName kPageNames[] = {
    {"ArtikelForm", kLabelGroupsAndArticles},
    {"FirmenForm", kLabelCompanyAndFtp},
    {"VersandForm", kLabelShipping},
    {"RabattForm", kLabelDiscounts},
    {"AGBForm", kLabelTerms},
    {"OptionenForm", kLabelOptions},
    {"InhaltForm", kLabelContents},
};

// The page that edits a table file (by its stem). options is edited on four pages:
// only the page shown can say which.
struct TTablePage {
  const char* table;
  int label;
};
constexpr TTablePage kTablePages[] = {
    {"groups", kLabelGroupsAndArticles},
    {"items", kLabelGroupsAndArticles},
    {"itemsdiscount", kLabelGroupsAndArticles},
    {"variants", kLabelGroupsAndArticles},
    {"variantslist", kLabelGroupsAndArticles},
    {"images", kLabelGroupsAndArticles},
    {"ftp", kLabelCompanyAndFtp},
    {"shipping", kLabelShipping},
    {"dispatchamount", kLabelShipping},
    {"dispatchweight", kLabelShipping},
    {"dispatchprice", kLabelShipping},
    {"discountamount", kLabelDiscounts},
    {"discountweight", kLabelDiscounts},
    {"discountprice", kLabelDiscounts},
    {"content", kLabelContents},
    {"hidden", kLabelOptions},
    {"attributs", kLabelOptions},
};

bool ShowsTable(const TTable* t, const std::string& table) {
  return t && !table.empty() && AsciiIEquals(TableStem(t->TableName()), table);
}

// The page's name and the field's caption there, when the page shows the table.
void NamesOnPage(const QWidget* page, const EDatabaseError& e, std::string& pageName, std::string& caption) {
  auto* form = dynamic_cast<const TPageForm*>(page);
  if (!form) return;
  bool shows = false;
  for (const QWidget* w : page->findChildren<QWidget*>()) {
    if (auto* c = dynamic_cast<const TDBControlBase*>(w)) {
      if (!ShowsTable(c->DataSet(), e.Table())) continue;
      shows = true;
      if (caption.empty() && !e.Field().empty() && AsciiIEquals(c->DataField(), e.Field()))
        caption = FieldCaption(w).toStdString();
    } else if (auto* g = dynamic_cast<const TDBGrid*>(w)) {
      if (!ShowsTable(g->DataSet(), e.Table())) continue;
      shows = true;
      for (const TDBGridColumn& col : g->Columns())
        if (caption.empty() && !e.Field().empty() && AsciiIEquals(col.fieldName, e.Field()))
          caption = col.title.isEmpty() ? col.fieldName : col.title.toStdString();
    }
  }
  if (!shows) return;
  for (const TPageName& p : kPageNames)
    if (form->FormName() == QLatin1String(p.formName)) pageName = lang.Label(p.label);
}

// The file as the owner may be shown it: a path through a hidden folder (a restore's or
// a take-over's) by its name only.
std::string ShownFile(const EDatabaseError& e) {
  const std::string& file = e.File();
  if (file.empty()) return e.Table().empty() ? std::string() : AsciiLower(e.Table()) + ".db";
  if (file.find("/.") != std::string::npos) return file.substr(file.rfind('/') + 1);
  return file;
}

// "Seite "Inhalte", Feld "ID"": the page that edits the table and the field's caption
// there (its name where no control shows it); "" when neither is known.
std::string Where(const EDatabaseError& e, const QWidget* page) {
  std::string pageName, caption;
  NamesOnPage(page, e, pageName, caption);
  if (pageName.empty())
    for (const TTablePage& p : kTablePages)
      if (AsciiIEquals(e.Table(), p.table)) pageName = lang.Label(p.label);
  if (caption.empty()) caption = e.Field();
  if (pageName.empty()) return caption.empty() ? std::string() : lang.Text(kTextDbWhereFieldOnly, {caption});
  const std::string where = lang.Text(kTextDbWherePage, {pageName});
  return caption.empty() ? where : lang.Text(kTextDbWhereField, {where, caption});
}

std::string WhatFailed(const EDatabaseError& e) {
  switch (e.Failure()) {
    case TDbFailure::KeyViolation:
      return e.Value().empty() ? lang.Text(kTextDbKeyViolationNoValue) : lang.Text(kTextDbKeyViolation, {e.Value()});
    case TDbFailure::ReadOnly: return lang.Text(kTextDbReadOnly, {ShownFile(e)});
    case TDbFailure::DiskFull: return lang.Text(kTextDbDiskFull, {ShownFile(e)});
    case TDbFailure::FileMissing: return lang.Text(kTextDbFileMissing, {ShownFile(e)});
    case TDbFailure::Locked: return lang.Text(kTextDbLocked, {ShownFile(e)});
    case TDbFailure::Damaged: return lang.Text(kTextDbDamaged, {ShownFile(e)});
    case TDbFailure::BadValue:
      return e.Value().empty() || e.Field().empty() ? lang.Text(kTextDbBadValueNoValue)
                                                    : lang.Text(kTextDbBadValue, {e.Value()});
    case TDbFailure::RecordGone: return lang.Text(kTextDbRecordGone);
    case TDbFailure::Refused:
    case TDbFailure::Other: break;
  }
  // A fault of the program: its own words help whoever mends it.
  return lang.Text(kTextDbOther, {e.what()});
}

std::string DatabaseErrorText(const EDatabaseError& e, const QWidget* page) {
  if (e.Failure() == TDbFailure::Refused) return e.what();  // the page's own words
  const std::string where = Where(e, page), what = WhatFailed(e);
  return where.empty() ? what : lang.Text(kTextDbWhere, {where, what});
}

}  // namespace

std::string OwnerErrorText(const std::exception& e, const QWidget* page) {
  if (auto* db = dynamic_cast<const EDatabaseError*>(&e)) return DatabaseErrorText(*db, page);
  return e.what();
}

std::string BackupErrorText(const std::exception& e) {
  auto* db = dynamic_cast<const EDatabaseError*>(&e);
  if (!db) return e.what();
  const std::string name = AsciiLower(db->Table()) + ".db";
  if (db->Failure() == TDbFailure::FileMissing) return lang.Text(kTextBackupLacksTable, {name});
  if (db->Failure() == TDbFailure::Damaged) return lang.Text(kTextBackupTableUnusable, {name});
  return DatabaseErrorText(*db, nullptr);
}
