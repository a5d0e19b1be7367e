// A dialog built from a template: controls by number, one handler per command or notification,
// modal and modeless runs, Enter and Escape reaching the OK and cancel operations.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "platform/ui/controls.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/win_constants.h"

class QMenuBar;
class QAction;
class QTimer;

namespace veskor::ui {

// Dialog units of one font: x * cx / 4 and y * cy / 8 pixels, cx the font's average character
// width and cy its height, measured as Windows measures them.
struct DialogUnits {
  int cx = 0;
  int cy = 0;
  int X(int units) const { return units * cx / 4; }
  int Y(int units) const { return units * cy / 8; }
  QRect Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
  }
};

// The font a template names, on this system: the CJK font stands in for "宋体" and
// "MS Shell Dlg", at the template's point size on a 96-dpi screen.
QFont TemplateFont(const char* name, int pointSize);
DialogUnits UnitsOf(const QFont& font);
// The units of a template's font as that font measures on Windows. "宋体" is a monospaced
// face whose Latin glyphs are half an em wide in a cell one em high; its proportional stand-in
// would measure wider and taller, so its units come from the em. Other fonts are measured.
DialogUnits TemplateUnits(const char* name, int pointSize);

class Dialog;

// The top-level or child window of a Dialog; forwards keys and closing to it.
class DialogWindow final : public QDialog {
 public:
  DialogWindow(Dialog& owner, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override;

 private:
  Dialog& owner_;
};

class Dialog {
 public:
  using Handler = std::function<void(const Notification&)>;

  explicit Dialog(const DialogTemplate& resource);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Builds the window and its controls, then runs OnInitDialog. A page passes the widget it
  // lives in; a top-level dialog passes nothing.
  void Create(QWidget* parent = nullptr);
  // For a page inside another dialog's control (a tab control's): Tab goes from that control
  // into the page's controls, in template order, and from them on to what followed the control.
  void FollowInTabOrder(const Control& control);
  // Creates the dialog and runs it through the dialog seam; the result EndDialog gave.
  int DoModal();
  void EndDialog(int result);
  bool IsCreated() const { return window_ != nullptr; }
  int Result() const { return result_; }

  const DialogTemplate& resource() const { return resource_; }
  QDialog* window() const { return window_.data(); }
  // The area the controls sit in, below the menu bar when there is one.
  QWidget* client() const { return client_; }
  const DialogUnits& units() const { return units_; }

  Control& item(int id) const;
  bool HasItem(int id) const;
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
  SplitterControl& splitter(int id) const { return control<SplitterControl>(id); }
  RichEditControl& richEdit(int id) const { return control<RichEditControl>(id); }

  void SetWindowText(const QString& text);
  QString GetWindowText() const;
  void ShowWindow(bool shown);
  bool IsWindowShown() const;
  void MoveWindow(const QRect& rect);

  // Menu commands by number.
  void EnableMenuItem(int command, bool enabled);
  bool IsMenuItemEnabled(int command) const;
  QString MenuItemText(int command) const;
  QString MenuItemShortcut(int command) const;
  void SetMenuItemText(int command, const QString& text);
  void ShowMenuItem(int command, bool shown);
  // Check and radio items.
  void CheckMenuItem(int command, bool checked);
  bool IsMenuItemChecked(int command) const;
  // Checks `command` and clears the other items from `first` to `last`.
  void CheckMenuRadioItem(int first, int last, int command);
  QMenuBar* menuBar() const { return menuBar_; }
  // The user chooses a menu command.
  void ChooseMenuItem(int command);
  // The text of the menu bar's item whose pop-up is open ("文件(&F)"), empty when none is.
  QString OpenMenuTitle() const;

  // One handler per control and notification (BN_CLICKED also stands for menu commands).
  void On(int id, int code, Handler handler);
  void On(int id, int code, std::function<void()> handler);
  // Delivers a notification to its handler; returns whether one was registered.
  bool Dispatch(const Notification& notification);
  bool HasHandler(int id, int code) const { return handlers_.count({id, code}) != 0; }

  // Files dropped on the window reach OnDropFiles.
  void DragAcceptFiles(bool accept);
  virtual void OnDropFiles(const QStringList& /*paths*/) {}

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
  virtual void OnSize(QSize client);
  // What the client is larger than the template makes it.
  QSize ExtraSize() const;

 private:
  friend class DialogWindow;
  void BuildMenu(int menuId);
  void LayOut();

  const DialogTemplate& resource_;
  // Ours to delete; a parent widget that goes first takes it along, which the pointer notes.
  QPointer<QDialog> window_;
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  DialogUnits units_;
  std::map<int, std::unique_ptr<Control>> controls_;
  std::map<int, QAction*> menuActions_;
  std::map<int, QTimer*> timers_;
  std::map<std::pair<int, int>, Handler> handlers_;
  int result_ = 0;
  bool created_ = false;  // controls made and OnInitDialog run: sizes may be followed
};

}  // namespace veskor::ui
