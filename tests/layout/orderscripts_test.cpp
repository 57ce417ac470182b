// The order scripts of the layout "Standard" ("order.php", "auftrag.php"), as
// the shop build writes them for the demo shop, run under php-cli with a stub
// mailer in place of sendmail: a valid order is mailed to the shop's order
// address byte for byte; a header injection, and an order whose quantities,
// prices or totals are not the shop's own, are refused and nothing is sent.
#include "demoshop.h"

#include "database/dataset.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ostream>

namespace {

const QString kLayoutPages = QStringLiteral(VK_SOURCE_DIR "/assets/templates/Standard/pages/");
const QString kShopAddress = QStringLiteral("bestellung@lindenhof.example");  // the demo shop's
const char* const kScripts[] = {"order.php", "auftrag.php", "bestellung_lib.php", "preisliste.php"};

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& data) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(data);
}

struct TRun {
  int exitCode = -1;
  QByteArray out, err;
};

class OrderScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    php_ = QStandardPaths::findExecutable("php");
    ASSERT_FALSE(php_.isEmpty()) << "php-cli is needed (tools/deps.txt)";
    ASSERT_TRUE(dir_.isValid());
    const TDemoShop& shop = DemoShop();
    ASSERT_TRUE(shop.error.isEmpty()) << shop.error.toStdString();
    if (!shop.skipReason.isEmpty()) GTEST_SKIP() << shop.skipReason.toStdString();
    shopPages_ = shop.shopDir + "pages/";
    Install(kShopAddress);
  }

  // The scripts as the shop build leaves them (CR LF line ends, the order
  // address, the shop's frame and its price list filled in), with another
  // order address in place of the demo shop's.
  void Install(const QString& orderAddress) {
    for (const char* name : kScripts) {
      QByteArray text = ReadAll(shopPages_ + name);
      ASSERT_FALSE(text.isEmpty()) << name;
      EXPECT_TRUE(text.contains("\r\n")) << name;
      if (QByteArray(name) == "bestellung_lib.php") {
        ASSERT_TRUE(text.contains("\r\n" + kShopAddress.toUtf8() + "\r\nVKADRESSE"));
        text.replace("\r\n" + kShopAddress.toUtf8() + "\r\nVKADRESSE",
                     "\r\n" + orderAddress.toUtf8() + "\r\nVKADRESSE");
      }
      WriteAll(dir_.filePath(name), text);
    }
  }

  QString MailFile() const { return dir_.filePath("mail.txt"); }

  TRun Php(const QStringList& args, const QString& sendmail = {}) {
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    QStringList all = {
        "-n", "-d", "display_errors=stderr", "-d", "error_reporting=-1", "-d", "date.timezone=Europe/Berlin"};
    all << "-d"
        << "sendmail_path=" + (sendmail.isEmpty() ? "cat >> " + MailFile() : sendmail);
    all << args;
    p.start(php_, all);
    EXPECT_TRUE(p.waitForFinished(60000));
    TRun r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
  }

  // Runs a script as the web server would for a form post.
  TRun Post(const QString& script, const QJsonObject& fields, const QString& method = "POST",
            const QString& sendmail = {}) {
    WriteAll(dir_.filePath("post.json"), QJsonDocument(fields).toJson());
    WriteAll(dir_.filePath("driver.php"),
             QString("<?php\n$_SERVER['REQUEST_METHOD'] = '%1';\n$_SERVER['SCRIPT_FILENAME'] = __DIR__ . '/%2';\n"
                     "$_SERVER['REQUEST_TIME'] = 1765724400;\n"
                     "$_POST = json_decode(file_get_contents(__DIR__ . '/post.json'), true);\n"
                     "require __DIR__ . '/%2';\n")
                 .arg(method, script)
                 .toUtf8());
    return Php({"driver.php"}, sendmail);
  }

  // An order as the demo shop's basket sends it: 6 "Becher Morgenrot" with
  // their quantity discount, one "Shirt Lotte" in XL (a value with a price of
  // its own) and red, cash on delivery with its fee; no shipping above the
  // order value step.
  static QJsonObject ValidOrder() {
    return QJsonObject{{"Vorname", "Erika"},
                       {"Nachname", "Mustermann"},
                       {"Firma", ""},
                       {"Strasse", "Hauptstraße 5"},
                       {"PLZ", "54321"},
                       {"Ort", "Beispielstadt"},
                       {"Land", "Deutschland"},
                       {"Email", "erika@kunde.example"},
                       {"Telefon", "0987 654"},
                       {"Zahlungsart", "Nachnahme"},
                       {"ZahlungsartId", "3"},
                       {"Bestellung", "1. 6 x Becher Morgenrot je 12,90 EUR = 73,53 EUR\nGesamtbetrag: 107,43 EUR"},
                       {"Bemerkung", "Bitte klingeln.\nDanke!"},
                       {"Warenwert", "101.43"},
                       {"Rabatt", "0.00"},
                       {"Versandkosten", "0.00"},
                       {"Zahlungsgebuehr", "6.00"},
                       {"MwSt", "19%=17.15"},
                       {"Gesamtbetrag", "107.43"},
                       {"Waehrung", "EUR"},
                       {"AGB", "ja"},
                       {"Shop", "Lindenhof Manufaktur"},
                       {"artikelid", QJsonArray{"1", "22"}},
                       {"werte", QJsonArray{"", "12,13"}},
                       {"artnr", QJsonArray{"TB-100", "SD-700-XL"}},
                       {"artikel", QJsonArray{"Becher Morgenrot", "Shirt Lotte"}},
                       {"variante", QJsonArray{"", "Größe: XL, Farbe: Rot"}},
                       {"angabe", QJsonArray{"", "=Lotte \"Lo\"; 2"}},
                       {"menge", QJsonArray{"6", "1"}},
                       {"einzelpreis", QJsonArray{"12.90", "27.90"}},
                       {"rabatt", QJsonArray{"5", "0"}},
                       {"summe", QJsonArray{"73.53", "27.90"}},
                       {"steuer", QJsonArray{"19", "19"}}};
  }

  // The page an order script answers with is one of the shop's: its header,
  // navigation and footer around the message.
  static void ExpectShopFrame(const QByteArray& page) {
    for (const char* part :
         {"<header class=\"kopf\">", "<div class=\"rahmen\">", "id=\"gruppennav\"", "<main class=\"inhalt\">",
          "<footer class=\"fuss-seite\">", "../scripts/shop.js", "../images/favicon.svg", "Lindenhof Manufaktur GmbH"})
      EXPECT_TRUE(page.contains(part)) << part;
    EXPECT_LT(page.indexOf("<main class=\"inhalt\">"), page.indexOf("<h1>"));
    EXPECT_LT(page.indexOf("<h1>"), page.indexOf("</main>"));
  }

  QString php_;
  QString shopPages_;
  QTemporaryDir dir_;
};

TEST_F(OrderScripts, PassPhpSyntaxCheck) {
  // the layout's own scripts, and all four as the shop build writes them
  for (const char* name : {"order.php", "auftrag.php", "bestellung_lib.php"}) {
    TRun r = Php({"-l", kLayoutPages + name});
    EXPECT_EQ(r.exitCode, 0) << name << r.out.toStdString() << r.err.toStdString();
  }
  for (const char* name : kScripts) {
    TRun r = Php({"-l", dir_.filePath(name)});
    EXPECT_EQ(r.exitCode, 0) << name << r.out.toStdString() << r.err.toStdString();
  }
}

TEST_F(OrderScripts, OrderPhpMailsTheOrderToTheShop) {
  TRun r = Post("order.php", ValidOrder());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Vielen Dank für Ihre Bestellung")) << r.out.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  ExpectShopFrame(r.out);
  EXPECT_TRUE(r.out.contains("data-korbleeren"));  // the basket is emptied
  const QByteArray mail = ReadAll(MailFile());
  EXPECT_TRUE(mail.contains("To: " + kShopAddress.toUtf8())) << mail.toStdString();
  EXPECT_TRUE(mail.contains("Reply-To: erika@kunde.example"));
  EXPECT_TRUE(mail.contains("Content-Type: text/plain; charset=UTF-8"));
  EXPECT_TRUE(mail.contains("Hauptstraße 5"));
  EXPECT_TRUE(mail.contains("6 x Becher Morgenrot"));
  EXPECT_TRUE(mail.contains("Shop: Lindenhof Manufaktur"));  // the shop's hidden fields go along
  EXPECT_TRUE(mail.contains("Subject: =?UTF-8?B?"));
}

// The whole mail as the mailer gets it: the order as the shop computes it,
// every line break of the customer's remark (CR LF, LF, CR) one CR LF.
TEST_F(OrderScripts, OrderMailBytes) {
  QJsonObject order = ValidOrder();
  order["Bemerkung"] = "Bitte klingeln.\r\nDanke!\nGruß\rErika";
  TRun r = Post("order.php", order);
  ASSERT_TRUE(r.out.contains("Vielen Dank für Ihre Bestellung")) << r.out.toStdString() << r.err.toStdString();
  const QByteArray expected =
      "To: bestellung@lindenhof.example\r\n"
      "Subject: =?UTF-8?B?" +
      QByteArray("Bestellung von Erika Mustermann").toBase64() +
      "?=\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "From: bestellung@lindenhof.example\r\n"
      "Reply-To: erika@kunde.example\r\n"
      "MIME-Version: 1.0\r\n"
      "X-Mailer: Vendrakor Shop\r\n"
      "\r\n"
      "Neue Bestellung über den Onlineshop Lindenhof Manufaktur GmbH\r\n"
      "Eingang: 14.12.2025 16:00\r\n"
      "\r\n"
      "Kunde:\r\n"
      "Erika Mustermann\r\n"
      "Hauptstraße 5\r\n"
      "54321 Beispielstadt\r\n"
      "Deutschland\r\n"
      "E-Mail: erika@kunde.example\r\n"
      "Telefon: 0987 654\r\n"
      "Zahlungsart: Nachnahme\r\n"
      "\r\n"
      "Bestellung:\r\n"
      "1. 6 x Becher Morgenrot (Art.-Nr. TB-100) je 12,90 EUR abzgl. 5 % = 73,53 EUR\r\n"
      "2. 1 x Shirt Lotte (Art.-Nr. SD-700-XL) [Größe: XL, Farbe: Rot] Angabe: =Lotte \"Lo\"; 2 je 27,90 EUR = 27,90 "
      "EUR\r\n"
      "Warenwert: 101,43 EUR\r\n"
      "Versandkosten: 0,00 EUR\r\n"
      "Zahlungsgebühr: 6,00 EUR\r\n"
      "Gesamtbetrag: 107,43 EUR\r\n"
      "darin MwSt. 19 %: 17,15 EUR\r\n"
      "\r\n"
      "Bemerkung:\r\n"
      "Bitte klingeln.\r\n"
      "Danke!\r\n"
      "Gruß\r\n"
      "Erika\r\n"
      "\r\n"
      "Shop: Lindenhof Manufaktur\r\n"
      "\r\n";  // PHP's mail() ends the message with one more line break
  EXPECT_EQ(ReadAll(MailFile()), expected);
}

TEST_F(OrderScripts, AuftragPhpAttachesTheOrderAsCsv) {
  TRun r = Post("auftrag.php", ValidOrder());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Vielen Dank für Ihre Bestellung")) << r.out.toStdString();
  const QByteArray mail = ReadAll(MailFile());
  ASSERT_TRUE(mail.contains("multipart/mixed; boundary=")) << mail.toStdString();
  const int at = mail.indexOf("Content-Disposition: attachment; filename=\"auftrag_20251214_160000.csv\"");
  ASSERT_GE(at, 0);
  const int start = mail.indexOf("\r\n\r\n", at) + 4;
  const int end = mail.indexOf("--vk-", start);
  const QByteArray csv = QByteArray::fromBase64(mail.mid(start, end - start).replace("\r\n", ""));
  EXPECT_TRUE(csv.endsWith("\r\n"));
  const QList<QByteArray> lines = csv.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 4) << csv.toStdString();  // heading, two articles, the fee
  EXPECT_EQ(lines[0].trimmed(),
            "\xEF\xBB\xBF"
            "Datum;Vorname;Nachname;Firma;Strasse;PLZ;Ort;Land;Email;Telefon;"
            "Zahlungsart;Position;Zeilenart;Artikelnummer;Artikel;Variante;Angabe;Menge;"
            "Einzelpreis;Rabatt;Summe;MwSt;Waehrung;Gesamtbetrag");
  const QByteArray customer =
      "2025-12-14 16:00;Erika;Mustermann;;Hauptstraße 5;54321;Beispielstadt;Deutschland;"
      "erika@kunde.example;0987 654;Nachnahme;";
  EXPECT_EQ(lines[1].trimmed(), customer + "1;Artikel;TB-100;Becher Morgenrot;;;6;12,90;5;73,53;19;EUR;107,43");
  // quoting and the guard against spreadsheet formulas in the customer's text
  EXPECT_EQ(lines[2].trimmed(), customer +
                                    "2;Artikel;SD-700-XL;Shirt Lotte;Größe: XL, Farbe: Rot;\"'=Lotte \"\"Lo\"\"; "
                                    "2\";1;27,90;0;27,90;19;EUR;107,43");
  EXPECT_EQ(lines[3].trimmed(), customer + "3;Gebuehr;;Zahlungsgebühr;;;1;6,00;;6,00;;EUR;107,43");
  // the column "Summe" (fourth from the end) adds up to the total
  double sum = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> cells = lines[i].trimmed().split(';');
    sum += QString::fromUtf8(cells[cells.size() - 4]).replace(',', '.').toDouble();
  }
  EXPECT_NEAR(sum, 107.43, 0.001);
}

// With an order discount the discount is a line of its own with a negative
// amount, so that the column "Summe" still adds up to the total.
TEST_F(OrderScripts, AuftragPhpListsTheOrderDiscountSoTheSumHolds) {
  QJsonObject order = ValidOrder();
  for (const char* f : {"artikelid", "werte", "artnr", "artikel", "variante", "angabe", "steuer"}) {
    QJsonArray a = order[f].toArray();
    a.removeLast();
    order[f] = a;
  }
  order["menge"] = QJsonArray{"20"};
  order["einzelpreis"] = QJsonArray{"12.90"};
  order["rabatt"] = QJsonArray{"10"};
  order["summe"] = QJsonArray{"232.20"};
  order["ZahlungsartId"] = "1";
  order["Zahlungsart"] = "Vorkasse";
  order["Warenwert"] = "232.20";
  order["Rabatt"] = "11.61";  // 5 % from an order value of 200
  order["Zahlungsgebuehr"] = "0.00";
  order["Gesamtbetrag"] = "220.59";
  TRun r = Post("auftrag.php", order);
  ASSERT_TRUE(r.out.contains("Vielen Dank")) << r.out.toStdString() << r.err.toStdString();
  const QByteArray mail = ReadAll(MailFile());
  EXPECT_TRUE(mail.contains("\r\nRabatt 5 %: -11,61 EUR\r\n")) << mail.toStdString();
  const int at = mail.indexOf("Content-Disposition: attachment;");
  const int start = mail.indexOf("\r\n\r\n", at) + 4;
  const QByteArray csv =
      QByteArray::fromBase64(mail.mid(start, mail.indexOf("--vk-", start) - start).replace("\r\n", ""));
  const QList<QByteArray> lines = csv.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 3) << csv.toStdString();
  EXPECT_TRUE(lines[2].trimmed().endsWith(";2;Rabatt;;Bestellrabatt;;;1;-11,61;;-11,61;;EUR;220,59"))
      << lines[2].toStdString();
  double sum = 0;
  for (int i = 1; i < lines.size(); ++i) {
    const QList<QByteArray> cells = lines[i].trimmed().split(';');
    sum += QString::fromUtf8(cells[cells.size() - 4]).replace(',', '.').toDouble();
  }
  EXPECT_NEAR(sum, 220.59, 0.001);
}

// An order whose lines or totals are not the shop's own is refused with a page
// in the shop's frame that says why; nothing is mailed.
struct TTampered {
  const char* field;
  int line;  // -1: a field of the order, else the line of a list field
  const char* value;
  const char* reason;  // part of the page's explanation
};

void PrintTo(const TTampered& t, std::ostream* os) { *os << t.field << "[" << t.line << "]=" << t.value; }

class TamperedOrders : public OrderScripts, public ::testing::WithParamInterface<TTampered> {};

TEST_P(TamperedOrders, AreRefused) {
  const TTampered& t = GetParam();
  for (const char* script : {"order.php", "auftrag.php"}) {
    QJsonObject order = ValidOrder();
    if (t.line < 0) {
      order[t.field] = t.value;
    } else {
      QJsonArray a = order[t.field].toArray();
      a[t.line] = t.value;
      order[t.field] = a;
    }
    TRun r = Post(script, order);
    EXPECT_TRUE(r.out.contains("<h1>Bestellung abgelehnt</h1>"))
        << script << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(t.reason)) << script << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    ExpectShopFrame(r.out);
    EXPECT_FALSE(r.out.contains("data-korbleeren"));  // the basket stays
    EXPECT_FALSE(QFile::exists(MailFile())) << script << ReadAll(MailFile()).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(PricesQuantitiesAndTotals, TamperedOrders,
                         ::testing::Values(TTampered{"einzelpreis", 0, "0.01", "aktuellen Preisen"},
                                           TTampered{"summe", 0, "0.06", "aktuellen Preisen"},
                                           TTampered{"rabatt", 1, "50", "aktuellen Preisen"},
                                           TTampered{"menge", 0, "-6", "ganze Zahl von 1 bis 999"},
                                           TTampered{"menge", 0, "1.5", "ganze Zahl von 1 bis 999"},
                                           TTampered{"menge", 0, "0", "ganze Zahl von 1 bis 999"},
                                           TTampered{"menge", 0, "1000", "ganze Zahl von 1 bis 999"},
                                           TTampered{"Gesamtbetrag", -1, "-107.43", "aktuellen Preisen"},
                                           TTampered{"Gesamtbetrag", -1, "0.01", "aktuellen Preisen"},
                                           TTampered{"Warenwert", -1, "abc", "ungültig"},
                                           TTampered{"Zahlungsgebuehr", -1, "0.00", "aktuellen Preisen"},
                                           TTampered{"ZahlungsartId", -1, "99", "Zahlungsarten"},
                                           TTampered{"artikelid", 0, "9999", "gibt es im Shop nicht mehr"},
                                           TTampered{"werte", 1, "12", "zu jeder Variante"},
                                           TTampered{"werte", 1, "12,9", "den es beim Artikel nicht gibt"}));

// The order's lines are the shop's: a name or number the browser sends
// differently does not reach the mail.
TEST_F(OrderScripts, TheMailNamesTheShopsArticles) {
  QJsonObject order = ValidOrder();
  order["artikel"] = QJsonArray{"Goldbarren", "Shirt Lotte"};
  order["artnr"] = QJsonArray{"GOLD-1", "SD-700-XL"};
  order["Bestellung"] = "1 x Goldbarren je 0,01 EUR";
  TRun r = Post("order.php", order);
  ASSERT_TRUE(r.out.contains("Vielen Dank")) << r.out.toStdString();
  const QByteArray mail = ReadAll(MailFile());
  EXPECT_FALSE(mail.contains("Gold")) << mail.toStdString();
  EXPECT_TRUE(mail.contains("6 x Becher Morgenrot (Art.-Nr. TB-100)"));
}

// The basket's summary of a large order is long; the mail holds the shop's own text.
TEST_F(OrderScripts, ALongBasketSummaryDoesNotStopTheOrder) {
  QJsonObject order = ValidOrder();
  order["Bestellung"] = QString(60000, QChar('x'));
  TRun r = Post("order.php", order);
  EXPECT_TRUE(r.out.contains("Vielen Dank")) << r.out.left(3000).toStdString();
  EXPECT_FALSE(ReadAll(MailFile()).contains("xxxx"));
}

// A price of more than two decimals is sent by the basket rounded to cents, up to
// half a cent off the stored price; 0.125 is exactly half a cent above 0.12 and
// goes to 0.13, as the basket rounds it. The order is the shop's and is mailed.
TEST_F(OrderScripts, APriceOfThreeDecimalsIsTakenAsTheBasketRoundsIt) {
  const TDemoShop& shop = ChangedDemoShop("halbe-cent", [](const std::string& data) {
    TTable t;
    t.SetDatabaseName(data);
    t.SetTableName("items.DB");
    t.Open();
    ASSERT_TRUE(t.Locate("Id", TValue{std::int64_t{15}}));
    t.Edit();
    t.FieldByName("Price_one").SetAsFloat(0.125);
    t.Post();
    t.Close();
  });
  ASSERT_TRUE(shop.error.isEmpty()) << shop.error.toStdString();
  shopPages_ = shop.shopDir + "pages/";
  Install(kShopAddress);
  QJsonObject order = ValidOrder();
  const QJsonObject line{{"artikelid", "15"}, {"werte", ""},     {"artnr", "KR-500"}, {"artikel", "Basilikum Bio"},
                         {"variante", ""},    {"angabe", ""},    {"menge", "1"},      {"einzelpreis", "0.13"},
                         {"rabatt", "0"},     {"summe", "0.13"}, {"steuer", "7"}};
  for (auto it = line.begin(); it != line.end(); ++it) order[it.key()] = QJsonArray{it.value()};
  order["ZahlungsartId"] = "1";
  order["Zahlungsart"] = "Vorkasse";
  order["Warenwert"] = "0.13";
  order["Versandkosten"] = "4.90";
  order["Zahlungsgebuehr"] = "0.00";
  order["Gesamtbetrag"] = "5.03";
  TRun r = Post("order.php", order);
  EXPECT_TRUE(r.out.contains("Vielen Dank")) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(ReadAll(MailFile()).contains("1 x Basilikum Bio (Art.-Nr. "));
}

// The scripts' shared part and the price list answer nothing when called directly.
TEST_F(OrderScripts, SharedPartAndPriceListAreNoPages) {
  for (const char* script : {"bestellung_lib.php", "preisliste.php"}) {
    TRun r = Post(script, ValidOrder());
    EXPECT_EQ(r.exitCode, 0) << script << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << script << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(MailFile()));
  }
}

struct TBadOrder {
  const char* field;
  const char* value;
};

void PrintTo(const TBadOrder& b, std::ostream* os) { *os << b.field; }

class RefusedOrders : public OrderScripts, public ::testing::WithParamInterface<TBadOrder> {};

TEST_P(RefusedOrders, NothingIsMailed) {
  for (const char* script : {"order.php", "auftrag.php"}) {
    QJsonObject order = ValidOrder();
    order[GetParam().field] = QString::fromUtf8(GetParam().value);
    TRun r = Post(script, order);
    EXPECT_TRUE(r.out.contains("Bestellung abgelehnt")) << script << r.out.toStdString();
    ExpectShopFrame(r.out);
    EXPECT_FALSE(r.out.contains("Vielen Dank"));
    EXPECT_FALSE(QFile::exists(MailFile())) << script << ReadAll(MailFile()).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(HeaderInjectionAndBadInput, RefusedOrders,
                         ::testing::Values(TBadOrder{"Email", "erika@kunde.example\r\nBcc: opfer@fremd.example"},
                                           TBadOrder{"Email", "erika@kunde.example\nCc: opfer@fremd.example"},
                                           TBadOrder{"Vorname", "Erika\r\nBcc: opfer@fremd.example"},
                                           TBadOrder{"Zahlungsart", "Vorkasse\rX-Extra: 1"},
                                           TBadOrder{"Email", "keine-adresse"}, TBadOrder{"Nachname", ""},
                                           TBadOrder{"Bestellung", ""}));

// The page's terms box, checked by the server as well: a post made by hand
// without it is refused with the page's own words, and nothing is mailed.
TEST_F(OrderScripts, AnOrderWithoutTheTermsAcceptedIsRefused) {
  for (const char* script : {"order.php", "auftrag.php"}) {
    for (const char* terms : {static_cast<const char*>(nullptr), "", "nein"}) {
      QJsonObject order = ValidOrder();
      if (terms)
        order["AGB"] = terms;
      else
        order.remove("AGB");
      TRun r = Post(script, order);
      EXPECT_TRUE(r.out.contains("<h1>Bestellung abgelehnt</h1>")) << script << r.out.toStdString();
      EXPECT_TRUE(r.out.contains("Bitte bestätigen Sie die Allgemeinen Geschäftsbedingungen.")) << script;
      EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
      EXPECT_FALSE(QFile::exists(MailFile())) << script << ReadAll(MailFile()).toStdString();
    }
  }
}

// A mail as a mail program reads it (Python's own mail parser): the subject and
// the text part decoded, and the longest lines and encoded word of the raw mail.
struct TReadMail {
  QString subject, text;
  int longestLine = 0, longestHeaderLine = 0, longestEncodedWord = 0;
  QString error;
};

TReadMail ReadMail(const QString& file) {
  static const char* const kReader = R"(
import email, json, re, sys
from email import policy
raw = open(sys.argv[1], 'rb').read()
m = email.message_from_bytes(raw, policy=policy.default)
text = next(p for p in m.walk() if p.get_content_type() == 'text/plain').get_content()
head = raw.split(b'\r\n\r\n', 1)[0]
words = re.findall(rb'=\?[^?]+\?[BbQq]\?[^?]*\?=', head)
print(json.dumps({'subject': str(m['Subject']), 'text': text.replace('\r\n', '\n'),
                  'line': max(len(l) for l in raw.split(b'\r\n')),
                  'headerLine': max(len(l) for l in head.split(b'\r\n')),
                  'word': max(len(w) for w in words)}))
)";
  TReadMail m;
  QProcess p;
  p.start(QStandardPaths::findExecutable("python3"), {"-c", kReader, file});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    m.error = QString::fromUtf8(p.readAllStandardError());
    return m;
  }
  const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
  m.subject = o["subject"].toString();
  m.text = o["text"].toString();
  m.longestLine = o["line"].toInt();
  m.longestHeaderLine = o["headerLine"].toInt();
  m.longestEncodedWord = o["word"].toInt();
  return m;
}

// A long remark and a long name make no line longer than mail allows (998 bytes)
// and no encoded word of the subject longer than 75 characters; the shop owner
// reads them unchanged.
TEST_F(OrderScripts, LongEntriesAreFoldedForTheMail) {
  const QString name = QString("Jürgen-Özdemir-").repeated(14).left(200);
  const QString remark = QString("Bitte sorgfältig verpacken, es ist ein Geschenk. ").repeated(110).left(5000) + "\n" +
                         QString(3000, QChar(0xDF));  // a line without a blank, two bytes a character
  for (const char* script : {"order.php", "auftrag.php"}) {
    QFile::remove(MailFile());
    QJsonObject order = ValidOrder();
    order["Vorname"] = name;
    order["Bemerkung"] = remark;
    TRun r = Post(script, order);
    ASSERT_TRUE(r.out.contains("Vielen Dank")) << script << r.out.left(2000).toStdString() << r.err.toStdString();
    const TReadMail m = ReadMail(MailFile());
    ASSERT_TRUE(m.error.isEmpty()) << m.error.toStdString();
    EXPECT_LE(m.longestLine, 998) << script;
    EXPECT_LE(m.longestHeaderLine, 78) << script;
    EXPECT_LE(m.longestEncodedWord, 75) << script;
    EXPECT_EQ(m.subject,
              (script == QByteArray("order.php") ? "Bestellung von " : "Auftrag von ") + name + " Mustermann");
    EXPECT_TRUE(m.text.contains("\nBemerkung:\n" + remark + "\n")) << script;
    EXPECT_TRUE(m.text.contains("\n" + name + " Mustermann\n")) << script;
  }
}

TEST_F(OrderScripts, RefuseAnythingButAPost) {
  TRun r = Post("order.php", ValidOrder(), "GET");
  EXPECT_TRUE(r.out.contains("Bestellung abgelehnt")) << r.out.toStdString();
  EXPECT_FALSE(QFile::exists(MailFile()));
}

TEST_F(OrderScripts, RefuseWhenTheShopHasNoValidOrderAddress) {
  Install("");
  TRun r = Post("order.php", ValidOrder());
  EXPECT_TRUE(r.out.contains("Bestellung nicht möglich")) << r.out.toStdString();
  EXPECT_FALSE(QFile::exists(MailFile()));
}

TEST_F(OrderScripts, AFailedMailIsNotReportedAsSuccess) {
  // a mailer that cannot be started makes mail() fail
  TRun r = Post("order.php", ValidOrder(), "POST", dir_.filePath("kein-sendmail"));
  EXPECT_TRUE(r.out.contains("Bestellung nicht gesendet")) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains("Vielen Dank"));
}

}  // namespace
