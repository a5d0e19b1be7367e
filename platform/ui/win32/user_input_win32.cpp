// A user's actions as Win32 messages: keys and characters are posted to the focused window and
// pass the same loop as real ones (accelerators, Enter and Escape, dialog navigation); the
// modifiers are in the thread's key state while they are served.
#include "platform/ui/seam/user_input.h"

#include "platform/ui/win32/controls_win32.h"
#include "platform/ui/win32/dialog_window_win32.h"

#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>

namespace veskor::ui::user {
namespace {

using win32::NativeOf;
using win32::VirtualKeyOf;
using win32::Widen;
using win32::WindowOf;

// NativeOf takes a mutable control, while several callers only read a const one; the cast is there
// to reach the window handle.
HWND WindowOfControl(const Control& control) { return NativeOf(const_cast<Control&>(control))->hwnd(); }

// Posts a key's press and release to `target` and serves them with the modifiers held.
void Press(HWND target, std::string_view key) {
  const Shortcut shortcut = ParseShortcut(key);
  const WORD virtualKey = VirtualKeyOf(shortcut);
  // A name that gives no virtual key posts nothing and leaves the key state as it was.
  if (virtualKey == 0 || target == nullptr) return;
  // The whole table is kept because it belongs to the thread: a modifier left down would turn
  // later keys and clicks into combinations.
  BYTE saved[256];
  ::GetKeyboardState(saved);
  BYTE held[256];
  std::memcpy(held, saved, sizeof held);
  // The high bit, 0x80, marks a key as down. Each modifier is set either way, so a shortcut
  // without Shift clears Shift even if it was down before. The general and the left-hand codes go
  // together because a handler may ask for either.
  const auto hold = [&held](int code, bool down) {
    held[code] = down ? 0x80 : 0;
  };
  hold(VK_CONTROL, shortcut.control);
  hold(VK_LCONTROL, shortcut.control);
  hold(VK_SHIFT, shortcut.shift);
  hold(VK_LSHIFT, shortcut.shift);
  hold(VK_MENU, shortcut.alt);
  hold(VK_LMENU, shortcut.alt);
  ::SetKeyboardState(held);
  // With Alt held, the key travels as a WM_SYSKEY message, the kind that menu mnemonics and system
  // commands such as Alt+F4 come from.
  const UINT down = shortcut.alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT up = shortcut.alt ? WM_SYSKEYUP : WM_KEYUP;
  const UINT scan = ::MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  // The layout of a real key message: repeat count 1 in the low word, the scan code from bit 16,
  // bit 29 for Alt. Scan code 0x1E gives 0x001E0001; the release adds bits 30 and 31 (was down,
  // now going up) and becomes 0xC01E0001.
  const LPARAM flags = 1 | static_cast<LPARAM>(scan << 16) | (shortcut.alt ? (1 << 29) : 0);
  ::PostMessageW(target, down, virtualKey, flags);
  ::PostMessageW(target, up, virtualKey, flags | (static_cast<LPARAM>(3) << 30));
  // Posting only queues the two messages, so they must be served before the saved state returns,
  // or accelerators would be matched without their modifiers.
  ServeMessages(0);
  ::SetKeyboardState(saved);
}

// Clicks at a point in the client coordinates of `window`. Both messages are queued before either
// is served, so a control that waits for the release inside its handling of the press finds it
// there.
void PostClick(HWND window, POINT point, bool withControl = false) {
  const LPARAM at = MAKELPARAM(point.x, point.y);
  BYTE saved[256];
  ::GetKeyboardState(saved);
  // Control is shown in two places, the thread's key state and the message's MK_CONTROL flag,
  // since a control may consult either.
  if (withControl) {
    BYTE held[256];
    std::memcpy(held, saved, sizeof held);
    held[VK_CONTROL] = held[VK_LCONTROL] = 0x80;
    ::SetKeyboardState(held);
  }
  const WPARAM keys = withControl ? MK_CONTROL : 0;
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON | keys, at);
  ::PostMessageW(window, WM_LBUTTONUP, keys, at);
  ServeMessages(0);
  if (withControl) ::SetKeyboardState(saved);
}

}  // namespace

// Posts characters without key presses, so WM_KEYDOWN handlers and accelerators see nothing of
// this text; PressKey is the way to reach those.
void TypeText(Control& control, std::string_view text) {
  ::SetFocus(WindowOfControl(control));
  // The focus is asked for again because a control may hand it on to a child, as a combo box does
  // to its edit field.
  const HWND target = ::GetFocus();
  // One message goes out for each UTF-16 unit, so a character beyond the basic plane arrives as
  // its two surrogates.
  for (const wchar_t c : Widen(text)) ::PostMessageW(target, WM_CHAR, c, 1);
  ServeMessages(0);
}

void PressKey(Control& control, std::string_view key) {
  ::SetFocus(WindowOfControl(control));
  Press(::GetFocus(), key);
}

// Leaves the focus where it is when it lies in this dialog, so the key reaches the control the
// user was in; otherwise the dialog's own window gets it.
void PressKey(Dialog& dialog, std::string_view key) {
  const HWND window = WindowOf(dialog);
  const HWND focus = ::GetFocus();
  Press(focus != nullptr && (focus == window || ::IsChild(window, focus)) ? focus : window, key);
}

// Drags from the middle of the bar by `pixels`, to the left when negative. The messages are sent,
// not posted, so the bar has finished each move before the next point is converted.
void DragBar(SplitterControl& bar, int pixels) {
  const HWND window = WindowOfControl(bar);
  RECT rect;
  ::GetClientRect(window, &rect);
  POINT start{rect.right / 2, rect.bottom / 2};
  ::ClientToScreen(window, &start);
  // The bar moves under the pointer: each message carries the point in its place at that time.
  const auto send = [window](UINT message, WPARAM buttons, POINT screen) {
    ::ScreenToClient(window, &screen);
    ::SendMessageW(window, message, buttons, MAKELPARAM(screen.x, screen.y));
  };
  send(WM_LBUTTONDOWN, MK_LBUTTON, start);
  // A stop halfway gives the bar more than one move to follow. For 25 pixels the moves go to 12
  // and then 25, so the rounding of the half does not touch the end point.
  send(WM_MOUSEMOVE, MK_LBUTTON, {start.x + pixels / 2, start.y});
  send(WM_MOUSEMOVE, MK_LBUTTON, {start.x + pixels, start.y});
  send(WM_LBUTTONUP, 0, {start.x + pixels, start.y});
  ServeMessages(0);
}

// Goes through the system command, as the real close box does, so the dialog's own handling of
// WM_SYSCOMMAND and then WM_CLOSE decides what happens.
void ClickCloseBox(Dialog& dialog) {
  ::SendMessageW(WindowOf(dialog), WM_SYSCOMMAND, SC_CLOSE, 0);
  ServeMessages(0);
}

void ClickCell(ListControl& list, int row, int column, bool withControl) {
  const HWND window = WindowOfControl(list);
  ::SetFocus(window);
  RECT cell{};
  // For column 0, LVIR_BOUNDS would give the rectangle of the whole row, so the label's is asked
  // for instead.
  ListView_GetSubItemRect(window, row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS, &cell);
  PostClick(window, {cell.left + 5, (cell.top + cell.bottom) / 2}, withControl);
}

void ClickTab(TabControl& tabs, int index) {
  const HWND window = WindowOfControl(tabs);
  RECT tab{};
  TabCtrl_GetItemRect(window, index, &tab);
  PostClick(window, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
}

void DropFiles(Dialog& dialog, const std::vector<std::string>& paths) {
  // DROPFILES and its list of wide paths, each ended by a zero, the list by another.
  std::wstring names;
  // The paths "a" and "bc" become a, 0, b, c, 0, 0: six characters or 12 bytes, behind a header of
  // 20.
  for (const std::string& path : paths) names += Widen(path) + L'\0';
  names += L'\0';
  const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  // Zeroed memory leaves fNC false, which makes the drop point one in client coordinates.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
  drop->pFiles = sizeof(DROPFILES);
  drop->pt = {10, 10};
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  // The window takes it and frees it with DragFinish.
  ::SendMessageW(WindowOf(dialog), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// Corrects the outer size by the difference between the wanted and the present client area, so
// borders and caption need no calculation. A frame 416 wide around a client area of 400 becomes
// 516 for a wanted 500.
void ResizeClient(Dialog& dialog, Size client) {
  const HWND window = WindowOf(dialog);
  RECT frame;
  RECT now;
  ::GetWindowRect(window, &frame);
  ::GetClientRect(window, &now);
  ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + client.width - now.right,
                 frame.bottom - frame.top + client.height - now.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ServeMessages(0);
}

void Maximize(Dialog& dialog, bool maximized) {
  ::ShowWindow(WindowOf(dialog), maximized ? SW_MAXIMIZE : SW_RESTORE);
  ServeMessages(0);
}

void ScrollAcrossToEnd(TreeControl& tree) {
  ::SendMessageW(WindowOfControl(tree), WM_HSCROLL, SB_RIGHT, 0);
  ServeMessages(0);
}

// Sends the message Windows sends when the pointer moves over a window, then looks at the cursor
// the bar has set; the real pointer need not be there.
bool PointsSideways(const SplitterControl& bar) {
  const HWND window = WindowOfControl(bar);
  ::SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  // The system's cursors are shared, so loading one again gives the same handle and comparing
  // handles is enough.
  return ::GetCursor() == ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_SIZEWE));
}

void ProcessEvents(int milliseconds) { ServeMessages(milliseconds); }

namespace {

// The steps waiting for their timer, by its number.
std::map<UINT_PTR, std::function<void()>>& Steps() {
  static std::map<UINT_PTR, std::function<void()>> steps;
  return steps;
}

// Timers of Windows repeat, so the timer is ended first to make the step run once.
void CALLBACK TakeStep(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  const auto it = Steps().find(timer);
  if (it == Steps().end()) return;
  // The step is taken out of the map before it runs: it may call After, which changes the map, or
  // serve messages that bring further steps.
  const std::function<void()> step = std::move(it->second);
  Steps().erase(it);
  step();
}

}  // namespace

// Returns at once; the step runs on this thread when its message loop dispatches the timer, which
// the loop of an open message box does too. With no window given, SetTimer picks the number
// itself, and that number is the key in the map.
void After(int milliseconds, std::function<void()> step) {
  const UINT_PTR timer = ::SetTimer(nullptr, 0, static_cast<UINT>(std::max(milliseconds, USER_TIMER_MINIMUM)), TakeStep);
  if (timer != 0) Steps()[timer] = std::move(step);
}

// Has to run while the box is open. MessageBox does not return until then, so the call comes from
// within the box's own loop, for instance from a step given to After. `answer` is a button's
// command, such as IDYES.
MessageBoxLook AnswerMessageBox(int answer) {
  MessageBoxLook look;
  // The thread's message box: a dialog of the system's class, enabled, with the static text 0xFFFF.
  HWND box = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM found) -> BOOL {
        wchar_t name[16] = {};
        ::GetClassNameW(window, name, 16);
        if (std::wcscmp(name, L"#32770") != 0 || !::IsWindowVisible(window) || ::GetDlgItem(window, 0xFFFF) == nullptr) return TRUE;
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&box));
  if (box == nullptr) return look;
  look.shown = true;
  look.text = win32::Narrow(win32::WindowText(::GetDlgItem(box, 0xFFFF)));
  RECT frame{};
  ::GetWindowRect(box, &frame);
  // Text and frame are read before the answer is posted, as the box's window is gone once its loop
  // has taken it.
  look.frame = {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, answer)));
  return look;
}

// Gives the text of the tooltip, or an empty string when the item has no visible rectangle or no
// tooltip appears in time.
std::string HoverItem(TreeControl& tree, TreeControl::Item item) {
  const HWND window = WindowOfControl(tree);
  // The tree shows a cut label whole in its tooltip when the pointer rests on it.
  const HTREEITEM node = reinterpret_cast<HTREEITEM>(item);
  RECT rect{};
  if (!TreeView_GetItemRect(window, node, &rect, TRUE)) return {};
  POINT at{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  POINT screen = at;
  ::ClientToScreen(window, &screen);
  // The pointer put there moves on a display a little later, through the system's input: that
  // move is served before the one posted, which then is the last.
  ::SetCursorPos(screen.x, screen.y);
  ServeMessages(100);
  ::PostMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
  ServeMessages(0);
  const HWND tip = win32::CutLabelTooltipOf(tree);
  // The tooltip comes after a delay of its own, so messages are served in slices of 50
  // milliseconds, at most 30 of them, ending early once it shows.
  for (int waited = 0; waited < 1500 && tip != nullptr && !::IsWindowVisible(tip); waited += 50) ServeMessages(50);
  if (tip == nullptr || !::IsWindowVisible(tip)) return {};
  return win32::Narrow(win32::WindowText(tip));
}

void HideTooltip() {
  ::SetCursorPos(0, 0);
  ServeMessages(0);
}

std::vector<std::string> ContextMenuItems(const ListControl& list) {
  std::vector<std::string> items;
  for (const auto& [command, text] : win32::ContextMenuOf(list)) items.push_back(text);
  return items;
}

// Sends the owner the command of the entry without opening a menu. Positions count from zero in
// the order of ContextMenuItems; one out of range does nothing.
void ChooseContextItem(ListControl& list, int position) {
  const auto items = win32::ContextMenuOf(list);
  if (position >= 0 && static_cast<std::size_t>(position) < items.size()) {
    list.owner().Dispatch(Notification{items[static_cast<std::size_t>(position)].first, BN_CLICKED});
  }
}

bool ShowsEntriesWhole(const ComboControl& combo) {
  const HWND window = WindowOfControl(combo);
  const HDC context = ::GetDC(window);
  // A fresh device context has the system's default font, so widths would be wrong without the
  // combo's own.
  const HGDIOBJ old = ::SelectObject(context, reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (int i = 0; i < combo.GetCount(); ++i) {
    const std::wstring text = Widen(combo.GetItemText(i));
    SIZE size{};
    ::GetTextExtentPoint32W(context, text.c_str(), static_cast<int>(text.size()), &size);
    widest = std::max(widest, static_cast<int>(size.cx));
  }
  ::SelectObject(context, old);
  ::ReleaseDC(window, context);
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  if (!::GetComboBoxInfo(window, &info)) return false;
  // rcItem is the field beside the drop-down button. An entry of 120 pixels in a field of 118
  // gives false; a combo without entries gives true.
  return widest <= info.rcItem.right - info.rcItem.left;
}

WindowLook LookOf(const Dialog& dialog) {
  const HWND window = WindowOf(dialog);
  const LONG style = ::GetWindowLongW(window, GWL_STYLE);
  WindowLook look;
  look.topLevel = (style & WS_CHILD) == 0;
  look.owned = ::GetWindow(window, GW_OWNER) != nullptr;
  look.resizable = (style & WS_THICKFRAME) != 0;
  look.maximizable = (style & WS_MAXIMIZEBOX) != 0;
  look.hasIcon = ::SendMessageW(window, WM_GETICON, ICON_SMALL, 0) != 0 || ::SendMessageW(window, WM_GETICON, ICON_BIG, 0) != 0;
  // The cast holds only for dialogs whose window this backend made.
  look.minimumClient = static_cast<const win32::Win32DialogWindow&>(dialog.window()).MinimumClient();
  return look;
}

ScrollPlace ScrollPlaceOf(const ListControl& list) {
  const HWND window = WindowOfControl(list);
  return {::GetScrollPos(window, SB_HORZ), ListView_GetTopIndex(window)};
}

// Works by difference, since the list view scrolls by an amount and not to a place. From top row 2
// to 5 with rows 17 pixels high, it scrolls down 51 pixels.
void ScrollTo(ListControl& list, ScrollPlace place) {
  const HWND window = WindowOfControl(list);
  const ScrollPlace now = ScrollPlaceOf(list);
  RECT row{};
  ListView_GetItemRect(window, now.topRow, &row, LVIR_BOUNDS);
  ListView_Scroll(window, place.across - now.across, (place.topRow - now.topRow) * (row.bottom - row.top));
  ServeMessages(0);
}

// Client coordinates of the list, as left, top, width and height, with the same choice for column
// 0 as in ClickCell.
Rect CellRect(const ListControl& list, int row, int column) {
  RECT cell{};
  ListView_GetSubItemRect(WindowOfControl(list), row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS, &cell);
  return {cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top};
}

// A client rectangle starts at zero, so its right edge is the width, without a vertical scroll bar
// if one shows.
int RowAreaWidth(const ListControl& list) {
  RECT client;
  ::GetClientRect(WindowOfControl(list), &client);
  return client.right;
}

// Asks the control itself for the heading. The buffer holds 255 characters and the ending zero; a
// column that does not exist gives an empty string.
std::string ShownColumnHeading(const ListControl& list, int column) {
  wchar_t heading[256] = {};
  LVCOLUMNW asked{};
  asked.mask = LVCF_TEXT;
  asked.pszText = heading;
  asked.cchTextMax = 256;
  if (!::SendMessageW(WindowOfControl(list), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&asked))) return {};
  return win32::Narrow(heading);
}

bool ShowsFixedPitch(const ListControl& list) {
  // The pitch the list's font was made with: Wine may stand another face in for it.
  LOGFONTW font{};
  const auto handle = reinterpret_cast<HFONT>(::SendMessageW(WindowOfControl(list), WM_GETFONT, 0, 0));
  if (handle == nullptr || ::GetObjectW(handle, sizeof font, &font) == 0) return false;
  // The two low bits hold the pitch and the higher ones the font family, which must not take part
  // in the comparison.
  return (font.lfPitchAndFamily & 0x3) == FIXED_PITCH;
}

}  // namespace veskor::ui::user
