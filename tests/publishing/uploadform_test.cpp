/*
 * Tests the upload window that TUploadUi shows while it sends a folder to a local TestFtpServer.
 * Each test writes files into a temporary folder, points UploadSourceDir at it and swaps
 * ReadSettings so the upload targets the test server, then calls UploadSourceFolder, which returns
 * only once the upload has ended. Watch chains a hook onto Upload.OnLog that records the state of
 * both windows at each log line and can click "Abbrechen" at a chosen line. Afterwards the tests
 * check the server's commands and files, the form's log text, the message boxes recorded by the
 * fake UI port, and that the global UploadForm reads null once a closed form's deferred deletion
 * has run.
 */
#include "publishing/ui/uploadform.h"

#include "tests/support/fakeuiport.h"
#include "common/settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "upload_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Snapshot filled in by Watch's hook at every log line, so after the run it holds the values seen
// at the last line; maximum stays -1 if no line was logged.
struct Observed {
  bool mainDisabled = false, formUsable = false, stayOnTop = false;
  int maximum = -1;
};

class UploadWindow : public ::testing::Test {
 protected:
  // The upload of a folder holding index.htm and bild.jpg to server.
  static void TwoFilesFor(TUploadUi& upload, const TestFtpServer& server, const TempDir& dir) {
    WriteFile(dir.Path() / "index.htm", "i");
    WriteFile(dir.Path() / "bild.jpg", "b");
    // UploadSourceDir is global state read by the upload, so it must be set before
    // UploadSourceFolder is called.
    UploadSourceDir = dir.Dir();
    // The lambda captures server by reference, so the server must outlive the upload call.
    upload.ReadSettings = [&server] { return SettingsFor(server); };
  }
  // The upload of a folder holding f0.jpg ... f9.jpg to server.
  static void TenFilesFor(TUploadUi& upload, const TestFtpServer& server, const TempDir& dir) {
    for (int i = 0; i < 10; ++i) WriteFile(dir.Path() / ("f" + std::to_string(i) + ".jpg"), "x");
    UploadSourceDir = dir.Dir();
    upload.ReadSettings = [&server] { return SettingsFor(server); };
  }
  // Watches the windows at every log line; clicks "Abbrechen" at the given line.
  void Watch(TUploadUi& upload, QMainWindow& main, Observed& seen, const std::string& cancelAt = {}) {
    // Keeps the earlier OnLog handler so the form still receives each line; the new hook calls it
    // first, so the snapshot already includes that line.
    auto log = upload.Upload.OnLog;
    upload.Upload.OnLog = [&, log, cancelAt](const std::string& line) {
      log(line);
      // An ASSERT inside the lambda only returns from the hook, not from the test.
      ASSERT_TRUE(UploadForm);
      seen.mainDisabled = !main.isEnabled();
      seen.formUsable = UploadForm->isEnabled() && UploadForm->CancelButton->isEnabled() && UploadForm->isVisible();
      seen.stayOnTop = UploadForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      seen.maximum = UploadForm->Progress->maximum();
      // The click happens inside the log callback, during the upload. With cancelAt "Lade hoch:
      // f2.jpg. Datei 3 von 10.", three STOR commands reach the server, so the file in progress
      // still finishes.
      if (line == cancelAt) UploadForm->CancelButton->click();
    };
  }
  // Members are constructed in declaration order, so App runs EnsureApp before the QMainWindow
  // member is created.
  struct App {
    App() { EnsureApp(); }
  } app_;  // before any widget
  // Fake UI port that records message boxes; tests count them by TMsgDlgType.
  TFakeUiPort ui;
  QMainWindow main;
};

TEST_F(UploadWindow, ShowsTheLogWhileTheMainWindowIsDisabledAndGoesAwayAtTheEnd) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  TUploadUi upload(&main);
  TwoFilesFor(upload, server, dir);
  Observed seen;
  Watch(upload, main, seen);
  upload.UploadSourceFolder();
  EXPECT_TRUE(seen.mainDisabled);
  EXPECT_TRUE(seen.formUsable);
  EXPECT_TRUE(seen.stayOnTop);
  // The progress maximum is the file count: two files give 2.
  EXPECT_EQ(seen.maximum, 2);
  EXPECT_TRUE(main.isEnabled());
  EXPECT_FALSE(UploadForm);  // freed before "Upload beendet."
  // A complete upload ends with exactly one information box.
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Information).size(), 1u);
  EXPECT_EQ(ReadFile(server.Root() / "bild.jpg"), "b");
}

TEST_F(UploadWindow, AbbrechenSkipsTheFilesNotYetStarted) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  TUploadUi upload(&main);
  TenFilesFor(upload, server, dir);
  Observed seen;
  Watch(upload, main, seen, "Lade hoch: f2.jpg. Datei 3 von 10.");
  upload.UploadSourceFolder();
  auto cmds = server.Commands();
  EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& c) { return c.rfind("STOR", 0) == 0; }), 3);
  // After the cancel the session still ends with QUIT.
  EXPECT_EQ(cmds.back(), "QUIT");
  EXPECT_TRUE(main.isEnabled());
}

TEST_F(UploadWindow, FailedConnectLeavesTheLogOpenWithoutThePassword) {
  TestFtpServer server;
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  UploadSourceDir = dir.Dir();
  TUploadUi upload(&main);
  // With this password the connect fails, as the expected log text below shows; the test also
  // checks that the password never reaches the log.
  upload.ReadSettings = [&] {
    TFtpSettings s = SettingsFor(server);
    s.Password = "streng-geheim";
    return s;
  };
  upload.UploadSourceFolder();
  ASSERT_TRUE(UploadForm);
  const std::string text = UploadForm->LogView->toPlainText().toStdString();
  EXPECT_THAT(text, HasSubstr("Verbindung konnte nicht hergestellt werden.\nFehler beim hochladen"));
  EXPECT_THAT(text, Not(HasSubstr("streng-geheim")));
  EXPECT_TRUE(main.isEnabled());
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Information).size(), 1u);
  UploadForm->close();  // the user closes it: released
  // Closing only schedules the deletion; sending the posted DeferredDelete events runs it, after
  // which UploadForm reads null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(UploadForm);
}

TEST_F(UploadWindow, FilesThatWereNotSentKeepTheLogWithTheirReasonsOpen) {
  // The server's passive reply names port 0,0, so no data connection can be opened and both files
  // fail.
  TestFtpServer server({"--reply", "PASV=227 Entering Passive Mode (127,0,0,1,0,0)"});
  ASSERT_TRUE(server.Running()) << server.Error();
  TempDir dir;
  TUploadUi upload(&main);
  TwoFilesFor(upload, server, dir);
  upload.UploadSourceFolder();
  ASSERT_TRUE(UploadForm);
  EXPECT_TRUE(UploadForm->isVisible());
  const std::string text = UploadForm->LogView->toPlainText().toStdString();
  EXPECT_THAT(text, HasSubstr("Fehler beim hochladen: bild.jpg\nThe FTP server sent no usable passive port"));
  EXPECT_THAT(text, ::testing::EndsWith("Nicht hochgeladen: 2 von 2 Dateien."));
  EXPECT_TRUE(main.isEnabled());
  // An incomplete upload gives a warning box and no information box.
  EXPECT_TRUE(ui.Boxes(TMsgDlgType::Information).empty());
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Warning).size(), 1u);
  EXPECT_THAT(ui.Boxes(TMsgDlgType::Warning)[0].text, HasSubstr("Der Upload ist unvollständig."));
  UploadForm->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(UploadForm);
}

// After an upload that did not send every file the window stays with its reasons;
// its button now reads "Schließen" and closes it, and the bar shows what was sent.
TEST_F(UploadWindow, AfterAnIncompleteUploadTheButtonClosesTheWindow) {
  struct Case {
    const char* what;
    std::vector<std::string> server;
    std::string cancelAt;
    int sent;
  };
  // In the first two cases the server options leave one of the two files sent; the third cancels
  // at the connect line, before any file is sent.
  const std::vector<Case> cases = {
      {"refused store", {"--fail-stor", "bild.jpg"}, "", 1},
      {"connection dropped", {"--drop-on", "STOR", "--drop-count", "2"}, "", 1},
      {"cancelled while connecting", {}, "Verbindung wird hergestellt.", 0},
  };
  for (const Case& c : cases) {
    TestFtpServer server(c.server);
    ASSERT_TRUE(server.Running()) << server.Error();
    TempDir dir;
    TUploadUi upload(&main);
    TwoFilesFor(upload, server, dir);
    Observed seen;
    Watch(upload, main, seen, c.cancelAt);
    upload.UploadSourceFolder();
    ASSERT_TRUE(UploadForm) << c.what;
    EXPECT_TRUE(UploadForm->isVisible()) << c.what;
    EXPECT_EQ(UploadForm->CancelButton->text().toStdString(), "Schließen") << c.what;
    EXPECT_TRUE(UploadForm->CancelButton->isEnabled()) << c.what;
    EXPECT_EQ(UploadForm->Progress->maximum(), 2) << c.what;
    EXPECT_EQ(UploadForm->Progress->value(), c.sent) << c.what;
    // Once the upload has ended, the button closes the window instead of cancelling.
    UploadForm->CancelButton->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(UploadForm) << c.what;
    EXPECT_TRUE(main.isEnabled()) << c.what;
  }
}

// While the upload runs its window cannot go away: closing it (or Esc) means
// "Abbrechen", and the window stays to show how the upload ended.
TEST_F(UploadWindow, ClosingTheWindowWhileTheUploadRunsCancelsIt) {
  // Runs the same scenario twice: once closing the form with close(), once with an Escape key
  // press.
  for (const bool escape : {false, true}) {
    TestFtpServer server;
    ASSERT_TRUE(server.Running()) << server.Error();
    TempDir dir;
    TUploadUi upload(&main);
    TenFilesFor(upload, server, dir);
    const auto closeWindow = [escape] {
      if (escape) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers the key press synchronously, inside the log callback.
        QApplication::sendEvent(UploadForm, &esc);
      } else {
        UploadForm->close();
      }
    };
    auto log = upload.Upload.OnLog;
    upload.Upload.OnLog = [&, log](const std::string& line) {
      log(line);
      if (line != "Lade hoch: f2.jpg. Datei 3 von 10.") return;
      closeWindow();
      // Closing during the run only cancels; the window must still be visible.
      EXPECT_TRUE(UploadForm && UploadForm->isVisible());
    };
    upload.UploadSourceFolder();
    auto cmds = server.Commands();
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(), [](auto& c) { return c.rfind("STOR", 0) == 0; }), 3);
    ASSERT_TRUE(UploadForm);
    EXPECT_TRUE(UploadForm->isVisible());
    EXPECT_EQ(UploadForm->CancelButton->text().toStdString(), "Schließen");
    EXPECT_THAT(UploadForm->LogView->toPlainText().toStdString(),
                ::testing::EndsWith("Abgebrochen.\nNicht hochgeladen: 7 von 10 Dateien."));
    closeWindow();  // now it goes
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(UploadForm);
  }
}

// Empty settings have no host: the shop upload posts once through PostAll, shows one error box and
// never creates the form.
TEST_F(UploadWindow, MenuWithoutHostShowsMessage5AndUploadsNothing) {
  TUploadUi upload(&main);
  int posts = 0;
  upload.PostAll = [&] { ++posts; };
  upload.ReadSettings = [] { return TFtpSettings{}; };
  upload.UploadShop();
  EXPECT_EQ(posts, 1);
  ASSERT_EQ(ui.Boxes(TMsgDlgType::Error).size(), 1u);
  EXPECT_EQ(ui.Boxes(TMsgDlgType::Error)[0].text, "Sie müssen ein FTP - Server angeben !");
  EXPECT_FALSE(UploadForm);
}

}  // namespace
