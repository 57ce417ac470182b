/*
 * Runs the CD tools mkisofs and cdrecord as child processes, turns their output into log lines and
 * progress values, and builds their argument lists and recorder names. RunCommand starts a tool in
 * a process group of its own and reads its merged output through TToolLineSplitter. It hides
 * cdrecord's lines between two marker lines and returns the exit code or one of the DiscTool
 * codes. While the tool runs, TEndWithProgram and TToolWatchdog make the tool's group and the
 * scratch image go with the program, whether it gets an ending signal or is killed outright.
 * ScanRecorders chains the bus scan and one drive check per device into RecorderList, logging each
 * step.
 */
#include "publishing/disctools.h"

#include "common/lang.h"
#include "common/scopeexit.h"
#include "common/uiport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, handed unchanged to the watchdog shell through posix_spawn.
extern char** environ;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Words of a text split at blanks and commas, runs counting as one separator.
QStringList Words(const QString& text) {
  static const QRegularExpression sep(QStringLiteral("[ ,]+"));
  return text.split(sep, Qt::SkipEmptyParts);
}

// False for text that is no whole number, such as "12.5" or an empty text; value is then 0, as
// toInt gives on failure.
bool ToInt(const QString& s, int& value) {
  bool ok = false;
  value = s.toInt(&ok);
  return ok;
}

// The marker lines between which cdrecord's lines are not shown.
constexpr const char* HideMarker = "Last chance to quit, starting";
constexpr const char* ShowMarker = "Waiting for reader process to fill input buffer ... input buffer ready";

// Sends sig to the tool's whole process group (it runs in a group of its own).
void SignalGroup(QProcess& p, int sig) {
  // processId() is 0 when no process runs; the check keeps kill from getting 0, which would signal
  // the program's own group.
  const qint64 pid = p.processId();
  // The negative pid names a process group; the tool made itself leader of a group numbered like
  // its pid in RunCommand's child modifier.
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), sig);
}

// Ends the tool and its children: TERM, a short grace, then KILL.
void EndGroup(QProcess& p) {
  SignalGroup(p, SIGTERM);
  // Each wait returns as soon as the tool ends, so a tool that obeys TERM costs only its own
  // shutdown time.
  if (!p.waitForFinished(2000)) {
    SignalGroup(p, SIGKILL);
    p.waitForFinished(2000);
  }
}

// What a signal that ends the program must take with it: the running tool's process
// group and the image being written (each as big as the disc). Read by the handler.
volatile std::sig_atomic_t EndingGroup = 0;
// Only sig_atomic_t flags and a fixed buffer, which a handler may read; ScratchPath is filled by
// SetDiscToolScratchFile.
volatile std::sig_atomic_t ScratchSet = 0;
char ScratchPath[4096];

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Indexed like EndingSignals: the action each signal had before, restored by the handler and by
// the destructor.
struct sigaction PreviousActions[std::size(EndingSignals)];
bool HandlerInstalled[std::size(EndingSignals)];

// Calls only kill, unlink, sigaction and raise. The raised signal stays blocked while this handler
// runs, so it waits until the handler returns and then meets the restored action.
extern "C" void EndToolWithProgram(int sig) {
  // Read once into a local so the test and the kill see the same group.
  const pid_t group = EndingGroup;
  if (group > 0) ::kill(-group, SIGKILL);
  if (ScratchSet) ::unlink(ScratchPath);
  // Then whatever the signal did before (normally: end the program).
  for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
    if (EndingSignals[i] == sig) ::sigaction(sig, &PreviousActions[i], nullptr);
  ::raise(sig);
}

// While a tool runs, logout, kill and Ctrl+C end the tool and its children with the
// program. A signal the program ignores (nohup) stays ignored.
class TEndWithProgram {
 public:
  // The group is stored before any handler goes in, so a signal arriving between two sigaction
  // calls already finds it.
  explicit TEndWithProgram(pid_t group) {
    EndingGroup = group;
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i) {
      struct sigaction old {};
      ::sigaction(EndingSignals[i], nullptr, &old);
      // A signal set to SIG_IGN is left alone and flagged, so the destructor does not touch it
      // either.
      HandlerInstalled[i] = old.sa_handler != SIG_IGN;
      if (!HandlerInstalled[i]) continue;
      struct sigaction sa {};
      sa.sa_handler = EndToolWithProgram;
      sigemptyset(&sa.sa_mask);
      // All three ending signals are blocked while the handler runs, so a second one cannot cut
      // into the kill and unlink of the first.
      for (int other : EndingSignals) sigaddset(&sa.sa_mask, other);
      ::sigaction(EndingSignals[i], &sa, &PreviousActions[i]);
    }
  }
  // Restores only the actions it replaced, then clears the group so a later handler would kill
  // nothing.
  ~TEndWithProgram() {
    for (std::size_t i = 0; i < std::size(EndingSignals); ++i)
      if (HandlerInstalled[i]) ::sigaction(EndingSignals[i], &PreviousActions[i], nullptr);
    EndingGroup = 0;
  }
  TEndWithProgram(const TEndWithProgram&) = delete;
  TEndWithProgram& operator=(const TEndWithProgram&) = delete;
};

// When the program is killed outright no handler runs, and the parent-death signal
// reaches the tool alone: a watchdog outside the tool's group holds a pipe from the
// program and, when that closes without the word that the run is over, ends the whole
// group, helpers of the tool included.
class TToolWatchdog {
 public:
  // Any failure leaves pid_ at -1 and no pipe: the run goes on without a watchdog and the
  // destructor does nothing.
  explicit TToolWatchdog(pid_t group) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of children started later, so the write end closes only here
    // or when the program dies.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The duplicate on the shell's standard input does not carry the close-on-exec flag, so it
    // survives the exec.
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);  // Ctrl+C at a terminal does not reach it
    // The process group set above takes effect only with this flag.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    const std::string groupText = std::to_string(group);
    // sh -c sets $0 from the next argument, the group number. read gives an empty word at end of
    // file, so anything but "done" kills the whole group.
    const char* argv[] = {"/bin/sh", "-c", "read word; [ \"$word\" = done ] || kill -KILL -\"$0\"", groupText.c_str(),
                          nullptr};
    if (::posix_spawn(&pid_, "/bin/sh", &fa, &attr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (pid_ > 0)
      writeEnd_ = fds[1];
    else
      ::close(fds[1]);
  }
  // The run is over: the watchdog goes without a word to the group.
  ~TToolWatchdog() {
    if (writeEnd_ >= 0) {
      static const char done[] = "done\n";
      // The result is not checked: a shell already gone has nothing left to be told.
      [[maybe_unused]] const auto n = ::write(writeEnd_, done, sizeof done - 1);
      ::close(writeEnd_);
    }
    // Reaps the shell so no zombie remains, retrying when a signal interrupts the wait; the shell
    // ends right after reading "done".
    if (pid_ > 0)
      while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
  TToolWatchdog(const TToolWatchdog&) = delete;
  TToolWatchdog& operator=(const TToolWatchdog&) = delete;

 private:
  pid_t pid_ = -1;
  int writeEnd_ = -1;
};

}  // namespace

// The flag is cleared before copying, so a handler running in between never reads a half-copied
// path. An empty path or one of 4096 bytes or more leaves none set; 4095 bytes plus the NUL fit.
void SetDiscToolScratchFile(const std::string& path) {
  ScratchSet = 0;
  if (path.empty() || path.size() >= sizeof ScratchPath) return;
  std::memcpy(ScratchPath, path.c_str(), path.size() + 1);
  ScratchSet = 1;
}

// ---------------------------------------------------------------- line splitter

std::vector<TToolLineSplitter::TLine> TToolLineSplitter::Feed(const char* data, std::size_t size) {
  // Trace for "a\rb\r\nc": the first CR emits "a" and marks a bare CR; the second CR emits "b"
  // flagged overwrites; the LF after it only clears the mark; 'c' waits for more bytes or Finish.
  std::vector<TLine> lines;
  // Each line takes the previous line's bare-CR state, then the ending of this line becomes the
  // new state.
  auto end = [&](bool atCr) {
    lines.push_back({std::move(pending_), lastBareCr_});
    pending_.clear();
    lastBareCr_ = atCr;
  };
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    // Both flags hold only for the byte right after a CR or a cut. They survive between calls, so
    // a CR ending one chunk pairs with an LF starting the next.
    const bool lfOfCr = afterCr_ && c == '\n';
    const bool endOfCut = justCut_ && (c == '\r' || c == '\n');
    afterCr_ = false;
    justCut_ = false;
    if (lfOfCr) {
      lastBareCr_ = false;  // the CR has ended the line already; it was a CR LF
      continue;
    }
    if (endOfCut) {
      // The line was cut right before its end: the end adds no empty line.
      lastBareCr_ = afterCr_ = c == '\r';
      continue;
    }
    if (c == '\r' || c == '\n') {
      end(c == '\r');
      afterCr_ = c == '\r';
    } else {
      pending_ += c;
      // Example: 4096 bytes without a break emit a 4096-byte line, and a line break right after
      // them ends nothing more.
      if (pending_.size() >= MaxLineBytes) {
        end(false);
        justCut_ = true;
      }
    }
  }
  return lines;
}

std::vector<TToolLineSplitter::TLine> TToolLineSplitter::Finish() {
  std::vector<TLine> lines;
  // Keeps the last bare-CR state, so a last line after a progress line still replaces it; the
  // resets let the splitter be reused.
  if (!pending_.empty()) lines.push_back({std::move(pending_), lastBareCr_});
  pending_.clear();
  afterCr_ = justCut_ = false;
  lastBareCr_ = false;
  return lines;
}

// ---------------------------------------------------------------- parsing

bool ParseMkisofsProgress(const std::string& line, int& position) {
  // Example: "  12.34% done, estimate finish ..." gives first word "12.34%", "12.34" after the
  // chop and 12 after the cut at the dot. A line without "% done, " gives false and leaves
  // position as it was.
  QString t = Q(line).trimmed();
  if (!t.contains(QStringLiteral("% done, "))) return false;
  t = t.left(t.indexOf(QLatin1Char(' ')));
  t.chop(1);  // the "%"
  t = t.trimmed();
  if (t.contains(QLatin1Char('.'))) t = t.left(t.indexOf(QLatin1Char('.'))).trimmed();
  return ToInt(t, position);
}

bool ParseCdrecordProgress(const std::string& line, int& position, int& maximum) {
  const QString t = Q(line).trimmed();
  // All four parts must appear, which keeps out other cdrecord lines that mention "written".
  for (const char* part : {" of ", " written ", "(fifo ", "%"})
    if (!t.contains(QLatin1String(part))) return false;
  const QStringList w = Words(t);
  int pos = 0, max = 0;
  // Example: "Track 01:   12 of  650 MB written (fifo 100%)" splits into Track, 01:, 12, of, 650,
  // …, giving position 12 and maximum 650; both are assigned only on success.
  if (w.size() < 5 || !ToInt(w[4], max) || !ToInt(w[2], pos)) return false;
  position = pos;
  maximum = max;
  return true;
}

// Only lines holding ") '", the quote after a device's number, are kept; the scan's other lines
// fall out.
std::vector<std::string> DeviceLines(const std::vector<std::string>& scanOutput) {
  QStringList kept;
  for (const auto& line : scanOutput)
    if (line.find(") '") != std::string::npos) kept << Q(line).trimmed();
  // Joined and split again, so an entry holding line breaks becomes several.
  std::vector<std::string> devices;
  const QString joined = kept.join(QLatin1Char('\n')).trimmed();
  if (joined.isEmpty()) return devices;
  for (const QString& l : joined.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) devices.push_back(S(l));
  return devices;
}

// Cuts at the first tab and trims, so "0,1,0\t1) 'X'" gives "0,1,0"; a line without a tab gives an
// empty address.
std::string DeviceAddress(const std::string& deviceLine) {
  const auto tab = deviceLine.find('\t');
  if (tab == std::string::npos) return {};
  return S(Q(deviceLine.substr(0, tab + 1)).trimmed());
}

std::string RecorderDisplay(const std::string& deviceLine) {
  QString dev = Q(DeviceAddress(deviceLine));
  dev.replace(QLatin1Char(','), QLatin1Char(':'));
  const QString s = Q(deviceLine);
  const int at = s.indexOf(QStringLiteral(") '"));
  // The text from the blank after ") " on; without ") '" only the address remains.
  QString rest = at < 0 ? QString() : s.mid(at + 1).trimmed();
  rest.replace(QLatin1Char('\''), QLatin1Char(' '));
  // Example: "0,1,0\t1) 'PLEXTOR ' 'CD-R PX-W1210A ' '1.10' Removable CD-ROM" turns quotes into
  // blanks and collapses blank runs into "0:1:0 PLEXTOR CD-R PX-W1210A 1.10 Removable CD-ROM".
  // Commas in the name vanish too, as Words splits at them.
  return S(dev + QLatin1Char(' ') + Words(rest.trimmed()).join(QLatin1Char(' ')));
}

// Inverse of RecorderDisplay: the first word with its colons turned back into commas; a text
// without a blank gives an empty address.
std::string SelectedDeviceOf(const std::string& display) {
  const QString s = Q(display);
  const int blank = s.indexOf(QLatin1Char(' '));
  if (blank < 0) return {};
  QString dev = s.left(blank).trimmed();
  dev.replace(QLatin1Char(':'), QLatin1Char(','));
  return S(dev);
}

std::vector<std::string> ImageArguments(const std::string& volumeName, const std::string& imagePath,
                                        const std::string& sourceFolder) {
  return {"-l", "-R", "-J", "-V", volumeName, "-o", imagePath, sourceFolder};
}

std::vector<std::string> BurnArguments(const std::string& device, const std::string& imagePath, bool simulate,
                                       const std::string& speedText) {
  // "Max" gives 99 and "16" or " 16 " gives 16; "0", "-2" or "fast" throw before any list is
  // built.
  int speed = 99;
  if (speedText != "Max") {
    bool ok = false;
    speed = Q(speedText).trimmed().toInt(&ok);
    if (!ok || speed <= 0) throw std::invalid_argument("Invalid CD speed: " + speedText);
  }
  std::vector<std::string> args{"-vvvv"};
  if (simulate) {
    args.push_back("-dummy");
    args.push_back("-nofix");
  }
  args.push_back("-speed=" + std::to_string(speed));
  args.push_back("-eject");
  args.push_back("-dev=" + device);
  args.push_back(imagePath);
  return args;
}

std::vector<std::string> BlankArguments(const std::string& device) {
  return {"-v", "-force", "-eject", "-dev=" + device, "blank=fast"};
}

std::string DiscToolLogPath() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty()) state = QDir::homePath() + QStringLiteral("/.local/state");
  return S(state + QStringLiteral("/vendrakor/vkburn.txt"));
}

// ---------------------------------------------------------------- runner

TDiscTools::TDiscTools() {
  // Handles pending events for at most 20 ms per call, so the read loop keeps the window
  // responsive without stalling on it.
  ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
}

int TDiscTools::RunCommand(const std::string& program, const std::vector<std::string>& args, const TDiscToolOutput& out,
                           TDiscToolMode mode) {
  // Reset so an abort asked between runs does not end this one; the guard clears running_ on every
  // return and on exceptions.
  abort_ = false;
  running_ = true;
  ScopeExit runningGuard{[this] { running_ = false; }};

  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // A tool that asks a question reads end of file at once instead of waiting for an answer.
  p.setStandardInputFile(QProcess::nullDevice());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Umlauts in file names must reach the image's Joliet and Rock Ridge names.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  // A group of its own, so that an abort also ends the tool's children. The tool dies
  // with the program even when that is killed outright (no handler runs then).
  const pid_t parent = ::getpid();
  // Runs in the child before the tool's program starts.
  p.setChildProcessModifier([parent] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the program died before the line above
  });
  QStringList qargs;
  for (const auto& a : args) qargs << Q(a);
  p.start(Q(program), qargs, QIODevice::ReadOnly);
  // A program that cannot be found or started fails here, and the message carries Qt's reason.
  if (!p.waitForStarted(10000)) {
    Ui().MessageDlg(lang.Text(kTextCommandNotStarted, {program, S(p.errorString())}), TMsgDlgType::Error,
                    TMsgDlgButtons::Ok);
    return DiscToolNotStarted;
  }
  // Both guards live until the return. Being declared last, the watchdog is destroyed first and
  // gets its "done" while the handlers are still in place.
  const TEndWithProgram endWithProgram(static_cast<pid_t>(p.processId()));
  const TToolWatchdog watchdog(static_cast<pid_t>(p.processId()));

  TToolLineSplitter splitter;
  bool show = true;
  bool lastShown = false;  // the line before was shown: a progress line may take its place
  auto take = [&](const std::vector<TToolLineSplitter::TLine>& lines) {
    for (const auto& l : lines) {
      // The HideMarker line itself is hidden, since show turns false before the output call; the
      // ShowMarker line is shown.
      if (l.text.find(HideMarker) != std::string::npos) show = false;
      if (l.text.find(ShowMarker) != std::string::npos) show = true;
      // A line overwrites only when the line before it reached the output, so a progress line
      // never replaces a hidden one.
      if (show && out.AddLine) out.AddLine(l.text, l.overwrites && lastShown);
      lastShown = show;
      // Reset for each line; mkisofs reports percent, hence its fixed maximum of 100.
      int pos = 0, max = 100;
      if (out.Progress) {
        if (mode == TDiscToolMode::MkIso && ParseMkisofsProgress(l.text, pos)) out.Progress(pos, 100);
        if (mode == TDiscToolMode::Burning && ParseCdrecordProgress(l.text, pos, max)) out.Progress(pos, max);
      }
    }
  };

  bool aborted = false, timedOut = false;
  // Grows by 50 per empty wait, so it counts waiting time without output, not event handling.
  // Example: the default 15-minute limit takes 18000 empty waits.
  qint64 idleMs = 0;
  for (;;) {
    if (ProcessMessages) ProcessMessages();
    // Data already buffered is taken without waiting.
    const bool gotData = p.bytesAvailable() > 0 || p.waitForReadyRead(50);
    if (gotData) {
      idleMs = 0;
      const QByteArray chunk = p.readAll();
      take(splitter.Feed(chunk.constData(), static_cast<std::size_t>(chunk.size())));
    } else {
      idleMs += 50;
    }
    // The group is ended once; the loop then keeps reading until the tool is gone and its output
    // drained.
    if (abort_ && !aborted) {
      aborted = true;
      EndGroup(p);
    }
    // A tool that has already ended is not treated as hung; the loop leaves at the next check.
    if (!aborted && !timedOut && idleMs >= IdleLimitMs && p.state() != QProcess::NotRunning) {
      timedOut = true;
      EndGroup(p);
    }
    // Leaves only when the tool is gone and nothing is left unread.
    if (p.state() == QProcess::NotRunning && p.bytesAvailable() == 0) break;
  }
  const QByteArray rest = p.readAll();
  take(splitter.Feed(rest.constData(), static_cast<std::size_t>(rest.size())));
  // Finish delivers a last line that had no line break.
  take(splitter.Finish());
  if (ProcessMessages) ProcessMessages();
  // Abort and time-out win over the exit code of the killed tool; a crash without either counts as
  // not started.
  if (aborted) return DiscToolAborted;
  if (timedOut) return DiscToolTimedOut;
  if (p.exitStatus() != QProcess::NormalExit) return DiscToolNotStarted;
  return p.exitCode();
}

int TDiscTools::RunCommand(const std::string& program, const std::vector<std::string>& args,
                           std::vector<std::string>& lines, TDiscToolMode mode, const TDiscToolOutput* progressTo) {
  TDiscToolOutput out;
  // Only the last lines are kept of a tool that prints without end.
  constexpr std::size_t keep = 10000;
  // A progress update replaces the stored line, so the list holds the last state of each progress
  // line.
  out.AddLine = [&lines](const std::string& line, bool replaceLast) {
    if (replaceLast && !lines.empty()) {
      lines.back() = line;
      return;
    }
    // Example: at 20000 lines the oldest 10000 are erased before the new one goes in, leaving
    // 10001.
    if (lines.size() >= 2 * keep) lines.erase(lines.begin(), lines.begin() + keep);
    lines.push_back(line);
  };
  // Only progress reaches the caller; the lines stay in the list.
  if (progressTo) out.Progress = progressTo->Progress;
  return RunCommand(program, args, out, mode);
}

void TDiscTools::Log(const std::string& line) {
  // A no-op without an open log, as for CheckDiscTools called outside a scan; the flush keeps
  // every line written before a hang.
  if (!log_.is_open()) return;
  log_ << line << '\n';
  log_.flush();
  if (!log_) throw std::runtime_error("Cannot write the scan log " + logFile_);
}

bool TDiscTools::CheckDiscTools() {
  Log("Suche cdrecord");
  struct TTool {
    const char* name;
    const char* logLine;
  };
  // Checked in order: mkisofs is looked for only when cdrecord is present, and the first missing
  // tool ends the check.
  for (const TTool& t :
       {TTool{"cdrecord", "cdrecord nicht gefunden ..."}, TTool{"mkisofs", "mkisofs nicht gefunden"}}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(t.name)).isEmpty()) {
      Log(t.logLine);
      Ui().MessageDlg(std::string(t.name) + " not found !", TMsgDlgType::Error, TMsgDlgButtons::Ok);
      return false;
    }
  }
  return true;
}

bool TDiscTools::ScanRecorders() {
  logFile_ = LogPath.empty() ? DiscToolLogPath() : LogPath;
  QDir().mkpath(QFileInfo(Q(logFile_)).absolutePath());
  // A log left open is closed and its error flags cleared, so a former failure does not stick to
  // the new file.
  log_.close();
  log_.clear();
  log_.open(logFile_, std::ios::out | std::ios::trunc);
  if (!log_) throw std::runtime_error("Cannot create the scan log " + logFile_);
  // Closes the log on every return and on an exception.
  ScopeExit closeLog{[this] { log_.close(); }};

  Log("Initialisierung ...");
  if (!CheckDiscTools()) {
    Log("Initialisierung fehgeschlagen");
    Ui().MessageDlg(lang.Text(kTextDiscToolsMissing), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return false;
  }
  Log("Erstelle Timer");
  Log("Timer erstellt");
  Log("Erstelle Stringlisten");
  Log("Stringlisten erstellt");
  Log("cdrecord -scanbus wird ausgeführt");
  std::vector<std::string> scan;
  // An abort ends the whole scan, not just the tool it hit.
  if (RunCommand("cdrecord", {"-scanbus"}, scan) == DiscToolAborted) {
    Log("Abgebrochen");
    return false;
  }
  Log("Scanbus wurde ausgeführt");
  Log("Anzahl templist: " + std::to_string(scan.size()));
  for (std::size_t i = 0; i < scan.size(); ++i) {
    Log(std::to_string(i) + ":) " + scan[i]);
    if (scan[i].find(") '") != std::string::npos) Log("   OK: " + scan[i]);
  }
  Log("Laufwerke ermitteln beendet !");
  const std::vector<std::string> devices = DeviceLines(scan);
  Log("Anzahl Laufwerke: " + std::to_string(devices.size()));

  std::vector<std::string> usable;
  for (const auto& s : devices) {
    const std::string dev = DeviceAddress(s);
    Log("cdrecord -v -checkdrive -dev=" + dev);
    std::vector<std::string> scratch;
    // Only a zero exit code makes a drive usable; a time-out or a start failure just drops that
    // drive.
    const int rc = RunCommand("cdrecord", {"-v", "-checkdrive", "-dev=" + dev}, scratch);
    if (rc == DiscToolAborted) {
      Log("Abgebrochen");
      return false;
    }
    if (rc == 0) {
      Log("D: " + S(Q(s).trimmed()));
      usable.push_back(s);
    }
  }
  std::vector<std::string> display;
  for (const auto& s : usable) display.push_back(RecorderDisplay(s));
  // Without a usable recorder, RecorderList keeps what an earlier scan put there.
  if (display.empty()) return false;
  RecorderList = display;
  return true;
}

int TDiscTools::CreateIsoImage(const std::string& sourceFolder, const TDiscToolOutput& out,
                               const std::string& volumeName, const std::string& imagePath) {
  // Both callbacks are required; without them no tool starts.
  if (!out.AddLine || !out.Progress) return DiscToolNotStarted;
  out.Progress(0, 100);
  std::vector<std::string> lines;
  // The tool's lines go only into lines; out gets its progress, then the code line.
  const int rc =
      RunCommand("mkisofs", ImageArguments(volumeName, imagePath, sourceFolder), lines, TDiscToolMode::MkIso, &out);
  out.AddLine(std::to_string(rc), false);
  if (rc > 0) {
    // The tool's own words on why it failed.
    const std::size_t from = lines.size() > 10 ? lines.size() - 10 : 0;
    for (std::size_t i = from; i < lines.size(); ++i) out.AddLine(lines[i], false);
  }
  return rc;
}

int TDiscTools::BurnIsoImage(const std::string& device, const TDiscToolOutput& out, const std::string& imagePath,
                             bool simulate, const std::string& speedText) {
  if (!out.AddLine || !out.Progress) return DiscToolNotStarted;
  // Built before anything is shown, so an invalid speed throws with the progress bar untouched.
  const auto args = BurnArguments(device, imagePath, simulate, speedText);
  out.Progress(0, 100);
  // Lets the reset progress bar paint before the tool starts.
  if (ProcessMessages) ProcessMessages();
  return RunCommand("cdrecord", args, out, TDiscToolMode::Burning);
}

int TDiscTools::BlankDisc(const std::string& device, const TDiscToolOutput& out) {
  if (!out.AddLine) return DiscToolNotStarted;
  if (device.empty()) {
    Ui().MessageDlg(lang.Text(kTextNoRecorderChosen), TMsgDlgType::Error, TMsgDlgButtons::Ok);
    return DiscToolNotStarted;
  }
  // Mode None: blanking lines are shown but give no progress.
  return RunCommand("cdrecord", BlankArguments(device), out);
}
