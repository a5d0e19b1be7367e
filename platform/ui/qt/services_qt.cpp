// Qt's message boxes and file dialogs behind the dialog seam, the clipboard, the fonts and
// icons, and the start of a window program (a display, Qt's Chinese translations).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>

#include "platform/ui/qt/qt.h"
#include "platform/ui/seam/application.h"
#include "platform/ui/seam/clipboard.h"
#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/seam/ui_setup.h"

namespace veskor::ui {
namespace qt {
namespace {

// Wide enough for the name, size, type and date columns.
constexpr QSize kFileDialogSize(900, 560);

// Windows' filter as Qt's name filters: "Name (*.a *.b)", "All (*)".
QStringList NameFilters(std::string_view windowsFilter) {
  QStringList filters;
  for (const FileFilter& filter : ParseFileFilter(windowsFilter)) {
    QStringList patterns;
    for (const std::string& pattern : filter.patterns) patterns << (pattern == "*.*" ? QStringLiteral("*") : ToQt(pattern));
    filters << ToQt(filter.name) + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters;
}

class QtDialogService final : public DialogService {
 public:
  int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type) override {
    QMessageBox box(owner != nullptr ? WidgetOf(*owner) : nullptr);
    box.setWindowTitle(ToQt(caption));
    box.setText(ToQt(text));
    switch (type & kMessageBoxIconMask) {
      case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
      case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
      case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
      case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
      default:
        break;
    }
    switch (type & kMessageBoxButtonsMask) {
      case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
      case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
      default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes:
        return IDYES;
      case QMessageBox::No:
        return IDNO;
      case QMessageBox::Cancel:
        return IDCANCEL;
      default:
        return IDOK;
    }
  }

  std::optional<std::string> ChooseFile(const Dialog* owner, const FileDialogRequest& request) override {
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(owner, request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return FromQt(dialog->selectedFiles().front());
  }

  int RunModal(Dialog& dialog) override { return RunModalLoop(dialog); }
};

// The program's name, for the messages of its start.
const char* programName = "";

// While Qt looks for a display, a failure is ours to report: one line, and exit status 1,
// instead of Qt's abort and its advice to reinstall.
void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s%scannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n", programName,
                 *programName != '\0' ? ": " : "");
    ::_exit(1);
  }
  if (context.category != nullptr && std::strncmp(context.category, "qt.qpa", 6) == 0) return;
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Loads Qt's zh_CN translations whatever the locale, so that standard buttons read "是(Y)",
// "否(N)", "取消" and "确定". False when they are not installed.
bool InstallChineseTranslations(QApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  return true;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeFileDialog(const Dialog* owner, const FileDialogRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(owner != nullptr ? WidgetOf(*owner) : nullptr);
  dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(request.fileMustExist && !request.save ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The names already show their patterns: Qt must not add them a second time.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = NameFilters(request.filter);
  dialog->setNameFilters(filters);
  if (request.initialFilter > 0 && request.initialFilter < filters.size()) dialog->selectNameFilter(filters[request.initialFilter]);
  dialog->resize(kFileDialogSize);
  if (!request.defaultExtension.empty()) dialog->setDefaultSuffix(ToQt(request.defaultExtension));
  if (!request.initialFolder.empty()) dialog->setDirectory(ToQt(request.initialFolder));
  if (!request.initialName.empty()) dialog->selectFile(ToQt(request.initialName));
  if (request.save && request.fileMustExist) dialog->setOption(QFileDialog::DontConfirmOverwrite);
  return dialog;
}

QString MappedFontFamily() {
  static const QString family = [] {
    for (const QString& candidate : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                     QStringLiteral("AR PL UMing CN")}) {
      if (QFontDatabase::hasFamily(candidate)) return candidate;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  }();
  return family;
}

QFont TemplateFont(const char*, int pointSize) {
  // Every dialog font of the templates maps to the one CJK face; Windows lays dialogs out at
  // 96 dpi: a point is 96/72 pixels.
  QFont font(MappedFontFamily());
  font.setPixelSize((pointSize * 96 + 36) / 72);
  return font;
}

DialogUnits TemplateUnits(const char* name, int pointSize) {
  const QFont font = TemplateFont(name, pointSize);
  if (std::strcmp(name, "宋体") == 0 || QString::fromUtf8(name).compare(QStringLiteral("SimSun"), Qt::CaseInsensitive) == 0) {
    const int em = font.pixelSize();
    return {(em + 1) / 2, em};
  }
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, metrics.height()};
}

QIcon IconOf(int iconId) {
  static std::map<int, QIcon> made;
  if (const auto it = made.find(iconId); it != made.end()) return it->second;
  const std::span<const unsigned char> png = IconResource(iconId);
  QPixmap pixmap;
  if (!png.empty()) pixmap.loadFromData(png.data(), static_cast<uint>(png.size()), "PNG");
  return made[iconId] = pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace qt

DialogService& NativeDialogs() {
  static qt::QtDialogService service;
  return service;
}

void SetClipboardText(std::string_view text) { QGuiApplication::clipboard()->setText(qt::ToQt(text)); }
std::string GetClipboardText() { return qt::FromQt(QGuiApplication::clipboard()->text()); }

int RunApplication(int argc, char** argv, const ApplicationInfo& info,
                   const std::function<int(const std::vector<std::string>& arguments)>& body) {
  QString settingsFolder;
  if (info.testRun) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    settingsFolder = QDir::tempPath() + QStringLiteral("/veskor-test-config-%1").arg(::getpid());
    qputenv("XDG_CONFIG_HOME", settingsFolder.toLocal8Bit());
  }
  qt::programName = info.desktopName;
  const QtMessageHandler previous = qInstallMessageHandler(qt::StartupMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(previous);
  // The window's WM_CLASS is (desktop name, name); the desktop entry names the class.
  QApplication::setApplicationName(QString::fromUtf8(info.name));
  QGuiApplication::setDesktopFileName(QString::fromUtf8(info.desktopName));
  qt::InstallChineseTranslations(application);
  if (info.iconId != 0) QApplication::setWindowIcon(qt::IconOf(info.iconId));
  std::vector<std::string> arguments;
  for (const QString& argument : QApplication::arguments()) arguments.push_back(qt::FromQt(argument));
  const int result = body(arguments);
  if (!settingsFolder.isEmpty()) QDir(settingsFolder).removeRecursively();
  return result;
}

}  // namespace veskor::ui
