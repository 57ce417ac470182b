#include "publishing/upload.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "upload_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One upload with the fake UI port, recording what the log window would show.
struct UploadRun {
  TFakeUiPort ui;
  TFtpUpload up;
  std::vector<std::string> log;
  int started = -1;              // file count given at the start, -1: the log window never opened
  std::optional<bool> finished;  // freeLog of the end
  int idle = 0;
  std::function<void(const std::string&)> onLine;

  explicit UploadRun(const std::string& folder) {
    UploadSourceDir = folder;
    up.TimeoutMs = 5000;
    up.OnLog = [this](const std::string& l) {
      log.push_back(l);
      if (onLine) onLine(l);
    };
    up.OnStart = [this](int n) { started = n; };
    up.OnFinish = [this](bool freeLog) { finished = freeLog; };
    up.ProcessMessages = [this] { ++idle; };
  }
  std::string Log() const {
    std::string s;
    for (auto& l : log) s += l + "\n";
    return s;
  }
  bool EndedWithBox() const {
    auto boxes = ui.Boxes(TMsgDlgType::Information);
    return boxes.size() == 1 && boxes[0].text == "Upload beendet.";
  }
};

// The commands after the log-in.
std::vector<std::string> AfterLogIn(const TestFtpServer& server) {
  auto c = server.Commands();
  c.erase(c.begin(), c.begin() + std::min<size_t>(2, c.size()));
  return c;
}

std::string DataCommand(bool passive) { return passive ? "PASV" : "PORT"; }

// PORT carries a changing address; compare its verb only.
std::vector<std::string> VerbsOfPort(std::vector<std::string> cmds) {
  for (auto& c : cmds)
    if (c.rfind("PORT ", 0) == 0) c = "PORT";
  return cmds;
}

// ---------------------------------------------------------------- lists

struct FolderCase {
  const char* directory;
  const char* rootFile;
  const char* deepFile;
};

class RemoteFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(RemoteFolders, FollowTheStartFolderSetting) {
  TempDir dir;
  WriteFile(dir.Path() / "index.html", "i");
  WriteFile(dir.Path() / "groups" / "g_1" / "a.html", "a");
  UploadSourceDir = dir.Dir();
  TFtpUpload up;
  up.ListFiles(GetParam().directory);
  const std::string base = dir.Dir();
  ASSERT_THAT(up.LocalFiles, ElementsAre(base + "index.html", base + "groups/log.txt", base + "groups/g_1/a.html",
                                         base + "groups/g_1/log.txt"));
  const std::string deep = GetParam().deepFile;
  EXPECT_THAT(up.RemoteDirs, ElementsAre(GetParam().rootFile, deep.substr(0, deep.rfind("/g_1")), deep, deep));
}

INSTANTIATE_TEST_SUITE_P(Directory, RemoteFolders,
                         ::testing::Values(FolderCase{"", "", "groups/g_1"}, FolderCase{"/", "", "/groups/g_1"},
                                           FolderCase{"shop", "shop", "shop/groups/g_1"},
                                           FolderCase{"/shop/", "/shop", "/shop/groups/g_1"},
                                           FolderCase{"web\\shop", "web/shop", "web/shop/groups/g_1"},
                                           FolderCase{"  shop \t", "shop", "shop/groups/g_1"},
                                           FolderCase{"/my shop/", "/my shop", "/my shop/groups/g_1"}));

TEST(UploadLists, MarkerFilesInEverySubFolderHoldTheirPathInTheShop) {
  TempDir dir;
  WriteFile(dir.Path() / "a" / "b" / "c" / "x.gif", "x");
  WriteFile(dir.Path() / "a" / "b" / "log.txt", "old marker");
  UploadSourceDir = dir.Dir();
  TFtpUpload up;
  up.ListFiles("");
  EXPECT_FALSE(fs::exists(dir.Path() / "log.txt"));
  // The markers are published: they name the folder within the shop, never the
  // owner's local folders.
  for (const char* sub : {"a", "a/b", "a/b/c"})
    EXPECT_EQ(ReadFile(dir.Path() / sub / "log.txt"), std::string(sub) + "\r\n") << sub;
  // A folder holding only folders still gets a file, so it is created on the server.
  EXPECT_THAT(up.LocalFiles, Contains(dir.Dir() + "a/log.txt"));
  EXPECT_THAT(up.RemoteDirs, ElementsAre("a", "a/b", "a/b/c", "a/b/c"));
}

TEST(UploadLists, NamesThatDifferOnlyInCaseAreBothSent) {
  TempDir dir;
  WriteFile(dir.Path() / "Bild.jpg", "1");
  WriteFile(dir.Path() / "bild.jpg", "2");
  WriteFile(dir.Path() / "A.html", "3");
  UploadSourceDir = dir.Dir();
  TFtpUpload up;
  up.ListFiles("");
  EXPECT_THAT(up.LocalFiles, ElementsAre(dir.Dir() + "A.html", dir.Dir() + "Bild.jpg", dir.Dir() + "bild.jpg"));
}

TEST(UploadLists, SettingsChecksAndTransferTypes) {
  EXPECT_EQ(ProxyPortNumber("8080"), 8080);
  for (const char* bad : {"", " 8080", "80a", "99999999999"}) EXPECT_EQ(ProxyPortNumber(bad), 21) << bad;
  for (const char* text : {"INDEX.HTML", "style.css", "a.php3", "x.Js", "liesmich.1st"})
    EXPECT_EQ(TransferTypeFor(text), TTransferType::Ascii) << text;
  for (const char* bin : {"bild.jpg", "archiv.zip", "ohne", "seite.html.gz", ".htaccess"})
    EXPECT_EQ(TransferTypeFor(bin), TTransferType::Binary) << bin;
}

// ---------------------------------------------------------------- the menu

TEST(UploadMenu, HostOrPortMissingStopsWithItsMessage) {
  struct Case {
    std::string host;
    std::optional<std::int64_t> port;
    int message;
  };
  for (const Case& c : {Case{"", 21, 5}, Case{"", std::nullopt, 5}, Case{"ftp.example.com", std::nullopt, 6}}) {
    TFakeUiPort ui;
    int posts = 0, runs = 0;
    TFtpSettings s;
    s.Host = c.host;
    s.Port = c.port;
    UploadMenu(
        ProjectDir, [&] { ++posts; }, [&] { return s; }, [&] { ++runs; }, [&] { ++runs; });
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(runs, 0);
    auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text,
              c.message == 5 ? "Sie müssen ein FTP - Server angeben !" : "Sie müssen einen FTP - Port angeben.");
    EXPECT_TRUE(ui.CallsOf("ChooseFolder").empty());
  }
}

TEST(UploadMenu, YesBuildsIntoTheUploadFolderOtherwiseAChosenFolderIsSent) {
  ProjectDir = "/tmp/projekt/";
  TFtpSettings s;
  s.Host = "h";
  s.Port = 0;  // passes: only a missing value stops
  {
    TFakeUiPort ui;
    ui.answers.push_back(TModalResult::Yes);
    int builds = 0;
    UploadMenu(
        ProjectDir, {}, [&] { return s; }, [&] { ++builds; }, [] { FAIL(); });
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(UploadSourceDir, "/tmp/projekt/upload/");
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_THAT(ui.calls[0].text, HasSubstr("und dann ins Internet hochladen ?\r\nOrdner: /tmp/projekt/upload/"));
  }
  {
    TFakeUiPort ui;
    ui.inputs.push_back(std::string("/srv/meinshop"));
    int uploads = 0;
    UploadMenu(
        ProjectDir, {}, [&] { return s; }, [] { FAIL(); }, [&] { ++uploads; });
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(UploadSourceDir, "/srv/meinshop/");
    auto chooser = ui.CallsOf("ChooseFolder");
    ASSERT_EQ(chooser.size(), 1u);
    EXPECT_EQ(chooser[0].text, "Bitte wählen Sie den Ordner aus, den Sie hochladen möchten.");
  }
  {
    TFakeUiPort ui;  // the chooser is cancelled
    UploadMenu(
        ProjectDir, {}, [&] { return s; }, [] { FAIL(); }, [] { FAIL(); });
  }
}

// ---------------------------------------------------------------- the upload

class UploadModes : public ::testing::TestWithParam<bool> {};

TEST_P(UploadModes, SendsEveryFileWithTheExactCommands) {
  const bool passive = GetParam();
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  std::string picture;
  for (unsigned i = 0; i < 70000; ++i) picture += static_cast<char>(i * 31u % 251u);
  WriteFile(dir.Path() / "bild.jpg", picture);
  WriteFile(dir.Path() / "INDEX.HTML", "<html>\r\n</html>\r\n");
  WriteFile(dir.Path() / "groups" / "g_1" / "a #1.htm", "a");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server, "/shop/", passive), "");

  const std::string d = DataCommand(passive);
  EXPECT_THAT(VerbsOfPort(AfterLogIn(server)), ElementsAreArray(std::vector<std::string>{"CWD /",
                                                                                         "MKD shop",
                                                                                         "CWD shop",
                                                                                         "MKD /shop/groups",
                                                                                         "MKD /shop/groups/g_1",
                                                                                         "CWD /",
                                                                                         "CWD /",
                                                                                         "CWD /shop",
                                                                                         "TYPE L 8",
                                                                                         d,
                                                                                         "STOR bild.jpg",
                                                                                         "TYPE A",
                                                                                         "CWD /",
                                                                                         "CWD /shop",
                                                                                         "TYPE A",
                                                                                         d,
                                                                                         "STOR INDEX.HTML",
                                                                                         "TYPE A",
                                                                                         "CWD /",
                                                                                         "CWD /shop/groups",
                                                                                         "TYPE A",
                                                                                         d,
                                                                                         "STOR log.txt",
                                                                                         "TYPE A",
                                                                                         "CWD /",
                                                                                         "CWD /shop/groups/g_1",
                                                                                         "TYPE A",
                                                                                         d,
                                                                                         "STOR a #1.htm",
                                                                                         "TYPE A",
                                                                                         "CWD /",
                                                                                         "CWD /shop/groups/g_1",
                                                                                         "TYPE A",
                                                                                         d,
                                                                                         "STOR log.txt",
                                                                                         "TYPE A",
                                                                                         "QUIT"}));
  EXPECT_EQ(ReadFile(server.Root() / "shop" / "bild.jpg"), picture);
  EXPECT_EQ(ReadFile(server.Root() / "shop" / "groups" / "g_1" / "a #1.htm"), "a");
  EXPECT_EQ(run.started, 5);
  EXPECT_EQ(run.finished, true);
  EXPECT_TRUE(run.EndedWithBox());
  EXPECT_GT(run.idle, 0);
  EXPECT_THAT(run.log,
              ElementsAre("Verbindung wird hergestellt.", "Verzeichnisse werden geprüft und gegebenfalls angelegt.",
                          "Erstelle Verzeichnis /shop/groups", "Erstelle Verzeichnis /shop/groups/g_1",
                          "Rootverzeichniss wird aufgerufen.", "Lade hoch: bild.jpg. Datei 1 von 5.",
                          "Lade hoch: INDEX.HTML. Datei 2 von 5.", "Lade hoch: log.txt. Datei 3 von 5.",
                          "Lade hoch: a #1.htm. Datei 4 von 5.", "Lade hoch: log.txt. Datei 5 von 5."));
}

INSTANTIATE_TEST_SUITE_P(PassiveAndActive, UploadModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST(Upload, RootFilesNeedNoFolderChangeAndSubFoldersAreRelative) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  WriteFile(dir.Path() / "groups" / "g.htm", "g");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server, ""), "");
  EXPECT_THAT(AfterLogIn(server),
              ElementsAre("CWD /", "MKD groups", "CWD /", "CWD /", "TYPE A", "PASV", "STOR index.htm", "TYPE A",
                          "CWD /", "CWD groups", "TYPE A", "PASV", "STOR g.htm", "TYPE A", "CWD /", "CWD groups",
                          "TYPE A", "PASV", "STOR log.txt", "TYPE A", "QUIT"));
  EXPECT_EQ(ReadFile(server.Root() / "groups" / "g.htm"), "g");
}

TEST(Upload, EmptyOrMissingFolderConnectsAndEnds) {
  for (bool exists : {true, false}) {
    TestFtpServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    TempDir dir;
    UploadRun run(exists ? dir.Dir() : dir.Dir() + "fehlt/");
    run.up.SendFolder(SettingsFor(server, "/"), "");
    EXPECT_THAT(AfterLogIn(server), ElementsAre("CWD /", "CWD /", "QUIT"));
    EXPECT_THAT(run.log, ElementsAre("Verbindung wird hergestellt.", "Rootverzeichniss wird aufgerufen."));
    EXPECT_EQ(run.started, 0);
    EXPECT_TRUE(run.EndedWithBox());
  }
}

TEST(Upload, WrongPasswordEndsAfterTheConnectWithoutErrorBoxOrPassword) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  UploadRun run(dir.Dir());
  TFtpSettings s = SettingsFor(server);
  s.Password = "falsches-Passwort";
  EXPECT_NO_THROW(run.up.SendFolder(s, ""));
  EXPECT_THAT(run.log, ElementsAre("Verbindung wird hergestellt.", "Benutzername oder Passwort falsch.",
                                   "Verbindung konnte nicht hergestellt werden.", "Fehler beim hochladen"));
  EXPECT_THAT(run.Log(), Not(HasSubstr("falsches-Passwort")));
  EXPECT_EQ(run.finished, false);  // the log window stays open
  EXPECT_TRUE(run.EndedWithBox());
  EXPECT_TRUE(run.ui.Boxes(TMsgDlgType::Error).empty());
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS falsches-Passwort"));
}

TEST(Upload, ProxyLogInComesFirstWithBothCredentials) {
  TestFtpServer server({"--proxy-user", "px", "--proxy-pass", "px-pw", "--proxy-host", "ftp.example.com"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  UploadRun run(dir.Dir());
  TFtpSettings s = SettingsFor(server);
  s.Host = "ftp.example.com";
  s.Port = 2121;
  s.Proxy = "127.0.0.1";
  s.Proxyusername = "px";
  s.Proxypassword = "px-pw";
  run.up.SendFolder(s, std::to_string(server.Port()));
  auto cmds = server.Commands();
  ASSERT_GE(cmds.size(), 5u);
  EXPECT_THAT(std::vector<std::string>(cmds.begin(), cmds.begin() + 5),
              ElementsAre("USER px", "PASS px-pw", "USER shop@ftp.example.com", "PASS geheim-123", "CWD /"));
  EXPECT_EQ(ReadFile(server.Root() / "index.htm"), "i");
}

TEST(Upload, RefusedStoreIsLoggedAndTheOtherFilesStillGo) {
  TestFtpServer server({"--fail-stor", "b.jpg"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir.Path() / f, f);
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: b.jpg"));
  EXPECT_EQ(ReadFile(server.Root() / "a.jpg"), "a.jpg");
  EXPECT_EQ(ReadFile(server.Root() / "c.jpg"), "c.jpg");
  EXPECT_FALSE(fs::exists(server.Root() / "b.jpg"));
  auto cmds = server.Commands();
  auto stor = std::find(cmds.begin(), cmds.end(), "STOR b.jpg");
  ASSERT_NE(stor, cmds.end());
  EXPECT_EQ(*(stor + 1), "CWD /");  // no "TYPE A" after the refused file
  EXPECT_EQ(cmds.back(), "QUIT");
  // The upload is incomplete, and the end says so with the log left open.
  EXPECT_EQ(run.log.back(), "Nicht hochgeladen: 1 von 3 Dateien.");
  EXPECT_EQ(run.finished, false);
  EXPECT_FALSE(run.EndedWithBox());
  const auto warnings = run.ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0].text,
              HasSubstr("Upload beendet.\r\nDer Upload ist unvollständig. Nicht hochgeladen: 1 von 3"));
}

TEST(Upload, WhenEveryFileFailsTheEndCountsThemAndSaysTheUploadIsIncomplete) {
  struct Case {
    const char* what;
    std::vector<std::string> server;
  };
  const std::vector<Case> cases = {
      {"PASV with port 0", {"--reply", "PASV=227 Entering Passive Mode (127,0,0,1,0,0)"}},
      {"every STOR refused",
       {"--fail-stor", "index.htm", "--fail-stor", "bild.jpg", "--fail-stor", "a.gif", "--fail-stor", "log.txt"}},
      {"every folder refused", {"--fail-cwd", "pics"}},
  };
  for (const Case& c : cases) {
    TestFtpServer server(c.server);
    ASSERT_TRUE(server.Running()) << server.Error();
    TempDir dir;
    WriteFile(dir.Path() / "index.htm", "i");
    WriteFile(dir.Path() / "bild.jpg", "b");
    WriteFile(dir.Path() / "pics" / "a.gif", "g");
    UploadRun run(dir.Dir());
    run.up.SendFolder(SettingsFor(server), "");
    const std::string failed = std::string(c.what) == "every folder refused" ? "2" : "4";
    EXPECT_EQ(run.log.back(), "Nicht hochgeladen: " + failed + " von 4 Dateien.") << c.what << "\n" << run.Log();
    EXPECT_EQ(run.finished, false) << c.what;  // the log with the reasons stays
    EXPECT_TRUE(run.ui.Boxes(TMsgDlgType::Information).empty()) << c.what;
    const auto warnings = run.ui.Boxes(TMsgDlgType::Warning);
    ASSERT_EQ(warnings.size(), 1u) << c.what;
    EXPECT_THAT(warnings[0].text, HasSubstr("unvollständig")) << c.what;
  }
}

TEST(Upload, FailingStartFolderEndsTheUploadWithTheServersReply) {
  TestFtpServer server({"--fail-cwd", "shop"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  UploadRun run(dir.Dir());
  try {
    run.up.SendFolder(SettingsFor(server, "shop"), "");
    FAIL() << "a start folder that cannot be entered must end the upload with an error";
  } catch (const EFtpError& e) {
    EXPECT_EQ(e.Code(), 550);
  }
  EXPECT_TRUE(run.EndedWithBox());
  EXPECT_EQ(run.finished, false);
  EXPECT_THAT(run.log, Contains("Fehler: Wechsle nach: shop"));
  EXPECT_THAT(AfterLogIn(server), ElementsAre("CWD /", "MKD shop", "CWD shop"));
  EXPECT_TRUE(run.up.Ftp.Connected());  // left open for the next upload to close
}

TEST(Upload, NextUploadClosesTheConnectionAnEarlierOneLeftOpen) {
  TestFtpServer server({"--fail-cwd", "shop"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  UploadRun run(dir.Dir());
  EXPECT_THROW(run.up.SendFolder(SettingsFor(server, "shop"), ""), EFtpError);
  ASSERT_TRUE(run.up.Ftp.Connected());
  run.log.clear();
  run.up.SendFolder(SettingsFor(server, ""), "");
  auto cmds = server.Commands();
  auto second = std::find(cmds.begin() + 1, cmds.end(), "USER shop");
  ASSERT_NE(second, cmds.end());
  EXPECT_EQ(*(second - 1), "QUIT");
  EXPECT_EQ(ReadFile(server.Root() / "index.htm"), "i");
}

TEST(Upload, CancelAfterTheThirdOfTenFilesSkipsTheRest) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  for (int i = 0; i < 10; ++i) WriteFile(dir.Path() / ("f" + std::to_string(i) + ".jpg"), "x");
  UploadRun run(dir.Dir());
  run.onLine = [](const std::string& l) {
    if (l == "Lade hoch: f2.jpg. Datei 3 von 10.") UploadCancelled = true;  // "Abbrechen" while file 3 goes
  };
  run.up.SendFolder(SettingsFor(server), "");
  auto cmds = server.Commands();
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& c) { return c.rfind("STOR", 0) == 0; }), 3);
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[cmds.size() - 2], "TYPE A");  // file 3 completed
  EXPECT_EQ(cmds.back(), "QUIT");
  EXPECT_TRUE(fs::exists(server.Root() / "f2.jpg"));
  EXPECT_FALSE(fs::exists(server.Root() / "f3.jpg"));
  EXPECT_THAT(run.Log(), Not(HasSubstr("Datei 4 von 10")));
  EXPECT_EQ(run.finished, true);
  EXPECT_TRUE(run.EndedWithBox());
}

TEST(Upload, ServerThatStopsAnsweringEndsTheUploadWithATimeOut) {
  TestFtpServer server({"--hang-on", "STOR", "--hang-count", "2"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir.Path() / f, f);
  UploadRun run(dir.Dir());
  run.up.TimeoutMs = 1000;
  try {
    run.up.SendFolder(SettingsFor(server), "");
    FAIL() << "a silent server must end the upload";
  } catch (const EFtpError& e) {
    EXPECT_THAT(e.what(), HasSubstr("did not answer within 1 s"));
  }
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: b.jpg"));
  EXPECT_THAT(run.Log(), Not(HasSubstr("c.jpg")));
  EXPECT_TRUE(run.EndedWithBox());
  EXPECT_EQ(run.finished, false);
  EXPECT_EQ(ReadFile(server.Root() / "a.jpg"), "a.jpg");
}

TEST(Upload, NamesWithLineBreaksAreRefusedWithTheirLogLine) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "ok.htm", "ok");
  WriteFile(dir.Path() / "bad\r\nDELE ok.htm", "x");
  WriteFile(dir.Path() / "\nsub" / "in.htm", "y");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: bad\\r\\nDELE ok.htm"));
  EXPECT_THAT(run.log, Contains("Fehler: Wechsle nach: \\nsub"));
  EXPECT_EQ(ReadFile(server.Root() / "ok.htm"), "ok");
  for (const auto& c : server.Commands()) EXPECT_THAT(c, Not(HasSubstr("DELE"))) << c;
  EXPECT_FALSE(fs::exists(server.Root() / "sub"));
  EXPECT_EQ(run.log.back(), "Nicht hochgeladen: 3 von 4 Dateien.");
  EXPECT_EQ(run.finished, false);  // incomplete: the log stays
}

TEST(Upload, StartFolderWithALineBreakIsRefused) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "ok.htm", "ok");
  UploadRun run(dir.Dir());
  EXPECT_THROW(run.up.SendFolder(SettingsFor(server, "shop\r\nDELE x/neu"), ""), EFtpError);
  EXPECT_THAT(run.log, Contains("Fehler: Wechsle nach: shop\\r\\nDELE x"));
  EXPECT_THAT(AfterLogIn(server), ElementsAre("CWD /"));
  EXPECT_TRUE(run.EndedWithBox());
}

}  // namespace

namespace {

TEST(Upload, LinksAreNotFollowedOutOfTheFolder) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir outside, dir;
  WriteFile(outside.Path() / "privat.txt", "nicht fuer den Server");
  WriteFile(outside.Path() / "ordner" / "auch.txt", "auch nicht");
  WriteFile(dir.Path() / "index.htm", "i");
  fs::create_symlink(outside.Path() / "privat.txt", dir.Path() / "link.txt");
  fs::create_directories(dir.Path() / "sub");
  fs::create_directory_symlink(outside.Path() / "ordner", dir.Path() / "sub" / "ordner");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: link.txt"));
  EXPECT_FALSE(fs::exists(server.Root() / "link.txt"));
  EXPECT_FALSE(fs::exists(server.Root() / "sub" / "ordner" / "auch.txt"));
  EXPECT_FALSE(fs::exists(outside.Path() / "ordner" / "log.txt"));  // no marker written through the link
  EXPECT_EQ(ReadFile(server.Root() / "index.htm"), "i");
}

}  // namespace

namespace {

// A failure the client's events do not describe gets its reason as the next line.
struct ReasonCase {
  const char* what;
  std::vector<std::string> server;
  const char* failLine;
  const char* reason;
  bool fileNotSent = false;  // the upload ends, incomplete
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.what; }

class FailureReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReasons, FollowTheFailureLine) {
  const ReasonCase& c = GetParam();
  TestFtpServer server(c.server);
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "a.jpg", "a");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  auto at = std::find(run.log.begin(), run.log.end(), c.failLine);
  ASSERT_NE(at, run.log.end()) << run.Log();
  ASSERT_NE(at + 1, run.log.end()) << run.Log();
  EXPECT_THAT(*(at + 1), HasSubstr(c.reason)) << run.Log();
  if (c.fileNotSent)
    EXPECT_EQ(run.ui.Boxes(TMsgDlgType::Warning).size(), 1u);
  else
    EXPECT_TRUE(run.EndedWithBox());
}

INSTANTIATE_TEST_SUITE_P(Upload, FailureReasons,
                         ::testing::Values(ReasonCase{"1xx to USER",
                                                      {"--reply", "USER=150 Bitte warten"},
                                                      "Verbindung konnte nicht hergestellt werden.",
                                                      "150 Bitte warten"},
                                           ReasonCase{"invalid code to USER",
                                                      {"--reply", "USER=600 Wie bitte"},
                                                      "Verbindung konnte nicht hergestellt werden.",
                                                      "600 Wie bitte"},
                                           ReasonCase{"greeting refused",
                                                      {"--banner", "x", "--reply", "USER=421 Zu viele Verbindungen"},
                                                      "Verbindung konnte nicht hergestellt werden.",
                                                      "421 Zu viele Verbindungen"},
                                           ReasonCase{"malformed PASV",
                                                      {"--reply", "PASV=227 Entering Passive Mode (127,0,0,1)"},
                                                      "Fehler beim hochladen: a.jpg",
                                                      "227 Entering Passive Mode (127,0,0,1)",
                                                      true},
                                           ReasonCase{"port 0 in PASV",
                                                      {"--reply", "PASV=227 Entering Passive Mode (127,0,0,1,0,0)"},
                                                      "Fehler beim hochladen: a.jpg",
                                                      "(127,0,0,1,0,0)",
                                                      true},
                                           ReasonCase{"refused store",
                                                      {"--fail-stor", "a.jpg"},
                                                      "Fehler beim hochladen: a.jpg",
                                                      "550 Refused by the test server.",
                                                      true}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(Upload, ServerTextInTheLogIsEscapedAndCut) {
  TestFtpServer server({"--reply", "USER=421 \\x01\\x1b[31mrot\\xff\\xfe \xc3\xa4 " + std::string(3000, 'x')});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  auto reply = std::find_if(run.log.begin(), run.log.end(), [](auto& l) { return l.find("421") != std::string::npos; });
  ASSERT_NE(reply, run.log.end()) << run.Log();
  EXPECT_THAT(*reply, HasSubstr("421 \\x01\\x1B[31mrot\\xFF\\xFE \xc3\xa4 xxx"));
  EXPECT_LT(reply->size(), 300u);
  EXPECT_THAT(*reply, HasSubstr("..."));
  for (const std::string& line : run.log) {
    for (unsigned char c : line) EXPECT_FALSE(c < 0x20 || c == 0x7F) << line;
    EXPECT_EQ(QString::fromUtf8(line).toUtf8().toStdString(), line);  // valid UTF-8
  }
}

}  // namespace
