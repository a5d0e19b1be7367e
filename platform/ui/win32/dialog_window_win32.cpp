// The dialog procedure, the window's operations, and the loops that serve the window thread.
#include "platform/ui/win32/dialog_window_win32.h"

#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/win32/controls_win32.h"
#include "platform/ui/win32/dialog_template_win32.h"

namespace veskor::ui::win32 {
namespace {

// Centres a top-level window over its owner, else over the work area it is on.
void Centre(HWND window, HWND owner) {
  RECT frame;
  ::GetWindowRect(window, &frame);
  RECT area;
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(owner != nullptr ? owner : window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    area = monitor.rcWork;
  }
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsClass(HWND window, const wchar_t* name) {
  wchar_t buffer[64] = {};
  ::GetClassNameW(window, buffer, 64);
  return ::lstrcmpiW(buffer, name) == 0;
}

// A combo box whose list is open takes Enter and Escape itself, to close it.
bool InOpenComboList(HWND window) {
  for (HWND walk = window; walk != nullptr && (::GetWindowLongW(walk, GWL_STYLE) & WS_CHILD) != 0; walk = ::GetParent(walk)) {
    if (IsClass(walk, L"ComboBox")) return ::SendMessageW(walk, CB_GETDROPPEDSTATE, 0, 0) != FALSE;
  }
  return false;
}

// Whether the focused control keeps Enter or Escape for itself.
bool ControlTakesKey(HWND focus, WPARAM key) {
  if (focus == nullptr) return false;
  if (InOpenComboList(focus)) return true;
  if (key != VK_RETURN) return false;
  // A list takes Enter where its dialog listens for NM_RETURN.
  if (IsClass(focus, WC_LISTVIEWW)) return (::SendMessageW(focus, WM_GETDLGCODE, key, 0) & DLGC_WANTALLKEYS) != 0;
  const LONG style = ::GetWindowLongW(focus, GWL_STYLE);
  return (IsClass(focus, L"Edit") || IsClass(focus, RICHEDIT_CLASSW)) && (style & ES_MULTILINE) != 0 &&
         (style & ES_WANTRETURN) != 0;
}

bool ModifierDown() {
  return (::GetKeyState(VK_CONTROL) & 0x8000) != 0 || (::GetKeyState(VK_MENU) & 0x8000) != 0 ||
         (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

}  // namespace

Win32DialogWindow* DialogOfWindow(HWND window) { return Win32DialogWindow::Of(window); }

Win32DialogWindow* Win32DialogWindow::Of(HWND window) {
  // The dialog's own long words, not a window property: each message reaches a dialog through
  // this, and a property costs a call to the window server where a long word is read in place.
  if (window == nullptr || ::GetWindowLongPtrW(window, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&DialogProc)) {
    return nullptr;
  }
  return reinterpret_cast<Win32DialogWindow*>(::GetWindowLongPtrW(window, DWLP_USER));
}

HWND WindowOf(const Dialog& dialog) {
  return dialog.IsCreated() ? static_cast<const Win32DialogWindow&>(dialog.window()).hwnd() : nullptr;
}

Win32DialogWindow* EnclosingDialog(HWND window) {
  for (HWND walk = window; walk != nullptr; walk = ::GetAncestor(walk, GA_PARENT)) {
    if (Win32DialogWindow* dialog = DialogOfWindow(walk)) return dialog;
    if ((::GetWindowLongW(walk, GWL_STYLE) & WS_CHILD) == 0) break;
  }
  return nullptr;
}

Win32DialogWindow::Win32DialogWindow(Dialog& dialog, HWND owner, bool page)
    : dialog_(dialog), owner_(owner), page_(page) {}

Win32DialogWindow::~Win32DialogWindow() {
  if (window_ == nullptr) return;
  // Whatever the window reports while it goes reaches no dialog.
  ::SetWindowLongPtrW(window_, DWLP_USER, 0);
  const HWND window = window_;
  window_ = nullptr;
  if (::IsWindow(window)) ::DestroyWindow(window);
}

bool Win32DialogWindow::Make(HWND parent) {
  const std::vector<std::uint32_t> bytes = BuildDialogTemplate(dialog_.resource(), page_ ? TemplateUse::Page : TemplateUse::TopLevel);
  const HWND made = ::CreateDialogIndirectParamW(Instance(), reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), parent,
                                                 &Win32DialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  if (made == nullptr) return false;
  PlaceInTemplateUnits();
  if (page_) {
    // A page on a tab control draws the tab's themed background behind its controls.
    ::EnableThemeDialogTexture(window_, ETDT_ENABLETAB);
  } else {
    FinishTopLevel();
  }
  return true;
}

void Win32DialogWindow::FinishTopLevel() {
  const DialogUnits units = Units();
  RECT client{0, 0, units.X(dialog_.resource().cx), units.Y(dialog_.resource().cy)};
  if (dialog_.HasMenu()) {
    menu_ = std::make_unique<Win32Menu>(dialog_.menu());
    ::SetMenu(window_, menu_->bar());
  }
  // The client the template asks for, below the menu bar (which may wrap to more lines).
  RECT frame;
  RECT now;
  ::GetWindowRect(window_, &frame);
  ::GetClientRect(window_, &now);
  const int width = frame.right - frame.left + (client.right - now.right);
  const int height = frame.bottom - frame.top + (client.bottom - now.bottom);
  ::SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  minimumWindow_ = {width, height};
  minimumClient_ = {client.right, client.bottom};
  if (ApplicationIconId() != 0) SetIcon(ApplicationIconId());
  Centre(window_, owner_);
}

void Win32DialogWindow::WrapControls() {
  int decoration = kFirstDecorationId;
  const DialogUnits units = Units();
  for (const ControlTemplate& resource : dialog_.resource().controls) {
    if (resource.id >= 0) {
      if (HWND control = ::GetDlgItem(window_, resource.id)) AddControl(dialog_, WrapControl(dialog_, resource, control));
    } else if (resource.kind == ControlKind::Icon) {
      if (HICON icon = IconOf(resource.resource, units.X(resource.cx))) {
        ::SendDlgItemMessageW(window_, decoration, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      }
      ++decoration;
    }
  }
}

INT_PTR CALLBACK Win32DialogWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32DialogWindow*>(lParam);
    self->window_ = window;
    ::SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->WrapControls();
    return self->page_ ? FALSE : TRUE;  // a page takes no focus as it is made
  }
  Win32DialogWindow* self = DialogOfWindow(window);
  if (self == nullptr) return FALSE;
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, DWLP_USER, 0);
    self->window_ = nullptr;
    return FALSE;
  }
  return self->OnMessage(message, wParam, lParam);
}

INT_PTR Win32DialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      const int id = static_cast<int>(header->idFrom);
      if (!dialog_.HasItem(id)) return FALSE;
      NativeControl* control = NativeOf(dialog_.item(id));
      LRESULT result = 0;
      if (control == nullptr || control->hwnd() != header->hwndFrom || !control->OnNotify(header, result)) return FALSE;
      ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_CLOSE:
      // The close box is the cancel command; the dialog decides whether it ends.
      dialog_.OnCancel();
      return TRUE;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) ClientResized(dialog_);
      return FALSE;
    case WM_GETMINMAXINFO:
      if (minimumWindow_.width > 0 && (dialog_.resource().style & kDialogResizable) != 0) {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        limits->ptMinTrackSize = {minimumWindow_.width, minimumWindow_.height};
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      TimerElapsed(dialog_, static_cast<int>(wParam));
      return TRUE;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case WM_INITMENUPOPUP: {
      // Which of the bar's pop-ups is open, by its title.
      const HMENU bar = ::GetMenu(window_);
      const auto popup = reinterpret_cast<HMENU>(wParam);
      for (int i = 0; bar != nullptr && HIWORD(lParam) == 0 && i < ::GetMenuItemCount(bar); ++i) {
        if (::GetSubMenu(bar, i) != popup) continue;
        wchar_t text[128] = {};
        ::GetMenuStringW(bar, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        openMenuTitle_ = Narrow(text);
        openMenu_ = popup;
      }
      return FALSE;
    }
    case WM_UNINITMENUPOPUP:
      if (reinterpret_cast<HMENU>(wParam) == openMenu_) {
        openMenuTitle_.clear();
        openMenu_ = nullptr;
      }
      return FALSE;
    case WM_EXITMENULOOP:
      openMenuTitle_.clear();
      openMenu_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void Win32DialogWindow::FollowInTabOrder(const Control& host, const std::vector<Control*>&) {
  // The host becomes a tab stop of its own dialog instead of a container the dialog manager
  // walks into; Tab from it goes into the page (see PreTranslate). The page's controls are
  // already in template order.
  followedHost_ = NativeOf(const_cast<Control&>(host))->hwnd();
  ::SetWindowLongW(followedHost_, GWL_EXSTYLE, ::GetWindowLongW(followedHost_, GWL_EXSTYLE) & ~WS_EX_CONTROLPARENT);
  ::SetWindowLongW(followedHost_, GWL_STYLE, ::GetWindowLongW(followedHost_, GWL_STYLE) | WS_TABSTOP);
}

void Win32DialogWindow::OnCommand(int id, int code, HWND control) {
  if (control != nullptr) {
    if (!dialog_.HasItem(id)) return;
    if (NativeControl* native = NativeOf(dialog_.item(id)); native != nullptr && native->hwnd() == control) {
      native->OnCommand(code);
    }
    return;
  }
  // A menu item (code 0) or an accelerator (code 1); IDOK and IDCANCEL from the dialog manager.
  if (dialog_.menu().Has(id)) {
    dialog_.ChooseMenuItem(id);
  } else {
    dialog_.Dispatch(Notification{id, BN_CLICKED});
  }
}

void Win32DialogWindow::OnDropFiles(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring path(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    path.resize(::DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
    paths.push_back(Narrow(path));
  }
  ::DragFinish(drop);
  if (!paths.empty()) FilesDropped(dialog_, paths);
}

// "宋体" at 9 points measures 6 x 12 on Windows: its Latin glyphs are half an em wide in a cell
// one em high. Drawn with a stand-in face of other metrics (Wine's, a Windows without SimSun),
// the dialog manager would make every control and the dialog larger than designed, and a page
// would no longer fit its tab control.
void Win32DialogWindow::PlaceInTemplateUnits() {
  const DialogTemplate& resource = dialog_.resource();
  if (std::strcmp(resource.fontName, "宋体") != 0) return;
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  const int em = ::MulDiv(resource.pointSize, dpi, 72);
  const DialogUnits wanted{(em + 1) / 2, em};
  const DialogUnits made = Units();
  if (made.cx == wanted.cx && made.cy == wanted.cy) return;
  placed_ = wanted;
  // A label keeps its whole line: the stand-in face's descenders reach below the cell.
  int lineHeight = 0;
  if (const HDC context = ::GetDC(window_)) {
    const HGDIOBJ old = ::SelectObject(context, reinterpret_cast<HGDIOBJ>(::SendMessageW(window_, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    if (::GetTextMetricsW(context, &metrics)) lineHeight = metrics.tmHeight;
    ::SelectObject(context, old);
    ::ReleaseDC(window_, context);
  }
  // The dialog manager made the controls in template order, each after the one before.
  HWND child = ::GetWindow(window_, GW_CHILD);
  for (const ControlTemplate& control : resource.controls) {
    if (child == nullptr) break;
    Rect place = wanted.ToPixels(control.x, control.y, control.cx, control.cy);
    if (control.kind == ControlKind::Static) place.height = std::max(place.height, lineHeight);
    ::SetWindowPos(child, nullptr, place.x, place.y, place.width, place.height, SWP_NOZORDER | SWP_NOACTIVATE);
    child = ::GetWindow(child, GW_HWNDNEXT);
  }
  if (page_) {
    ::SetWindowPos(window_, nullptr, 0, 0, wanted.X(resource.cx), wanted.Y(resource.cy),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

DialogUnits Win32DialogWindow::Units() const {
  if (placed_.cx != 0) return placed_;
  RECT units{0, 0, 4, 8};
  ::MapDialogRect(window_, &units);
  return {units.right, units.bottom};
}

void Win32DialogWindow::SetTitle(std::string_view text) { ::SetWindowTextW(window_, Widen(text).c_str()); }
std::string Win32DialogWindow::Title() const { return Narrow(WindowText(window_)); }

void Win32DialogWindow::Show(bool shown) {
  if (!shown) {
    ::ShowWindow(window_, SW_HIDE);
  } else {
    ::ShowWindow(window_, maximizeOnShow_ ? SW_SHOWMAXIMIZED : page_ ? SW_SHOWNA : SW_SHOW);
    maximizeOnShow_ = false;
  }
}

bool Win32DialogWindow::IsShown() const { return (::GetWindowLongW(window_, GWL_STYLE) & WS_VISIBLE) != 0; }

void Win32DialogWindow::ShowForRun() {
  Show(true);
  ::SetForegroundWindow(window_);
  // The keyboard starts on the first control Tab reaches as the dialog left its controls: the
  // dialog manager chose one before OnInitDialog enabled, disabled or hid them.
  const HWND focus = ::GetFocus();
  if (focus == nullptr || !::IsChild(window_, focus) || !::IsWindowEnabled(focus) || !::IsWindowVisible(focus)) {
    if (const HWND first = ::GetNextDlgTabItem(window_, nullptr, FALSE)) ::SetFocus(first);
  }
}

void Win32DialogWindow::Activate() {
  ::BringWindowToTop(window_);
  ::SetForegroundWindow(window_);
  ::SetActiveWindow(window_);
}

void Win32DialogWindow::SetRect(const Rect& rect) {
  ::SetWindowPos(window_, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect Win32DialogWindow::GetRect() const {
  RECT rect;
  ::GetWindowRect(window_, &rect);
  if (page_) ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window_), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Size Win32DialogWindow::ClientSize() const {
  RECT rect;
  ::GetClientRect(window_, &rect);
  return {rect.right, rect.bottom};
}

std::string Win32DialogWindow::SavePlacement() const {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!::GetWindowPlacement(window_, &placement)) return {};
  const RECT& normal = placement.rcNormalPosition;
  const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED || ::IsZoomed(window_);
  char text[96];
  std::snprintf(text, sizeof text, "win32 %d %ld %ld %ld %ld", maximized ? 1 : 0, normal.left, normal.top,
                normal.right, normal.bottom);
  return text;
}

bool Win32DialogWindow::RestorePlacement(std::string_view text) {
  int maximized = 0;
  long left = 0, top = 0, right = 0, bottom = 0;
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "win32 %d %ld %ld %ld %ld", &maximized, &left, &top, &right, &bottom) != 5 ||
      right - left < minimumWindow_.width / 2 || bottom - top < minimumWindow_.height / 2) {
    return false;
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  ::GetWindowPlacement(window_, &placement);
  placement.rcNormalPosition = {left, top, right, bottom};
  // A hidden window stays hidden until it is shown, maximised then if it was.
  const bool visible = IsShown();
  placement.showCmd = visible ? (maximized != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL) : SW_HIDE;
  maximizeOnShow_ = !visible && maximized != 0;
  // Windows keeps the place on a screen that is there now.
  return ::SetWindowPlacement(window_, &placement) != FALSE;
}

void Win32DialogWindow::SetIcon(int iconId) {
  HICON big = IconOf(iconId, ::GetSystemMetrics(SM_CXICON));
  HICON small = IconOf(iconId, ::GetSystemMetrics(SM_CXSMICON));
  if (big != nullptr) ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small != nullptr) ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void Win32DialogWindow::AcceptDrops(bool accept) { ::DragAcceptFiles(window_, accept ? TRUE : FALSE); }

void Win32DialogWindow::StartTimer(int id, int milliseconds) {
  ::SetTimer(window_, static_cast<UINT_PTR>(id), static_cast<UINT>(milliseconds), nullptr);
}

void Win32DialogWindow::StopTimer(int id) { ::KillTimer(window_, static_cast<UINT_PTR>(id)); }

void Win32DialogWindow::MenuItemChanged(int command) {
  if (menu_ != nullptr && menu_->Update(command)) ::DrawMenuBar(window_);
}

void Win32DialogWindow::Close(int result) {
  result_ = result;
  ended_ = true;
  if (window_ == nullptr) return;
  // The owner becomes active again before this window goes, so that it keeps the keyboard.
  if (owner_ != nullptr && ::GetActiveWindow() == window_) ::SetActiveWindow(owner_);
  ::ShowWindow(window_, SW_HIDE);
}

namespace {

// The shown page that follows `host` in the tab order, or null.
Win32DialogWindow* FollowingPage(HWND host) {
  for (HWND child = ::GetWindow(host, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    Win32DialogWindow* page = DialogOfWindow(child);
    if (page != nullptr && page->FollowedHost() == host && ::IsWindowVisible(child)) return page;
  }
  return nullptr;
}

// Tab between a host that a page follows and the page's controls; true when it moved the focus.
bool MoveThroughPage(HWND root, HWND focus, bool back) {
  if (focus == nullptr) return false;
  if (Win32DialogWindow* page = FollowingPage(focus); page != nullptr && !back) {
    // From the host into the page's first control.
    const HWND first = ::GetNextDlgTabItem(page->hwnd(), nullptr, FALSE);
    if (first == nullptr || !::IsChild(page->hwnd(), first)) return false;
    ::SetFocus(first);
    return true;
  }
  Win32DialogWindow* page = EnclosingDialog(focus);
  if (page == nullptr || page->FollowedHost() == nullptr) return false;
  const HWND host = page->FollowedHost();
  const HWND first = ::GetNextDlgTabItem(page->hwnd(), nullptr, FALSE);
  const HWND last = ::GetNextDlgTabItem(page->hwnd(), first, TRUE);
  if (!back && focus == last) {
    ::SetFocus(::GetNextDlgTabItem(root, host, FALSE));  // on to what followed the host
    return true;
  }
  if (back && focus == first) {
    ::SetFocus(host);
    return true;
  }
  return false;
}

}  // namespace

bool PreTranslate(MSG& message) {
  if (message.hwnd == nullptr) return false;
  const HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  Win32DialogWindow* top = DialogOfWindow(root);
  if (top == nullptr) return false;
  const bool key = message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST;
  if (key && top->accelerators() != nullptr && ::TranslateAcceleratorW(root, top->accelerators(), &message)) return true;
  if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE) && !ModifierDown() &&
      !ControlTakesKey(message.hwnd, message.wParam)) {
    // Enter presses the template's default button (never the focused one), Escape cancels: in
    // the innermost dialog, so that a page keeps both to itself.
    if (Win32DialogWindow* inner = EnclosingDialog(message.hwnd)) {
      if (message.wParam == VK_RETURN) {
        inner->dialog().PressEnter();
      } else {
        inner->dialog().OnCancel();
      }
      return true;
    }
  }
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && (::GetKeyState(VK_CONTROL) & 0x8000) == 0 &&
      (::GetKeyState(VK_MENU) & 0x8000) == 0 && MoveThroughPage(root, message.hwnd, (::GetKeyState(VK_SHIFT) & 0x8000) != 0)) {
    return true;
  }
  return ::IsDialogMessageW(root, &message) != FALSE;
}

}  // namespace veskor::ui::win32

namespace veskor::ui {

using win32::Win32DialogWindow;

std::unique_ptr<DialogWindow> MakeDialogWindow(Dialog& dialog, Dialog* owner, Control* host) {
  HWND parent = nullptr;
  if (host != nullptr) {
    parent = win32::NativeOf(*host)->hwnd();
  } else if (owner != nullptr) {
    parent = win32::WindowOf(*owner);
  } else if ((dialog.resource().style & kDialogAppWindow) == 0) {
    // A dialog without an owner stays above the window that was active when it was made.
    parent = ::GetActiveWindow();
  }
  auto window = std::make_unique<Win32DialogWindow>(dialog, host != nullptr ? nullptr : parent, host != nullptr);
  if (!window->Make(parent)) {
    std::fprintf(stderr, "veskor: the dialog manager refused dialog %d (error %lu)\n", dialog.resource().id, ::GetLastError());
    std::abort();
  }
  return window;
}

namespace {

// The top-level windows of this thread that a modal run disables.
BOOL CALLBACK CollectEnabled(HWND window, LPARAM list) {
  if (::IsWindowVisible(window) && ::IsWindowEnabled(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

void Serve(MSG& message) {
  if (!win32::PreTranslate(message)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace

int RunModalLoop(Dialog& dialog) {
  auto& window = static_cast<Win32DialogWindow&>(dialog.window());
  window.BeginRun();
  std::vector<HWND> disabled;
  if ((dialog.resource().style & kDialogAppWindow) == 0) {
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectEnabled, reinterpret_cast<LPARAM>(&disabled));
    std::erase(disabled, window.hwnd());
    for (HWND other : disabled) ::EnableWindow(other, FALSE);
  }
  window.ShowForRun();
  MSG message;
  while (!window.Ended()) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));  // for the loop outside
      break;
    }
    Serve(message);
  }
  for (HWND other : disabled) ::EnableWindow(other, TRUE);
  if (!window.Ended()) window.Close(IDCANCEL);
  return window.RunResult();
}

void ServeMessages(int milliseconds) {
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(std::max(milliseconds, 0));
  while (true) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      Serve(message);
    }
    const ULONGLONG now = ::GetTickCount64();
    if (now >= until) return;
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(until - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace veskor::ui
