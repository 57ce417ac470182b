/*
 * Builds the options page and the modal legal text editor it opens. The page's constructor opens
 * `hidden`, lays out five groups whose controls are bound to `options`, `hidden` and `attributs`,
 * and ties the two legal-text check boxes to the global switches. FormHide posts pending edits,
 * closes `hidden` and copies the boxes back to the switches. Either "Bearbeiten" button runs
 * TWiderrufForm. That dialog loads the return and withdrawal texts from the project's template
 * folder into two memos and records for each text whether it was loaded or touched. On any way of
 * closing, it asks whether to write both files back.
 */
#include "editor/ui/optionenform.h"

#include "common/globals.h"
#include "common/guard.h"
#include "common/lang.h"
#include "common/settings.h"
#include "common/textfile.h"
#include "common/ui/icons.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "editor/ui/pagekit.h"
#include "generator/layoutsets.h"
#include "generator/vocabulary.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <tuple>

namespace {

QString L(int id) { return LangLabel(id); }

QGroupBox* Group(int caption, QWidget* parent) {
  auto* g = new QGroupBox(L(caption), parent);
  return g;
}

// The buttons of the page's two table navigators.
void ShowTableButtons(TDBNavigator* nav) {
  using B = TNavigateBtn;
  nav->SetVisibleButtons(
      {B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbInsert, B::nbDelete, B::nbPost, B::nbCancel});
}

}  // namespace

// QString::toStdString yields UTF-8, the same encoding LegalTextMemoText decodes, so a text read
// and stored again keeps its characters.
std::string LegalTextFileContent(const QString& memoText) { return TextLines(memoText.toStdString()); }

QString LegalTextMemoText(const std::string& bytes) {
  // The file's bytes are taken as UTF-8; the size is passed explicitly, so embedded zero bytes do
  // not cut the text short.
  QString t = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // CR LF must be replaced before single CRs: the other order would turn "a\r\nb" into "a\n\nb",
  // an extra empty line.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  // The end of the last line is no line of its own.
  if (t.endsWith(QChar('\n'))) t.chop(1);
  // Example: bytes "a\r\nb\r\n" give "a\nb", while "a\n\n" loses only one break and gives "a\n",
  // so a deliberate trailing empty line survives.
  return t;
}

// ---------------------------------------------------------------- options page

QWidget* TOptionenForm::ControlOf(const std::string& field) const {
  // Looks the control up on this page by the table name of `options` and the field name.
  return BoundControl(this, dm_.options.Name(), field);
}

TOptionenForm::TOptionenForm(TDataModul& dm, QWidget* parent)
    : TPageForm(QStringLiteral("OptionenForm"), parent), dm_(dm) {
  // Only `hidden` is opened here, and FormHide closes it again. `options` and `attributs` are
  // posted on hide but neither opened nor closed by this page.
  if (!dm.hidden.Active()) dm.hidden.Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelOptions, this));
  auto* grid = new QGridLayout;
  lay->addLayout(grid, 1);
  // Row 0 holds the three settings groups side by side. In row 1, the hidden-fields grid spans two
  // columns and the attributes grid takes the third.
  grid->addWidget(BuildShopGroup(), 0, 0);
  grid->addWidget(BuildShopPagesGroup(), 0, 1);
  grid->addWidget(BuildPictureSizesGroup(), 0, 2);
  grid->addWidget(BuildHiddenFieldsGroup(), 1, 0, 1, 2);
  grid->addWidget(BuildAttributesGroup(), 1, 2);
  // Only row 1 stretches, so the extra height goes to the two grids; the three columns share the
  // width equally.
  grid->setRowStretch(1, 1);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  // Must run after BuildShopGroup, which creates the two check boxes this call reads and connects.
  ShowLegalTextSwitches();
}

// "Shopverwaltung"
QGroupBox* TOptionenForm::BuildShopGroup() {
  TTable& o = dm_.options;
  auto* shop = Group(kLabelShopManagement, this);
  auto* sl = new QFormLayout(shop);
  auto* tax = Bound(new TDBNumberEdit(shop), o, "Tax");
  tax->setMaximumWidth(120);
  sl->addRow(L(kLabelGeneralTax), tax);
  auto* cur = Bound(new TDBEdit(shop), o, "Stdcur");
  cur->setMaximumWidth(120);
  sl->addRow(L(kLabelCurrency), cur);
  sl->addRow(Bound(new TDBCheckBox(L(kLabelNetPrices), shop), o, "Shownet"));
  // These check boxes are not bound to a table field; ShowLegalTextSwitches ties them to the
  // global switches instead.
  ReturnPolicyBox = new QCheckBox(L(kLabelReturnPolicyOn), shop);
  ReturnPolicyBox->setObjectName(QStringLiteral("ReturnPolicyBox"));
  ReturnPolicyButton = new QPushButton(L(kLabelEdit), shop);
  ReturnPolicyButton->setObjectName(QStringLiteral("ReturnPolicyButton"));
  WithdrawalPolicyBox = new QCheckBox(L(kLabelWithdrawalPolicyOn), shop);
  WithdrawalPolicyBox->setObjectName(QStringLiteral("WithdrawalPolicyBox"));
  WithdrawalPolicyButton = new QPushButton(L(kLabelEdit), shop);
  WithdrawalPolicyButton->setObjectName(QStringLiteral("WithdrawalPolicyButton"));
  // Each box is followed by its own row holding its "Bearbeiten" button, indented by 20 pixels.
  for (auto [box, button] :
       {std::pair{ReturnPolicyBox, ReturnPolicyButton}, {WithdrawalPolicyBox, WithdrawalPolicyButton}}) {
    sl->addRow(box);
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(button);
    row->addStretch();
    sl->addRow(row);
    // Both buttons open the same editor, which always shows both texts, whichever button was
    // pressed.
    connect(button, &QPushButton::clicked, this, [this] { Guarded([this] { EditLegalTexts(); }); });
  }
  return shop;
}

// "Shopseitenverwaltung"
QGroupBox* TOptionenForm::BuildShopPagesGroup() {
  TTable& o = dm_.options;
  auto* pages = Group(kLabelShopPagesManagement, this);
  auto* pl = new QFormLayout(pages);
  pl->addRow(Bound(new TDBCheckBox(L(kLabelThumbAsPicture), pages), o, "Thumbtopic"));
  pl->addRow(Bound(new TDBCheckBox(L(kLabelPictureAsThumb), pages), o, "Pictothumb"));
  pl->addRow(Bound(new TDBCheckBox(L(kLabelShowThumbs), pages), o, "Showthumb"));
  auto* maxitems = Bound(new TDBNumberEdit(pages), o, "Maxitems");
  maxitems->setMaximumWidth(120);
  pl->addRow(L(kLabelMaxArticlesPerPage), maxitems);
  pl->addRow(L(kLabelStartPageName), Bound(new TDBEdit(pages), o, "Startname"));
  pl->addRow(L(kLabelHomeLink), Bound(new TDBEdit(pages), o, "Homelink"));
  auto* target = new TDBIndexComboBox(pages);
  target->addItems({L(kLabelTargetMainFrame), L(kLabelTargetParentFrame), L(kLabelTargetNewWindow)});
  pl->addRow(L(kLabelHomeLinkTarget), Bound(target, o, "Linktarget"));
  return pages;
}

// "Bildgrößen"
QGroupBox* TOptionenForm::BuildPictureSizesGroup() {
  auto* sizes = Group(kLabelPictureSizes, this);
  auto* zl = new QFormLayout(sizes);
  // Each pair is a label id and an options field; every field gets a number edit capped at 120
  // pixels, like the other numeric settings.
  for (auto [label, field] : {std::pair{kLabelMaxThumbWidth, "Maxthumbwidth"},
                              {kLabelMaxThumbHeight, "Maxthumbheight"},
                              {kLabelMaxPictureWidth, "Maximgwidth"},
                              {kLabelMaxPictureHeight, "Maximgheight"}}) {
    auto* e = Bound(new TDBNumberEdit(sizes), dm_.options, field);
    e->setMaximumWidth(120);
    zl->addRow(L(label), e);
  }
  return sizes;
}

// Hidden input fields of the order form.
QGroupBox* TOptionenForm::BuildHiddenFieldsGroup() {
  auto* hidden = new QGroupBox(L(kLabelHiddenFields), this);
  auto* hl = new QVBoxLayout(hidden);
  hl->addWidget(GridBand(kLabelMasterData, hidden));
  HiddenGrid = new TDBGrid(hidden);
  HiddenGrid->setObjectName(QStringLiteral("HiddenGrid"));
  HiddenGrid->SetColumns(
      {{"Hiddenname", L(kLabelName), false, false, -1, 260}, {"Hiddenvalue", L(kLabelValue), false, false, -1, 360}});
  HiddenGrid->SetDataSet(&dm_.hidden);
  hl->addWidget(HiddenGrid, 1);
  QWidget* box = nullptr;
  // The navigator's group box comes back through `box` and is placed under the grid further down.
  HiddenNavigator = NavigatorBox(QString(), dm_.hidden, hidden, &box);
  ShowTableButtons(HiddenNavigator);
  // The question is built when a delete is asked for, so it names the record that is current at
  // that moment by its Hiddenname.
  AskBeforeDeletes(Asking([this] { return DeleteQuestion(dm_.hidden, kTextDeleteRecordNamed, "Hiddenname"); }),
                   {HiddenNavigator}, {HiddenGrid});
  hl->addWidget(box);
  return hidden;
}

// "Attributverwaltung"
QGroupBox* TOptionenForm::BuildAttributesGroup() {
  auto* attr = Group(kLabelAttributeManagement, this);
  auto* al = new QVBoxLayout(attr);
  al->addWidget(GridBand(kLabelMasterData, attr));
  AttributGrid = new TDBGrid(attr);
  AttributGrid->setObjectName(QStringLiteral("AttributGrid"));
  AttributGrid->SetColumns(
      {{"Thumb", L(kLabelPicture), false, true}, {"Text", L(kLabelPictureText), false, false, -1, 240}});
  AttributGrid->SetDataSet(&dm_.attributs);
  // Returns the chosen path, or an empty string when the open dialog is cancelled.
  AttributGrid->ChoosePictureFile = [] {
    std::string name;
    TFileDialogOptions o{lang.Label(kLabelOpen), {}, {}, lang.Text(kTextBitmapOrAllPictures), {}};
    return Ui().OpenFileDialog(o, name) ? QString::fromStdString(name) : QString();
  };
  al->addWidget(AttributGrid, 1);
  QWidget* box = nullptr;
  AttributNavigator = NavigatorBox(QString(), dm_.attributs, attr, &box);
  ShowTableButtons(AttributNavigator);
  // Same confirm as for the hidden fields, but the record is named by its Text field.
  AskBeforeDeletes(Asking([this] { return DeleteQuestion(dm_.attributs, kTextDeleteRecordNamed, "Text"); }),
                   {AttributNavigator}, {AttributGrid});
  al->addWidget(box);
  return attr;
}

void TOptionenForm::ShowLegalTextSwitches() {
  // The boxes are set before the toggled handlers are connected, so setting the initial state does
  // not write back to the switches.
  ReturnPolicyBox->setChecked(ShowReturnPolicy);
  WithdrawalPolicyBox->setChecked(ShowWithdrawalPolicy);
  // The switches follow their boxes at once, so that every way out (also the end of
  // the program while the page is shown) keeps them.
  connect(ReturnPolicyBox, &QCheckBox::toggled, this, [](bool on) { ShowReturnPolicy = on; });
  connect(WithdrawalPolicyBox, &QCheckBox::toggled, this, [](bool on) { ShowWithdrawalPolicy = on; });
}

void TOptionenForm::FormHide() {
  // Posting comes before the close below, so a pending edit of `hidden` is handed over while the
  // table is still open.
  for (TTable* t : {&dm_.options, &dm_.hidden, &dm_.attributs}) PostIfEditing(*t);
  dm_.hidden.Close();
  ShowReturnPolicy = ReturnPolicyBox->isChecked();
  ShowWithdrawalPolicy = WithdrawalPolicyBox->isChecked();
}

void TOptionenForm::EditLegalTexts() {
  // The parent is the active window if there is one, else the page's top-level window. exec()
  // blocks until done() allows the close.
  TWiderrufForm editor(QApplication::activeWindow() ? QApplication::activeWindow() : window());
  editor.exec();
}

// ---------------------------------------------------------------- legal text editor

std::string TWiderrufForm::ReturnPolicyFile() { return ProjectDir + "template/" + kReturnPolicyFile; }
std::string TWiderrufForm::WithdrawalPolicyFile() { return ProjectDir + "template/" + kWithdrawalPolicyFile; }

TWiderrufForm::TWiderrufForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WiderrufForm"));
  setWindowTitle(QString::fromStdString(lang.Text(kTextWithdrawalTitle)));
  setModal(true);
  // The two text groups are added with stretch 1 each, so they share the dialog's height equally.
  resize(760, 640);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(
      BuildGroup(kLabelReturnPolicyText, ru_, &TWiderrufForm::OpenReturnPolicy, &TWiderrufForm::SaveReturnPolicy,
                 &TWiderrufForm::ClearReturnPolicy, QStringLiteral("ReturnPolicy")),
      1);
  lay->addWidget(BuildGroup(kLabelWithdrawalPolicyText, wi_, &TWiderrufForm::OpenWithdrawalPolicy,
                            &TWiderrufForm::SaveWithdrawalPolicy, &TWiderrufForm::ClearWithdrawalPolicy,
                            QStringLiteral("WithdrawalPolicy")),
                 1);
  // These public pointers can only be copied after BuildGroup has created the memos.
  ReturnPolicyMemo = ru_.memo;
  WithdrawalPolicyMemo = wi_.memo;
  auto* bottom = new QHBoxLayout;
  auto* pdf = new QPushButton(L(kLabelBgbInfoV), this);
  pdf->setObjectName(QStringLiteral("regulationButton"));
  connect(pdf, &QPushButton::clicked, this, [this] { Guarded([this] { OpenInformationRegulation(); }); });
  auto* close = new QPushButton(L(kLabelCloseWindow), this);
  close->setObjectName(QStringLiteral("closeButton"));
  // Without autoDefault, neither button becomes the dialog's default on focus, so Enter does not
  // close the dialog or open the PDF.
  close->setAutoDefault(false);
  pdf->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, [this] { Guarded([this] { CloseWindow(); }); });
  bottom->addWidget(pdf);
  bottom->addStretch();
  bottom->addWidget(close);
  lay->addLayout(bottom);

  // Each file on its own: a missing ru.php does not keep wi.php from being shown.
  Load(ru_, ReturnPolicyFile());
  Load(wi_, WithdrawalPolicyFile());
}

// Builds the open, save and remove buttons and the memo of one text. Object names come from the
// icon name plus `name`, for example "openReturnPolicy" and "ReturnPolicyMemo". Each button calls
// the given member function on this dialog.
QWidget* TWiderrufForm::BuildGroup(int caption, TText& text, void (TWiderrufForm::*open)(),
                                   void (TWiderrufForm::*save)(), void (TWiderrufForm::*clear)(), const QString& name) {
  auto* g = new QGroupBox(L(caption), this);
  auto* gl = new QVBoxLayout(g);
  auto* buttons = new QHBoxLayout;
  const std::tuple<int, const char*, void (TWiderrufForm::*)()> items[] = {
      {kLabelOpen, "open", open}, {kLabelSave, "save", save}, {kLabelRemove, "clear", clear}};
  for (auto [label, icon, fn] : items) {
    auto* b = new QPushButton(ToolIcon(QLatin1String(icon)), L(label), g);
    b->setObjectName(QLatin1String(icon) + name);
    b->setAutoDefault(false);
    // `fn` is copied into a named capture because a C++17 lambda cannot capture a structured
    // binding directly.
    connect(b, &QPushButton::clicked, this, [this, fn = fn] { Guarded([this, fn] { (this->*fn)(); }); });
    buttons->addWidget(b);
  }
  buttons->addStretch();
  gl->addLayout(buttons);
  text.memo = new TPlainTextEdit(g);
  text.memo->setObjectName(name + QStringLiteral("Memo"));
  // `text` is captured by reference; it is ru_ or wi_, which live as long as the dialog and its
  // memo.
  connect(text.memo, &QPlainTextEdit::textChanged, this, [this, &text] {
    if (!loading_) text.touched = true;
  });
  gl->addWidget(text.memo, 1);
  return g;
}

// Any std::exception from reading leaves the memo empty and `loaded` false. Store then writes
// nothing for this text unless the user changes it.
void TWiderrufForm::Load(TText& text, const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const std::exception&) {
    return;  // no layout copied yet, or the file deleted: the memo starts empty
  }
  // setPlainText emits textChanged; with loading_ set, the handler from BuildGroup does not count
  // the loaded file as a user change.
  loading_ = true;
  text.memo->setPlainText(LegalTextMemoText(bytes));
  loading_ = false;
  // Reached only after a successful read, even of an empty file, which is then stored again on
  // Yes.
  text.loaded = true;
}

void TWiderrufForm::OpenInto(TText& text) {
  std::string name;
  if (!Ui().OpenFileDialog({lang.Label(kLabelOpen), {}, {}, lang.Text(kTextAllFiles), {}}, name)) return;
  // A read error is not caught here: it leaves the memo as it was and goes on to the button's
  // caller.
  const std::string bytes = ReadWholeFile(name);
  text.memo->setPlainText(LegalTextMemoText(bytes));
  text.touched = true;
}

// Writes a copy to a user-chosen file; `loaded` and `touched` are left unchanged, so the close
// question still decides about the template files.
void TWiderrufForm::SaveFrom(const TText& text) {
  std::string name;
  if (!Ui().SaveFileDialog({lang.Label(kLabelSave), {}, {}, lang.Text(kTextAllFiles), {}}, name)) return;
  WriteFileReplacing(name, LegalTextFileContent(text.memo->toPlainText()));
}

void TWiderrufForm::Store(const TText& text, const std::string& path) {
  // A text that was never shown is not replaced by an empty one.
  if (!text.loaded && !text.touched) return;
  // Example: with ru.php missing and its memo never edited, a Yes writes only wi.php. Once the
  // memo has been cleared, a Yes writes an empty ru.php.
  WriteFileReplacing(path, LegalTextFileContent(text.memo->toPlainText()));
}

void TWiderrufForm::OpenReturnPolicy() { OpenInto(ru_); }
void TWiderrufForm::SaveReturnPolicy() { SaveFrom(ru_); }
void TWiderrufForm::ClearReturnPolicy() {
  // clear() also emits textChanged; setting `touched` here marks the change even for a memo that
  // was already empty.
  ru_.memo->clear();
  ru_.touched = true;
}
void TWiderrufForm::OpenWithdrawalPolicy() { OpenInto(wi_); }
void TWiderrufForm::SaveWithdrawalPolicy() { SaveFrom(wi_); }
void TWiderrufForm::ClearWithdrawalPolicy() {
  wi_.memo->clear();
  wi_.touched = true;
}
// close() goes through the dialog's close handling to done(), so the save question is asked here
// too.
void TWiderrufForm::CloseWindow() { close(); }

void TWiderrufForm::OpenInformationRegulation() { OpenForUser(ProgramDir + "widerruf.pdf"); }

// No closes without writing; Cancel or any other answer keeps the dialog open. Yes writes both
// texts, return policy first. If writing ru.php throws, wi.php is not written and true is never
// returned.
bool TWiderrufForm::FormCloseQuery() {
  const TModalResult answer =
      Ui().MessageDlg(lang.Label(kLabelSaveBothTexts), TMsgDlgType::Confirmation, TMsgDlgButtons::YesNoCancel);
  if (answer == TModalResult::No) return true;
  if (answer != TModalResult::Yes) return false;
  Store(ru_, ReturnPolicyFile());
  Store(wi_, WithdrawalPolicyFile());
  return true;
}

void TWiderrufForm::done(int r) {
  // Every way of closing (button, title bar, Escape) asks first.
  bool allow = false;
  // `allow` starts false, so an error thrown by FormCloseQuery keeps the dialog open instead of
  // closing with unsaved text.
  Guarded([&] { allow = FormCloseQuery(); });
  if (allow) QDialog::done(r);
}
