// The function head page: the current prototype's header fields and array counts, in decimal
// or, with the check box, in hexadecimal.
#pragma once

#include "views/page.h"

namespace veskor::views {

class FunheadFormView final : public FunctionPage {
 public:
  FunheadFormView();

  void FillFunctionHeadPage();
  void ClearFunctionHeadPage();

  bool hexMode = false;  // lasts for the whole run

 protected:
  void OnInitDialog() override;

 private:
  void OnHexCheckClicked();
};

}  // namespace veskor::views
