#include "common/ui/application.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "common/guard.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Qt's own texts (file dialogs, the context menus of edit fields) in the program's
  // language. Without Qt's translations installed they stay English.
  auto* qt = new QTranslator(this);
  if (qt->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(qt);
  else
    delete qt;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}
