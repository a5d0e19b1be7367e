// Drives the real window offscreen (on Windows, wherever the system draws it) for the window
// benchmarks:
//   veskor-window-bench open FILE     open FILE and show its code page, events processed
//   veskor-window-bench select FILE   select every function in turn, the main one last; median,
//                                     slowest and the largest function's ms
//   veskor-window-bench memory FILE   resident memory of the empty window and with FILE's
//                                     code page shown
//   veskor-window-bench source FILE   from the code page to the source page of FILE's function
//                                     with the most instructions: ms until the first screenful
//                                     of lines is drawn and until the whole text is in
//   veskor-window-bench find FILE TEXT
//                                     the find window's search for TEXT, as 查找 runs it;
//                                     median and slowest ms of 11 searches
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/veskor_app.h"
#include "app/veskor_dlg.h"
#include "platform/ui/seam/application.h"
#include "platform/ui/seam/user_input.h"
#include "res/resources.h"
// Last: the system's macros would rename the dialog model's names above.
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#endif

namespace {

double ResidentMiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
#else
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
#endif
}

void ShowCodePage(veskor::app::CVeskorDlg& window) {
  window.pageTabs->Choose(2);
  veskor::ui::user::ProcessEvents();
}

int Run(int argc, char** argv) {
  veskor::app::CVeskorApp::PrepareDesktop();
  const std::string mode = argv[1];
  const std::string file = argv[2];

  if (mode == "open") {
    veskor::app::CVeskorDlg window({"veskor", file});
    window.Create();
    window.ShowWindow(true);
    ShowCodePage(window);
    return window.rootProto != nullptr ? 0 : 2;
  }
  if (mode == "memory") {
    veskor::app::CVeskorDlg window({"veskor"});
    window.Create();
    window.ShowWindow(true);
    ShowCodePage(window);
    const double empty = ResidentMiB();
    if (!window.OpenChunkFile(file)) return 2;
    ShowCodePage(window);
    const double loaded = ResidentMiB();
    std::printf("empty %.1f MiB, loaded %.1f MiB, difference %.1f MiB\n", empty, loaded, loaded - empty);
    return 0;
  }
  if (mode == "select") {
    veskor::app::CVeskorDlg window({"veskor", file});
    window.Create();
    window.ShowWindow(true);
    ShowCodePage(window);
    if (window.treeItems.empty()) return 2;
    // The main function is shown at the start: it comes last, after the others (or, alone, after
    // the tree's selection was cleared).
    std::vector<std::size_t> order;
    for (std::size_t i = 1; i < window.treeItems.size(); ++i) order.push_back(i);
    order.push_back(0);
    std::size_t largest = 0;
    for (std::size_t i = 1; i < window.treeItems.size(); ++i) {
      if (window.treeItems[i].proto->codeCount > window.treeItems[largest].proto->codeCount) largest = i;
    }
    if (order.size() == 1) {
      window.functionTree->SelectItem(nullptr);
      veskor::ui::user::ProcessEvents();
    }
    std::vector<double> times;
    double largestTime = 0;
    for (const std::size_t i : order) {
      const auto start = std::chrono::steady_clock::now();
      window.functionTree->SelectItem(window.treeItems[i].treeItem);
      veskor::ui::user::ProcessEvents();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      if (i == largest) largestTime = times.back();
    }
    std::sort(times.begin(), times.end());
    std::printf("selections %zu, median %.3f ms, 90th %.3f ms, slowest %.3f ms, largest function (%u instructions) %.3f ms\n",
                times.size(), times[times.size() / 2], times[times.size() * 9 / 10], times.back(),
                static_cast<unsigned>(window.treeItems[largest].proto->codeCount), largestTime);
    return 0;
  }
  if (mode == "source") {
    veskor::app::CVeskorDlg window({"veskor", file});
    window.Create();
    window.ShowWindow(true);
    if (window.treeItems.empty()) return 2;
    std::size_t largest = 0;
    for (std::size_t i = 1; i < window.treeItems.size(); ++i) {
      if (window.treeItems[i].proto->codeCount > window.treeItems[largest].proto->codeCount) largest = i;
    }
    window.functionTree->SelectItem(window.treeItems[largest].treeItem);
    ShowCodePage(window);
    const veskor::ui::ListControl& rows = window.sourceView.list(1019);
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(); };
    window.pageTabs->Choose(4);
    // A screenful: rows down to the bottom of the list's view (its height less the header, about
    // a row, and the frame), or the whole text when it is shorter.
    const auto screenful = [&] {
      if (!window.sourceView.Filling()) return true;
      const int count = rows.GetItemCount();
      if (count == 0) return false;
      const veskor::ui::Rect last = veskor::ui::user::CellRect(rows, count - 1, 0);
      return last.y + 2 * last.height + 4 >= rows.GetRect().height;
    };
    while (!screenful()) veskor::ui::user::ProcessEvents(5);
    veskor::ui::user::ProcessEvents();  // the rows drawn
    const double first = since();
    while (window.sourceView.Filling()) veskor::ui::user::ProcessEvents(5);
    const double filled = since();
    std::printf("first screenful %.0f ms, whole text %.0f ms, %zu lines\n", first, filled, window.sourceView.text().LineCount());
    return 0;
  }
  if (mode == "find" && argc == 4) {
    veskor::app::CVeskorDlg window({"veskor", file});
    window.Create();
    window.ShowWindow(true);
    window.ChooseMenuItem(veskor::res::ID_EDIT_FIND);
    veskor::views::CFindDlg& find = *window.findDialog();
    find.edit(1001).SetText(argv[3]);
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
      const auto start = std::chrono::steady_clock::now();
      find.PressEnter();
      veskor::ui::user::ProcessEvents();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("results %zu, median %.1f ms, slowest %.1f ms\n", find.hits().size(), times[times.size() / 2], times.back());
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: veskor-window-bench open|select|memory|source FILE | find FILE TEXT\n");
    return 1;
  }
#ifndef _WIN32
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
  veskor::res::RegisterResources();
  veskor::ui::ApplicationInfo info;
  info.name = "Veskor";
  info.desktopName = "veskor";
  return veskor::ui::RunApplication(argc, argv, info, [&](const std::vector<std::string>&) { return Run(argc, argv); });
}
