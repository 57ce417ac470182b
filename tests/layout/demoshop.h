// The demo shop of the program folder, generated once per test program into a
// temporary folder: its project (tables and layout copy) and the shop folder.
#pragma once

#include <QString>

struct TDemoShop {
  QString projectDir;  // ends in "/"
  QString dataDir;     // projectDir + "data/"
  QString shopDir;     // the generated shop, ends in "/"
  QString skipReason;  // not empty: the shop cannot be generated yet
  QString error;       // not empty: generating the shop failed
};

const TDemoShop& DemoShop();
