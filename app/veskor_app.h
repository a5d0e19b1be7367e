// The application object: prepares the desktop, runs the main window modally, and ends when
// it ends.
#pragma once

#include <string>
#include <vector>

namespace veskor::app {

class CVeskorApp {
 public:
  // Number formats and resources; once per process, before any window (the toolkit is up).
  static void PrepareDesktop();
  // Runs the main window on the command line's first argument, if any; returns when it ends.
  int InitInstance(const std::vector<std::string>& commandLine);
};

}  // namespace veskor::app
