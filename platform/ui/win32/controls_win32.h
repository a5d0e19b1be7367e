// The controls over the Win32 API: the common part of every control (its window), and the
// factory that wraps the windows the dialog manager made from a template.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/win32/win32.h"

namespace veskor::ui::win32 {

// What the dialog procedure hands a control: its WM_COMMAND and WM_NOTIFY notifications.
class NativeControl {
 public:
  explicit NativeControl(HWND window) : window_(window) {}
  virtual ~NativeControl() = default;
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  HWND hwnd() const { return window_; }
  virtual void OnCommand(int /*code*/) {}
  // True when the notification was taken; `result` is then the dialog procedure's answer.
  virtual bool OnNotify(NMHDR* /*header*/, LRESULT& /*result*/) { return false; }

 protected:
  HWND window_;
};

// Every operation of Control over the control's window, except its text.
template <typename Base>
class Win32Control : public Base, public NativeControl {
 public:
  Win32Control(Dialog& owner, const ControlTemplate& resource, HWND window)
      : Base(owner, resource), NativeControl(window) {}

  void Enable(bool enabled) override { ::EnableWindow(window_, enabled ? TRUE : FALSE); }
  bool IsEnabled() const override { return ::IsWindowEnabled(window_) != FALSE; }
  void Show(bool shown) override { ::ShowWindow(window_, shown ? SW_SHOWNA : SW_HIDE); }
  bool IsShown() const override { return (::GetWindowLongW(window_, GWL_STYLE) & WS_VISIBLE) != 0; }
  void SetFocus() override { ::SetFocus(window_); }
  bool HasFocus() const override {
    const HWND focus = ::GetFocus();
    return focus != nullptr && (focus == window_ || ::IsChild(window_, focus));
  }
  Rect GetRect() const override {
    RECT rect;
    ::GetWindowRect(window_, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window_), reinterpret_cast<POINT*>(&rect), 2);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }
  void SetRect(const Rect& rect) override {
    ::SetWindowPos(window_, nullptr, rect.x, rect.y, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
};

// ...and its text as the window's text.
template <typename Base>
class Win32TextControl : public Win32Control<Base> {
 public:
  using Win32Control<Base>::Win32Control;
  void SetText(std::string_view text) override { ::SetWindowTextW(this->window_, Widen(text).c_str()); }
  std::string GetText() const override { return Narrow(WindowText(this->window_)); }
};

// The wrapper of the control the dialog manager made for `resource`.
std::unique_ptr<Control> WrapControl(Dialog& dialog, const ControlTemplate& resource, HWND window);
std::unique_ptr<Control> WrapListControl(Dialog& dialog, const ControlTemplate& resource, HWND window);
// A list's context menu: each item's command and its text as the menu shows it.
std::vector<std::pair<int, std::string>> ContextMenuOf(const ListControl& list);
// The tooltip a tree shows its cut labels in; null when its template has none.
HWND CutLabelTooltipOf(const TreeControl& tree);

// The backend's side of a control, or null.
NativeControl* NativeOf(Control& control);

}  // namespace veskor::ui::win32
