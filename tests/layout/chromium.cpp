/*
 * Drives a headless Chromium through its DevTools protocol over two pipes, so layout tests can
 * load pages, run script and collect errors. The constructor forks the browser, attaches to one
 * page target and enables its event domains. Call writes a NUL-terminated JSON command, then reads
 * messages until the reply with its id arrives, handing every other message to Dispatch. Dispatch
 * sets loaded_ on the load event, appends script, console, log and request failures to problems_,
 * and keeps request URLs by id so a failure can name its URL. Navigate and EvalAndWaitForLoad
 * clear loaded_, act, then read events until it is set again.
 */
#include "chromium.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A single step of the browser never takes this long; it only stops a hung test.
constexpr int kStepLimitMs = 60000;

}  // namespace

// The VK_CHROMIUM environment variable wins over a search of PATH; an empty result makes the
// constructor throw.
QString TChromium::Program() {
  const QByteArray env = qgetenv("VK_CHROMIUM");
  if (!env.isEmpty()) return QString::fromLocal8Bit(env);
  return QStandardPaths::findExecutable("chromium");
}

TChromium::TChromium(const QString& profileDir) {
  const QString program = Program();
  if (program.isEmpty()) throw EChromium("chromium not found");
  // in carries commands to the browser and out carries its answers; index 0 of each pipe is the
  // read end.
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw EChromium("pipe failed");
  std::vector<std::string> args = {program.toStdString(),
                                   "--headless=new",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--remote-debugging-pipe",
                                   "--user-data-dir=" + profileDir.toStdString(),
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-extensions",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--mute-audio",
                                   "--window-size=1200,900",
                                   "about:blank"};
  pid_ = fork();
  if (pid_ < 0) throw EChromium("fork failed");
  if (pid_ == 0) {
    // The browser reads commands on fd 3 and answers on fd 4.
    dup2(in[0], 3);
    dup2(out[1], 4);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    // Closing every descriptor from 5 upward leaves the browser only 0 to 4.
    for (int fd = 5; fd < 1024; ++fd) close(fd);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive until execv.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips the exit handlers and stdio flushing copied from
    // the parent.
    _exit(127);
  }
  // The parent closes the ends the child uses, so reading fromBrowser_ sees end of file once the
  // browser exits.
  close(in[0]);
  close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  // With SIGPIPE ignored, writing to a dead browser returns an error, which Call turns into an
  // exception instead of the process being killed.
  signal(SIGPIPE, SIG_IGN);

  // These two calls pass false so no sessionId is sent; flatten lets later page commands share
  // this pipe, tagged with session_.
  const QJsonObject target = Call("Target.createTarget", {{"url", "about:blank"}}, false);
  const QJsonObject attached =
      Call("Target.attachToTarget", {{"targetId", target["targetId"].toString()}, {"flatten", true}}, false);
  session_ = attached["sessionId"].toString();
  for (const char* domain : {"Runtime.enable", "Log.enable", "Network.enable", "Page.enable"}) Call(domain, {});
}

TChromium::~TChromium() {
  if (pid_ > 0) {
    try {
      Call("Browser.close", {}, false);
    } catch (...) {
    }
    close(toBrowser_);
    close(fromBrowser_);
    // Polls up to 100 times at 50 ms, about five seconds, before killing and reaping the browser.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(50000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// buffer_ keeps bytes of a partial next message between calls, so one read may serve several
// messages.
QJsonObject TChromium::ReadMessage(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t end = buffer_.find('\0');
    if (end != std::string::npos) {
      const QByteArray json(buffer_.data(), static_cast<qsizetype>(end));
      // Erases through end + 1 so the NUL separator goes too.
      buffer_.erase(0, end + 1);
      return QJsonDocument::fromJson(json).object();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw EChromium("the browser did not answer");
    pollfd p{fromBrowser_, POLLIN, 0};
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    // A poll timeout loops back to the deadline check, which throws once no time is left.
    if (r <= 0) continue;
    char chunk[65536];
    const ssize_t n = read(fromBrowser_, chunk, sizeof chunk);
    // A read of zero bytes means the browser closed its end.
    if (n <= 0) throw EChromium("the browser closed its pipe");
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

void TChromium::Dispatch(const QJsonObject& msg) {
  const QString method = msg["method"].toString();
  const QJsonObject p = msg["params"].toObject();
  if (method == "Page.loadEventFired") {
    loaded_ = true;
  } else if (method == "Runtime.exceptionThrown") {
    const QJsonObject d = p["exceptionDetails"].toObject();
    // Uses the exception's description, falling back to the plain text when none is given.
    problems_ << "script error: " + d["exception"].toObject()["description"].toString(d["text"].toString()) + " at " +
                     d["url"].toString() + ":" + QString::number(d["lineNumber"].toInt());
  } else if (method == "Runtime.consoleAPICalled" && p["type"].toString() == "error") {
    QStringList parts;
    for (const QJsonValue& a : p["args"].toArray()) parts << a.toObject()["value"].toVariant().toString();
    problems_ << "console error: " + parts.join(' ');
  } else if (method == "Log.entryAdded") {
    const QJsonObject e = p["entry"].toObject();
    if (e["level"].toString() == "error") problems_ << "log error: " + e["text"].toString() + " " + e["url"].toString();
  } else if (method == "Network.requestWillBeSent") {
    requests_[p["requestId"].toString()] = p["request"].toObject()["url"].toString();
  } else if (method == "Network.loadingFailed") {
    // Cancelled requests are not reported as problems.
    if (!p["canceled"].toBool())
      problems_ << "failed request: " + p["errorText"].toString() + " " + requests_.value(p["requestId"].toString());
  }
}

QJsonObject TChromium::Call(const QString& method, const QJsonObject& params, bool onPage) {
  // Each call takes a fresh id so its reply can be matched among events.
  const int id = nextId_++;
  QJsonObject msg{{"id", id}, {"method", method}, {"params", params}};
  if (onPage) msg["sessionId"] = session_;
  QByteArray data = QJsonDocument(msg).toJson(QJsonDocument::Compact);
  data.append('\0');
  // Loops because write may accept only part of the data.
  for (qsizetype done = 0; done < data.size();) {
    const ssize_t n = write(toBrowser_, data.constData() + done, static_cast<size_t>(data.size() - done));
    if (n <= 0) throw EChromium("cannot write to the browser");
    done += n;
  }
  for (;;) {
    const QJsonObject answer = ReadMessage(kStepLimitMs);
    // Events carry no id; anything not matching this call is passed to Dispatch so no event is
    // lost while waiting.
    if (answer.contains("id") && answer["id"].toInt() == id) {
      if (answer.contains("error"))
        throw EChromium((method + ": " + answer["error"].toObject()["message"].toString()).toStdString());
      return answer["result"].toObject();
    }
    Dispatch(answer);
  }
}

void TChromium::Navigate(const QString& url) {
  loaded_ = false;
  const QJsonObject r = Call("Page.navigate", {{"url", url}});
  // A failed navigation is recorded, not thrown; the wait below then throws after kStepLimitMs if
  // no load event comes.
  if (r.contains("errorText") && !r["errorText"].toString().isEmpty())
    problems_ << "failed navigation: " + r["errorText"].toString() + " " + url;
  while (!loaded_) Dispatch(ReadMessage(kStepLimitMs));
}

QJsonValue TChromium::Eval(const QString& expression) {
  // returnByValue returns the result as JSON, not as a remote object handle, and awaitPromise
  // waits for a returned promise to settle.
  const QJsonObject r =
      Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (r.contains("exceptionDetails")) {
    const QJsonObject d = r["exceptionDetails"].toObject();
    throw EChromium(("script failed: " + expression + ": " +
                     d["exception"].toObject()["description"].toString(d["text"].toString()))
                        .toStdString());
  }
  return r["result"].toObject()["value"];
}

void TChromium::WaitFor(const QString& expression) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepLimitMs);
  // Polls every 20 ms; the deadline is checked only after a false result, and each Eval may itself
  // wait up to kStepLimitMs.
  while (!Eval(expression).toBool()) {
    if (std::chrono::steady_clock::now() > deadline) throw EChromium(("never true: " + expression).toStdString());
    usleep(20000);
  }
}

// The protocol flag disables scripts, so it is the inverse of on.
void TChromium::SetScriptsEnabled(bool on) { Call("Emulation.setScriptExecutionDisabled", {{"value", !on}}); }

void TChromium::EvalAndWaitForLoad(const QString& expression) {
  // Cleared before Eval so a load event read during Eval's Call reaches Dispatch and is not
  // missed.
  loaded_ = false;
  Eval(expression);
  while (!loaded_) Dispatch(ReadMessage(kStepLimitMs));
}
