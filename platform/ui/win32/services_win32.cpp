// The Win32 backend's services: MessageBoxW, the common item dialogs for files, the clipboard,
// and the start of a window program (common controls, COM, the rich edit, Chinese texts).
#include "platform/ui/seam/application.h"
#include "platform/ui/seam/clipboard.h"
#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/win32/dialog_window_win32.h"

#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstring>
#include <vector>

namespace veskor::ui {
namespace {

using win32::Narrow;
using win32::Released;
using win32::Widen;

// The top-level window a dialog belongs to (a page's main window), the owner of a box.
HWND OwnerWindow(const Dialog* owner) {
  if (owner == nullptr || !owner->IsCreated()) return ::GetActiveWindow();
  return ::GetAncestor(win32::WindowOf(*owner), GA_ROOT);
}


class Win32DialogService final : public DialogService {
 public:
  int MessageBox(const Dialog* owner, std::string_view text, std::string_view caption, unsigned type) override {
    // The standard buttons in Chinese where the system has those texts, whatever its own language.
    return ::MessageBoxExW(OwnerWindow(owner), Widen(text).c_str(), Widen(caption).c_str(), type | MB_SETFOREGROUND,
                           MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  }

  std::optional<std::string> ChooseFile(const Dialog* owner, const FileDialogRequest& request) override {
    Released<IFileDialog> dialog;
    if (FAILED(::CoCreateInstance(request.save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                  CLSCTX_INPROC_SERVER, IID_IFileDialog, reinterpret_cast<void**>(&dialog)))) {
      return std::nullopt;
    }
    // The filter's names and patterns, kept alive until the dialog has taken them.
    std::vector<std::wstring> texts;
    const std::vector<FileFilter> filters = ParseFileFilter(request.filter);
    texts.reserve(filters.size() * 2);
    std::vector<COMDLG_FILTERSPEC> specs;
    for (const FileFilter& filter : filters) {
      std::string patterns;
      for (const std::string& pattern : filter.patterns) patterns += (patterns.empty() ? "" : ";") + pattern;
      texts.push_back(Widen(filter.name));
      texts.push_back(Widen(patterns));
      specs.push_back({texts[texts.size() - 2].c_str(), texts.back().c_str()});
    }
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    if (request.initialFilter > 0 && request.initialFilter < static_cast<int>(specs.size())) {
      dialog->SetFileTypeIndex(static_cast<UINT>(request.initialFilter) + 1);  // counted from one
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
    if (!request.save && request.fileMustExist) options |= FOS_FILEMUSTEXIST;
    // A save whose file must exist takes an existing file without asking a second time.
    if (request.save && request.fileMustExist) options &= ~static_cast<FILEOPENDIALOGOPTIONS>(FOS_OVERWRITEPROMPT);
    dialog->SetOptions(options);
    if (!request.defaultExtension.empty()) dialog->SetDefaultExtension(Widen(request.defaultExtension).c_str());
    if (!request.initialName.empty()) dialog->SetFileName(Widen(request.initialName).c_str());
    if (!request.initialFolder.empty()) {
      Released<IShellItem> folder;
      if (SUCCEEDED(::SHCreateItemFromParsingName(Widen(request.initialFolder).c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&folder)))) {
        dialog->SetFolder(folder.pointer);
      }
    }
    if (FAILED(dialog->Show(OwnerWindow(owner)))) return std::nullopt;  // cancelled
    Released<IShellItem> result;
    if (FAILED(dialog->GetResult(&result))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    std::string chosen = Narrow(path);
    ::CoTaskMemFree(path);
    return chosen;
  }

  int RunModal(Dialog& dialog) override { return RunModalLoop(dialog); }
};

}  // namespace

DialogService& NativeDialogs() {
  static Win32DialogService service;
  return service;
}

void SetClipboardText(std::string_view text) {
  const std::wstring wide = win32::ToWindowsLines(Widen(text));
  if (!::OpenClipboard(nullptr)) return;
  ::EmptyClipboard();
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    std::memcpy(::GlobalLock(memory), wide.c_str(), bytes);
    ::GlobalUnlock(memory);
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
  }
  ::CloseClipboard();
}

std::string GetClipboardText() {
  if (!::OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE memory = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(memory))) {
      text = Narrow(win32::ToModelLines(wide));
      ::GlobalUnlock(memory);
    }
  }
  ::CloseClipboard();
  return text;
}

int RunApplication(int, char**, const ApplicationInfo& info,
                   const std::function<int(const std::vector<std::string>& arguments)>& body) {
  // The standard buttons of message boxes in Chinese where Windows has those texts.
  ::SetThreadUILanguage(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
  // The file dialogs are COM objects of a single-threaded apartment.
  const HRESULT com = ::OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES |
                                                     ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES};
  ::InitCommonControlsEx(&controls);
  // The rich edit 2.0 class lives in its own library.
  ::LoadLibraryW(L"riched20.dll");
  win32::SetApplicationIconId(info.iconId);
  // The arguments as the command line holds them, in UTF-16, whatever the ANSI code page.
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(words[i]));
    ::LocalFree(words);
  }
  const int result = body(arguments);
  if (SUCCEEDED(com)) ::OleUninitialize();
  return result;
}

}  // namespace veskor::ui
