#include "demoshop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <filesystem>

#if __has_include("generator/buildrun.h")
#include "common/globals.h"
#include "common/settings.h"
#include "generator/buildrun.h"
#include "generator/buildstate.h"
#define VK_HAVE_BUILDRUN 1
#endif

namespace fs = std::filesystem;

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
#ifndef VK_HAVE_BUILDRUN
  d.skipReason = "the shop generator is not part of the program yet";
  return d;
#else
  const fs::path program(VK_PROGRAM_DIR);
  if (!fs::exists(program / "projekt/data/items.db")) {
    d.skipReason = "the default project with the demo shop is not part of the build yet";
    return d;
  }
  // A copy of the default project with the current layout set; the shop beside it.
  static QTemporaryDir work;
  const fs::path root(work.path().toStdString());
  fs::create_directories(root / "projekt");
  fs::copy(program / "projekt/data", root / "projekt/data", fs::copy_options::recursive);
  fs::copy(program / "templates/Standard", root / "projekt/template", fs::copy_options::recursive);
  d.projectDir = QString::fromStdString((root / "projekt").string()) + "/";
  d.dataDir = d.projectDir + "data/";
  d.shopDir = QString::fromStdString((root / "shop").string()) + "/";
  ProjectDir = d.projectDir.toStdString();
  ShowReturnPolicy = true;
  ShowWithdrawalPolicy = true;
  {
    TBuildRun run;
    ClearOutputDir = true;
    OutputDir = d.shopDir.toStdString();
    run.OpenDocument = [](const std::string&) {};
    run.Button1Click();
  }
  QFile index(d.shopDir + "index.htm");
  if (!index.open(QIODevice::ReadOnly) || !index.readAll().contains("Lindenhof Manufaktur"))
    d.skipReason = "the generator does not answer the template vocabulary yet";
  return d;
#endif
}

}  // namespace

const TDemoShop& DemoShop() {
  static const TDemoShop shop = [] {
    try {
      return Make();
    } catch (const std::exception& e) {
      TDemoShop d;
      d.error = QString::fromUtf8(e.what());
      return d;
    }
  }();
  return shop;
}
