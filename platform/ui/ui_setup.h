// What the dialog model needs from the program and the desktop: its resources (menus, icons),
// the fonts that stand in for the template fonts, and the Chinese texts of Qt's own buttons.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "platform/ui/dialog_template.h"

class QApplication;

namespace veskor::ui {

class ResourceProvider {
 public:
  virtual const MenuTemplate& Menu(int id) const = 0;
  virtual QIcon Icon(int id) const = 0;

 protected:
  ~ResourceProvider() = default;
};

// The program registers its resources once, before it creates a dialog.
void SetResourceProvider(const ResourceProvider* provider);
const MenuTemplate& MenuResource(int id);
QIcon IconResource(int id);
QPixmap IconPixmap(int id, int size);

// "宋体", "MS Shell Dlg" and the other Windows dialog fonts become the installed CJK font.
QString MappedFontFamily(const QString& templateFont);

// Loads Qt's zh_CN translations whatever the locale, so that standard buttons read "是(Y)",
// "否(N)", "取消" and "确定". Returns false when they are not installed.
bool InstallChineseTranslations(QApplication& application);

}  // namespace veskor::ui
