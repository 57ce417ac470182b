// A record of what the program shows, for tools that drive it from outside (the random
// clicks of tools/monkey.py). Off unless the environment names a file in VK_UI_TRACE.
//
// One line per event, fields separated by tabs, appended and flushed at once:
//   menu    <menu no.> <menu title> <item no.> <item name> <item text>   at start, per item in key order
//   page    <form name>                                                   a page placed in the main window
//   shown   <window id> <kind> <name> <title> <modal 0|1> <x,y,w,h>      a window shown (kind: window,
//                                                                         dialog or popup; tooltips are left out)
//   hidden  <window id>
//   target  <window id> <x,y,w,h> <text>                                  a button or tab of a window or page
//                                                                         just shown, in screen coordinates
// The window id is the window system's (X11: the window), the name the object name,
// or the class name where there is none.
#pragma once

#include <QFile>
#include <QObject>

#include <memory>

class QMainWindow;
class QWidget;

class TUiTrace : public QObject {
 public:
  // Traces into file (appended) from now on, until destroyed; lists the menu of main.
  TUiTrace(const QString& file, QMainWindow& main);
  // True when the file could be opened.
  bool Active() const { return out_.isOpen(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Line(const QStringList& fields);
  void Shown(QWidget* w);
  void ListTargets(QWidget* root);
  QFile out_;
};

// The trace the environment asks for (VK_UI_TRACE), or none (a file that cannot be
// written is named on stderr).
std::unique_ptr<TUiTrace> UiTraceFromEnvironment(QMainWindow& main);
