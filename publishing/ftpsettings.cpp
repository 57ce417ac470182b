/*
 * Copies the current record of the `ftp` table into upload settings, one field per setting.
 */
#include "publishing/ftpsettings.h"

#include "database/dataset.h"

TFtpSettings ReadFtpSettings(TTable& ftp) {
  TFtpSettings s;
  s.Host = ftp.FieldByName("Host").AsString();
  TField& port = ftp.FieldByName("Port");
  // A null Port leaves s.Port as TFtpSettings initialises it, instead of reading the null as a
  // number.
  if (!port.IsNull()) s.Port = port.AsInteger();
  s.Username = ftp.FieldByName("Username").AsString();
  s.Password = ftp.FieldByName("Password").AsString();
  s.Proxy = ftp.FieldByName("Proxy").AsString();
  s.Proxyusername = ftp.FieldByName("Proxyusername").AsString();
  s.Proxypassword = ftp.FieldByName("Proxypassword").AsString();
  s.Passiv = ftp.FieldByName("Passiv").AsBoolean();
  s.Directory = ftp.FieldByName("Directory").AsString();
  return s;
}
