// A dialog's window over QDialog: keys, closing, sizes and drops go to the dialog model; the
// menu bar is made from the menu model and follows it.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>

#include "platform/ui/qt/qt.h"

namespace veskor::ui::qt {
namespace {

// Lists the dragged files and skips links to anything that is not a local file. Drag enter and
// drop both ask this function, so what is accepted on entering is judged by the same rule when it
// lands.
std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(FromQt(url.toLocalFile()));
  }
  return paths;
}

// Declared early because the widget holds a reference to it. The widget's methods that call
// through that reference are defined after the full class.
class QtDialogWindow;

// The top-level or child window; forwards keys, sizes, drops and closing to its dialog.
class DialogWidget final : public QDialog {
 public:
  DialogWidget(QtDialogWindow& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Qt sends no drop to a widget that did not accept the drag, so a drag without local files is
    // turned away here.
    if (!LocalFiles(event->mimeData()).empty()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override;

 private:
  QtDialogWindow& owner_;
};

// Owns the Qt window and ties it to the dialog model: Qt's events go to the dialog, and the
// model's changes come back through the overrides. The dialog is held by reference and must
// outlive this object. A page is a dialog placed inside a host control, without a title or frame.
class QtDialogWindow final : public DialogWindow {
 public:
  QtDialogWindow(Dialog& dialog, QWidget* parent, bool page) : dialog_(dialog), page_(page) {
    const DialogTemplate& resource = dialog.resource();
    window_ = new DialogWidget(*this, parent);
    const bool resizable = (resource.style & kDialogResizable) != 0;
    if (page) {
      // QDialog makes itself a top-level window even when it has a parent. Plain widget flags turn
      // a page into a real child of its host.
      window_->setWindowFlags(Qt::Widget);
    } else {
      // An application window is a normal top-level window, owned by nobody, so that a taskbar
      // lists it; other dialogs are dialogs.
      const bool appWindow = (resource.style & kDialogAppWindow) != 0;
      // CustomizeWindowHint switches off Qt's default decorations, so the title bar gets just what
      // is listed here. A dialog without kDialogSysMenu therefore has no close box.
      Qt::WindowFlags flags = (appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if ((resource.style & kDialogSysMenu) != 0) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
      if (resizable) flags |= Qt::WindowMinMaxButtonsHint;
      window_->setWindowFlags(flags);
    }
    // Set before the children are made, so that they inherit it. The units below come from the
    // same font and size, which keeps texts and control sizes in proportion.
    window_->setFont(TemplateFont(resource.fontName, resource.pointSize));
    units_ = TemplateUnits(resource.fontName, resource.pointSize);
    // Must come before the controls are made: their constructors convert through the dialog's
    // units, as QtCombo does for its height.
    UseUnits(dialog, units_);
    if (resource.caption != nullptr && !page) window_->setWindowTitle(QString::fromUtf8(resource.caption));
    if (!page && !QApplication::windowIcon().isNull()) window_->setWindowIcon(QApplication::windowIcon());

    int top = 0;
    if (dialog.HasMenu()) {
      BuildMenu();
      // The menu is built first because the height of its bar decides where the client area
      // starts.
      top = menuBar_->sizeHint().height();
    }
    client_ = new QWidget(window_);
    client_->setGeometry(0, top, units_.X(resource.cx), units_.Y(resource.cy));
    if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, client_->width(), top);
    if (page) {
      window_->resize(client_->size());
    } else if (resizable) {
      // The template's size, plus the menu bar, becomes the smallest size the user can reach.
      window_->setMinimumSize(client_->width(), top + client_->height());
      window_->resize(client_->width(), top + client_->height());
    } else {
      window_->setFixedSize(client_->width(), top + client_->height());  // no sizing border
    }
    for (const ControlTemplate& control : resource.controls) {
      // A negative number marks a part that the program never addresses, so it gets no control
      // object. The template's order matters, because Qt's default tab order follows the order of
      // creation.
      if (control.id < 0) {
        MakeDecoration(dialog, control, client_);
      } else {
        AddControl(dialog, MakeControl(dialog, control, client_));
      }
    }
    // An application window starts in the middle of its screen, where its message boxes, centred
    // on it, appear too; one that remembers its place moves there in OnInitDialog.
    if (!page && (resource.style & kDialogAppWindow) != 0) {
      if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Lines up the two centres. With a free area of 1920 by 1040 at the origin the centre is
        // 959, 519; a window of 800 by 600 has its own at 399, 299, so it moves to 560, 220.
        window_->move(screen->availableGeometry().center() - window_->rect().center());
      }
    }
  }
  // If a parent widget has already destroyed the window, the pointer is null and the delete does
  // nothing.
  ~QtDialogWindow() override { delete window_.data(); }

  Dialog& dialog() const { return dialog_; }
  QDialog* widget() const { return window_.data(); }
  QWidget* client() const { return client_; }
  bool IsAppWindow() const { return (dialog_.resource().style & kDialogAppWindow) != 0; }

  // The window changed size: the client and the menu bar follow, then the controls.
  void LayOut() {
    // The menu bar keeps its height and takes the full width; the client gets the rest. A window
    // of 800 by 600 with a bar of 22 leaves a client of 800 by 578 at 0, 22.
    const int top = menuBar_ != nullptr ? menuBar_->height() : 0;
    if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, window_->width(), top);
    client_->setGeometry(0, top, window_->width(), window_->height() - top);
    ClientResized(dialog_);
  }
  void Drop(const std::vector<std::string>& paths) { FilesDropped(dialog_, paths); }

  DialogUnits Units() const override { return units_; }
  void SetTitle(std::string_view text) override { window_->setWindowTitle(ToQt(text)); }
  std::string Title() const override { return FromQt(window_->windowTitle()); }
  void Show(bool shown) override { window_->setVisible(shown); }
  // Asks whether the window was hidden explicitly, not whether it is on screen. A page that is set
  // to show counts as shown while its parent is still hidden.
  bool IsShown() const override { return !window_->isHidden(); }
  void Activate() override {
    window_->raise();
    window_->activateWindow();
  }
  void SetRect(const Rect& rect) override {
    window_->setGeometry(ToQt(rect));
    LayOut();  // now: a hidden page gets its resize event only when it is shown
  }
  Rect GetRect() const override { return FromQt(window_->geometry()); }
  Size ClientSize() const override {
    // Worked out from the window and not from client_, so the answer is current even before LayOut
    // has run.
    const int top = menuBar_ != nullptr ? menuBar_->height() : 0;
    return {window_->width(), window_->height() - top};
  }
  // The prefix names the format, so that RestorePlacement can turn down a text that was written in
  // another one.
  std::string SavePlacement() const override { return "qt " + window_->saveGeometry().toBase64().toStdString(); }
  bool RestorePlacement(std::string_view placement) override {
    if (!placement.starts_with("qt ")) return false;
    placement.remove_prefix(3);
    // The view need not end in a zero byte, so its size is passed along. The result is false if Qt
    // does not recognise the decoded bytes.
    return window_->restoreGeometry(QByteArray::fromBase64(QByteArray(placement.data(), static_cast<qsizetype>(placement.size()))));
  }
  void SetIcon(int iconId) override { window_->setWindowIcon(IconOf(iconId)); }
  void AcceptDrops(bool accept) override { window_->setAcceptDrops(accept); }
  void StartTimer(int id, int milliseconds) override {
    // A reference into the map: an unknown id adds a null entry, which is then filled. The
    // connection is made once per id; starting again just restarts the same timer with the new
    // interval, and a second connection would report each tick twice. The timer repeats until
    // StopTimer.
    QTimer*& timer = timers_[id];
    if (timer == nullptr) {
      timer = new QTimer(window_);
      QObject::connect(timer, &QTimer::timeout, window_, [this, id] { TimerElapsed(dialog_, id); });
    }
    timer->start(milliseconds);
  }
  void StopTimer(int id) override {
    // The timer stays in the map for the next StartTimer; an id that was never started is ignored.
    if (const auto it = timers_.find(id); it != timers_.end()) it->second->stop();
  }
  // Copies the state of one item from the menu model to its action. setChecked does not emit
  // triggered, so this cannot loop back into ChooseMenuItem.
  void MenuItemChanged(int command) override {
    const auto it = actions_.find(command);
    const MenuModel::Item* item = dialog_.menu().Find(command);
    if (it == actions_.end() || item == nullptr) return;
    it->second->setText(ToQt(item->text));
    it->second->setEnabled(item->enabled);
    it->second->setChecked(item->checked);
    it->second->setVisible(item->shown);
  }
  void Close(int result) override {
    // done stores the result, hides the window and emits finished, which ends either loop in
    // RunModalLoop. It does not pass through reject or accept, so the dialog is not asked again.
    if (window_ != nullptr) window_->done(result);
  }
  // Chains the controls behind the host in the order of the list.
  void FollowInTabOrder(const Control& host, const std::vector<Control*>& controls) override {
    QWidget* previous = dynamic_cast<const QtControlBase&>(host).focusWidget();
    for (const Control* control : controls) {
      QWidget* next = dynamic_cast<const QtControlBase&>(*control).focusWidget();
      // A widget that Tab does not reach, such as a label, is passed over and previous stays put.
      // A host followed by an edit, a label and a button is linked host to edit, then edit to
      // button.
      if ((next->focusPolicy() & Qt::TabFocus) == 0) continue;
      QWidget::setTabOrder(previous, next);
      previous = next;
    }
  }
  std::string OpenMenuTitle() const override {
    if (menuBar_ == nullptr) return {};
    const QWidget* popup = QApplication::activePopupWidget();
    for (QAction* top : menuBar_->actions()) {
      // Compares with the pop-ups that hang directly on the bar, so an open context menu gives an
      // empty title.
      if (popup != nullptr && top->menu() == popup) return FromQt(top->text());
    }
    return {};
  }

 private:
  void BuildMenu() {
    menuBar_ = new QMenuBar(window_);
    // Keeps the bar inside the window on platforms with a shared menu bar too, since the layout
    // reserves height for it there.
    menuBar_->setNativeMenuBar(false);
    const auto addItem = [this](QAction* action, const MenuItemTemplate& resource) {
      const MenuModel::Item* item = dialog_.menu().Find(resource.command);
      // Must come before setChecked below, because Qt does not show a mark on an action that is
      // not checkable.
      action->setCheckable(resource.kind != MenuItemKind::Plain);
      if (resource.shortcut != nullptr) {
        action->setShortcut(QKeySequence(QString::fromLatin1(resource.shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
        window_->addAction(action);  // active while the menu is closed
      }
      const int command = resource.command;
      // One action is kept per command, so a command should appear once in a menu: a second item
      // with the same number would take the first one's place for MenuItemChanged.
      actions_[command] = action;
      if (item != nullptr) {
        action->setEnabled(item->enabled);
        action->setChecked(item->checked);
      }
      // Choosing goes through the menu model, which turns check and radio items over.
      QObject::connect(action, &QAction::triggered, window_, [this, command] { dialog_.ChooseMenuItem(command); });
    };
    // A pop-up's items, its own pop-ups included; adjacent radio items share one group, which
    // draws them as radio items (the menu model keeps their marks).
    std::function<void(QMenu*, const std::vector<MenuItemTemplate>&)> fill = [&](QMenu* popup,
                                                                                 const std::vector<MenuItemTemplate>& items) {
      QActionGroup* radios = nullptr;
      for (const MenuItemTemplate& item : items) {
        // Whatever is not a radio item ends the group, separators and nested pop-ups included. Two
        // radio items, a separator and a third one give a group of two and a group of one.
        if (item.kind != MenuItemKind::Radio) radios = nullptr;
        if (item.text == nullptr) {
          popup->addSeparator();
        } else if (!item.items.empty()) {
          fill(popup->addMenu(QString::fromUtf8(item.text)), item.items);
        } else {
          QAction* action = popup->addAction(QString::fromUtf8(item.text));
          if (item.kind == MenuItemKind::Radio) {
            if (radios == nullptr) radios = new QActionGroup(popup);
            radios->addAction(action);
          }
          addItem(action, item);
        }
      }
    };
    for (const MenuItemTemplate& top : dialog_.menu().resource()->bar) {
      // An entry of the bar without items is a command of its own and is wired like an item in a
      // pop-up.
      if (top.items.empty()) {
        addItem(menuBar_->addAction(QString::fromUtf8(top.text)), top);
      } else {
        fill(menuBar_->addMenu(QString::fromUtf8(top.text)), top.items);
      }
    }
    // F10 opens the menu bar at its first pop-up, as Alt and its letters open each one.
    auto* menuKey = new QAction(window_);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    menuKey->setShortcutContext(Qt::WindowShortcut);
    window_->addAction(menuKey);
    QObject::connect(menuKey, &QAction::triggered, menuBar_, [bar = menuBar_] {
      for (QAction* top : bar->actions()) {
        // Hidden and disabled entries are skipped; if none is left, F10 does nothing.
        if (top->isVisible() && top->isEnabled()) {
          bar->setActiveAction(top);
          return;
        }
      }
    });
  }

  Dialog& dialog_;
  bool page_;
  // Ours to delete; a parent widget that goes first takes it along, which the pointer notes.
  QPointer<QDialog> window_;
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  DialogUnits units_;
  // Neither map owns what it points to: the actions belong to the menus and the timers to the
  // window, and both go when the window is deleted.
  std::map<int, QAction*> actions_;
  std::map<int, QTimer*> timers_;
};

void DialogWidget::keyPressEvent(QKeyEvent* event) {
  // The Enter key of the numeric keypad carries the keypad modifier by itself, so that combination
  // still counts as plain. With Shift, Ctrl or Alt held, the key goes on to QDialog.
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    owner_.dialog().PressEnter();
    return;
  }
  if (plain && event->key() == Qt::Key_Escape) {
    // Handled here and not by QDialog, so the dialog model decides whether Escape ends it.
    owner_.dialog().OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

void DialogWidget::resizeEvent(QResizeEvent* event) {
  // The base class goes first, then the client, the menu bar and the controls are fitted to the
  // new size.
  QDialog::resizeEvent(event);
  owner_.LayOut();
}

void DialogWidget::dropEvent(QDropEvent* event) {
  const std::vector<std::string> paths = LocalFiles(event->mimeData());
  if (paths.empty()) return;
  event->acceptProposedAction();
  owner_.Drop(paths);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  // The close box is the cancel command; the dialog decides whether it ends.
  event->ignore();
  owner_.dialog().OnCancel();
}

// Qt's own ways of ending a dialog are turned into the model's commands, so the window does not
// finish behind the dialog's back.
void DialogWidget::reject() { owner_.dialog().OnCancel(); }
void DialogWidget::accept() { owner_.dialog().OnOK(); }

}  // namespace

// Null for a dialog whose window has not been created, which MakeDialogWindow passes on as having
// no parent.
QWidget* WidgetOf(const Dialog& dialog) {
  return dialog.IsCreated() ? static_cast<const QtDialogWindow&>(dialog.window()).widget() : nullptr;
}

// Unlike WidgetOf, this does not check: the dialog must already have its window.
QWidget* ClientOf(const Dialog& dialog) { return static_cast<const QtDialogWindow&>(dialog.window()).client(); }

}  // namespace veskor::ui::qt

namespace veskor::ui {

std::unique_ptr<DialogWindow> MakeDialogWindow(Dialog& dialog, Dialog* owner, Control* host) {
  // A host control wins over an owner. With a host the window becomes a page inside it; with an
  // owner alone it is a window of its own above that owner; with neither it has no parent.
  QWidget* parent = host != nullptr ? qt::WidgetOf(*host) : owner != nullptr ? qt::WidgetOf(*owner) : nullptr;
  return std::make_unique<qt::QtDialogWindow>(dialog, parent, host != nullptr);
}

int RunModalLoop(Dialog& dialog) {
  auto& window = static_cast<qt::QtDialogWindow&>(dialog.window());
  // An application window owns the program's loop without blocking other windows, so it stays
  // a normal window; the others are modal.
  if (!window.IsAppWindow()) return window.widget()->exec();
  QEventLoop loop;
  // finished comes from done, which Close calls, so ending the dialog also ends this loop. Its
  // result is read from the window afterwards, so the window must still exist then.
  QObject::connect(window.widget(), &QDialog::finished, &loop, &QEventLoop::quit);
  window.widget()->show();
  loop.exec();
  return window.widget()->result();
}

// Lets the program handle its events from inside a running function. Zero or less handles what is
// waiting and returns; a positive time keeps serving until it has passed. Handlers of timers and
// user actions can run during the call, so the caller's state may have changed when it returns.
void ServeMessages(int milliseconds) {
  if (milliseconds <= 0) {
    QCoreApplication::processEvents();
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace veskor::ui
