#include "app/veskor_app.h"

#include <QApplication>
#include <clocale>

#include "app/veskor_dlg.h"
#include "platform/ui/ui_setup.h"
#include "res/resources.h"

namespace veskor::app {

void CVeskorApp::PrepareDesktop(QApplication& application) {
  // "%g" and the number editor use the C locale's point, whatever the desktop's locale says.
  std::setlocale(LC_NUMERIC, "C");
  res::RegisterResources();
  ui::InstallChineseTranslations(application);
  QApplication::setWindowIcon(ui::IconResource(res::IDI_MAIN_ICON));
}

int CVeskorApp::InitInstance(const QStringList& commandLine) {
  CVeskorDlg dialog(commandLine);
  dialog.DoModal();
  return 0;
}

}  // namespace veskor::app
