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
  QString t = QString::fromStdString(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  if (t.isEmpty()) return {};
  if (t.endsWith(QChar('\n'))) t.chop(1);
  return t.split(QChar('\n'));
}

}  // namespace

TFirmenForm::TFirmenForm(TDataModul& dm, QWidget* parent) : TPageForm(QStringLiteral("FirmenForm"), parent), dm_(dm) {
  if (!dm.ftp.Active()) dm.ftp.Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(12, this));
  Tabs = new QTabWidget(this);
  lay->addWidget(Tabs, 1);
  Tabs->addTab(BuildAddress(), L(112));
  Tabs->addTab(BuildMore(), L(289));
  Tabs->addTab(BuildFtp(), L(197));
  Tabs->addTab(BuildPicture("Logo_big", &LogoBig), L(114));
  Tabs->addTab(BuildPicture("Logo_small", &LogoSmall), L(115));
}

TDBEdit* TFirmenForm::Bind(TDBEdit* e, TTable& t, const char* field) {
  e->SetDataSet(&t);
  e->SetDataField(field);
  e->setObjectName(QString::fromLatin1(field));
  edits_[t.Name() + "." + field] = e;
  return e;
}

TDBEdit* TFirmenForm::EditOf(const std::string& tableDotField) const {
  auto it = edits_.find(tableDotField);
  return it == edits_.end() ? nullptr : it->second;
}

QWidget* TFirmenForm::BuildAddress() {
  auto* page = new QWidget(Tabs);
  auto* grid = new QGridLayout(page);
  TTable& o = dm_.options;
  auto form = [&](int caption, std::initializer_list<std::pair<int, const char*>> rows) {
    auto* g = new QGroupBox(L(caption), page);
    auto* fl = new QFormLayout(g);
    for (auto [label, field] : rows) fl->addRow(L(label), Bind(new TDBEdit(g), o, field));
    return g;
  };
  grid->addWidget(form(112, {{212, "Company"}, {213, "Forname"}, {214, "Name"}, {215, "Adress1"}, {216, "Adress2"},
                             {217, "Adress3"}, {218, "Country"}, {220, "Zip"}, {221, "Town"}}),
                  0, 0, 2, 1);
  grid->addWidget(form(113, {{219, "Fon"}, {225, "Fax"}}), 0, 1);
  grid->addWidget(form(156, {{222, "Internet"}, {223, "Supportmail"}, {224, "Ordermail"}}), 1, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget* TFirmenForm::BuildMore() {
  auto* page = new QWidget(Tabs);
  auto* grid = new QGridLayout(page);
  TTable& o = dm_.options;

  auto* info = new QGroupBox(L(287), page);
  auto* fl = new QFormLayout(info);
  for (auto [label, field] : {std::pair{288, "EUUSTID"}, {290, "HAREGNO"}, {291, "Registername"}, {292, "Aufsichtname"},
                              {293, "Aufsichtadresse1"}, {294, "Aufsichtadresse2"}, {295, "Aufsichtadresse3"}})
    fl->addRow(L(label), Bind(new TDBEdit(info), o, field));
  auto* plzOrt = new QHBoxLayout;
  auto* plz = Bind(new TDBEdit(info), o, "Aufsichtplz");
  plz->setMaximumWidth(90);
  plzOrt->addWidget(plz);
  plzOrt->addWidget(Bind(new TDBEdit(info), o, "Aufsichtort"), 1);
  fl->addRow(L(296), plzOrt);
  grid->addWidget(info, 0, 0, 2, 1);

  auto* bank = new QGroupBox(L(298), page);
  auto* bl = new QFormLayout(bank);
  for (auto [label, field] : {std::pair{299, "Bank"}, {302, "Kontoinhaber"}, {300, "Kontonummer"}, {301, "BLZ"}})
    bl->addRow(L(label), Bind(new TDBEdit(bank), o, field));
  grid->addWidget(bank, 0, 1);

  auto* rep = new QGroupBox(L(297), page);
  auto* rl = new QVBoxLayout(rep);
  rl->addWidget(new QLabel(QStringLiteral("Namen:"), rep));
  auto* row = new QHBoxLayout;
  vb = new QListWidget(rep);
  vb->setObjectName(QStringLiteral("vb"));
  vb->setSelectionMode(QAbstractItemView::SingleSelection);
  row->addWidget(vb, 1);
  auto* buttons = new QVBoxLayout;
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
  addButton = button(304, "addButton", &TFirmenForm::AddRepresentative);
  removeButton = button(305, "removeButton", &TFirmenForm::RemoveRepresentative);
  renameButton = button(234, "renameButton", &TFirmenForm::RenameRepresentative);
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

  auto* server = new QGroupBox(L(198), page);
  auto* sl = new QFormLayout(server);
  sl->addRow(L(204), Bind(new TDBEdit(server), f, "Host"));
  sl->addRow(L(203), Bind(new TDBEdit(server), f, "Username"));
  auto* password = Bind(new TDBEdit(server), f, "Password");
  password->SetPasswordEcho(true);
  sl->addRow(L(205), password);
  Passiv = new TDBCheckBox(L(207), server);
  Passiv->SetDataSet(&f);
  Passiv->SetDataField("Passiv");
  sl->addRow(QString(), Passiv);
  sl->addRow(L(206), Bind(new TDBEdit(server), f, "Directory"));
  sl->addRow(L(262), Bind(new TDBNumberEdit(server), f, "Port"));
  grid->addWidget(server, 0, 0);

  auto* proxy = new QGroupBox(L(199), page);
  auto* pl = new QFormLayout(proxy);
  pl->addRow(L(200), Bind(new TDBEdit(proxy), f, "Proxy"));
  auto* proxyPassword = Bind(new TDBEdit(proxy), f, "Proxypassword");
  proxyPassword->SetPasswordEcho(true);
  pl->addRow(L(201), proxyPassword);
  pl->addRow(L(202), Bind(new TDBEdit(proxy), f, "Proxyusername"));
  pp = new QLineEdit(proxy);
  pp->setObjectName(QStringLiteral("pp"));
  pl->addRow(L(315), pp);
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
  img->setObjectName(QString::fromLatin1(field));
  img->SetDataSet(&dm_.options);
  img->SetDataField(field);
  lay->addWidget(new TDBImageBar(img, page));
  lay->addWidget(img, 1);
  *image = img;
  return page;
}

// ---------------------------------------------------------------- show and hide

void TFirmenForm::FormShow() {
  LoadRepresentatives();
  pp->setText(QString::fromStdString(ProxyPort));
}

void TFirmenForm::FormHide() {
  PostIfEditing(dm_.options);
  PostIfEditing(dm_.ftp);
  ProxyPort = pp->text().toStdString();
}

void TFirmenForm::ppChange() { ProxyPort = pp->text().toStdString(); }

// ---------------------------------------------------------------- representatives

void TFirmenForm::LoadRepresentatives() {
  vb->clear();
  if (dm_.options.Active()) vb->addItems(StoredLines(dm_.options.FieldByName("Vertretung").AsString()));
}

void TFirmenForm::StoreRepresentatives() {
  std::string text;
  for (int i = 0; i < vb->count(); ++i) text += vb->item(i)->text().toStdString() + "\r\n";
  try {
    TTable& o = dm_.options;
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
  return sel.isEmpty() ? -1 : vb->row(sel.last());
}

void TFirmenForm::AddRepresentative() {
  std::string name;
  if (!Ui().InputQuery(lang.Label(306), lang.Label(307), name)) return;
  if (name.empty()) {
    ShowLangMessage(31, TMsgDlgType::Warning);
    return;
  }
  vb->addItem(QString::fromStdString(name));
  StoreRepresentatives();
}

void TFirmenForm::RemoveRepresentative() {
  const int i = SelectedRepresentative();
  if (i < 0) return;
  delete vb->takeItem(i);
  StoreRepresentatives();
}

void TFirmenForm::RenameRepresentative() {
  const int i = SelectedRepresentative();
  if (i < 0) return;
  std::string name = vb->item(i)->text().toStdString();
  if (!Ui().InputQuery(lang.Label(306), lang.Label(307), name)) return;
  if (name.empty()) {
    ShowLangMessage(31, TMsgDlgType::Warning);
    return;
  }
  vb->item(i)->setText(QString::fromStdString(name));
  StoreRepresentatives();
}
