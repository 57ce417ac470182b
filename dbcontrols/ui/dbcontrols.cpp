/*
 * Qt controls that each show and edit one field of a TTable through a TFieldDataLink. Dataset
 * notifications reach DataChange, which runs the control's LoadFromField with loading_ set, so the
 * control's own change signals ignore text set from the record. User input calls BeginChange,
 * which sends the start-edit notice and puts the dataset in edit mode, then writes through
 * link_.Write. Alternatively it marks the link modified so that UpdateData later calls
 * StoreToField. Refused keys raise one deferred warning per burst. Lookup boxes read their rows
 * through a private read-only cursor, and nested TLookupListShare scopes can share those rows
 * between boxes.
 */
#include "dbcontrols/ui/dbcontrols.h"

#include "common/guard.h"
#include "common/uiport.h"
#include "common/ui/icons.h"
#include "common/lang.h"

#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QRegularExpression>
#include <QAbstractTableModel>
#include <QTimer>
#include <QToolButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

// --- TFieldDataLink ---

void TFieldDataLink::SetFieldName(const std::string& name) {
  fieldName_ = name;
  // Reloads at once so the control shows the newly named field.
  DataChange();
}

TField* TFieldDataLink::Field() const {
  TTable* ds = DataSet();
  // Null when there is no dataset, the dataset is closed, or no name is set. FindField can also
  // give null for a name the table lacks.
  if (!ds || !ds->Active() || fieldName_.empty()) return nullptr;
  return ds->FindField(fieldName_);
}

bool TFieldDataLink::CanModify() const {
  TField* f = Field();
  // Calculated fields and read-only datasets refuse changes even when the control itself is
  // writable.
  return f && !f->Calculated() && !DataSet()->ReadOnly();
}

bool TFieldDataLink::Editing() const {
  TTable* ds = DataSet();
  return ds && ds->Editing();
}

bool TFieldDataLink::Edit() {
  if (!CanModify()) return false;
  // Returns true without a call when the dataset is already editing. ScopeExit restores writing_
  // and the startingEdit_ count even if Edit throws.
  if (!Editing()) {
    // The control already shows what the user is typing; the dataset's echo of the
    // state change must not overwrite it.
    ScopeExit restore{[this, was = writing_] {
      writing_ = was;
      --startingEdit_;
    }};
    writing_ = true;
    ++startingEdit_;
    DataSet()->Edit();
  }
  return true;
}

void TFieldDataLink::DataChange() {
  // Notifications are dropped while writing_ is set. Otherwise the control is about to show the
  // dataset's value, so its pending modified_ mark goes.
  if (writing_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() {
  if (OnActiveChange) OnActiveChange();
  DataChange();
}

void TFieldDataLink::DataSetChanged() { DataChange(); }
void TFieldDataLink::DataSetScrolled(int) { DataChange(); }

void TFieldDataLink::RecordChanged(TField* field) {
  // A null field means the whole record changed; a change to another field leaves this control
  // alone.
  if (!field || field == Field()) DataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
  // A cancel brings the old values back.
  DataChange();
}

void TFieldDataLink::UpdateData() {
  // Only a control the user changed writes back, so a plain post does not overwrite the field with
  // stale text.
  if (modified_ && OnUpdateData) OnUpdateData();
}

// --- TDBControlBase ---

TDBControlBase::TDBControlBase() {
  // The previous loading_ is restored rather than cleared, so nested loads keep the outer flag,
  // and it is restored on an exception too before rethrowing.
  link_.OnDataChange = [this] {
    bool old = loading_;
    loading_ = true;
    try {
      LoadFromField();
    } catch (...) {
      loading_ = old;
      throw;
    }
    loading_ = old;
  };
  link_.OnUpdateData = [this] { StoreToField(); };
}

void TDBControlBase::SetDataSet(TTable* ds) {
  // The same dataset again causes no reload.
  if (ds == link_.DataSet()) return;
  link_.SetDataSet(ds);
  link_.OnDataChange();
}

void TDBControlBase::SetDataField(const std::string& name) { link_.SetFieldName(name); }

void TDBControlBase::Bind(TTable& table, const std::string& field) {
  // An unnamed widget takes its field's name as object name.
  if (auto* w = dynamic_cast<QWidget*>(this); w && w->objectName().isEmpty())
    w->setObjectName(QString::fromStdString(field));
  SetDataSet(&table);
  SetDataField(field);
}

// Searches all descendants of parent and returns the first control whose dataset's component name
// and field both match, or nullptr when none does.
QWidget* BoundControl(const QObject* parent, const std::string& tableName, const std::string& field) {
  for (QWidget* w : parent->findChildren<QWidget*>()) {
    const auto* c = dynamic_cast<const TDBControlBase*>(w);
    if (c && c->DataSet() && c->DataSet()->Name() == tableName && c->DataField() == field) return w;
  }
  return nullptr;
}

void TDBControlBase::SetReadOnly(bool ro) {
  readOnly_ = ro;
  ApplyReadOnly();
  // Reloading lets each control apply the writability it computes in LoadFromField.
  link_.OnDataChange();
}

void TDBControlBase::FireStartEdit() {
  // Fires at most once until startFired_ is cleared again.
  if (startFired_) return;
  startFired_ = true;
  EntryStarted();
  if (OnStartEdit) OnStartEdit();
}

QString TDBControlBase::Caption() const {
  const QString caption = FieldCaption(dynamic_cast<const QWidget*>(this));
  // Without a caption the field name is used.
  return caption.isEmpty() ? QString::fromStdString(DataField()) : caption;
}

bool TDBControlBase::BeginChange() {
  // The start notice goes out even when link_.Edit then refuses, for example on a calculated
  // field.
  if (!Writable()) return false;
  FireStartEdit();
  return link_.Edit();
}

// Whether a key would change the text of an edit or memo.
static bool IsChangingKey(QKeyEvent* e) {
  // Standard shortcuts that change text, such as paste or undo, count as changes regardless of the
  // character they produce.
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
      e->matches(QKeySequence::Redo) || e->matches(QKeySequence::DeleteEndOfWord) ||
      e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfLine) ||
      e->matches(QKeySequence::DeleteCompleteLine))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  const QString t = e->text();
  // A printable character, not DEL and not with Ctrl, changes text. So Ctrl+C, which carries a
  // control character, does not.
  return !t.isEmpty() && t.at(0) >= QChar(' ') && t.at(0) != QChar(127) && !(e->modifiers() & Qt::ControlModifier);
}

// --- TDBEdit ---

namespace {

// Whether a layout item is, or holds, the control.
bool ItemHolds(QLayoutItem* item, const QWidget* control) {
  if (!item) return false;
  // A widget item matches the control itself or any widget that contains it; a nested layout is
  // searched recursively.
  if (QWidget* w = item->widget()) return w == control || w->isAncestorOf(control);
  if (QLayout* l = item->layout())
    for (int i = 0; i < l->count(); ++i)
      if (ItemHolds(l->itemAt(i), control)) return true;
  return false;
}

QString CleanCaption(QString t) {
  t = t.trimmed();
  while (t.endsWith(QChar(':'))) t.chop(1);
  return t.trimmed();
}

}  // namespace

void SetFieldCaption(QWidget* control, const QString& caption) { control->setProperty("vkCaption", caption); }

QString FieldCaption(const QWidget* control) {
  // The caption is searched in this order: the vkCaption property, then a label in the same window
  // whose buddy is the control, then the label of a QFormLayout row in an ancestor that holds the
  // control. The result is empty when none of these gives one.
  if (!control) return {};
  const QVariant set = control->property("vkCaption");
  if (set.isValid()) return CleanCaption(set.toString());
  for (const QLabel* l : control->window()->findChildren<QLabel*>())
    if (l->buddy() == control) return CleanCaption(l->text());
  // A form row that holds it beside other controls ("PLZ und Ort" on two edits).
  for (const QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
    auto* form = qobject_cast<QFormLayout*>(w->layout());
    if (!form) continue;
    for (int r = 0; r < form->rowCount(); ++r) {
      if (!ItemHolds(form->itemAt(r, QFormLayout::FieldRole), control)) continue;
      QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole);
      if (auto* l = label ? qobject_cast<QLabel*>(label->widget()) : nullptr) return CleanCaption(l->text());
    }
  }
  return {};
}

TNumberValidator::TNumberValidator(TFieldKind kind, QObject* parent) : QValidator(parent), kind_(kind) {}

QValidator::State TNumberValidator::validate(QString& input, int&) const {
  // Both patterns accept prefixes of numbers, such as "-" or "3,", so typing can go on step by
  // step; anything else is Invalid as NotANumber.
  static const QRegularExpression intRe(QRegularExpression::anchoredPattern(QStringLiteral("[-+]?[0-9]*")));
  static const QRegularExpression floatRe(
      QRegularExpression::anchoredPattern(QStringLiteral("[-+]?[0-9]*([.,][0-9]*)?")));
  // Every kind except Float takes whole numbers only.
  const bool integer = kind_ != TFieldKind::Float;
  if (!(integer ? intRe : floatRe).match(input).hasMatch()) {
    refusal_ = TRefusal::NotANumber;
    return Invalid;
  }
  // Unfinished text ("", "-", ",") is no number yet.
  static const QRegularExpression digit(QStringLiteral("[0-9]"));
  if (!input.contains(digit)) return Acceptable;
  QString t = input;
  // A comma decimal separator becomes a dot for Qt's conversion, so "2,5" reads as 2.5.
  t.replace(QChar(','), QChar('.'));
  bool ok = false;
  if (integer) {
    const qlonglong v = t.toLongLong(&ok);
    // A digit string too long for a 64-bit value fails toLongLong. Such a string, or a value
    // outside Range(), is reported as OutOfRange even though the pattern matched.
    ok = ok && Range().Holds(v);
  } else {
    ok = std::isfinite(t.toDouble(&ok)) && ok;
  }
  if (ok) return Acceptable;
  refusal_ = TRefusal::OutOfRange;
  return Invalid;
}

TNumberValidator* NumberValidator(TFieldKind kind, QObject* parent) { return new TNumberValidator(kind, parent); }

void WarnRefusedInput(const TField& field, const QString& caption, TRefusal why,
                      const std::optional<TIntegerRange>& range) {
  // One warning for a run of refused keys (a paste or fast typing refuses many).
  static bool queued = false;
  // The static flag stays set from the first refusal until the queued box runs, so further
  // refusals in between add nothing.
  if (queued) return;
  queued = true;
  // Worded now: the field may be gone when the box shows.
  const std::string name = "\"" + (caption.isEmpty() ? field.FieldName() : caption.toStdString()) + "\"";
  std::string text;
  switch (why) {
    case TRefusal::TooLong: text = lang.Text(kTextFieldTooLong, {name, std::to_string(field.Size())}); break;
    case TRefusal::NotANumber: text = lang.Text(kTextFieldNumbersOnly, {name}); break;
    case TRefusal::OutOfRange:
      if (field.Kind() == TFieldKind::Float) {
        text = lang.Text(kTextFieldNumberTooBig, {name});
      } else {
        // An explicit range, such as a number edit's, wins over the default range of the field
        // kind.
        const TIntegerRange r = range ? *range : IntegerFieldRange(field.Kind());
        text = lang.Text(kTextFieldWholeNumbersOnly, {name, std::to_string(r.lo), std::to_string(r.hi)});
      }
      break;
  }
  // Shown once the edit is done with the key: a modal box inside the edit's own key
  // handling takes the focus from under it (a grid then closes its editor), and Qt's
  // line edit crashes on the next key it gets.
  QTimer::singleShot(0, qApp, [text] {
    // The flag is cleared before the box opens, so a refusal after this point queues a new
    // warning.
    queued = false;
    Ui().MessageDlg(text, TMsgDlgType::Warning, TMsgDlgButtons::Ok);
  });
}

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  // Only user edits arrive through textEdited; the loading_ check is a further guard. The link is
  // marked modified before the TextEdited hook runs.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (loading_) return;
    link_.SetModified();
    Guarded([this] { TextEdited(); });
  });
  // A paste that the length cut short, or a letter in a number field, is not lost
  // without a word.
  connect(this, &QLineEdit::inputRejected, this, [this] {
    // inputRejected comes from the max length or from the validator refusing a key.
    if (Field() && !loading_ && Writable()) InputRefused();
  });
  LoadFromField();
}

void TDBEdit::LoadFromField() {
  TField* f = Field();
  QString t = f ? QString::fromStdString(f->AsString()) : QString();
  // Set only when it changes: the line edit sets its text anew with it, which puts the
  // cursor at the end.
  const int max = f && IsSizedKind(f->Kind()) && f->Size() > 0 ? f->Size() : 32767;
  if (maxLength() != max) setMaxLength(max);
  if (t != text()) {
    setText(t);
    ShowStart();
  }
  // Writability is re-read on each load because it depends on the field and the dataset as well as
  // the control.
  QLineEdit::setReadOnly(!Writable());
}

void TDBEdit::ApplyReadOnly() { QLineEdit::setReadOnly(!Writable()); }

void TDBEdit::ShowStart() {
  // A text longer than the edit shows its start, as it is read, not its end (where the
  // line edit puts the cursor); one the user is editing keeps the cursor where it is.
  if (isVisible() && !hasFocus()) setCursorPosition(0);
}

void TDBEdit::showEvent(QShowEvent* e) {
  QLineEdit::showEvent(e);
  ShowStart();
}

void TDBEdit::InputRefused() {
  // The handler connected to inputRejected only calls this after checking that Field() is
  // non-null.
  const TField& f = *Field();
  WarnRefusedInput(f, Caption(), IsSizedKind(f.Kind()) ? TRefusal::TooLong : TRefusal::NotANumber);
}

void TDBEdit::StoreToField() {
  TField* f = Field();
  if (!f || !Writable()) return;
  // Empty text stores null rather than an empty string.
  link_.Edit();
  const std::string s = text().toStdString();
  link_.Write([&](TField& fld) {
    if (s.empty())
      fld.Clear();
    else
      fld.SetAsString(s);
  });
}

void TDBEdit::keyPressEvent(QKeyEvent* e) {
  bool allowed = true;
  // A key that changes text first starts the edit. When BeginChange refuses, or Guarded reports
  // false, the key is consumed without reaching the line edit, so the text never differs from the
  // field.
  if (IsChangingKey(e) && !Guarded([&] { allowed = BeginChange(); })) allowed = false;
  if (!allowed) {
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void TDBEdit::contextMenuEvent(QContextMenuEvent* e) {
  // Its paste is an edit start too.
  if (Writable()) FireStartEdit();
  QLineEdit::contextMenuEvent(e);
}

void TDBEdit::dropEvent(QDropEvent* e) {
  bool allowed = false;
  // A drop changes text, so it needs the edit started too.
  Guarded([&] { allowed = BeginChange(); });
  if (!allowed) return;
  QLineEdit::dropEvent(e);
}

void TDBEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  EndFocusSession();
  // Runs the TextEdited hook again when the link still marks the control as modified.
  if (link_.ControlModified()) Guarded([this] { TextEdited(); });
}

// --- TDBNumberEdit ---

TDBNumberEdit::TDBNumberEdit(QWidget* parent) : TDBEdit(parent) {}

bool TDBNumberEdit::IntegerField() const {
  TField* f = Field();
  // Integer when the field is of a whole-number kind.
  return f && IsWholeNumberKind(f->Kind());
}

std::optional<TValue> ParseNumber(const QString& text, bool integer) {
  // Blank text gives a null value, not a failure. For example, "1,5" gives 1.5 as a real number,
  // but nullopt when integer is true, and "-" gives nullopt.
  QString t = text.trimmed();
  if (t.isEmpty()) return TValue{};
  t.replace(QChar(','), QChar('.'));
  bool ok = false;
  if (integer) {
    const qlonglong v = t.toLongLong(&ok);
    if (ok) return TValue{static_cast<std::int64_t>(v)};
  } else {
    const double v = t.toDouble(&ok);
    if (ok) return TValue{v};
  }
  return std::nullopt;
}

QString FormatFieldValue(const TValue& v, TFieldKind kind, int decimals) {
  // Null shows as empty text.
  if (std::holds_alternative<std::monostate>(v)) return {};
  if (auto i = std::get_if<std::int64_t>(&v)) {
    // An integer in a real-number field is shown as a real number. A double in a whole-number
    // field is cut to its integer part. With decimals at or above 0 the format is fixed; otherwise
    // 15 significant digits are used. The point always shows as a comma, so 2.5 with 2 decimals
    // gives "2,50".
    if (IsRealNumberKind(kind)) return FormatFieldValue(TValue{static_cast<double>(*i)}, kind, decimals);
    return QString::number(*i);
  }
  if (auto d = std::get_if<double>(&v)) {
    if (IsWholeNumberKind(kind)) return QString::number(static_cast<qlonglong>(*d));
    QString s = decimals >= 0 ? QString::number(*d, 'f', decimals) : QString::number(*d, 'g', 15);
    s.replace(QChar('.'), QChar(','));
    return s;
  }
  if (auto b = std::get_if<bool>(&v)) return *b ? QStringLiteral("True") : QStringLiteral("False");
  return QString::fromStdString(std::get<std::string>(v));
}

void TDBNumberEdit::LoadFromField() {
  TField* f = Field();
  const bool integer = IntegerField();
  // A missing field, or one that is not a whole number, uses the Float validator.
  const TFieldKind kind = f && integer ? f->Kind() : TFieldKind::Float;
  auto* current = dynamic_cast<const TNumberValidator*>(validator());
  // The validator is replaced only when the kind differs, so range_ takes effect only when a new
  // one is made.
  if (!current || current->Kind() != kind) {
    auto* v = NumberValidator(kind, this);
    if (range_ && integer) v->SetRange(*range_);
    setValidator(v);
  }
  // Shown from the record, not typed: an entry goes back to this.
  EntryStarted();
  QString t = f ? FormatFieldValue(f->Value(), f->Kind(), decimals_) : QString();
  // While the user types, a value that reads the same keeps the typed form.
  auto same = f ? ParseNumber(text(), integer) : std::nullopt;
  // For example, with focus, a typed "1,50" for a stored 1.5 parses equal, so the typed text
  // stays.
  bool keep = hasFocus() && same && f && *same == f->Value();
  // No length limit here; the validator decides what fits.
  if (maxLength() != 32767) setMaxLength(32767);
  if (!keep && t != text()) {
    setText(t);
    ShowStart();
  }
  QLineEdit::setReadOnly(!Writable());
}

void TDBNumberEdit::TextEdited() {
  // Unfinished text ("-", "1,") stays in the control until it reads as a number; a
  // post asks for it and the field reports the bad value.
  if (ParseNumber(text(), IntegerField())) StoreToField();
}

void TDBNumberEdit::StoreToField() {
  TField* f = Field();
  if (!f || !Writable()) return;
  link_.Edit();
  const auto v = ParseNumber(text(), IntegerField());
  // Text that does not parse throws with the caption and the text, and nothing is written.
  if (!v) throw std::runtime_error(lang.Text(kTextFieldHoldsNoNumber, {Caption().toStdString(), text().toStdString()}));
  link_.Write([&](TField& fld) { fld.SetValue(*v); });
}

void TDBNumberEdit::EntryStarted() {
  TField* f = Field();
  // Without a field there is nothing to go back to, and TakeBackEntry writes nothing.
  entryKnown_ = f != nullptr;
  entryValue_ = f ? f->Value() : TValue{};
}

void TDBNumberEdit::InputRefused() {
  const auto* v = dynamic_cast<const TNumberValidator*>(validator());
  const TRefusal why = v ? v->LastRefusal() : TRefusal::NotANumber;
  // Only a range refusal undoes the entry; a refused non-digit leaves the text unchanged.
  if (why == TRefusal::OutOfRange) {
    // Not inside the edit's own key handling, which goes on with the text it has.
    QTimer::singleShot(0, this, [this] { Guarded([this] { TakeBackEntry(); }); });
  }
  // The warning names the validator's range, so a SetRange range shows in place of the field
  // kind's default.
  WarnRefusedInput(*Field(), Caption(), why, v ? std::optional(v->Range()) : std::nullopt);
}

void TDBNumberEdit::SetRange(std::int64_t lo, std::int64_t hi) {
  range_ = TIntegerRange{lo, hi};
  // The validator is made anew for it.
  setValidator(nullptr);
  LoadFromField();
}

void TDBNumberEdit::TakeBackEntry() {
  TField* f = Field();
  if (!f || !Writable()) return;
  // What the entry had written so far goes: a number cut short is no number the user
  // meant.
  if (entryKnown_ && f->Value() != entryValue_ && link_.Edit())
    link_.Write([this](TField& fld) { fld.SetValue(entryValue_); });
  link_.OnDataChange();
}

// --- TDBCheckBox ---

TDBCheckBox::TDBCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) { LoadFromField(); }

void TDBCheckBox::LoadFromField() {
  TField* f = Field();
  // Null shows unchecked.
  setChecked(f && !f->IsNull() && f->AsBoolean());
}

void TDBCheckBox::nextCheckState() {
  // The check state is taken from the field, not toggled by Qt. The reload afterwards shows the
  // stored value even when the change was refused.
  Guarded([this] {
    if (!BeginChange()) return;
    const bool v = !isChecked();
    link_.Write([&](TField& fld) { fld.SetAsBoolean(v); });
  });
  LoadFromField();
}

// --- TDBRadioGroup ---

TDBRadioGroup::TDBRadioGroup(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this)) {
  new QVBoxLayout(this);
  // The button id is the item index and is written as the integer value.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    Guarded([&] {
      if (BeginChange()) {
        link_.Write([&](TField& fld) { fld.SetAsInteger(id); });
      }
    });
    LoadFromField();
  });
}

void TDBRadioGroup::SetItems(const QStringList& items) {
  // Old buttons are removed from the group before being deleted.
  for (QAbstractButton* b : group_->buttons()) {
    group_->removeButton(b);
    delete b;
  }
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], this);
    group_->addButton(b, i);
    layout()->addWidget(b);
  }
  LoadFromField();
}

int TDBRadioGroup::Count() const { return static_cast<int>(group_->buttons().size()); }

int TDBRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TDBRadioGroup::ClickItem(int i) {
  if (QAbstractButton* b = group_->button(i)) b->click();
}

void TDBRadioGroup::LoadFromField() {
  TField* f = Field();
  int idx = -1;
  if (f && !f->IsNull()) {
    const std::int64_t v = f->AsInteger();
    // Only a value from 0 to Count()-1 selects a button. Anything else, like null, leaves none
    // checked.
    for (int i = 0; i < Count(); ++i)
      if (i == v) idx = i;
  }
  // Exclusivity is turned off so that every button can be unchecked for -1, then turned back on.
  group_->setExclusive(false);
  for (int i = 0; i < Count(); ++i) group_->button(i)->setChecked(i == idx);
  group_->setExclusive(true);
}

void TDBRadioGroup::ApplyReadOnly() {
  for (QAbstractButton* b : group_->buttons()) b->setEnabled(!ReadOnly());
}

// --- TDBIndexComboBox ---

TDBIndexComboBox::TDBIndexComboBox(QWidget* parent) : QComboBox(parent) {
  connect(this, &QComboBox::activated, this, [this](int i) {
    Guarded([&] {
      if (BeginChange()) link_.Write([&](TField& fld) { fld.SetAsInteger(i); });
    });
    LoadFromField();
  });
}

void TDBIndexComboBox::LoadFromField() {
  TField* f = Field();
  int idx = f && !f->IsNull() ? static_cast<int>(f->AsInteger()) : -1;
  // A value outside the item range shows no selection.
  if (idx < 0 || idx >= count()) idx = -1;
  setCurrentIndex(idx);
}

// --- TDBLookupComboBox ---

class TDBLookupComboBox::ListLink : public TDataLink {
 public:
  explicit ListLink(TDBLookupComboBox* owner) : owner_(owner) {}
  // Attaching a box tells it ActiveChanged too: that changes no list content.
  void ActiveChanged() override { owner_->ListChanged(false); }
  void DataSetChanged() override { owner_->ListChanged(true); }

 private:
  TDBLookupComboBox* owner_;
};

namespace {

// The rows of a lookup list, read only: plain strings, no item object per cell (a
// list of some thousand groups is built each time a page opens).
class TLookupListModel : public QAbstractTableModel {
 public:
  TLookupListModel(int columns, std::vector<QString> cells, QObject* parent)
      : QAbstractTableModel(parent), columns_(std::max(columns, 1)), cells_(std::move(cells)) {}
  int rowCount(const QModelIndex& parent = {}) const override {
    // There is always at least one column, so the row count never divides by zero.
    return parent.isValid() ? 0 : static_cast<int>(cells_.size() / columns_);
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columns_; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // Cells are laid out row by row. With 2 columns, row 3, column 1 is cell 7.
    return cells_[static_cast<size_t>(index.row()) * columns_ + index.column()];
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

 private:
  int columns_;
  std::vector<QString> cells_;  // row by row
};

}  // namespace

namespace {
// Points to the innermost live share; each share keeps the one around it in outer_, forming a
// stack.
TLookupListShare*& InnermostShare() {
  static TLookupListShare* share = nullptr;
  return share;
}
}  // namespace

// The constructor pushes and the destructor pops, so shares must end in the reverse order of their
// creation, as nested scopes do.
TLookupListShare::TLookupListShare() : outer_(InnermostShare()) { InnermostShare() = this; }
TLookupListShare::~TLookupListShare() { InnermostShare() = outer_; }

// Only the innermost share is searched. Without a live share, nothing is found or kept.
const TLookupListShare::Rows* TLookupListShare::Find(const std::string& key) {
  TLookupListShare* s = InnermostShare();
  if (!s) return nullptr;
  auto it = s->rows_.find(key);
  return it == s->rows_.end() ? nullptr : &it->second;
}

void TLookupListShare::Forget() {
  if (TLookupListShare* s = InnermostShare()) s->rows_.clear();
}

void TLookupListShare::Keep(const std::string& key, const Rows& rows) {
  if (TLookupListShare* s = InnermostShare()) s->rows_[key] = rows;
}

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent), listLink_(std::make_unique<ListLink>(this)), model_(new TLookupListModel(1, {}, this)) {
  auto* view = new QTableView(this);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setShowGrid(false);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setMinimumWidth(240);
  // The width comes from a fixed length, not from measuring every entry of a long list.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(20);
  setModel(model_);
  setView(view);
  // activated comes only from a user choice, not from setCurrentIndex.
  connect(this, &QComboBox::activated, this, [this](int i) { Guarded([&] { ChooseRow(i); }); });
}

TDBLookupComboBox::~TDBLookupComboBox() = default;

void TDBLookupComboBox::SetListSource(TTable* list) {
  listLink_->SetDataSet(list);
  // The list is read again lazily, on the next EnsureList.
  listDirty_ = true;
}

void TDBLookupComboBox::SetKeyField(const std::string& name) {
  keyField_ = name;
  listDirty_ = true;
}

void TDBLookupComboBox::ListChanged(bool contentChanged) {
  listDirty_ = true;
  if (contentChanged) TLookupListShare::Forget();  // what a share holds of the list is old now
  if (!Field()) return;                            // read when a record needs it
  bool old = loading_;
  loading_ = true;
  // loading_ stays set while the box shows the field value again after the list changed.
  LoadFromField();
  loading_ = old;
}

void TDBLookupComboBox::EnsureList() {
  if (listDirty_) ReloadList();
}

int TDBLookupComboBox::RowCount() {
  EnsureList();
  return static_cast<int>(keys_.size());
}

void TDBLookupComboBox::showPopup() {
  Guarded([this] { EnsureList(); });
  QComboBox::showPopup();
}

void TDBLookupComboBox::SetListField(const std::string& names) {
  listFields_.clear();
  std::string cur;
  // The appended ';' flushes the last name. Empty pieces are skipped, so "Name;;Ort" gives Name
  // and Ort.
  for (char c : names + ";") {
    if (c == ';') {
      if (!cur.empty()) listFields_.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  listDirty_ = true;
}

void TDBLookupComboBox::ReloadList() {
  // Cleared first, so a throwing read does not retry on every call.
  listDirty_ = false;
  keys_.clear();
  // Filled while detached from the box: a view that follows each added row makes a
  // long list slow.
  TLookupListShare::Rows rows;
  TTable* list = listLink_->DataSet();
  std::string shareKey;
  if (list && list->Active()) {
    // The key joins everything that determines the rows, with a separator character between the
    // parts. A closed or missing list leaves the key empty, which gives empty rows and shares
    // nothing.
    shareKey = list->DatabaseName() + '\x1f' + list->TableName() + '\x1f' + list->IndexName() + '\x1f' +
               (list->Filtered() ? list->Filter() : std::string()) + '\x1f' + keyField_;
    for (const auto& n : listFields_) shareKey += '\x1f' + n;
  }
  if (const TLookupListShare::Rows* shared = shareKey.empty() ? nullptr : TLookupListShare::Find(shareKey)) {
    rows = *shared;
  } else if (!shareKey.empty()) {
    // A cursor of our own on the list's file, so the list dataset neither moves nor
    // tells its other controls anything; closed again at once.
    TTable reader;
    reader.SetDatabaseName(list->DatabaseName());
    reader.SetTableName(list->TableName());
    reader.SetReadOnly(true);
    reader.SetIndexName(list->IndexName());
    if (list->Filtered() && !list->Filter().empty()) {
      reader.SetFilter(list->Filter());
      reader.SetFiltered(true);
    }
    reader.Open();
    TField* key = reader.FindField(keyField_);
    // Without the key field the rows stay empty; they are still kept in the share.
    if (key) {
      std::vector<TField*> shown;
      for (const auto& n : listFields_)
        if (TField* f = reader.FindField(n)) shown.push_back(f);
      // When none of the list fields exists, the key column is shown instead.
      if (shown.empty()) shown.push_back(key);
      rows.columns = static_cast<int>(shown.size());
      for (reader.First(); !reader.Eof(); reader.Next()) {
        // Each row adds one key and as many cells as there are shown columns.
        rows.keys.push_back(key->Value());
        for (TField* f : shown) rows.cells.push_back(QString::fromStdString(f->AsString()));
      }
    }
    reader.Close();
    TLookupListShare::Keep(shareKey, rows);
  }
  keys_ = std::move(rows.keys);
  // Each reload builds a new model.
  model_ = new TLookupListModel(rows.columns, std::move(rows.cells), this);
  setModel(model_);  // frees the previous model, which the box owns
  bool old = loading_;
  loading_ = true;
  ShowValue();
  loading_ = old;
}

void TDBLookupComboBox::LoadFromField() {
  EnsureList();
  ShowValue();
}

void TDBLookupComboBox::ShowValue() {
  TField* f = Field();
  int idx = -1;
  if (f && !f->IsNull()) {
    const std::string v = f->AsString();
    // Keys are compared as text: integers in decimal and doubles with 17 significant digits. Bool
    // keys never match. For example, key 42 matches a field reading "42". The first match wins.
    for (size_t i = 0; i < keys_.size(); ++i) {
      const TValue& k = keys_[i];
      std::string ks;
      if (auto p = std::get_if<std::int64_t>(&k))
        ks = std::to_string(*p);
      else if (auto s = std::get_if<std::string>(&k))
        ks = *s;
      else if (auto d = std::get_if<double>(&k))
        ks = QString::number(*d, 'g', 17).toStdString();
      if (ks == v) {
        idx = static_cast<int>(i);
        break;
      }
    }
  }
  setCurrentIndex(idx);
}

void TDBLookupComboBox::ChooseRow(int i) {
  EnsureList();
  // An index outside the list, such as -1, clears the field.
  if (i < 0 || i >= static_cast<int>(keys_.size())) {
    ClearValue();
    return;
  }
  // A refused change reloads so that the box shows the stored value again.
  if (!BeginChange()) {
    LoadFromField();
    return;
  }
  const TValue v = keys_[i];
  link_.Write([&](TField& fld) { fld.SetValue(v); });
  setCurrentIndex(i);
}

void TDBLookupComboBox::ClearValue() {
  if (!BeginChange()) {
    LoadFromField();
    return;
  }
  link_.Write([](TField& fld) { fld.Clear(); });
  setCurrentIndex(-1);
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* e) {
  // Delete and Backspace clear the field instead of reaching the combo box.
  if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) {
    Guarded([this] { ClearValue(); });
    e->accept();
    return;
  }
  QComboBox::keyPressEvent(e);
}

// --- TDBMemo ---

TDBMemo::TDBMemo(QWidget* parent) : TPlainTextEdit(parent) {
  // textChanged also fires for text set by code, so loading_ filters that out. The memo stores on
  // every user change, not when focus leaves.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (loading_) return;
    link_.SetModified();
    Guarded([this] { StoreToField(); });
  });
  LoadFromField();
}

static QString MemoDisplayText(const std::string& stored) {
  QString t = QString::fromStdString(stored);
  // CR LF, and a lone CR, both show as LF.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  return t;
}

std::string TDBMemo::ToStored(const QString& text, bool crlf) {
  QString t = text;
  // The document's raw text holds U+2029 between paragraphs and U+2028 for line breaks within one;
  // both become LF, then CR LF when crlf is set.
  t.replace(QChar(0x2029), QChar('\n'));
  t.replace(QChar(0x2028), QChar('\n'));
  if (crlf) t.replace(QChar('\n'), QStringLiteral("\r\n"));
  return t.toStdString();
}

void TDBMemo::LoadFromField() {
  TField* f = Field();
  const std::string s = f ? f->AsString() : std::string();
  // A stored text keeps its own line ends; new text gets CR LF.
  crlf_ = s.find('\n') == std::string::npos || s.find("\r\n") != std::string::npos;
  const QString t = MemoDisplayText(s);
  // Both sides are compared in LF form. Text is set only when it differs, so a reload keeps the
  // cursor and undo history.
  if (t != QString::fromStdString(ToStored(document()->toRawText(), false))) {
    bool old = loading_;
    loading_ = true;
    setPlainText(t);
    loading_ = old;
  }
  QPlainTextEdit::setReadOnly(!Writable());
}

void TDBMemo::StoreToField() {
  TField* f = Field();
  if (!f || !Writable()) return;
  link_.Edit();
  // Stored with the line ends found at load. Empty text stores null.
  const std::string s = ToStored(document()->toRawText(), crlf_);
  link_.Write([&](TField& fld) {
    if (s.empty())
      fld.Clear();
    else
      fld.SetAsString(s);
  });
}

void TDBMemo::keyPressEvent(QKeyEvent* e) {
  if (e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab &&
      (IsChangingKey(e) || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    bool allowed = false;
    Guarded([&] { allowed = BeginChange(); });
    if (allowed) {
      QPlainTextEdit::keyPressEvent(e);
      return;
    }
    // A refused key is consumed so the text never differs from the field.
    e->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

// Paste data needs at least one format.
bool TPlainTextEdit::HasPasteData(const QMimeData* source) { return source && !source->formats().isEmpty(); }

bool TPlainTextEdit::canInsertFromMimeData(const QMimeData* source) const {
  return HasPasteData(source) && QPlainTextEdit::canInsertFromMimeData(source);
}

void TPlainTextEdit::insertFromMimeData(const QMimeData* source) {
  if (HasPasteData(source)) QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::insertFromMimeData(const QMimeData* source) {
  if (!HasPasteData(source)) return;  // nothing to paste starts no edit
  bool allowed = false;
  Guarded([&] { allowed = BeginChange(); });
  if (!allowed) return;
  TPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::contextMenuEvent(QContextMenuEvent* e) {
  if (Writable()) FireStartEdit();
  QPlainTextEdit::contextMenuEvent(e);
}

void TDBMemo::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  // No store on focus-out here, as the memo has already stored on each change.
  EndFocusSession();
}

// --- TDBText ---

TDBText::TDBText(QWidget* parent) : QLabel(parent) { LoadFromField(); }

void TDBText::LoadFromField() {
  TField* f = Field();
  // Shows the field as text, or nothing without a field.
  setText(f ? QString::fromStdString(f->AsString()) : QString());
}

QWidget* MemoToolBar(QPlainTextEdit* memo, QWidget* parent) {
  auto* bar = new QWidget(parent);
  auto* lay = new QHBoxLayout(bar);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(1);
  // Each button is named and given its icon by the same name. A click calls the memo's member
  // through Guarded.
  auto add = [&](const char* icon, const QString& hint, auto fn) {
    auto* b = new QToolButton(bar);
    b->setObjectName(QLatin1String(icon));
    b->setIcon(ToolIcon(QLatin1String(icon)));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    QObject::connect(b, &QToolButton::clicked, memo, [memo, fn] { Guarded([&] { (memo->*fn)(); }); });
    lay->addWidget(b);
  };
  add("cut", QString::fromStdString(lang.Text(kTextCut)), &QPlainTextEdit::cut);
  add("copy", QString::fromStdString(lang.Text(kTextCopy)), &QPlainTextEdit::copy);
  add("paste", QString::fromStdString(lang.Text(kTextPaste)), &QPlainTextEdit::paste);
  add("undo", QString::fromStdString(lang.Text(kTextUndo)), &QPlainTextEdit::undo);
  lay->addStretch();
  bar->setMouseTracking(true);
  return bar;
}
