// Read locks end when the program waits for the user: the application's event loop
// says when it is about to wait, and every read of the table files ends then.

#include "database/sqlitecore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace vkdb {

void WatchEventLoop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return;
  static QPointer<QAbstractEventDispatcher> watched;
  QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
  if (!loop || loop == watched) return;
  watched = loop;
  QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, loop, [] { EndIdleReads(); });
}

}  // namespace vkdb
