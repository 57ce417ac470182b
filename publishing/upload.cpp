#include "publishing/upload.h"

#include "common/asciicase.h"
#include "common/globals.h"
#include "common/lang.h"
#include "common/uiport.h"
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
  if (s.Host.empty()) return kMsgFtpHostMissing;
  if (!s.Port) return kMsgFtpPortMissing;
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
  Ftp.OnError = [this](int n, const std::string& t) { FtpError(n, t); };
  Ftp.OnStatus = [this](const std::string& t) { FtpStatus(t); };
  Ftp.OnConnectionFailed = [this] { FtpConnectionFailed(); };
  Ftp.OnAuthenticationFailed = [this](bool& handled) { FtpAuthenticationFailed(handled); };
  Ftp.OnIdle = [this] { Idle(); };
  Ftp.Interrupted = [this] { return CancelDue(); };
}

void TFtpUpload::Log(const std::string& line) {
  if (OnLog) OnLog(FtpVisibleName(line));
}

void TFtpUpload::Idle() {
  if (ProcessMessages) ProcessMessages();
  if (UploadCancelled && !cancelSeen_) cancelSeen_ = std::chrono::steady_clock::now();
}

bool TFtpUpload::CancelDue() {
  if (!UploadCancelled) return false;
  const auto now = std::chrono::steady_clock::now();
  if (!cancelSeen_) cancelSeen_ = now;
  return now - *cancelSeen_ >= std::chrono::milliseconds(CancelGraceMs);
}

void TFtpUpload::FtpError(int errorNumber, const std::string& text) {
  ++reasons_;
  Log(std::to_string(errorNumber) + ": " + text);
}

void TFtpUpload::LogReason(const std::exception& e, int reasonsBefore) {
  if (reasons_ == reasonsBefore) Log(e.what());
}

void TFtpUpload::FtpStatus(const std::string& text) { Log(text); }

void TFtpUpload::FtpConnectionFailed() { Log(lang.Text(kTextConnectionFailed)); }

void TFtpUpload::FtpAuthenticationFailed(bool& /*handled*/) {
  ++reasons_;
  Log(lang.Text(kTextLoginRefused));
}

bool TFtpUpload::ftpftwProcessFile(const std::string& Path, const TSearchRec& Info) {
  if (Info.Name == "." || Info.Name == "..") return true;
  const std::string full = Path + "/" + Info.Name;
  if (Info.Attr & faDirectory) {
    // A folder is never sent as a file, whatever other attributes it has.
    folders_.push_back(full);
    return true;
  }
  if (AsciiLower(Info.Name) == "log.txt") ownLogs_.insert(Path);
  LocalFiles.push_back(full);
  return true;
}

void TFtpUpload::ListFiles(const std::string& directory) {
  const std::string prefix = RemotePrefix(directory);
  LocalFiles.clear();
  RemoteDirs.clear();
  Markers.clear();
  folders_.clear();
  ownLogs_.clear();
  ftpftw.StartPath = UploadSourceDir;
  ftpftw.Execute();
  // A marker in every folder, so that every folder holds a file and is created. It
  // holds the folder's path within the shop, never the owner's local path (home
  // folder, user name): the marker is published. It is sent from memory: the folder
  // may be the owner's own, and a "log.txt" of the owner's is sent as it is.
  for (const std::string& folder : folders_) {
    if (ownLogs_.count(folder)) continue;
    std::string rel = folder;
    if (rel.compare(0, UploadSourceDir.size(), UploadSourceDir) == 0) rel.erase(0, UploadSourceDir.size());
    const std::string marker = folder + "/log.txt";
    Markers[marker] = rel + "\r\n";
    LocalFiles.push_back(marker);
  }
  std::stable_sort(LocalFiles.begin(), LocalFiles.end(), SendingOrder);
  LocalFiles.erase(std::unique(LocalFiles.begin(), LocalFiles.end()), LocalFiles.end());

  for (const std::string& path : LocalFiles) {
    std::string rel = path.substr(0, path.rfind('/') + 1);
    if (rel.compare(0, UploadSourceDir.size(), UploadSourceDir) == 0) rel.erase(0, UploadSourceDir.size());
    // A name with a line break keeps it, so that the client refuses the folder
    // instead of trimming it into another one.
    const bool unsafe = FtpUnsafeName(rel);
    if (!unsafe) rel = Trim(rel);
    std::string remote = prefix + rel;
    if (!remote.empty() && remote.back() == '/') remote.pop_back();
    RemoteDirs.push_back(unsafe ? remote : Trim(remote));
  }
}

void TFtpUpload::SendFolder(const TFtpSettings& settings, const std::string& proxyPort) {
  // A click on the log window of an earlier upload says nothing about this one.
  UploadCancelled = false;
  cancelSeen_.reset();
  ListFiles(settings.Directory);
  Idle();

  // A connection left open by an earlier upload.
  if (Ftp.Connected()) {
    try {
      Ftp.Abort();
    } catch (...) {
    }
    if (Ftp.Connected()) {
      try {
        Ftp.Disconnect();
      } catch (...) {
      }
    }
  }

  Ftp.Passive = settings.Passiv;
  Ftp.Host = settings.Host;
  Ftp.UserID = settings.Username;
  Ftp.Password = settings.Password;
  Ftp.Port = static_cast<int>(std::clamp<std::int64_t>(settings.Port.value_or(0), -1, 65536));
  Ftp.FirewallType = TFirewallType::FTUser;
  if (!settings.Proxy.empty()) {
    Ftp.Proxy = settings.Proxy;
    Ftp.ProxyPort = ProxyPortNumber(proxyPort);
    Ftp.FWAuthenticate = true;
    Ftp.FWUserID = settings.Proxyusername;
    Ftp.FWPassword = settings.Proxypassword;
  } else {
    Ftp.Proxy.clear();
    Ftp.ProxyPort = 21;
    Ftp.FWAuthenticate = false;
    Ftp.FWUserID.clear();
    Ftp.FWPassword.clear();
  }
  Ftp.Timeout = TimeoutMs;

  if (OnStart) OnStart(static_cast<int>(LocalFiles.size()));
  sent_ = 0;
  bool complete = false;
  try {
    Log(lang.Label(kLabelConnecting));
    bool connected = true;
    const int reasons = reasons_;
    try {
      Ftp.Connect();
    } catch (const EFtpInterrupted&) {
      connected = false;  // "Abbrechen": said at the end
    } catch (const std::exception& e) {
      LogReason(e, reasons);
      Log(lang.Label(kLabelUploadFailed));
      connected = false;
    } catch (...) {
      Log(lang.Label(kLabelUploadFailed));
      connected = false;
    }
    if (connected) {
      complete = Transfer(settings);
      // Cut short by "Abbrechen": the normal end of the connection. After a failure it
      // stays as the failure left it; the next upload closes it.
      if (complete || UploadCancelled) {
        try {
          Ftp.Disconnect();
        } catch (const EFtpError&) {
          // Every file went through, or the upload was cancelled: a QUIT that goes
          // wrong changes nothing on the server, and the connection is closed anyway.
        }
      }
    }
  } catch (...) {
    Finish(false);
    throw;
  }
  Finish(complete);
}

void TFtpUpload::Finish(bool complete) {
  const int n = static_cast<int>(LocalFiles.size());
  if (OnProgress) OnProgress(sent_);
  if (UploadCancelled && !complete) Log(lang.Text(kTextAborted));
  // Files that were not sent leave the shop incomplete on the server: the log with
  // their reasons stays open and the end says so.
  if (sent_ < n) {
    const std::string notSent = lang.Text(kTextFilesNotSent, {std::to_string(n - sent_), std::to_string(n)});
    Log(notSent);
    if (OnFinish) OnFinish(false);
    Ui().MessageDlg(lang.Text(kTextUploadIncomplete, {lang.Label(kLabelUploadFinished), notSent}), TMsgDlgType::Warning,
                    TMsgDlgButtons::Ok);
    return;
  }
  if (OnFinish) OnFinish(complete);
  Ui().MessageDlg(lang.Label(kLabelUploadFinished), TMsgDlgType::Information, TMsgDlgButtons::Ok);
}

namespace {

// "Abbrechen" noticed between two steps.
struct TUploadCancelledNow {};

void StopIfCancelled() {
  if (UploadCancelled) throw TUploadCancelledNow{};
}

}  // namespace

bool TFtpUpload::Transfer(const TFtpSettings& settings) {
  try {
    TransferSteps(settings);
    return true;
  } catch (const TUploadCancelledNow&) {
    return false;
  } catch (const EFtpError&) {
    return false;  // the step's line and its reason are in the log
  }
}

void TFtpUpload::Step(const std::string& failLine, const std::function<void()>& step) {
  const int reasons = reasons_;
  try {
    step();
  } catch (const EFtpInterrupted&) {
    throw;
  } catch (const EFtpError& e) {
    if (!failLine.empty()) Log(failLine);
    LogReason(e, reasons);
    throw;
  }
}

void TFtpUpload::TransferSteps(const TFtpSettings& settings) {
  const std::string changeDirFailed = lang.Label(kLabelChangeDirFailed) + " ";
  // A folder that cannot be made is passed over (it may exist), unless the
  // connection went with it.
  auto makeFolder = [this](const std::string& path) {
    const int reasons = reasons_;
    try {
      Ftp.MakeDirectory(path);
    } catch (const EFtpInterrupted&) {
      throw;
    } catch (const EFtpError& e) {
      if (!e.Fatal()) return;
      LogReason(e, reasons);
      throw;
    }
  };

  Idle();
  StopIfCancelled();
  Step(changeDirFailed + "/", [this] { Ftp.ChangeDir("/"); });
  Idle();

  // The start folder, made and entered one name at a time.
  const std::string s = StartFolder(settings.Directory);
  if (s != "/") {
    StopIfCancelled();
    Log(lang.Label(kLabelCheckingFolders));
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
      StopIfCancelled();
      makeFolder(name);
      Idle();
      StopIfCancelled();
      Step(changeDirFailed + name, [&] { Ftp.ChangeDir(name); });
      Idle();
    }
  }
  const std::string start = s == "/" ? std::string() : s;

  // Every remote folder once, parents before children (the list goes by depth).
  std::vector<std::string> made;
  for (const std::string& entry : RemoteDirs) {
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
    StopIfCancelled();
    Log("Erstelle Verzeichnis " + start + part);
    makeFolder(start + part);
    Idle();
  }

  StopIfCancelled();
  Log(lang.Label(kLabelOpeningRoot));
  Step(changeDirFailed + "/", [this] { Ftp.ChangeDir("/"); });
  Idle();

  const int n = static_cast<int>(LocalFiles.size());
  for (int i = 0; i < n; ++i) {
    if (OnProgress) OnProgress(i);
    Idle();
    StopIfCancelled();
    const std::string name = FileNameOf(LocalFiles[i]);
    const std::string& remote = RemoteDirs[i];
    int reasons = reasons_;
    try {
      Ftp.ChangeDir("/");
      if (!remote.empty()) Ftp.ChangeDir(remote);
    } catch (const EFtpInterrupted&) {
      throw;
    } catch (const EFtpError& e) {
      Log(changeDirFailed + remote);
      LogReason(e, reasons);
      RethrowIfFatal(e);
      continue;
    }
    Log(lang.Text(kTextUploading, {name, std::to_string(i + 1), std::to_string(n)}));
    Idle();
    reasons = reasons_;
    try {
      Ftp.Mode(TransferTypeFor(name));
      const auto marker = Markers.find(LocalFiles[i]);
      if (marker != Markers.end())
        Ftp.UploadText(marker->second, name);
      else
        Ftp.Upload(LocalFiles[i], name);
    } catch (const EFtpInterrupted&) {
      throw;
    } catch (const EFtpError& e) {
      Log(lang.Label(kLabelUploadFileFailed) + " " + name);
      LogReason(e, reasons);
      RethrowIfFatal(e);
      continue;
    }
    ++sent_;
    Step({}, [this] { Ftp.Mode(TTransferType::Ascii); });
  }
}

void UploadMenu(const std::string& projectDir, const std::function<void()>& postAll,
                const std::function<TFtpSettings()>& readSettings, const std::function<void()>& buildAndUpload,
                const std::function<void()>& upload) {
  if (postAll) postAll();
  const TFtpSettings s = readSettings();
  if (int msg = MissingFtpSettingMessage(s)) {
    ShowLangMessage(msg, TMsgDlgType::Error);
    return;
  }
  const std::string folder = projectDir + "upload/";
  if (AskLangMessage(kMsgBuildAndUpload, TMsgDlgType::Confirmation, folder)) {
    UploadSourceDir = folder;
    buildAndUpload();
    return;
  }
  std::string chosen = folder;
  if (!Ui().ChooseFolder(lang.Label(kLabelChooseUploadFolder), chosen) || chosen.empty()) return;
  UploadSourceDir = IncludeTrailingSlash(chosen);
  upload();
}
