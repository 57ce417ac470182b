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

// What the build reads but a customer never needs is not in the shop. What the
// order scripts include is, and answers nothing on its own (the order script
// tests call it, the web host tests ask every kind of host for it): nothing
// rests on a ".htaccess" directive, which a host may forbid and then answers
// every page with an error. The shop's ".htaccess" files hold none; they are
// there to replace those of older versions on the server.
TEST_F(DemoShopFiles, FilesThatAreNoPagesAreDeniedToVisitors) {
  for (const char* f : {"preview.jpg", "pages/attributs.txt", "pages/ru.php", "pages/wi.php"})
    EXPECT_FALSE(QFileInfo::exists(shop_.shopDir + f)) << f;
  for (const char* f : {"pages/bestellung_lib.php", "pages/preisliste.php"})
    EXPECT_TRUE(QFileInfo(shop_.shopDir + f).isFile()) << f;
  int files = 0;
  QDirIterator it(shop_.shopDir, {".htaccess"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    ++files;
    for (const QString& line : ReadText(path).split('\n')) {
      const QString t = line.trimmed();
      EXPECT_TRUE(t.isEmpty() || t.startsWith('#')) << path.toStdString() << ": " << t.toStdString();
    }
  }
  EXPECT_EQ(files, 2);
}

// No folder of the shop relies on the server not to list it: each has a page of
// its own; the top folder has the start page.
TEST_F(DemoShopFiles, EveryFolderHasAPageOfItsOwn) {
  int folders = 0;
  QDirIterator it(shop_.shopDir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString dir = it.next() + "/";
    ++folders;
    EXPECT_TRUE(QFileInfo(dir + "index.html").isFile()) << dir.toStdString();
    EXPECT_TRUE(ReadText(dir + "index.html").contains("<meta charset=\"utf-8\">")) << dir.toStdString();
  }
  EXPECT_GT(folders, 30);
  EXPECT_TRUE(QFileInfo(shop_.shopDir + "index.htm").isFile());
}

}  // namespace
