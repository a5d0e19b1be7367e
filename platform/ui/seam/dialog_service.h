// The one seam through which message boxes, file dialogs and modal runs go. The program uses
// the backend's own dialogs; tests install a responder that records every box and answers from
// a script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::ui {

class Dialog;

struct FileDialogRequest {
  bool save = false;
  std::string filter;            // Windows form: "Name|*.a;*.b|All|*.*||"
  std::string defaultExtension;  // empty for none
  std::string initialName;       // empty for none; a name in initialFolder
  std::string initialFolder;     // empty: where the backend starts
  int initialFilter = 0;         // the filter entry chosen at first
  bool fileMustExist = false;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Returns IDOK, IDYES, IDNO or IDCANCEL.
  virtual int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type) = 0;
  // The chosen full path (UTF-8), or nothing when the user cancels.
  virtual std::optional<std::string> ChooseFile(const Dialog* owner, const FileDialogRequest& request) = 0;
  // Runs a created dialog until EndDialog; returns its result.
  virtual int RunModal(Dialog& dialog) = 0;
};

// The service in force: the one installed last, else the backend's.
DialogService& Dialogs();
// Installs a service (tests); nullptr goes back to the backend's dialogs.
void SetDialogService(DialogService* service);
// The backend's own message boxes, file dialogs and modal loop.
DialogService& NativeDialogs();

int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type);

// One entry of a Windows filter text: a name and its patterns ("*.luac", "*.*").
struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;
};
std::vector<FileFilter> ParseFileFilter(std::string_view windowsFilter);

}  // namespace veskor::ui
