// The demo shop in headless Chromium: the start page, a group page and an
// article page load with no failed request and no script error; two articles go
// into the basket, which lasts across pages; the basket's total follows the demo
// data's rules; the order form gets filled.
#include "chromium.h"
#include "demoshop.h"

#include "database/dataset.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace {

double Round2(double x) { return std::round(x * 100.0 + (x >= 0 ? 1e-7 : -1e-7)) / 100.0; }

// Reads one table of the demo project.
class TRead {
 public:
  TRead(const std::string& dataDir, const std::string& table, const std::string& index = {}) {
    t_.SetDatabaseName(dataDir);
    t_.SetTableName(table);
    t_.SetReadOnly(true);
    if (!index.empty()) t_.SetIndexName(index);
    t_.Open();
  }
  ~TRead() { t_.Close(); }
  TTable& operator*() { return t_; }
  TTable* operator->() { return &t_; }

 private:
  TTable t_;
};

// The step of a table that a value reaches: the highest threshold not above it.
std::optional<std::pair<double, double>> Step(const std::string& dataDir, const std::string& table,
                                              const char* from, const char* value, double reached) {
  TRead t(dataDir, table);
  std::optional<std::pair<double, double>> best;
  for (t->First(); !t->Eof(); t->Next()) {
    const double f = t->FieldByName(from).AsFloat();
    if (reached >= f && (!best || f >= best->first)) best = {{f, t->FieldByName(value).AsFloat()}};
  }
  return best;
}

struct TLine {
  int article;
  int quantity;
  double unitPrice;  // gross, after the variant
};

// The total of a basket by the shop's rules, read from the tables: quantity
// discount per line, the highest order discount reached, shipping as the flat
// charge or the dearer of the quantity and weight steps unless an order value
// step is reached, the payment option's fee. The demo shop enters gross prices.
double ExpectedTotal(const std::string& dataDir, const std::vector<TLine>& lines, const std::string& payment) {
  TRead options(dataDir, "options.DB");
  EXPECT_FALSE(options->FieldByName("Shownet").AsBoolean()) << "the demo shop enters gross prices";
  double goods = 0, weight = 0;
  int count = 0;
  for (const TLine& l : lines) {
    TRead discount(dataDir, "itemsdiscount.db");
    discount->SetFilter("Parent = " + std::to_string(l.article));
    discount->SetFiltered(true);
    double best = -1, percent = 0;
    for (discount->First(); !discount->Eof(); discount->Next()) {
      const double from = discount->FieldByName("Fromamount").AsFloat();
      if (l.quantity >= from && from >= best) {
        best = from;
        percent = discount->FieldByName("Percent").AsFloat();
      }
    }
    goods = Round2(goods + Round2(Round2(l.unitPrice * l.quantity) * (1 - percent / 100)));
    TRead items(dataDir, "items.DB");
    EXPECT_TRUE(items->Locate("Id", TValue{std::int64_t{l.article}}));
    weight += items->FieldByName("Weight").AsFloat() * l.quantity;
    count += l.quantity;
  }
  double orderPercent = 0;
  for (const auto& s : {Step(dataDir, "discountamount.db", "Fromamount", "Percent", count),
                        Step(dataDir, "discountweight.DB", "Fromweight", "Percent", weight),
                        Step(dataDir, "discountprice.DB", "Fromprice", "Percent", goods)})
    if (s) orderPercent = std::max(orderPercent, s->second);
  const double afterDiscount = Round2(goods - Round2(goods * orderPercent / 100));
  double shipping = 0;
  if (options->FieldByName("Dispatch").AsBoolean()) {
    shipping = options->FieldByName("Dispatchprice_one").AsFloat();
  } else {
    for (const auto& s : {Step(dataDir, "dispatchamount.db", "Fromamount", "Price_one", count),
                          Step(dataDir, "dispatchweight.DB", "Fromweight", "Price_one", weight)})
      if (s) shipping = std::max(shipping, s->second);
    if (auto s = Step(dataDir, "dispatchprice.DB", "Fromprice", "Price_one", afterDiscount)) shipping = s->second;
  }
  TRead pay(dataDir, "shipping.db");
  EXPECT_TRUE(pay->Locate("Name", TValue{payment}));
  return Round2(afterDiscount + shipping + pay->FieldByName("Price_one").AsFloat());
}

double ParseGerman(QString s) {
  s.remove(QRegularExpression("[^0-9,\\-]"));
  s.replace(',', '.');
  return s.toDouble();
}

class DemoShopInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_ = DemoShop();
    ASSERT_TRUE(shop_.error.isEmpty()) << shop_.error.toStdString();
    if (!shop_.skipReason.isEmpty()) GTEST_SKIP() << shop_.skipReason.toStdString();
    ASSERT_FALSE(TChromium::Program().isEmpty()) << "chromium is needed (tools/deps.txt)";
    ASSERT_TRUE(profile_.isValid());
    browser_ = std::make_unique<TChromium>(profile_.path());
  }
  QString Url(const QString& rel) const { return QUrl::fromLocalFile(shop_.shopDir + rel).toString(); }
  void Open(const QString& rel) {
    browser_->Navigate(Url(rel));
    browser_->WaitFor("document.readyState === 'complete'");
  }

  TDemoShop shop_;
  QTemporaryDir profile_;
  std::unique_ptr<TChromium> browser_;
};

TEST_F(DemoShopInBrowser, BasketLastsAcrossPagesAndTotalsByTheRules) {
  TChromium& b = *browser_;
  // start page: navigation over the group tree, the start-page articles
  Open("index.htm");
  EXPECT_GT(b.Eval("document.querySelectorAll('#gruppennav a').length").toInt(), 10);
  EXPECT_GT(b.Eval("document.querySelectorAll('.artikelliste .karte').length").toInt(), 3);
  // a group page with an article without variants, put in from the list
  Open("groups/g_10/itemsna1.htm");
  EXPECT_TRUE(b.Eval("document.querySelector('#gruppennav a.aktiv') !== null").toBool());
  b.Eval("document.querySelector('form.inskorb[data-id=\"15\"]').requestSubmit(), true");
  b.WaitFor("document.querySelector('.korbanzahl').textContent === '1'");
  // an article page: the variant with its own price and a quantity
  Open("groups/g_3/items1.htm");
  EXPECT_EQ(b.Eval("document.querySelector('.korbanzahl').textContent").toString(), "1");
  b.Eval("document.querySelector('#menge').value = '6'; document.querySelector('form.inskorb').requestSubmit(), true");
  b.WaitFor("document.querySelector('.korbanzahl').textContent === '7'");
  Open("groups/g_14/items22.htm");
  b.Eval(R"(var s = document.querySelector('select.variante');
            s.selectedIndex = Array.from(s.options).findIndex(o => o.getAttribute('data-name') === 'XL');
            document.querySelector('#angabe').value = 'Lotte';
            document.querySelector('form.inskorb').requestSubmit(), true)");
  b.WaitFor("document.querySelector('.korbanzahl').textContent === '8'");

  // the basket page with the payment option that has a fee
  Open("pages/warenkorb.htm");
  EXPECT_EQ(b.Eval("document.querySelectorAll('#korbzeilen tr').length").toInt(), 3);
  b.Eval("document.querySelector('input[name=Zahlungsart][value=\"Nachnahme\"]').click(), true");
  const double xl = [&] {
    TRead values(shop_.dataDir.toStdString(), "variantslist.DB");
    EXPECT_TRUE(values->Locate("Subno", TValue{std::string("SD-700-XL")}));
    return values->FieldByName("Price_one").AsFloat();
  }();
  const double basil = [&] {
    TRead items(shop_.dataDir.toStdString(), "items.DB");
    EXPECT_TRUE(items->Locate("Id", TValue{std::int64_t{15}}));
    return items->FieldByName("Price_one").AsFloat();
  }();
  const double becher = [&] {
    TRead items(shop_.dataDir.toStdString(), "items.DB");
    EXPECT_TRUE(items->Locate("Id", TValue{std::int64_t{1}}));
    return items->FieldByName("Price_one").AsFloat();
  }();
  const double expected =
      ExpectedTotal(shop_.dataDir.toStdString(), {{15, 1, basil}, {1, 6, becher}, {22, 1, xl}}, "Nachnahme");
  EXPECT_NEAR(ParseGerman(b.Eval("document.getElementById('summe-gesamt').textContent").toString()), expected, 0.001);

  // the order form, filled and checked; its fields carry the order
  b.Eval(R"((() => { const f = document.getElementById('Bestellung').form;
            const set = (n, v) => f.elements[n].value = v;
            set('Vorname', 'Erika'); set('Nachname', 'Mustermann'); set('Strasse', 'Hauptstraße 5');
            set('PLZ', '54321'); set('Ort', 'Beispielstadt'); set('Email', 'erika@kunde.example');
            f.elements['AGB'].checked = true; return true; })())");
  // The demo shop sends through "order.php", which needs a web server: the
  // preview fills the order but does not send it.
  EXPECT_FALSE(b.Eval("check()").toBool());
  EXPECT_TRUE(b.Eval("document.getElementById('bestellmeldung').textContent").toString().startsWith("Vorschau"));
  EXPECT_NEAR(b.Eval("Number(document.getElementById('Bestellung').form.elements['Gesamtbetrag'].value)").toDouble(),
              expected, 0.001);
  const QString order = b.Eval("document.getElementById('Bestellung').value").toString();
  EXPECT_TRUE(order.contains("6 x Becher Morgenrot")) << order.toStdString();
  EXPECT_TRUE(order.contains("Größe: XL")) << order.toStdString();
  EXPECT_TRUE(order.contains("Angabe: Lotte")) << order.toStdString();
  EXPECT_EQ(b.Eval("document.querySelectorAll('#positionen input[name=\"artikel[]\"]').length").toInt(), 3);
  EXPECT_EQ(b.Eval("document.getElementById('Bestellung').form.elements['Shop'].value").toString(),
            "Lindenhof Manufaktur");
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

TEST_F(DemoShopInBrowser, EveryPageOfTheShopLoadsCleanly) {
  TChromium& b = *browser_;
  QStringList pages = {"index.htm"};
  for (const QString& f : QDir(shop_.shopDir + "pages").entryList({"*.htm"}, QDir::Files, QDir::Name))
    pages << "pages/" + f;
  // every group's first list page and one of its article pages (the file test
  // checks the references of all pages)
  for (const QString& g : QDir(shop_.shopDir + "groups").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    pages << "groups/" + g + "/itemsna1.htm";
    const QStringList articles = QDir(shop_.shopDir + "groups/" + g).entryList({"items[0-9]*.htm"}, QDir::Files, QDir::Name);
    if (!articles.isEmpty()) pages << "groups/" + g + "/" + articles.first();
  }
  ASSERT_GT(pages.size(), 40);
  for (const QString& p : pages) {
    Open(p);
    // every picture decodes, also those the page loads lazily
    EXPECT_EQ(b.Eval("Promise.all(Array.from(document.images).map(i => { i.loading = 'eager'; "
                     "return i.decode().then(() => 0, () => 1); })).then(r => r.reduce((a, x) => a + x, 0))")
                  .toInt(),
              0)
        << p.toStdString();
  }
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

}  // namespace
