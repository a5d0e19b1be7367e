// The Win32 backend's own header: the dialog model's headers first (their constants share names
// with windows.h's macros), then the Windows headers, then what every backend file needs. The
// macros that would rename the dialog model's functions go.
#pragma once

#include "platform/ui/seam/controls.h"
#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/dialog_window.h"

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

#include <string>
#include <string_view>

#undef MessageBox
#undef SetWindowText
#undef GetWindowText

namespace veskor::ui::win32 {

// Releases a COM interface at the end of a scope.
template <typename T>
struct Released {
  T* pointer = nullptr;
  Released() = default;
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  ~Released() {
    if (pointer != nullptr) pointer->Release();
  }
  T** operator&() { return &pointer; }
  T* operator->() const { return pointer; }
};

// UTF-8 and the W functions' UTF-16. Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// A window's text, whole.
std::wstring WindowText(HWND window);

// The program's module: the resources and the dialogs' instance.
HINSTANCE Instance();

// The icon every top-level window shows (0 for none), as the program started.
int ApplicationIconId();
void SetApplicationIconId(int iconId);

// The icon of a registered resource, made once, at a size; null when there is none.
HICON IconOf(int iconId, int size);

// The virtual key of a shortcut's key; 0 for none.
WORD VirtualKeyOf(const Shortcut& shortcut);

// Multi-line controls store line breaks as CR LF; the dialog model's texts use LF.
std::wstring ToWindowsLines(std::wstring_view text);
std::wstring ToModelLines(std::wstring_view text);

// The backend's window of a dialog, and the dialog of a window (null for other windows).
class Win32DialogWindow;
Win32DialogWindow* DialogOfWindow(HWND window);
HWND WindowOf(const Dialog& dialog);
// The innermost dialog a window belongs to (a page's, for a control on a page).
Win32DialogWindow* EnclosingDialog(HWND window);

}  // namespace veskor::ui::win32
