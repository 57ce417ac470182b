// The real program in real processes: single instance and the start without display.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kProgram = QStringLiteral(VK_PROGRAM_DIR "vendrakor");

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/tmp");
    env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Settings, lock and server socket of these runs stay in the test's folder.
    env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    env.insert("TMPDIR", dir.path() + "/tmp");
  }
  // The first instance listens once its lock file and socket are there.
  bool WaitForServer() {
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
      if (QDir(dir.path() + "/tmp").entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).size() >= 2)
        return true;
      QThread::msleep(50);
    }
    return false;
  }
  QTemporaryDir dir;
  QProcessEnvironment env;
};

TEST_F(ProgramTest, SecondStartEndsAtOnceWithoutWritingTheSettings) {
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(kProgram, {});
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitForServer());

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(kProgram, {});
  ASSERT_TRUE(second.waitForFinished(60000)) << "the second instance did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(dir.path() + "/config/Vendrakor/2.6.ini"));
  EXPECT_EQ(first.state(), QProcess::Running);  // the first goes on

  first.kill();
  first.waitForFinished();
}

TEST_F(ProgramTest, WithoutADisplayItSaysHowToStartUnderXvfb) {
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(kProgram, {});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains("No display found")) << err.toStdString();
  EXPECT_TRUE(err.contains("xvfb-run -a")) << err.toStdString();
}

}  // namespace
