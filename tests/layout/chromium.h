// Headless Chromium (Debian's /usr/bin/chromium) driven through its DevTools
// protocol over a pipe (--remote-debugging-pipe): no network port, no driver.
// One page target; every script error, console error, failed request and load
// error of it is collected.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class EChromium : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TChromium {
 public:
  // The browser program: $VK_CHROMIUM, else chromium on the search path; "" when none.
  static QString Program();

  explicit TChromium(const QString& profileDir);
  ~TChromium();
  TChromium(const TChromium&) = delete;
  TChromium& operator=(const TChromium&) = delete;

  // Loads url and waits for its load event.
  void Navigate(const QString& url);
  // Evaluates a script expression in the page; promises are awaited. A thrown
  // exception raises EChromium.
  QJsonValue Eval(const QString& expression);
  // Waits until the expression is true in the page.
  void WaitFor(const QString& expression);
  // Evaluates an expression that makes the page load another (a form sent,
  // a link followed, in a timer so that the evaluation returns first) and
  // waits for the new page's load event.
  void EvalAndWaitForLoad(const QString& expression);
  // Pages loaded from now on run their scripts or not (a visitor without
  // JavaScript); Eval works either way.
  void SetScriptsEnabled(bool on);

  // Problems seen since the start: "script error: ...", "failed request: ...".
  const QStringList& Problems() const { return problems_; }

 private:
  QJsonObject Call(const QString& method, const QJsonObject& params, bool onPage = true);
  QJsonObject ReadMessage(int timeoutMs);
  void Dispatch(const QJsonObject& msg);

  int pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  std::string buffer_;
  int nextId_ = 1;
  QString session_;
  bool loaded_ = false;
  QStringList problems_;
  QHash<QString, QString> requests_;  // request id -> address
};
