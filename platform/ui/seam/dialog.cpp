// Handlers, Enter and the dialog's own commands, anchors, menus and timers: the part of a
// dialog that is the same on every backend.
#include "platform/ui/seam/dialog.h"

#include <algorithm>
#include <cassert>

#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/seam/dialog_window.h"
#include "platform/ui/seam/ui_setup.h"

namespace veskor::ui {

// Carries a dialog from creation to its end on top of a DialogWindow that the backend supplies.
// Create or CreateIn has the backend make the window, which hands over its controls through
// AddControl; Build then takes the window, runs OnInitDialog and lays the controls out. Clicks and
// menu choices meet in Dispatch, which looks up one handler by number and code and otherwise falls
// back to OnOK or OnCancel. The created_ flag holds layout back until setup is done. Create or
// CreateIn must come before a call that uses window_ without testing it.
void DialogWindow::AddControl(Dialog& dialog, std::unique_ptr<Control> control) {
  const int id = control->id();
  // A control added under a number already taken replaces the earlier one and destroys it, so
  // numbers must be unique within a dialog.
  dialog.controls_[id] = std::move(control);
}

Dialog::Dialog(const DialogTemplate& resource) : resource_(resource) {}

Dialog::~Dialog() {
  // The derived dialog is gone: nothing that the window still reports may reach its handlers.
  handlers_.clear();
  // LayOut tests this flag, so a resize reported while the window goes no longer reaches OnSize.
  created_ = false;
  // The window first: what it reports as it goes finds the controls still there.
  window_.reset();
  controls_.clear();
}

void Dialog::Create(Dialog* owner) {
  assert(window_ == nullptr);
  // Filled before Build, so that the backend can read the menu while it makes the window. A page
  // made by CreateIn gets no menu: its menu queries answer false or an empty text.
  if (resource_.menu != 0) menu_ = MenuModel(MenuResource(resource_.menu));
  Build(MakeDialogWindow(*this, owner, nullptr));
}

void Dialog::CreateIn(Control& host) {
  assert(window_ == nullptr);
  Build(MakeDialogWindow(*this, nullptr, &host));
}

void Dialog::Build(std::unique_ptr<DialogWindow> window) {
  window_ = std::move(window);
  units_ = window_->Units();
  // Comes before OnInitDialog, which may already move controls.
  for (auto& [id, control] : controls_) control->RememberDesignedRect();
  OnInitDialog();
  // Set only after OnInitDialog: a LayOut from inside it does nothing, and the call below makes up
  // for it.
  created_ = true;
  LayOut();
}

Size Dialog::ExtraSize() const {
  // With an average character width of 6, a template 200 units wide takes 200 * 6 / 4 = 300
  // pixels. A client of 360 then gives 60 extra, one of 280 gives -20.
  return ClientSize() - Size{units_.X(resource_.cx), units_.Y(resource_.cy)};
}

void Dialog::LayOut() {
  if (created_) OnSize(ClientSize());
}

void Dialog::OnSize(Size) {
  // A client smaller than the template counts as no extra, so the controls are never asked to
  // follow a negative size.
  const Size extra = ExtraSize().ExpandedTo({0, 0});
  std::vector<Control*> all;
  for (auto& [id, control] : controls_) {
    control->FollowSize(extra);
    all.push_back(control.get());
  }
  // Splitters need a second pass: Arrange gets the whole list and must find every control already
  // moved to the new size.
  for (Control* control : all) {
    if (auto* bar = dynamic_cast<SplitterControl*>(control)) bar->Arrange(extra, all);
  }
}

void Dialog::FollowInTabOrder(const Control& control) {
  std::vector<Control*> order;
  // The order is read from the template because controls_ is sorted by number. Negative numbers
  // and entries without a control are left out.
  for (const ControlTemplate& resource : resource_.controls) {
    const auto it = controls_.find(resource.id);
    if (resource.id >= 0 && it != controls_.end()) order.push_back(it->second.get());
  }
  window_->FollowInTabOrder(control, order);
}

std::string Dialog::OpenMenuTitle() const { return window_ != nullptr ? window_->OpenMenuTitle() : std::string(); }

int Dialog::DoModal() {
  if (!IsCreated()) Create(nullptr);
  result_ = 0;
  const int result = Dialogs().RunModal(*this);
  // What EndDialog stored wins; the service's own answer counts when that is still 0, as when a
  // responder returns without ending the dialog.
  return result_ != 0 ? result_ : result;
}

void Dialog::EndDialog(int result) {
  // Stored before Close, so that DoModal finds it once the modal run returns.
  result_ = result;
  for (const int id : timers_) window_->StopTimer(id);  // a dialog's timers end with it
  timers_.clear();
  if (window_ != nullptr) window_->Close(result);
}

Control& Dialog::item(int id) const {
  const auto it = controls_.find(id);
  assert(it != controls_.end() && "no control with that number in the template");
  return *it->second;
}

void Dialog::SetWindowText(std::string_view text) { window_->SetTitle(text); }
std::string Dialog::GetWindowText() const { return window_->Title(); }
void Dialog::ShowWindow(bool shown) { window_->Show(shown); }
bool Dialog::IsWindowShown() const { return window_->IsShown(); }
void Dialog::ActivateWindow() { window_->Activate(); }
Rect Dialog::GetWindowRect() const { return window_->GetRect(); }
Size Dialog::ClientSize() const { return window_->ClientSize(); }
std::string Dialog::SavePlacement() const { return window_->SavePlacement(); }
bool Dialog::RestorePlacement(std::string_view placement) { return window_->RestorePlacement(placement); }
void Dialog::SetIcon(int iconId) { window_->SetIcon(iconId); }
void Dialog::DragAcceptFiles(bool accept) { window_->AcceptDrops(accept); }

void Dialog::MoveWindow(const Rect& rect) {
  window_->SetRect(rect);
  LayOut();  // now: a hidden page may be told of its size only when it is shown
}

void Dialog::MenuItemChanged(int command) {
  // Before the window exists, a change stays in the model alone.
  if (window_ != nullptr) window_->MenuItemChanged(command);
}

void Dialog::EnableMenuItem(int command, bool enabled) {
  // An unknown command is ignored and an unchanged state is not reported to the window. The
  // setters for text, visibility and check marks work the same way.
  if (MenuModel::Item* item = menu_.Find(command); item != nullptr && item->enabled != enabled) {
    item->enabled = enabled;
    MenuItemChanged(command);
  }
}

bool Dialog::IsMenuItemEnabled(int command) const {
  const MenuModel::Item* item = menu_.Find(command);
  return item != nullptr && item->enabled;
}

std::string Dialog::MenuItemText(int command) const {
  const MenuModel::Item* item = menu_.Find(command);
  return item != nullptr ? item->text : std::string();
}

std::string Dialog::MenuItemShortcut(int command) const {
  const MenuModel::Item* item = menu_.Find(command);
  return item != nullptr ? item->shortcut : std::string();
}

void Dialog::SetMenuItemText(int command, std::string_view text) {
  if (MenuModel::Item* item = menu_.Find(command); item != nullptr && item->text != text) {
    item->text = text;
    MenuItemChanged(command);
  }
}

void Dialog::ShowMenuItem(int command, bool shown) {
  if (MenuModel::Item* item = menu_.Find(command); item != nullptr && item->shown != shown) {
    item->shown = shown;
    MenuItemChanged(command);
  }
}

bool Dialog::IsMenuItemShown(int command) const {
  const MenuModel::Item* item = menu_.Find(command);
  return item != nullptr && item->shown;
}

void Dialog::CheckMenuItem(int command, bool checked) {
  if (MenuModel::Item* item = menu_.Find(command); item != nullptr && item->checked != checked) {
    item->checked = checked;
    MenuItemChanged(command);
  }
}

bool Dialog::IsMenuItemChecked(int command) const {
  const MenuModel::Item* item = menu_.Find(command);
  return item != nullptr && item->checked;
}

void Dialog::CheckMenuRadioItem(int first, int last, int command) {
  for (const int changed : menu_.CheckRadio(first, last, command)) MenuItemChanged(changed);
}

void Dialog::ChooseMenuItem(int command) {
  const MenuModel::Item* item = menu_.Find(command);
  if (item == nullptr || !item->enabled || !item->shown) return;
  // The marks change before the handler runs, so IsMenuItemChecked gives it the new state.
  // Choosing a radio item that is already checked changes no mark but is still dispatched.
  for (const int changed : menu_.Toggle(command)) MenuItemChanged(changed);
  Dispatch(Notification{command, BN_CLICKED});
}

void Dialog::SetTimer(int id, int milliseconds) {
  // Each number is listed once, even when a running timer is set again with another interval.
  if (std::find(timers_.begin(), timers_.end(), id) == timers_.end()) timers_.push_back(id);
  window_->StartTimer(id, milliseconds);
}

void Dialog::KillTimer(int id) {
  timers_.erase(std::remove(timers_.begin(), timers_.end(), id), timers_.end());
  window_->StopTimer(id);
}

void Dialog::On(int id, int code, Handler handler) { handlers_[{id, code}] = std::move(handler); }

void Dialog::On(int id, int code, std::function<void()> handler) {
  handlers_[{id, code}] = [handler = std::move(handler)](const Notification&) { handler(); };
}

// A handler registered for IDOK or IDCANCEL replaces OnOK or OnCancel for that click. The result
// is also true when one of those two ran without a handler.
bool Dialog::Dispatch(const Notification& notification) {
  const auto it = handlers_.find({notification.id, notification.code});
  if (it == handlers_.end()) {
    // A button numbered IDOK or IDCANCEL without a handler of its own is the dialog's OK or
    // cancel command.
    if (notification.code == BN_CLICKED && notification.id == IDOK) {
      OnOK();
      return true;
    }
    if (notification.code == BN_CLICKED && notification.id == IDCANCEL) {
      OnCancel();
      return true;
    }
    return false;
  }
  const Handler handler = it->second;  // a handler may replace itself while it runs
  handler(notification);
  return true;
}

void Dialog::PressEnter() {
  for (const auto& [id, control] : controls_) {
    auto* button = dynamic_cast<ButtonControl*>(control.get());
    // The first shown default button in number order decides. If it is disabled, Enter does
    // nothing and does not fall through to OnOK.
    if (button != nullptr && button->IsDefault() && button->IsShown()) {
      if (button->IsEnabled()) button->Click();
      return;
    }
  }
  // Called directly, not through Dispatch, so a handler registered for IDOK does not run here.
  OnOK();
}

}  // namespace veskor::ui
