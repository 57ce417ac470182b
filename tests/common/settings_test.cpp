/*
 * Tests the settings store against an INI file that QSettings keeps under a temporary folder.
 * SetUp points the user-scope INI path there, so the file sits at <dir>/Vendrakor/2.6.ini. It also
 * sets the four globals to values no default has, so every value ReadSettings loads can be seen.
 * Tests then write or read that file directly. They check ReadSettings, WriteSettings,
 * SettingsFileName and the text accessors against its content.
 */
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Must happen before any settings are read or written, so the tests never touch the user's
    // real file.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    file = dir.path() + "/Vendrakor/2.6.ini";
    // Start from values that no default has, so every read is seen.
    ProxyPort = "x";
    IClearId = "x";
    ShowReturnPolicy = false;
    ShowWithdrawalPolicy = true;
  }
  void WriteFile(const QByteArray& content) {
    QDir().mkpath(dir.path() + "/Vendrakor");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  // A missing or unreadable file reads as an empty byte array, not as an error.
  QByteArray ReadFile() {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QTemporaryDir dir;
  QString file;
};

TEST_F(SettingsTest, MissingFileGivesDefaultsAndCreatesNothing) {
  ReadSettings();
  EXPECT_EQ(ProxyPort, "");
  EXPECT_EQ(IClearId, "");
  EXPECT_TRUE(ShowReturnPolicy);
  EXPECT_FALSE(ShowWithdrawalPolicy);
  EXPECT_EQ(SettingsFileName(), file.toStdString());
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(SettingsTest, StoredValuesAndAnyNonZeroBooleanReadAsOn) {
  // BLR=0 reads as off. BLW=5 is non-zero and so reads as on, as the test name says.
  WriteFile("[General]\nPP=8080\nBLR=0\nBLW=5\nICID=AB-12\n");
  ReadSettings();
  EXPECT_EQ(ProxyPort, "8080");
  EXPECT_EQ(IClearId, "AB-12");
  EXPECT_FALSE(ShowReturnPolicy);
  EXPECT_TRUE(ShowWithdrawalPolicy);
}

TEST_F(SettingsTest, UnreadableBooleansGiveTheirDefaults) {
  // "ja" and an empty value are not numbers, so ShowReturnPolicy keeps its default true and
  // ShowWithdrawalPolicy its default false.
  WriteFile("[General]\nBLR=ja\nBLW=\n");
  ReadSettings();
  EXPECT_TRUE(ShowReturnPolicy);
  EXPECT_FALSE(ShowWithdrawalPolicy);
}

TEST_F(SettingsTest, WriteStoresBooleansAsOneOrZeroAndReadsBack) {
  ProxyPort = "3128";
  // The comma must come back whole after the INI round trip.
  IClearId = "id, with comma";
  ShowReturnPolicy = false;
  ShowWithdrawalPolicy = true;
  ASSERT_TRUE(WriteSettings());
  const QByteArray content = ReadFile();
  EXPECT_TRUE(content.contains("BLR=0\n")) << content.constData();
  EXPECT_TRUE(content.contains("BLW=1\n")) << content.constData();
  // Every global is set against the stored values, so the following read must change each one.
  ProxyPort = IClearId = "";
  ShowReturnPolicy = true;
  ShowWithdrawalPolicy = false;
  ReadSettings();
  EXPECT_EQ(ProxyPort, "3128");
  EXPECT_EQ(IClearId, "id, with comma");
  EXPECT_FALSE(ShowReturnPolicy);
  EXPECT_TRUE(ShowWithdrawalPolicy);
}

TEST_F(SettingsTest, WriteFailureIsReportedNotThrown) {
  // A folder where the file should be: the file cannot be written.
  QDir().mkpath(file);
  EXPECT_FALSE(WriteSettings());
}

}  // namespace

// WriteSettings must keep the extra keys written by WriteSettingText. The final ReadSettings gives
// ProxyPort "x", because WriteSettings stored the "x" that SetUp put there.
TEST_F(SettingsTest, FurtherValuesLiveBesideTheFourAndSurviveTheirWrite) {
  EXPECT_EQ(ReadSettingText("Export/Type", "Excel"), "Excel");
  EXPECT_TRUE(WriteSettingText("Export/Type", "CSV"));
  EXPECT_TRUE(WriteSettingText("Import/File", "/tmp/a b;c.csv"));
  ASSERT_TRUE(WriteSettings());
  EXPECT_EQ(ReadSettingText("Export/Type"), "CSV");
  EXPECT_EQ(ReadSettingText("Import/File"), "/tmp/a b;c.csv");
  ReadSettings();
  EXPECT_EQ(ProxyPort, "x");
}
