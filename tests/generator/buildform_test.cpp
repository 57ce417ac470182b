/*
 * Tests TBuildForm, the page that runs a shop build and shows its log and progress, on a temp shop
 * whose layout holds four files. TFakeUiPort records shell opens and message boxes in place of
 * real ones. OnAfterRun requests are collected to check that they arrive only through the event
 * loop.
 */
#include "generator/ui/buildform.h"

#include "tests/support/fakeuiport.h"
#include "shopfixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Static locals create the one QApplication on the first call and keep argc and argv alive as long
// as it lives.
QApplication& app() {
  static int argc = 1;
  static char name[] = "buildform_test";
  static char* argv[] = {name, nullptr};
  static QApplication a(argc, argv);
  return a;
}

class BuildFormTest : public ::testing::Test {
 protected:
  BuildFormTest() : shop(::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    app();
    // Maxitems is 3 and the start name is index.htm; the four layout files give four log lines,
    // with b.gif first in walk order.
    shop.Options({{"Maxitems", std::int64_t{3}}, {"Startname", std::string("index.htm")}});
    shop.Layout("index.htm", "i");
    shop.Layout("b.gif", "b");
    shop.Layout("c.gif", "c");
    shop.Layout("d.gif", "d");
  }
  shopfixture::TempShop shop;
  TFakeUiPort ui;
};

TEST_F(BuildFormTest, ShowsTheRunAndAsksForTheStartPageOnlyAfterReturning) {
  auto* form = new TBuildForm;
  form->Run().State().ClearOutputDir = true;
  const std::string OutputDir = shop.root + "preview/";
  form->Run().State().OutputDir = OutputDir;
  form->SetLogCaption("Erstelle Shopseiten im Ordner: " + OutputDir);
  std::vector<TAfterRun> requests;
  form->OnAfterRun = [&](TAfterRun a) { requests.push_back(a); };
  form->RunWholeBuild();
  EXPECT_TRUE(requests.empty());  // not while the click is still on the stack
  ASSERT_EQ(form->log->count(), 4);
  EXPECT_EQ(form->log->item(0)->text().toStdString(), "Erstelle: b.gif");
  EXPECT_EQ(form->probar->value(), form->probar->maximum());
  EXPECT_EQ(ui.CallsOf("ShellOpen").size(), 1u);
  EXPECT_EQ(ui.CallsOf("ShellOpen")[0].text, OutputDir + "index.htm");
  delete form;  // the main window frees the page before the queued request runs
  QCoreApplication::processEvents();
  // The queued StartPage request still arrives, once, after the form has been deleted.
  EXPECT_EQ(requests, (std::vector<TAfterRun>{TAfterRun::StartPage}));
}

TEST_F(BuildFormTest, CancelButtonStopsTheRunWithMessage12) {
  TBuildForm form;
  form.Run().State().ClearOutputDir = true;
  form.Run().State().OutputDir = shop.root + "preview/";
  // The first chance for window messages: the user clicks "Abbrechen".
  form.Run().ProcessMessages = [&] { form.cancelButton->click(); };
  std::vector<TAfterRun> requests;
  form.OnAfterRun = [&](TAfterRun a) { requests.push_back(a); };
  form.RunWholeBuild();
  QCoreApplication::processEvents();
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Information).size(), 1u);
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Information)[0].text, "Abbruch durch Benutzer.");
  // A cancelled run leaves the bar at 0, opens nothing, and still asks for the start page.
  EXPECT_EQ(form.probar->value(), 0);
  EXPECT_TRUE(ui.CallsOf("ShellOpen").empty());
  EXPECT_EQ(requests, (std::vector<TAfterRun>{TAfterRun::StartPage}));
}

}  // namespace
