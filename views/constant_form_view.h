// The data page: the current prototype's constants, local names and upvalue names.
#pragma once

#include "views/page.h"

namespace veskor::views {

class ConstantFormView final : public FunctionPage {
 public:
  ConstantFormView();

  void FillDataList();
  void ApplyDataEdits();
};

}  // namespace veskor::views
