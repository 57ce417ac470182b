/*
 * Builds the shipping and payment page as a tab widget: four grid tabs, for payment options and
 * for shipping costs by quantity, weight and order value, made from one descriptor array, then a
 * tab of option fields. Each grid tab gets its columns from PriceColumns, a navigator stored in
 * Navigators in tab order, and a panel menu whose entries call the Add and Delete methods through
 * member pointers. FormShow sets the gross and net titles after the options. FormHide posts
 * pending edits, closes the four tables and stores the IClear id.
 */
#include "editor/ui/versandform.h"

#include "common/lang.h"
#include "common/settings.h"
#include "database/datamodul.h"
#include "editor/ui/pagekit.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QString L(int id) { return LangLabel(id); }

// Grid columns: the threshold (if any), then the entered and the calculated price
// and the tax rate; the shipping table adds its name before and its text after.
std::vector<TDBGridColumn> PriceColumns(const char* from, bool shipping) {
  // For the quantity tab this gives Fromamount, Price_one, price_two, Tax; for the payment tab
  // (from null, shipping true) it gives Name, Price_one, price_two, Tax, Text, so columns 1 and 2
  // are the prices in either case.
  std::vector<TDBGridColumn> c;
  if (shipping) c.push_back({"Name", L(kLabelName), false, false, -1, 200});
  if (from) c.push_back({from, L(kLabelFromAmount), false, false, -1, 120});
  c.push_back({"Price_one", L(kLabelGross), false, false, 2});
  c.push_back({"price_two", L(kLabelNet), true, false, 2});
  c.push_back({"Tax", L(kLabelTax)});
  if (shipping) c.push_back({"Text", L(kLabelText), false, false, -1, 320});
  return c;
}

}  // namespace

TVersandForm::TVersandForm(TDataModul& dm, QWidget* parent)
    : TPageForm(QStringLiteral("VersandForm"), parent), dm_(dm) {
  // Only tables not yet open are opened; FormHide closes these four again, while options is left
  // open.
  for (TTable* t : {&dm.dis_amount, &dm.dis_price, &dm.dis_weight, &dm.shipping})
    if (!t->Active()) t->Open();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(PageTitle(kLabelShipping, this));
  Tabs = new QTabWidget(this);
  lay->addWidget(Tabs, 1);

  // The IClear id box has no table behind it and is placed only under the payment options grid,
  // the tab whose from is null.
  auto* iclear = new QWidget(this);
  auto* il = new QVBoxLayout(iclear);
  il->setContentsMargins(0, 0, 0, 0);
  IClearIdEdit = new QLineEdit(iclear);
  IClearIdEdit->setObjectName(QStringLiteral("IClearIdEdit"));
  il->addWidget(Captioned(L(kLabelIClearId), IClearIdEdit, iclear));

  struct TTab {
    int label, append, remove;
    void (TVersandForm::*appendFn)();
    void (TVersandForm::*removeFn)();
    TTable& table;
    const char* from;  // threshold field; nullptr for the payment options
    TDBGrid** grid;
    const char* name;
  };
  const TTab tabs[] = {
      {kLabelPaymentOptions, kLabelNewPayment, kLabelDeletePayment, &TVersandForm::AddPaymentOption,
       &TVersandForm::DeletePaymentOption, dm.shipping, nullptr, &ShippingGrid, "ShippingGrid"},
      {kLabelShippingByQuantity, kLabelNewShippingCost, kLabelDeleteShippingCost, &TVersandForm::AddAmountRow,
       &TVersandForm::DeleteAmountRow, dm.dis_amount, "Fromamount", &AmountGrid, "AmountGrid"},
      {kLabelShippingByWeight, kLabelNewShippingCost, kLabelDeleteShippingCost, &TVersandForm::AddWeightRow,
       &TVersandForm::DeleteWeightRow, dm.dis_weight, "Fromweight", &WeightGrid, "WeightGrid"},
      {kLabelShippingByPrice, kLabelNewShippingCost, kLabelDeleteShippingCost, &TVersandForm::AddPriceRow,
       &TVersandForm::DeletePriceRow, dm.dis_price, "Fromprice", &PriceGrid, "PriceGrid"},
  };
  // nav is the tab's index, so Navigators[0] belongs to the payment options and 1 to 3 follow the
  // array; the Delete methods rely on this order.
  int nav = 0;
  for (const TTab& tab : tabs) {
    auto* grid = new TDBGrid(this);
    grid->setObjectName(QString::fromLatin1(tab.name));
    // from == nullptr marks the payment tab, the only one given the name and text columns.
    grid->SetColumns(PriceColumns(tab.from, tab.from == nullptr));
    grid->SetDataSet(&tab.table);
    *tab.grid = grid;
    Tabs->addTab(BuildGridTab(tab.label, tab.append, tab.remove, tab.appendFn, tab.removeFn, tab.table, grid, nav,
                              tab.from ? nullptr : iclear),
                 L(tab.label));
    // A payment option is named by its name, a shipping cost by where it starts.
    AskBeforeDeletes(Asking([&t = tab.table, from = tab.from] {
                       // The lambda holds the table by reference and the field name by value, so
                       // the question is built only when it is called and names the row current
                       // then.
                       return from ? DeleteQuestion(t, kTextDeleteFromRow, from)
                                   : DeleteQuestion(t, kTextDeleteRecordNamed, "Name");
                     }),
                     {Navigators[nav]}, {grid});
    ++nav;
  }

  Tabs->addTab(BuildOptional(), L(kLabelOptionalShipping));

  // Follows the edit at once, so that every way out (also the program's end) keeps it.
  IClearIdEdit->setText(QString::fromStdString(IClearId));
  connect(IClearIdEdit, &QLineEdit::textChanged, this, [this] { IClearId = IClearIdEdit->text().toStdString(); });
}

TVersandForm::~TVersandForm() = default;

QWidget* TVersandForm::BuildGridTab(int menu, int append, int remove, void (TVersandForm::*appendFn)(),
                                    void (TVersandForm::*removeFn)(), TTable& t, TDBGrid* grid, int nav,
                                    QWidget* extra) {
  // Left column: a band, the grid, its navigator and the optional extra widget; on the right the
  // panel menu.
  auto* page = new QWidget(Tabs);
  auto* pl = new QHBoxLayout(page);
  auto* col = new QVBoxLayout;
  col->addWidget(GridBand(kLabelMasterData, page));
  // The grid was made with the form as parent; here it moves into its tab page.
  grid->setParent(page);
  col->addWidget(grid, 1);
  QWidget* box = nullptr;
  // NavigatorBox returns the navigator and hands back, through box, the widget holding it, which
  // is what goes into the column.
  Navigators[nav] = NavigatorBox(QString(), t, page, &box);
  col->addWidget(box);
  if (extra) {
    extra->setParent(page);
    col->addWidget(extra);
  }
  pl->addLayout(col, 1);
  pl->addWidget(PanelMenu(
      L(menu),
      {{append, [this, appendFn] { (this->*appendFn)(); }}, {remove, [this, removeFn] { (this->*removeFn)(); }}},
      page));
  return page;
}

QWidget* TVersandForm::BuildOptional() {
  auto* page = new QWidget(Tabs);
  auto* lay = new QVBoxLayout(page);
  TTable& o = dm_.options;

  Howtosend = new TDBRadioGroup(L(kLabelHowToSendOrders), page);
  Howtosend->setObjectName(QStringLiteral("Howtosend"));
  Howtosend->SetItems({L(kLabelOrderByMailto), L(kLabelOrderByPhpScript), L(kLabelOrderByExternalScript),
                       QString::fromStdString(lang.Text(kTextOrderAsAttachment))});
  Howtosend->SetDataSet(&o);
  Howtosend->SetDataField("Howtosend");
  // The script URL edit is a child of the radio group and is added below its four choices.
  Skript = new TDBEdit(Howtosend);
  Skript->setObjectName(QStringLiteral("Skript"));
  Skript->SetDataSet(&o);
  Skript->SetDataField("Skript");
  Howtosend->layout()->addWidget(Captioned(L(kLabelExternalScriptUrl), Skript, Howtosend));
  lay->addWidget(Howtosend);

  auto* flat = new QGroupBox(L(kLabelFlatShipping), page);
  auto* fl = new QFormLayout(flat);
  // The lambda captures o and flat by reference and is used only inside this function.
  auto number = [&](const char* field) {
    auto* e = new TDBNumberEdit(flat);
    e->setObjectName(QString::fromLatin1(field));
    e->SetDataSet(&o);
    e->SetDataField(field);
    e->setMaximumWidth(160);
    return e;
  };
  Dispatchprice_one = number("Dispatchprice_one");
  Dispatchprice_one->SetDecimals(2);
  dispatchprice_two = number("dispatchprice_two");
  dispatchprice_two->SetDecimals(2);
  // The second price is shown only: read-only and disabled.
  dispatchprice_two->SetReadOnly(true);
  dispatchprice_two->setEnabled(false);
  Dispatchtax = number("Dispatchtax");
  DispatchOneLabel = new QLabel(L(kLabelGross), flat);
  DispatchTwoLabel = new QLabel(L(kLabelNet), flat);
  fl->addRow(DispatchOneLabel, Dispatchprice_one);
  fl->addRow(DispatchTwoLabel, dispatchprice_two);
  fl->addRow(L(kLabelTax), Dispatchtax);
  Dispatch = new TDBCheckBox(L(kLabelFlatShippingOn), flat);
  Dispatch->setObjectName(QStringLiteral("Dispatch"));
  Dispatch->SetDataSet(&o);
  Dispatch->SetDataField("Dispatch");
  fl->addRow(QString(), Dispatch);
  lay->addWidget(flat);
  lay->addStretch();
  return page;
}

// ---------------------------------------------------------------- show and hide

void TVersandForm::FormShow() {
  // With net prices shown, the first price column is titled net and the second gross, otherwise
  // the other way round; the flat-charge labels follow the same order.
  const bool shownet = ShowsNetPrices(dm_.options);
  const QString one = L(shownet ? kLabelNet : kLabelGross);
  const QString two = L(shownet ? kLabelGross : kLabelNet);
  ShippingGrid->SetColumnTitle(1, one);
  ShippingGrid->SetColumnTitle(2, two);
  for (TDBGrid* g : {AmountGrid, WeightGrid, PriceGrid}) {
    g->SetColumnTitle(1, one);
    g->SetColumnTitle(2, two);
  }
  DispatchOneLabel->setText(one);
  DispatchTwoLabel->setText(two);
}

void TVersandForm::FormHide() {
  // Pending edits are posted before the tables close, options included, although options itself
  // stays open.
  for (TTable* t : {&dm_.options, &dm_.shipping, &dm_.dis_amount, &dm_.dis_price, &dm_.dis_weight}) PostIfEditing(*t);
  for (TTable* t : {&dm_.dis_amount, &dm_.dis_price, &dm_.dis_weight, &dm_.shipping}) t->Close();
  IClearId = IClearIdEdit->text().toStdString();
}

// ---------------------------------------------------------------- menus

void TVersandForm::AddPaymentOption() { AppendRow(dm_.shipping); }
// Each Delete passes the ConfirmDelete of its own tab's navigator, by the index set in the
// constructor.
void TVersandForm::DeletePaymentOption() { DeleteRow(dm_.shipping, Navigators[0]->ConfirmDelete); }
void TVersandForm::AddAmountRow() { AppendRow(dm_.dis_amount); }
void TVersandForm::DeleteAmountRow() { DeleteRow(dm_.dis_amount, Navigators[1]->ConfirmDelete); }
void TVersandForm::AddWeightRow() { AppendRow(dm_.dis_weight); }
void TVersandForm::DeleteWeightRow() { DeleteRow(dm_.dis_weight, Navigators[2]->ConfirmDelete); }
void TVersandForm::AddPriceRow() { AppendRow(dm_.dis_price); }
void TVersandForm::DeletePriceRow() { DeleteRow(dm_.dis_price, Navigators[3]->ConfirmDelete); }
