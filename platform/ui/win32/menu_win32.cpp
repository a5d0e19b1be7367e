// Win32 menus have no hidden items: a pop-up whose items appear or disappear is filled again.
#include "platform/ui/win32/menu_win32.h"

namespace veskor::ui::win32 {
// Builds a native menu tree from a menu template, then mirrors later model changes into it one
// command at a time. Construction first creates handles and records which pop-up holds a command,
// then fills the pop-ups, then derives the accelerator table from the same map. Update edits an
// item in place, or has Fill rebuild its pop-up when visibility changed. The model and its
// template are held by reference and pointer, so both must outlive the menu.
Win32Menu::Win32Menu(const MenuModel& model) : model_(model) {
  const MenuTemplate& resource = *model.resource();
  popups_.push_back({::CreateMenu(), &resource.bar});
  // Every pop-up exists before any is filled, so that filling one finds its children.
  for (std::size_t next = 0; next < popups_.size(); ++next) {
    // The list grows while it is walked, breadth first: a bar with two pop-ups gives indices 1 and
    // 2, and one nested in the first gets 3. The inner loop runs over the template's vector, so
    // reallocating popups_ does not disturb it.
    for (const MenuItemTemplate& item : *popups_[next].items) {
      if (item.text == nullptr) continue;
      if (!item.items.empty()) {
        // Read before the push, the size is the index the new entry will get.
        popupIndex_[&item] = popups_.size();
        popups_.push_back({::CreatePopupMenu(), &item.items});
      } else {
        popupOf_[item.command] = next;
      }
    }
  }
  for (std::size_t popup = 0; popup < popups_.size(); ++popup) Fill(popup);

  std::vector<ACCEL> table;
  for (const auto& [command, popup] : popupOf_) {
    const MenuModel::Item* item = model_.Find(command);
    if (item == nullptr || item->shortcut.empty()) continue;
    const Shortcut shortcut = ParseShortcut(item->shortcut);
    const WORD key = VirtualKeyOf(shortcut);
    // A key of zero has no virtual key to bind, so the command gets no accelerator.
    if (key == 0) continue;
    BYTE flags = FVIRTKEY;
    if (shortcut.control) flags |= FCONTROL;
    if (shortcut.shift) flags |= FSHIFT;
    if (shortcut.alt) flags |= FALT;
    table.push_back({flags, key, static_cast<WORD>(command)});
  }
  if (!table.empty()) accelerators_ = ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

Win32Menu::~Win32Menu() {
  if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
  // The bar destroys the pop-ups attached to it; a detached one would be left.
  ::DestroyMenu(bar());
}

std::wstring Win32Menu::TextOf(const MenuModel::Item& item) const {
  return Widen(item.shortcut.empty() ? item.text : item.text + '\t' + item.shortcut);
}

void Win32Menu::Fill(std::size_t popup) {
  const HMENU handle = popups_[popup].handle;
  while (::GetMenuItemCount(handle) > 0) ::RemoveMenu(handle, 0, MF_BYPOSITION);
  for (const MenuItemTemplate& item : *popups_[popup].items) {
    if (item.text == nullptr) {
      ::AppendMenuW(handle, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    if (!item.items.empty()) {
      ::AppendMenuW(handle, MF_POPUP, reinterpret_cast<UINT_PTR>(popups_[popupIndex_.at(&item)].handle), Widen(item.text).c_str());
      continue;
    }
    const MenuModel::Item* state = model_.Find(item.command);
    // Recorded for hidden items too, so that Update can tell when visibility flips.
    shown_[item.command] = state == nullptr || state->shown;
    if (state == nullptr || !state->shown) continue;
    std::wstring text = TextOf(*state);
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // MIIM_ID matters here: Update later finds the item by its command, not by position.
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    info.fType = MFT_STRING | (state->kind == MenuItemKind::Radio ? MFT_RADIOCHECK : 0);
    info.fState = (state->enabled ? MFS_ENABLED : MFS_GRAYED) | (state->checked ? MFS_CHECKED : MFS_UNCHECKED);
    info.wID = static_cast<UINT>(item.command);
    info.dwTypeData = text.data();
    ::InsertMenuItemW(handle, static_cast<UINT>(::GetMenuItemCount(handle)), TRUE, &info);
  }
}

bool Win32Menu::Update(int command) {
  const MenuModel::Item* state = model_.Find(command);
  const auto popup = popupOf_.find(command);
  if (state == nullptr || popup == popupOf_.end()) return false;
  // Refilling the whole pop-up puts a reappearing item back in template order.
  if (shown_[command] != state->shown) {
    Fill(popup->second);
    return popup->second == 0;
  }
  if (!state->shown) return false;
  std::wstring text = TextOf(*state);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  // The type is left out of the mask, so a radio item keeps its bullet.
  info.fMask = MIIM_STATE | MIIM_STRING;
  info.fState = (state->enabled ? MFS_ENABLED : MFS_GRAYED) | (state->checked ? MFS_CHECKED : MFS_UNCHECKED);
  info.dwTypeData = text.data();
  ::SetMenuItemInfoW(popups_[popup->second].handle, static_cast<UINT>(command), FALSE, &info);
  return popup->second == 0;
}

}  // namespace veskor::ui::win32
