#include "editor/app/pages.h"

#include "common/globals.h"
#include "common/lang.h"
#include "common/scopeexit.h"
#include "editor/datamodulinstance.h"
#include "editor/ui/artikelform.h"
#include "editor/ui/buildmenus.h"
#include "editor/ui/burnpage.h"
#include "editor/ui/exchangepages.h"
#include "editor/ui/firmenform.h"
#include "editor/ui/hauptform.h"
#include "editor/ui/inhaltform.h"
#include "editor/ui/layoutform.h"
#include "editor/ui/maintenance.h"
#include "editor/ui/optionenform.h"
#include "editor/ui/rabattform.h"
#include "editor/ui/versandform.h"
#include "publishing/ftpsettings.h"
#include "publishing/ui/uploadform.h"

void RegisterPages(THauptForm& form) {
  // One line per page, e.g.
  //   form.RegisterPage("FirmenForm", [] { return new TFirmenForm; });
  // and per operation, e.g.
  //   form.SetMenuOperation("actionPreview", [&form] { ... });

  RegisterBuildMenus(form);
  RegisterBurnMenu(form);
  RegisterExchangePages(form);

  // "Gruppen und Artikel" and the group renumbering after every PostAll.
  if (DataModul) RegisterArtikelPage(form, *DataModul);
  RegisterLayoutPage(form);
  if (DataModul) RegisterInhaltPage(form, *DataModul);
  if (DataModul) RegisterMaintenanceMenus(form, *DataModul);

  // The settings pages: company and FTP, shipping, discounts, terms, options.
  if (TDataModul* dm = DataModul) {
    form.RegisterPage(QStringLiteral("FirmenForm"), [dm] { return new TFirmenForm(*dm); });
    form.RegisterPage(QStringLiteral("VersandForm"), [dm] { return new TVersandForm(*dm); });
    form.RegisterPage(QStringLiteral("RabattForm"), [dm] { return new TRabattForm(*dm); });
    form.RegisterPage(QStringLiteral("AGBForm"), [dm] { return new TAGBForm(*dm); });
    form.RegisterPage(QStringLiteral("OptionenForm"), [dm] { return new TOptionenForm(*dm); });
  }

  // The FTP upload: the main window's upload (also the generation run's hand-over)
  // and the menu "Hochladen". It lives as long as the main window.
  auto* upload = new TUploadUi(&form);
  QObject::connect(&form, &QObject::destroyed, [upload] { delete upload; });
  form.UploadHandler = [&form, upload] {
    // The main window must not close under a running upload; inside a generation
    // run its guard is on already.
    const bool own = !form.RunActive();
    ScopeExit guard{[&] {
      if (own) form.EndRun();
    }};
    if (own) form.BeginRun();
    upload->UploadSourceFolder();
  };
  upload->ReadSettings = [] { return ReadFtpSettings(DataModul->ftp); };
  upload->PostAll = [&form] {
    if (form.DataModul().PostAll) form.DataModul().PostAll();
  };
  // "Hochladen" with a fresh build: the run hands over to the upload when it ends.
  upload->BuildAndUpload = [&form] {
    TBuildStart s;
    s.outputDir = ProjectDir + "upload/";
    s.clearOutputDir = true;
    s.logCaption = lang.Label(kLabelBuildingInFolder) + s.outputDir;
    s.uploadAfterBuild = true;
    s.postAll = false;  // the menu has posted already
    StartBuildRun(form, s);
  };
  form.SetMenuOperation(QStringLiteral("actionUpload"), [upload] { upload->UploadShop(); });
}
