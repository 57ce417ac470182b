// Fields: the declared fields of a table and their values on the current record.

#include "common/asciicase.h"
#include "database/dataset_internal.h"

#include <cmath>

using namespace vkdb;

namespace {

// A stored text that does not read as the kind asked for.
EDatabaseError BadFieldText(const std::string& text, const char* kind, const std::string& field,
                            const std::string& table) {
  EDatabaseError e(
      TDbFailure::BadValue, table,
      "'" + text + "' is not a valid " + kind + " value for field '" + field + "' in table '" + table + "'", field);
  // The offending text travels with the error as its value.
  e.SetValue(text);
  return e;
}

}  // namespace

// The check goes through Value, so it has the same open check and lazy loading.
bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Value()); }

TValue TField::Value() const {
  TTable::Impl& im = *owner_->impl_;
  if (!owner_->Active()) throw EDatabaseError("Table '" + im.Who() + "' is not open (field '" + def_.name + "')");
  owner_->CatchUp();
  // Each field's value is loaded on first use, after the dataset has caught up with other writers.
  im.EnsureLoaded(index_);
  return im.vals[index_];
}

std::string TField::AsString() const {
  TValue v = Value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return FloatToString(*d);
  // Booleans read as "True" or "False". Null gives an empty string.
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return "";
}

std::int64_t TField::AsInteger() const {
  TValue v = Value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  // Doubles are rounded to the nearest integer, with halves away from zero: 2.5 gives 3 and -2.5
  // gives -3. Null gives 0.
  if (const auto* d = std::get_if<double>(&v)) return std::llround(*d);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::int64_t n;
    // Text must parse fully as an integer, or a BadValue error naming the field and table is
    // thrown.
    if (ParseInt(*s, n)) return n;
    throw BadFieldText(*s, "integer", def_.name, owner_->impl_->Who());
  }
  return 0;
}

double TField::AsFloat() const {
  TValue v = Value();
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    double d;
    if (ParseFloat(*s, d)) return d;
    throw BadFieldText(*s, "floating point", def_.name, owner_->impl_->Who());
  }
  return 0;
}

bool TField::AsBoolean() const {
  TValue v = Value();
  if (const auto* b = std::get_if<bool>(&v)) return *b;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
  if (const auto* d = std::get_if<double>(&v)) return *d != 0;
  if (const auto* s = std::get_if<std::string>(&v)) {
    // Text is accepted as "true" or "false" in any case, "1", "0", or empty (false). Anything
    // else, such as "yes", throws.
    if (AsciiIEquals(*s, "true") || *s == "1") return true;
    if (AsciiIEquals(*s, "false") || *s == "0" || s->empty()) return false;
    throw BadFieldText(*s, "boolean", def_.name, owner_->impl_->Who());
  }
  return false;
}

std::string TField::AsBytes() const {
  TValue v = Value();
  // Text and blobs are returned unchanged and null gives an empty string. Numbers and booleans go
  // through AsString.
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (std::holds_alternative<std::monostate>(v)) return {};
  return AsString();
}

std::string_view TField::BytesView() const {
  TTable::Impl& im = *owner_->impl_;
  if (!owner_->Active()) throw EDatabaseError("Table '" + im.Who() + "' is not open (field '" + def_.name + "')");
  owner_->CatchUp();
  im.EnsureLoaded(index_);
  // The view points into the record buffer, so it lasts only while that stored string is
  // unchanged. Non-string values give an empty view.
  if (const auto* s = std::get_if<std::string>(&im.vals[index_])) return *s;
  return {};
}

void TField::SetValue(const TValue& v) {
  TTable& t = *owner_;
  TTable::Impl& im = *t.impl_;
  const TDataSetState st = t.State();
  const bool calc = Calculated();
  // Calculated fields may be set only during the calc-fields state, and stored fields only while
  // editing or inserting.
  if (calc ? st != TDataSetState::dsCalcFields : !t.Editing())
    throw EDatabaseError("Dataset not in edit or insert mode (table '" + im.Who() + "', field '" + def_.name + "')");
  TValue nv = ConvertForField(def_, v, im.Who());
  im.vals[index_] = std::move(nv);
  im.loaded[index_] = 1;
  // Setting a calculated field neither marks the record modified nor triggers another calculation.
  if (calc) return;
  im.changed[index_] = 1;
  t.modified_ = true;
  // Every change to a stored field recalculates the calculated fields and then notifies the links
  // about this field.
  im.CalcFields();
  im.Notify(nRecord, this);
}

void TField::SetAsString(const std::string& s) { SetValue(s); }
void TField::SetAsInteger(std::int64_t v) { SetValue(v); }
void TField::SetAsFloat(double v) { SetValue(v); }
void TField::SetAsBoolean(bool v) { SetValue(v); }
void TField::SetAsBytes(const std::string& bytes) { SetValue(bytes); }
void TField::Clear() { SetValue(std::monostate{}); }

TField& TTable::AddField(const TFieldDef& def) {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot add fields while open");
  // The first explicit field replaces the automatically made list. Names must be unique ignoring
  // ASCII case, and each field's index is its position in the list.
  if (impl_->autoFields) {
    fields_.clear();
    impl_->autoFields = false;
  }
  for (auto& f : fields_)
    if (AsciiIEquals(f->FieldName(), def.name))
      throw EDatabaseError("Table '" + impl_->Who() + "': duplicate field name '" + def.name + "'");
  fields_.push_back(std::unique_ptr<TField>(new TField(this, def, static_cast<int>(fields_.size()))));
  return *fields_.back();
}

TField& TTable::AddCalcField(const std::string& name) { return AddField(TFieldDef{name, TFieldKind::Calculated, 0}); }

void TTable::ClearFields() {
  if (Active()) throw EDatabaseError("Table '" + impl_->Who() + "': cannot clear fields while open");
  fields_.clear();
  impl_->autoFields = false;
}

TField* TTable::FindField(const std::string& name) {
  for (auto& f : fields_)
    if (AsciiIEquals(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TTable::FieldByName(const std::string& name) {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError("Field '" + name + "' not found in table '" + impl_->Who() + "'");
}

std::vector<TFieldDef> TTable::FileFieldDefs() const { return impl_->fileFields; }
