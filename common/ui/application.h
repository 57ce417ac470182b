// The program's QApplication: what a slot lets through is caught in notify() and
// shown in the error box, so no exception crosses Qt's event loop.
#pragma once

#include <QApplication>

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};
