// A user's actions as Qt events, through QTest: keys and clicks reach the widgets as real ones do.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QAbstractButton>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeView>
#include <QUrl>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/user_input.h"

namespace veskor::ui::user {
namespace {

using qt::ToQt;
using qt::WidgetOf;

// Qt parses the name: "Ctrl+G" becomes the key G with the Control modifier. Only the first chord
// of a sequence counts, and the empty check keeps sequence[0] from being read when there is none.
QKeyCombination KeyOf(std::string_view key) {
  const QKeySequence sequence(ToQt(key));
  return sequence.isEmpty() ? QKeyCombination() : sequence[0];
}

// Sends one press and release to the target, after making its window active.
void Press(QWidget* target, std::string_view key) {
  // Shortcuts answer in the active window only.
  QWidget* window = target->window();
  if (!window->isActiveWindow()) {
    window->activateWindow();
    // The wait ends after 500 ms at the latest. Its result is dropped, so the key is sent even
    // when the window did not become active.
    static_cast<void>(QTest::qWaitForWindowActive(window, 500));
  }
  const QKeyCombination combination = KeyOf(key);
  QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

}  // namespace

// Sends the text one QChar at a time, as a press and a release that carry the character but no key
// code. Handlers that look at the key see Key_unknown; those that insert the event's text work as
// usual.
void TypeText(Control& control, std::string_view text) {
  QWidget* widget = WidgetOf(control);
  widget->setFocus();
  // QTest knows keys of ASCII characters only: the others arrive as text without a key.
  for (const QChar c : ToQt(text)) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    // Looked up again for each character, because the one before may have moved the focus. The
    // control's own widget is the fallback when nothing has the focus.
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : widget;
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  }
}

// The key goes to the focused widget when that is inside the control, otherwise to the control's
// widget. isAncestorOf is false for the widget itself, but the fallback then names the same
// widget.
void PressKey(Control& control, std::string_view key) {
  // The control's own part that takes the keyboard (a tab control's strip, say).
  control.SetFocus();
  QWidget* focus = QApplication::focusWidget();
  Press(focus != nullptr && WidgetOf(control)->isAncestorOf(focus) ? focus : WidgetOf(control), key);
}

// Unlike the overload for a control, this one leaves the focus where it is and sends the key
// there, or to the window when the focus is outside the dialog.
void PressKey(Dialog& dialog, std::string_view key) {
  QWidget* window = WidgetOf(dialog);
  // An open menu has the keyboard.
  if (QWidget* popup = QApplication::activePopupWidget()) {
    const QKeyCombination combination = KeyOf(key);
    // Sent straight to the popup, without Press: activating the window behind an open menu could
    // close the menu.
    QTest::keyClick(popup, combination.key(), combination.keyboardModifiers());
    return;
  }
  QWidget* focus = QApplication::focusWidget();
  Press(focus != nullptr && window->isAncestorOf(focus) ? focus : window, key);
}

// close() raises a close event, so the dialog can refuse it or clean up as it does for the title
// bar's button.
void ClickCloseBox(Dialog& dialog) { WidgetOf(dialog)->close(); }

void ClickCell(ListControl& list, int row, int column, bool withControl) {
  QTreeView* view = qt::ViewOf(list);
  view->setFocus();
  const QRect cell = view->visualRect(view->model()->index(row, column));
  // Item views take mouse events on their viewport, and visualRect is in the viewport's
  // coordinates. The point is 5 pixels in from the cell's left edge, not in its middle, which may
  // be out of view in a wide column: a cell starting at 100 is clicked at 105.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, withControl ? Qt::ControlModifier : Qt::KeyboardModifiers(),
                    QPoint(cell.left() + 5, cell.center().y()));
}

// Presses in the middle of the bar, moves in two steps and lets go. The positions are fixed on the
// screen from the start, whatever the bar does meanwhile.
void DragBar(SplitterControl& bar, int pixels) {
  QWidget* widget = WidgetOf(bar);
  const QPoint start = widget->mapToGlobal(widget->rect().center());
  const auto send = [widget](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    // Worked out anew for each event, since the bar itself moves while it is dragged and the same
    // screen point then has another local position.
    const QPoint local = widget->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  // Both moves count from the start, not from each other: a drag of 41 goes to 20 and then to 41.
  send(QEvent::MouseMove, start + QPoint(pixels / 2, 0), Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(pixels, 0), Qt::LeftButton);
  // A release event lists the buttons still held, so here there are none.
  send(QEvent::MouseButtonRelease, start + QPoint(pixels, 0), Qt::NoButton);
}

void ClickTab(TabControl& tabs, int index) {
  QTabBar* bar = qt::TabBarOf(tabs);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

// Plays a drag of local files onto the dialog at a fixed point: the enter event first, then the
// drop. Both events point at `data`, which must outlive them.
void DropFiles(Dialog& dialog, const std::vector<std::string>& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(ToQt(path));
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(WidgetOf(dialog), &enter);
  // A drop follows only an accepted enter, as in a real drag; a dialog that refuses the files
  // never sees them.
  if (!enter.isAccepted()) return;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(WidgetOf(dialog), &drop);
}

void ResizeClient(Dialog& dialog, Size client) {
  QWidget* window = WidgetOf(dialog);
  const Size now = dialog.ClientSize();
  // Resizes by the difference, so whatever the window has besides its client area is kept: a
  // window 800 wide with a client of 780 becomes 1020 for a client of 1000.
  window->resize(window->width() + client.width - now.width, window->height() + client.height - now.height);
  // Lets the events that the resize queued be handled before the caller looks at the layout.
  QCoreApplication::processEvents();
}

void Maximize(Dialog& dialog, bool maximized) {
  QWidget* window = WidgetOf(dialog);
  if (maximized) {
    window->showMaximized();
  } else {
    window->showNormal();
  }
  QCoreApplication::processEvents();
}

void ScrollAcrossToEnd(TreeControl& tree) {
  QScrollBar* across = static_cast<QTreeView*>(WidgetOf(tree))->horizontalScrollBar();
  across->setValue(across->maximum());
}

bool PointsSideways(const SplitterControl& bar) { return WidgetOf(bar)->cursor().shape() == Qt::SplitHCursor; }

void ProcessEvents(int milliseconds) { ServeMessages(milliseconds); }

// Returns at once; the step runs later from the event loop. A step set before a modal dialog opens
// can therefore act on that dialog, whose own loop serves the timer.
void After(int milliseconds, std::function<void()> step) { QTimer::singleShot(milliseconds, std::move(step)); }

// Answers the message box that is modal now and tells how it looked. With no modal widget, or one
// that is not a message box, nothing is pressed and the look is returned as it was constructed.
MessageBoxLook AnswerMessageBox(int answer) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  MessageBoxLook look;
  if (box == nullptr) return look;
  // The look is taken before the answer, because the click closes the box.
  look.shown = true;
  look.text = qt::FromQt(box->text());
  look.frame = qt::FromQt(box->frameGeometry());
  // An answer other than yes, no or cancel stands for OK.
  const QMessageBox::StandardButton button = answer == IDYES  ? QMessageBox::Yes
                                             : answer == IDNO ? QMessageBox::No
                                             : answer == IDCANCEL ? QMessageBox::Cancel
                                                                  : QMessageBox::Ok;
  // button() gives null when the box has no such button. The box is then ended with the result Ok,
  // so that the code waiting for it goes on.
  if (QAbstractButton* pressed = box->button(button)) {
    pressed->click();
  } else {
    box->done(QMessageBox::Ok);
  }
  return look;
}

// Sends the tooltip event itself to the middle of the item, with no pointer movement and no hover
// delay, and returns the tip that came up, or an empty string when none is visible.
std::string HoverItem(TreeControl& tree, TreeControl::Item item) {
  auto* view = static_cast<QTreeWidget*>(WidgetOf(tree));
  const QPoint at = view->visualItemRect(reinterpret_cast<QTreeWidgetItem*>(item)).center();
  QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(view->viewport(), &hover);
  return QToolTip::isVisible() ? qt::FromQt(QToolTip::text()) : std::string();
}

void HideTooltip() { QToolTip::hideText(); }

std::vector<std::string> ContextMenuItems(const ListControl& list) {
  std::vector<std::string> items;
  for (const QAction* action : qt::ViewOf(list)->actions()) {
    QString text = action->text();
    // A tab parts the label from its shortcut, as in "Copy\tCtrl+C"; an action without a shortcut
    // is its label alone.
    if (!action->shortcut().isEmpty()) text += u'\t' + action->shortcut().toString();
    items.push_back(qt::FromQt(text));
  }
  return items;
}

// Positions count the view's actions from 0, in the order ContextMenuItems lists them. A position
// out of range does nothing.
void ChooseContextItem(ListControl& list, int position) {
  const QList<QAction*> actions = qt::ViewOf(list)->actions();
  if (position >= 0 && position < actions.size()) actions[position]->trigger();
}

bool ShowsEntriesWhole(const ComboControl& combo) {
  const auto* box = static_cast<const QComboBox*>(WidgetOf(combo));
  // Compares the width the combo box asks for with the width it has.
  return box->sizeHint().width() <= box->width();
}

WindowLook LookOf(const Dialog& dialog) {
  QWidget* window = WidgetOf(dialog);
  WindowLook look;
  look.topLevel = window->isWindow();
  look.owned = window->isWindow() && window->parentWidget() != nullptr;
  // A window whose minimum and maximum sizes are equal cannot be resized.
  look.resizable = window->isWindow() && window->minimumSize() != window->maximumSize();
  look.maximizable = window->isWindow() && window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
  look.hasIcon = window->isWindow() && !window->windowIcon().isNull();
  const Size frame{window->width(), window->height()};
  // The window's minimum less what it has around its client area: with a minimum of 600, a width
  // of 800 and a client of 790, the smallest client is 590 wide.
  look.minimumClient = Size{window->minimumWidth(), window->minimumHeight()} - (frame - dialog.ClientSize());
  return look;
}

ScrollPlace ScrollPlaceOf(const ListControl& list) {
  QTreeView* view = qt::ViewOf(list);
  // The row under a point just inside the view's top left corner is the first one shown. An empty
  // list has no row there and reports 0.
  const QModelIndex top = view->indexAt(QPoint(1, 1));
  return {view->horizontalScrollBar()->value(), top.isValid() ? top.row() : 0};
}

void ScrollTo(ListControl& list, ScrollPlace place) {
  QTreeView* view = qt::ViewOf(list);
  view->horizontalScrollBar()->setValue(place.across);
  view->scrollTo(view->model()->index(place.topRow, 0), QAbstractItemView::PositionAtTop);
  // Set again because scrollTo also brings column 0 into view and may have moved the list
  // sideways.
  view->horizontalScrollBar()->setValue(place.across);
  QCoreApplication::processEvents();
}

Rect CellRect(const ListControl& list, int row, int column) {
  QTreeView* view = qt::ViewOf(list);
  return qt::FromQt(view->visualRect(view->model()->index(row, column)));
}

int RowAreaWidth(const ListControl& list) { return qt::ViewOf(list)->viewport()->width(); }

std::string ShownColumnHeading(const ListControl& list, int column) {
  return qt::FromQt(qt::ViewOf(list)->model()->headerData(column, Qt::Horizontal).toString());
}

// QFontInfo describes the font really in use, while QFont would repeat only what was asked for.
bool ShowsFixedPitch(const ListControl& list) { return QFontInfo(qt::ViewOf(list)->font()).fixedPitch(); }

}  // namespace veskor::ui::user
