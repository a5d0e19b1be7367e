// The map in force as rows, and the commands that change it; inference runs on its own thread
// while the dialog polls it and the progress bar follows it.
#include "views/opcode_map_dlg.h"

#include <string_view>
#include <system_error>

#include "analysis/opmap_infer.h"
#include "chunk/chunk_file.h"
#include "platform/ui/seam/dialog_service.h"
#include "platform/ui/seam/system_text.h"
#include "res/resources.h"
#include "textform/code_check.h"
#include "views/opcode_map_rows.h"
#include "views/paths.h"

namespace veskor::views {
namespace {

constexpr int kOrigin = 1001;
constexpr int kMapList = 1002;
constexpr int kLoadButton = 1003;
constexpr int kSaveButton = 1004;
constexpr int kSwapButton = 1005;
constexpr int kStockButton = 1006;
constexpr int kInferButton = 1007;
constexpr int kFolderBox = 1008;  // 推测 also reads the other chunks of the folder
constexpr int kProgressBar = 1009;

// Loading the folder's files takes the bar to here; inference takes the rest.
constexpr int kLoadedPosition = 90;

using instructions::EntryCertainty;
using instructions::kOpcodeCount;

std::string CertaintyText(OpcodeMapOrigin origin, EntryCertainty certainty) {
  if (origin == OpcodeMapOrigin::Stock) return res::StringResource(res::IDS_CERTAINTY_STOCK);
  switch (certainty) {
    case EntryCertainty::Certain:
      return res::StringResource(res::IDS_CERTAINTY_CERTAIN);
    case EntryCertainty::Likely:
      return res::StringResource(res::IDS_CERTAINTY_LIKELY);
    case EntryCertainty::Unused:
      return res::StringResource(res::IDS_CERTAINTY_UNUSED);
    case EntryCertainty::Stated:
      break;
  }
  return res::StringResource(res::IDS_CERTAINTY_STATED);
}

// The chunks read from the folder, released together.
struct LoadedChunks {
  std::vector<std::unique_ptr<chunk::Chunk>> chunks;
  ~LoadedChunks() {
    for (auto& loaded : chunks) chunk::ReleaseFunctionProto(&loaded->root);
  }
};

}  // namespace

OpcodeMapInForce StockOpcodeMapInForce() { return {StockNotedOpcodeMap(), OpcodeMapOrigin::Stock, {}, 0}; }

COpcodeMapDlg::COpcodeMapDlg() : ui::Dialog(res::DialogResource(res::IDD_OPCODE_MAP)) {}

COpcodeMapDlg::~COpcodeMapDlg() = default;

void COpcodeMapDlg::OnInitDialog() {
  ui::ListControl& rows = list(kMapList);
  rows.SetFullRowSelect(true);
  using Align = ui::ListControl::Align;
  rows.InsertColumn(0, res::StringResource(res::IDS_OPCODE_MAP_NUMBER_COLUMN), Align::Right, 44);
  rows.InsertColumn(1, res::StringResource(res::IDS_OPCODE_MAP_NAME_COLUMN), Align::Left, 96);
  rows.InsertColumn(2, res::StringResource(res::IDS_OPCODE_MAP_CERTAINTY_COLUMN), Align::Left, 64);
  rows.InsertColumn(3, res::StringResource(res::IDS_OPCODE_MAP_USES_COLUMN), Align::Right, 64);
  On(kLoadButton, ui::BN_CLICKED, [this] { OnLoadMap(); });
  On(kSaveButton, ui::BN_CLICKED, [this] { OnSaveMap(); });
  On(kSwapButton, ui::BN_CLICKED, [this] { OnSwapEntries(); });
  On(kStockButton, ui::BN_CLICKED, [this] { OnStockNumbering(); });
  On(kInferButton, ui::BN_CLICKED, [this] { OnInferMap(); });
  progress(kProgressBar).SetRange(0, 100);
  progress(kProgressBar).SetPos(0);
  FillMapList();
  ShowOrigin();
  if (inferAtOnce) OnInferMap();
}

void COpcodeMapDlg::FillMapList() {
  if (chunk != nullptr) uses_ = CountOpcodeFields(chunk->root, inForce.noted.map);
  ui::ListControl& rows = list(kMapList);
  std::vector<std::uint32_t> fields = ListedOpcodeFields(inForce.noted.map);
  if (fields == fields_) {
    // The same rows: shown again in place, the selection and the scrolling kept.
    for (int row = 0; row < rows.GetItemCount(); ++row) rows.UpdateRow(row);
  } else {
    fields_ = std::move(fields);
    rows.DeleteAllItems();
    rows.SetVirtualRows(static_cast<int>(fields_.size()), [this](int row, int column) {
      const std::uint32_t field = fields_[static_cast<std::size_t>(row)];
      const std::uint32_t opcode = inForce.noted.map.OpcodeOf(field);
      switch (column) {
        case 0:
          return std::to_string(field);
        case 1:
          return opcode < kOpcodeCount ? std::string(instructions::OpcodeMnemonic(opcode))
                                       : res::StringResource(res::IDS_OPCODE_UNKNOWN);
        case 2:
          return opcode < kOpcodeCount ? CertaintyText(inForce.origin, inForce.noted.certainty[field]) : std::string();
        default:
          return std::to_string(uses_[field]);
      }
    });
  }
}

void COpcodeMapDlg::ShowOrigin() {
  std::string text;
  switch (inForce.origin) {
    case OpcodeMapOrigin::Stock: {
      // Code that does not fit Lua's own numbering most likely has its opcodes renumbered.
      const bool renumbered =
          chunk != nullptr && textform::FindCodeMisfit(chunk->root, inForce.noted.map, textform::kLoadCheckInstructions);
      text = res::StringResource(renumbered ? res::IDS_OPCODE_MAP_STOCK_MISFIT : res::IDS_OPCODE_MAP_STOCK);
      break;
    }
    case OpcodeMapOrigin::File:
      text = res::FormatString(res::IDS_OPCODE_MAP_FROM_FILE, {FileNameOf(inForce.file)});
      break;
    case OpcodeMapOrigin::Remembered:
      text = res::StringResource(res::IDS_OPCODE_MAP_REMEMBERED);
      break;
    case OpcodeMapOrigin::Inferred: {
      int counts[4] = {};
      for (std::uint32_t field = 0; field <= instructions::kMaxOp; ++field) {
        if (inForce.noted.map.OpcodeOf(field) < kOpcodeCount) ++counts[static_cast<int>(inForce.noted.certainty[field])];
      }
      text = res::FormatString(inForce.inferredFrom > 1 ? res::IDS_OPCODE_MAP_INFERRED_FROM : res::IDS_OPCODE_MAP_INFERRED,
                               {std::to_string(counts[static_cast<int>(EntryCertainty::Certain)]),
                                std::to_string(counts[static_cast<int>(EntryCertainty::Likely)]),
                                std::to_string(counts[static_cast<int>(EntryCertainty::Unused)]),
                                std::to_string(inForce.inferredFrom)});
      break;
    }
    case OpcodeMapOrigin::Swapped:
      text = res::StringResource(res::IDS_OPCODE_MAP_SWAPPED);
      break;
  }
  item(kOrigin).SetText(text);
}

bool COpcodeMapDlg::Propose(const OpcodeMapInForce& candidate, const std::string& name) {
  if (chunk != nullptr && candidate.origin != OpcodeMapOrigin::Stock) {
    if (const auto misfit = textform::FindCodeMisfit(chunk->root, candidate.noted.map)) {
      ui::MessageBox(this, res::FormatString(res::IDS_OPCODE_MAP_MISFIT, {name, textform::DescribeMisfit(*misfit)}),
                     res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
      return false;
    }
  }
  inForce = candidate;
  FillMapList();
  ShowOrigin();
  if (show) show(inForce.noted.map);
  return true;
}

void COpcodeMapDlg::OnLoadMap() {
  ui::FileDialogRequest request;
  request.filter = res::StringResource(res::IDS_OPCODE_MAP_FILTER);
  request.fileMustExist = true;
  request.initialFolder = FolderOf(inForce.origin == OpcodeMapOrigin::File ? inForce.file : chunkFile);
  const auto path = ui::Dialogs().ChooseFile(this, request);
  if (!path) return;
  const std::string name = FileNameOf(*path);
  const OpcodeMapFile read = ReadOpcodeMapFile(FileSystemPath(*path));
  if (!read.noted) {
    ui::MessageBox(this, res::FormatString(res::IDS_OPCODE_MAP_REFUSED, {name, read.problem}),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  Propose({*read.noted, OpcodeMapOrigin::File, AbsolutePathOf(*path), 0}, name);
}

void COpcodeMapDlg::OnSaveMap() {
  ui::FileDialogRequest request;
  request.save = true;
  request.filter = res::StringResource(res::IDS_OPCODE_MAP_FILTER);
  request.defaultExtension = "map";
  if (inForce.origin == OpcodeMapOrigin::File) {
    request.initialFolder = FolderOf(inForce.file);
    request.initialName = FileNameOf(inForce.file);
  } else {
    request.initialFolder = FolderOf(chunkFile);
    request.initialName = "opcodes.map";
  }
  const auto path = ui::Dialogs().ChooseFile(this, request);
  if (!path) return;
  const std::string text = instructions::WriteOpcodeMap(inForce.noted);
  const chunk::SaveResult saved =
      chunk::SaveFile(FileSystemPath(*path), [&](const chunk::ByteSink& sink) { return sink(text); });
  if (!saved.ok) {
    const std::size_t colon = saved.reason.rfind(": ");
    const std::string reason = saved.systemError != 0          ? ui::SystemErrorText(saved.systemError)
                               : colon == std::string::npos ? saved.reason
                                                            : saved.reason.substr(colon + 2);
    ui::MessageBox(this,
                   res::ReplacePlaceholder(res::StringResource(res::IDS_CANNOT_SAVE), "%s", *path) +
                       res::StringResource(res::IDS_REASON_SEPARATOR) + reason,
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  // The map is in that file now: the folder's chunks remember it by its path.
  inForce.origin = OpcodeMapOrigin::File;
  inForce.file = AbsolutePathOf(*path);
  ShowOrigin();
}

void COpcodeMapDlg::OnSwapEntries() {
  const std::vector<int> selected = list(kMapList).GetSelectedRows();
  if (Inferring()) return;
  if (selected.size() != 2) {
    ui::MessageBox(this, res::StringResource(res::IDS_OPCODE_MAP_SELECT_TWO), res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION),
                   ui::MB_OK | ui::MB_ICONINFORMATION);
    return;
  }
  OpcodeMapInForce swapped = inForce;
  SwapOpcodeFields(swapped.noted, fields_[static_cast<std::size_t>(selected[0])], fields_[static_cast<std::size_t>(selected[1])]);
  swapped.origin = OpcodeMapOrigin::Swapped;
  swapped.file.clear();
  Propose(swapped, {});
}

void COpcodeMapDlg::OnStockNumbering() { Propose(StockOpcodeMapInForce(), {}); }

// Until the timer has taken the result, the worker counts as running.
bool COpcodeMapDlg::Inferring() const { return worker_ != nullptr; }

void COpcodeMapDlg::EnableControls(bool enabled) {
  for (int id : {kLoadButton, kSaveButton, kSwapButton, kStockButton, kInferButton, kFolderBox, kMapList, ui::IDOK}) {
    item(id).Enable(enabled);
  }
}

void COpcodeMapDlg::OnInferMap() {
  if (chunk == nullptr || Inferring()) return;
  std::vector<std::filesystem::path> files;
  if (button(kFolderBox).GetCheck() == ui::BST_CHECKED && !chunkFile.empty()) files = OtherFilesOfFolder(FileSystemPath(chunkFile));
  stopInference_ = false;
  shownPosition_ = -1;
  progress(kProgressBar).SetPos(0);
  item(kOrigin).SetText(res::StringResource(res::IDS_OPCODE_MAP_INFERRING));
  worker_ = std::make_unique<ui::WorkerThread>();
  EnableControls(false);
  worker_->Start([this, files = std::move(files)]() mutable { return InferFrom(std::move(files)); });
  SetTimer(kTimerId, kPollMilliseconds);
}

std::uint32_t COpcodeMapDlg::InferFrom(std::vector<std::filesystem::path> files) {
  LoadedChunks others;
  for (std::size_t i = 0; i < files.size() && !stopInference_; ++i) {
    // A file that is no chunk (a map, a picture, source) is passed over.
    auto loaded = std::make_unique<chunk::Chunk>();
    if (container::OpenChunkFile(files[i], folderOptions, *loaded).load.ok()) {
      others.chunks.push_back(std::move(loaded));
    } else {
      chunk::ReleaseFunctionProto(&loaded->root);
    }
    const int position = static_cast<int>((i + 1) * kLoadedPosition / files.size());
    if (position != shownPosition_) progress(kProgressBar).SendPos(shownPosition_ = position);
  }
  if (stopInference_) return 1;
  std::vector<const chunk::Chunk*> chunks{chunk};
  for (const auto& loaded : others.chunks) chunks.push_back(loaded.get());
  inferred_ = analysis::InferOpcodeMap(chunks);
  inferredFrom_ = chunks.size();
  progress(kProgressBar).SendPos(100);
  return 0;
}

void COpcodeMapDlg::OnTimer(int id) {
  if (id != kTimerId || worker_ == nullptr || worker_->GetExitCode() == ui::STILL_ACTIVE) return;
  KillTimer(kTimerId);
  // Stopped while the map was being resolved, the result is not wanted either.
  const bool finished = worker_->GetExitCode() == 0 && !stopInference_;
  worker_->Join();
  worker_.reset();
  EnableControls(true);
  if (!finished) {
    progress(kProgressBar).SetPos(0);
    item(kOrigin).SetText(res::StringResource(res::IDS_OPCODE_MAP_INFERENCE_STOPPED));
    return;
  }
  if (!Propose({inferred_, OpcodeMapOrigin::Inferred, {}, inferredFrom_}, {})) ShowOrigin();
}

void COpcodeMapDlg::OnOK() {
  if (!Inferring()) ui::Dialog::OnOK();
}

void COpcodeMapDlg::OnCancel() {
  if (Inferring()) {
    stopInference_ = true;
    return;
  }
  ui::Dialog::OnCancel();
}

}  // namespace veskor::views
