#include "editor/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace {
const QByteArray kActivate = "activate\n";
}

TSingleInstance::TSingleInstance(const QString& key)
    : key_(key), lock_(QDir::tempPath() + QLatin1Char('/') + key + QStringLiteral(".lock")) {
  lock_.setStaleLockTime(0);  // a lock lives as long as its process, however long
}

TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::DefaultKey() {
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = QString::number(getuid());
  return QFileInfo(QCoreApplication::applicationFilePath()).fileName() + QLatin1Char('-') + user;
}

bool TSingleInstance::IsFirst() {
  if (!lock_.tryLock(0)) return false;
  // We hold the lock, so a server socket of that name is left from a crashed run.
  QLocalServer::removeServer(key_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().contains(kActivate.trimmed()) && OnActivate) OnActivate();
      });
    }
  });
  server_->listen(key_);
  return true;
}

bool TSingleInstance::ActivateFirst(int timeoutMs) {
  // The first instance may hold the lock a moment before its server listens.
  QDeadlineTimer deadline(timeoutMs);
  while (true) {
    QLocalSocket s;
    s.connectToServer(key_);
    if (s.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
      s.write(kActivate);
      const bool sent = s.waitForBytesWritten(1000);
      s.disconnectFromServer();
      return sent;
    }
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
}
