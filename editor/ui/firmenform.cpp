/*
 * Builds the company page as tabs of edits bound to fields of the `options` and `ftp` tables, plus
 * two picture tabs bound to `options`. The constructor opens `ftp` if needed, then each Build
 * helper creates one tab page parented to Tabs. The representatives list vb is not bound: it is
 * refilled from options.Vertretung on every show, and each add, remove or rename writes the whole
 * list back. The proxy port edit pp is not bound either: its text is copied into the program
 * setting ProxyPort on show, on every change and on hide.
 */
#include "editor/ui/firmenform.h"

#include "common/guard.h"
#include "common/lang.h"
#include "common/settings.h"
#include "common/uiport.h"
#include "database/datamodul.h"
#include "editor/ui/pagekit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString L(int id) { return LangLabel(id); }

// One name per line; CR LF, LF and CR each end a line, a last line without an end
// counts too.
QStringList StoredLines(const std::string& text) {
  // Example: "A\r\nB\rC\n" becomes "A\nB\nC\n", then "A\nB\nC", then three names; an empty text
  // gives no names rather than one empty one.
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  if (t.isEmpty()) return {};
  // Only one trailing line end is dropped, so "A\n\n" still yields "A" and an empty name, and an
  // empty line inside the text stays an empty name.
  if (t.endsWith(QChar('\n'))) t.chop(1);
  return t.split(QChar('\n'));
}

}  // namespace

TFirmenForm::TFirmenForm(TDataModul& dm, QWidget* parent) : TPageForm(QStringLiteral("FirmenForm"), parent), dm_(dm) {
  // Only `ftp` is opened here; `options` is left as it is, and LoadRepresentatives checks whether
  // it is active.
  if (!dm.ftp.Active()) dm.ftp.Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelCompanyAndFtp, this));
  Tabs = new QTabWidget(this);
  lay->addWidget(Tabs, 1);
  Tabs->addTab(BuildAddress(), L(kLabelAddress));
  Tabs->addTab(BuildMore(), L(kLabelMoreDetails));
  Tabs->addTab(BuildFtp(), L(kLabelFtpData));
  // BuildPicture hands the created image out through its second argument, which fills LogoBig and
  // LogoSmall.
  Tabs->addTab(BuildPicture("Logo_big", &LogoBig), L(kLabelLogoBig));
  Tabs->addTab(BuildPicture("Logo_small", &LogoSmall), L(kLabelLogoSmall));
}

TDBEdit* TFirmenForm::EditOf(const std::string& tableDotField) const {
  // Splits at the first dot: "options.Company" gives table "options" and field "Company", and
  // "a.b.c" gives field "b.c".
  const size_t dot = tableDotField.find('.');
  if (dot == std::string::npos) return nullptr;
  // The dynamic_cast yields nullptr when the bound control is not a TDBEdit.
  return dynamic_cast<TDBEdit*>(BoundControl(this, tableDotField.substr(0, dot), tableDotField.substr(dot + 1)));
}

QWidget* TFirmenForm::BuildAddress() {
  auto* page = new QWidget(Tabs);
  auto* grid = new QGridLayout(page);
  TTable& o = dm_.options;
  // Makes one titled group whose rows pair a label with an edit bound to the named `options`
  // field.
  auto form = [&](int caption, std::initializer_list<std::pair<int, const char*>> rows) {
    auto* g = new QGroupBox(L(caption), page);
    auto* fl = new QFormLayout(g);
    for (auto [label, field] : rows) fl->addRow(L(label), Bound(new TDBEdit(g), o, field));
    return g;
  };
  // The address group spans two rows of column 0; the phone and internet groups stack in column 1.
  grid->addWidget(form(kLabelAddress, {{kLabelCompany, "Company"},
                                       {kLabelFirstName, "Forname"},
                                       {kLabelLastName, "Name"},
                                       {kLabelAddressLine1, "Adress1"},
                                       {kLabelAddressLine2, "Adress2"},
                                       {kLabelAddressLine3, "Adress3"},
                                       {kLabelCountry, "Country"},
                                       {kLabelPostCode, "Zip"},
                                       {kLabelTown, "Town"}}),
                  0, 0, 2, 1);
  grid->addWidget(form(kLabelPhoneFax, {{kLabelPhone, "Fon"}, {kLabelFax, "Fax"}}), 0, 1);
  grid->addWidget(
      form(kLabelInternet,
           {{kLabelWebAddress, "Internet"}, {kLabelSupportMail, "Supportmail"}, {kLabelOrderMail, "Ordermail"}}),
      1, 1);
  // Row 2 is empty and takes the spare height, so the groups stay at the top; equal column stretch
  // splits the width evenly.
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget* TFirmenForm::BuildMore() {
  auto* page = new QWidget(Tabs);
  auto* grid = new QGridLayout(page);
  TTable& o = dm_.options;

  auto* info = new QGroupBox(L(kLabelDisclosureDetails), page);
  auto* fl = new QFormLayout(info);
  for (auto [label, field] : {std::pair{kLabelVatId, "EUUSTID"},
                              {kLabelRegisterNumber, "HAREGNO"},
                              {kLabelRegisterName, "Registername"},
                              {kLabelAuthorityName, "Aufsichtname"},
                              {kLabelAuthorityStreet1, "Aufsichtadresse1"},
                              {kLabelAuthorityStreet2, "Aufsichtadresse2"},
                              {kLabelAuthorityStreet3, "Aufsichtadresse3"}})
    fl->addRow(L(label), Bound(new TDBEdit(info), o, field));
  // The authority's postcode and town share one form row: the postcode edit is capped at 90
  // pixels, the town takes the rest.
  auto* plzOrt = new QHBoxLayout;
  auto* plz = Bound(new TDBEdit(info), o, "Aufsichtplz");
  plz->setMaximumWidth(90);
  plzOrt->addWidget(plz);
  plzOrt->addWidget(Bound(new TDBEdit(info), o, "Aufsichtort"), 1);
  fl->addRow(L(kLabelAuthorityTown), plzOrt);
  grid->addWidget(info, 0, 0, 2, 1);

  auto* bank = new QGroupBox(L(kLabelBankData), page);
  auto* bl = new QFormLayout(bank);
  for (auto [label, field] : {std::pair{kLabelBankName, "Bank"},
                              {kLabelAccountHolder, "Kontoinhaber"},
                              {kLabelAccountNumber, "Kontonummer"},
                              {kLabelBankCode, "BLZ"}})
    bl->addRow(L(label), Bound(new TDBEdit(bank), o, field));
  grid->addWidget(bank, 0, 1);

  auto* rep = new QGroupBox(L(kLabelRepresentatives), page);
  auto* rl = new QVBoxLayout(rep);
  rl->addWidget(new QLabel(QString::fromStdString(lang.Text(kTextRepresentativeNames)), rep));
  auto* row = new QHBoxLayout;
  vb = new QListWidget(rep);
  vb->setObjectName(QStringLiteral("vb"));
  vb->setSelectionMode(QAbstractItemView::SingleSelection);
  row->addWidget(vb, 1);
  auto* buttons = new QVBoxLayout;
  // Each button runs its member function inside Guarded.
  auto button = [&](int label, const char* name, void (TFirmenForm::*fn)()) {
    auto* b = new QToolButton(rep);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(L(label));
    b->setToolTip(QString::fromStdString(lang.Hint(label)));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(b, &QToolButton::clicked, this, [this, fn] { Guarded([this, fn] { (this->*fn)(); }); });
    buttons->addWidget(b);
    return b;
  };
  addButton = button(kLabelAdd, "addButton", &TFirmenForm::AddRepresentative);
  removeButton = button(kLabelRemove, "removeButton", &TFirmenForm::RemoveRepresentative);
  renameButton = button(kLabelRenameGroupTitle, "renameButton", &TFirmenForm::RenameRepresentative);
  buttons->addStretch();
  row->addLayout(buttons);
  rl->addLayout(row, 1);
  grid->addWidget(rep, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(1, 1);
  return page;
}

QWidget* TFirmenForm::BuildFtp() {
  auto* page = new QWidget(Tabs);
  auto* grid = new QGridLayout(page);
  TTable& f = dm_.ftp;

  auto* server = new QGroupBox(L(kLabelFtpSettings), page);
  auto* sl = new QFormLayout(server);
  sl->addRow(L(kLabelFtpHost), Bound(new TDBEdit(server), f, "Host"));
  sl->addRow(L(kLabelFtpUser), Bound(new TDBEdit(server), f, "Username"));
  auto* password = Bound(new TDBEdit(server), f, "Password");
  password->SetPasswordEcho(true);
  sl->addRow(L(kLabelFtpPassword), password);
  // Passiv is a bound check box, so it is placed in the form row with an empty label.
  Passiv = new TDBCheckBox(L(kLabelPassiveMode), server);
  Passiv->Bind(f, "Passiv");
  sl->addRow(QString(), Passiv);
  sl->addRow(L(kLabelFtpDirectory), Bound(new TDBEdit(server), f, "Directory"));
  auto* port = Bound(new TDBNumberEdit(server), f, "Port");
  // Port values are limited to 1 through 65535.
  port->SetRange(1, 65535);
  sl->addRow(L(kLabelFtpPort), port);
  grid->addWidget(server, 0, 0);

  auto* proxy = new QGroupBox(L(kLabelProxyData), page);
  auto* pl = new QFormLayout(proxy);
  pl->addRow(L(kLabelProxyAddress), Bound(new TDBEdit(proxy), f, "Proxy"));
  auto* proxyPassword = Bound(new TDBEdit(proxy), f, "Proxypassword");
  proxyPassword->SetPasswordEcho(true);
  pl->addRow(L(kLabelProxyPassword), proxyPassword);
  pl->addRow(L(kLabelProxyUser), Bound(new TDBEdit(proxy), f, "Proxyusername"));
  // pp is a plain edit: ppChange copies every change into ProxyPort.
  pp = new QLineEdit(proxy);
  pp->setObjectName(QStringLiteral("pp"));
  pl->addRow(L(kLabelProxyPort), pp);
  connect(pp, &QLineEdit::textChanged, this, [this] { ppChange(); });
  grid->addWidget(proxy, 0, 1);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget* TFirmenForm::BuildPicture(const char* field, TDBImage** image) {
  auto* page = new QWidget(Tabs);
  auto* lay = new QVBoxLayout(page);
  auto* img = new TDBImage(page);
  img->Bind(dm_.options, field);
  lay->addWidget(new TDBImageBar(img, page));
  lay->addWidget(img, 1);
  *image = img;
  return page;
}

// ---------------------------------------------------------------- show and hide

void TFirmenForm::FormShow() {
  LoadRepresentatives();
  // Setting the text also fires textChanged, which writes the same value back through ppChange.
  pp->setText(QString::fromStdString(ProxyPort));
}

void TFirmenForm::FormHide() {
  // Both tables are posted before ProxyPort is copied; should a post throw, the copy below is
  // skipped, but ppChange has already kept ProxyPort current.
  PostIfEditing(dm_.options);
  PostIfEditing(dm_.ftp);
  ProxyPort = pp->text().toStdString();
}

void TFirmenForm::ppChange() { ProxyPort = pp->text().toStdString(); }

// ---------------------------------------------------------------- representatives

void TFirmenForm::LoadRepresentatives() {
  vb->clear();
  // With `options` inactive the list stays empty.
  if (dm_.options.Active()) vb->addItems(StoredLines(dm_.options.FieldByName("Vertretung").AsString()));
}

void TFirmenForm::StoreRepresentatives() {
  std::string text;
  // Every item, the last included, ends in CR LF: "A" and "B" give "A\r\nB\r\n", which StoredLines
  // reads back as the same two names; an empty list stores an empty text.
  for (int i = 0; i < vb->count(); ++i) text += vb->item(i)->text().toStdString() + "\r\n";
  try {
    TTable& o = dm_.options;
    // Edit is started only when the record is not in edit already, so pending edits of other
    // fields stay in the same edit; nothing is posted here.
    if (!IsEditing(o)) o.Edit();
    o.FieldByName("Vertretung").SetAsString(text);
  } catch (...) {
    // The list must not show what the field does not hold.
    Guarded([this] { LoadRepresentatives(); });
    throw;
  }
}

int TFirmenForm::SelectedRepresentative() const {
  const auto sel = vb->selectedItems();
  // With single selection there is at most one item; otherwise the last selected one counts.
  return sel.isEmpty() ? -1 : vb->row(sel.last());
}

void TFirmenForm::AddRepresentative() {
  std::string name;
  // InputQuery returns false on cancel, which leaves the list unchanged; the name starts empty
  // here.
  if (!Ui().InputQuery(lang.Label(kLabelNewName), lang.Label(kLabelRepresentativeNamePrompt), name)) return;
  // Only an empty name is refused: names made of blanks and names already in the list are added.
  if (name.empty()) {
    ShowLangMessage(kMsgNameMissing, TMsgDlgType::Warning);
    return;
  }
  vb->addItem(QString::fromStdString(name));
  StoreRepresentatives();
}

void TFirmenForm::RemoveRepresentative() {
  const int i = SelectedRepresentative();
  if (i < 0) return;
  // takeItem removes the item and leaves it to the caller, so it is deleted here.
  delete vb->takeItem(i);
  StoreRepresentatives();
}

void TFirmenForm::RenameRepresentative() {
  const int i = SelectedRepresentative();
  if (i < 0) return;
  // The prompt starts with the current name, so OK without changes stores the list unchanged.
  std::string name = vb->item(i)->text().toStdString();
  if (!Ui().InputQuery(lang.Label(kLabelNewName), lang.Label(kLabelRepresentativeNamePrompt), name)) return;
  // As in AddRepresentative, an empty name is refused and the item keeps its old text.
  if (name.empty()) {
    ShowLangMessage(kMsgNameMissing, TMsgDlgType::Warning);
    return;
  }
  vb->item(i)->setText(QString::fromStdString(name));
  StoreRepresentatives();
}
