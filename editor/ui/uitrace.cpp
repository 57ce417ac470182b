/*
 * Writes the tab-separated trace of menus, pages, windows and click targets. The constructor opens
 * the file, lists the visible menu items and only then installs itself as an application-wide
 * event filter. eventFilter picks out non-spontaneous Show and Hide events of top-level windows
 * (tooltips excepted) and Show events of TPageForm pages, and defers each show to the next turn of
 * the event loop. There Shown writes the window or page line and ListTargets its buttons and tabs,
 * each through Line.
 */
#include "editor/ui/uitrace.h"

#include "editor/ui/pageform.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// The id is that of the widget's top-level window, so a button and its window share it.
QString Id(QWidget* w) { return QString::number(static_cast<quint64>(w->window()->winId())); }

QString Name(const QObject* o) { return o->objectName().isEmpty() ? o->metaObject()->className() : o->objectName(); }

// Maps the top-left of r, given in w's coordinates, to the screen and keeps the size; a 80x24
// button at 10,5 of a client area at 100,200 gives "110,205,80,24".
QString Rect(QWidget* w, QRect r) {
  const QPoint at = w->mapToGlobal(r.topLeft());
  return QStringLiteral("%1,%2,%3,%4").arg(at.x()).arg(at.y()).arg(r.width()).arg(r.height());
}

}  // namespace

TUiTrace::TUiTrace(const QString& file, QMainWindow& main) : out_(file) {
  // If the file cannot be opened, no menu is listed and no filter is installed, so Active reports
  // false.
  if (!out_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return;
  int m = 0;
  for (QAction* menuAction : main.menuBar()->actions()) {
    QMenu* menu = menuAction->menu();
    if (!menu) continue;
    // m counts only menu-bar entries that have a menu, k only the items written.
    int k = 0;
    for (QAction* a : menu->actions())
      if (!a->isSeparator() && a->isVisible())
        Line({QStringLiteral("menu"), QString::number(m), menu->title(), QString::number(k++), a->objectName(),
              a->text()});
    ++m;
  }
  qApp->installEventFilter(this);
}

bool TUiTrace::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Every path returns false, so the event always goes on to its receiver; the filter only
  // watches.
  if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->isWindow() && w->windowType() != Qt::ToolTip) {
    if (type == QEvent::Hide) Line({QStringLiteral("hidden"), Id(w)});
  } else if (type != QEvent::Show || !dynamic_cast<TPageForm*>(w)) {
    return false;
  }
  // Said once the window has its place and the layout has placed the buttons.
  if (type == QEvent::Show)
    QTimer::singleShot(0, this, [this, p = QPointer<QWidget>(w)] {
      // The QPointer drops a widget destroyed before the timer fires, and the visibility test
      // drops one hidden again meanwhile.
      if (p && p->isVisible()) Shown(p);
    });
  return false;
}

void TUiTrace::Shown(QWidget* w) {
  if (!w->isWindow()) {
    Line({QStringLiteral("page"), Name(w)});
  } else {
    const Qt::WindowType t = w->windowType();
    const QString kind = t == Qt::Popup                      ? QStringLiteral("popup")
                         : t == Qt::Dialog || t == Qt::Sheet ? QStringLiteral("dialog")
                                                             : QStringLiteral("window");
    Line({QStringLiteral("shown"), Id(w), kind, Name(w), w->windowTitle(), w->isModal() ? "1" : "0",
          Rect(w, w->rect())});
    // A popup gets no target lines.
    if (t == Qt::Popup) return;
  }
  ListTargets(w);
}

void TUiTrace::ListTargets(QWidget* root) {
  // Widgets inside a nested window are left to that window's own show.
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
    if (b->isVisible() && b->isEnabled() && b->window() == root->window())
      Line({QStringLiteral("target"), Id(b), Rect(b, b->rect()), b->text()});
  for (QTabBar* bar : root->findChildren<QTabBar*>())
    if (bar->isVisible() && bar->window() == root->window())
      for (int i = 0; i < bar->count(); ++i)
        if (bar->isTabEnabled(i))
          Line({QStringLiteral("target"), Id(bar), Rect(bar, bar->tabRect(i)), bar->tabText(i)});
}

void TUiTrace::Line(const QStringList& fields) {
  QString line;
  for (const QString& f : fields) {
    if (!line.isEmpty()) line += QLatin1Char('\t');
    QString clean = f;
    // A tab or newline inside a field would break the one-line, tab-separated format, so both
    // become spaces.
    clean.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    line += clean;
  }
  out_.write((line + QLatin1Char('\n')).toUtf8());
  out_.flush();
}

std::unique_ptr<TUiTrace> UiTraceFromEnvironment(QMainWindow& main) {
  const QString file = qEnvironmentVariable("VK_UI_TRACE");
  // An unset or empty variable means no trace at all.
  if (file.isEmpty()) return nullptr;
  auto trace = std::make_unique<TUiTrace>(file, main);
  if (trace->Active()) return trace;
  std::fprintf(stderr, "VK_UI_TRACE: cannot write %s\n", qPrintable(file));
  return nullptr;
}
