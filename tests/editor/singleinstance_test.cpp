/*
 * Checks that a second TSingleInstance on the same key finds it is not first and can wake the
 * first, whose OnActivate then runs once events are processed, and that with no first instance
 * ActivateFirst reports failure.
 */
#include "editor/singleinstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>

#include <gtest/gtest.h>

TEST(SingleInstance, SecondFindsTheFirstAndBringsItToTheFront) {
  int argc = 1;
  char arg0[] = "t";
  char* argv[] = {arg0, nullptr};
  QCoreApplication* app = QCoreApplication::instance();
  std::unique_ptr<QCoreApplication> own;
  // processEvents needs an application object, so one is made here only when none exists yet.
  if (!app) own = std::make_unique<QCoreApplication>(argc, argv);

  const QString key = QStringLiteral("vk-test-") + QUuid::createUuid().toString(QUuid::Id128);
  TSingleInstance first(key);
  int activations = 0;
  first.OnActivate = [&] { ++activations; };
  ASSERT_TRUE(first.IsFirst());

  TSingleInstance second(key);
  EXPECT_FALSE(second.IsFirst());
  EXPECT_TRUE(second.ActivateFirst());
  QDeadlineTimer deadline(10000);
  while (activations == 0 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(activations, 1);
}

TEST(SingleInstance, NobodyToActivateIsReported) {
  const QString key = QStringLiteral("vk-test-") + QUuid::createUuid().toString(QUuid::Id128);
  TSingleInstance lone(key);
  EXPECT_FALSE(lone.ActivateFirst(200));
}
