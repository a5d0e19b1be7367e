// A dialog built from a template: controls by number, one handler per command or notification,
// modal and modeless runs, Enter and Escape reaching the OK and cancel operations, menus,
// timers and dropped files. The window itself belongs to the backend (dialog_window.h); what
// all backends must do the same way is done here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/dialog_template.h"
#include "platform/ui/seam/controls.h"
#include "platform/ui/seam/geometry.h"
#include "platform/ui/seam/menu_model.h"
#include "platform/ui/win_constants.h"

namespace veskor::ui {

// Dialog units of one font: x * cx / 4 and y * cy / 8 pixels, rounded, cx the font's average
// character width and cy its height, as Windows measures them. A control's place and size are
// each mapped so, as the dialog manager maps them.
struct DialogUnits {
  int cx = 0;
  int cy = 0;
  int X(int units) const { return Scaled(units, cx, 4); }
  int Y(int units) const { return Scaled(units, cy, 8); }
  Rect ToPixels(int x, int y, int width, int height) const {
    return {X(x), Y(y), X(width), Y(height)};
  }

 private:
  // MulDiv: rounded half away from zero.
  static int Scaled(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>(product >= 0 ? (product + denominator / 2) / denominator : (product - denominator / 2) / denominator);
  }
};

class DialogWindow;

class Dialog {
 public:
  using Handler = std::function<void(const Notification&)>;

  explicit Dialog(const DialogTemplate& resource);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Builds the window and its controls, then runs OnInitDialog. A top-level window stays above
  // its owner when it has one.
  void Create(Dialog* owner = nullptr);
  // A page: a child window inside `host` (a control of another dialog).
  void CreateIn(Control& host);
  // For a page inside another dialog's control (a tab control's): Tab goes from that control
  // into the page's controls, in template order, and from them on to what followed the control.
  void FollowInTabOrder(const Control& control);
  // Creates the dialog when needed and runs it through the dialog seam; the result EndDialog gave.
  int DoModal();
  void EndDialog(int result);
  bool IsCreated() const { return window_ != nullptr; }
  int Result() const { return result_; }

  const DialogTemplate& resource() const { return resource_; }
  const DialogUnits& units() const { return units_; }
  // The backend's window (for backends and their tests).
  DialogWindow& window() const { return *window_; }

  Control& item(int id) const;
  bool HasItem(int id) const { return controls_.count(id) != 0; }
  template <typename T>
  T& control(int id) const {
    return dynamic_cast<T&>(item(id));
  }
  EditControl& edit(int id) const { return control<EditControl>(id); }
  ButtonControl& button(int id) const { return control<ButtonControl>(id); }
  ListControl& list(int id) const { return control<ListControl>(id); }
  TreeControl& tree(int id) const { return control<TreeControl>(id); }
  TabControl& tabs(int id) const { return control<TabControl>(id); }
  ComboControl& combo(int id) const { return control<ComboControl>(id); }
  ProgressControl& progress(int id) const { return control<ProgressControl>(id); }
  RichEditControl& richEdit(int id) const { return control<RichEditControl>(id); }
  SplitterControl& splitter(int id) const { return control<SplitterControl>(id); }

  void SetWindowText(std::string_view text);
  std::string GetWindowText() const;
  void ShowWindow(bool shown);
  bool IsWindowShown() const;
  // Raises a top-level window above the others and gives it the keyboard.
  void ActivateWindow();
  // A page: in its host's coordinates; a window: its frame on the screen.
  void MoveWindow(const Rect& rect);
  Rect GetWindowRect() const;
  // The area the controls sit in, below the menu bar when there is one.
  Size ClientSize() const;
  // The window's size, place and state as a text to keep between runs, and back; a text that
  // is not one this backend wrote changes nothing and gives false.
  std::string SavePlacement() const;
  bool RestorePlacement(std::string_view placement);
  void SetIcon(int iconId);

  // Menu commands by number.
  bool HasMenu() const { return menu_.resource() != nullptr; }
  const MenuModel& menu() const { return menu_; }
  void EnableMenuItem(int command, bool enabled);
  bool IsMenuItemEnabled(int command) const;
  std::string MenuItemText(int command) const;
  std::string MenuItemShortcut(int command) const;
  void SetMenuItemText(int command, std::string_view text);
  void ShowMenuItem(int command, bool shown);
  bool IsMenuItemShown(int command) const;
  void CheckMenuItem(int command, bool checked);
  bool IsMenuItemChecked(int command) const;
  // Checks `command` and clears the other items from `first` to `last`.
  void CheckMenuRadioItem(int first, int last, int command);
  // The user chooses a menu command (nothing happens when it is disabled).
  void ChooseMenuItem(int command);
  // The text of the menu bar's item whose pop-up is open ("文件(&F)"), empty when none is. F10
  // opens the bar at its first pop-up, as Alt and its letters open each one.
  std::string OpenMenuTitle() const;

  // One handler per control and notification (BN_CLICKED also stands for menu commands).
  void On(int id, int code, Handler handler);
  void On(int id, int code, std::function<void()> handler);
  // Delivers a notification to its handler; returns whether one was registered.
  bool Dispatch(const Notification& notification);
  bool HasHandler(int id, int code) const { return handlers_.count({id, code}) != 0; }

  // Files dropped on the window reach OnDropFiles, as UTF-8 paths.
  void DragAcceptFiles(bool accept);
  virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}

  // A timer that calls OnTimer(id) every `milliseconds` until the dialog ends or KillTimer.
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);

  // Enter: the default button when the template has one, else OnOK.
  void PressEnter();
  // Lays the controls out again for the client's size (after a splitter moved, say).
  void UpdateLayout() { LayOut(); }
  // What Enter and Escape (and the close box) reach; the defaults end the dialog.
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

 protected:
  virtual void OnInitDialog() {}
  virtual void OnTimer(int /*id*/) {}
  // The client has a new size: the anchored controls follow it. A dialog that moves more than
  // its controls (its pages, say) does so after calling this.
  virtual void OnSize(Size client);
  // What the client is larger than the template makes it.
  Size ExtraSize() const;

 private:
  friend class DialogWindow;
  void Build(std::unique_ptr<DialogWindow> window);
  void LayOut();
  void MenuItemChanged(int command);

  const DialogTemplate& resource_;
  std::unique_ptr<DialogWindow> window_;
  DialogUnits units_;
  MenuModel menu_;
  std::map<int, std::unique_ptr<Control>> controls_;
  std::map<std::pair<int, int>, Handler> handlers_;
  std::vector<int> timers_;
  int result_ = 0;
  bool created_ = false;  // controls made and OnInitDialog run: sizes may be followed
};

}  // namespace veskor::ui
