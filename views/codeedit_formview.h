// The code page: the current prototype's instructions, one row each.
#pragma once

#include "views/page.h"

namespace veskor::views {

class CodeeditFormview final : public FunctionPage {
 public:
  CodeeditFormview();

  void FillCodePage();
};

}  // namespace veskor::views
