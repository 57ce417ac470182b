// The demo shop as web hosts serve it: Debian's Apache with mod_php under the
// overrides hosts grant to ".htaccess" (all of them, the restricted set of
// Debian's user folders and many shared hosts, each class alone as some hosting
// plans have it, none), and PHP's own server, which reads no ".htaccess" at all.
// On every one the pages answer and the order script runs; nothing that is the
// shop's own and not a page (the scripts' shared part, the price list, the
// layout's sources) is given out, and no folder is listed.
#include "demoshop.h"
#include "webservers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

namespace {

struct THost {
  const char* name;
  const char* allowOverride;  // nullptr: PHP's own server
};

void PrintTo(const THost& h, std::ostream* os) { *os << h.name; }

class WebHost : public ::testing::TestWithParam<THost> {
 protected:
  void SetUp() override {
    const TDemoShop& shop = DemoShop();
    ASSERT_TRUE(shop.error.isEmpty()) << shop.error.toStdString();
    if (!shop.skipReason.isEmpty()) GTEST_SKIP() << shop.skipReason.toStdString();
    ASSERT_TRUE(mailDir_.isValid());
    if (GetParam().allowOverride) {
      ASSERT_FALSE(TApache::Program().isEmpty()) << "apache2 is needed (tools/deps.txt)";
      ASSERT_FALSE(TApache::PhpModule().isEmpty()) << "libapache2-mod-php is needed (tools/deps.txt)";
      apache_ = std::make_unique<TApache>(shop.shopDir, GetParam().allowOverride);
      ASSERT_TRUE(apache_->Ready()) << apache_->Error().toStdString();
      port_ = apache_->Port();
    } else {
      php_ = std::make_unique<TPhpServer>(shop.shopDir, mailDir_.filePath("mail.txt"));
      ASSERT_TRUE(php_->Ready());
      port_ = php_->Port();
    }
  }

  std::string Log() const { return apache_ ? apache_->ErrorLog().toStdString() : std::string(); }

  QTemporaryDir mailDir_;
  std::unique_ptr<TApache> apache_;
  std::unique_ptr<TPhpServer> php_;
  quint16 port_ = 0;
};

TEST_P(WebHost, ServesThePages) {
  for (const char* path : {"/index.htm", "/pages/main.htm", "/pages/warenkorb.htm", "/pages/agb.htm",
                           "/groups/g_3/itemsna1.htm", "/groups/g_3/items1.htm", "/styles/shop.css", "/scripts/shop.js",
                           "/scripts/daten.js", "/images/warenkorb.svg"}) {
    const THttpAnswer a = HttpGet(port_, path);
    EXPECT_EQ(a.status, 200) << path << "\n" << a.body.left(600).toStdString() << Log();
    // A page names its character set itself: no host need add it (most add none).
    if (QByteArray(path).endsWith(".htm")) {
      EXPECT_TRUE(a.body.left(1024).contains("<meta charset=\"utf-8\">")) << path;
      const QByteArray type = a.headers.toLower();
      if (type.contains("charset=")) EXPECT_TRUE(type.contains("charset=utf-8")) << path << a.headers.toStdString();
    }
  }
  // PHP's own server knows no "index.htm" for a folder
  if (apache_) EXPECT_TRUE(HttpGet(port_, "/").body.contains("Lindenhof Manufaktur")) << Log();
  // the order script runs (a GET is no order): its answer is a page, not its source
  const THttpAnswer order = HttpGet(port_, "/pages/order.php");
  EXPECT_EQ(order.status, 400) << Log();
  EXPECT_TRUE(order.body.contains("<h1>Bestellung abgelehnt</h1>")) << order.body.left(600).toStdString();
  EXPECT_FALSE(order.body.contains("<?php"));
}

TEST_P(WebHost, GivesOutNothingPrivate) {
  for (const char* path : {"/pages/bestellung_lib.php", "/pages/preisliste.php", "/pages/attributs.txt",
                           "/pages/ru.php", "/pages/wi.php", "/preview.jpg"}) {
    const THttpAnswer a = HttpGet(port_, path);
    EXPECT_TRUE(a.status == 403 || a.status == 404) << path << " answers " << a.status << "\n"
                                                    << a.body.left(300).toStdString() << Log();
    for (const char* secret : {"<?php", "'artikel'", "Attributbilder", "Rückgaberecht", "Widerrufsrecht", "VKADRESSE"})
      EXPECT_FALSE(a.body.contains(secret)) << path << ": " << secret;
  }
}

// Every folder has a page of its own, which the server gives instead of a listing
// (the test's Apache lists folders without one, as most hosts do).
TEST_P(WebHost, ListsNoFolder) {
  const QString shopDir = DemoShop().shopDir;
  for (const char* path :
       {"/images/", "/pages/", "/groups/", "/groups/g_3/", "/groups/g_3/images/", "/scripts/", "/styles/"}) {
    const THttpAnswer a = HttpGet(port_, path);
    EXPECT_TRUE(a.status == 200 || a.status == 403 || a.status == 404) << path << " answers " << a.status << Log();
    const QStringList entries = QDir(shopDir + QString(path).mid(1)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_GT(entries.size(), 1) << path;
    for (const QString& name : entries)
      if (!name.startsWith("index.htm"))
        EXPECT_FALSE(a.body.contains(name.toUtf8())) << path << " lists " << name.toStdString() << "\n"
                                                     << a.body.left(300).toStdString();
    EXPECT_FALSE(a.body.contains("Index of")) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, WebHost,
                         ::testing::Values(THost{"ApacheAllowOverrideAll", "All"},
                                           // Debian's user folders, and shared hosts that keep "Options" for themselves
                                           THost{"ApacheWithoutOptions", "FileInfo AuthConfig Limit"},
                                           // hosting plans that allow one class of directives alone
                                           THost{"ApacheFileInfoOnly", "FileInfo"},
                                           THost{"ApacheAuthConfigOnly", "AuthConfig"},
                                           THost{"ApacheLimitOnly", "Limit"}, THost{"ApacheIndexesOnly", "Indexes"},
                                           THost{"ApacheOptionsOnly", "Options"},
                                           THost{"ApacheIgnoringHtaccess", "None"}, THost{"PhpBuiltInServer", nullptr}),
                         [](const ::testing::TestParamInfo<THost>& i) { return std::string(i.param.name); });

}  // namespace
