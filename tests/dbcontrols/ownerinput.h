// Mouse and keys as the owner gives them: through the window, so that Qt makes the
// presses, releases and double clicks (and moves the keyboard focus) as it does for a
// real mouse, and the keys reach whatever has the focus.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace owner {

// Shows w as a window of its own and waits until it can take input.
inline bool Show(QWidget& w, QSize size = {900, 600}) {
  w.resize(size);
  w.show();
  w.activateWindow();
  return QTest::qWaitForWindowExposed(&w) && QTest::qWaitForWindowActive(&w);
}

inline QPoint InWindow(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }

inline void Click(QWidget* w, QPoint p) {
  QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p));
}
inline void Click(QWidget* w) { Click(w, w->rect().center()); }

inline void DoubleClick(QWidget* w, QPoint p) {
  QTest::mouseDClick(w->window()->windowHandle(), Qt::LeftButton, {}, InWindow(w, p));
}

// The middle of the visible part of a cell of a grid, in its viewport; the grid
// scrolls the cell into view first, as the owner would.
inline QPoint CellPoint(QAbstractItemView* v, int row, int col) {
  const QModelIndex idx = v->model()->index(row, col);
  v->scrollTo(idx);
  return v->visualRect(idx).intersected(v->viewport()->rect()).center();
}
inline void ClickCell(QAbstractItemView* v, int row, int col) { Click(v->viewport(), CellPoint(v, row, col)); }
inline void DoubleClickCell(QAbstractItemView* v, int row, int col) {
  DoubleClick(v->viewport(), CellPoint(v, row, col));
}

// Keys to whatever has the keyboard focus.
inline void Type(const QString& text) {
  for (QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
  QApplication::processEvents();
}
inline void Key(Qt::Key key) {
  QTest::keyClick(QApplication::focusWidget(), key);
  QApplication::processEvents();
}

inline QString CellText(QAbstractItemView* v, int row, int col) {
  return v->model()->index(row, col).data().toString();
}

// The row of a grid whose cell in column col shows text (-1: none).
inline int RowShowing(QAbstractItemView* v, int col, const QString& text) {
  for (int r = 0; r < v->model()->rowCount(); ++r)
    if (v->model()->index(r, col).data().toString() == text) return r;
  return -1;
}

}  // namespace owner
