// A dialog's menu bar as the window code sees it: every command's text, shortcut, and its
// enabled, checked and shown states, made from a menu template. The backend shows what this
// holds; choosing an item goes through here, so that check and radio items behave the same on
// every backend.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace veskor::ui {

class MenuModel {
 public:
  struct Item {
    int command = 0;
    std::string text;
    std::string shortcut;  // "Ctrl+O", empty for none
    MenuItemKind kind = MenuItemKind::Plain;
    bool enabled = true;
    bool checked = false;
    bool shown = true;
    int radioGroup = -1;  // adjacent radio items of one pop-up share a group
  };

  MenuModel() = default;
  explicit MenuModel(const MenuTemplate& menu);

  const MenuTemplate* resource() const { return resource_; }
  bool Has(int command) const { return items_.count(command) != 0; }
  const Item* Find(int command) const;
  Item* Find(int command);
  // Turns a check item over, or checks a radio item and clears the rest of its group; returns
  // the commands whose marks changed.
  std::vector<int> Toggle(int command);
  // Checks `command` and clears the others from `first` to `last`; the commands that changed.
  std::vector<int> CheckRadio(int first, int last, int command);

 private:
  const MenuTemplate* resource_ = nullptr;
  std::map<int, Item> items_;
};

// A shortcut as written in the templates ("Ctrl+Shift+S", "F3", "Alt+Left"), taken apart.
struct Shortcut {
  enum class Key { None, Letter, Digit, Function, Left, Right, Up, Down, Return, Escape, Delete, Tab };
  Key key = Key::None;
  char character = 0;  // the upper-case letter or the digit
  int number = 0;      // F1 to F24
  bool control = false;
  bool shift = false;
  bool alt = false;
};
// Nothing (Key::None) for a text that is no shortcut.
Shortcut ParseShortcut(std::string_view text);

}  // namespace veskor::ui
