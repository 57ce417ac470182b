// The demo shop in headless Chromium: the start page, a group page and an
// article page load with no failed request and no script error; two articles go
// into the basket, which lasts across pages; the basket's total follows the demo
// data's rules; the order form gets filled. Served with the order scripts by
// PHP's own web server, an order goes through to the mail; a basket follows a
// new build's prices; names that would break a script do not; without
// JavaScript the prices read German.
#include "chromium.h"
#include "demoshop.h"
#include "webservers.h"

#include "database/dataset.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <functional>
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
std::optional<std::pair<double, double>> Step(const std::string& dataDir, const std::string& table, const char* from,
                                              const char* value, double reached) {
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

// Changes one record of a table of a project's data folder.
void ChangeRecord(const std::string& dataDir, const std::string& table, std::int64_t id,
                  const std::function<void(TTable&)>& change) {
  TTable t;
  t.SetDatabaseName(dataDir);
  t.SetTableName(table);
  t.Open();
  ASSERT_TRUE(t.Locate("Id", TValue{id})) << table << " " << id;
  change(t);
  t.Close();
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
  void Open(const QString& rel) { OpenUrl(Url(rel)); }
  void OpenUrl(const QString& url) {
    browser_->Navigate(url);
    browser_->WaitFor("document.readyState === 'complete'");
  }
  // On an article page: puts quantity pieces in the basket, which then holds count.
  void PutInBasket(int quantity, int count) {
    browser_->Eval(QStringLiteral("document.querySelector('#menge').value = '%1'; "
                                  "document.querySelector('form.inskorb').requestSubmit(), true")
                       .arg(quantity));
    WaitForBasket(count);
  }
  // On an article page: puts the variant value named `value` in the basket (with the
  // text `entry` where the article asks for one).
  void PutVariantInBasket(const QString& value, const QString& entry = {}) {
    browser_->Eval(
        QStringLiteral("var s = document.querySelector('select.variante');"
                       "s.selectedIndex = Array.from(s.options).findIndex(o => o.getAttribute('data-name') "
                       "=== '%1');%2 document.querySelector('form.inskorb').requestSubmit(), true")
            .arg(value, entry.isEmpty()
                            ? QString()
                            : QStringLiteral(" document.querySelector('#angabe').value = '%1';").arg(entry)));
  }
  void WaitForBasket(int count) {
    browser_->WaitFor(QStringLiteral("document.querySelector('.korbanzahl').textContent === '%1'").arg(count));
  }
  // The shop's pages that a visitor reaches first: the start page, every page
  // of "pages", every group's first list page and one of its article pages.
  static QStringList Pages(const TDemoShop& shop) {
    QStringList pages = {"index.htm"};
    for (const QString& f : QDir(shop.shopDir + "pages").entryList({"*.htm"}, QDir::Files, QDir::Name))
      pages << "pages/" + f;
    for (const QString& g : QDir(shop.shopDir + "groups").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
      pages << "groups/" + g + "/itemsna1.htm";
      const QStringList articles =
          QDir(shop.shopDir + "groups/" + g).entryList({"items[0-9]*.htm"}, QDir::Files, QDir::Name);
      if (!articles.isEmpty()) pages << "groups/" + g + "/" + articles.first();
    }
    return pages;
  }
  // Fills the order form of the basket page with a customer's entries.
  void FillOrderForm() {
    browser_->Eval(R"((() => { const f = document.getElementById('Bestellung').form;
              const set = (n, v) => f.elements[n].value = v;
              set('Vorname', 'Erika'); set('Nachname', 'Mustermann'); set('Strasse', 'Hauptstraße 5');
              set('PLZ', '54321'); set('Ort', 'Beispielstadt'); set('Email', 'erika@kunde.example');
              set('Bemerkung', 'Bitte klingeln.\nDanke!');
              document.querySelector('input[name=Zahlungsart][value="Nachnahme"]').click();
              f.elements['AGB'].checked = true; return true; })())");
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
  PutInBasket(6, 7);
  Open("groups/g_14/items22.htm");
  PutVariantInBasket("XL", "Lotte");
  WaitForBasket(8);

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
  // (the file test checks the references of all pages)
  const QStringList pages = Pages(shop_);
  ASSERT_GT(pages.size(), 40);
  for (const QString& p : pages) {
    Open(p);
    // every picture decodes, also those the page loads lazily
    EXPECT_EQ(b.Eval("Promise.all(Array.from(document.images).map(i => { i.loading = 'eager'; "
                     "return i.decode().then(() => 0, () => 1); })).then(r => r.reduce((a, x) => a + x, 0))")
                  .toInt(),
              0)
        << p.toStdString();
    // pictures keep their place while they load: every one has its size
    EXPECT_EQ(b.Eval("Array.from(document.images).filter(i => !(i.getAttribute('width') > 0) || "
                     "!(i.getAttribute('height') > 0)).map(i => i.src).join(' ')")
                  .toString()
                  .toStdString(),
              "")
        << p.toStdString();
    // the shop's icon
    EXPECT_EQ(b.Eval("(() => { const l = document.querySelector('link[rel=icon]'); if (!l) return 'none'; "
                     "const i = new Image(); i.src = l.href; return i.decode().then(() => 'ok', () => 'broken'); })()")
                  .toString()
                  .toStdString(),
              "ok")
        << p.toStdString();
  }
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

// A customer orders on the web server: a tampered order is refused on a page
// of the shop, the basket stays; the real order is mailed with CR LF line
// ends only and confirmed on a page of the shop, which empties the basket.
TEST_F(DemoShopInBrowser, OrderGoesThroughTheWebServerToTheMail) {
  ASSERT_FALSE(QStandardPaths::findExecutable("php").isEmpty()) << "php-cli is needed (tools/deps.txt)";
  QTemporaryDir mailDir;
  const QString mailFile = mailDir.filePath("mail.txt");
  TPhpServer server(shop_.shopDir, mailFile);
  ASSERT_TRUE(server.Ready());
  TChromium& b = *browser_;
  OpenUrl(server.Url("groups/g_3/items1.htm"));
  PutInBasket(6, 6);
  OpenUrl(server.Url("groups/g_14/items22.htm"));
  PutVariantInBasket("XL");
  WaitForBasket(7);
  OpenUrl(server.Url("pages/warenkorb.htm"));
  FillOrderForm();
  const QString total = b.Eval("document.getElementById('summe-gesamt').textContent").toString();

  // the form's fields filled by the page, then a price changed in the post
  ASSERT_TRUE(b.Eval("check()").toBool());
  b.EvalAndWaitForLoad(R"((() => { const f = document.getElementById('Bestellung').form;
      f.querySelector('input[name="einzelpreis[]"]').value = '0.01';
      setTimeout(() => f.submit(), 0); return true; })())");
  EXPECT_EQ(b.Eval("document.querySelector('main h1').textContent").toString(), "Bestellung abgelehnt");
  EXPECT_TRUE(b.Eval("document.querySelector('main').textContent").toString().contains("aktuellen Preisen"));
  EXPECT_FALSE(QFile::exists(mailFile));
  EXPECT_EQ(b.Eval("document.querySelector('.korbanzahl').textContent").toString(), "7");  // the basket stays

  // the order as the basket page sends it
  OpenUrl(server.Url("pages/warenkorb.htm"));
  FillOrderForm();
  b.EvalAndWaitForLoad(
      "setTimeout(() => document.querySelector('#bestellformular button[type=submit]').click(), 0), true");
  b.WaitFor("document.querySelectorAll('#gruppennav a').length > 10");
  EXPECT_EQ(b.Eval("document.querySelector('main h1').textContent").toString(), "Vielen Dank für Ihre Bestellung");
  // in the shop's frame: header, navigation, footer, and the content as wide as on any page
  EXPECT_TRUE(
      b.Eval("document.querySelector('header.kopf') !== null && document.querySelector('footer.fuss-seite') !== null")
          .toBool());
  EXPECT_GT(b.Eval("document.querySelector('main.inhalt').getBoundingClientRect().width").toDouble(), 600);
  EXPECT_EQ(b.Eval("document.querySelector('.korbanzahl').textContent").toString(), "0");
  QFile f(mailFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray mail = f.readAll();
  const QByteArray body = mail.mid(mail.indexOf("\r\n\r\n") + 4);
  EXPECT_TRUE(
      body.contains("Bestellung:\r\n1. 6 x Becher Morgenrot (Art.-Nr. TB-100) je 12,90 EUR abzgl. 5 % = 73,53 EUR\r\n"
                    "2. 1 x Shirt Lotte (Art.-Nr. SD-700-XL) [Größe: XL, Farbe: "))
      << body.toStdString();
  EXPECT_TRUE(body.contains("\r\nGesamtbetrag: " + total.toUtf8() + "\r\n")) << body.toStdString();
  EXPECT_TRUE(body.contains("\r\nBemerkung:\r\nBitte klingeln.\r\nDanke!\r\n")) << body.toStdString();
  // every line ends in CR LF; no bare CR, no bare LF
  EXPECT_EQ(mail.count('\r'), mail.count("\r\n"));
  EXPECT_EQ(mail.count('\n'), mail.count("\r\n"));
  // nothing went wrong but the refusal's answer "400 Bad Request"
  for (const QString& p : b.Problems())
    EXPECT_TRUE(p.contains("status of 400") && p.contains("/pages/order.php")) << p.toStdString();
}

// A basket filled before the shop was built again shows the new build's
// prices and says what changed; an article the shop no longer has leaves it.
TEST_F(DemoShopInBrowser, BasketFollowsANewBuildsPrices) {
  const TDemoShop& rebuilt = ChangedDemoShop("neue-preise", [](const std::string& data) {
    ChangeRecord(data, "items.DB", 15, [](TTable& t) {
      t.Edit();
      t.FieldByName("Price_one").SetAsFloat(3.99);
      t.Post();
    });
    ChangeRecord(data, "variantslist.DB", 12, [](TTable& t) {  // Shirt Lotte in XL
      t.Edit();
      t.FieldByName("Price_one").SetAsFloat(29.90);
      t.Post();
    });
    ChangeRecord(data, "items.DB", 2, [](TTable& t) { t.Delete(); });
    // a variant without values offers no choice: the basil stays orderable
    TTable v;
    v.SetDatabaseName(data);
    v.SetTableName("variants.DB");
    v.Open();
    v.Append();
    v.FieldByName("Id").SetAsInteger(999);
    v.FieldByName("Parent").SetAsInteger(15);
    v.FieldByName("Name").SetAsString("Topfgröße");
    v.Post();
    v.Close();
  });
  ASSERT_TRUE(rebuilt.error.isEmpty()) << rebuilt.error.toStdString();
  TChromium& b = *browser_;
  const QString rebuiltBasket = QUrl::fromLocalFile(rebuilt.shopDir + "pages/warenkorb.htm").toString();
  Open("groups/g_10/itemsna1.htm");
  b.Eval("document.querySelector('form.inskorb[data-id=\"15\"]').requestSubmit(), true");
  Open("groups/g_14/items22.htm");
  PutVariantInBasket("XL");
  WaitForBasket(2);

  // the same shop built again (the browser keeps the basket of the same shop)
  OpenUrl(rebuiltBasket);
  EXPECT_EQ(b.Eval("document.querySelectorAll('#korbzeilen tr').length").toInt(), 2);
  QString notice = b.Eval("document.getElementById('korbhinweis').textContent").toString();
  EXPECT_TRUE(notice.contains("Der Preis von „Basilikum Bio“ hat sich geändert: bisher 3,49 EUR, jetzt 3,99 EUR."))
      << notice.toStdString();
  EXPECT_TRUE(
      notice.contains("„Shirt Lotte (Größe: XL, Farbe: Rot)“ hat sich geändert: bisher 27,90 EUR, jetzt 29,90 EUR."))
      << notice.toStdString();
  // the basket keeps the new prices: shown again, it has nothing more to say
  OpenUrl(rebuiltBasket);
  EXPECT_EQ(b.Eval("document.getElementById('korbhinweis').textContent").toString(), "");
  EXPECT_EQ(b.Eval("document.querySelector('#korbzeilen tr td:nth-child(3)').textContent").toString(), "3,99 EUR");

  // an article the new build no longer has leaves the basket
  Open("groups/g_3/itemsna1.htm");
  b.Eval("document.querySelector('form.inskorb[data-id=\"2\"]').requestSubmit(), true");
  b.WaitFor("document.querySelector('.korbanzahl').textContent === '3'");
  OpenUrl(rebuiltBasket);
  EXPECT_EQ(b.Eval("document.querySelectorAll('#korbzeilen tr').length").toInt(), 2);
  notice = b.Eval("document.getElementById('korbhinweis').textContent").toString();
  EXPECT_TRUE(notice.contains("„Becher Nordsee“ gibt es nicht mehr im Shop")) << notice.toStdString();
  EXPECT_EQ(b.Eval("document.querySelector('#korbzeilen tr td:nth-child(3)').textContent").toString(), "3,99 EUR");
  b.Eval("document.querySelector('input[name=Zahlungsart][value=\"Nachnahme\"]').click(), true");
  const double expected = ExpectedTotal(rebuilt.dataDir.toStdString(), {{15, 1, 3.99}, {22, 1, 29.90}}, "Nachnahme");
  EXPECT_NEAR(ParseGerman(b.Eval("document.getElementById('summe-gesamt').textContent").toString()), expected, 0.001);
  // and the order sent from it carries the new prices
  FillOrderForm();
  EXPECT_FALSE(b.Eval("check()").toBool());  // the preview does not send
  EXPECT_EQ(b.Eval("document.querySelector('input[name=\"einzelpreis[]\"]').value").toString(), "3.99");
  EXPECT_NEAR(b.Eval("Number(document.getElementById('Bestellung').form.elements['Gesamtbetrag'].value)").toDouble(),
              expected, 0.001);
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

// The basket charges shipping by the weights as stored, not as the pages show
// them: 6 rims of 0.55 kg and 999 nipples of 0.002 kg ("0.00" on the page) weigh
// 5.298 kg, the weight step from 5 kg. A price of three decimals (6.125, exactly
// half a cent above 6.12) counts as stored too, and the order script on the web
// server computes the same and takes the order.
TEST_F(DemoShopInBrowser, ShippingFollowsTheWeightsAsStoredNotAsShown) {
  ASSERT_FALSE(QStandardPaths::findExecutable("php").isEmpty()) << "php-cli is needed (tools/deps.txt)";
  const TDemoShop& weighed = ChangedDemoShop("gewichte", [](const std::string& data) {
    ChangeRecord(data, "items.DB", 19, [](TTable& t) {  // the rims
      t.Edit();
      t.FieldByName("Price_one").SetAsFloat(6.125);
      t.FieldByName("Weight").SetAsFloat(0.55);
      t.Post();
    });
    ChangeRecord(data, "items.DB", 36, [](TTable& t) {  // the nipples
      t.Edit();
      t.FieldByName("Price_one").SetAsFloat(0.035);
      t.FieldByName("Weight").SetAsFloat(0.002);
      t.Post();
    });
  });
  ASSERT_TRUE(weighed.error.isEmpty()) << weighed.error.toStdString();
  QTemporaryDir mailDir;
  const QString mailFile = mailDir.filePath("mail.txt");
  TPhpServer server(weighed.shopDir, mailFile);
  ASSERT_TRUE(server.Ready());
  TChromium& b = *browser_;
  OpenUrl(server.Url("groups/g_11/items19.htm"));
  PutInBasket(6, 6);
  OpenUrl(server.Url("groups/g_12/items36.htm"));
  PutInBasket(999, 1005);

  OpenUrl(server.Url("pages/warenkorb.htm"));
  FillOrderForm();
  EXPECT_NEAR(b.Eval("VK.letzteRechnung.gewicht").toDouble(), 5.298, 1e-9);
  EXPECT_EQ(b.Eval("document.getElementById('summe-versand').textContent").toString().toStdString(), "7,90 EUR");
  const double expected = ExpectedTotal(weighed.dataDir.toStdString(), {{19, 6, 6.125}, {36, 999, 0.035}}, "Nachnahme");
  const QString total = b.Eval("document.getElementById('summe-gesamt').textContent").toString();
  EXPECT_NEAR(ParseGerman(total), expected, 0.001);
  EXPECT_EQ(b.Eval("document.querySelector('#korbzeilen tr td.summe').textContent").toString().toStdString(),
            "36,75 EUR");

  b.EvalAndWaitForLoad(
      "setTimeout(() => document.querySelector('#bestellformular button[type=submit]').click(), 0), true");
  EXPECT_EQ(b.Eval("document.querySelector('main h1').textContent").toString(), "Vielen Dank für Ihre Bestellung")
      << b.Eval("document.querySelector('main').textContent").toString().toStdString();
  QFile f(mailFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray mail = f.readAll();
  EXPECT_TRUE(mail.contains("\r\nVersandkosten: 7,90 EUR\r\n")) << mail.toStdString();
  EXPECT_TRUE(mail.contains("\r\nGesamtbetrag: " + total.toUtf8() + "\r\n")) << mail.toStdString();
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

// A host that adds no character set to its answers (Debian's Apache as it comes;
// the shop's ".htaccess" asks for none): pages, scripts and style read as UTF-8 by
// what the pages declare themselves.
TEST_F(DemoShopInBrowser, ReadsRightFromAHostThatNamesNoCharacterSet) {
  ASSERT_FALSE(TApache::Program().isEmpty()) << "apache2 is needed (tools/deps.txt)";
  ASSERT_FALSE(TApache::PhpModule().isEmpty()) << "libapache2-mod-php is needed (tools/deps.txt)";
  TApache apache(shop_.shopDir, "None");
  ASSERT_TRUE(apache.Ready()) << apache.Error().toStdString();
  TChromium& b = *browser_;
  for (const QString& p : {QString("index.htm"), QString("pages/ueberuns.htm"), QString("groups/g_3/itemsna1.htm")}) {
    SCOPED_TRACE(p.toStdString());
    OpenUrl(apache.Url(p));
    EXPECT_EQ(b.Eval("document.characterSet").toString().toStdString(), "UTF-8");
    // names from the shop's data script, a text of the page itself
    EXPECT_TRUE(b.Eval("document.getElementById('gruppennav').textContent").toString().contains("Küche"));
    EXPECT_TRUE(b.Eval("document.querySelector('footer').textContent").toString().contains("Über uns"));
  }
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

// A backslash and "</script>" in a group's and an article's name: the script
// runs on every page (the navigation stands), and the names read as entered.
TEST_F(DemoShopInBrowser, NamesCannotBreakTheScripts) {
  // a backslash at the end escaped the closing quote of the script's string
  const std::string group = "Küche </script> Bad \\", article = "Becher \\ </script> Morgenrot \\";
  const TDemoShop& named = ChangedDemoShop("namen", [&](const std::string& data) {
    ChangeRecord(data, "groups.DB", 3, [&](TTable& t) {
      t.Edit();
      t.FieldByName("Name").SetAsString(group);
      t.Post();
    });
    ChangeRecord(data, "items.DB", 1, [&](TTable& t) {
      t.Edit();
      t.FieldByName("Name").SetAsString(article);
      t.Post();
    });
  });
  ASSERT_TRUE(named.error.isEmpty()) << named.error.toStdString();
  TChromium& b = *browser_;
  const QStringList pages = Pages(named);
  ASSERT_GT(pages.size(), 40);
  for (const QString& p : pages) {
    OpenUrl(QUrl::fromLocalFile(named.shopDir + p).toString());
    EXPECT_EQ(b.Eval("Array.from(document.querySelectorAll('#gruppennav a')).filter(a => "
                     "a.getAttribute('href').endsWith('g_3/itemsna1.htm')).map(a => a.textContent).join('|')")
                  .toString()
                  .toStdString(),
              group)
        << p.toStdString();
  }
  OpenUrl(QUrl::fromLocalFile(named.shopDir + "groups/g_3/items1.htm").toString());
  b.Eval("document.querySelector('form.inskorb').requestSubmit(), true");
  OpenUrl(QUrl::fromLocalFile(named.shopDir + "pages/warenkorb.htm").toString());
  EXPECT_EQ(b.Eval("document.querySelector('#korbzeilen td a').textContent").toString().toStdString(), article);
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

// Without JavaScript every price reads German in the page itself, and the
// pages say that ordering needs JavaScript instead of reloading silently.
TEST_F(DemoShopInBrowser, WithoutJavaScriptPricesReadGerman) {
  TChromium& b = *browser_;
  b.SetScriptsEnabled(false);
  for (const QString& p :
       {QString("index.htm"), QString("pages/main.htm"), QString("pages/versand.htm"),
        QString("groups/g_3/itemsna1.htm"), QString("groups/g_3/itemspr1.htm"), QString("groups/g_14/items22.htm")}) {
    Open(p);
    SCOPED_TRACE(p.toStdString());
    EXPECT_EQ(b.Eval("document.querySelector('.korbanzahl').textContent === '0' && typeof VK").toString(), "undefined");
    const QString text = b.Eval("document.body.innerText").toString();
    EXPECT_TRUE(text.contains(QRegularExpression("\\d,\\d\\d EUR")));
    const QRegularExpression unformatted("\\d\\.\\d\\d\\b");
    EXPECT_FALSE(text.contains(unformatted)) << text.toStdString();
    if (p != "pages/versand.htm") {
      EXPECT_TRUE(text.contains("Zum Bestellen schalten Sie bitte JavaScript ein."));
      EXPECT_EQ(b.Eval("Array.from(document.querySelectorAll('.inskorb [type=submit]')).filter(e => e.offsetParent !== "
                       "null).length")
                    .toInt(),
                0);
    }
  }
  Open("groups/g_3/itemsna1.htm");
  EXPECT_EQ(
      b.Eval(
           "document.querySelector('form.inskorb[data-id=\"1\"]').closest('.fuss').querySelector('.preis').textContent")
          .toString(),
      "12,90 EUR");
  Open("groups/g_14/items22.htm");
  EXPECT_EQ(b.Eval("document.querySelector('option[data-name=\"XL\"]').textContent").toString(), "XL (27,90 EUR)");
  Open("pages/warenkorb.htm");
  EXPECT_TRUE(b.Eval("document.body.innerText").toString().contains("Warenkorb und Bestellung brauchen JavaScript"));
  b.SetScriptsEnabled(true);
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

// Choosing a variant value with a price of its own shows that price; its
// article number is shown too.
TEST_F(DemoShopInBrowser, TheChosenVariantValuesPriceIsShown) {
  TChromium& b = *browser_;
  Open("groups/g_14/items22.htm");
  const QString price = "document.querySelector('.kauf .preis').textContent";
  EXPECT_EQ(b.Eval(price).toString(), "24,90 EUR");
  EXPECT_EQ(b.Eval("document.querySelector('option[data-name=\"XL\"]').textContent").toString(), "XL (27,90 EUR)");
  const QString choose = R"((n => { const s = document.querySelector('select.variante');
      s.selectedIndex = Array.from(s.options).findIndex(o => o.getAttribute('data-name') === n);
      s.dispatchEvent(new Event('change')); return true; }))";
  const QString number = "document.querySelector('.kauf > .nr').textContent";
  b.Eval(choose + "('XL')");
  EXPECT_EQ(b.Eval(price).toString(), "27,90 EUR");
  EXPECT_EQ(b.Eval(number).toString(), "Art.-Nr. SD-700-XL");
  b.Eval(choose + "('M')");
  EXPECT_EQ(b.Eval(price).toString(), "24,90 EUR");
  EXPECT_EQ(b.Eval(number).toString(), "Art.-Nr. SD-700-M");
  EXPECT_TRUE(b.Problems().isEmpty()) << b.Problems().join("\n").toStdString();
}

}  // namespace
