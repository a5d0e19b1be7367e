// A user's actions as Qt events, through QTest: keys and clicks reach the widgets as real ones do.
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/user_input.h"

namespace veskor::ui::user {
namespace {

using qt::ToQt;
using qt::WidgetOf;

QKeyCombination KeyOf(std::string_view key) {
  const QKeySequence sequence(ToQt(key));
  return sequence.isEmpty() ? QKeyCombination() : sequence[0];
}

void Press(QWidget* target, std::string_view key) {
  // Shortcuts answer in the active window only.
  QWidget* window = target->window();
  if (!window->isActiveWindow()) {
    window->activateWindow();
    static_cast<void>(QTest::qWaitForWindowActive(window, 500));
  }
  const QKeyCombination combination = KeyOf(key);
  QTest::keyClick(target, combination.key(), combination.keyboardModifiers());
}

}  // namespace

void TypeText(Control& control, std::string_view text) {
  QWidget* widget = WidgetOf(control);
  widget->setFocus();
  // QTest knows keys of ASCII characters only: the others arrive as text without a key.
  for (const QChar c : ToQt(text)) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : widget;
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
  }
}

void PressKey(Control& control, std::string_view key) {
  // The control's own part that takes the keyboard (a tab control's strip, say).
  control.SetFocus();
  QWidget* focus = QApplication::focusWidget();
  Press(focus != nullptr && WidgetOf(control)->isAncestorOf(focus) ? focus : WidgetOf(control), key);
}

void PressKey(Dialog& dialog, std::string_view key) {
  QWidget* window = WidgetOf(dialog);
  QWidget* focus = QApplication::focusWidget();
  Press(focus != nullptr && window->isAncestorOf(focus) ? focus : window, key);
}

void ClickCloseBox(Dialog& dialog) { WidgetOf(dialog)->close(); }

void ClickCell(ListControl& list, int row, int column) {
  QTreeView* view = qt::ViewOf(list);
  view->setFocus();
  const QRect cell = view->visualRect(view->model()->index(row, column));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 5, cell.center().y()));
}

void DragBar(SplitterControl& bar, int pixels) {
  QWidget* widget = WidgetOf(bar);
  const QPoint start = widget->mapToGlobal(widget->rect().center());
  const auto send = [widget](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const QPoint local = widget->mapFromGlobal(global);
    QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(pixels / 2, 0), Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(pixels, 0), Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPoint(pixels, 0), Qt::NoButton);
}

void ClickTab(TabControl& tabs, int index) {
  QTabBar* bar = qt::TabBarOf(tabs);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

void DropFiles(Dialog& dialog, const std::vector<std::string>& paths) {
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls << QUrl::fromLocalFile(ToQt(path));
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(WidgetOf(dialog), &enter);
  if (!enter.isAccepted()) return;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(WidgetOf(dialog), &drop);
}

void ResizeClient(Dialog& dialog, Size client) {
  QWidget* window = WidgetOf(dialog);
  const Size now = dialog.ClientSize();
  window->resize(window->width() + client.width - now.width, window->height() + client.height - now.height);
  QCoreApplication::processEvents();
}

void ProcessEvents(int milliseconds) { ServeMessages(milliseconds); }

WindowLook LookOf(const Dialog& dialog) {
  QWidget* window = WidgetOf(dialog);
  WindowLook look;
  look.topLevel = window->isWindow();
  look.owned = window->isWindow() && window->parentWidget() != nullptr;
  look.resizable = window->isWindow() && window->minimumSize() != window->maximumSize();
  const Size frame{window->width(), window->height()};
  look.minimumClient = Size{window->minimumWidth(), window->minimumHeight()} - (frame - dialog.ClientSize());
  return look;
}

ScrollPlace ScrollPlaceOf(const ListControl& list) {
  QTreeView* view = qt::ViewOf(list);
  const QModelIndex top = view->indexAt(QPoint(1, 1));
  return {view->horizontalScrollBar()->value(), top.isValid() ? top.row() : 0};
}

void ScrollTo(ListControl& list, ScrollPlace place) {
  QTreeView* view = qt::ViewOf(list);
  view->horizontalScrollBar()->setValue(place.across);
  view->scrollTo(view->model()->index(place.topRow, 0), QAbstractItemView::PositionAtTop);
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

}  // namespace veskor::ui::user
