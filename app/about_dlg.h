// The About box.
#pragma once

#include "platform/ui/seam/dialog.h"

namespace veskor::app {

class CAboutDlg final : public ui::Dialog {
 public:
  CAboutDlg();
};

}  // namespace veskor::app
