#include "editor/app/pages.h"

#include "editor/ui/hauptform.h"
#include "publishing/ui/uploadform.h"

void RegisterPages(THauptForm& form) {
  // One line per page, e.g.
  //   form.RegisterPage("FirmenForm", [] { return new TFirmenForm; });
  // and per operation, e.g.
  //   form.SetMenuOperation("JfMenuItem13", [&form] { ... });

  // The FTP upload: the hidden Button3 (also the generation run's hand-over) and
  // the menu "Hochladen". It lives as long as the main window.
  auto* upload = new TUploadUi(&form);
  QObject::connect(&form, &QObject::destroyed, [upload] { delete upload; });
  form.Button3Handler = [&form, upload] {
    // The main window must not close under a running upload; inside a generation
    // run its guard is on already.
    struct TRunGuard {
      THauptForm& form;
      bool own;
      ~TRunGuard() {
        if (own) form.EndRun();
      }
    } guard{form, !form.RunActive()};
    if (guard.own) form.BeginRun();
    upload->Button3Click();
  };
  form.SetMenuOperation(QStringLiteral("JfMenuItem15"), [upload] { upload->JfMenuItem15Click(); });
}
