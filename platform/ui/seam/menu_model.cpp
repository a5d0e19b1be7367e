// The menu's states and the shortcut texts of the templates.
#include "platform/ui/seam/menu_model.h"

#include <cctype>
#include <functional>

namespace veskor::ui {

// Flattens a menu template into one entry per command and keeps the state that Toggle and
// CheckRadio change; both return the commands whose marks changed, so the caller can update just
// those. Pop-ups are walked recursively and get no entry of their own. The template's address is
// kept, so it must outlive the model. ParseShortcut stands apart and turns a shortcut text into a
// key with modifiers.
MenuModel::MenuModel(const MenuTemplate& menu) : resource_(&menu) {
  int nextGroup = 0;
  std::function<void(const std::vector<MenuItemTemplate>&)> add = [&](const std::vector<MenuItemTemplate>& items) {
    int group = -1;
    for (const MenuItemTemplate& item : items) {
      // Tested before the skip below, so a non-radio entry without text also ends a group. Radio,
      // radio, plain, radio gives the groups 0, 0, -1, 1.
      if (item.kind != MenuItemKind::Radio) group = -1;
      if (item.text == nullptr) continue;
      if (!item.items.empty()) {
        add(item.items);
        continue;
      }
      if (item.kind == MenuItemKind::Radio && group < 0) group = nextGroup++;
      // A command that occurs twice shares one entry, and the later item's text, kind and enabled
      // state win.
      Item& entry = items_[item.command];
      entry.command = item.command;
      entry.text = item.text;
      entry.shortcut = item.shortcut != nullptr ? item.shortcut : "";
      entry.kind = item.kind;
      entry.enabled = !item.grayed;
      entry.radioGroup = item.kind == MenuItemKind::Radio ? group : -1;
    }
  };
  add(menu.bar);
}

const MenuModel::Item* MenuModel::Find(int command) const {
  const auto it = items_.find(command);
  return it == items_.end() ? nullptr : &it->second;
}

MenuModel::Item* MenuModel::Find(int command) {
  const auto it = items_.find(command);
  return it == items_.end() ? nullptr : &it->second;
}

std::vector<int> MenuModel::Toggle(int command) {
  Item* item = Find(command);
  if (item == nullptr) return {};
  if (item->kind == MenuItemKind::Check) {
    item->checked = !item->checked;
    return {command};
  }
  std::vector<int> changed;
  if (item->kind != MenuItemKind::Radio) return changed;
  for (auto& [other, entry] : items_) {
    const bool checked = other == command;
    // Other kinds have group -1 and are never touched. With 10 checked in a group of 10 to 12,
    // choosing 12 returns 10 and 12.
    if (entry.radioGroup == item->radioGroup && entry.checked != checked) {
      entry.checked = checked;
      changed.push_back(other);
    }
  }
  return changed;
}

std::vector<int> MenuModel::CheckRadio(int first, int last, int command) {
  std::vector<int> changed;
  // Goes by number alone, whatever the item's kind or group; a `command` outside the range clears
  // all marks in it.
  for (int other = first; other <= last; ++other) {
    Item* entry = Find(other);
    if (entry != nullptr && entry->checked != (other == command)) {
      entry->checked = other == command;
      changed.push_back(other);
    }
  }
  return changed;
}

Shortcut ParseShortcut(std::string_view text) {
  Shortcut shortcut;
  while (true) {
    const std::size_t plus = text.find('+');
    // A plus at the very end is the key itself, not a separator.
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    const std::string_view modifier = text.substr(0, plus);
    if (modifier == "Ctrl") {
      shortcut.control = true;
    } else if (modifier == "Shift") {
      shortcut.shift = true;
    } else if (modifier == "Alt") {
      shortcut.alt = true;
    } else {
      // An unknown modifier voids the whole text, including modifiers already read.
      return {};
    }
    text.remove_prefix(plus + 1);
  }
  using Key = Shortcut::Key;
  static constexpr std::pair<std::string_view, Key> kNamed[] = {
      {"Left", Key::Left},     {"Right", Key::Right},   {"Up", Key::Up},         {"Down", Key::Down},
      {"Return", Key::Return}, {"Enter", Key::Return},  {"Escape", Key::Escape}, {"Esc", Key::Escape},
      {"Del", Key::Delete},    {"Delete", Key::Delete}, {"Tab", Key::Tab},
  };
  for (const auto& [name, key] : kNamed) {
    if (text == name) {
      shortcut.key = key;
      return shortcut;
    }
  }
  // Letters are stored in upper case, so "Ctrl+s" equals "Ctrl+S"; the modifier and key names
  // above must match exactly.
  if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    shortcut.key = std::isdigit(static_cast<unsigned char>(c)) ? Key::Digit : Key::Letter;
    shortcut.character = c;
    return shortcut;
  }
  // "F12" is read as 1, then 1 * 10 + 2 = 12. A lone "F" was already taken as a letter, while "F0"
  // and "F25" end as no shortcut.
  if (text.size() >= 2 && text.size() <= 3 && text[0] == 'F') {
    int number = 0;
    for (const char c : text.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return {};
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) {
      shortcut.key = Key::Function;
      shortcut.number = number;
      return shortcut;
    }
  }
  return {};
}

}  // namespace veskor::ui
