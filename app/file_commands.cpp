// Open, Save, Save As, Close and Exit, with the save-changes prompt that guards every command
// that discards the loaded chunk. Saving never destroys the previous file.
#include <QFile>
#include <QFileInfo>
#include <clocale>
#include <cstring>
#include <locale.h>

#include "app/settings.h"
#include "app/veskor_dlg.h"
#include "chunk/chunk_file.h"
#include "platform/codepage/codepage.h"
#include "platform/ui/dialog_service.h"
#include "res/resources.h"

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

QString WithPath(int textId, const QString& path) {
  return res::StringResource(textId).replace(QStringLiteral("%s"), path);
}

// The system's text for an error number, in Chinese where the C library has that translation.
QString SystemErrorText(int error) {
  const locale_t chinese = ::newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", static_cast<locale_t>(nullptr));
  if (chinese == static_cast<locale_t>(nullptr)) return QString::fromLocal8Bit(std::strerror(error));
  const QString text = QString::fromUtf8(::strerror_l(error, chinese));
  ::freelocale(chinese);
  return text;
}

// Why a file could not be opened or saved: the system's words, else our own reason (after the
// path it names).
QString FailureText(int systemError, const std::string& reason) {
  if (systemError != 0) return SystemErrorText(systemError);
  const std::size_t colon = reason.rfind(": ");
  return QString::fromStdString(colon == std::string::npos ? reason : reason.substr(colon + 2));
}

// "无法打开%s：原因"
QString WithReason(int textId, const QString& path, const QString& reason) {
  return WithPath(textId, path) + QString::fromUtf8("：") + reason;
}

// Paths are the file system's bytes; Qt's own encoding of names gives them back exactly.
std::filesystem::path FileSystemPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

ui::FileDialogRequest FileDialog(bool save) {
  ui::FileDialogRequest request;
  request.save = save;
  request.filter = res::StringResource(res::IDS_FILE_FILTER);
  request.initialName = save ? res::StringResource(res::IDS_SAVE_AS_NAME) : QString();
  request.fileMustExist = true;
  return request;
}

}  // namespace

bool CVeskorDlg::ConfirmDiscardChanges() {
  if (!HasUnsavedChanges()) return true;
  const int answer = ui::MessageBox(window(), res::StringResource(res::IDS_SAVE_PROMPT),
                                    res::StringResource(res::IDS_SAVE_PROMPT_CAPTION),
                                    ui::MB_YESNOCANCEL | ui::MB_ICONWARNING);
  if (answer == ui::IDCANCEL) return false;
  // A save that failed must not be followed by discarding the changes it was meant to keep.
  if (answer == ui::IDYES) return OnFileSave();
  return true;
}

bool CVeskorDlg::OpenChunkFile(const QString& path) {
  auto loaded = std::make_unique<chunk::Chunk>();
  const chunk::UnknownTagHandler askUser = [](std::uint8_t tag, std::uint64_t) {
    const QString text = res::StringResource(res::IDS_UNKNOWN_TAG).replace(QStringLiteral("%d"), QString::number(tag));
    const int answer = ui::MessageBox(nullptr, text, res::StringResource(res::IDS_UNKNOWN_TAG_CAPTION),
                                      ui::MB_ICONERROR | ui::MB_YESNO);
    return answer == ui::IDYES ? chunk::UnknownTagAnswer::Stop : chunk::UnknownTagAnswer::Keep;
  };
  const chunk::LoadResult result = chunk::LoadChunkFile(FileSystemPath(path), *loaded, askUser);
  if (!result.ok()) {
    // After Yes at the unknown-tag question the user has been told already.
    if (result.status != chunk::LoadStatus::StoppedAtUnknownTag) {
      const bool unreadable = result.status == chunk::LoadStatus::CannotRead ||
                              result.status == chunk::LoadStatus::OutOfMemory;
      const QString text = unreadable ? WithReason(res::IDS_CANNOT_OPEN, path, FailureText(result.systemError, result.reason))
                                      : WithPath(res::IDS_NOT_A_CHUNK, path);
      ui::MessageBox(window(), text, res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    }
    EnterNoFileState();
    return false;
  }
  chunk_ = std::move(loaded);
  currentHeader = &chunk_->header;
  rootProto = &chunk_->root;
  filePath = path;
  platform::SetThreadAnsiCodePage(DisplayCodePage());
  // Remembered by its full path, newest first, each once.
  Settings settings;
  QStringList recent = settings.RecentFiles();
  const QString absolute = QFileInfo(path).absoluteFilePath();
  recent.removeAll(absolute);
  recent.prepend(absolute);
  while (recent.size() > kMaxRecentFiles) recent.removeLast();
  settings.SetRecentFiles(recent);
  FillRecentFiles();
  history.clear();
  BuildFunctionTree();
  SetFileCommandsEnabled(true);
  return true;
}

void CVeskorDlg::OnFileOpen() {
  const auto path = ui::Dialogs().ChooseFile(window(), FileDialog(false));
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
  const chunk::SaveResult saved = chunk::SaveChunkFile(FileSystemPath(filePath), *currentHeader, *rootProto);
  if (!saved.ok) {
    ui::MessageBox(window(), WithReason(res::IDS_CANNOT_SAVE, filePath, FailureText(saved.systemError, saved.reason)),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return false;  // the flags stay set: the changes are still unsaved
  }
  modified = 0;
  ClearDataChangedFlags();
  return true;
}

void CVeskorDlg::OnFileSaveAs() {
  const auto path = ui::Dialogs().ChooseFile(window(), FileDialog(true));
  if (!path) return;
  const chunk::SaveResult saved = chunk::SaveChunkFile(FileSystemPath(*path), *currentHeader, *rootProto);
  if (!saved.ok) {
    ui::MessageBox(window(), WithReason(res::IDS_CANNOT_SAVE, *path, FailureText(saved.systemError, saved.reason)),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  modified = 0;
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
}

void CVeskorDlg::OnCancel() {
  if (!ConfirmDiscardChanges()) return;
  Settings().SetWindowGeometry(window()->saveGeometry());
  EndDialog(ui::IDCANCEL);
}

void CVeskorDlg::OpenOtherFile(const QString& path) {
  if (currentHeader != nullptr) {
    if (!ConfirmDiscardChanges()) return;
    ReleaseChunk();
  }
  OpenChunkFile(path);
  ClearDataChangedFlags();
}

void CVeskorDlg::OnDropFiles(const QStringList& paths) {
  if (!paths.isEmpty()) OpenOtherFile(paths.front());
}

void CVeskorDlg::OnRecentFile(int position) {
  const QStringList files = Settings().RecentFiles();
  if (position < files.size()) OpenOtherFile(files[position]);
}

void CVeskorDlg::FillRecentFiles() {
  const QStringList files = Settings().RecentFiles();
  for (int position = 0; position < kMaxRecentFiles; ++position) {
    const int command = res::ID_FILE_RECENT_FIRST + position;
    const bool used = position < files.size();
    ShowMenuItem(command, used);
    // "&1 path": the number is the item's mnemonic; a '&' of the path stays a character.
    if (used) SetMenuItemText(command, QStringLiteral("&%1 %2").arg(position + 1).arg(QString(files[position]).replace(u'&', QStringLiteral("&&"))));
  }
  ShowMenuItem(res::ID_FILE_RECENT_NONE, files.isEmpty());
}

}  // namespace veskor::app
