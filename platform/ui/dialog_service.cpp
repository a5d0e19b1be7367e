// Qt's message boxes and file dialogs behind the dialog seam.
#include "platform/ui/dialog_service.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/ui/dialog.h"
#include "platform/ui/win_constants.h"

namespace veskor::ui {
namespace {

// Wide enough for the name, size, type and date columns.
constexpr QSize kFileDialogSize(900, 560);

// Runs message boxes, file choosers and modal dialogs with Qt's widgets, each call blocking until
// the user is done. It translates between Windows-style flags and results and Qt's own, so callers
// see the ID values only.
class QtDialogService final : public DialogService {
 public:
  int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) override {
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    // The type packs an icon and a button set into one number; each mask cuts out its own part.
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
        // Escape and the close box then report IDCANCEL.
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

  std::optional<QString> ChooseFile(QWidget* owner, const FileDialogRequest& request) override {
    const auto dialog = MakeFileDialog(owner, request);
    // Cancelling and an empty selection both give nullopt.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return dialog->selectedFiles().front();
  }

  int RunModal(Dialog& dialog) override {
    // An application window owns the program's loop without blocking other windows, so it
    // stays a normal window; the others are modal.
    if ((dialog.resource().style & kDialogAppWindow) == 0) return dialog.window()->exec();
    QEventLoop loop;
    // EndDialog reaches finished through done(), which sets the result before it emits the signal,
    // so result() is ready when the loop returns.
    QObject::connect(dialog.window(), &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.window()->show();
    loop.exec();
    return dialog.window()->result();
  }
};

// Not owned. Null selects the Qt service.
DialogService* installed = nullptr;

}  // namespace

DialogService& Dialogs() {
  static QtDialogService qt;
  return installed != nullptr ? *installed : qt;
}

// The service must live as long as it is installed; passing null brings the Qt one back.
void SetDialogService(DialogService* service) { installed = service; }

QString QtNameFilters(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      // In Qt "*.*" matches names with a dot only, while on Windows it stands for all files.
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    }
    filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters.join(QStringLiteral(";;"));
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const FileDialogRequest& request) {
  auto dialog = std::make_unique<QFileDialog>(owner);
  dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // fileMustExist has two meanings: when opening it demands an existing file, when saving it turns
  // off the overwrite question further down.
  dialog->setFileMode(request.fileMustExist && !request.save ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The names already show their patterns: Qt must not add them a second time.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  const QStringList filters = QtNameFilters(request.filter).split(QStringLiteral(";;"));
  dialog->setNameFilters(filters);
  // The index counts from zero. Zero needs no call, as the first filter is selected anyway, and an
  // index past the end is ignored.
  if (request.initialFilter > 0 && request.initialFilter < filters.size()) dialog->selectNameFilter(filters[request.initialFilter]);
  dialog->resize(kFileDialogSize);
  if (!request.defaultExtension.isEmpty()) dialog->setDefaultSuffix(request.defaultExtension);
  // The folder comes before the name, so that a plain file name is looked up in that folder.
  if (!request.initialFolder.isEmpty()) dialog->setDirectory(request.initialFolder);
  if (!request.initialName.isEmpty()) dialog->selectFile(request.initialName);
  if (request.save && request.fileMustExist) dialog->setOption(QFileDialog::DontConfirmOverwrite);
  return dialog;
}

// Goes through Dialogs(), so an installed service receives these boxes too.
int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) {
  return Dialogs().MessageBox(owner, text, caption, type);
}

}  // namespace veskor::ui
