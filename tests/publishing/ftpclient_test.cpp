/*
 * Drives the FTP client TNMFTP against a local TestFtpServer and checks the commands the server
 * logged, the files it stored, and the exceptions and events the client raised. PointAt aims a
 * client at a server with its fixed credentials, and Events wires the client's callbacks into
 * counters and a log of lines. Most tests run Connect, some commands, then Disconnect, and compare
 * the exact command list, so any extra or missing command fails them. The cases cover binary
 * upload in passive and active mode, multi-line and malformed replies, log-in and proxy failures,
 * time-outs, refused names and data addresses, and local files that are missing or are FIFOs.
 */
#include "publishing/ftpclient.h"
#include "tests/support/watchdog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_server.h"

#include <sys/stat.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct Events {
  // Error lines take the form "<number>: <text>"; status texts are kept unchanged.
  std::vector<std::string> lines;  // every event and status text, as the log would show it
  int connectionFailed = 0, authFailed = 0, idle = 0;
  // Replaces all five callbacks of the client, so it must run before Connect to see the log-in's
  // events.
  void Wire(TNMFTP& ftp) {
    ftp.OnError = [this](int n, const std::string& t) { lines.push_back(std::to_string(n) + ": " + t); };
    ftp.OnStatus = [this](const std::string& t) { lines.push_back(t); };
    ftp.OnConnectionFailed = [this] { ++connectionFailed; };
    // The bool is left as the client passed it.
    ftp.OnAuthenticationFailed = [this](bool&) { ++authFailed; };
    ftp.OnIdle = [this] { ++idle; };
  }
  std::string All() const {
    std::string s;
    for (auto& l : lines) s += l + "\n";
    return s;
  }
};

// Tests change single fields after this call, for example the password, the host for a proxy, or a
// shorter timeout.
void PointAt(TNMFTP& ftp, const TestFtpServer& server, int timeoutMs = 5000) {
  ftp.Host = "127.0.0.1";
  ftp.Port = server.Port();
  ftp.UserID = TestFtpServer::kUser;
  ftp.Password = TestFtpServer::kPassword;
  ftp.Timeout = timeoutMs;
}

// i * 7919 mod 256 steps through all 256 byte values every 256 bytes, because 7919 is odd. Any
// change to a byte in transfer therefore shows up when the stored file is compared.
std::string Binary() {
  std::string s;
  for (unsigned i = 0; i < 300000; ++i) s += static_cast<char>((i * 7919u) % 256u);
  s += "\r\n\n\r\0\x1a";
  return s;
}

class FtpClientModes : public ::testing::TestWithParam<bool> {};

// The parameter is true for passive mode. Binary mode must be sent as TYPE L 8, and ASCII as TYPE
// A.
TEST_P(FtpClientModes, StoresAFileUnchangedWithTheExactCommands) {
  const bool passive = GetParam();
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir local;
  const std::string content = Binary();
  WriteFile(local.Path() / "bild.jpg", content);

  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Passive = passive;
  ftp.Connect();
  EXPECT_TRUE(ftp.Connected());
  ftp.MakeDirectory("shop");
  ftp.ChangeDir("shop");
  ftp.Mode(TTransferType::Binary);
  ftp.Upload((local.Path() / "bild.jpg").string(), "bild.jpg");
  ftp.Mode(TTransferType::Ascii);
  ftp.Disconnect();
  EXPECT_FALSE(ftp.Connected());

  EXPECT_EQ(ReadFile(server.Root() / "shop" / "bild.jpg"), content);
  auto cmds = server.Commands();
  // Exactly nine commands are expected, so an extra TYPE, NOOP or a second data command fails the
  // test.
  ASSERT_EQ(cmds.size(), 9u);
  EXPECT_EQ(cmds[0], "USER shop");
  EXPECT_EQ(cmds[1], "PASS geheim-123");
  EXPECT_EQ(cmds[2], "MKD shop");
  EXPECT_EQ(cmds[3], "CWD shop");
  EXPECT_EQ(cmds[4], "TYPE L 8");
  if (passive) {
    EXPECT_EQ(cmds[5], "PASV");
  } else {
    // In active mode only the address part of PORT is fixed; the port bytes differ from run to
    // run.
    EXPECT_THAT(cmds[5], ::testing::StartsWith("PORT 127,0,0,1,"));
  }
  EXPECT_EQ(cmds[6], "STOR bild.jpg");
  EXPECT_EQ(cmds[7], "TYPE A");
  EXPECT_EQ(cmds[8], "QUIT");
}

INSTANTIATE_TEST_SUITE_P(PassiveAndActive, FtpClientModes, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// A 550 reply raises an EFtpError that carries the code and the reply text but is not fatal. The
// MKD and CWD that follow show that the connection still works.
TEST(FtpClient, ReplyFrom400To599RaisesWithTheReplyAndKeepsTheConnection) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Connect();
  try {
    ftp.ChangeDir("missing");
    FAIL() << "CWD into a missing folder must raise";
  } catch (const EFtpError& e) {
    EXPECT_EQ(e.Code(), 550);
    EXPECT_THAT(e.what(), ::testing::StartsWith("550 "));
    EXPECT_FALSE(e.Fatal());
  }
  EXPECT_TRUE(ftp.Connected());
  ftp.MakeDirectory("missing");
  ftp.ChangeDir("missing");
  ftp.Disconnect();
}

// The banner's inner lines begin with digits ("220x", "221 "), yet the reply only ends at its
// proper last line. The CWD is answered with 250 and not with a leftover banner line.
TEST(FtpClient, ReadsMultiLineRepliesToTheirEnd) {
  // Inner lines that start with digits, even another code, do not end the reply.
  TestFtpServer server({"--banner",
                        "Welcome\\n220x inside\\n221 not the end\\nlast line of a greeting long enough to be sent as a "
                        "multi-line reply"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Connect();
  ftp.ChangeDir("/");
  EXPECT_EQ(ftp.ReplyNumber(), 250);
  ftp.Disconnect();
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS geheim-123", "CWD /", "QUIT"));
}

// With ReportLevel 1 the PASS command appears in the status text as "PASS ********". The server
// still receives the real password, but neither the log nor the exception text shows it.
TEST(FtpClient, WrongPasswordFailsTheConnectAndNeverShowsThePassword) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TNMFTP ftp;
  Events ev;
  PointAt(ftp, server);
  ftp.Password = "falsch-789";
  ftp.ReportLevel = 1;  // every command and reply as status text
  ev.Wire(ftp);
  try {
    ftp.Connect();
    FAIL() << "a wrong password must fail the connect";
  } catch (const EFtpError& e) {
    EXPECT_EQ(e.Code(), 530);
    EXPECT_THAT(e.what(), Not(HasSubstr("falsch-789")));
  }
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(ev.connectionFailed, 1);
  EXPECT_EQ(ev.authFailed, 1);
  EXPECT_THAT(ev.All(), HasSubstr("PASS ********"));
  EXPECT_THAT(ev.All(), Not(HasSubstr("falsch-789")));
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS falsch-789"));
}

// The proxy's own USER and PASS are sent first, then the shop user as user@host. Port 1 is never
// dialled, because the connection goes to ProxyPort.
TEST(FtpClient, ProxyLogInSendsTheProxyCredentialsFirst) {
  TestFtpServer server({"--proxy-user", "pxuser", "--proxy-pass", "px-secret", "--proxy-host", "ftp.example.com"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Host = "ftp.example.com";  // reached through the proxy only
  ftp.Port = 1;
  ftp.Proxy = "127.0.0.1";
  ftp.ProxyPort = server.Port();
  ftp.FWAuthenticate = true;
  ftp.FWUserID = "pxuser";
  ftp.FWPassword = "px-secret";
  ftp.Connect();
  ftp.ChangeDir("/");
  ftp.Disconnect();
  EXPECT_THAT(server.Commands(), ElementsAre("USER pxuser", "PASS px-secret", "USER shop@ftp.example.com",
                                             "PASS geheim-123", "CWD /", "QUIT"));
}

// A refused proxy password stops the log-in before the shop user is sent, and it counts as a
// failed connection.
TEST(FtpClient, RefusedProxyLogInIsAFailedConnection) {
  TestFtpServer server({"--proxy-user", "pxuser", "--proxy-pass", "px-secret", "--proxy-host", "h"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TNMFTP ftp;
  Events ev;
  PointAt(ftp, server);
  ev.Wire(ftp);
  ftp.Host = "h";
  ftp.Proxy = "127.0.0.1";
  ftp.ProxyPort = server.Port();
  ftp.FWAuthenticate = true;
  ftp.FWUserID = "pxuser";
  ftp.FWPassword = "wrong-proxy-pw";
  EXPECT_THROW(ftp.Connect(), EFtpError);
  EXPECT_EQ(ev.connectionFailed, 1);
  EXPECT_THAT(server.Commands(), ElementsAre("USER pxuser", "PASS wrong-proxy-pw"));
}

TEST(FtpClient, NoServerRaisesTheErrorAndConnectionFailedEvents) {
  TNMFTP ftp;
  Events ev;
  ev.Wire(ftp);
  ftp.Host = "127.0.0.1";
  {
    // When the server leaves this scope its port is free again, so the connect gets ECONNREFUSED.
    // The first error line starts with that errno number.
    TestFtpServer server;  // take a free port, then let it go
    ASSERT_TRUE(server.Running()) << server.Error();
    ftp.Port = server.Port();
  }
  ftp.Timeout = 2000;
  EXPECT_THROW(ftp.Connect(), EFtpError);
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(ev.connectionFailed, 1);
  ASSERT_FALSE(ev.lines.empty());
  EXPECT_THAT(ev.lines[0], ::testing::StartsWith(std::to_string(ECONNREFUSED) + ": "));
}

TEST(FtpClient, AReplyCodeMustBeThreeDigitsAndABlankOrDash) {
  // A code that runs on, or lacks its separator, is no reply: the log-in fails with
  // the reason instead of being taken as 230.
  for (const std::string bad : {"2300000000000000000 ok", "230ok", "230", "23 ok", "230\tok"}) {
    // Each malformed PASS reply must fail the log-in as a fatal error, and the last event line
    // must hold the bad reply in the form FtpVisibleName gives it.
    TestFtpServer server({"--reply", "PASS=" + bad});
    ASSERT_TRUE(server.Running()) << server.Error();
    TNMFTP ftp;
    Events ev;
    PointAt(ftp, server);
    ev.Wire(ftp);
    try {
      ftp.Connect();
      FAIL() << bad << " was taken as a reply";
    } catch (const EFtpError& e) {
      EXPECT_TRUE(e.Fatal()) << bad;
      EXPECT_THAT(e.what(), HasSubstr("no valid reply")) << bad;
    }
    EXPECT_FALSE(ftp.Connected()) << bad;
    EXPECT_EQ(ev.connectionFailed, 1) << bad;
    ASSERT_FALSE(ev.lines.empty()) << bad;
    EXPECT_THAT(ev.lines.back(), HasSubstr(FtpVisibleName(bad))) << bad;
    EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS geheim-123")) << bad;
  }
}

TEST(FtpClient, ServerThatStopsAnsweringTimesOutAndDropsTheConnection) {
  TestFtpServer server({"--hang-on", "STOR"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir local;
  WriteFile(local.Path() / "a.html", "<html></html>");
  TNMFTP ftp;
  Events ev;
  PointAt(ftp, server);
  ev.Wire(ftp);
  ftp.Passive = true;
  ftp.Connect();
  // The short timeout is set after Connect, so the log-in still has 5 s. OnIdle keeps firing while
  // the client waits, and after the time-out any further command raises because the connection is
  // gone.
  ftp.Timeout = 300;
  try {
    ftp.Upload((local.Path() / "a.html").string(), "a.html");
    FAIL() << "a silent server must time out";
  } catch (const EFtpError& e) {
    EXPECT_TRUE(e.Fatal());
    EXPECT_THAT(e.what(), HasSubstr("did not answer within"));
  }
  EXPECT_FALSE(ftp.Connected());
  EXPECT_GT(ev.idle, 0);  // the caller's windows were kept alive meanwhile
  EXPECT_THROW(ftp.ChangeDir("/"), EFtpError);
}

// Names holding CR, LF or NUL raise before anything is sent. The server's list shows none of them,
// and the connection stays open.
TEST(FtpClient, NamesWithLineBreaksOrNulAreNeverSent) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir local;
  WriteFile(local.Path() / "a.txt", "x");
  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Connect();
  for (const std::string bad : {std::string("x\r\nDELE a.txt"), std::string("x\nDELE a"), std::string("x\0y", 3)}) {
    EXPECT_THROW(ftp.ChangeDir(bad), EFtpError);
    EXPECT_THROW(ftp.MakeDirectory(bad), EFtpError);
    EXPECT_THROW(ftp.Upload((local.Path() / "a.txt").string(), bad), EFtpError);
  }
  EXPECT_TRUE(ftp.Connected());
  ftp.ChangeDir("/");
  ftp.Disconnect();
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS geheim-123", "CWD /", "QUIT"));
}

// The data connection has to go to the control connection's host; the unreachable announced
// address must be ignored.
TEST(FtpClient, PassiveDataGoesToTheServerItselfNotToTheAnnouncedAddress) {
  // The server announces an unreachable address; following it would hang.
  TestFtpServer server({"--masquerade", "10.255.255.1"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir local;
  WriteFile(local.Path() / "a.txt", "hello");
  TNMFTP ftp;
  PointAt(ftp, server, 2000);
  ftp.Passive = true;
  ftp.Connect();
  ftp.Upload((local.Path() / "a.txt").string(), "a.txt");
  ftp.Disconnect();
  EXPECT_EQ(ReadFile(server.Root() / "a.txt"), "hello");
}

TEST(FtpClient, ActiveDataFromAnotherAddressIsRefused) {
  TestFtpServer server({"--active-from", "127.0.0.2"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir local;
  WriteFile(local.Path() / "a.txt", "hello");
  TNMFTP ftp;
  Events ev;
  PointAt(ftp, server);
  ev.Wire(ftp);
  ftp.ReportLevel = 1;
  ftp.Connect();
  ftp.Timeout = 500;
  EXPECT_THROW(ftp.Upload((local.Path() / "a.txt").string(), "a.txt"), EFtpError);
  EXPECT_THAT(ev.All(), HasSubstr("Refused a data connection from 127.0.0.2"));
  EXPECT_NE(ReadFile(server.Root() / "a.txt"), "hello");
}

// A missing local file raises before PASV, PORT or STOR is sent. Abort with no transfer running
// sends nothing, so the list holds just the log-in and QUIT.
TEST(FtpClient, MissingLocalFileRaisesBeforeAnyDataCommand) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Connect();
  EXPECT_THROW(ftp.Upload("/nonexistent/file.txt", "file.txt"), EFtpError);
  EXPECT_TRUE(ftp.Connected());
  ftp.Abort();  // nothing running: no command
  ftp.Disconnect();
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS geheim-123", "QUIT"));
}

// A folder chosen for the upload may hold a FIFO: opening one waits for a writer for
// ever, and the upload stood still with it.
TEST(FtpClient, AFifoIsRefusedAsNoRegularFileWithoutWaitingForAWriter) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  // The FIFO lies beside the served root, not inside it.
  const std::string fifo = (server.Root().parent_path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TNMFTP ftp;
  PointAt(ftp, server);
  ftp.Connect();
  {
    // The upload runs inside the watchdog's scope.
    TWatchdog dog("the upload of a FIFO");
    try {
      ftp.Upload(fifo, "pipe");
      ADD_FAILURE() << "no error";
    } catch (const EFtpError& e) {
      EXPECT_THAT(e.what(), HasSubstr("not a regular file"));
    }
  }
  EXPECT_TRUE(ftp.Connected());
  ftp.Disconnect();
  ::unlink(fifo.c_str());
  EXPECT_THAT(server.Commands(), ElementsAre("USER shop", "PASS geheim-123", "QUIT"));
}

}  // namespace
