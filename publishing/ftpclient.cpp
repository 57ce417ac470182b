/*
 * Speaks FTP over non-blocking sockets, waiting with poll in 50 ms slices so OnIdle runs and
 * Interrupted can end any wait. Connect connects, reads the greeting and logs in through LogIn.
 * Later commands go through SendCommand, which writes a line and reads the whole reply into
 * lastReply_, keeping bytes past it in inbuf_. Store, used by Upload and UploadText, opens a
 * passive or active data connection, sends STOR, streams the source and reads the final reply,
 * while transferOpen_ tells Abort a transfer runs. A lost connection closes the control socket,
 * reports through OnError and throws EFtpError; status texts and such messages pass Scrub, which
 * masks passwords.
 */
#include "publishing/ftpclient.h"

#include "common/uniquefd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Length of a poll slice and the least time between two Pulse callbacks.
constexpr int kIdleSliceMs = 50;
// Most bytes buffered without a line end; beyond it the connection is dropped.
constexpr size_t kMaxReply = 64 * 1024;

// Sockets are made non-blocking so waits happen in WaitFor, where time-out and interruption are
// checked.
void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Command lines go out at once instead of being held back for more data.
void NoDelay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Empty text for a family other than IPv4 or IPv6.
std::string AddressText(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET)
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
  return buf;
}

// Only the address counts, not the port: the server's data connection comes from a different port
// than its control connection.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
  return false;
}

int PortOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

void SetPort(sockaddr_storage& a, int port) {
  if (a.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in&>(a).sin_port = htons(static_cast<uint16_t>(port));
  else
    reinterpret_cast<sockaddr_in6&>(a).sin6_port = htons(static_cast<uint16_t>(port));
}

socklen_t LengthOf(const sockaddr_storage& a) {
  return a.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// The numbers of a reply such as "227 Entering Passive Mode (127,0,0,1,200,14)".
std::vector<int> NumbersAfterCode(const std::string& reply) {
  // Starts at index 3, past the reply code, so "227" is not taken as a number; at most six numbers
  // are read.
  std::vector<int> nums;
  size_t i = 3;
  while (i < reply.size() && nums.size() < 6) {
    if (std::isdigit(static_cast<unsigned char>(reply[i]))) {
      int v = 0;
      // The v < 100000 stop keeps a long digit run from overflowing; the rest becomes the next
      // number, so "1234567" gives 123456 and 7.
      while (i < reply.size() && std::isdigit(static_cast<unsigned char>(reply[i])) && v < 100000)
        v = v * 10 + (reply[i++] - '0');
      nums.push_back(v);
    } else {
      ++i;
    }
  }
  return nums;
}

}  // namespace

// The explicit length 3 keeps the NUL in the set, which a plain literal would end before. A CR or
// LF would end a command line and start another.
bool FtpUnsafeName(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

namespace {

// Length of the UTF-8 sequence that starts at s[i]; 0 when it is not one (also for
// the C1 control characters U+0080 to U+009F).
size_t Utf8Length(const std::string& s, size_t i) {
  // Past the end b gives 0, which fails every continuation test, so a sequence cut off at the end
  // counts as none.
  const auto b = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned c = b(i);
  const auto cont = [&](size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(k) >= lo && b(k) <= hi; };
  // Example: "é" is C3 A9 and gives 2, while C2 85 (U+0085) gives 0, since after C2 only A0 to BF
  // pass. Leads C0 and C1, and E0 or F0 with a low second byte, would be overlong forms.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1, c == 0xC2 ? 0xA0 : 0x80) ? 2 : 0;
  if (c == 0xE0) return cont(i + 1, 0xA0) && cont(i + 2) ? 3 : 0;
  // ED with A0 or more would encode a UTF-16 surrogate; F4 with 90 or more, a value beyond
  // U+10FFFF.
  if (c == 0xED) return cont(i + 1, 0x80, 0x9F) && cont(i + 2) ? 3 : 0;
  if (c >= 0xE1 && c <= 0xEF) return cont(i + 1) && cont(i + 2) ? 3 : 0;
  if (c == 0xF0) return cont(i + 1, 0x90) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  if (c == 0xF4) return cont(i + 1, 0x80, 0x8F) && cont(i + 2) && cont(i + 3) ? 4 : 0;
  return 0;
}

}  // namespace

// Example: "a\tb" gives "a\x09b", and a lone 0xFF byte gives "\xFF"; printable ASCII and valid
// UTF-8 pass unchanged.
std::string FtpVisibleName(const std::string& s) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\0')
      out += "\\0";
    else if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else if (size_t n = c >= 0x80 ? Utf8Length(s, i) : 0) {
      out.append(s, i, n);
      i += n;
      continue;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    ++i;
  }
  return out;
}

// Counts characters of the escaped text, one per ASCII byte or UTF-8 sequence. Example: maxChars 3
// turns "abcdef" into "abc...", while "abc" comes back whole.
std::string FtpShownText(const std::string& s, size_t maxChars) {
  std::string v = FtpVisibleName(s);
  size_t chars = 0;
  for (size_t i = 0; i < v.size(); ++chars) {
    if (chars == maxChars) return v.substr(0, i) + "...";
    const auto c = static_cast<unsigned char>(v[i]);
    // v holds only ASCII and complete UTF-8 sequences, so Utf8Length is never 0 here and the loop
    // always advances.
    i += c < 0x80 ? 1 : Utf8Length(v, i);
  }
  return v;
}

// timeoutMs serves only the time-out message.
struct TNMFTP::Deadline {
  std::chrono::steady_clock::time_point end;
  int timeoutMs;
  explicit Deadline(int ms) : end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)), timeoutMs(ms) {}
  // Clamped at 0, so a passed deadline gives poll a zero slice instead of a negative one, which
  // poll takes as waiting without end.
  int Remaining() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }
};

TNMFTP::~TNMFTP() { CloseControl(); }

// Buffered reply bytes belong to the closed connection and are dropped with it.
void TNMFTP::CloseControl() {
  ctrl_.reset();
  transferOpen_ = false;
  inbuf_.clear();
}

// Example: with Password "abc", "PASS abc abc" becomes "PASS ******** ********". The search
// resumes 8 bytes past a match, just behind the inserted stars.
std::string TNMFTP::Scrub(std::string text) const {
  for (const std::string* secret : {&Password, &FWPassword}) {
    if (secret->size() < 3) continue;  // too short to tell from ordinary text
    for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 8))
      text.replace(at, secret->size(), "********");
  }
  return text;
}

std::string TNMFTP::ShownReply() const { return FtpShownText(Scrub(lastReply_)); }

// Nothing is reported at ReportLevel 0 or without OnStatus.
void TNMFTP::Status(const std::string& text) {
  if (ReportLevel > 0 && OnStatus) OnStatus(Scrub(text));
}

void TNMFTP::Lost(const std::string& text, int err) {
  // Closed first, so OnError and the catcher find the client disconnected.
  CloseControl();
  const std::string msg = Scrub(text);
  if (OnError) OnError(err, msg);
  throw EFtpError(msg, 0, true);
}

void TNMFTP::SocketError(int err, const std::string& what) {
  CloseControl();
  const std::string msg = Scrub(what + ": " + std::strerror(err));
  if (OnError) OnError(err, msg);
  throw EFtpError(msg, 0, true);
}

// Keeps a CR or LF in a name from ending the command line and starting a second command.
void TNMFTP::CheckName(const std::string& name) {
  if (FtpUnsafeName(name))
    throw EFtpError("Refused to send \"" + FtpVisibleName(name) + "\": the name holds a CR, LF or NUL character.");
}

// Runs the callbacks at most once per 50 ms, however often WaitFor and the Store loop call it.
void TNMFTP::Pulse() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastIdle_ < std::chrono::milliseconds(kIdleSliceMs)) return;
  lastIdle_ = now;
  if (OnIdle) OnIdle();
  if (Interrupted && Interrupted()) {
    // A reply or transfer cut off in the middle leaves the connection unusable.
    CloseControl();
    throw EFtpInterrupted();
  }
}

// Polls in slices of at most 50 ms, pulsing after each. The deadline is the caller's, so repeated
// waits count toward one end.
void TNMFTP::WaitFor(int fd, short events, Deadline& d, const char* what) {
  for (;;) {
    pollfd p{fd, events, 0};
    int slice = std::min(kIdleSliceMs, d.Remaining());
    int n = ::poll(&p, 1, slice);
    // EINTR only repeats the poll; any other poll error closes the connection and throws.
    if (n < 0 && errno != EINTR) SocketError(errno, std::string("Waiting for ") + what);
    // Also when the socket is ready at once: a fast transfer of a big file must not
    // hold the windows (and "Abbrechen") until it ends.
    Pulse();
    if (n > 0) return;  // ready, or an error the following call reports
    // Example: a Timeout of 30000 reads "30 s", and 2500 reads "2500 ms".
    if (d.Remaining() == 0)
      Lost("The FTP server did not answer within " +
           (d.timeoutMs % 1000 == 0 ? std::to_string(d.timeoutMs / 1000) + " s" : std::to_string(d.timeoutMs) + " ms") +
           " (waiting for " + what + "); the connection was closed.");
  }
}

void TNMFTP::WriteAll(int fd, const char* data, size_t len, const char* what) {
  Deadline d(Timeout);
  while (len > 0) {
    // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; errors other than EAGAIN and
    // EINTR throw std::system_error, which callers translate.
    ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
      d = Deadline(Timeout);  // the time-out counts from the last progress
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(fd, POLLOUT, d, what);
    } else if (n < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), what);
    }
  }
}

// Returns 0 or the connect error so ConnectTo can try the next address; only a time-out throws,
// through WaitFor.
int TNMFTP::ConnectSocket(int fd, const sockaddr* addr, unsigned addrLen, const char* what) {
  SetNonBlocking(fd);
  if (::connect(fd, addr, addrLen) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  Deadline d(Timeout);
  WaitFor(fd, POLLOUT, d, what);
  // After POLLOUT, SO_ERROR holds the outcome of the non-blocking connect.
  int err = 0;
  socklen_t len = sizeof err;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
  return err;
}

int TNMFTP::ConnectTo(const std::string& host, int port) {
  if (port < 0 || port > 65535) {
    const std::string msg = "Invalid port " + std::to_string(port) + " for " + host;
    if (OnError) OnError(EINVAL, msg);
    throw EFtpError(msg, 0, true);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res); rc != 0) {
    const std::string msg = "Cannot resolve \"" + FtpVisibleName(host) + "\": " + ::gai_strerror(rc);
    if (OnError) OnError(rc, msg);
    throw EFtpError(msg, 0, true);
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(res, ::freeaddrinfo);
  // Stays ECONNREFUSED when resolving gives no address; otherwise it holds the last failure.
  int lastErr = ECONNREFUSED;
  // Addresses are tried in getaddrinfo's order, and the first that connects is returned.
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    UniqueFd s(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
    if (!s) {
      lastErr = errno;
      continue;
    }
    if (int err = ConnectSocket(s.get(), ai->ai_addr, ai->ai_addrlen, "the connection to the FTP server")) {
      lastErr = err;
      continue;
    }
    NoDelay(s.get());
    return s.release();
  }
  // Reached only when no address connected.
  SocketError(lastErr, "Cannot connect to " + host + ":" + std::to_string(port));
}

// Example: "230-Welcome\r\n230 OK\r\n" takes code 230 from the first line, goes on because of the
// "-", and ends at "230 OK"; lastReply_ becomes "230-Welcome\n230 OK".
int TNMFTP::ReadReply() {
  // One deadline for the whole reply, however many reads it takes.
  Deadline d(Timeout);
  std::vector<std::string> lines;
  std::string code;
  for (;;) {
    size_t eol = inbuf_.find('\n');
    if (eol == std::string::npos) {
      // A line without LF grown past 64 KiB drops the connection before the next read.
      if (inbuf_.size() > kMaxReply) Lost("The FTP server sent an over-long reply; the connection was closed.", EPROTO);
      WaitFor(ctrl_.get(), POLLIN, d, "the server's reply");
      char buf[4096];
      ssize_t n = ::recv(ctrl_.get(), buf, sizeof buf, 0);
      if (n == 0) Lost("The FTP server closed the connection.", ECONNRESET);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        SocketError(errno, "Reading the server's reply");
      }
      inbuf_.append(buf, static_cast<size_t>(n));
      continue;
    }
    std::string line = inbuf_.substr(0, eol);
    inbuf_.erase(0, eol + 1);
    // Accepts a bare LF as well as CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty()) {
      // Three digits and then a blank or "-": "2300000 ok" is no 230.
      const bool digits = std::all_of(line.begin(), line.begin() + std::min<size_t>(3, line.size()),
                                      [](char c) { return c >= '0' && c <= '9'; });
      if (line.size() < 4 || !digits || (line[3] != ' ' && line[3] != '-'))
        Lost("The FTP server sent no valid reply (\"" + FtpShownText(line) +
                 "\": a reply begins with three digits and a blank or \"-\"); the connection was closed.",
             EPROTO);
      code = line.substr(0, 3);
      lines.push_back(line);
      if (line[3] == '-') continue;  // a multi-line reply
      break;
    }
    lines.push_back(line);
    if (lines.size() > 1000) Lost("The FTP server sent an over-long reply; the connection was closed.", EPROTO);
    // Only the code followed by a blank ends a multi-line reply; other inner lines are kept.
    if (line.size() >= 4 && line.compare(0, 3, code) == 0 && line[3] == ' ') break;
  }
  lastReply_.clear();
  for (const auto& l : lines) lastReply_ += (lastReply_.empty() ? "" : "\n") + l;
  // stoi cannot fail here: code is three checked digits.
  replyNumber_ = std::stoi(code);
  Status(ShownReply());
  return replyNumber_;
}

// shown is what Status reports instead of cmd, so PASS appears masked.
int TNMFTP::SendCommand(const std::string& cmd, const std::string& shown) {
  if (!Connected()) throw EFtpError("Not connected to the FTP server.", 0, true);
  const std::string line = cmd + "\r\n";
  try {
    WriteAll(ctrl_.get(), line.data(), line.size(), "sending a command");
  } catch (const std::system_error& e) {
    SocketError(e.code().value(), "Sending a command");
  }
  Status(shown);
  return ReadReply();
}

int TNMFTP::Command(const std::string& verb, const std::string& arg) {
  CheckName(arg);
  const std::string cmd = arg.empty() ? verb : verb + " " + arg;
  int code = SendCommand(cmd, cmd);
  // A 4xx or 5xx reply throws but leaves the connection open, unlike a lost one.
  if (code >= 400) throw EFtpError(ShownReply(), code);
  return code;
}

void TNMFTP::LogIn(const std::string& user, const std::string& pass, bool& authFailed) {
  CheckName(user);
  int code = SendCommand("USER " + user, "USER " + user);
  // 331 asks for a password; any other code skips PASS, such as 230 for a user that needs none.
  if (code == 331) {
    if (FtpUnsafeName(pass)) throw EFtpError("The password holds a CR, LF or NUL character and is not sent.", 0, true);
    code = SendCommand("PASS " + pass, "PASS ********");
  }
  // authFailed is shared by both log-ins of one Connect, so the callback runs at most once.
  if (code == 530 && OnAuthenticationFailed && !authFailed) {
    authFailed = true;
    bool handled = false;
    OnAuthenticationFailed(handled);
  }
  if (code >= 400) throw EFtpError(ShownReply(), code, true);
  // A 1xx or 3xx reply after log-in counts as not logged in; 332 (account needed) ends here.
  if (code < 200 || code >= 300) throw EFtpError("Log-in not completed: " + ShownReply(), code, true);
}

void TNMFTP::Connect() {
  if (Connected()) CloseControl();
  const bool viaProxy = !Proxy.empty();
  bool authFailed = false;
  try {
    // Through a proxy the control connection goes to the proxy, and the real host travels in the
    // user name as "user@host".
    ctrl_.reset(ConnectTo(viaProxy ? Proxy : Host, viaProxy ? ProxyPort : Port));
    // Preliminary 1xx greetings are skipped until the final one.
    int code = ReadReply();
    while (code >= 100 && code < 200) code = ReadReply();  // "120 ready in n minutes"
    if (code >= 400) throw EFtpError(ShownReply(), code, true);
    if (viaProxy && FWAuthenticate) LogIn(FWUserID, FWPassword, authFailed);
    LogIn(viaProxy ? UserID + "@" + Host : UserID, Password, authFailed);
  } catch (const EFtpInterrupted&) {
    CloseControl();  // the caller's choice, not the server's refusal
    throw;
  } catch (const EFtpError&) {
    CloseControl();
    if (OnConnectionFailed) OnConnectionFailed();
    throw;
  }
}

void TNMFTP::Disconnect() {
  if (!Connected()) return;
  int code = 0;
  try {
    // Whatever QUIT's reply, the connection is closed afterwards.
    code = SendCommand("QUIT", "QUIT");
  } catch (...) {
    CloseControl();
    throw;
  }
  CloseControl();
  if (code >= 400) throw EFtpError(ShownReply(), code, true);
}

void TNMFTP::Abort() {
  if (!Connected() || !transferOpen_) return;
  // The reply wait is cut to at most 2 s, every error is dropped so Abort never throws, and
  // Timeout is restored after.
  const int saved = Timeout;
  Timeout = std::min(Timeout, 2000);
  try {
    int code = SendCommand("ABOR", "ABOR");
    if (code == 426) ReadReply();  // "426 aborted" comes before the "226" for ABOR
  } catch (...) {
  }
  Timeout = saved;
  transferOpen_ = false;
}

void TNMFTP::ChangeDir(const std::string& path) { Command("CWD", path); }

void TNMFTP::MakeDirectory(const std::string& path) { Command("MKD", path); }

void TNMFTP::Mode(TTransferType type) { Command("TYPE", type == TTransferType::Ascii ? "A" : "L 8"); }

// Passive: returns the connected data socket and leaves listener alone. Active: returns -1 and
// hands back a listening socket, accepted after STOR.
int TNMFTP::OpenDataConnection(int& listener) {
  sockaddr_storage peer{}, local{};
  socklen_t len = sizeof peer;
  ::getpeername(ctrl_.get(), reinterpret_cast<sockaddr*>(&peer), &len);
  len = sizeof local;
  ::getsockname(ctrl_.get(), reinterpret_cast<sockaddr*>(&local), &len);
  // The control connection's family picks PASV and PORT for IPv4, EPSV and EPRT otherwise.
  const bool v4 = peer.ss_family == AF_INET;

  if (Passive) {
    int port = -1;
    if (v4) {
      Command("PASV", "");
      auto n = NumbersAfterCode(lastReply_);
      // Example: "227 Entering Passive Mode (127,0,0,1,200,14)" gives port 200 * 256 + 14 = 51214.
      if (n.size() == 6 && n[4] < 256 && n[5] < 256) port = n[4] * 256 + n[5];
    } else {
      Command("EPSV", "");
      size_t open = lastReply_.find("(|||");
      // Example: "229 Entering Extended Passive Mode (|||6446|)" gives 6446, as atoi stops at the
      // "|"; without "(|||" the port stays -1 and the check below throws.
      if (open != std::string::npos) port = std::atoi(lastReply_.c_str() + open + 4);
    }
    if (port <= 0 || port > 65535) throw EFtpError("The FTP server sent no usable passive port: " + ShownReply());
    // The address in the reply is ignored: data goes only to the server we are talking to.
    sockaddr_storage target = peer;
    SetPort(target, port);
    UniqueFd s(::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) throw EFtpError(std::string("Cannot create a data socket: ") + std::strerror(errno));
    if (int err =
            ConnectSocket(s.get(), reinterpret_cast<sockaddr*>(&target), LengthOf(target), "the data connection")) {
      if (OnError) OnError(err, std::string("Data connection: ") + std::strerror(err));
      throw EFtpError(std::string("Cannot open the data connection: ") + std::strerror(err));
    }
    return s.release();
  }

  // Active: listen on the address the control connection uses, tell the server.
  sockaddr_storage bindAddr = local;
  // Port 0 lets the kernel choose; getsockname below reads its choice.
  SetPort(bindAddr, 0);
  UniqueFd l(::socket(bindAddr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!l || ::bind(l.get(), reinterpret_cast<sockaddr*>(&bindAddr), LengthOf(bindAddr)) < 0 || ::listen(l.get(), 4) < 0)
    throw EFtpError(std::string("Cannot listen for the data connection: ") + std::strerror(errno));
  SetNonBlocking(l.get());
  len = sizeof bindAddr;
  ::getsockname(l.get(), reinterpret_cast<sockaddr*>(&bindAddr), &len);
  const int port = PortOf(bindAddr);
  if (v4) {
    std::string a = AddressText(bindAddr);
    std::replace(a.begin(), a.end(), '.', ',');
    Command("PORT", a + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
  } else {
    // Protocol 2 in EPRT is IPv6.
    Command("EPRT", "|2|" + AddressText(bindAddr) + "|" + std::to_string(port) + "|");
  }
  listener = l.release();
  return -1;
}

// Accepts within one deadline; a connection from any host but the control peer is closed and the
// wait goes on.
int TNMFTP::AcceptData(int listener) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  ::getpeername(ctrl_.get(), reinterpret_cast<sockaddr*>(&peer), &len);
  Deadline d(Timeout);
  for (;;) {
    WaitFor(listener, POLLIN, d, "the server's data connection");
    sockaddr_storage from{};
    len = sizeof from;
    UniqueFd s(::accept4(listener, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!s) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      throw EFtpError(std::string("Cannot accept the data connection: ") + std::strerror(errno));
    }
    if (SameHost(from, peer)) return s.release();
    s.reset();  // someone else tried to slip into the transfer
    Status("Refused a data connection from " + AddressText(from));
  }
}

void TNMFTP::Upload(const std::string& localFile, const std::string& remoteName) {
  CheckName(remoteName);
  if (!Connected()) throw EFtpError("Not connected to the FTP server.", 0, true);
  // Not blocking: a FIFO would wait for a writer in open() before it could be refused.
  UniqueFd file(::open(localFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!file || ::fstat(file.get(), &st) < 0)
    throw EFtpError("Cannot open \"" + localFile + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw EFtpError("\"" + localFile + "\" is not a regular file.");
  Store(remoteName, [&](char* buf, size_t size, std::string& error) -> long {
    const ssize_t n = ReadSome(file.get(), buf, size);
    // A negative count ends Store's loop, and the error text waits in error.
    if (n < 0) error = "Reading \"" + localFile + "\" failed: " + std::strerror(errno);
    return static_cast<long>(n);
  });
}

void TNMFTP::UploadText(const std::string& content, const std::string& remoteName) {
  // at persists across calls, so each call goes on where the last stopped; 0 at the end ends
  // Store's loop.
  size_t at = 0;
  Store(remoteName, [&](char* buf, size_t size, std::string&) -> long {
    const size_t n = std::min(size, content.size() - at);
    std::memcpy(buf, content.data() + at, n);
    at += n;
    return static_cast<long>(n);
  });
}

void TNMFTP::Store(const std::string& remoteName, const std::function<long(char*, size_t, std::string&)>& read) {
  CheckName(remoteName);
  if (!Connected()) throw EFtpError("Not connected to the FTP server.", 0, true);
  int listenFd = -1;
  UniqueFd data(OpenDataConnection(listenFd));
  UniqueFd listener(listenFd);
  // Command already threw on 4xx and 5xx; a 2xx or 3xx here also means no transfer was opened.
  if (Command("STOR", remoteName) >= 200) throw EFtpError("The FTP server did not open the transfer: " + ShownReply());
  // From here Abort sends ABOR.
  transferOpen_ = true;
  // In active mode the server connects only after STOR, so the accept comes now.
  if (!data) data.reset(AcceptData(listener.get()));
  listener.reset();
  NoDelay(data.get());

  std::string sendError;
  std::vector<char> buf(256 * 1024);
  for (;;) {
    // At most 256 KiB per call; 0 ends the file, and a negative count ends it with sendError set
    // by the reader.
    const long n = read(buf.data(), buf.size(), sendError);
    if (n <= 0) break;
    try {
      WriteAll(data.get(), buf.data(), static_cast<size_t>(n), "the data connection to take more data");
    } catch (const std::system_error& e) {
      // A failed send does not throw yet: the final reply is still read, keeping replies in step
      // with commands.
      sendError = std::string("Sending the file failed: ") + std::strerror(e.code().value());
      break;
    }
    Pulse();
  }
  data.reset();  // end of file for the server
  int code = ReadReply();
  transferOpen_ = false;
  // The server's error wins over a local read or send error.
  if (code >= 400) throw EFtpError(ShownReply(), code);
  if (!sendError.empty()) throw EFtpError(sendError);
}
