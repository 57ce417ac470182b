// "Hochladen" answered with Yes: the shop is generated into the project's "upload/"
// folder and the generation run hands over to the upload, which sends it to the
// loopback FTP server.
#include "common/fakeuiport.h"
#include "common/lang.h"
#include "editor/ui/buildmenus.h"
#include "editor/ui/hauptform.h"
#include "publishing/ui/uploadform.h"

#include <QAction>
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../generator/shopfixture.h"
#include "upload_fixture.h"

namespace {

TEST(UploadHandOver, GeneratedShopIsUploadedWhenTheRunEnds) {
  EnsureApp();
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  shopfixture::TempShop shop("upload_handover");
  shop.Options({{"Maxitems", std::int64_t{3}}, {"Startname", std::string("start.htm")}});
  shop.Layout("index.htm", "Hallo");
  shop.Layout("pics/a.gif", "GIF");

  TFakeUiPort ui;
  ui.answers.push_back(TModalResult::Yes);  // message 20: build, then upload
  int posts = 0;
  THauptForm::TDataModulCalls calls;
  calls.PostAll = [&] { ++posts; };
  THauptForm form(calls);
  form.ProgramFolder = shop.programDir;
  form.FormCreate();
  form.OpenProject(shop.projectFile);

  TUploadUi upload(&form);
  form.Button3Handler = [&] { upload.Button3Click(); };
  upload.PostAll = [&] { ++posts; };
  upload.ReadSettings = [&] { return SettingsFor(server, "/shop/"); };
  upload.BuildAndUpload = [&] {
    TBuildStart s;
    s.outputDir = shop.projectDir + "upload/";
    s.clearOutputDir = true;
    s.logCaption = lang.Label(229) + s.outputDir;
    s.uploadAfterBuild = true;
    s.postAll = false;
    StartBuildRun(form, s);
  };
  upload.JfMenuItem15Click();

  EXPECT_EQ(posts, 1);
  // A page goes as text ("TYPE A"): the server stores it with its own line ends.
  EXPECT_EQ(shopfixture::ReadFile((server.Root() / "shop" / "start.htm").string()), "Hallo\n");
  EXPECT_EQ(shopfixture::ReadFile((server.Root() / "shop" / "pics" / "a.gif").string()), "GIF");
  EXPECT_TRUE(fs::exists(server.Root() / "shop" / "pics" / "log.txt"));
  auto info = ui.Boxes(TMsgDlgType::Information);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].text, "Upload beendet.");
  EXPECT_TRUE(ui.CallsOf("ShellOpen").empty());  // no browser after an upload build
  EXPECT_FALSE(form.RunActive());
  EXPECT_TRUE(form.isEnabled());
  EXPECT_EQ(form.ShownPage()->FormName(), "BuildForm");  // the generation page stays shown
}

}  // namespace
