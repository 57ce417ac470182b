/*
 * Starts the genrun program on a TempShop project and checks its exit code, its standard output
 * (the log lines) and its standard error (the error text).
 */
#include "shopfixture.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct Result {
  int code;
  std::string out, err;
};

// Any exit other than a normal one, such as a crash, is reported as code -1, so it never matches 0
// or 1.
Result genrun(const shopfixture::TempShop& shop, const std::string& target) {
  QProcess p;
  p.start(GENRUN_PATH, {QString::fromStdString(shop.programDir), QString::fromStdString(shop.projectFile),
                        QString::fromStdString(target)});
  // Waits up to 120000 ms for the whole generation.
  p.waitForFinished(120000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
          p.readAllStandardError().toStdString()};
}

TEST(Genrun, BuildsIntoTheFolderWithoutEmptyingIt) {
  shopfixture::TempShop shop("genrun_ok");
  shop.Options({{"Maxitems", std::int64_t{5}}, {"Startname", std::string("start.htm")}});
  shop.Layout("index.htm", "Hallo");
  shop.Layout("pages/a.gif", "GIF");
  const std::string out = shop.root + "ziel";
  // A file already in the output folder must survive, as genrun does not empty it.
  shopfixture::WriteFile(out + "/mine.txt", "bleibt");
  const Result r = genrun(shop, out);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Erstelle: index.htm\nErstelle: pages/a.gif\n");
  // Maxitems and Startname come from the options record: index.htm is written as "start.htm", and
  // its text gets a CR LF line end.
  EXPECT_EQ(shopfixture::ReadFile(out + "/start.htm"), "Hallo\r\n");
  EXPECT_EQ(shopfixture::ReadFile(out + "/pages/a.gif"), "GIF");
  EXPECT_EQ(shopfixture::ReadFile(out + "/mine.txt"), "bleibt");
}

TEST(Genrun, FailedRunExitsWithOneAndTheError) {
  shopfixture::TempShop shop("genrun_bad");
  shop.Options({{"Maxitems", std::int64_t{5}}});
  shop.Layout("index.htm", "<if name=\"x\">offen");
  const Result r = genrun(shop, shop.root + "ziel");
  EXPECT_EQ(r.code, 1);
  // The unclosed "if" makes the run fail after the page's log line was already printed.
  EXPECT_EQ(r.err, "Error in template: 1 conditions were not closed.\n");
  EXPECT_EQ(r.out, "Erstelle: index.htm\n");
}

TEST(Genrun, TheShippedLayoutIsNoTarget) {
  shopfixture::TempShop shop("genrun_shipped");
  shop.Options({{"Maxitems", std::int64_t{5}}});
  shop.Layout("index.htm", "Hallo");
  const std::string standard = shop.programDir + "templates/Standard/";
  shopfixture::WriteFile(standard + "index.htm", "<#shopname>");
  // Targeting the program's shipped Standard layout is refused before anything is logged, and its
  // file keeps its text.
  const Result r = genrun(shop, standard);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("mitgelieferten Layouts"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(shopfixture::ReadFile(standard + "index.htm"), "<#shopname>");
}

}  // namespace
