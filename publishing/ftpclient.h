// A small synchronous FTP client: exactly the commands the upload needs, nothing more.
//
// Every operation blocks until the server's reply, but every wait is bounded by
// `Timeout`, and while an operation runs `OnIdle` is called about every 50 ms, so the
// caller can keep its windows alive; `Interrupted` lets it end a wait at once. A
// reply from 400 to 599 raises EFtpError carrying that reply.
// Data connections go only to the control connection's peer (passive) or are
// accepted only from it (active); names holding CR, LF or NUL are never sent;
// passwords never appear in a status or error text.
#pragma once

#include "common/uniquefd.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

class EFtpError : public std::runtime_error {
 public:
  // code: the server's reply code, 0 when there was no reply (socket error,
  // time-out, refused name). fatal: the control connection is gone.
  EFtpError(const std::string& text, int code = 0, bool fatal = false)
      : std::runtime_error(text), code_(code), fatal_(fatal) {}
  int Code() const { return code_; }
  bool Fatal() const { return fatal_; }

 private:
  int code_;
  bool fatal_;
};

// The caller ended a wait through TNMFTP::Interrupted; the connection is closed.
class EFtpInterrupted : public EFtpError {
 public:
  EFtpInterrupted() : EFtpError("The FTP operation was interrupted; the connection was closed.", 0, true) {}
};

enum class TFirewallType { FTUser };         // proxy log-in as "USER user@host"
enum class TTransferType { Ascii, Binary };  // "TYPE A", "TYPE L 8"

// True when a name holds CR, LF or NUL, which would end or split a command line.
bool FtpUnsafeName(const std::string& s);
// The text as it may be shown in messages and logs: CR, LF and NUL written as \r, \n
// and \0, other control characters and bytes that are not UTF-8 as \xHH.
std::string FtpVisibleName(const std::string& s);
// A server's text for a message: visible as above and cut after maxChars characters
// ("..." marks the cut).
std::string FtpShownText(const std::string& s, size_t maxChars = 200);

class TNMFTP {
 public:
  TNMFTP() = default;
  ~TNMFTP();
  TNMFTP(const TNMFTP&) = delete;
  TNMFTP& operator=(const TNMFTP&) = delete;

  // --- settings ---
  std::string Host;
  int Port = 21;
  std::string UserID;
  std::string Password;
  bool Passive = false;
  std::string Proxy;  // empty: connect to Host directly
  int ProxyPort = 0;
  bool FWAuthenticate = false;  // log in at the proxy with FWUserID/FWPassword first
  TFirewallType FirewallType = TFirewallType::FTUser;
  std::string FWUserID;
  std::string FWPassword;
  int ReportLevel = 0;  // 0: no status texts; above: commands sent and replies
  int Timeout = 30000;  // ms; the longest wait for any single step

  // --- events ---
  std::function<void(int errorNumber, const std::string& text)> OnError;  // socket errors
  std::function<void(const std::string& text)> OnStatus;
  std::function<void()> OnConnectionFailed;
  std::function<void(bool& handled)> OnAuthenticationFailed;
  std::function<void()> OnIdle;  // called about every 50 ms while an operation runs
  // Asked right after each OnIdle: true ends the running operation, closes the
  // connection and raises EFtpInterrupted.
  std::function<bool()> Interrupted;

  // --- operations ---
  bool Connected() const { return ctrl_.valid(); }
  void Connect();
  void Disconnect();  // "QUIT", then closes; closes also when the reply fails
  // Stops a data transfer left unfinished and drops its sockets; errors are swallowed.
  void Abort();
  void ChangeDir(const std::string& path);      // "CWD path"
  void MakeDirectory(const std::string& path);  // "MKD path"
  void Mode(TTransferType type);                // "TYPE A" / "TYPE L 8"
  // Sends the local file whole under remoteName in the current remote folder.
  void Upload(const std::string& localFile, const std::string& remoteName);
  // Sends content as the file remoteName in the current remote folder.
  void UploadText(const std::string& content, const std::string& remoteName);

  // The last complete reply's code.
  int ReplyNumber() const { return replyNumber_; }

 private:
  struct Deadline;
  int SendCommand(const std::string& cmd, const std::string& shown);
  int Command(const std::string& verb, const std::string& arg);  // raises on 400-599
  int ReadReply();
  void WriteAll(int fd, const char* data, size_t len, const char* what);
  void WaitFor(int fd, short events, Deadline& d, const char* what);
  // OnIdle when its time has come, then Interrupted.
  void Pulse();
  // STOR remoteName with the bytes that read(buffer, size) gives (0 at the end,
  // -1 with an error text).
  void Store(const std::string& remoteName, const std::function<long(char*, size_t, std::string&)>& read);
  // 0 when connected, else the socket error; a time-out raises.
  int ConnectSocket(int fd, const struct sockaddr* addr, unsigned addrLen, const char* what);
  int ConnectTo(const std::string& host, int port);
  int OpenDataConnection(int& listener);
  int AcceptData(int listener);
  void LogIn(const std::string& user, const std::string& pass, bool& authFailed);
  [[noreturn]] void Lost(const std::string& text, int err = ETIMEDOUT);
  [[noreturn]] void SocketError(int err, const std::string& what);
  std::string Scrub(std::string text) const;
  std::string ShownReply() const;  // the last reply for a message or log line
  void Status(const std::string& text);
  void CloseControl();
  static void CheckName(const std::string& name);

  UniqueFd ctrl_;  // the control connection
  bool transferOpen_ = false;
  std::string inbuf_;
  std::string lastReply_;
  int replyNumber_ = 0;
  std::chrono::steady_clock::time_point lastIdle_{};
};
