// Showing the suggested sign and taking the key and sign typed.
#include "views/xxtea_key_dlg.h"

#include "res/resources.h"

namespace veskor::views {
namespace {

constexpr int kKeyEdit = 1001;
constexpr int kSignEdit = 1002;

}  // namespace

XxteaKeyDlg::XxteaKeyDlg() : ui::Dialog(res::DialogResource(res::IDD_XXTEA_KEY)) {}

void XxteaKeyDlg::OnInitDialog() { edit(kSignEdit).SetText(sign); }

void XxteaKeyDlg::OnOK() {
  key = edit(kKeyEdit).GetText();
  sign = edit(kSignEdit).GetText();
  EndDialog(ui::IDOK);
}

}  // namespace veskor::views
