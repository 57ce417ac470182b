// The program entry: application, data module, main window, message loop.
#include "common/guard.h"
#include "common/ui/application.h"
#include "common/ui/qtuiport.h"
#include "editor/app/pages.h"
#include "editor/datamodulinstance.h"
#include "editor/singleinstance.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/uitrace.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Qt aborts without a display; say what to do instead.
bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "No display found. Start the program under Xvfb: xvfb-run -a %s\n", argv[0]);
    return 1;
  }
  TApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Vendrakor Version 2.6"));
  TQtUiPort port;
  SetUiPort(&port);

  TSingleInstance instance(TSingleInstance::DefaultKey());
  const bool first = instance.IsFirst();

  TDataModul dataModul;
  DataModul = &dataModul;
  THauptForm form(dataModul);
  RegisterPages(form);
  const auto trace = UiTraceFromEnvironment(form);
  Guarded([&] { form.FormCreate(); });

  if (!first) {
    // Another instance runs: bring it to the front and end, without the close
    // question, backup or settings write.
    instance.ActivateFirst();
    return 0;
  }
  instance.OnActivate = [&form] { form.BringToFront(); };
  form.show();
  return app.exec();
}
