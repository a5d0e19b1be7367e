// A dialog's menu bar over Win32 menus: made from the menu model, kept in step with it, and
// the accelerator table of its shortcuts.
#pragma once

#include <map>
#include <vector>

#include "platform/ui/win32/win32.h"

namespace veskor::ui::win32 {

class Win32Menu {
 public:
  explicit Win32Menu(const MenuModel& model);
  ~Win32Menu();
  Win32Menu(const Win32Menu&) = delete;
  Win32Menu& operator=(const Win32Menu&) = delete;

  HMENU bar() const { return popups_.front().handle; }
  HACCEL accelerators() const { return accelerators_; }
  // Shows the model's state of one command; true when the bar must be drawn again.
  bool Update(int command);

 private:
  struct Popup {
    HMENU handle;
    const std::vector<MenuItemTemplate>* items;
  };
  // Empties a pop-up and appends its shown items again (its own pop-ups are kept).
  void Fill(std::size_t popup);
  std::wstring TextOf(const MenuModel::Item& item) const;

  const MenuModel& model_;
  std::vector<Popup> popups_;            // the bar first
  std::map<int, std::size_t> popupOf_;   // the pop-up that holds a command
  std::map<const void*, std::size_t> popupIndex_;  // a template's pop-up
  std::map<int, bool> shown_;            // what the native menu shows
  HACCEL accelerators_ = nullptr;
};

}  // namespace veskor::ui::win32
