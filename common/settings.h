// The four program settings, kept in an INI file in the user's configuration folder
// under the key path "Vendrakor/2.6" (values "PP", "BLR", "BLW", "ICID").
//
// Read once at start-up, written once at shutdown. Booleans are written as 1 or 0;
// any non-zero number reads as on. A missing or unreadable value gives its default.
#pragma once

#include <QByteArray>

#include <string>

// Port of the FTP proxy as the user typed it ("PP"; default empty).
extern std::string ProxyPort;
// The generated shop contains the return instructions ("BLR"; default on).
extern bool ShowReturnPolicy;
// The generated shop contains the withdrawal instructions ("BLW"; default off).
extern bool ShowWithdrawalPolicy;
// Merchant id of the IClear payment service ("ICID"; default empty).
extern std::string IClearId;

// Full path of the settings file.
std::string SettingsFileName();
// Reads the four values into the globals.
void ReadSettings();
// Writes the globals in the order PP, BLR, BLW, ICID. False when the file could not
// be written; the program goes on either way.
bool WriteSettings();

// Further values of the same settings file that windows keep between runs (the last
// choices of the export dialog and the import wizard), by key ("Export/Type").
// Reading a missing value gives def; writing reports whether the file was written.
std::string ReadSettingText(const std::string& key, const std::string& def = {});
bool WriteSettingText(const std::string& key, const std::string& value);

// The saved size and place of a window (QWidget::saveGeometry), kept in the same file
// under "Windows/<name>"; empty when there is none.
QByteArray ReadWindowGeometry(const char* name);
void WriteWindowGeometry(const char* name, const QByteArray& geometry);
