// Open, Save, Save As, Close and Exit, with the save-changes prompt that guards every command
// that discards the loaded chunk. Saving never destroys the previous file.
#include <algorithm>

#include "views/paths.h"
#include "app/settings.h"
#include "app/veskor_dlg.h"
#include "chunk/chunk_file.h"
#include "container/open.h"
#include "views/xxtea_key_dlg.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/seam/system_text.h"
#include "res/resources.h"
#include "textform/code_check.h"

namespace veskor::app {
namespace {

constexpr int kDataList = 1019;
constexpr int kDataRichEdit = 1021;
constexpr int kDataLineEditor = 1018;
constexpr int kDataTrueButton = 1028;
constexpr int kDataFalseButton = 1029;
constexpr int kDataEncodingButton = 1003;
constexpr int kDataUpdateButton = 1023;
constexpr int kCodeList = 1019;

std::string WithPath(int textId, const std::string& path) {
  return res::ReplacePlaceholder(res::StringResource(textId), "%s", path);
}

// Why a file could not be opened or saved: the system's words (in Chinese where the system has
// them), else our own reason (after the path it names).
std::string FailureText(int systemError, const std::string& reason) {
  if (systemError != 0) return ui::SystemErrorText(systemError);
  const std::size_t colon = reason.rfind(": ");
  return colon == std::string::npos ? reason : reason.substr(colon + 2);
}

// "无法打开%s：原因"
std::string WithReason(int textId, const std::string& path, const std::string& reason) {
  return WithPath(textId, path) + res::StringResource(res::IDS_REASON_SEPARATOR) + reason;
}

// Why a file did not load, as the loader says it, after what that means for the user: not a
// chunk, a chunk cut short, or a damaged one.
std::string RefusalText(const chunk::LoadResult& result, const std::string& path) {
  if (result.status == chunk::LoadStatus::CannotRead || result.status == chunk::LoadStatus::OutOfMemory) {
    return WithReason(res::IDS_CANNOT_OPEN, path, FailureText(result.systemError, result.reason));
  }
  const int lead = result.cutShort                                   ? res::IDS_CUT_SHORT
                   : result.status == chunk::LoadStatus::NotAChunk ? res::IDS_NOT_A_CHUNK
                                                                     : res::IDS_DAMAGED;
  if (result.reason.empty()) return WithPath(lead, path);
  return WithReason(lead, path, result.reason);
}

}  // namespace

ui::FileDialogRequest CVeskorDlg::FileDialogFor(bool save) const {
  ui::FileDialogRequest request;
  request.save = save;
  request.filter = res::StringResource(res::IDS_FILE_FILTER);
  request.fileMustExist = true;
  if (filePath.empty()) {
    request.initialFolder = Settings().LastFolder();
    return request;
  }
  request.initialFolder = views::FolderOf(filePath);
  request.initialName = views::FileNameOf(filePath);
  // A chunk named like source is listed under "Lua脚本(*.lua)", the second entry.
  std::string extension = views::PathText(views::FileSystemPath(request.initialName).extension());
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (extension == ".lua") request.initialFilter = 1;
  return request;
}

void CVeskorDlg::RememberFolderOf(const std::string& path) {
  Settings().SetLastFolder(views::FolderOf(path));
}

bool CVeskorDlg::ConfirmDiscardChanges() {
  if (!HasUnsavedChanges()) return true;
  const int answer = ui::MessageBox(this, res::StringResource(res::IDS_SAVE_PROMPT),
                                    res::StringResource(res::IDS_SAVE_PROMPT_CAPTION),
                                    ui::MB_YESNOCANCEL | ui::MB_ICONWARNING);
  if (answer == ui::IDCANCEL) return false;
  // A save that failed must not be followed by discarding the changes it was meant to keep.
  if (answer == ui::IDYES) return OnFileSave();
  return true;
}

bool CVeskorDlg::OpenChunkFile(const std::string& path) {
  auto loaded = std::make_unique<chunk::Chunk>();
  container::OpenOptions options;
  options.onUnknownTag = [](std::uint8_t tag, std::uint64_t) {
    const std::string text = res::ReplacePlaceholder(res::StringResource(res::IDS_UNKNOWN_TAG), "%d", std::to_string(tag));
    const int answer = ui::MessageBox(nullptr, text, res::StringResource(res::IDS_UNKNOWN_TAG_CAPTION),
                                      ui::MB_ICONERROR | ui::MB_YESNO);
    return answer == ui::IDYES ? chunk::UnknownTagAnswer::Stop : chunk::UnknownTagAnswer::Keep;
  };
  container::OpenResult opened = container::OpenChunkFile(views::FileSystemPath(path), options, *loaded);
  // A file that looks encrypted is opened again with the key and sign the user types.
  if (!opened.load.ok() && opened.encryptedSign) {
    views::XxteaKeyDlg prompt;
    prompt.sign = *opened.encryptedSign;
    if (prompt.DoModal() == ui::IDOK) {
      options.xxteaKey = prompt.key;
      options.xxteaSign = prompt.sign;
      opened = container::OpenChunkFile(views::FileSystemPath(path), options, *loaded);
    }
  }
  const chunk::LoadResult& result = opened.load;
  if (!result.ok()) {
    // After Yes at the unknown-tag question the user has been told already.
    if (result.status != chunk::LoadStatus::StoppedAtUnknownTag) {
      // The reason as the command line gives it, less the path the message names already.
      chunk::LoadResult shown = result;
      const std::string prefix = views::PathText(views::FileSystemPath(path)) + ": ";
      if (shown.status != chunk::LoadStatus::CannotRead && shown.reason.rfind(prefix, 0) == 0) {
        shown.reason.erase(0, prefix.size());
      }
      ui::MessageBox(this, RefusalText(shown, path), res::StringResource(res::IDS_ERROR_CAPTION),
                     ui::MB_OK | ui::MB_ICONERROR);
    }
    EnterNoFileState();
    return false;
  }
  chunk_ = std::move(loaded);
  wrapping_ = std::move(opened.wrapping);
  headView.wrapping = wrapping_.Describe();
  currentHeader = &chunk_->header;
  rootProto = &chunk_->root;
  filePath = path;
  platform::SetThreadAnsiCodePage(DisplayCodePage());
  // The map chosen for the folder's chunks, before the tree: its labels are read under it.
  UseRememberedOpcodeMap();
  // Remembered by its full path, newest first, each once.
  Settings settings;
  std::vector<std::string> recent = settings.RecentFiles();
  const std::string absolute = views::AbsolutePathOf(path);
  std::erase(recent, absolute);
  recent.insert(recent.begin(), absolute);
  if (recent.size() > std::size_t{kMaxRecentFiles}) recent.resize(std::size_t{kMaxRecentFiles});
  settings.SetRecentFiles(recent);
  settings.SetLastFolder(views::FolderOf(absolute));
  FillRecentFiles();
  history.clear();
  BuildFunctionTree();
  SetFileCommandsEnabled(true);
  // Code that does not fit the numbering it is read in most likely has its opcodes renumbered.
  if (const auto misfit = textform::FindCodeMisfit(*rootProto, opcodeMap, textform::kLoadCheckInstructions)) {
    ui::MessageBox(this, res::FormatString(res::IDS_RENUMBERED, {views::FileNameOf(path), textform::DescribeMisfit(*misfit)}),
                   res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_OK | ui::MB_ICONINFORMATION);
  }
  // Told once, when the file opens.
  if (!result.notice.empty()) {
    ui::MessageBox(this, res::ReplacePlaceholder(res::StringResource(res::IDS_LOAD_NOTICE), "%s", result.notice),
                   res::StringResource(res::IDS_NOTICE_CAPTION), ui::MB_OK | ui::MB_ICONINFORMATION);
  }
  return true;
}

bool CVeskorDlg::SaveChunkAs(const std::string& path, bool alone) {
  const bool wrapped = !wrapping_.empty() && !(alone && wrapping_.layers.front().kind == container::LayerKind::Offset);
  chunk::SaveResult saved;
  if (wrapped) {
    const container::Wrapped bytes = container::WrapChunk(*chunk_, wrapping_);
    if (!bytes.ok()) {
      ui::MessageBox(this, WithReason(res::IDS_CANNOT_SAVE, path, bytes.problem) + '\n' +
                                   res::StringResource(res::IDS_SAVE_ALONE),
                     res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
      return false;
    }
    saved = chunk::SaveFile(views::FileSystemPath(path), [&](const std::function<bool(std::string_view)>& sink) { return sink(bytes.bytes); });
  } else {
    saved = chunk::SaveChunkFile(views::FileSystemPath(path), chunk_->header, chunk_->root);
  }
  if (!saved.ok) {
    ui::MessageBox(this, WithReason(res::IDS_CANNOT_SAVE, path, FailureText(saved.systemError, saved.reason)),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return false;
  }
  return true;
}

void CVeskorDlg::OnFileOpen() {
  const auto path = ui::Dialogs().ChooseFile(this, FileDialogFor(false));
  if (!path) return;
  if (currentHeader != nullptr) {
    if (!ConfirmDiscardChanges()) return;
    ReleaseChunk();
  }
  OpenChunkFile(*path);
  ClearDataChangedFlags();
}

bool CVeskorDlg::OnFileSave() {
  if (dataView.dataChanged) dataView.ApplyDataEdits();
  if (!SaveChunkAs(filePath, false)) return false;  // the flags stay set: the changes are still unsaved
  modified = 0;
  ClearDataChangedFlags();
  UpdateTitle();
  return true;
}

void CVeskorDlg::OnFileSaveAs() {
  const auto path = ui::Dialogs().ChooseFile(this, FileDialogFor(true));
  if (!path) return;
  RememberFolderOf(*path);
  // A chunk from inside another file is saved as a chunk of its own; any other wrapper stays.
  if (!SaveChunkAs(*path, true)) return;
  modified = 0;
  UpdateTitle();  // the pages' own changes still count as unsaved
}

void CVeskorDlg::OnFileClose() {
  if (!ConfirmDiscardChanges()) return;
  EnterNoFileState();
}

void CVeskorDlg::EnterNoFileState() {
  headView.ClearHeaderPage();
  funheadView.ClearFunctionHeadPage();
  codeView.list(kCodeList).DeleteAllItems();
  dataView.list(kDataList).DeleteAllItems();
  dataView.richEdit(kDataRichEdit).Enable(false);
  dataView.richEdit(kDataRichEdit).SetText({});
  for (int editor : {kDataLineEditor, kDataTrueButton, kDataFalseButton}) dataView.item(editor).Enable(false);
  dataView.pendingEdits = false;
  dataView.item(kDataEncodingButton).Enable(false);
  dataView.item(kDataUpdateButton).Enable(false);
  modified = 0;
  ClearDataChangedFlags();
  ReleaseChunk();
  SetFileCommandsEnabled(false);
  UpdateTitle();  // no file, no name in the title
}

void CVeskorDlg::OnCancel() {
  if (!ConfirmDiscardChanges()) return;
  Settings settings;
  settings.SetWindowPlacement(SavePlacement());
  settings.SetSplitterOffset(treeSplitter->GetOffset());
  EndDialog(ui::IDCANCEL);
}

void CVeskorDlg::OpenOtherFile(const std::string& path) {
  if (currentHeader != nullptr) {
    if (!ConfirmDiscardChanges()) return;
    ReleaseChunk();
  }
  OpenChunkFile(path);
  ClearDataChangedFlags();
}

void CVeskorDlg::OnDropFiles(const std::vector<std::string>& paths) {
  if (!paths.empty()) OpenOtherFile(paths.front());
}

void CVeskorDlg::OnRecentFile(int position) {
  const std::vector<std::string> files = Settings().RecentFiles();
  if (static_cast<std::size_t>(position) < files.size()) OpenOtherFile(files[static_cast<std::size_t>(position)]);
}

void CVeskorDlg::FillRecentFiles() {
  const std::vector<std::string> files = Settings().RecentFiles();
  for (int position = 0; position < kMaxRecentFiles; ++position) {
    const int command = res::ID_FILE_RECENT_FIRST + position;
    const bool used = static_cast<std::size_t>(position) < files.size();
    ShowMenuItem(command, used);
    // "&1 path": the number is the item's mnemonic; a '&' of the path stays a character.
    if (used) {
      SetMenuItemText(command, "&" + std::to_string(position + 1) + " " +
                                   res::ReplacePlaceholder(files[static_cast<std::size_t>(position)], "&", "&&"));
    }
  }
  ShowMenuItem(res::ID_FILE_RECENT_NONE, files.empty());
}

}  // namespace veskor::app
