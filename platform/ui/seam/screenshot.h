// Pictures of windows as the user sees them, for the program that draws the window's pages
// into files: a window with its open menus and tooltip over it, and the few states a user puts
// a window in by pointing (maximised, a menu open, the pointer resting on a tree's label).
#pragma once

#include <string>

#include "platform/ui/seam/dialog.h"

namespace veskor::ui::user {

// Writes the window, with whatever pop-up menus and tooltip show over it, as a PNG file.
bool SaveScreenshot(const Dialog& dialog, const std::string& path);
// Opens the menu bar's pop-up at position `top`, and in it the sub-menu at position `item`
// when that is not -1.
void OpenMenu(Dialog& dialog, int top, int item);

}  // namespace veskor::ui::user
