/*
 * Helpers that start local web servers over a shop folder for the tests and fetch pages from them.
 * FreeLoopbackPort picks a port, and either TPhpServer runs PHP's built-in server directly on the
 * folder, or TApache copies the folder into a temporary directory, writes its own httpd.conf there
 * and runs apache2 in the foreground. Both constructors end in WaitUntilListening, and its result
 * is what Ready() reports. HttpGet then sends a raw HTTP/1.0 request to the port and splits the
 * reply. The destructors stop the process through Stop.
 */
#include "webservers.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Until the server accepts connections or its process has ended; a server that never
// does fails the test that asks Ready().
bool WaitUntilListening(QProcess& server, quint16 port) {
  // The loop makes at most 600 tries, each spending up to 100 ms on the connect and up to 100 ms
  // waiting on the process, so it gives up after about one to two minutes.
  for (int i = 0; i < 600; ++i) {
    // A process that has already exited, for example after a config error or a port clash, ends
    // the wait at once instead of polling on.
    if (server.state() == QProcess::NotRunning) return false;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (s.waitForConnected(100)) return true;
    // A refused connect returns quickly, so this wait is the pause between tries; it also notices
    // the process ending.
    server.waitForFinished(100);
  }
  return false;
}

void Stop(QProcess& server) {
  if (server.state() == QProcess::NotRunning) return;
  server.terminate();
  // The server gets 20 s to exit after SIGTERM before it is killed; the last wait reaps the
  // process either way.
  if (!server.waitForFinished(20000)) server.kill();
  server.waitForFinished();
}

}  // namespace

quint16 FreeLoopbackPort() {
  QTcpServer probe;
  // Port 0 lets the system choose a free port; the probe releases it on return, so the server can
  // bind it next.
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

THttpAnswer HttpGet(quint16 port, const QString& path) {
  THttpAnswer a;
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  // If the connection fails, the answer is returned as default-constructed.
  if (!s.waitForConnected(10000)) return a;
  // HTTP/1.0 makes the server close the connection after its answer, so the read loop ends on
  // close, or after 30 s without new data.
  s.write("GET " + path.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray all;
  while (s.waitForReadyRead(30000)) all += s.readAll();
  all += s.readAll();
  const int end = all.indexOf("\r\n\r\n");
  // A reply without a status line or without the blank line ending the headers yields an empty
  // answer.
  if (!all.startsWith("HTTP/") || end < 0) return a;
  a.headers = all.left(end);
  a.body = all.mid(end + 4);
  // A first line "HTTP/1.1 403 Forbidden" splits on spaces to "403", which gives status 403.
  const QList<QByteArray> status = a.headers.left(a.headers.indexOf("\r\n")).split(' ');
  a.status = status.size() > 1 ? status[1].toInt() : 0;
  return a;
}

TPhpServer::TPhpServer(const QString& root, const QString& mailFile) {
  port_ = FreeLoopbackPort();
  // With no free port the process is never started, and ready_ keeps its initial value.
  if (!port_) return;
  php_.setStandardOutputFile(QProcess::nullDevice());
  php_.setStandardErrorFile(QProcess::nullDevice());
  // "-n" runs PHP without any php.ini, and sendmail_path appends each mail the scripts send to
  // mailFile; "-t" makes root the document root.
  php_.start(QStandardPaths::findExecutable("php"),
             {"-n", "-d", "date.timezone=Europe/Berlin", "-d", "sendmail_path=cat >> " + mailFile, "-S",
              "127.0.0.1:" + QString::number(port_), "-t", root});
  if (!php_.waitForStarted()) return;
  ready_ = WaitUntilListening(php_, port_);
}

TPhpServer::~TPhpServer() { Stop(php_); }

QString TApache::Program() {
  // The sbin folders are searched first because they are often not on PATH; PATH is the fallback.
  const QString p = QStandardPaths::findExecutable("apache2", {"/usr/sbin", "/usr/local/sbin"});
  return p.isEmpty() ? QStandardPaths::findExecutable("apache2") : p;
}

QString TApache::PhpModule() {
  const QStringList found =
      QDir("/usr/lib/apache2/modules").entryList({"libphp*.so"}, QDir::Files, QDir::Name | QDir::Reversed);
  return found.isEmpty() ? QString() : "/usr/lib/apache2/modules/" + found.first();
}

TApache::TApache(const QString& shopDir, const QString& allowOverride) {
  if (!dir_.isValid()) {
    error_ = "no temporary folder";
    return;
  }
  // Run as root, Apache serves as an unprivileged user, who must be able to read the shop.
  const bool root = ::geteuid() == 0;
  const fs::path base = dir_.path().toStdString();
  const fs::path docs = base / "shop";
  std::error_code ec;
  // The server works on a copy, so permissions can be changed without touching the original shop.
  fs::copy(shopDir.toStdString(), docs, fs::copy_options::recursive, ec);
  if (ec) {
    error_ = QString::fromStdString("copying the shop: " + ec.message());
    return;
  }
  // Errors from setting permissions are not checked; ec is overwritten by every call.
  fs::permissions(base, fs::perms(0755), ec);
  fs::permissions(docs, fs::perms(0755), ec);
  for (const auto& e : fs::recursive_directory_iterator(docs))
    fs::permissions(e.path(), e.is_directory() ? fs::perms(0755) : fs::perms(0644), ec);

  port_ = FreeLoopbackPort();
  const QString modules = "/usr/lib/apache2/modules/";
  QString conf;
  conf += "ServerName 127.0.0.1\nListen 127.0.0.1:" + QString::number(port_) + "\n";
  conf += "PidFile " + dir_.filePath("httpd.pid") + "\nErrorLog " + dir_.filePath("error.log") + "\n";
  conf += "DefaultRuntimeDir " + dir_.path() + "\nMutex file:" + dir_.path() + " default\nLogLevel warn\n";
  for (const char* m : {"mpm_prefork", "authz_core", "authz_host", "access_compat", "mime", "dir", "autoindex"})
    conf += QString("LoadModule %1_module %2mod_%1.so\n").arg(m, modules);
  conf += "LoadModule php_module " + PhpModule() + "\n";
  conf += "StartServers 1\nMinSpareServers 1\nMaxSpareServers 2\n";
  // User and Group are written only when running as root.
  if (root) conf += "User nobody\nGroup nogroup\n";
  conf += "TypesConfig /etc/mime.types\nDirectoryIndex index.htm index.html\n";
  conf += "DocumentRoot \"" + QString::fromStdString(docs.string()) + "\"\n";
  // Everything outside the shop is denied. Inside it, Options Indexes allows folder listings, and
  // the parameter decides which .htaccess directives Apache honours.
  conf += "<Directory />\n  AllowOverride None\n  Require all denied\n</Directory>\n";
  conf += "<Directory \"" + QString::fromStdString(docs.string()) + "\">\n  Options Indexes FollowSymLinks\n";
  conf += "  AllowOverride " + allowOverride + "\n  Require all granted\n</Directory>\n";
  // as every Debian host has it
  conf += "<FilesMatch \"^\\.ht\">\n  Require all denied\n</FilesMatch>\n";
  conf += "<FilesMatch \"\\.php$\">\n  SetHandler application/x-httpd-php\n</FilesMatch>\n";
  QFile f(dir_.filePath("httpd.conf"));
  // The write counts as failed unless every byte of the config was written and flushed.
  if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) != conf.toUtf8().size() || !f.flush()) {
    error_ = "cannot write httpd.conf";
    return;
  }
  f.close();
  // Apache's parent ends its whole process group when it stops: a group of its own.
  apache_.setChildProcessModifier([] { ::setsid(); });
  apache_.setProcessChannelMode(QProcess::MergedChannels);
  apache_.setStandardOutputFile(dir_.filePath("stdout.log"));
  // -DFOREGROUND keeps Apache as the direct child, so QProcess can watch its state and Stop can
  // end it.
  apache_.start(Program(), {"-f", dir_.filePath("httpd.conf"), "-DFOREGROUND"});
  if (!apache_.waitForStarted()) {
    error_ = "apache2 does not start: " + apache_.errorString();
    return;
  }
  ready_ = WaitUntilListening(apache_, port_);
  if (!ready_) {
    QFile out(dir_.filePath("stdout.log"));
    // The startup output and the error log are both put into error_ for the failing test to show.
    out.open(QIODevice::ReadOnly);
    error_ = "apache2 does not listen: " + QString::fromUtf8(out.readAll() + ErrorLog());
  }
}

TApache::~TApache() { Stop(apache_); }

QByteArray TApache::ErrorLog() const {
  QFile f(dir_.filePath("error.log"));
  // A missing log gives an empty array.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
