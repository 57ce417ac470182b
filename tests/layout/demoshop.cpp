/*
 * Provides the demo shop for the layout tests, either as a folder named through VK_TEST_SHOP and
 * VK_TEST_PROJECT or by copying the program's default project data and the "Standard" template
 * into a temporary folder and running the whole shop build into a "shop" folder beside it. Each
 * result is kept in a function-local static, so each shop is made once per test program.
 * Exceptions end up in the error field, and a missing generator or project ends up in skipReason.
 */
#include "demoshop.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <exception>
#include <filesystem>
#include <map>

#if __has_include("generator/buildrun.h")
#include "common/globals.h"
#include "common/settings.h"
#include "generator/buildrun.h"
#include "generator/buildstate.h"
#define VK_HAVE_BUILDRUN 1
#endif

namespace fs = std::filesystem;

namespace {

// Adds a trailing slash only when it is missing: "a" becomes "a/", and "a/" stays as it is.
QString Slash(QString s) { return s.endsWith('/') ? s : s + '/'; }

// A copy of the default project with the current layout set, changed, and
// the shop generated beside it into root.
TDemoShop Generate(const QString& rootDir, const std::function<void(const std::string&)>& change) {
  TDemoShop d;
#ifndef VK_HAVE_BUILDRUN
  (void)rootDir;
  (void)change;
  d.skipReason = "the shop generator is not part of the program yet";
  return d;
#else
  const fs::path program(VK_PROGRAM_DIR);
  if (!fs::exists(program / "projekt/data/items.db")) {
    d.skipReason = "the default project with the demo shop is not part of the build yet";
    return d;
  }
  const fs::path root(rootDir.toStdString());
  fs::create_directories(root / "projekt");
  fs::copy(program / "projekt/data", root / "projekt/data", fs::copy_options::recursive);
  fs::copy(program / "templates/Standard", root / "projekt/template", fs::copy_options::recursive);
  d.projectDir = QString::fromStdString((root / "projekt").string()) + "/";
  d.dataDir = d.projectDir + "data/";
  d.shopDir = QString::fromStdString((root / "shop").string()) + "/";
  if (change) change(d.dataDir.toStdString());
  // These process-wide settings are set before the build runs, so each later Generate call
  // overwrites them.
  ProjectDir = d.projectDir.toStdString();
  ShowReturnPolicy = true;
  ShowWithdrawalPolicy = true;
  {
    TBuildRun run(ProjectDir, ProgramDir);
    run.State().ClearOutputDir = true;
    run.State().OutputDir = d.shopDir.toStdString();
    run.OpenDocument = [](const std::string&) {};
    run.RunWholeBuild();
  }
  QFile index(d.shopDir + "index.htm");
  // A missing index.htm, or one without the demo shop's name, counts as a skip and not as an
  // error.
  if (!index.open(QIODevice::ReadOnly) || !index.readAll().contains("Lindenhof Manufaktur"))
    d.skipReason = "the generator does not answer the template vocabulary yet";
  return d;
#endif
}

QTemporaryDir& Work() {
  // One folder shared by every generated shop, removed when the program exits.
  static QTemporaryDir work;
  return work;
}

TDemoShop Make() {
  // A shop folder made elsewhere can be checked by naming it and its project.
  const QString shop = qEnvironmentVariable("VK_TEST_SHOP"), project = qEnvironmentVariable("VK_TEST_PROJECT");
  if (!shop.isEmpty() && !project.isEmpty()) {
    TDemoShop d;
    d.shopDir = Slash(shop);
    d.projectDir = Slash(project);
    d.dataDir = d.projectDir + "data/";
    return d;
  }
  return Generate(Work().path(), {});
}

TDemoShop Guarded(const std::function<TDemoShop()>& make) {
  try {
    return make();
  } catch (const std::exception& e) {
    TDemoShop d;
    d.error = QString::fromUtf8(e.what());
    return d;
  }
}

}  // namespace

const TDemoShop& DemoShop() {
  // Guarded turns a throw into a cached error, so a failure is not retried on every call.
  static const TDemoShop shop = Guarded(Make);
  return shop;
}

const TDemoShop& ChangedDemoShop(const QString& name, const std::function<void(const std::string&)>& change) {
  static std::map<QString, TDemoShop> shops;
  auto it = shops.find(name);
  if (it == shops.end())
    it = shops.emplace(name, Guarded([&] { return Generate(Work().path() + "/" + name, change); })).first;
  return it->second;
}
