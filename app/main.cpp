// veskor [FILE]: the window, on FILE when given.
#include <cstdio>
#include <string_view>

#include "app/veskor_app.h"
#include "platform/ui/seam/application.h"
#include "res/resources.h"

namespace {

constexpr const char* kUsage =
    "usage: veskor [FILE]\n"
    "\n"
    "Opens the viewer and editor of compiled Lua 5.1 chunks, on FILE when one is given.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (word == "--version") {
      std::printf("veskor %s\n", VESKOR_VERSION);
      return 0;
    }
  }
  // The icon every window shows is a registered resource, read as the toolkit comes up.
  veskor::res::RegisterResources();
  veskor::ui::ApplicationInfo info;
  // The window's class is ("veskor", "Veskor"); the desktop entry names the class.
  info.name = "Veskor";
  info.desktopName = "veskor";
  info.iconId = veskor::res::IDI_MAIN_ICON;
  return veskor::ui::RunApplication(argc, argv, info, [](const std::vector<std::string>& arguments) {
    veskor::app::CVeskorApp::PrepareDesktop();
    veskor::app::CVeskorApp app;
    return app.InitInstance(arguments);
  });
}
