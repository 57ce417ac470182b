// The welcome page: heading "Willkommen", the welcome picture, program name and
// version. No data, no state; a new one is made each time it is shown.
#pragma once

#include "editor/ui/pageform.h"

class TStartForm : public TPageForm {
 public:
  explicit TStartForm(QWidget* parent = nullptr);
};
