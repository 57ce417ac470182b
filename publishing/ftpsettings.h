// The upload settings as the `ftp` table holds them.
#pragma once

#include "publishing/upload.h"

class TTable;

// Reads the current record of the open `ftp` table. An empty Port field gives no
// port value; the passwords are taken as stored.
TFtpSettings ReadFtpSettings(TTable& ftp);
