// The order scripts of the layout "Standard" ("order.php", "auftrag.php") run
// under php-cli with a stub mailer in place of sendmail: a valid order is mailed
// to the shop's order address, a header injection is refused and nothing is sent.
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

namespace {

const QString kLayoutPages = QStringLiteral(VK_SOURCE_DIR "/assets/templates/Standard/pages/");
const QString kShopAddress = QStringLiteral("bestellung@lindenhof.example");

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
    Install(kShopAddress);
  }

  // The scripts as the shop build leaves them: CR LF line ends, the order
  // address and the shop's name filled in where the layout asks for them.
  void Install(const QString& orderAddress) {
    for (const char* name : {"order.php", "auftrag.php", "bestellung_lib.php"}) {
      QByteArray text = ReadAll(kLayoutPages + name);
      ASSERT_FALSE(text.isEmpty()) << name;
      text.replace("\r\n", "\n").replace("\n", "\r\n");
      text.replace("<macro name=\"optionsOrdermail\"/>", orderAddress.toUtf8());
      text.replace("<macro name=\"optionsCompany\"/>", "Lindenhof Manufaktur GmbH");
      WriteAll(dir_.filePath(name), text);
    }
  }

  QString MailFile() const { return dir_.filePath("mail.txt"); }

  TRun Php(const QStringList& args, const QString& sendmail = {}) {
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    QStringList all = {"-n", "-d", "display_errors=stderr", "-d", "error_reporting=-1"};
    all << "-d" << "sendmail_path=" + (sendmail.isEmpty() ? "cat >> " + MailFile() : sendmail);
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
                     "$_POST = json_decode(file_get_contents(__DIR__ . '/post.json'), true);\n"
                     "require __DIR__ . '/%2';\n")
                 .arg(method, script)
                 .toUtf8());
    return Php({"driver.php"}, sendmail);
  }

  static QJsonObject ValidOrder() {
    return QJsonObject{
        {"Vorname", "Erika"}, {"Nachname", "Mustermann"}, {"Firma", ""}, {"Strasse", "Hauptstraße 5"},
        {"PLZ", "54321"}, {"Ort", "Beispielstadt"}, {"Land", "Deutschland"}, {"Email", "erika@kunde.example"},
        {"Telefon", "0987 654"}, {"Zahlungsart", "Nachnahme"},
        {"Bestellung", "1. 6 x Becher Morgenrot je 12,90 EUR = 73,53 EUR\nGesamtbetrag: 84,43 EUR"},
        {"Bemerkung", "Bitte klingeln.\nDanke!"},
        {"Warenwert", "73.53"}, {"Rabatt", "0.00"}, {"Versandkosten", "4.90"}, {"Zahlungsgebuehr", "6.00"},
        {"MwSt", "19%=13.48"}, {"Gesamtbetrag", "84.43"}, {"Waehrung", "EUR"}, {"AGB", "ja"},
        {"Shop", "Lindenhof Manufaktur"},
        {"artnr", QJsonArray{"TB-100", "SD-700-XL"}}, {"artikel", QJsonArray{"Becher Morgenrot", "=Shirt Lotte"}},
        {"variante", QJsonArray{"", "Größe: XL; Farbe: Rot"}}, {"angabe", QJsonArray{"", "Lotte \"Lo\""}},
        {"menge", QJsonArray{"6", "1"}}, {"einzelpreis", QJsonArray{"12.90", "27.90"}},
        {"rabatt", QJsonArray{"5", "0"}}, {"summe", QJsonArray{"73.53", "27.90"}}, {"steuer", QJsonArray{"19", "19"}}};
  }

  QString php_;
  QTemporaryDir dir_;
};

TEST_F(OrderScripts, PassPhpSyntaxCheck) {
  for (const char* name : {"order.php", "auftrag.php", "bestellung_lib.php"}) {
    TRun r = Php({"-l", kLayoutPages + name});
    EXPECT_EQ(r.exitCode, 0) << name << r.out.toStdString() << r.err.toStdString();
  }
}

TEST_F(OrderScripts, OrderPhpMailsTheOrderToTheShop) {
  TRun r = Post("order.php", ValidOrder());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Vielen Dank für Ihre Bestellung")) << r.out.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  const QByteArray mail = ReadAll(MailFile());
  EXPECT_TRUE(mail.contains("To: " + kShopAddress.toUtf8())) << mail.toStdString();
  EXPECT_TRUE(mail.contains("Reply-To: erika@kunde.example"));
  EXPECT_TRUE(mail.contains("Content-Type: text/plain; charset=UTF-8"));
  EXPECT_TRUE(mail.contains("Hauptstraße 5"));
  EXPECT_TRUE(mail.contains("6 x Becher Morgenrot"));
  EXPECT_TRUE(mail.contains("Shop: Lindenhof Manufaktur"));  // the shop's hidden fields go along
  EXPECT_TRUE(mail.contains("Subject: =?UTF-8?B?"));
}

TEST_F(OrderScripts, AuftragPhpAttachesTheOrderAsCsv) {
  TRun r = Post("auftrag.php", ValidOrder());
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains("Vielen Dank für Ihre Bestellung")) << r.out.toStdString();
  const QByteArray mail = ReadAll(MailFile());
  ASSERT_TRUE(mail.contains("multipart/mixed; boundary=")) << mail.toStdString();
  const int at = mail.indexOf("Content-Disposition: attachment; filename=\"auftrag_");
  ASSERT_GE(at, 0);
  const int start = mail.indexOf("\r\n\r\n", at) + 4;
  const int end = mail.indexOf("--vk-", start);
  const QByteArray csv = QByteArray::fromBase64(mail.mid(start, end - start).replace("\r\n", ""));
  const QList<QByteArray> lines = csv.split('\n');
  ASSERT_GE(lines.size(), 5) << csv.toStdString();
  EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBF" "Datum;Vorname;Nachname"));
  EXPECT_TRUE(lines[1].contains(";Erika;Mustermann;;Hauptstraße 5;54321;Beispielstadt;"));
  EXPECT_TRUE(lines[1].contains(";1;TB-100;Becher Morgenrot;;;6;12.90;5;73.53;19;EUR"));
  // quoting and the guard against spreadsheet formulas
  EXPECT_TRUE(lines[2].contains(";2;SD-700-XL;'=Shirt Lotte;\"Größe: XL; Farbe: Rot\";\"Lotte \"\"Lo\"\"\";1;27.90;"))
      << lines[2].toStdString();
  EXPECT_TRUE(csv.contains(";VERSAND;Versandkosten;;;1;4.90;;4.90;"));
  EXPECT_TRUE(csv.contains(";GESAMT;Gesamtbetrag;;;1;84.43;;84.43;"));
}

struct TBadOrder {
  const char* field;
  const char* value;
};

class RefusedOrders : public OrderScripts, public ::testing::WithParamInterface<TBadOrder> {};

TEST_P(RefusedOrders, NothingIsMailed) {
  for (const char* script : {"order.php", "auftrag.php"}) {
    QJsonObject order = ValidOrder();
    order[GetParam().field] = QString::fromUtf8(GetParam().value);
    TRun r = Post(script, order);
    EXPECT_TRUE(r.out.contains("Bestellung abgelehnt")) << script << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Vielen Dank"));
    EXPECT_FALSE(QFile::exists(MailFile())) << script << ReadAll(MailFile()).toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeaderInjectionAndBadInput, RefusedOrders,
    ::testing::Values(TBadOrder{"Email", "erika@kunde.example\r\nBcc: opfer@fremd.example"},
                      TBadOrder{"Email", "erika@kunde.example\nCc: opfer@fremd.example"},
                      TBadOrder{"Vorname", "Erika\r\nBcc: opfer@fremd.example"},
                      TBadOrder{"Zahlungsart", "Vorkasse\rX-Extra: 1"},
                      TBadOrder{"Email", "keine-adresse"},
                      TBadOrder{"Nachname", ""},
                      TBadOrder{"Bestellung", ""}));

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
