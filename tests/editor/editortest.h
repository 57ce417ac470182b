// Shared pieces of the main window tests.
#pragma once

#include "common/uiport.h"
#include "editor/ui/hauptform.h"

#include <QApplication>

#include <exception>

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
