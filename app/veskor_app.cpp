#include "app/veskor_app.h"

#include <QApplication>

#include "app/veskor_dlg.h"
#include "platform/ui/ui_setup.h"
#include "res/resources.h"

namespace veskor::app {

void CVeskorApp::PrepareDesktop(QApplication& application) {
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
