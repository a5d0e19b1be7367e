// The application object: prepares the desktop, runs the main window modally, and ends when
// it ends.
#pragma once

#include <QStringList>

class QApplication;

namespace veskor::app {

class CVeskorApp {
 public:
  // Fonts, translations and resources; once per process, before any window.
  static void PrepareDesktop(QApplication& application);
  // Runs the main window on the command line's first argument, if any; returns when it ends.
  int InitInstance(const QStringList& commandLine);
};

}  // namespace veskor::app
