// Base of every page shown in the main window's page panel `formsb`.
//
// The form name (the QObject name, e.g. "ArtikelForm") is what the page switch
// compares. The main window calls FormShow() after placing the page and FormHide()
// before freeing it (or when shutdown hides the article page); these are explicit
// calls, not Qt show/hide events, which also come when the window is minimised.
// The creation handler is the page's constructor.
#pragma once

#include <QString>
#include <QWidget>

class TPageForm : public QWidget {
 public:
  explicit TPageForm(const QString& formName, QWidget* parent = nullptr) : QWidget(parent) { setObjectName(formName); }
  QString FormName() const { return objectName(); }
  virtual void FormShow() {}
  virtual void FormHide() {}
  // Writes what an open editor of the page holds that its data links do not hand over
  // on a post (the group tree's rename box); the main window calls it before every save
  // of all tables, the page's own FormHide before its posts.
  virtual void CommitEdits() {}
};
