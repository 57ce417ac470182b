/*
 * Checks that ReadFtpSettings copies each column of a one-row ftp table into TFtpSettings
 * unchanged, and that MissingFtpSettingMessage judges the port only by whether it has a value. The
 * table is created in a temporary folder, filled with Edit and Post, read once, then edited to set
 * Port and read again.
 */
#include "publishing/ftpsettings.h"

#include "database/dataset.h"
#include "database/shoptables.h"

#include <gtest/gtest.h>

#include "test_server.h"

namespace {

TEST(FtpSettings, ReadFromTheFtpTableFile) {
  TempDir dir;
  CreateTableFile(dir.Dir() + "ftp.db", ShopTableDef("ftp"));
  TTable ftp("ftp");
  ftp.SetDatabaseName(dir.Dir());
  ftp.SetTableName("ftp");
  ftp.Open();
  ftp.Edit();  // an empty table: inserts
  ftp.FieldByName("Host").SetAsString("ftp.example.com");
  ftp.FieldByName("Username").SetAsString("shop");
  ftp.FieldByName("Password").SetAsString(" pass wort ");
  ftp.FieldByName("Passiv").SetAsBoolean(true);
  ftp.FieldByName("Directory").SetAsString("/shop/");
  ftp.FieldByName("Proxy").SetAsString("proxy.local");
  ftp.FieldByName("Proxyusername").SetAsString("px");
  ftp.FieldByName("Proxypassword").SetAsString("px-pw");
  ftp.Post();

  TFtpSettings s = ReadFtpSettings(ftp);
  EXPECT_EQ(s.Host, "ftp.example.com");
  EXPECT_FALSE(s.Port.has_value());  // never typed: the menu stops with message 6
  EXPECT_EQ(MissingFtpSettingMessage(s), 6);
  EXPECT_EQ(s.Username, "shop");
  EXPECT_EQ(s.Password, " pass wort ");  // as stored
  EXPECT_TRUE(s.Passiv);
  EXPECT_EQ(s.Directory, "/shop/");
  EXPECT_EQ(s.Proxy, "proxy.local");
  EXPECT_EQ(s.Proxyusername, "px");
  EXPECT_EQ(s.Proxypassword, "px-pw");

  ftp.Edit();
  // Port 0 is written on purpose. It counts as a value, so the check passes, which separates a
  // port of zero from one never typed.
  ftp.FieldByName("Port").SetAsInteger(0);
  ftp.Post();
  s = ReadFtpSettings(ftp);
  EXPECT_EQ(s.Port, 0);
  EXPECT_EQ(MissingFtpSettingMessage(s), 0);  // a port of 0 passes
}

}  // namespace
