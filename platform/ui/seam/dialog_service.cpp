// The dialog seam: the installed responder, else the backend's own dialogs.
#include "platform/ui/seam/dialog_service.h"

namespace veskor::ui {
namespace {

// Routes message boxes and modal runs to one replaceable service and takes Windows filter texts
// apart. Dialogs looks at this pointer on every call, so a change made by SetDialogService counts
// from the next call on. The pointer is only stored, not owned: the service must outlive its
// installation.
DialogService* installed = nullptr;

}  // namespace

DialogService& Dialogs() { return installed != nullptr ? *installed : NativeDialogs(); }

void SetDialogService(DialogService* service) { installed = service; }

int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type) {
  return Dialogs().MessageBox(owner, text, caption, type);
}

std::vector<FileFilter> ParseFileFilter(std::string_view windowsFilter) {
  // "Name|*.a;*.b|All|*.*||": names and pattern lists alternate; an empty name ends the list.
  std::vector<std::string_view> parts;
  // The text in the example gives six parts, the last two empty; the loop below makes two filters
  // and stops at the first empty name.
  for (std::size_t start = 0; start <= windowsFilter.size();) {
    const std::size_t bar = windowsFilter.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? windowsFilter.size() : bar;
    parts.push_back(windowsFilter.substr(start, end - start));
    start = end + 1;
  }
  std::vector<FileFilter> filters;
  // A last name without a pattern part is dropped.
  for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
    FileFilter filter{std::string(parts[i]), {}};
    std::string_view patterns = parts[i + 1];
    while (!patterns.empty()) {
      const std::size_t semicolon = patterns.find(';');
      const std::string_view pattern = patterns.substr(0, semicolon);
      if (!pattern.empty()) filter.patterns.emplace_back(pattern);
      if (semicolon == std::string_view::npos) break;
      patterns.remove_prefix(semicolon + 1);
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace veskor::ui
