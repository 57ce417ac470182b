// The demo shop of the program folder, generated once per test program into a
// temporary folder: its project (tables and layout copy) and the shop folder.
#pragma once

#include <QString>

#include <functional>
#include <string>

struct TDemoShop {
  QString projectDir;  // ends in "/"
  QString dataDir;     // projectDir + "data/"
  QString shopDir;     // the generated shop, ends in "/"
  QString skipReason;  // not empty: the shop cannot be generated yet
  QString error;       // not empty: generating the shop failed
};

const TDemoShop& DemoShop();

// Another shop from a copy of the demo project, its tables changed by change
// (given the data folder) before it is generated; each name is made once per
// test program. Not for a shop named through VK_TEST_SHOP.
const TDemoShop& ChangedDemoShop(const QString& name, const std::function<void(const std::string& dataDir)>& change);
