// What a toolkit backend provides for each dialog: the window, its controls and its menu bar.
// Only backends and their tests include this; the window code sees Dialog alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/seam/dialog.h"

namespace veskor::ui {

class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  virtual DialogUnits Units() const = 0;
  virtual void SetTitle(std::string_view text) = 0;
  virtual std::string Title() const = 0;
  virtual void Show(bool shown) = 0;
  virtual bool IsShown() const = 0;
  virtual void Activate() = 0;
  virtual void SetRect(const Rect& rect) = 0;
  virtual Rect GetRect() const = 0;
  virtual Size ClientSize() const = 0;
  virtual std::string SavePlacement() const = 0;
  virtual bool RestorePlacement(std::string_view placement) = 0;
  virtual void SetIcon(int iconId) = 0;
  virtual void AcceptDrops(bool accept) = 0;
  virtual void StartTimer(int id, int milliseconds) = 0;
  virtual void StopTimer(int id) = 0;
  // The menu model's state of `command` changed (text, enabled, checked or shown).
  virtual void MenuItemChanged(int command) = 0;
  // EndDialog: a modal run returns `result`; the window hides.
  virtual void Close(int result) = 0;
  // A page: Tab reaches `controls` (its own, in template order) right after `host`, and goes
  // on from the last of them to what followed `host`.
  virtual void FollowInTabOrder(const Control& host, const std::vector<Control*>& controls) = 0;
  // The menu bar's item whose pop-up is open, empty when none is.
  virtual std::string OpenMenuTitle() const = 0;

 protected:
  // What a backend reports to its dialog.
  static void AddControl(Dialog& dialog, std::unique_ptr<Control> control);
  // The units controls are placed in, known before they are made.
  static void UseUnits(Dialog& dialog, DialogUnits units) { dialog.units_ = units; }
  static void ClientResized(Dialog& dialog) { dialog.LayOut(); }
  static void TimerElapsed(Dialog& dialog, int id) { dialog.OnTimer(id); }
  static void FilesDropped(Dialog& dialog, const std::vector<std::string>& paths) { dialog.OnDropFiles(paths); }
};

// Made by the backend for Dialog::Create: a top-level window (above `owner` when there is one)
// or, with a host, a page inside that control. The controls are added before it returns.
std::unique_ptr<DialogWindow> MakeDialogWindow(Dialog& dialog, Dialog* owner, Control* host);

// Shows a created dialog and serves the window thread's messages until EndDialog. An
// application window leaves the others usable; any other dialog keeps the user in it.
int RunModalLoop(Dialog& dialog);

// Serves the window thread's pending messages for up to `milliseconds` (a worker may be
// waiting for the window thread to take a progress position).
void ServeMessages(int milliseconds);

}  // namespace veskor::ui
