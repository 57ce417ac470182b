// The FTP upload: sends one local folder with all its sub-folders to the shop
// owner's web server. Logic only; the log window and the main window plug in
// through the hooks of TFtpUpload.
#pragma once

#include "files/ftw.h"
#include "publishing/ftpclient.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The local folder the upload sends; ends with "/". Set by the menu "Hochladen".
extern std::string UploadSourceDir;
// Set by the log window's "Abbrechen"; cleared before the first file, tested before each.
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
  // The longest wait for the server in any one step.
  int TimeoutMs = 30000;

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

  // Fills LocalFiles and RemoteDirs from UploadSourceDir and the `Directory` setting,
  // writing the marker files "log.txt" into every sub-folder (its path in the shop).
  void ListFiles(const std::string& directory);
  // The upload of UploadSourceDir with the given settings and proxy port text.
  // Ends with "Upload beendet." in every case after the log window has opened; when
  // a file could not be sent, the log stays open, counts them in its last line, and
  // the closing box (a warning then) says that the upload is incomplete. The
  // failures that end it early (a start folder that cannot be entered, a lost
  // connection, ...) are raised afterwards for the application's error box.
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
  void Transfer(const TFtpSettings& settings);

  // Logs why a step failed unless the client's events have said it already.
  void LogReason(const std::exception& e, int reasonsBefore);

  TFtw ftpftw;
  std::string FtpWalkMode;  // "getdirs" or "allfiles"
  int reasons_ = 0;         // lines of the error and authentication events so far
  int failedFiles_ = 0;     // files of this upload that were not sent
};

// The menu "Hochladen": checks the settings (kMsgFtpHostMissing, kMsgFtpPortMissing),
// asks kMsgBuildAndUpload and then either builds the shop into projectDir + "upload/" (buildAndUpload, whose
// run hands over to the upload when it ends) or lets the user choose a folder and
// uploads it (upload). postAll runs first.
void UploadMenu(const std::string& projectDir, const std::function<void()>& postAll,
                const std::function<TFtpSettings()>& readSettings, const std::function<void()>& buildAndUpload,
                const std::function<void()>& upload);
