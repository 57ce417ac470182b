// Web servers for a shop folder on a free loopback port, started and stopped by
// the test: PHP's own server (which knows no ".htaccess") and Debian's Apache with
// mod_php and a configuration of the test's own, as a web host runs it.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A free port on 127.0.0.1 (0 when none can be had).
quint16 FreeLoopbackPort();

// One GET over HTTP/1.0; status 0 when no answer came.
struct THttpAnswer {
  int status = 0;
  QByteArray headers, body;
};
THttpAnswer HttpGet(quint16 port, const QString& path);

class TPhpServer {
 public:
  // Mail of the order scripts goes to mailFile.
  TPhpServer(const QString& root, const QString& mailFile);
  ~TPhpServer();
  TPhpServer(const TPhpServer&) = delete;
  TPhpServer& operator=(const TPhpServer&) = delete;
  bool Ready() const { return ready_; }
  quint16 Port() const { return port_; }
  QString Url(const QString& rel) const { return "http://127.0.0.1:" + QString::number(port_) + "/" + rel; }

 private:
  QProcess php_;
  quint16 port_ = 0;
  bool ready_ = false;
};

class TApache {
 public:
  // The Apache program and its PHP module; "" when not installed.
  static QString Program();
  static QString PhpModule();

  // Serves a copy of shopDir (readable by the server's own user when the test runs
  // as root) with the given AllowOverride ("All", "None", "FileInfo AuthConfig
  // Limit", ...), listings allowed by the server as on most hosts. Error() says why
  // it is not Ready().
  TApache(const QString& shopDir, const QString& allowOverride);
  ~TApache();
  TApache(const TApache&) = delete;
  TApache& operator=(const TApache&) = delete;
  bool Ready() const { return ready_; }
  const QString& Error() const { return error_; }
  quint16 Port() const { return port_; }
  QString Url(const QString& rel) const { return "http://127.0.0.1:" + QString::number(port_) + "/" + rel; }
  QByteArray ErrorLog() const;

 private:
  QTemporaryDir dir_;
  QProcess apache_;
  quint16 port_ = 0;
  bool ready_ = false;
  QString error_;
};
