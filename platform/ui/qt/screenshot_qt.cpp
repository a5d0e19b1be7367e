// Pictures of Qt windows: the widget grabbed, with the visible pop-ups and tooltip drawn over it
// where the screen shows them.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/screenshot.h"

namespace veskor::ui::user {

bool SaveScreenshot(const Dialog& dialog, const std::string& path) {
  QWidget* window = qt::WidgetOf(dialog);
  QPixmap scene = window->grab();
  QPainter painter(&scene);
  const QPoint origin = window->mapToGlobal(QPoint(0, 0));
  // Menus open from the bar first, their sub-menus after them, the tooltip last.
  std::vector<QWidget*> overlays;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && qobject_cast<QMenu*>(top) != nullptr) overlays.push_back(top);
  }
  std::sort(overlays.begin(), overlays.end(), [](QWidget* a, QWidget* b) { return a->pos().x() < b->pos().x(); });
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->inherits("QTipLabel")) overlays.push_back(top);
  }
  for (QWidget* overlay : overlays) painter.drawPixmap(overlay->pos() - origin, overlay->grab());
  painter.end();
  return scene.save(qt::ToQt(path), "PNG");
}

void OpenMenu(Dialog& dialog, int top, int item) {
  auto* bar = qt::WidgetOf(dialog)->findChild<QMenuBar*>();
  if (bar == nullptr || top < 0 || top >= bar->actions().size()) return;
  QAction* opener = bar->actions()[top];
  QMenu* menu = opener->menu();
  if (menu == nullptr) return;
  menu->popup(bar->mapToGlobal(bar->actionGeometry(opener).bottomLeft()));
  QCoreApplication::processEvents();
  if (item < 0 || item >= menu->actions().size()) return;
  QAction* inner = menu->actions()[item];
  if (QMenu* sub = inner->menu()) {
    sub->popup(menu->mapToGlobal(menu->actionGeometry(inner).topRight()));
    QCoreApplication::processEvents();
  }
}

}  // namespace veskor::ui::user
