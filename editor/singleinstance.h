// One running program per user: the first instance holds a lock file and a local
// server; a later instance finds the lock, asks the first one to come to the front
// through the server, and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TSingleInstance : public QObject {
 public:
  // key: names the lock and the server; DefaultKey() for the program.
  explicit TSingleInstance(const QString& key);
  ~TSingleInstance() override;

  // The program file's name and the user: "vendrakor-alice".
  static QString DefaultKey();

  // True for the first instance, which then listens for the others.
  bool IsFirst();
  // From a later instance: asks the first to come to the front. False when it could
  // not be reached within timeoutMs.
  bool ActivateFirst(int timeoutMs = 5000);

  // Runs in the first instance when a later one asks it to come to the front.
  std::function<void()> OnActivate;

 private:
  QString key_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};
