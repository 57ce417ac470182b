#include "editor/app/pages.h"

#include "editor/ui/hauptform.h"

void RegisterPages(THauptForm& form) {
  // One line per page, e.g.
  //   form.RegisterPage("FirmenForm", [] { return new TFirmenForm; });
  // and per operation, e.g.
  //   form.SetMenuOperation("JfMenuItem13", [&form] { ... });
  (void)form;
}
