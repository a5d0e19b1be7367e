// The prompt for an encrypted file's XXTEA key and sign. What is typed is used for that file
// only: it is never stored in settings or written anywhere.
#pragma once

#include <string>

#include "platform/ui/seam/dialog.h"

namespace veskor::views {

class XxteaKeyDlg final : public ui::Dialog {
 public:
  XxteaKeyDlg();

  std::string sign;  // suggested by the caller (the file's printable start), then as typed
  std::string key;   // as typed

  // 确定 (and Enter): takes both texts.
  void OnOK() override;

 protected:
  void OnInitDialog() override;
};

}  // namespace veskor::views
