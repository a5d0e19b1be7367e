#include "app/veskor_app.h"

#include <clocale>

#include "app/veskor_dlg.h"
#include "res/resources.h"

namespace veskor::app {

void CVeskorApp::PrepareDesktop() {
  // "%g" and the number editor use the C locale's point, whatever the desktop's locale says.
  std::setlocale(LC_NUMERIC, "C");
  res::RegisterResources();
}

int CVeskorApp::InitInstance(const std::vector<std::string>& commandLine) {
  CVeskorDlg dialog(commandLine);
  dialog.DoModal();
  return 0;
}

}  // namespace veskor::app
