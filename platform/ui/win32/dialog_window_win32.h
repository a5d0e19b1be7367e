// A dialog's window over the Win32 dialog manager: made modeless from the in-memory template
// (a modal run is our own loop, so that a test can drive a created dialog), its controls
// wrapped, its menu bar and accelerators, its messages routed to the dialog model.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/win32/menu_win32.h"
#include "platform/ui/win32/win32.h"

namespace veskor::ui::win32 {

class Win32DialogWindow final : public DialogWindow {
 public:
  Win32DialogWindow(Dialog& dialog, HWND owner, bool page);
  ~Win32DialogWindow() override;

  // Makes the window from the template; false when the dialog manager refuses.
  bool Make(HWND parent);

  Dialog& dialog() const { return dialog_; }
  HWND hwnd() const { return window_; }
  bool IsPage() const { return page_; }
  HACCEL accelerators() const { return menu_ != nullptr ? menu_->accelerators() : nullptr; }
  // The smallest client the user can size a resizable window to: the designed one.
  Size MinimumClient() const { return minimumClient_; }

  // A modal run.
  bool Ended() const { return ended_; }
  void BeginRun() { ended_ = false; }
  int RunResult() const { return result_; }
  void ShowForRun();

  DialogUnits Units() const override;
  void SetTitle(std::string_view text) override;
  std::string Title() const override;
  void Show(bool shown) override;
  bool IsShown() const override;
  void Activate() override;
  void SetRect(const Rect& rect) override;
  Rect GetRect() const override;
  Size ClientSize() const override;
  std::string SavePlacement() const override;
  bool RestorePlacement(std::string_view placement) override;
  void SetIcon(int iconId) override;
  void AcceptDrops(bool accept) override;
  void StartTimer(int id, int milliseconds) override;
  void StopTimer(int id) override;
  void MenuItemChanged(int command) override;
  void Close(int result) override;
  void FollowInTabOrder(const Control& host, const std::vector<Control*>& controls) override;
  std::string OpenMenuTitle() const override { return openMenuTitle_; }
  // A page that follows its host in the tab order: the host's window, else null.
  HWND FollowedHost() const { return followedHost_; }
  // The dialog a window of our dialog procedure shows; null for any other window.
  static Win32DialogWindow* Of(HWND window);

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void WrapControls();
  void OnCommand(int id, int code, HWND control);
  void OnDropFiles(HDROP drop);
  // A top-level window: its menu bar, the client the template asks for, its place.
  void FinishTopLevel();
  // The controls where the units of the template's font as Windows measures it put them, when
  // the system draws that font with a stand-in of other metrics.
  void PlaceInTemplateUnits();

  Dialog& dialog_;
  HWND owner_;
  bool page_;
  HWND window_ = nullptr;
  std::unique_ptr<Win32Menu> menu_;
  Size minimumWindow_;
  Size minimumClient_;
  bool maximizeOnShow_ = false;
  bool ended_ = false;
  int result_ = 0;
  std::string openMenuTitle_;
  HMENU openMenu_ = nullptr;
  HWND followedHost_ = nullptr;
  DialogUnits placed_;  // the units the controls were placed in, when not the dialog manager's
};

// Keys and dialog navigation for a message of the window thread's queue, before it is
// dispatched: the menu's accelerators, Enter and Escape for the dialog model, Tab and the
// mnemonics for the dialog manager. True when the message was taken.
bool PreTranslate(MSG& message);

}  // namespace veskor::ui::win32
