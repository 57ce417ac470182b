/*
 * Tests the build menu actions that RegisterBuildMenus adds to THauptForm: "actionPreview" and
 * "actionSaveShopInto". Each fixture makes a temp shop with start name start.htm and two layout
 * files, opens its project in a fresh main form, and counts PostAll calls. TFakeUiPort stands in
 * for folder choosers, shell opens and message boxes. Tests trigger an action, then check the
 * written files, the recorded UI calls and the page the form shows, running the event loop where
 * the return to the start page is queued.
 */
#include "editor/ui/buildmenus.h"

#include "tests/support/fakeuiport.h"
#include "editor/ui/hauptform.h"
#include "generator/ui/buildform.h"
#include "shopfixture.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QGroupBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void EnsureApp() {
  // Reuses an application left by an earlier fixture; the one created here is never deleted and
  // serves the rest of the process.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  static int argc = 1;
  static char arg0[] = "buildmenus_test";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

class BuildMenusTest : public ::testing::Test {
 protected:
  // The comma operator makes sure the application exists before shop, the first member, is built.
  BuildMenusTest() : shop((EnsureApp(), ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    shop.Options({{"Maxitems", std::int64_t{3}}, {"Startname", std::string("start.htm")}});
    shop.Layout("index.htm", "Hallo");
    shop.Layout("pics/a.gif", "GIF");
    THauptForm::TDataModulCalls calls;
    // Counts PostAll calls: a started build gives one, and a refused or cancelled folder choice
    // gives none.
    calls.PostAll = [this] { ++posts; };
    form = std::make_unique<THauptForm>(calls);
    form->ProgramFolder = shop.programDir;
    form->FormCreate();
    form->OpenProject(shop.projectFile);
    RegisterBuildMenus(*form);
  }
  void Click(const char* item) { form->MenuItem(QString::fromLatin1(item))->trigger(); }
  QString Shown() { return form->ShownPage() ? form->ShownPage()->FormName() : QString(); }
  // The state of the run on the shown generation page.
  const TBuildState& RunState() { return form->ShownPage()->findChild<TBuildForm*>()->Run().State(); }

  shopfixture::TempShop shop;
  TFakeUiPort ui;
  std::unique_ptr<THauptForm> form;
  int posts = 0;
};

TEST_F(BuildMenusTest, PreviewBuildsIntoThePreviewFolderAndOpensTheStartPage) {
  shopfixture::WriteFile(shop.projectDir + "preview/stale.htm", "alt");
  Click("actionPreview");
  const std::string preview = shop.projectDir + "preview/";
  EXPECT_EQ(posts, 1);
  EXPECT_TRUE(RunState().ClearOutputDir);
  EXPECT_EQ(RunState().OutputDir, preview);
  // start.htm holds index.htm's output with "\r\n" added, and stale.htm is gone because the
  // preview empties its folder first.
  EXPECT_EQ(shopfixture::ReadFile(preview + "start.htm"), "Hallo\r\n");
  EXPECT_EQ(shopfixture::ReadFile(preview + "pics/a.gif"), "GIF");
  EXPECT_FALSE(fs::exists(preview + "stale.htm"));
  ASSERT_EQ(ui.CallsOf("ShellOpen").size(), 1u);
  EXPECT_EQ(ui.CallsOf("ShellOpen")[0].text, preview + "start.htm");
  // The generation page with its log stays until the run has returned.
  ASSERT_EQ(Shown(), "BuildForm");
  auto* log = form->ShownPage()->findChild<QListWidget*>();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->count(), 2);
  auto* box = qobject_cast<QGroupBox*>(log->parentWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title().toStdString(), "Erstelle Shopseiten im Ordner: " + preview);
  // After two passes of the event loop the start page is shown again and no run is active.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(Shown(), "StartForm");
  EXPECT_FALSE(form->RunActive());
}

// Without a browser the preview says where the shop lies instead of only going back to
// the start page.
TEST_F(BuildMenusTest, APreviewNoBrowserShowsSaysWhereTheShopIs) {
  ui.shellOpenResult = false;
  Click("actionPreview");
  const std::string start = shop.projectDir + "preview/start.htm";
  EXPECT_EQ(shopfixture::ReadFile(start), "Hallo\r\n");
  const auto warnings = ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  // With shellOpenResult false, the warning names the page and gives its full path.
  EXPECT_EQ(warnings[0].text,
            "Es ließ sich kein Programm starten, das \"start.htm\" öffnet.\r\nDie Datei liegt "
            "hier:\r\n" +
                start);
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(Shown(), "StartForm");
}

TEST_F(BuildMenusTest, SaveInBuildsIntoTheChosenFolderWithoutEmptyingIt) {
  const std::string target = shop.root + "Shop";
  shopfixture::WriteFile(target + "/mine.txt", "bleibt");
  ui.inputs.push_back(target);
  Click("actionSaveShopInto");
  ASSERT_EQ(ui.CallsOf("ChooseFolder").size(), 1u);
  EXPECT_EQ(ui.CallsOf("ChooseFolder")[0].text, "Speichern in ...");
  EXPECT_EQ(ui.CallsOf("ChooseFolder")[0].detail, shop.projectDir);
  // The chosen folder gets a trailing '/' and is not emptied, so mine.txt survives the build.
  EXPECT_EQ(RunState().OutputDir, target + "/");
  EXPECT_FALSE(RunState().ClearOutputDir);
  EXPECT_EQ(shopfixture::ReadFile(target + "/start.htm"), "Hallo\r\n");
  EXPECT_EQ(shopfixture::ReadFile(target + "/mine.txt"), "bleibt");
  auto* log = form->ShownPage()->findChild<QListWidget*>();
  EXPECT_EQ(qobject_cast<QGroupBox*>(log->parentWidget())->title().toStdString(), target + "/");
}

TEST_F(BuildMenusTest, SaveInCancelledOrIntoTheLayoutChangesNothing) {
  Click("actionSaveShopInto");  // no answer scripted: the chooser is cancelled
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(Shown(), "StartForm");

  ui.inputs.push_back(shop.projectDir + "template/pics");
  Click("actionSaveShopInto");
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(Shown(), "StartForm");
  // A folder inside the layout is refused with an error box before any build starts, so no page
  // lands in template/pics.
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_NE(ui.Boxes(TMsgDlgType::Error)[0].text.find("Layout-Ordner"), std::string::npos);
  EXPECT_FALSE(fs::exists(shop.projectDir + "template/pics/index.htm"));

  // The folder the chooser starts in holds the tables and the layout copy.
  ui.inputs.push_back(shop.projectDir);
  Click("actionSaveShopInto");
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(Shown(), "StartForm");
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 2u);
  EXPECT_NE(ui.Boxes(TMsgDlgType::Error)[1].text.find("Daten- oder Layout-Ordner"), std::string::npos);
  EXPECT_FALSE(fs::exists(shop.projectDir + "index.htm"));
}

}  // namespace
