// "Hochladen" answered with Yes: the shop is generated into the project's "upload/"
// folder and the generation run hands over to the upload, which sends it to the
// loopback FTP server.
#include "tests/support/fakeuiport.h"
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
  form.UploadHandler = [&] { upload.UploadSourceFolder(); };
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
  upload.UploadShop();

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

namespace {

// Windows that would keep the program running after its main window has closed.
std::vector<QWidget*> WindowsKeepingTheProgram() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose)) out.push_back(w);
  return out;
}

TEST(ProgramEnd, ClosingTheMainWindowClosesTheLogsOfFailedUploadsAndEndsTheProgram) {
  EnsureApp();
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  UploadSourceDir = dir.Dir();
  TFakeUiPort ui;
  THauptForm form(THauptForm::TDataModulCalls{});
  form.show();
  TUploadUi upload(&form);
  upload.ReadSettings = [&] {
    TFtpSettings s = SettingsFor(server);
    s.Password = "falsch";
    return s;
  };
  std::vector<QPointer<TUploadForm>> logs;
  for (int i = 0; i < 2; ++i) {
    upload.UploadSourceFolder();  // fails at the log-in: its log window stays open
    ASSERT_TRUE(UploadForm);
    EXPECT_TRUE(UploadForm->isVisible());
    logs.push_back(UploadForm);
  }
  ui.answers.push_back(TModalResult::Yes);  // "Möchten Sie das Programm wirklich beenden ?"
  form.Quit();                              // "Beenden"
  EXPECT_FALSE(form.isVisible());
  for (auto& log : logs) EXPECT_TRUE(!log || !log->isVisible());
  EXPECT_TRUE(WindowsKeepingTheProgram().empty());
}

}  // namespace
