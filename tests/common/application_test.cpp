/*
 * Checks two duties of TApplication: an exception thrown while a posted event is handled ends up
 * as an error box recorded by the fake UI port, with event handling going on, and Qt's own dialog
 * and menu texts come out translated into German.
 */
#include "tests/support/fakeuiport.h"
#include "common/ui/application.h"

#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

class TThrowing : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Datei nicht gefunden");
    return QObject::event(e);
  }
};

}  // namespace

TEST(Application, WhatASlotLetsThroughReachesTheErrorBoxAndTheLoopGoesOn) {
  int argc = 1;
  char arg0[] = "t";
  char* argv[] = {arg0, nullptr};
  TApplication app(argc, argv);
  TFakeUiPort ui;
  TThrowing target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  // The second throwing event shows that the loop survived the first, so two boxes are expected,
  // not one.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  const auto errors = ui.Boxes(TMsgDlgType::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "Datei nicht gefunden");
}

TEST(Application, QtsOwnDialogsAndMenusSpeakGerman) {
  int argc = 1;
  char arg0[] = "t";
  char* argv[] = {arg0, nullptr};
  TApplication app(argc, argv);
  auto shown = [](const char* context, const char* text) {
    // '&' marks the shortcut letter and is dropped before comparing.
    return QCoreApplication::translate(context, text).remove(QLatin1Char('&')).toStdString();
  };
  EXPECT_EQ(shown("QFileDialog", "&Save"), "Speichern");
  EXPECT_EQ(shown("QWidgetTextControl", "&Copy"), "Kopieren");
}
