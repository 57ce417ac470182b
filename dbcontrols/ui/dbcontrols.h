// Data-aware controls: widgets that show one field of a dataset's current record and
// write what the user types back into it.
//
// They behave like the classic data-aware controls the pages were designed with: the
// first change a user makes puts the dataset into edit state (on an empty table the
// dataset inserts), typed text reaches the record at once and, at the latest, when the
// dataset asks its links for pending data before a post; a move of the cursor shows the
// new record.
#pragma once

#include "common/scopeexit.h"
#include "database/dataset.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractItemModel;
class QButtonGroup;
class QMimeData;

// The text a control shows for a value of a field kind: numbers with a decimal comma
// (decimals >= 0: that many places), null as "".
QString FormatFieldValue(const TValue& v, TFieldKind kind, int decimals = -1);
// The value a typed number stands for ("," or "." as separator); null for "", nullopt
// for text that is no number.
std::optional<TValue> ParseNumber(const QString& text, bool integer);

// Why typed or pasted input was not taken.
enum class TRefusal {
  TooLong,     // more characters than the text field holds
  NotANumber,  // a character a number field does not take
  OutOfRange,  // a number the field cannot hold
};

// What an edit of a number field of this kind lets the user type: digits with a sign,
// for a float one decimal comma or point; a whole number beyond the field's range, or
// one too large for a float, is refused too. LastRefusal() says why the last input
// was refused.
class TNumberValidator : public QValidator {
 public:
  TNumberValidator(TFieldKind kind, QObject* parent);
  State validate(QString& input, int& pos) const override;
  TFieldKind Kind() const { return kind_; }
  TRefusal LastRefusal() const { return refusal_; }
  // Narrows the whole numbers taken to a range within the field's (a port: 1 to 65535).
  void SetRange(const TIntegerRange& range) { range_ = range; }
  // The whole numbers taken.
  TIntegerRange Range() const { return range_ ? *range_ : IntegerFieldRange(kind_); }

 private:
  TFieldKind kind_;
  std::optional<TIntegerRange> range_;
  mutable TRefusal refusal_ = TRefusal::NotANumber;
};
TNumberValidator* NumberValidator(TFieldKind kind, QObject* parent);

// The name the user knows a control by: the label set with SetFieldCaption(), the
// label whose buddy it is (a form row's or a Captioned() caption), or the label of the
// form row that holds it; without a ":" at its end, "" when there is none.
QString FieldCaption(const QWidget* control);
void SetFieldCaption(QWidget* control, const QString& caption);

// Tells the user, naming the field by its caption (its name when it has none), why
// typed or pasted input was not taken. The box shows when the event loop next runs,
// once for a run of refused keys.
// range: the whole numbers the control takes, when narrower than the field's.
void WarnRefusedInput(const TField& field, const QString& caption, TRefusal why,
                      const std::optional<TIntegerRange>& range = std::nullopt);

// Binds one control to one field of a dataset.
class TFieldDataLink : public TDataLink {
 public:
  void SetFieldName(const std::string& name);
  const std::string& FieldName() const { return fieldName_; }
  // The bound field, or nullptr while the dataset is closed or has no such field.
  TField* Field() const;
  // Active, field found and writable (not calculated, dataset not read-only).
  bool CanModify() const;
  bool Editing() const;
  // Puts the dataset into edit state unless it already is; false when the field cannot
  // be modified. A dataset error goes on to the caller.
  bool Edit();
  // A control is putting its dataset into edit state (an empty table inserts then):
  // the insert is the user's typing in that control, which keeps the keyboard.
  static bool StartingEdit() { return startingEdit_ > 0; }
  // The control holds text the record does not have yet; UpdateData will ask for it.
  void SetModified() { modified_ = true; }
  bool ControlModified() const { return modified_; }
  // Writes through the field while telling the link to ignore its own echo.
  template <class F>
  void Write(F&& write) {
    ScopeExit restore{[this, was = writing_] { writing_ = was; }};
    writing_ = true;
    write(*Field());
    modified_ = false;
  }

  std::function<void()> OnDataChange;     // show the current value
  std::function<void()> OnUpdateData;     // write the pending text into the field
  std::function<void()> OnEditingChange;  // the dataset entered or left edit/insert
  std::function<void()> OnActiveChange;

  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(int distance) override;
  void RecordChanged(TField* field) override;
  void EditingChanged() override;
  void UpdateData() override;

 private:
  static inline int startingEdit_ = 0;
  void DataChange();
  std::string fieldName_;
  bool modified_ = false;
  bool writing_ = false;
};

// The common part of every bound control: dataset, field name, read-only switch, and
// the "edit starts" event the pages hook into.
class TDBControlBase {
 public:
  virtual ~TDBControlBase() = default;
  void SetDataSet(TTable* ds);
  TTable* DataSet() const { return link_.DataSet(); }
  void SetDataField(const std::string& name);
  const std::string& DataField() const { return link_.FieldName(); }
  // Shows and edits table's field; a control without a name is named after the field.
  void Bind(TTable& table, const std::string& field);
  TField* Field() const { return link_.Field(); }
  TFieldDataLink& DataLink() { return link_; }
  // A read-only control never changes the record.
  void SetReadOnly(bool ro);
  bool ReadOnly() const { return readOnly_; }
  // Fires when the user starts to change the value (once per focus), before the change.
  std::function<void()> OnStartEdit;
  // The name the user knows the control by (FieldCaption), else the field's name.
  QString Caption() const;

 protected:
  TDBControlBase();
  // Shows the field's value; called on every move and change of the record.
  virtual void LoadFromField() = 0;
  // Writes the control's pending value into the field.
  virtual void StoreToField() {}
  virtual void ApplyReadOnly() {}
  // The user starts an entry (the first change since the control got the focus).
  virtual void EntryStarted() {}
  // The user is about to change the value: puts the dataset into edit state.
  // False when the control may not change it.
  bool BeginChange();
  // Only the event: a context menu may paste.
  void FireStartEdit();
  bool Writable() const { return !readOnly_ && link_.CanModify(); }
  void EndFocusSession() { startFired_ = false; }

  TFieldDataLink link_;
  bool loading_ = false;  // set while the control shows a value, so it does not write back

 private:
  bool readOnly_ = false;
  bool startFired_ = false;
};

// Line edit on a string (or any) field: the field's size limits the length; password
// echo shows asterisks.
class TDBEdit : public QLineEdit, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  void SetPasswordEcho(bool on) { setEchoMode(on ? QLineEdit::Password : QLineEdit::Normal); }

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void ApplyReadOnly() override;
  void keyPressEvent(QKeyEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void showEvent(QShowEvent* e) override;
  // Puts the view at the text's start unless the user is in the edit.
  void ShowStart();
  // The user changed the text: written at once when the field takes it.
  virtual void TextEdited() { StoreToField(); }
  // The edit did not take a key or a paste.
  virtual void InputRefused();
};

// Number edit on an integer or float field. Accepts "," and "." as decimal separator;
// empty text is null. SetDecimals(n) shows n places (display format "0.00" = 2).
// A number the field cannot hold takes back the whole entry: the field and the edit
// return to the value they had when the entry began, and the user is told why.
class TDBNumberEdit : public TDBEdit {
  Q_OBJECT
 public:
  explicit TDBNumberEdit(QWidget* parent = nullptr);
  void SetDecimals(int n) {
    decimals_ = n;
    LoadFromField();
  }
  // Takes only whole numbers from lo to hi (an empty edit stays allowed); other typed
  // or pasted numbers are refused as those the field cannot hold.
  void SetRange(std::int64_t lo, std::int64_t hi);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void TextEdited() override;
  void InputRefused() override;
  void EntryStarted() override;

 private:
  bool IntegerField() const;
  void TakeBackEntry();
  int decimals_ = -1;
  std::optional<TIntegerRange> range_;
  TValue entryValue_;  // the field's value when the entry began, or when last shown
  bool entryKnown_ = false;
};

// Check box on a Boolean field; null shows unchecked.
class TDBCheckBox : public QCheckBox, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBCheckBox(const QString& text = {}, QWidget* parent = nullptr);

 protected:
  void LoadFromField() override;
  void nextCheckState() override;
};

// Radio group on an integer field: button i stands for the value i;
// null or an unknown value checks no button.
class TDBRadioGroup : public QGroupBox, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBRadioGroup(const QString& title = {}, QWidget* parent = nullptr);
  void SetItems(const QStringList& items);
  int ItemIndex() const;
  int Count() const;
  void ClickItem(int i);  // as a user's click on button i

 protected:
  void LoadFromField() override;
  void ApplyReadOnly() override;

 private:
  QButtonGroup* group_;
};

// Combo box whose item index is the integer value of the field; null shows no item.
class TDBIndexComboBox : public QComboBox, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBIndexComboBox(QWidget* parent = nullptr);

 protected:
  void LoadFromField() override;
  void ApplyReadOnly() override { setEnabled(!ReadOnly()); }
};

// While one lives, lookup boxes that read the same list (file, order, filter, shown
// fields, key) read it once: for a page that builds several boxes on one list. A change
// of a list dataset makes its boxes read again; a write through another cursor while a
// share lives is not seen by boxes built after it.
class TLookupListShare {
 public:
  TLookupListShare();
  ~TLookupListShare();
  TLookupListShare(const TLookupListShare&) = delete;
  TLookupListShare& operator=(const TLookupListShare&) = delete;
  struct Rows {
    int columns = 1;
    std::vector<TValue> keys;
    std::vector<QString> cells;  // row by row
  };
  // The rows read under this key in the innermost share, or nullptr (none, or no share).
  static const Rows* Find(const std::string& key);
  static void Keep(const std::string& key, const Rows& rows);
  static void Forget();  // a list changed: everything held is read again

 private:
  std::map<std::string, Rows> rows_;
  TLookupListShare* outer_;
};

// Combo box that stores a key of a second dataset (the list) and shows the list's
// fields of that record ("Name;ID"). Delete clears the value (null).
class TDBLookupComboBox : public QComboBox, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  ~TDBLookupComboBox() override;
  void SetListSource(TTable* list);
  void SetKeyField(const std::string& name);
  void SetListField(const std::string& names);  // fields separated by ";"
  // Chooses the list record at row i (-1: none) as a user does.
  void ChooseRow(int i);
  void ClearValue();
  // Reads the list anew (done by itself when the list dataset changes).
  void ReloadList();
  int RowCount();

 protected:
  void LoadFromField() override;
  void ApplyReadOnly() override { setEnabled(!ReadOnly()); }
  void keyPressEvent(QKeyEvent* e) override;
  void showPopup() override;

 private:
  class ListLink;
  void ListChanged(bool contentChanged);
  void EnsureList();  // the list is read once it is needed, not at each setting
  void ShowValue();
  bool listDirty_ = true;
  std::unique_ptr<ListLink> listLink_;
  QAbstractItemModel* model_;
  std::string keyField_ = "Id";
  std::vector<std::string> listFields_;
  std::vector<TValue> keys_;
};

// The control bound to table's field (TDBControlBase::Bind), for building a form in one
// expression.
template <class C>
C* Bound(C* control, TTable& table, const std::string& field) {
  control->Bind(table, field);
  return control;
}

// The bound control among parent's children that shows the field of the table named
// tableName (TTable::Name), or nullptr.
QWidget* BoundControl(const QObject* parent, const std::string& tableName, const std::string& field);

// A plain text editor whose paste of nothing is nothing: Qt 6.4's text control reads
// the first format of pasted data without asking whether there is one, and the X11
// clipboard with nothing on it gives data without a format (the program ended).
class TPlainTextEdit : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  static bool HasPasteData(const QMimeData* source);

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
};

// Memo on a text field. Text is shown with plain line breaks and written back with the
// line ends the record had (CR LF unless the stored text used LF alone).
class TDBMemo : public TPlainTextEdit, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBMemo(QWidget* parent = nullptr);
  // Converts the control's text to the stored line ends.
  static std::string ToStored(const QString& text, bool crlf);

 protected:
  void LoadFromField() override;
  void StoreToField() override;
  void ApplyReadOnly() override { setReadOnly(ReadOnly()); }
  void keyPressEvent(QKeyEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  bool crlf_ = true;
};

// A memo's toolbar: cut, copy, paste and undo as icon buttons (object names "cut",
// "copy", "paste", "undo"); the page places it beside the memo.
QWidget* MemoToolBar(QPlainTextEdit* memo, QWidget* parent);

// Read-only label showing a field's text.
class TDBText : public QLabel, public TDBControlBase {
  Q_OBJECT
 public:
  explicit TDBText(QWidget* parent = nullptr);

 protected:
  void LoadFromField() override;
};
