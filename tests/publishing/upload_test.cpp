/*
 * Drives UploadMenu, the file lists of TFtpUpload and whole uploads against the loopback FTP
 * server. Each upload test checks the exact command sequence, the files the server stores, the log
 * lines and the single closing message box. UploadRun connects the upload's callbacks to fields a
 * test can read, and the helpers cut off the log-in commands, take folder snapshots, reduce PORT
 * arguments to the verb and assert the one warning box of an incomplete upload. Server options
 * make a chosen step fail, hang or drop the connection, and a log-line hook sets UploadCancelled
 * at a chosen point.
 */
#include "publishing/upload.h"

#include "tests/support/fakeuiport.h"
#include "common/globals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "upload_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One upload with the fake UI port, recording what the log window would show.
struct UploadRun {
  // Constructed before the upload, so every box the run shows is recorded here and read back by
  // EndedWithBox and ExpectIncompleteEnd.
  TFakeUiPort ui;
  TFtpUpload up;
  std::vector<std::string> log;
  int started = -1;              // file count given at the start, -1: the log window never opened
  std::optional<bool> finished;  // freeLog of the end
  // Counts ProcessMessages calls. The passive/active test expects more than zero, so the upload
  // has to hand control to the event loop while it works.
  int idle = 0;
  // Optional hook, called with each log line after it is stored. Tests use it to set
  // UploadCancelled when a chosen step is announced.
  std::function<void(const std::string&)> onLine;

  // Sets the global UploadSourceDir first, because ListFiles and SendFolder take the folder to
  // send from it rather than from an argument.
  explicit UploadRun(const std::string& folder) {
    UploadSourceDir = folder;
    // A five-second reply limit keeps a stuck server from holding a test for long. The time-out
    // test lowers it to 1000 ms.
    up.TimeoutMs = 5000;
    up.OnLog = [this](const std::string& l) {
      log.push_back(l);
      if (onLine) onLine(l);
    };
    up.OnStart = [this](int n) { started = n; };
    up.OnFinish = [this](bool freeLog) { finished = freeLog; };
    up.ProcessMessages = [this] { ++idle; };
  }
  // Joins the lines with "\n" for failure output and for substring checks over the whole log.
  std::string Log() const {
    std::string s;
    for (auto& l : log) s += l + "\n";
    return s;
  }
  // True only when exactly one information box was shown and it reads "Upload beendet.", the
  // ending of a complete upload.
  bool EndedWithBox() const {
    auto boxes = ui.Boxes(TMsgDlgType::Information);
    return boxes.size() == 1 && boxes[0].text == "Upload beendet.";
  }
};

// The commands after the log-in.
std::vector<std::string> AfterLogIn(const TestFtpServer& server) {
  // The first two commands are USER and PASS. Removing them leaves the part that depends on
  // folders and files.
  auto c = server.Commands();
  // std::min keeps the erase in range when the server logged fewer than two lines, for example
  // after a refused greeting.
  c.erase(c.begin(), c.begin() + std::min<size_t>(2, c.size()));
  return c;
}

// Every file below root with its content: what an upload must leave as it was.
std::map<std::string, std::string> FolderContents(const fs::path& root) {
  std::map<std::string, std::string> files;
  // Keys are paths relative to root, so two snapshots of the same folder compare equal unless a
  // file was added, removed or changed.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFile(e.path());
  return files;
}

// The one closing box of an upload that did not send every file, naming the count.
void ExpectIncompleteEnd(const UploadRun& run, const std::string& notSent) {
  // The last log line must be the not-sent count. An empty log yields "", so the comparison fails
  // instead of calling back() on nothing.
  EXPECT_EQ(run.log.empty() ? "" : run.log.back(), notSent) << run.Log();
  EXPECT_EQ(run.finished, false);  // the log with the reasons stays
  // An incomplete run shows neither the information box of a complete run nor an error box of its
  // own.
  EXPECT_TRUE(run.ui.Boxes(TMsgDlgType::Information).empty());
  EXPECT_TRUE(run.ui.Boxes(TMsgDlgType::Error).empty());
  const auto warnings = run.ui.Boxes(TMsgDlgType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  // The one warning joins "Upload beendet.", the note that the upload is incomplete and the count,
  // with CRLF between them.
  EXPECT_EQ(warnings[0].text,
            "Upload beendet.\r\nDer Upload ist unvollständig. " + notSent + "\r\nDie Gründe stehen im Protokoll.");
}

// Passive mode opens each data connection with PASV, active mode with PORT.
std::string DataCommand(bool passive) { return passive ? "PASV" : "PORT"; }

// PORT carries a changing address; compare its verb only.
std::vector<std::string> VerbsOfPort(std::vector<std::string> cmds) {
  // rfind from position 0 tests only for the prefix, so "PORT h1,h2,h3,h4,p1,p2" becomes "PORT"
  // and the sequence can be compared exactly.
  for (auto& c : cmds)
    if (c.rfind("PORT ", 0) == 0) c = "PORT";
  return cmds;
}

// ---------------------------------------------------------------- lists

struct FolderCase {
  // directory is the start folder setting as typed. rootFile is the remote folder expected for a
  // file at the source root, and deepFile is the one for groups/g_1.
  const char* directory;
  const char* rootFile;
  const char* deepFile;
};

class RemoteFolders : public ::testing::TestWithParam<FolderCase> {};

// Two real files give four list entries, because each sub-folder without a log.txt of its own gets
// a marker.
TEST_P(RemoteFolders, FollowTheStartFolderSetting) {
  TempDir dir;
  WriteFile(dir.Path() / "index.html", "i");
  WriteFile(dir.Path() / "groups" / "g_1" / "a.html", "a");
  UploadSourceDir = dir.Dir();
  TFtpUpload up;
  up.ListFiles(GetParam().directory);
  const std::string base = dir.Dir();
  // Files are listed folder by folder, shallower folders first, with names sorted inside each
  // folder, so groups/log.txt comes before groups/g_1/a.html.
  ASSERT_THAT(up.LocalFiles, ElementsAre(base + "index.html", base + "groups/log.txt", base + "groups/g_1/a.html",
                                         base + "groups/g_1/log.txt"));
  const std::string deep = GetParam().deepFile;
  // RemoteDirs runs parallel to LocalFiles, one folder per file. With "shop", the expected list is
  // "shop", "shop/groups", "shop/groups/g_1", "shop/groups/g_1".
  EXPECT_THAT(up.RemoteDirs, ElementsAre(GetParam().rootFile, deep.substr(0, deep.rfind("/g_1")), deep, deep));
}

// Surrounding blanks and tabs are trimmed, backslashes become slashes, a trailing slash is dropped
// and a leading one kept. "" and "/" both leave root files with an empty remote folder, and inner
// spaces stay.
INSTANTIATE_TEST_SUITE_P(Directory, RemoteFolders,
                         ::testing::Values(FolderCase{"", "", "groups/g_1"}, FolderCase{"/", "", "/groups/g_1"},
                                           FolderCase{"shop", "shop", "shop/groups/g_1"},
                                           FolderCase{"/shop/", "/shop", "/shop/groups/g_1"},
                                           FolderCase{"web\\shop", "web/shop", "web/shop/groups/g_1"},
                                           FolderCase{"  shop \t", "shop", "shop/groups/g_1"},
                                           FolderCase{"/my shop/", "/my shop", "/my shop/groups/g_1"}));

TEST(UploadLists, MarkersAreSentFromMemoryAndAFolderKeepsItsOwnLogTxt) {
  TempDir dir;
  // a/b has its own log.txt and d has an upper-case LOG.TXT. a and a/b/c have none, so only those
  // two need a marker.
  WriteFile(dir.Path() / "a" / "b" / "c" / "x.gif", "x");
  WriteFile(dir.Path() / "a" / "b" / "log.txt", "meine Notizen");
  WriteFile(dir.Path() / "d" / "LOG.TXT", "auch meine");
  const auto before = FolderContents(dir.Path());
  UploadSourceDir = dir.Dir();
  TFtpUpload up;
  up.ListFiles("");
  // Nothing is written into the folder: it may be the owner's own.
  EXPECT_EQ(FolderContents(dir.Path()), before);
  // The markers are published: they name the folder within the shop, never the
  // owner's local folders. A folder with a "log.txt" of its own sends that one.
  const std::string base = dir.Dir();
  // Each marker pairs the local path it stands for with its remote folder and a CRLF. d gets none,
  // so its own LOG.TXT is recognised regardless of case.
  EXPECT_THAT(up.Markers, ElementsAre(std::pair{base + "a/b/c/log.txt", std::string("a/b/c\r\n")},
                                      std::pair{base + "a/log.txt", std::string("a\r\n")}));
  // A folder holding only folders still gets a file, so it is created on the server.
  EXPECT_THAT(up.LocalFiles, ElementsAre(base + "a/log.txt", base + "d/LOG.TXT", base + "a/b/log.txt",
                                         base + "a/b/c/log.txt", base + "a/b/c/x.gif"));
  // One remote folder per listed file: the two a/b/c entries belong to its marker and to x.gif.
  EXPECT_THAT(up.RemoteDirs, ElementsAre("a", "d", "a/b", "a/b/c", "a/b/c"));
}

TEST(UploadLists, NamesThatDifferOnlyInCaseAreBothSent) {
  TempDir dir;
  WriteFile(dir.Path() / "Bild.jpg", "1");
  WriteFile(dir.Path() / "bild.jpg", "2");
  WriteFile(dir.Path() / "A.html", "3");
  UploadSourceDir = dir.Dir();
  TFtpUpload up;
  up.ListFiles("");
  // Both names are kept. A.html sorts first, and "Bild" comes before "bild" in byte order.
  EXPECT_THAT(up.LocalFiles, ElementsAre(dir.Dir() + "A.html", dir.Dir() + "Bild.jpg", dir.Dir() + "bild.jpg"));
}

TEST(UploadLists, SettingsChecksAndTransferTypes) {
  EXPECT_EQ(ProxyPortNumber("8080"), 8080);
  // Anything other than a plain digit string that fits falls back to 21: empty text, a leading
  // blank, a trailing letter or an eleven-digit number.
  for (const char* bad : {"", " 8080", "80a", "99999999999"}) EXPECT_EQ(ProxyPortNumber(bad), 21) << bad;
  // The extension after the last dot decides, regardless of case. html, css, php3, js and 1st go
  // as text.
  for (const char* text : {"INDEX.HTML", "style.css", "a.php3", "x.Js", "liesmich.1st"})
    EXPECT_EQ(TransferTypeFor(text), TTransferType::Ascii) << text;
  // A name with no dot, one whose last extension is gz, and .htaccess go as binary.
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
  // An empty host gives message 5 even when a port is set. Only a host without a port reaches
  // message 6.
  for (const Case& c : {Case{"", 21, 5}, Case{"", std::nullopt, 5}, Case{"ftp.example.com", std::nullopt, 6}}) {
    TFakeUiPort ui;
    int posts = 0, runs = 0;
    TFtpSettings s;
    s.Host = c.host;
    s.Port = c.port;
    // Arguments: the project folder, the post-all hook, the settings reader, the build-then-upload
    // action and the send-a-folder action. Either action counts as a run here.
    UploadMenu(
        ProjectDir, [&] { ++posts; }, [&] { return s; }, [&] { ++runs; }, [&] { ++runs; });
    // PostAll runs once even when the settings check stops the menu.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(runs, 0);
    auto errors = ui.Boxes(TMsgDlgType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text,
              c.message == 5 ? "Sie müssen ein FTP - Server angeben !" : "Sie müssen einen FTP - Port angeben.");
    // Once the check fails, no folder chooser is shown.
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
    // Yes to question 20 builds into the project's "upload/" folder, and UploadSourceDir points
    // there for the upload that follows the build.
    ui.answers.push_back(TModalResult::Yes);
    int builds = 0;
    UploadMenu(
        ProjectDir, {}, [&] { return s; }, [&] { ++builds; }, [] { FAIL(); });
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(UploadSourceDir, "/tmp/projekt/upload/");
    ASSERT_EQ(ui.calls.size(), 1u);
    // The question names the folder that will be built and sent.
    EXPECT_THAT(ui.calls[0].text, HasSubstr("und dann ins Internet hochladen ?\r\nOrdner: /tmp/projekt/upload/"));
  }
  {
    TFakeUiPort ui;
    // No answer is queued, so the question is not answered Yes and the folder chooser opens. The
    // queued input is what the owner picks.
    ui.inputs.push_back(std::string("/srv/meinshop"));
    int uploads = 0;
    UploadMenu(
        ProjectDir, {}, [&] { return s; }, [] { FAIL(); }, [&] { ++uploads; });
    EXPECT_EQ(uploads, 1);
    // A trailing slash is added to the chosen folder, as with every folder global.
    EXPECT_EQ(UploadSourceDir, "/srv/meinshop/");
    auto chooser = ui.CallsOf("ChooseFolder");
    ASSERT_EQ(chooser.size(), 1u);
    EXPECT_EQ(chooser[0].text, "Bitte wählen Sie den Ordner aus, den Sie hochladen möchten.");
  }
  {
    // Nothing is queued, so the chooser returns no folder and neither action may run.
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
  // The 70000 bytes include every value from 0 to 250, CR and LF among them, so a text-mode
  // transfer would change them and the byte-exact read-back would fail.
  for (unsigned i = 0; i < 70000; ++i) picture += static_cast<char>(i * 31u % 251u);
  WriteFile(dir.Path() / "bild.jpg", picture);
  // The upper-case name and CRLF content check that .HTML is still sent as text.
  WriteFile(dir.Path() / "INDEX.HTML", "<html>\r\n</html>\r\n");
  // A name with a space and a "#" must reach STOR unchanged.
  WriteFile(dir.Path() / "groups" / "g_1" / "a #1.htm", "a");
  UploadRun run(dir.Dir());
  // The second argument is the proxy port text. It is empty here because no proxy is used.
  run.up.SendFolder(SettingsFor(server, "/shop/", passive), "");

  const std::string d = DataCommand(passive);
  // The start folder "/shop/" is made and entered relative to root. Sub-folders are made with
  // absolute paths. Each file then gets CWD / and CWD to its folder, TYPE for its kind ("L 8"
  // binary, "A" text), the data command, STOR, and TYPE A afterwards.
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
  // The picture must come back byte for byte, which only a binary transfer guarantees.
  EXPECT_EQ(ReadFile(server.Root() / "shop" / "bild.jpg"), picture);
  EXPECT_EQ(ReadFile(server.Root() / "shop" / "groups" / "g_1" / "a #1.htm"), "a");
  // Five files: the three real ones plus the markers of groups and groups/g_1.
  EXPECT_EQ(run.started, 5);
  // true frees the log window, which happens only when every file went.
  EXPECT_EQ(run.finished, true);
  EXPECT_TRUE(run.EndedWithBox());
  EXPECT_GT(run.idle, 0);
  // Files are numbered in upload order. An "Erstelle Verzeichnis" line appears only for
  // sub-folders, not for the start folder.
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
  // With an empty start folder, no start folder is made. Sub-folders are made and entered by
  // relative name ("MKD groups", "CWD groups"), and root files need only CWD /.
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
    // With no files the client still logs in, visits root and quits.
    EXPECT_THAT(AfterLogIn(server), ElementsAre("CWD /", "CWD /", "QUIT"));
    EXPECT_THAT(run.log, ElementsAre("Verbindung wird hergestellt.", "Rootverzeichniss wird aufgerufen."));
    // A folder with no files and one that does not exist both start with a count of 0 and end
    // normally.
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
  // The refused log-in reaches the owner through the log and the end box, not through an exception
  // from SendFolder.
  EXPECT_NO_THROW(run.up.SendFolder(s, ""));
  // The server's refusal comes first, then the general connect failure and the general upload
  // error, and last the count of files not sent.
  EXPECT_THAT(run.log, ElementsAre("Verbindung wird hergestellt.", "Benutzername oder Passwort falsch.",
                                   "Verbindung konnte nicht hergestellt werden.", "Fehler beim hochladen",
                                   "Nicht hochgeladen: 1 von 1 Dateien."));
  // The refused password never appears in the log.
  EXPECT_THAT(run.Log(), Not(HasSubstr("falsches-Passwort")));
  ExpectIncompleteEnd(run, "Nicht hochgeladen: 1 von 1 Dateien.");  // the log window stays open
  // Nothing follows PASS, not even QUIT. The session ends right after the refused log-in.
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS falsches-Passwort"));
}

TEST(Upload, ProxyLogInComesFirstWithBothCredentials) {
  // The server plays the proxy. It expects px/px-pw first, then a USER of the form user@host
  // naming the real host.
  TestFtpServer server({"--proxy-user", "px", "--proxy-pass", "px-pw", "--proxy-host", "ftp.example.com"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  UploadRun run(dir.Dir());
  TFtpSettings s = SettingsFor(server);
  s.Host = "ftp.example.com";
  // 2121 is never dialled. The connection goes to the proxy address at the port passed as
  // SendFolder's second argument.
  s.Port = 2121;
  s.Proxy = "127.0.0.1";
  s.Proxyusername = "px";
  s.Proxypassword = "px-pw";
  run.up.SendFolder(s, std::to_string(server.Port()));
  auto cmds = server.Commands();
  ASSERT_GE(cmds.size(), 5u);
  // Proxy log-in first, then the shop's own log-in with the real host appended, and only then the
  // first CWD.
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
  // After a refused STOR, the TYPE A that follows a good file is skipped, and the next file starts
  // with its CWD /.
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
    // When the pics folder is refused, only a.gif and the pics marker fail, 2 of 4. In the other
    // cases all four fail: index.htm, bild.jpg, a.gif and pics/log.txt.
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
  // The server's reply goes to the log, not into an error box of its own.
  EXPECT_NO_THROW(run.up.SendFolder(SettingsFor(server, "shop"), ""));
  // The failing step logs "Fehler: Wechsle nach: " with the folder, and the server's reply is the
  // next line.
  auto at = std::find(run.log.begin(), run.log.end(), "Fehler: Wechsle nach: shop");
  ASSERT_NE(at, run.log.end()) << run.Log();
  ASSERT_NE(at + 1, run.log.end());
  EXPECT_EQ(*(at + 1), "550 No such directory (test server).");
  ExpectIncompleteEnd(run, "Nicht hochgeladen: 1 von 1 Dateien.");
  // MKD shop is tried before CWD shop. Once CWD is refused, no file command is sent and no QUIT
  // either.
  EXPECT_THAT(AfterLogIn(server), ElementsAre("CWD /", "MKD shop", "CWD shop"));
  EXPECT_TRUE(run.up.Ftp.Connected());  // left open for the next upload to close
}

TEST(Upload, NextUploadClosesTheConnectionAnEarlierOneLeftOpen) {
  TestFtpServer server({"--fail-cwd", "shop"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "index.htm", "i");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server, "shop"), "");
  ASSERT_TRUE(run.up.Ftp.Connected());
  run.log.clear();
  run.up.SendFolder(SettingsFor(server, ""), "");
  auto cmds = server.Commands();
  // Searching from the second command skips the first "USER shop", so the search finds the second
  // log-in.
  auto second = std::find(cmds.begin() + 1, cmds.end(), "USER shop");
  ASSERT_NE(second, cmds.end());
  // The second upload closes the session the first left open before logging in again.
  EXPECT_EQ(*(second - 1), "QUIT");
  EXPECT_EQ(ReadFile(server.Root() / "index.htm"), "i");
}

TEST(Upload, CancelAfterTheThirdOfTenFilesSkipsTheRest) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  for (int i = 0; i < 10; ++i) WriteFile(dir.Path() / ("f" + std::to_string(i) + ".jpg"), "x");
  UploadRun run(dir.Dir());
  // onLine runs inside OnLog, so the flag is set as file 3 is announced, before its STOR.
  run.onLine = [](const std::string& l) {
    if (l == "Lade hoch: f2.jpg. Datei 3 von 10.") UploadCancelled = true;  // "Abbrechen" while file 3 goes
  };
  run.up.SendFolder(SettingsFor(server), "");
  auto cmds = server.Commands();
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& c) { return c.rfind("STOR", 0) == 0; }), 3);
  ASSERT_GE(cmds.size(), 2u);
  // TYPE A just before QUIT shows that file 3 finished, so the cancel is acted on between files.
  EXPECT_EQ(cmds[cmds.size() - 2], "TYPE A");  // file 3 completed
  EXPECT_EQ(cmds.back(), "QUIT");
  EXPECT_TRUE(fs::exists(server.Root() / "f2.jpg"));
  EXPECT_FALSE(fs::exists(server.Root() / "f3.jpg"));
  EXPECT_THAT(run.Log(), Not(HasSubstr("Datei 4 von 10")));
  ASSERT_GE(run.log.size(), 2u);
  // "Abgebrochen." is logged just before the count line.
  EXPECT_EQ(run.log[run.log.size() - 2], "Abgebrochen.");
  // Seven of ten: f3 to f9 were never sent.
  ExpectIncompleteEnd(run, "Nicht hochgeladen: 7 von 10 Dateien.");
}

TEST(Upload, ServerThatStopsAnsweringEndsTheUploadWithATimeOut) {
  // The server stops answering at the second STOR, so a.jpg goes and b.jpg runs into the time-out.
  TestFtpServer server({"--hang-on", "STOR", "--hang-count", "2"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(dir.Path() / f, f);
  UploadRun run(dir.Dir());
  run.up.TimeoutMs = 1000;
  EXPECT_NO_THROW(run.up.SendFolder(SettingsFor(server), ""));
  // The time-out of 1000 ms is reported in whole seconds.
  EXPECT_THAT(run.Log(), HasSubstr("did not answer within 1 s"));
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: b.jpg"));
  // c.jpg is never named. After a time-out the run ends instead of trying the next file.
  EXPECT_THAT(run.Log(), Not(HasSubstr("c.jpg")));
  ExpectIncompleteEnd(run, "Nicht hochgeladen: 2 von 3 Dateien.");
  EXPECT_EQ(ReadFile(server.Root() / "a.jpg"), "a.jpg");
}

TEST(Upload, NamesWithLineBreaksAreRefusedWithTheirLogLine) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "ok.htm", "ok");
  // Sent as it is, this name would put a DELE command on its own line of the control connection.
  WriteFile(dir.Path() / "bad\r\nDELE ok.htm", "x");
  WriteFile(dir.Path() / "\nsub" / "in.htm", "y");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  // Log lines show the breaks as the escapes \r and \n, so each log entry stays on one line.
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: bad\\r\\nDELE ok.htm"));
  EXPECT_THAT(run.log, Contains("Fehler: Wechsle nach: \\nsub"));
  EXPECT_EQ(ReadFile(server.Root() / "ok.htm"), "ok");
  // No DELE ever reaches the server, so the name is refused before any command carries it.
  for (const auto& c : server.Commands()) EXPECT_THAT(c, Not(HasSubstr("DELE"))) << c;
  EXPECT_FALSE(fs::exists(server.Root() / "sub"));
  // Three of four: the bad file, \nsub/in.htm and the marker of \nsub. Only ok.htm goes.
  EXPECT_EQ(run.log.back(), "Nicht hochgeladen: 3 von 4 Dateien.");
  EXPECT_EQ(run.finished, false);  // incomplete: the log stays
}

TEST(Upload, StartFolderWithALineBreakIsRefused) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  WriteFile(dir.Path() / "ok.htm", "ok");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server, "shop\r\nDELE x/neu"), "");
  // The start folder is entered one component at a time, so "shop\r\nDELE x" is refused first and
  // "neu" is never reached.
  EXPECT_THAT(run.log, Contains("Fehler: Wechsle nach: shop\\r\\nDELE x"));
  EXPECT_THAT(run.Log(), HasSubstr("the name holds a CR, LF or NUL character"));
  // Only the CWD / before the start folder is sent. The refusal happens on the client side.
  EXPECT_THAT(AfterLogIn(server), ElementsAre("CWD /"));
  ExpectIncompleteEnd(run, "Nicht hochgeladen: 1 von 1 Dateien.");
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
  // One link to a file outside and one to a folder outside, placed inside a real sub-folder.
  fs::create_symlink(outside.Path() / "privat.txt", dir.Path() / "link.txt");
  fs::create_directories(dir.Path() / "sub");
  fs::create_directory_symlink(outside.Path() / "ordner", dir.Path() / "sub" / "ordner");
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  // The file link is refused and logged like a failed file.
  EXPECT_THAT(run.log, Contains("Fehler beim hochladen: link.txt"));
  EXPECT_FALSE(fs::exists(server.Root() / "link.txt"));
  // The linked folder is not walked, so nothing from outside reaches the server.
  EXPECT_FALSE(fs::exists(server.Root() / "sub" / "ordner" / "auch.txt"));
  EXPECT_FALSE(fs::exists(outside.Path() / "ordner" / "log.txt"));  // no marker written through the link
  EXPECT_EQ(ReadFile(server.Root() / "index.htm"), "i");
}

}  // namespace

namespace {

// A failure the client's events do not describe gets its reason as the next line.
struct ReasonCase {
  // what names the case in test output. failLine is the log line the reason must follow. reason is
  // a part of the server's reply expected on that next line.
  const char* what;
  std::vector<std::string> server;
  const char* failLine;
  const char* reason;
};

// Lets gtest print a case by its description instead of its raw bytes.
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
  // Only a substring is compared, because the client may frame the reply.
  EXPECT_THAT(*(at + 1), HasSubstr(c.reason)) << run.Log();
  // a.jpg was not sent, whichever step failed.
  ExpectIncompleteEnd(run, "Nicht hochgeladen: 1 von 1 Dateien.");
}

// A 1xx preliminary reply or an undefined code to USER, or a refused greeting, fails the log-in. A
// PASV reply with too few numbers or port 0 fails the file, and so does a refused STOR.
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
                                                      "227 Entering Passive Mode (127,0,0,1)"},
                                           ReasonCase{"port 0 in PASV",
                                                      {"--reply", "PASV=227 Entering Passive Mode (127,0,0,1,0,0)"},
                                                      "Fehler beim hochladen: a.jpg",
                                                      "(127,0,0,1,0,0)"},
                                           ReasonCase{"refused store",
                                                      {"--fail-stor", "a.jpg"},
                                                      "Fehler beim hochladen: a.jpg",
                                                      "550 Refused by the test server."}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(Upload, ServerTextInTheLogIsEscapedAndCut) {
  // The reply holds control bytes, a terminal escape sequence, two bytes that are not valid UTF-8,
  // one valid two-byte UTF-8 character and 3000 x's.
  TestFtpServer server({"--reply", "USER=421 \\x01\\x1b[31mrot\\xff\\xfe \xc3\xa4 " + std::string(3000, 'x')});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  UploadRun run(dir.Dir());
  run.up.SendFolder(SettingsFor(server), "");
  auto reply = std::find_if(run.log.begin(), run.log.end(), [](auto& l) { return l.find("421") != std::string::npos; });
  ASSERT_NE(reply, run.log.end()) << run.Log();
  // Control and invalid bytes become \xNN with upper-case hex digits, and valid UTF-8 is kept.
  EXPECT_THAT(*reply, HasSubstr("421 \\x01\\x1B[31mrot\\xFF\\xFE \xc3\xa4 xxx"));
  // The long tail is cut to under 300 characters and marked with "...".
  EXPECT_LT(reply->size(), 300u);
  EXPECT_THAT(*reply, HasSubstr("..."));
  for (const std::string& line : run.log) {
    // No log line keeps a raw control character or DEL, and each one survives a UTF-8 round trip
    // unchanged.
    for (unsigned char c : line) EXPECT_FALSE(c < 0x20 || c == 0x7F) << line;
    EXPECT_EQ(QString::fromUtf8(line).toUtf8().toStdString(), line);  // valid UTF-8
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- uploads that end early

// Eight pictures in the root and one page in a sub-folder (with its marker): ten files.
void EightPicturesAndAGroup(const TempDir& dir) {
  // Ten files in all: eight pictures, g.htm and the marker of groups.
  for (int i = 0; i < 8; ++i) WriteFile(dir.Path() / ("f" + std::to_string(i) + ".jpg"), "x");
  WriteFile(dir.Path() / "groups" / "g.htm", "g");
}

struct EarlyEndCase {
  // Names the case in test output through PrintTo.
  const char* what;
  std::vector<std::string> server;
  const char* failLine;  // the log line of the step that failed
  int sent;              // files that reached the server
  int stores;            // STOR commands the server received
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.what; }

class EarlyEnd : public ::testing::TestWithParam<EarlyEndCase> {};

// However the upload is cut short, the end counts the files that did not go and says
// that the upload is incomplete; the reason is in the log, no error box of its own.
TEST_P(EarlyEnd, CountsTheFilesNotSent) {
  const EarlyEndCase& c = GetParam();
  TestFtpServer server(c.server);
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  EightPicturesAndAGroup(dir);
  UploadRun run(dir.Dir());
  EXPECT_NO_THROW(run.up.SendFolder(SettingsFor(server), ""));
  EXPECT_THAT(run.log, Contains(c.failLine)) << run.Log();
  // Files not sent are ten minus those that reached the server.
  ExpectIncompleteEnd(run, "Nicht hochgeladen: " + std::to_string(10 - c.sent) + " von 10 Dateien.");
  auto cmds = server.Commands();
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& l) { return l.rfind("STOR", 0) == 0; }), c.stores);
}

// A drop at the fifth STOR leaves f0 to f3 sent. A drop at MKD happens before any file, because
// folders are made first. A drop at the third PASV leaves two files and two STORs. A refused root
// ends the run before any file.
INSTANTIATE_TEST_SUITE_P(
    Upload, EarlyEnd,
    ::testing::Values(EarlyEndCase{"connection dropped at the fifth STOR",
                                   {"--drop-on", "STOR", "--drop-count", "5"},
                                   "Fehler beim hochladen: f4.jpg",
                                   4,
                                   5},
                      EarlyEndCase{"connection dropped at the folder's MKD",
                                   {"--drop-on", "MKD"},
                                   "104: The FTP server closed the connection.",
                                   0,
                                   0},
                      EarlyEndCase{"connection dropped at the third PASV",
                                   {"--drop-on", "PASV", "--drop-count", "3"},
                                   "Fehler beim hochladen: f2.jpg",
                                   2,
                                   2},
                      EarlyEndCase{
                          "root folder refused", {"--fail-cwd", "/"}, "550 No such directory (test server).", 0, 0}),
    [](const auto& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- "Abbrechen"

struct CancelCase {
  // Names the case in test output.
  const char* what;
  std::vector<std::string> server;
  const char* cancelAt;  // the log line at which "Abbrechen" is clicked
  // The server's final commands, compared from the end of its command log.
  std::vector<std::string> lastCommands;
  int sent = 0;    // files that reached the server
  int stores = 0;  // STOR commands the server received
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.what; }

class CancelAnyStage : public ::testing::TestWithParam<CancelCase> {};

// A click on "Abbrechen" is never lost, whatever the upload is doing: no file goes
// after it, the connection is ended, and the end says what was not sent. A server
// that hangs is left without waiting for its time-out.
TEST_P(CancelAnyStage, StopsTheUpload) {
  const CancelCase& c = GetParam();
  TestFtpServer server(c.server);
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  for (const char* f : {"a.jpg", "b.jpg"}) WriteFile(dir.Path() / f, f);
  WriteFile(dir.Path() / "groups" / "g_1" / "c.htm", "c");
  UploadRun run(dir.Dir());
  // Sixty seconds means the time-out never ends these runs. Only the cancel may.
  run.up.TimeoutMs = 60000;
  // A server that answers gets all the time it needs; one that hangs is left soon.
  const bool hangs = !c.server.empty();
  // CancelGraceMs bounds the wait for a reply after the cancel. A hanging server gets 300 ms, and
  // the test then checks that no "did not answer" line was logged.
  run.up.CancelGraceMs = hangs ? 300 : 60000;
  run.onLine = [&c](const std::string& l) {
    if (l == c.cancelAt) UploadCancelled = true;
  };
  EXPECT_NO_THROW(run.up.SendFolder(SettingsFor(server, "/shop/"), ""));
  const auto cmds = server.Commands();
  ASSERT_GE(cmds.size(), c.lastCommands.size());
  // Only the tail is compared, since earlier commands depend on the stage reached.
  EXPECT_EQ(std::vector<std::string>(cmds.end() - static_cast<long>(c.lastCommands.size()), cmds.end()), c.lastCommands)
      << run.Log();
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& l) { return l.rfind("STOR", 0) == 0; }), c.stores);
  EXPECT_THAT(run.Log(), Not(HasSubstr("did not answer")));
  EXPECT_THAT(run.Log(), Not(HasSubstr("Verbindung konnte nicht hergestellt werden.")));
  ASSERT_GE(run.log.size(), 2u);
  EXPECT_EQ(run.log[run.log.size() - 2], "Abgebrochen.");
  ExpectIncompleteEnd(run, "Nicht hochgeladen: " + std::to_string(5 - c.sent) + " von 5 Dateien.");
  // After a cancel the connection is always closed, unlike a run that fails at the start folder.
  EXPECT_FALSE(run.up.Ftp.Connected());
}

// Five files: a.jpg, b.jpg, the groups marker, c.htm and the g_1 marker. A server that answers
// lets the current step finish and then gets QUIT. With a hanging server, the last command is the
// one it hung on, with no QUIT after it.
INSTANTIATE_TEST_SUITE_P(
    Upload, CancelAnyStage,
    ::testing::Values(
        CancelCase{"while connecting", {}, "Verbindung wird hergestellt.", {"PASS geheim-123", "QUIT"}},
        CancelCase{"while the start folder is made",
                   {},
                   "Verzeichnisse werden geprüft und gegebenfalls angelegt.",
                   {"CWD /", "QUIT"}},
        CancelCase{"while sub-folders are made", {}, "Erstelle Verzeichnis /shop/groups", {"MKD /shop/groups", "QUIT"}},
        CancelCase{"before the files", {}, "Rootverzeichniss wird aufgerufen.", {"CWD /", "QUIT"}},
        CancelCase{"server hangs at the log-in", {"--hang-on", "USER"}, "Verbindung wird hergestellt.", {"USER shop"}},
        CancelCase{"server hangs at a folder",
                   {"--hang-on", "MKD", "--hang-count", "2"},
                   "Erstelle Verzeichnis /shop/groups",
                   {"MKD /shop/groups"}},
        CancelCase{"server hangs while the second file goes",
                   {"--hang-on", "STOR", "--hang-count", "2"},
                   "Lade hoch: b.jpg. Datei 2 von 5.",
                   {"STOR b.jpg"},
                   1,
                   2}),
    [](const auto& info) { return std::to_string(info.index); });

// ---------------------------------------------------------------- the owner's folder

// A folder the owner chose is sent as it is: no marker is written into it, before
// the log-in or after, and a "log.txt" of the owner's own is neither replaced nor
// taken for a marker on the server.
TEST(Upload, TheOwnersFolderIsLeftAsItWas) {
  struct Case {
    const char* what;
    std::vector<std::string> server;
    const char* password;
  };
  // Each case ends differently: at the log-in, after every file, or with the connection dropped at
  // the third STOR.
  const std::vector<Case> cases = {
      {"log-in refused", {}, "falsch"},
      {"complete upload", {}, TestFtpServer::kPassword},
      {"connection dropped", {"--drop-on", "STOR", "--drop-count", "3"}, TestFtpServer::kPassword}};
  for (const Case& c : cases) {
    TestFtpServer server(c.server);
    ASSERT_TRUE(server.Running()) << server.Error();
    TempDir dir;
    WriteFile(dir.Path() / "index.htm", "i");
    WriteFile(dir.Path() / "notizen" / "log.txt", "Meine Notizen, nicht ersetzen");
    WriteFile(dir.Path() / "bilder" / "a.jpg", "a");
    // Folders holding only folders. Each still gets a marker on the server, but nothing is written
    // locally.
    fs::create_directories(dir.Path() / "leer" / "tief");
    const auto before = FolderContents(dir.Path());
    UploadRun run(dir.Dir());
    TFtpSettings s = SettingsFor(server);
    s.Password = c.password;
    run.up.SendFolder(s, "");
    // Whichever way the upload ended, the local folder is unchanged.
    EXPECT_EQ(FolderContents(dir.Path()), before) << c.what;
    if (std::string(c.what) == "complete upload") {
      // The owner's own log.txt is sent as it is and is not replaced by a marker.
      EXPECT_EQ(ReadFile(server.Root() / "notizen" / "log.txt"), "Meine Notizen, nicht ersetzen");
      // Markers go as text ("TYPE A"): the server stores them with its own line ends.
      EXPECT_EQ(ReadFile(server.Root() / "bilder" / "log.txt"), "bilder\n");
      // The marker names the folder within the shop, so "leer/tief", and its CRLF is stored as the
      // server's line end.
      EXPECT_EQ(ReadFile(server.Root() / "leer" / "tief" / "log.txt"), "leer/tief\n");
      EXPECT_TRUE(run.EndedWithBox()) << run.Log();
    }
  }
}

}  // namespace
