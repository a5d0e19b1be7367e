// Starting and ending a window program: the toolkit is brought up before the first dialog, with
// standard buttons in Chinese ("是(Y)", "否(N)", "取消", "确定") whatever the locale.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veskor::ui {

struct ApplicationInfo {
  const char* name = "";         // "Veskor": the settings' and the window class's name
  const char* desktopName = "";  // "veskor": the desktop entry that names the window
  int iconId = 0;                // the icon every window shows
  // A test run: draws nowhere unless the environment names a display, and keeps the settings
  // where the user's are not (with Qt, a folder of the run's own, removed at its end).
  bool testRun = false;
};

// Brings the toolkit up, runs `body` with the program's arguments in UTF-8 (the program's name
// first) and returns its result. Without a display it says so on stderr and returns 1.
int RunApplication(int argc, char** argv, const ApplicationInfo& info,
                   const std::function<int(const std::vector<std::string>& arguments)>& body);

}  // namespace veskor::ui
