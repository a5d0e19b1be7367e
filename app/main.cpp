// veskor [FILE]: the window, on FILE when given.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "app/veskor_app.h"

namespace {

constexpr const char* kUsage =
    "usage: veskor [FILE]\n"
    "\n"
    "Opens the viewer and editor of compiled Lua 5.1 chunks, on FILE when one is given.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n";

// While Qt looks for a display, a failure is ours to report: one line, and exit status 1,
// instead of Qt's abort and its advice to reinstall.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fputs("veskor: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n", stderr);
    ::_exit(1);
  }
  if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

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
  const QtMessageHandler previous = qInstallMessageHandler(StartupMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(previous);
  // The window's WM_CLASS is ("veskor", "Veskor"); the desktop entry names the class.
  QApplication::setApplicationName(QStringLiteral("Veskor"));
  QGuiApplication::setDesktopFileName(QStringLiteral("veskor"));
  veskor::app::CVeskorApp::PrepareDesktop(application);
  veskor::app::CVeskorApp app;
  return app.InitInstance(QApplication::arguments());
}
