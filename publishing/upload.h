// The FTP upload: sends one local folder with all its sub-folders to the shop
// owner's web server. Logic only; the log window and the main window plug in
// through the hooks of TFtpUpload.
#pragma once

#include "files/ftw.h"
#include "publishing/ftpclient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The local folder the upload sends; ends with "/". Set by the menu "Hochladen".
extern std::string UploadSourceDir;
// Set by the log window's "Abbrechen"; cleared when an upload starts, tested before
// every step and while the server is waited for.
extern bool UploadCancelled;

// The record of the `ftp` table.
struct TFtpSettings {
  std::string Host;
  std::optional<std::int64_t> Port;  // no value: the field is empty
  std::string Username;
  std::string Password;
  std::string Proxy;
  std::string Proxyusername;
  std::string Proxypassword;
  bool Passiv = false;
  std::string Directory;
};

// The message that stops the menu "Hochladen" before anything happens: 5 without a
// host, 6 without a port; 0 when the settings may be used.
int MissingFtpSettingMessage(const TFtpSettings& s);
// The proxy port setting as a number; 21 when it is not a valid integer.
int ProxyPortNumber(const std::string& text);
// The remote folder every remote path starts with ("" or ending in "/").
std::string RemotePrefix(const std::string& directory);
// The start folder: "/" or "/a/b/".
std::string StartFolder(const std::string& directory);
// "TYPE A" for text files by extension (".HTML", ".CSS", ...), else "TYPE L 8".
TTransferType TransferTypeFor(const std::string& fileName);

class TFtpUpload {
 public:
  TFtpUpload();

  // Kept between uploads: a connection left open by a failed upload is closed when
  // the next one starts.
  TNMFTP Ftp;
  // Full local path of every file to send, in sending order, and its remote folder.
  std::vector<std::string> LocalFiles;
  std::vector<std::string> RemoteDirs;
  // The marker files among LocalFiles: local path, and the text sent for it. They
  // exist only on the server; the local folder is never written to.
  std::map<std::string, std::string> Markers;
  // The longest wait for the server in any one step.
  int TimeoutMs = 30000;
  // After "Abbrechen", how long the step under way may still take to end by itself
  // (a file being sent is finished) before the connection is cut.
  int CancelGraceMs = 2000;

  // --- hooks to the windows ---
  // A line for the log window.
  std::function<void(const std::string&)> OnLog;
  // The log window opens and the main window is disabled (step 4); the number of files.
  std::function<void(int fileCount)> OnStart;
  std::function<void(int position)> OnProgress;
  // Before "Upload beendet.": the main window is enabled again; freeLog is true after
  // a normal end, when the log window goes away.
  std::function<void(bool freeLog)> OnFinish;
  // Lets pending window messages run (the log repaints, "Abbrechen" is noticed).
  std::function<void()> ProcessMessages;

  // Fills LocalFiles, RemoteDirs and Markers from UploadSourceDir and the
  // `Directory` setting. Every sub-folder gets a marker "log.txt" holding its path in
  // the shop, so that it holds a file and is created on the server; a folder that
  // has a "log.txt" of its own (in any case) sends that one instead.
  void ListFiles(const std::string& directory);
  // The upload of UploadSourceDir with the given settings and proxy port text.
  // Ends with "Upload beendet." in every case after the log window has opened. When
  // a file was not sent (refused, the connection lost, a step that ended the upload,
  // "Abbrechen"), the log stays open with the reasons, its last line counts the
  // files not sent, and the closing box (a warning then) says that the upload is
  // incomplete. Only errors outside the FTP steps are raised afterwards, for the
  // application's error box.
  void SendFolder(const TFtpSettings& settings, const std::string& proxyPort);

  // The FTP client's event handlers: each adds one line to the log.
  void FtpError(int errorNumber, const std::string& text);
  void FtpStatus(const std::string& text);
  void FtpConnectionFailed();
  void FtpAuthenticationFailed(bool& handled);

 private:
  bool ftpftwProcessFile(const std::string& Path, const TSearchRec& Info);
  void Log(const std::string& line);
  void Idle();
  // Asked by the client while it waits: true once a cancel has had its grace.
  bool CancelDue();
  // Everything after the log-in; false when a failure or "Abbrechen" ended it early.
  bool Transfer(const TFtpSettings& settings);
  void TransferSteps(const TFtpSettings& settings);
  // One step whose failure ends the upload: failLine (when given) and the reason go
  // to the log before the error goes on.
  void Step(const std::string& failLine, const std::function<void()>& step);
  // The last lines, the window's state and the closing box.
  void Finish(bool complete);

  // Logs why a step failed unless the client's events have said it already.
  void LogReason(const std::exception& e, int reasonsBefore);

  TFtw ftpftw;
  std::vector<std::string> folders_;  // every sub-folder met by the walk
  std::set<std::string> ownLogs_;     // folders holding a file "log.txt" of their own
  int reasons_ = 0;                   // lines of the error and authentication events so far
  int sent_ = 0;                      // files of this upload that reached the server
  std::optional<std::chrono::steady_clock::time_point> cancelSeen_;
};

// The menu "Hochladen": checks the settings (kMsgFtpHostMissing, kMsgFtpPortMissing),
// asks kMsgBuildAndUpload and then either builds the shop into projectDir + "upload/" (buildAndUpload, whose
// run hands over to the upload when it ends) or lets the user choose a folder and
// uploads it (upload). postAll runs first.
void UploadMenu(const std::string& projectDir, const std::function<void()>& postAll,
                const std::function<TFtpSettings()>& readSettings, const std::function<void()>& buildAndUpload,
                const std::function<void()>& upload);
