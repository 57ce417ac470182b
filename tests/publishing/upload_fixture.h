// Shared by the upload tests: the settings that point at the loopback server, and
// the application that window tests need.
#pragma once

#include "publishing/upload.h"

#include <QApplication>

#include "test_server.h"

inline TFtpSettings SettingsFor(const TestFtpServer& server, const std::string& directory = {}, bool passive = true) {
  TFtpSettings s;
  s.Host = "127.0.0.1";
  s.Port = server.Port();
  s.Username = TestFtpServer::kUser;
  s.Password = TestFtpServer::kPassword;
  s.Passiv = passive;
  s.Directory = directory;
  return s;
}

inline void EnsureApp() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  static int argc = 1;
  static char arg0[] = "publishing_tests";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}
