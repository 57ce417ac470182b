// Template vocabulary: loops, conditions and the calculated fields of the table
// copies.
#include "generator/buildrun.h"
#include "generator/vocabulary.h"

#include "common/settings.h"
#include "database/datamodul.h"

#include <cctype>

namespace {

double FloatOf(TTable& t, const char* field) { return t.FieldByName(field).AsFloat(); }

// Text with the blanks and control characters at both ends removed is not empty.
bool HasVisibleText(const std::string& s) {
  // Bytes at or below blank, control characters included, are invisible; bytes above 127 count as
  // visible.
  for (unsigned char c : s)
    if (c > ' ') return true;
  return false;
}

}  // namespace

// Binds each copy's OnCalcFields to its handler; each handler writes derived fields into the
// record of the table passed in.
void TBuildRun::bindCalcFields() {
  groups.OnCalcFields = [this](TTable& t) { groupsCalcFields(t); };
  items.OnCalcFields = [this](TTable& t) { itemsCalcFields(t); };
  variantslist.OnCalcFields = [this](TTable& t) { variantslistCalcFields(t); };
  shipping.OnCalcFields = [this](TTable& t) { shippingCalcFields(t); };
  dispatcham.OnCalcFields = [this](TTable& t) { dispatchamCalcFields(t); };
  dispatchwe.OnCalcFields = [this](TTable& t) { dispatchweCalcFields(t); };
  dispatchpr.OnCalcFields = [this](TTable& t) { dispatchprCalcFields(t); };
  options.OnCalcFields = [this](TTable& t) { optionsCalcFields(t); };
}

void TBuildRun::forgetFields() {
  // Drops the cached name lookups and field pointers; nameEntry, priceFields and shownet rebuild
  // them on next use, so stale pointers are not reused.
  dataNames_.clear();
  priceFields_.clear();
  shownetField_ = nullptr;
}

bool TBuildRun::shownet() {
  // The copies open one after another: before `options` is open its switch reads off.
  if (!options.Active() || options.IsEmpty()) return false;
  // The field is looked up once, and its pointer is kept until forgetFields.
  if (!shownetField_) shownetField_ = &options.FieldByName("Shownet");
  return shownetField_->AsBoolean();
}

const TBuildRun::TPriceFields& TBuildRun::priceFields(TTable& t) {
  auto it = priceFields_.find(&t);
  // The fields are cached per table. Tax comes from FindField, so a copy without that field stores
  // nullptr, and ownTax then falls back to a lookup by name.
  if (it == priceFields_.end())
    it = priceFields_
             .emplace(&t, TPriceFields{&t.FieldByName("Price_one"), &t.FieldByName("Price_two"), t.FindField("Tax")})
             .first;
  return it->second;
}

void TBuildRun::setPriceTwo(TTable& t, double tax) {
  const TPriceFields& f = priceFields(t);
  f.two->SetAsFloat(TDataModul::OtherPrice(f.one->AsFloat(), tax, shownet()));
}

// The copy's own rate (a copy without one raises, as before).
double TBuildRun::ownTax(TTable& t) {
  const TPriceFields& f = priceFields(t);
  return f.tax ? f.tax->AsFloat() : FloatOf(t, "Tax");
}

void TBuildRun::groupsCalcFields(TTable& Sender) {
  TField& id = Sender.FieldByName("Id");
  bool has = false;
  // A group without an Id holds no article (its statement would not even parse).
  if (!id.IsNull() && countsValid_) {
    // During a run the articles do not change: the counts taken at its start answer.
    const auto it = counts_.find(id.AsInteger());
    // A group has articles when the count for its Id is at least 1; an Id missing from counts_
    // means none.
    has = it != counts_.end() && it->second >= 1;
  } else if (!id.IsNull()) {
    // Without valid counts, each group record runs one COUNT query; the Id enters the SQL only as
    // integer text.
    const std::string i = std::to_string(id.AsInteger());
    vkquery.SetSQL("SELECT COUNT(*) AS c FROM items WHERE parent = " + i + " OR group1 = " + i + " OR group2 = " + i);
    vkquery.Open();
    has = vkquery.FieldAsInteger("c") >= 1;
    vkquery.Close();
  }
  Sender.FieldByName("items").SetAsBoolean(has);
  TField& parent = Sender.FieldByName("Parent");
  // show is true only when Parent is -1; a null Parent gives false.
  Sender.FieldByName("show").SetAsBoolean(!parent.IsNull() && parent.AsInteger() == -1);
}

void TBuildRun::itemsCalcFields(TTable& Sender) { setPriceTwo(Sender, ownTax(Sender)); }
void TBuildRun::variantslistCalcFields(TTable& Sender) {
  // Variants take the rate of the current article in items; when items is closed or empty, the
  // rate is 0.
  setPriceTwo(Sender, items.Active() && !items.IsEmpty() ? ownTax(items) : 0);
}
void TBuildRun::shippingCalcFields(TTable& Sender) { setPriceTwo(Sender, ownTax(Sender)); }
void TBuildRun::dispatchamCalcFields(TTable& Sender) { setPriceTwo(Sender, ownTax(Sender)); }
void TBuildRun::dispatchweCalcFields(TTable& Sender) { setPriceTwo(Sender, ownTax(Sender)); }
void TBuildRun::dispatchprCalcFields(TTable& Sender) { setPriceTwo(Sender, ownTax(Sender)); }
// Shownet is read from the record being calculated, not through shownet(), so this dispatch price
// follows that record's own switch.
void TBuildRun::optionsCalcFields(TTable& Sender) {
  Sender.FieldByName("Dispatchprice_two")
      .SetAsFloat(TDataModul::OtherPrice(FloatOf(Sender, "Dispatchprice_one"), FloatOf(Sender, "Dispatchtax"),
                                         Sender.FieldByName("Shownet").AsBoolean()));
}

void TBuildRun::mlreportLoopIteration(int LoopNumb, const std::string& LoopName, TStringParameters& /*TagParameters*/,
                                      bool& LoopDone) {
  const int n = mlreport.LoopCounter(LoopNumb);
  const int p = mlreport.LoopPageCounter(LoopNumb);
  const TDataName d = dataName(LoopName);
  if (d.table) {
    // A field is no list: its body runs once, like a name that matches nothing.
    if (d.field) return;
    TTable& t = *d.table;
    // A copy loop calls First on the pass with n 0 and Next on later passes. With 3 records,
    // passes n 0..2 run and n 3 ends the loop. CounterValue passes n to the "counter" macro.
    LoopDone = n >= t.RecordCount();
    state_.CounterValue = n;
    if (n < 1)
      t.First();
    else
      t.Next();
    return;
  }
  if (LoopName == "singleitems") {
    LoopDone = n >= items.RecordCount();
    // One article per page: once p is at least 1, each pass starts a new page and moves items on.
    if (!LoopDone && p >= 1) {
      mlreport.NewPage();
      items.Next();
    }
  } else if (LoopName == "multiitems") {
    LoopDone = n >= items.RecordCount();
    if (!LoopDone) {
      // items moves on except on the first pass or when p is 0; a new page starts once p reaches
      // the options' Maxitems.
      if (n > 0 && p > 0) items.Next();
      if (p >= options.FieldByName("Maxitems").AsInteger()) mlreport.NewPage();
    }
  } else if (LoopName == "pagecounter") {
    // CounterValue is 1-based: with PageCount 3, passes n 0, 1 and 2 give 1, 2 and 3, and n 3 ends
    // the loop.
    state_.CounterValue = n + 1;
    LoopDone = n >= state_.PageCount;
  }
}

void TBuildRun::mlreportIfFound(const std::string& IfName, TStringParameters& /*TagParameters*/, bool& ResultValue) {
  const TDataName d = dataName(IfName);
  // The kind picks the test: a table needs records, an integer a value, a float a nonzero value, a
  // string a visible character, a memo any bytes. None and Other leave ResultValue as passed in.
  switch (DataKindOf(d)) {
    case TDataKind::Table: ResultValue = d.table->RecordCount() > 0; break;
    case TDataKind::Integer: ResultValue = !d.field->IsNull(); break;
    case TDataKind::Float: ResultValue = !d.field->IsNull() && d.field->AsFloat() != 0; break;
    case TDataKind::String: ResultValue = !d.field->IsNull() && HasVisibleText(d.field->AsString()); break;
    case TDataKind::Boolean: ResultValue = d.field->AsBoolean(); break;
    case TDataKind::Memo: ResultValue = !d.field->AsBytes().empty(); break;
    case TDataKind::Graphic: ResultValue = PictureOf(*d.field).countsAsData; break;
    case TDataKind::None:
    case TDataKind::Other: break;
  }
  // These fixed names override the data-name result above; curpage is true in the pagecounter pass
  // that matches the current page.
  if (IfName == "variants_text")
    ResultValue = variants.RecordCount() > 0 || items.FieldByName("Input").AsBoolean();
  else if (IfName == "multipages")
    ResultValue = state_.PageCount >= 2;
  else if (IfName == "curpage")
    ResultValue = state_.CurrentPage == state_.CounterValue;
  else if (IfName == "wider")
    ResultValue = ShowWithdrawalPolicy;
  else if (IfName == "rueck")
    ResultValue = ShowReturnPolicy;
}
