#include "demoshop.h"

#include <QDir>

namespace {

QString Slash(QString s) { return s.endsWith('/') ? s : s + '/'; }

TDemoShop Make() {
  TDemoShop d;
  // A shop folder made elsewhere can be checked by naming it and its project.
  const QString shop = qEnvironmentVariable("VK_TEST_SHOP"), project = qEnvironmentVariable("VK_TEST_PROJECT");
  if (!shop.isEmpty() && !project.isEmpty()) {
    d.shopDir = Slash(shop);
    d.projectDir = Slash(project);
    d.dataDir = d.projectDir + "data/";
    return d;
  }
  d.skipReason = "the shop generator with the template vocabulary is not part of the program yet";
  return d;
}

}  // namespace

const TDemoShop& DemoShop() {
  static const TDemoShop shop = Make();
  return shop;
}
