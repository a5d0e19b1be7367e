// Resources, fonts and translations for the dialog model.
#include "platform/ui/ui_setup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QTranslator>
#include <cassert>

namespace veskor::ui {
namespace {

const ResourceProvider* provider = nullptr;

}  // namespace

void SetResourceProvider(const ResourceProvider* resources) { provider = resources; }

// A reference has no empty value to return, so a registered provider is a precondition here;
// IconResource can fall back on a null icon.
const MenuTemplate& MenuResource(int id) {
  assert(provider != nullptr && "resources are registered before the first dialog");
  return provider->Menu(id);
}

QIcon IconResource(int id) { return provider != nullptr ? provider->Icon(id) : QIcon(); }

// A null icon gives a null pixmap, so a missing icon needs no check here.
QPixmap IconPixmap(int id, int size) { return IconResource(id).pixmap(size, size); }

QString MappedFontFamily(const QString& templateFont) {
  // Worked out on the first call and kept for the rest of the run: the first candidate installed
  // wins, else the desktop's general font.
  static const QString family = [] {
    for (const QString& candidate : {QStringLiteral("WenQuanYi Micro Hei"),
                                     QStringLiteral("Noto Sans CJK SC"), QStringLiteral("AR PL UMing CN")}) {
      if (QFontDatabase::hasFamily(candidate)) return candidate;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  static_cast<void>(templateFont);  // every dialog font of the templates maps to the one CJK face
  return family;
}

bool InstallChineseTranslations(QApplication& application) {
  // The application owns the translator as its parent. One that fails to load is deleted at once
  // instead of staying with the application unused.
  auto* translator = new QTranslator(&application);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  return true;
}

}  // namespace veskor::ui
