// veskor [FILE]: the window, on FILE when given.
#include <QApplication>

#include "app/veskor_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Veskor"));
  veskor::app::CVeskorApp::PrepareDesktop(application);
  veskor::app::CVeskorApp app;
  return app.InitInstance(QApplication::arguments());
}
