// Building dialogs from templates and routing keys, closing and notifications to handlers.
#include "platform/ui/dialog.h"

#include <QActionGroup>
#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cassert>
#include <functional>

#include "platform/ui/dialog_service.h"
#include "platform/ui/ui_setup.h"

namespace veskor::ui {
namespace {

// Turns a dialog template into a Qt window with menu and controls, and carries the user's actions
// back to the dialog's handlers and virtual operations. Create settles the font and the dialog
// units first, since template coordinates are converted through them, then adds the menu, the
// client area and the controls. Numbered controls go into a map that lookup, resizing and the
// Enter key share; menu commands have a map of their own. A menu choice goes through Dispatch to
// its handler, while Enter, Escape and the close box go from the window straight to the dialog.
// EndDialog stores the result and finishes the window.
std::unique_ptr<Control> MakeControl(Dialog& dialog, const ControlTemplate& resource, QWidget* parent) {
  switch (resource.kind) {
    case ControlKind::Edit:
      return std::make_unique<EditControl>(dialog, resource, parent);
    case ControlKind::RichEdit:
      return std::make_unique<RichEditControl>(dialog, resource, parent);
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
      return std::make_unique<ButtonControl>(dialog, resource, parent);
    case ControlKind::ComboBox:
      return std::make_unique<ComboControl>(dialog, resource, parent);
    case ControlKind::ListView:
      return std::make_unique<ListControl>(dialog, resource, parent);
    case ControlKind::TreeView:
      return std::make_unique<TreeControl>(dialog, resource, parent);
    case ControlKind::TabControl:
      return std::make_unique<TabControl>(dialog, resource, parent);
    case ControlKind::ProgressBar:
      return std::make_unique<ProgressControl>(dialog, resource, parent);
    case ControlKind::Splitter:
      return std::make_unique<SplitterControl>(dialog, resource, parent);
    case ControlKind::Static:
    case ControlKind::EtchedLine:
    case ControlKind::Icon:
    case ControlKind::GroupBox:
      break;
  }
  // The static kinds break out of the switch and arrive here, as does a kind value with no case,
  // so the caller gets a control for each numbered entry.
  return std::make_unique<StaticControl>(dialog, resource, parent);
}

// Controls without a number (labels, lines, group boxes, icons) are plain widgets.
void MakeDecoration(const Dialog& dialog, const ControlTemplate& resource, QWidget* parent) {
  QWidget* widget = nullptr;
  const QString text = QString::fromUtf8(resource.text != nullptr ? resource.text : "");
  switch (resource.kind) {
    case ControlKind::EtchedLine: {
      auto* line = new QFrame(parent);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      widget = line;
      break;
    }
    case ControlKind::GroupBox: {
      auto* frame = new QFrame(parent);
      frame->setFrameShape(QFrame::Box);
      frame->setFrameShadow(QFrame::Sunken);
      // The title is a sibling of the frame, not its child. Its filled background interrupts the
      // border line behind it.
      auto* title = new QLabel(text, parent);
      title->move(dialog.units().X(resource.x) + 6, dialog.units().Y(resource.y));
      title->setAutoFillBackground(true);
      widget = frame;
      // The frame goes to the bottom of the sibling stack, so it covers neither its title nor the
      // controls placed inside the box.
      frame->lower();
      break;
    }
    case ControlKind::Icon: {
      auto* label = new QLabel(parent);
      label->setPixmap(IconPixmap(resource.resource, dialog.units().X(resource.cx)));
      widget = label;
      break;
    }
    default: {
      auto* label = new QLabel(text, parent);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(((resource.style & kCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop);
      widget = label;
      break;
    }
  }
  QRect rect = dialog.units().Rect(resource.x, resource.y, resource.cx, resource.cy);
  // Y(4) is half the font's height, so the border's top edge runs through the middle of the title;
  // with a height of 12 it moves down 6 pixels. The bottom edge stays where the template puts it.
  if (resource.kind == ControlKind::GroupBox) rect.adjust(0, dialog.units().Y(4), 0, 0);
  // A label keeps its whole line: the stand-in font's descenders reach below the cell.
  if (resource.kind == ControlKind::Static) rect.setHeight(std::max(rect.height(), widget->sizeHint().height()));
  widget->setGeometry(rect);
  // Hiding has to be explicit: Qt would otherwise show this child together with its parent.
  widget->setVisible((resource.style & kHidden) == 0);
}

}  // namespace

// The size is set in pixels because TemplateUnits reads pixelSize() back. Adding 36, half of 72,
// rounds to the nearest pixel: 9 points give 900 / 72 = 12, and 8 points give 804 / 72 = 11.
QFont TemplateFont(const char* name, int pointSize) {
  QFont font(MappedFontFamily(QString::fromUtf8(name)));
  // Windows lays dialogs out at 96 dpi: a point is 96/72 pixels.
  font.setPixelSize((pointSize * 96 + 36) / 72);
  return font;
}

// The string has 52 letters, so width / 26 is twice the average width, and adding 1 before halving
// rounds it. A width of 338 gives 13, then 14 / 2 = 7.
DialogUnits UnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, metrics.height()};
}

DialogUnits TemplateUnits(const char* name, int pointSize) {
  const QFont font = TemplateFont(name, pointSize);
  const QString family = QString::fromUtf8(name);
  // The test uses the name in the template, because the font itself may already carry the family
  // it was mapped to. At 9 points the em is 12 pixels, which gives units of 6 by 12.
  if (family == QString::fromUtf8("宋体") || family.compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0) {
    const int em = font.pixelSize();
    return {(em + 1) / 2, em};
  }
  return UnitsOf(font);
}

DialogWindow::DialogWindow(Dialog& owner, QWidget* parent) : QDialog(parent), owner_(owner) {}

// Enter and Escape are taken here before QDialog can apply its own default-button and reject
// handling. The Enter key of the keypad arrives with KeypadModifier set, so it needs its own
// clause to count as plain. Combinations such as Ctrl+Enter go on to QDialog.
void DialogWindow::keyPressEvent(QKeyEvent* event) {
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    owner_.PressEnter();
    return;
  }
  if (plain && event->key() == Qt::Key_Escape) {
    owner_.OnCancel();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Resizes made while Create is still building the dialog also come through here; LayOut returns at
// once for those.
void DialogWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  owner_.LayOut();
}

namespace {

QStringList LocalFiles(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

// Qt delivers the drop only if the drag was accepted on entry, so a drag without a local file is
// turned down here already.
void DialogWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void DialogWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalFiles(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  owner_.OnDropFiles(paths);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  // The close box is the cancel command; the dialog decides whether it ends.
  event->ignore();
  owner_.OnCancel();
}

// QDialog's own accept and reject paths lead to the same virtual operations as the keys. EndDialog
// finishes the window with done(), which does not come back through these two overrides.
void DialogWindow::reject() { owner_.OnCancel(); }
void DialogWindow::accept() { owner_.OnOK(); }

// The template is kept by reference and must outlive the dialog. There is no window until Create
// runs.
Dialog::Dialog(const DialogTemplate& resource) : resource_(resource) {}

Dialog::~Dialog() {
  // The derived dialog is gone: nothing that the widgets still report may reach its handlers.
  handlers_.clear();
  // This takes the child widgets, menu actions and timers along. If a parent widget has already
  // deleted the window, the QPointer is null and the delete does nothing.
  delete window_.data();
  controls_.clear();
}

// May run once per dialog. The order matters: units before any geometry, the menu before the
// client that sits below it, and the controls before OnInitDialog, which may look them up.
void Dialog::Create(QWidget* parent) {
  assert(window_ == nullptr);
  auto* window = new DialogWindow(*this, parent);
  window_ = window;
  const bool child = (resource_.style & kDialogChild) != 0;
  const bool resizable = (resource_.style & kDialogResizable) != 0;
  if (child) {
    // A QDialog is a top-level window even when it has a parent; the plain widget flag embeds the
    // page in that parent.
    window->setWindowFlags(Qt::Widget);
  } else {
    // An application window is a normal top-level window, owned by nobody, so that a taskbar
    // lists it; other dialogs are dialogs.
    const bool appWindow = (resource_.style & kDialogAppWindow) != 0;
    // CustomizeWindowHint switches off the default title bar buttons, so the close and the size
    // buttons appear only when the style bits below ask for them.
    Qt::WindowFlags flags = (appWindow ? Qt::Window : Qt::Dialog) | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((resource_.style & kDialogSysMenu) != 0) flags |= Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (resizable) flags |= Qt::WindowMinMaxButtonsHint;
    window->setWindowFlags(flags);
  }
  const QFont font = TemplateFont(resource_.fontName, resource_.pointSize);
  // Set before the children exist, so that they inherit the template's font.
  window->setFont(font);
  units_ = TemplateUnits(resource_.fontName, resource_.pointSize);
  if (resource_.caption != nullptr) window->setWindowTitle(QString::fromUtf8(resource_.caption));

  int top = 0;
  if (resource_.menu != 0) {
    BuildMenu(resource_.menu);
    top = menuBar_->sizeHint().height();
  }
  client_ = new QWidget(window);
  client_->setGeometry(0, top, units_.X(resource_.cx), units_.Y(resource_.cy));
  if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, client_->width(), top);
  if (child) {
    window->resize(client_->width(), client_->height());
  } else if (resizable) {
    // The designed size is also the minimum, so dragging the border cannot make the client smaller
    // than the template's layout.
    window->setMinimumSize(client_->width(), top + client_->height());
    window->resize(client_->width(), top + client_->height());
  } else {
    window->setFixedSize(client_->width(), top + client_->height());  // no sizing border
  }

  for (const ControlTemplate& resource : resource_.controls) {
    // A decoration is not entered in the map, so item() cannot find it and it does not follow a
    // resize. Numbers have to be unique: a second control with the same number would replace the
    // first.
    if (resource.id < 0) {
      MakeDecoration(*this, resource, client_);
    } else {
      controls_[resource.id] = MakeControl(*this, resource, client_);
    }
  }
  // Done while the client still has the template's size and before OnInitDialog can change
  // anything.
  for (auto& [id, control] : controls_) control->RememberDesignedGeometry();
  // An application window starts in the middle of its screen, where its message boxes, centred
  // on it, appear too; one that remembers its place moves there in OnInitDialog.
  if ((resource_.style & kDialogAppWindow) != 0 && !child) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      // The window's own centre is subtracted to get its top-left corner. On a 1920 by 1080 area,
      // a 400 by 300 window goes to (959 - 199, 539 - 149) = (760, 390).
      window->move(screen->availableGeometry().center() - window->rect().center());
    }
  }
  OnInitDialog();
  // Set after OnInitDialog, so size changes made there do not start a layout halfway; the LayOut
  // call below catches up with them in one go.
  created_ = true;
  LayOut();
}

// Each setTabOrder call puts the next widget right after the previous one, which builds a chain
// starting at the given control. The loop walks the template because the control map is sorted by
// number, not by template order. Qt needs the page and the control to be in the same window.
void Dialog::FollowInTabOrder(const Control& control) {
  QWidget* previous = control.FocusWidget();
  for (const ControlTemplate& resource : resource_.controls) {
    const auto it = controls_.find(resource.id);
    if (resource.id < 0 || it == controls_.end()) continue;
    QWidget* next = it->second->FocusWidget();
    // A widget that Tab cannot reach is left out, and the chain continues from the last one that
    // was linked.
    if ((next->focusPolicy() & Qt::TabFocus) == 0) continue;
    QWidget::setTabOrder(previous, next);
    previous = next;
  }
}

QSize Dialog::ExtraSize() const {
  return client_->size() - QSize(units_.X(resource_.cx), units_.Y(resource_.cy));
}

// The client gets its geometry before OnSize runs, because ExtraSize reads the client's current
// size. A window of 800 by 600 with a 24-pixel menu bar leaves a client of 800 by 576.
void Dialog::LayOut() {
  if (!created_) return;
  const int top = menuBar_ != nullptr ? menuBar_->height() : 0;
  const QSize client(window_->width(), window_->height() - top);
  if (menuBar_ != nullptr) menuBar_->setGeometry(0, 0, window_->width(), top);
  client_->setGeometry(0, top, client.width(), client.height());
  OnSize(client);
}

void Dialog::OnSize(QSize) {
  // A client smaller than designed counts as no growth in that direction: (-20, 20) becomes (0,
  // 20).
  const QSize extra = ExtraSize().expandedTo(QSize(0, 0));
  std::vector<Control*> all;
  for (auto& [id, control] : controls_) {
    control->FollowSize(extra);
    all.push_back(control.get());
  }
  // Splitters come in a second pass, so they arrange controls that have already followed the new
  // size.
  for (Control* control : all) {
    if (auto* bar = dynamic_cast<SplitterControl*>(control)) bar->Arrange(extra, all);
  }
}

// A dialog can be run again, since its window stays after a run; the reset drops the earlier
// result. A nonzero value from EndDialog wins, otherwise the service's return value counts.
int Dialog::DoModal() {
  if (!IsCreated()) Create(nullptr);
  result_ = 0;
  const int result = Dialogs().RunModal(*this);
  return result_ != 0 ? result_ : result;
}

// The result is stored before done(), which ends the modal loop. The window is finished but not
// deleted here, so the caller can still read the controls. Without a window, only the result is
// recorded.
void Dialog::EndDialog(int result) {
  result_ = result;
  for (auto& [id, timer] : timers_) timer->stop();  // a dialog's timers end with it
  if (window_ != nullptr) window_->done(result);
}

// The number must exist in the template; the assert checks this in debug builds only. Use HasItem
// first when in doubt.
Control& Dialog::item(int id) const {
  const auto it = controls_.find(id);
  assert(it != controls_.end() && "no control with that number in the template");
  return *it->second;
}

bool Dialog::HasItem(int id) const { return controls_.count(id) != 0; }

void Dialog::SetWindowText(const QString& text) { window_->setWindowTitle(text); }
QString Dialog::GetWindowText() const { return window_->windowTitle(); }
void Dialog::ShowWindow(bool shown) { window_->setVisible(shown); }
// isHidden() looks at the window's own state, so a page counts as shown even while the parent
// around it is not visible.
bool Dialog::IsWindowShown() const { return !window_->isHidden(); }
void Dialog::MoveWindow(const QRect& rect) {
  window_->setGeometry(rect);
  // Until Create has finished, LayOut returns early, and this line alone sizes the client.
  client_->resize(rect.size());
  LayOut();  // now: a hidden page gets its resize event only when it is shown
}

// Leaf items go through addItem, which records them by command number; pop-ups are not recorded,
// so the menu methods below cannot address them.
void Dialog::BuildMenu(int menuId) {
  menuBar_ = new QMenuBar(window_);
  // Keeps the bar inside the window, where Create reserves its height, even on platforms with a
  // shared menu bar.
  menuBar_->setNativeMenuBar(false);
  const MenuTemplate& menu = MenuResource(menuId);
  const auto addItem = [this](QAction* action, const MenuItemTemplate& item) {
    action->setEnabled(!item.grayed);
    action->setCheckable(item.kind != MenuItemKind::Plain);
    if (item.shortcut != nullptr) {
      action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
      action->setShortcutContext(Qt::WindowShortcut);
      window_->addAction(action);  // active while the menu is closed
    }
    const int command = item.command;
    menuActions_[command] = action;
    // triggered comes from a user's choice or from trigger(), not from setChecked(), so updating a
    // check mark in code runs no handler. A checkable item has already changed its state when the
    // handler runs.
    QObject::connect(action, &QAction::triggered, window_,
                     [this, command] { Dispatch(Notification{command, BN_CLICKED}); });
  };
  // A pop-up's items, its own pop-ups included; adjacent radio items share one group.
  std::function<void(QMenu*, const std::vector<MenuItemTemplate>&)> fill =
      [&](QMenu* popup, const std::vector<MenuItemTemplate>& items) {
        QActionGroup* radios = nullptr;
        for (const MenuItemTemplate& item : items) {
          // Any item of another kind ends the run: radio, radio, plain, radio gives one group of
          // two and one group of one. The variable is local to the call, so a nested pop-up starts
          // its own groups.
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
  for (const MenuItemTemplate& top : menu.bar) {
    if (top.items.empty()) {
      addItem(menuBar_->addAction(QString::fromUtf8(top.text)), top);
      continue;
    }
    fill(menuBar_->addMenu(QString::fromUtf8(top.text)), top.items);
  }
  // F10 opens the menu bar at its first pop-up, as Alt and its letters open each one.
  auto* menuKey = new QAction(window_);
  menuKey->setShortcut(QKeySequence(Qt::Key_F10));
  menuKey->setShortcutContext(Qt::WindowShortcut);
  window_->addAction(menuKey);
  QObject::connect(menuKey, &QAction::triggered, menuBar_, [bar = menuBar_] {
    for (QAction* top : bar->actions()) {
      if (top->isVisible() && top->isEnabled()) {
        bar->setActiveAction(top);
        return;
      }
    }
  });
}

QString Dialog::OpenMenuTitle() const {
  if (menuBar_ == nullptr) return {};
  const QWidget* popup = QApplication::activePopupWidget();
  for (QAction* top : menuBar_->actions()) {
    // A bar item without a pop-up has a null menu, so without the null test it would match when no
    // pop-up is open.
    if (popup != nullptr && top->menu() == popup) return top->text();
  }
  return {};
}

QString Dialog::MenuItemShortcut(int command) const {
  const auto it = menuActions_.find(command);
  return it == menuActions_.end() ? QString() : it->second->shortcut().toString(QKeySequence::PortableText);
}

// Like the other menu methods, this ignores a command that the menu does not have.
void Dialog::SetMenuItemText(int command, const QString& text) {
  const auto it = menuActions_.find(command);
  if (it != menuActions_.end()) it->second->setText(text);
}

void Dialog::ShowMenuItem(int command, bool shown) {
  const auto it = menuActions_.find(command);
  if (it != menuActions_.end()) it->second->setVisible(shown);
}

void Dialog::CheckMenuItem(int command, bool checked) {
  const auto it = menuActions_.find(command);
  if (it != menuActions_.end()) it->second->setChecked(checked);
}

bool Dialog::IsMenuItemChecked(int command) const {
  const auto it = menuActions_.find(command);
  return it != menuActions_.end() && it->second->isChecked();
}

// With 10, 12 and 11, it clears 10, checks 11 and clears 12. Gaps in the range do no harm, and a
// command outside it leaves the whole range cleared.
void Dialog::CheckMenuRadioItem(int first, int last, int command) {
  for (int item = first; item <= last; ++item) CheckMenuItem(item, item == command);
}

void Dialog::EnableMenuItem(int command, bool enabled) {
  const auto it = menuActions_.find(command);
  if (it != menuActions_.end()) it->second->setEnabled(enabled);
}

bool Dialog::IsMenuItemEnabled(int command) const {
  const auto it = menuActions_.find(command);
  return it != menuActions_.end() && it->second->isEnabled();
}

QString Dialog::MenuItemText(int command) const {
  const auto it = menuActions_.find(command);
  return it == menuActions_.end() ? QString() : it->second->text();
}

// trigger() takes the same path as a click, through the connection made in BuildMenu.
void Dialog::ChooseMenuItem(int command) {
  const auto it = menuActions_.find(command);
  if (it != menuActions_.end() && it->second->isEnabled()) it->second->trigger();
}

void Dialog::DragAcceptFiles(bool accept) { window_->setAcceptDrops(accept); }

void Dialog::SetTimer(int id, int milliseconds) {
  // A reference into the map, so a new timer is stored there directly. Calling again with the same
  // id restarts the existing timer with the new interval and adds no second connection.
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(window_);
    QObject::connect(timer, &QTimer::timeout, window_, [this, id] { OnTimer(id); });
  }
  timer->start(milliseconds);
}

void Dialog::KillTimer(int id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

// A later registration for the same number and code replaces the earlier one.
void Dialog::On(int id, int code, Handler handler) { handlers_[{id, code}] = std::move(handler); }

void Dialog::On(int id, int code, std::function<void()> handler) {
  handlers_[{id, code}] = [handler = std::move(handler)](const Notification&) { handler(); };
}

// A registered handler comes first, so one for IDOK or IDCANCEL takes the place of the built-in
// command. The built-in commands count as handled too.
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

// Looks for the first visible default button in order of control number.
void Dialog::PressEnter() {
  for (const auto& [id, control] : controls_) {
    auto* button = dynamic_cast<ButtonControl*>(control.get());
    if (button != nullptr && button->IsDefault() && button->IsShown()) {
      // A disabled default button still uses up the key: nothing is clicked and OnOK is not
      // called.
      if (button->IsEnabled()) button->Click();
      return;
    }
  }
  OnOK();
}

}  // namespace veskor::ui
