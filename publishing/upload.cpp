#include "publishing/upload.h"

#include "common/asciicase.h"
#include "common/globals.h"
#include "common/lang.h"
#include "common/uiport.h"
#include "generator/buildstate.h"
#include "files/fileops.h"
#include "files/ftw.h"

#include <algorithm>
#include <charconv>
#include <climits>

std::string UploadSourceDir;
bool UploadCancelled = false;

namespace {

// Blanks and control characters off both ends.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string BackslashesToSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Depth first, then the path without regard to case; paths that differ only in case
// are different files here and both stay, in a fixed order.
bool SendingOrder(const std::string& a, const std::string& b) {
  const auto da = std::count(a.begin(), a.end(), '/'), db = std::count(b.begin(), b.end(), '/');
  if (da != db) return da < db;
  return FtwNameLess(a, b);
}

// Errors that the upload passes over still end it when the connection is gone.
void RethrowIfFatal(const EFtpError& e) {
  if (e.Fatal()) throw;
}

}  // namespace

int MissingFtpSettingMessage(const TFtpSettings& s) {
  if (s.Host.empty()) return 5;
  if (!s.Port) return 6;
  return 0;
}

int ProxyPortNumber(const std::string& text) {
  long long v = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || p != e || v < INT_MIN || v > INT_MAX) return 21;
  return static_cast<int>(v);
}

std::string RemotePrefix(const std::string& directory) {
  std::string prefix = Trim(directory);
  if (prefix.empty()) return prefix;
  prefix = BackslashesToSlashes(prefix);
  if (prefix.back() != '/') prefix += '/';
  return prefix;
}

std::string StartFolder(const std::string& directory) {
  std::string s = BackslashesToSlashes(Trim(directory));
  if (s.empty()) s = "/";
  if (s.back() != '/') s += '/';
  if (s.front() != '/') s.insert(s.begin(), '/');
  return s;
}

TTransferType TransferTypeFor(const std::string& fileName) {
  static const char* const kText[] = {".HTM", ".HTML", ".TXT", ".PHP", ".PHP2", ".PHP3", ".PHP4", ".CSS",
                                      ".JS",  ".ASP",  ".NFO", ".CGI", ".PL",   ".1ST",  ".ME",   ".CFM"};
  const std::string ext = AsciiUpper(ExtensionOf(fileName));
  for (const char* t : kText)
    if (ext == t) return TTransferType::Ascii;
  return TTransferType::Binary;
}

TFtpUpload::TFtpUpload() {
  ftpftw.Filter = "*.*";
  ftpftw.Recursive = true;
  ftpftw.OnProcessFile = [this](const std::string& Path, const TSearchRec& Info) {
    return ftpftwProcessFile(Path, Info);
  };
  NMFTP1.OnError = [this](int n, const std::string& t) { NMFTP1Error(n, t); };
  NMFTP1.OnStatus = [this](const std::string& t) { NMFTP1Status(t); };
  NMFTP1.OnConnectionFailed = [this] { NMFTP1ConnectionFailed(); };
  NMFTP1.OnAuthenticationFailed = [this](bool& handled) { NMFTP1AuthenticationFailed(handled); };
  NMFTP1.OnIdle = [this] { Idle(); };
}

void TFtpUpload::Log(const std::string& line) {
  if (OnLog) OnLog(FtpVisibleName(line));
}

void TFtpUpload::Idle() {
  if (ProcessMessages) ProcessMessages();
}

void TFtpUpload::NMFTP1Error(int errorNumber, const std::string& text) {
  ++reasons_;
  Log(std::to_string(errorNumber) + ": " + text);
}

void TFtpUpload::LogReason(const std::exception& e, int reasonsBefore) {
  if (reasons_ == reasonsBefore) Log(e.what());
}

void TFtpUpload::NMFTP1Status(const std::string& text) { Log(text); }

void TFtpUpload::NMFTP1ConnectionFailed() { Log("Verbindung konnte nicht hergestellt werden."); }

void TFtpUpload::NMFTP1AuthenticationFailed(bool& /*handled*/) {
  ++reasons_;
  Log("Benutzername oder Passwort falsch.");
}

bool TFtpUpload::ftpftwProcessFile(const std::string& Path, const TSearchRec& Info) {
  if (Info.Name == "." || Info.Name == "..") return true;
  const std::string full = Path + "/" + Info.Name;
  if (FtpWalkMode == "getdirs") {
    // A marker in every folder, so that every folder holds a file and is created.
    // It holds the folder's path within the shop, never the owner's local path (home
    // folder, user name): the marker is published.
    if (Info.Attr == faDirectory) {
      gen::TPageFile marker;
      marker.Open(full + "/log.txt");
      std::string rel = full;
      if (rel.compare(0, UploadSourceDir.size(), UploadSourceDir) == 0) rel.erase(0, UploadSourceDir.size());
      marker.Write(rel + "\r\n");
      marker.Close();
    }
  } else if (!(Info.Attr & faDirectory)) {
    // A folder is never sent as a file, whatever other attributes it has.
    ListBox1.push_back(full);
  }
  return true;
}

void TFtpUpload::Button2Click(const std::string& directory) {
  const std::string prefix = RemotePrefix(directory);
  ListBox1.clear();
  ListBox2.clear();
  ftpftw.StartPath = UploadSourceDir;
  FtpWalkMode = "getdirs";
  ftpftw.Execute();
  FtpWalkMode = "allfiles";
  ftpftw.Execute();
  std::stable_sort(ListBox1.begin(), ListBox1.end(), SendingOrder);
  ListBox1.erase(std::unique(ListBox1.begin(), ListBox1.end()), ListBox1.end());

  for (const std::string& path : ListBox1) {
    std::string rel = path.substr(0, path.rfind('/') + 1);
    if (rel.compare(0, UploadSourceDir.size(), UploadSourceDir) == 0) rel.erase(0, UploadSourceDir.size());
    // A name with a line break keeps it, so that the client refuses the folder
    // instead of trimming it into another one.
    const bool unsafe = FtpUnsafeName(rel);
    if (!unsafe) rel = Trim(rel);
    std::string remote = prefix + rel;
    if (!remote.empty() && remote.back() == '/') remote.pop_back();
    ListBox2.push_back(unsafe ? remote : Trim(remote));
  }
}

void TFtpUpload::Button3Click(const TFtpSettings& settings, const std::string& proxyPort) {
  Button2Click(settings.Directory);
  Idle();

  // A connection left open by an earlier upload.
  if (NMFTP1.Connected()) {
    try {
      NMFTP1.Abort();
    } catch (...) {
    }
    if (NMFTP1.Connected()) {
      try {
        NMFTP1.Disconnect();
      } catch (...) {
      }
    }
  }

  NMFTP1.Passive = settings.Passiv;
  NMFTP1.Host = settings.Host;
  NMFTP1.UserID = settings.Username;
  NMFTP1.Password = settings.Password;
  NMFTP1.Port = static_cast<int>(std::clamp<std::int64_t>(settings.Port.value_or(0), -1, 65536));
  NMFTP1.FirewallType = TFirewallType::FTUser;
  if (!settings.Proxy.empty()) {
    NMFTP1.Proxy = settings.Proxy;
    NMFTP1.ProxyPort = ProxyPortNumber(proxyPort);
    NMFTP1.FWAuthenticate = true;
    NMFTP1.FWUserID = settings.Proxyusername;
    NMFTP1.FWPassword = settings.Proxypassword;
  } else {
    NMFTP1.Proxy.clear();
    NMFTP1.ProxyPort = 21;
    NMFTP1.FWAuthenticate = false;
    NMFTP1.FWUserID.clear();
    NMFTP1.FWPassword.clear();
  }
  NMFTP1.Timeout = TimeoutMs;

  if (OnStart) OnStart(static_cast<int>(ListBox1.size()));
  failedFiles_ = 0;
  bool normalEnd = false;
  try {
    Log(lang.Label(309));
    bool connected = true;
    const int reasons = reasons_;
    try {
      NMFTP1.Connect();
    } catch (const std::exception& e) {
      LogReason(e, reasons);
      Log(lang.Label(308));
      connected = false;
    } catch (...) {
      Log(lang.Label(308));
      connected = false;
    }
    if (connected) {
      Transfer(settings);
      normalEnd = true;
    }
  } catch (...) {
    if (OnFinish) OnFinish(false);
    Ui().MessageDlg(lang.Label(314), TMsgDlgType::Information, TMsgDlgButtons::Ok);
    throw;
  }
  // Files that were not sent leave the shop incomplete on the server: the log with
  // their reasons stays open and the end says so.
  if (normalEnd && failedFiles_ > 0) {
    const std::string notSent = "Nicht hochgeladen: " + std::to_string(failedFiles_) + " von " +
                                std::to_string(ListBox1.size()) + " Dateien.";
    Log(notSent);
    if (OnFinish) OnFinish(false);
    Ui().MessageDlg(lang.Label(314) + "\r\nDer Upload ist unvollständig. " + notSent +
                        "\r\nDie Gründe stehen im Protokoll.",
                    TMsgDlgType::Warning, TMsgDlgButtons::Ok);
    return;
  }
  if (OnFinish) OnFinish(normalEnd);
  Ui().MessageDlg(lang.Label(314), TMsgDlgType::Information, TMsgDlgButtons::Ok);
}

void TFtpUpload::Transfer(const TFtpSettings& settings) {
  Idle();
  NMFTP1.ChangeDir("/");
  Idle();

  // The start folder, made and entered one name at a time.
  const std::string s = StartFolder(settings.Directory);
  if (s != "/") {
    Log(lang.Label(310));
    std::vector<std::string> names;
    for (size_t from = 0;;) {
      const size_t slash = s.find('/', from);
      names.push_back(s.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
      if (slash == std::string::npos) break;
      from = slash + 1;
    }
    if (!names.empty() && names.front().empty()) names.erase(names.begin());
    if (!names.empty() && names.back().empty()) names.pop_back();
    for (const std::string& name : names) {
      try {
        NMFTP1.MakeDirectory(name);
      } catch (const EFtpError& e) {
        RethrowIfFatal(e);
      }
      Idle();
      try {
        NMFTP1.ChangeDir(name);
      } catch (const EFtpError&) {
        Log(lang.Label(312) + " " + name);
        throw;
      }
      Idle();
    }
  }
  const std::string start = s == "/" ? std::string() : s;

  // Every remote folder once, parents before children (the list goes by depth).
  std::vector<std::string> made;
  for (const std::string& entry : ListBox2) {
    if (std::find(made.begin(), made.end(), entry) != made.end()) continue;
    made.push_back(entry);
    std::string part;
    if (start.empty()) {
      part = entry;
    } else {
      part = entry.size() > 0 && entry[0] == '/' ? entry.substr(1) : entry;
      part.erase(0, std::min(part.size(), start.size() - 1));
    }
    if (!FtpUnsafeName(part)) part = Trim(part);
    if (part.empty()) continue;
    Log("Erstelle Verzeichnis " + start + part);
    try {
      NMFTP1.MakeDirectory(start + part);
    } catch (const EFtpError& e) {
      RethrowIfFatal(e);
    }
    Idle();
  }

  Log(lang.Label(311));
  NMFTP1.ChangeDir("/");
  Idle();

  const int n = static_cast<int>(ListBox1.size());
  UploadCancelled = false;
  for (int i = 0; i < n; ++i) {
    if (OnProgress) OnProgress(i);
    Idle();
    if (UploadCancelled) continue;
    const std::string name = FileNameOf(ListBox1[i]);
    const std::string& remote = ListBox2[i];
    int reasons = reasons_;
    try {
      NMFTP1.ChangeDir("/");
      if (!remote.empty()) NMFTP1.ChangeDir(remote);
    } catch (const EFtpError& e) {
      ++failedFiles_;
      Log(lang.Label(312) + " " + remote);
      LogReason(e, reasons);
      RethrowIfFatal(e);
      continue;
    }
    Log("Lade hoch: " + name + ". Datei " + std::to_string(i + 1) + " von " + std::to_string(n) + ".");
    Idle();
    reasons = reasons_;
    try {
      NMFTP1.Mode(TransferTypeFor(name));
      NMFTP1.Upload(ListBox1[i], name);
    } catch (const EFtpError& e) {
      ++failedFiles_;
      Log(lang.Label(313) + " " + name);
      LogReason(e, reasons);
      RethrowIfFatal(e);
      continue;
    }
    NMFTP1.Mode(TTransferType::Ascii);
  }
  NMFTP1.Disconnect();
}

void UploadMenu(const std::function<void()>& postAll, const std::function<TFtpSettings()>& readSettings,
                const std::function<void()>& buildAndUpload, const std::function<void()>& upload) {
  if (postAll) postAll();
  const TFtpSettings s = readSettings();
  if (int msg = MissingFtpSettingMessage(s)) {
    ShowLangMessage(msg, TMsgDlgType::Error);
    return;
  }
  const std::string folder = ProjectDir + "upload/";
  if (AskLangMessage(20, TMsgDlgType::Confirmation, folder)) {
    ClearOutputDir = true;
    UploadSourceDir = folder;
    buildAndUpload();
    return;
  }
  ClearOutputDir = false;
  std::string chosen = folder;
  if (!Ui().ChooseFolder(lang.Label(230), chosen) || chosen.empty()) return;
  UploadSourceDir = IncludeTrailingSlash(chosen);
  upload();
}
