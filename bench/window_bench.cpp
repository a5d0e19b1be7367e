// Drives the real window offscreen for the window benchmarks:
//   veskor-window-bench open FILE     open FILE and show its code page, events processed
//   veskor-window-bench select FILE   select every function in turn; median and slowest ms
//   veskor-window-bench memory FILE   resident memory of the empty window and with FILE's
//                                     code page shown
//   veskor-window-bench source FILE   from the code page to the source page of FILE's function
//                                     with the most instructions: ms until the first screenful
//                                     of lines is drawn and until the whole text is in
//   veskor-window-bench find FILE TEXT
//                                     the find window's search for TEXT, as 查找 runs it;
//                                     median and slowest ms of 11 searches
#include <QApplication>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/veskor_app.h"
#include "app/veskor_dlg.h"
#include "res/resources.h"

namespace {

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

void ShowCodePage(veskor::app::CVeskorDlg& window) {
  window.pageTabs->Choose(2);
  window.window()->repaint();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: veskor-window-bench open|select|memory|source FILE | find FILE TEXT\n");
    return 1;
  }
  qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
  QApplication application(argc, argv);
  veskor::app::CVeskorApp::PrepareDesktop(application);
  const std::string mode = argv[1];
  const QString file = QString::fromLocal8Bit(argv[2]);

  if (mode == "open") {
    veskor::app::CVeskorDlg window({QStringLiteral("veskor"), file});
    window.Create();
    window.window()->show();
    ShowCodePage(window);
    return window.rootProto != nullptr ? 0 : 2;
  }
  if (mode == "memory") {
    veskor::app::CVeskorDlg window({QStringLiteral("veskor")});
    window.Create();
    window.window()->show();
    ShowCodePage(window);
    const double empty = ResidentMiB();
    if (!window.OpenChunkFile(file)) return 2;
    ShowCodePage(window);
    const double loaded = ResidentMiB();
    std::printf("empty %.1f MiB, loaded %.1f MiB, difference %.1f MiB\n", empty, loaded, loaded - empty);
    return 0;
  }
  if (mode == "select") {
    veskor::app::CVeskorDlg window({QStringLiteral("veskor"), file});
    window.Create();
    window.window()->show();
    ShowCodePage(window);
    std::vector<double> times;
    for (std::size_t i = 1; i < window.treeItems.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      window.functionTree->SelectItem(window.treeItems[i].treeItem);
      QApplication::processEvents();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (times.empty()) return 2;
    std::sort(times.begin(), times.end());
    std::printf("selections %zu, median %.3f ms, 90th %.3f ms, slowest %.3f ms\n", times.size(),
                times[times.size() / 2], times[times.size() * 9 / 10], times.back());
    return 0;
  }
  if (mode == "source") {
    veskor::app::CVeskorDlg window({QStringLiteral("veskor"), file});
    window.Create();
    window.window()->show();
    if (window.treeItems.empty()) return 2;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < window.treeItems.size(); ++i) {
      if (window.treeItems[i].proto->codeCount > window.treeItems[largest].proto->codeCount) largest = i;
    }
    window.functionTree->SelectItem(window.treeItems[largest].treeItem);
    ShowCodePage(window);
    QTreeView& view = *window.sourceView.list(1019).view();
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    window.pageTabs->Choose(4);
    // A screenful: a line at the bottom of the list's view, or the whole text when it is shorter.
    const auto screenful = [&] {
      return view.indexAt(QPoint(1, view.viewport()->height() - 2)).isValid() || !window.sourceView.Filling();
    };
    while (!screenful()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    view.viewport()->repaint();
    const double first = since();
    while (window.sourceView.Filling()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double filled = since();
    std::printf("first screenful %.0f ms, whole text %.0f ms, %zu lines\n", first, filled, window.sourceView.text().LineCount());
    return 0;
  }
  if (mode == "find" && argc == 4) {
    veskor::app::CVeskorDlg window({QStringLiteral("veskor"), file});
    window.Create();
    window.window()->show();
    window.ChooseMenuItem(veskor::res::ID_EDIT_FIND);
    veskor::views::CFindDlg& find = *window.findDialog();
    find.edit(1001).SetText(QString::fromLocal8Bit(argv[3]));
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
      const auto start = std::chrono::steady_clock::now();
      find.PressEnter();
      QApplication::processEvents();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("results %zu, median %.1f ms, slowest %.1f ms\n", find.hits().size(), times[times.size() / 2], times.back());
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 1;
}
