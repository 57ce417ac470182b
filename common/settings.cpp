/*
 * Keeps the four program settings and further window values in one INI file of the user, opening a
 * new QSettings for each call. ReadSettings fills the globals, or sets the defaults when the file
 * cannot be read. ReadString and ReadBool turn stored values into text and flags, and the text and
 * settings writers sync and report the file's status.
 */
#include "common/settings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

std::string ProxyPort;
bool ShowReturnPolicy = false;
bool ShowWithdrawalPolicy = false;
std::string IClearId;

namespace {

// The key path of the old registry key, as an INI file of the user.
#define VK_SETTINGS QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vendrakor"), QStringLiteral("2.6")

std::string ReadString(const QSettings& s, const char* name) {
  const QVariant v = s.value(QLatin1String(name));
  if (!v.isValid()) return {};
  // A value written as a list (a comma in a hand-edited file) is joined back.
  if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(',')).toStdString();
  return v.toString().toStdString();
}

bool ReadBool(const QSettings& s, const char* name, bool def) {
  const QVariant v = s.value(QLatin1String(name));
  if (!v.isValid()) return def;
  bool ok = false;
  // The value is read as a trimmed integer: "1", " 2 " and "-1" read as on, "0" as off, and "yes"
  // falls back to def.
  const qlonglong n = v.toString().trimmed().toLongLong(&ok);
  return ok ? n != 0 : def;
}

}  // namespace

std::string SettingsFileName() { return QSettings(VK_SETTINGS).fileName().toStdString(); }

void ReadSettings() {
  QSettings s(VK_SETTINGS);
  // An unreadable file gives the same values a missing one would: return policy on, withdrawal
  // off.
  if (s.status() != QSettings::NoError) {
    ProxyPort.clear();
    ShowReturnPolicy = true;
    ShowWithdrawalPolicy = false;
    IClearId.clear();
    return;
  }
  ProxyPort = ReadString(s, "PP");
  ShowWithdrawalPolicy = ReadBool(s, "BLW", false);
  ShowReturnPolicy = ReadBool(s, "BLR", true);
  IClearId = ReadString(s, "ICID");
}

bool WriteSettings() {
  QSettings s(VK_SETTINGS);
  s.setValue(QStringLiteral("PP"), QString::fromStdString(ProxyPort));
  s.setValue(QStringLiteral("BLR"), ShowReturnPolicy ? 1 : 0);
  s.setValue(QStringLiteral("BLW"), ShowWithdrawalPolicy ? 1 : 0);
  s.setValue(QStringLiteral("ICID"), QString::fromStdString(IClearId));
  // sync writes at once, so status tells whether this write reached the file.
  s.sync();
  return s.status() == QSettings::NoError;
}

std::string ReadSettingText(const std::string& key, const std::string& def) {
  QSettings s(VK_SETTINGS);
  const QVariant v = s.value(QString::fromStdString(key));
  return v.isValid() ? v.toString().toStdString() : def;
}

bool WriteSettingText(const std::string& key, const std::string& value) {
  QSettings s(VK_SETTINGS);
  s.setValue(QString::fromStdString(key), QString::fromStdString(value));
  s.sync();
  return s.status() == QSettings::NoError;
}

QByteArray ReadWindowGeometry(const char* name) {
  QSettings s(VK_SETTINGS);
  return s.value(QStringLiteral("Windows/") + QLatin1String(name)).toByteArray();
}

void WriteWindowGeometry(const char* name, const QByteArray& geometry) {
  QSettings s(VK_SETTINGS);
  // No sync here: QSettings writes when s goes out of scope, and a failure is not reported.
  s.setValue(QStringLiteral("Windows/") + QLatin1String(name), geometry);
}
