// The one seam through which message boxes, file dialogs and modal runs go. The program uses
// Qt's dialogs; tests install a responder that records every box and answers from a script.
#pragma once

#include <QFileDialog>
#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace veskor::ui {

class Dialog;

struct FileDialogRequest {
  bool save = false;
  QString filter;            // Windows form: "Name|*.a;*.b|All|*.*||"
  QString defaultExtension;  // empty for none
  QString initialName;       // empty for none; a name in initialFolder
  QString initialFolder;     // empty: wherever the dialog starts by itself
  int initialFilter = 0;     // the filter entry chosen at first
  bool fileMustExist = false;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Returns IDOK, IDYES, IDNO or IDCANCEL.
  virtual int MessageBox(QWidget* owner, const QString& text, const QString& caption,
                         unsigned type) = 0;
  // The chosen full path, or nothing when the user cancels.
  virtual std::optional<QString> ChooseFile(QWidget* owner, const FileDialogRequest& request) = 0;
  // Runs a created dialog until EndDialog; returns its result.
  virtual int RunModal(Dialog& dialog) = 0;
};

// The service in force: the one installed last, else Qt's.
DialogService& Dialogs();
// Installs a service (tests); nullptr goes back to Qt's dialogs.
void SetDialogService(DialogService* service);

// Windows' filter text as Qt's name filters: "Name (*.a *.b);;All (*)".
QString QtNameFilters(const QString& windowsFilter);

// The file dialog the seam shows for a request, ready to run.
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* owner, const FileDialogRequest& request);

int MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type);

}  // namespace veskor::ui
