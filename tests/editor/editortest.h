// Shared pieces of the main window tests.
#pragma once

#include "common/uiport.h"
#include "editor/ui/hauptform.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sqlite3.h>

#include <exception>
#include <string>

// One offscreen application for every test of the process.
inline void EnsureApp() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  static int argc = 1;
  static char arg0[] = "editor_tests";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

// Runs the creation handler as the program does: its error goes to the error box.
inline void RunFormCreate(THauptForm& f) {
  try {
    f.FormCreate();
  } catch (const std::exception& e) {
    Ui().MessageDlg(e.what(), TMsgDlgType::Error, TMsgDlgButtons::Ok);
  }
}

// Lets the event loop wait once, as it does whenever the program waits for the user:
// the window does what it has to do first (layout, painting), then the loop waits.
inline void LetTheEventLoopWait() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QEventLoop loop;
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs one statement on a table file as another program would, without waiting for a
// lock; SQLite's result code.
inline int WriteFromOutside(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}
