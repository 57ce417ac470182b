// The generated demo shop is complete and self-contained: every relative link
// and picture reference of every page resolves to a file of the shop (and to
// the named anchor), and every group with articles and every article has its
// pages.
#include "demoshop.h"

#include "database/dataset.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class DemoShopFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    shop_ = DemoShop();
    ASSERT_TRUE(shop_.error.isEmpty()) << shop_.error.toStdString();
    if (!shop_.skipReason.isEmpty()) GTEST_SKIP() << shop_.skipReason.toStdString();
  }
  QStringList Pages() const {
    QStringList pages;
    QDirIterator it(shop_.shopDir, {"*.htm", "*.html"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) pages << it.next();
    pages.sort();
    return pages;
  }
  TDemoShop shop_;
};

TEST_F(DemoShopFiles, EveryRelativeReferenceResolves) {
  static const QRegularExpression ref(R"re((?:href|src)\s*=\s*"([^"]*)")re");
  const QStringList pages = Pages();
  ASSERT_GT(pages.size(), 60);
  int checked = 0;
  for (const QString& page : pages) {
    const QString text = ReadText(page);
    const QDir dir = QFileInfo(page).dir();
    for (auto m = ref.globalMatch(text); m.hasNext();) {
      const QString target = m.next().captured(1);
      const QUrl url(target);
      if (!url.scheme().isEmpty()) continue;  // http:, https:, mailto:
      SCOPED_TRACE((page + " -> " + target).toStdString());
      EXPECT_FALSE(target.isEmpty());
      if (target.startsWith('#') || target.isEmpty()) continue;
      const QString file = QDir::cleanPath(dir.filePath(QUrl::fromPercentEncoding(url.path().toUtf8())));
      EXPECT_TRUE(file.startsWith(QDir::cleanPath(shop_.shopDir))) << "leaves the shop";
      EXPECT_TRUE(QFileInfo(file).isFile()) << "missing " << file.toStdString();
      if (url.hasFragment() && QFileInfo(file).isFile())
        EXPECT_TRUE(ReadText(file).contains("id=\"" + url.fragment() + "\"")) << "no anchor";
      ++checked;
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST_F(DemoShopFiles, EveryGroupAndArticleHasItsPages) {
  const std::string data = shop_.dataDir.toStdString();
  TTable groups, items;
  groups.SetDatabaseName(data);
  groups.SetTableName("groups.DB");
  groups.Open();
  items.SetDatabaseName(data);
  items.SetTableName("items.DB");
  items.Open();
  TTable options;
  options.SetDatabaseName(data);
  options.SetTableName("options.DB");
  options.Open();
  const int perPage = static_cast<int>(options.FieldByName("Maxitems").AsInteger());
  ASSERT_GE(perPage, 1);
  QSet<std::int64_t> articlesWithPage;
  int groupsWithArticles = 0;
  for (groups.First(); !groups.Eof(); groups.Next()) {
    const std::int64_t g = groups.FieldByName("Id").AsInteger();
    QList<std::int64_t> members;
    for (items.First(); !items.Eof(); items.Next())
      for (const char* f : {"Parent", "Group1", "Group2"})
        if (!items.FieldByName(f).IsNull() && items.FieldByName(f).AsInteger() == g) {
          members << items.FieldByName("Id").AsInteger();
          break;
        }
    const QString folder = shop_.shopDir + "groups/g_" + QString::number(g) + "/";
    SCOPED_TRACE(folder.toStdString());
    if (members.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(folder));
      // reached through the overview's anchor instead
      EXPECT_TRUE(ReadText(shop_.shopDir + "pages/gruppen.htm").contains("id=\"g_" + QString::number(g) + "\""));
      continue;
    }
    ++groupsWithArticles;
    for (std::int64_t a : members) {
      EXPECT_TRUE(QFileInfo(folder + "items" + QString::number(a) + ".htm").isFile()) << a;
      articlesWithPage.insert(a);
    }
    const int lists = static_cast<int>((members.size() + perPage - 1) / perPage);
    for (const char* stem : {"itemsna", "itemsno", "itemspr"}) {
      for (int p = 1; p <= lists; ++p) EXPECT_TRUE(QFileInfo(folder + stem + QString::number(p) + ".htm").isFile());
      EXPECT_FALSE(QFileInfo::exists(folder + stem + QString::number(lists + 1) + ".htm"));
    }
    // every article of the group appears once on its list pages
    QString all;
    for (int p = 1; p <= lists; ++p) all += ReadText(folder + "itemsna" + QString::number(p) + ".htm");
    for (std::int64_t a : members) EXPECT_EQ(all.count("<h3><a href=\"items" + QString::number(a) + ".htm\">"), 1) << a;
  }
  EXPECT_GE(groupsWithArticles, 15);
  EXPECT_EQ(articlesWithPage.size(), items.RecordCount());
  EXPECT_GE(items.RecordCount(), 40);
}

// What the build reads but a customer never needs is not in the shop; what the
// order scripts include is, and is denied to visitors by the .htaccess of its
// folder (it also answers nothing on its own where no .htaccess is read).
TEST_F(DemoShopFiles, FilesThatAreNoPagesAreDeniedToVisitors) {
  for (const char* f : {"preview.jpg", "pages/attributs.txt", "pages/ru.php", "pages/wi.php"})
    EXPECT_FALSE(QFileInfo::exists(shop_.shopDir + f)) << f;
  for (const char* f : {"pages/bestellung_lib.php", "pages/preisliste.php"}) {
    SCOPED_TRACE(f);
    const QFileInfo file(shop_.shopDir + f);
    ASSERT_TRUE(file.isFile());
    const QString rules = ReadText(file.absolutePath() + "/.htaccess");
    const int denied = rules.indexOf("Require all denied");
    ASSERT_GE(denied, 0);
    // the dot written plain or escaped for a pattern
    const QString name = QRegularExpression::escape(file.fileName()).replace("\\.", "\\\\?\\.");
    const int named = rules.indexOf(QRegularExpression("<Files(Match)? \"[^\"]*" + name));
    EXPECT_GE(named, 0) << rules.toStdString();
    EXPECT_LT(named, denied);
  }
}

}  // namespace
