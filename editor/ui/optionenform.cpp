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

}  // namespace

std::string LegalTextFileContent(const QString& memoText) { return TextLines(memoText.toStdString()); }

QString LegalTextMemoText(const std::string& bytes) {
  QString t = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  // The end of the last line is no line of its own.
  if (t.endsWith(QChar('\n'))) t.chop(1);
  return t;
}

// ---------------------------------------------------------------- options page

template <class C>
C* TOptionenForm::Bind(C* c, const char* field) {
  c->setObjectName(QString::fromLatin1(field));
  c->SetDataSet(&dm_.options);
  c->SetDataField(field);
  controls_[field] = c;
  return c;
}

QWidget* TOptionenForm::ControlOf(const std::string& field) const {
  auto it = controls_.find(field);
  return it == controls_.end() ? nullptr : it->second;
}

TOptionenForm::TOptionenForm(TDataModul& dm, QWidget* parent)
    : TPageForm(QStringLiteral("OptionenForm"), parent), dm_(dm) {
  if (!dm.hidden.Active()) dm.hidden.Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelOptions, this));
  auto* grid = new QGridLayout;
  lay->addLayout(grid, 1);

  // "Shopverwaltung"
  auto* shop = Group(kLabelShopManagement, this);
  auto* sl = new QFormLayout(shop);
  auto* tax = Bind(new TDBNumberEdit(shop), "Tax");
  tax->setMaximumWidth(120);
  sl->addRow(L(kLabelGeneralTax), tax);
  auto* cur = Bind(new TDBEdit(shop), "Stdcur");
  cur->setMaximumWidth(120);
  sl->addRow(L(kLabelCurrency), cur);
  sl->addRow(Bind(new TDBCheckBox(L(kLabelNetPrices), shop), "Shownet"));
  JfCheckBox1 = new QCheckBox(L(kLabelReturnPolicyOn), shop);
  JfCheckBox1->setObjectName(QStringLiteral("JfCheckBox1"));
  JfBitBtn1 = new QPushButton(L(kLabelEdit), shop);
  JfBitBtn1->setObjectName(QStringLiteral("JfBitBtn1"));
  JfCheckBox2 = new QCheckBox(L(kLabelWithdrawalPolicyOn), shop);
  JfCheckBox2->setObjectName(QStringLiteral("JfCheckBox2"));
  JfBitBtn2 = new QPushButton(L(kLabelEdit), shop);
  JfBitBtn2->setObjectName(QStringLiteral("JfBitBtn2"));
  for (auto [box, button] : {std::pair{JfCheckBox1, JfBitBtn1}, {JfCheckBox2, JfBitBtn2}}) {
    sl->addRow(box);
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(button);
    row->addStretch();
    sl->addRow(row);
    connect(button, &QPushButton::clicked, this, [this] { Guarded([this] { JfBitBtn1Click(); }); });
  }
  grid->addWidget(shop, 0, 0);

  // "Shopseitenverwaltung"
  auto* pages = Group(kLabelShopPagesManagement, this);
  auto* pl = new QFormLayout(pages);
  pl->addRow(Bind(new TDBCheckBox(L(kLabelThumbAsPicture), pages), "Thumbtopic"));
  pl->addRow(Bind(new TDBCheckBox(L(kLabelPictureAsThumb), pages), "Pictothumb"));
  pl->addRow(Bind(new TDBCheckBox(L(kLabelShowThumbs), pages), "Showthumb"));
  auto* maxitems = Bind(new TDBNumberEdit(pages), "Maxitems");
  maxitems->setMaximumWidth(120);
  pl->addRow(L(kLabelMaxArticlesPerPage), maxitems);
  pl->addRow(L(kLabelStartPageName), Bind(new TDBEdit(pages), "Startname"));
  pl->addRow(L(kLabelHomeLink), Bind(new TDBEdit(pages), "Homelink"));
  auto* target = new TDBIndexComboBox(pages);
  target->addItems({L(kLabelTargetMainFrame), L(kLabelTargetParentFrame), L(kLabelTargetNewWindow)});
  pl->addRow(L(kLabelHomeLinkTarget), Bind(target, "Linktarget"));
  grid->addWidget(pages, 0, 1);

  // "Bildgrößen"
  auto* sizes = Group(kLabelPictureSizes, this);
  auto* zl = new QFormLayout(sizes);
  for (auto [label, field] : {std::pair{kLabelMaxThumbWidth, "Maxthumbwidth"}, {kLabelMaxThumbHeight, "Maxthumbheight"}, {kLabelMaxPictureWidth, "Maximgwidth"},
                              {kLabelMaxPictureHeight, "Maximgheight"}}) {
    auto* e = Bind(new TDBNumberEdit(sizes), field);
    e->setMaximumWidth(120);
    zl->addRow(L(label), e);
  }
  grid->addWidget(sizes, 0, 2);

  using B = TNavigateBtn;
  const auto navButtons = {B::nbFirst, B::nbPrior, B::nbNext, B::nbLast, B::nbInsert, B::nbDelete, B::nbPost, B::nbCancel};
  // Hidden input fields of the order form.
  auto* hidden = new QGroupBox(L(kLabelHiddenFields), this);
  auto* hl = new QVBoxLayout(hidden);
  hl->addWidget(GridBand(kLabelMasterData, hidden));
  HiddenGrid = new TDBGrid(hidden);
  HiddenGrid->setObjectName(QStringLiteral("HiddenGrid"));
  HiddenGrid->SetColumns({{"Hiddenname", L(kLabelName), false, false, -1, 260}, {"Hiddenvalue", L(kLabelValue), false, false, -1, 360}});
  HiddenGrid->SetDataSet(&dm.hidden);
  hl->addWidget(HiddenGrid, 1);
  QWidget* box = nullptr;
  HiddenNavigator = NavigatorBox(QString(), dm.hidden, hidden, &box);
  HiddenNavigator->SetVisibleButtons(navButtons);
  hl->addWidget(box);
  grid->addWidget(hidden, 1, 0, 1, 2);

  // "Attributverwaltung"
  auto* attr = Group(kLabelAttributeManagement, this);
  auto* al = new QVBoxLayout(attr);
  al->addWidget(GridBand(kLabelMasterData, attr));
  AttributGrid = new TDBGrid(attr);
  AttributGrid->setObjectName(QStringLiteral("AttributGrid"));
  AttributGrid->SetColumns({{"Thumb", L(kLabelPicture), false, true}, {"Text", L(kLabelPictureText), false, false, -1, 240}});
  AttributGrid->SetDataSet(&dm.attributs);
  AttributGrid->ChoosePictureFile = [] {
    std::string name;
    TFileDialogOptions o{lang.Label(kLabelOpen), {}, {}, lang.Text(kTextBitmapOrAllPictures), {}};
    return Ui().OpenFileDialog(o, name) ? QString::fromStdString(name) : QString();
  };
  al->addWidget(AttributGrid, 1);
  AttributNavigator = NavigatorBox(QString(), dm.attributs, attr, &box);
  AttributNavigator->SetVisibleButtons(navButtons);
  al->addWidget(box);
  grid->addWidget(attr, 1, 2);
  grid->setRowStretch(1, 1);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);

  JfCheckBox1->setChecked(ShowReturnPolicy);
  JfCheckBox2->setChecked(ShowWithdrawalPolicy);
  // The switches follow their boxes at once, so that every way out (also the end of
  // the program while the page is shown) keeps them.
  connect(JfCheckBox1, &QCheckBox::toggled, this, [](bool on) { ShowReturnPolicy = on; });
  connect(JfCheckBox2, &QCheckBox::toggled, this, [](bool on) { ShowWithdrawalPolicy = on; });
}

void TOptionenForm::FormHide() {
  for (TTable* t : {&dm_.options, &dm_.hidden, &dm_.attributs}) PostIfEditing(*t);
  dm_.hidden.Close();
  ShowReturnPolicy = JfCheckBox1->isChecked();
  ShowWithdrawalPolicy = JfCheckBox2->isChecked();
}

void TOptionenForm::JfBitBtn1Click() {
  TWiderrufForm editor(QApplication::activeWindow() ? QApplication::activeWindow() : window());
  editor.exec();
}

// ---------------------------------------------------------------- legal text editor

std::string TWiderrufForm::ReturnPolicyFile() { return ProjectDir + "template/" + kReturnPolicyFile; }
std::string TWiderrufForm::WithdrawalPolicyFile() { return ProjectDir + "template/" + kWithdrawalPolicyFile; }

TWiderrufForm::TWiderrufForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("WiderrufForm"));
  setWindowTitle(QStringLiteral("Widerruf"));
  setModal(true);
  resize(760, 640);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(BuildGroup(kLabelReturnPolicyText, ru_, &TWiderrufForm::JfBitBtn1Click, &TWiderrufForm::JfBitBtn2Click,
                            &TWiderrufForm::JfBitBtn3Click, 1),
                 1);
  lay->addWidget(BuildGroup(kLabelWithdrawalPolicyText, wi_, &TWiderrufForm::JfBitBtn4Click, &TWiderrufForm::JfBitBtn5Click,
                            &TWiderrufForm::JfBitBtn6Click, 4),
                 1);
  JfMemo1 = ru_.memo;
  JfMemo2 = wi_.memo;
  auto* bottom = new QHBoxLayout;
  auto* pdf = new QPushButton(L(kLabelBgbInfoV), this);
  pdf->setObjectName(QStringLiteral("JfBitBtn8"));
  connect(pdf, &QPushButton::clicked, this, [this] { Guarded([this] { JfBitBtn8Click(); }); });
  auto* close = new QPushButton(L(kLabelCloseWindow), this);
  close->setObjectName(QStringLiteral("JfBitBtn7"));
  close->setAutoDefault(false);
  pdf->setAutoDefault(false);
  connect(close, &QPushButton::clicked, this, [this] { Guarded([this] { JfBitBtn7Click(); }); });
  bottom->addWidget(pdf);
  bottom->addStretch();
  bottom->addWidget(close);
  lay->addLayout(bottom);

  // Each file on its own: a missing ru.php does not keep wi.php from being shown.
  Load(ru_, ReturnPolicyFile());
  Load(wi_, WithdrawalPolicyFile());
}

QWidget* TWiderrufForm::BuildGroup(int caption, TText& text, void (TWiderrufForm::*open)(),
                                   void (TWiderrufForm::*save)(), void (TWiderrufForm::*clear)(), int firstButton) {
  auto* g = new QGroupBox(L(caption), this);
  auto* gl = new QVBoxLayout(g);
  auto* buttons = new QHBoxLayout;
  int n = firstButton;
  const std::tuple<int, const char*, void (TWiderrufForm::*)()> items[] = {
      {kLabelOpen, "open", open}, {kLabelSave, "save", save}, {kLabelRemove, "clear", clear}};
  for (auto [label, icon, fn] : items) {
    auto* b = new QPushButton(ToolIcon(QLatin1String(icon)), L(label), g);
    b->setObjectName(QStringLiteral("JfBitBtn%1").arg(n++));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, fn = fn] { Guarded([this, fn] { (this->*fn)(); }); });
    buttons->addWidget(b);
  }
  buttons->addStretch();
  gl->addLayout(buttons);
  text.memo = new TPlainTextEdit(g);
  text.memo->setObjectName(firstButton == 1 ? QStringLiteral("JfMemo1") : QStringLiteral("JfMemo2"));
  connect(text.memo, &QPlainTextEdit::textChanged, this, [this, &text] {
    if (!loading_) text.touched = true;
  });
  gl->addWidget(text.memo, 1);
  return g;
}

void TWiderrufForm::Load(TText& text, const std::string& path) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(path);
  } catch (const std::exception&) {
    return;  // no layout copied yet, or the file deleted: the memo starts empty
  }
  loading_ = true;
  text.memo->setPlainText(LegalTextMemoText(bytes));
  loading_ = false;
  text.loaded = true;
}

void TWiderrufForm::OpenInto(TText& text) {
  std::string name;
  if (!Ui().OpenFileDialog({lang.Label(kLabelOpen), {}, {}, lang.Text(kTextAllFiles), {}}, name)) return;
  const std::string bytes = ReadWholeFile(name);
  text.memo->setPlainText(LegalTextMemoText(bytes));
  text.touched = true;
}

void TWiderrufForm::SaveFrom(const TText& text) {
  std::string name;
  if (!Ui().SaveFileDialog({lang.Label(kLabelSave), {}, {}, lang.Text(kTextAllFiles), {}}, name)) return;
  WriteFileReplacing(name, LegalTextFileContent(text.memo->toPlainText()));
}

void TWiderrufForm::Store(const TText& text, const std::string& path) {
  // A text that was never shown is not replaced by an empty one.
  if (!text.loaded && !text.touched) return;
  WriteFileReplacing(path, LegalTextFileContent(text.memo->toPlainText()));
}

void TWiderrufForm::JfBitBtn1Click() { OpenInto(ru_); }
void TWiderrufForm::JfBitBtn2Click() { SaveFrom(ru_); }
void TWiderrufForm::JfBitBtn3Click() {
  ru_.memo->clear();
  ru_.touched = true;
}
void TWiderrufForm::JfBitBtn4Click() { OpenInto(wi_); }
void TWiderrufForm::JfBitBtn5Click() { SaveFrom(wi_); }
void TWiderrufForm::JfBitBtn6Click() {
  wi_.memo->clear();
  wi_.touched = true;
}
void TWiderrufForm::JfBitBtn7Click() { close(); }

void TWiderrufForm::JfBitBtn8Click() { OpenForUser(ProgramDir + "widerruf.pdf"); }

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
  Guarded([&] { allow = FormCloseQuery(); });
  if (allow) QDialog::done(r);
}
