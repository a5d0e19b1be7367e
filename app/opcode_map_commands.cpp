// 查看 > 操作码映射... and 推测操作码映射: reading a chunk whose opcodes are renumbered under a map
// file (remembered for the chunk's folder) or under the map inferred from it.
#include "analysis/opmap_infer.h"
#include "app/paths.h"
#include "app/settings.h"
#include "app/veskor_dlg.h"
#include "instructions/opcode_map.h"
#include "platform/ui/seam/dialog_service.h"
#include "res/resources.h"
#include "textform/code_check.h"

namespace veskor::app {
namespace {

// The errors a refused map shows, by line.
constexpr std::size_t kErrorsShown = 5;

}  // namespace

bool CVeskorDlg::UseOpcodeMapFile(const std::string& mapFile, bool quiet) {
  if (rootProto == nullptr) return false;
  const auto refuse = [&](const std::string& text) {
    if (!quiet) ui::MessageBox(this, text, res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return false;
  };
  std::string problem;
  const std::optional<std::string> bytes = ReadFileStart(mapFile, std::size_t{1} << 22, problem);
  if (!bytes) return refuse(res::FormatString(res::IDS_OPCODE_MAP_REFUSED, {FileNameOf(mapFile), problem}));
  const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(*bytes);
  if (!reading.ok()) {
    std::string lines;
    for (std::size_t i = 0; i < reading.errors.size() && i < kErrorsShown; ++i) {
      if (i > 0) lines += '\n';
      lines += std::to_string(reading.errors[i].line) + ": " + reading.errors[i].message;
    }
    return refuse(res::FormatString(res::IDS_OPCODE_MAP_REFUSED, {FileNameOf(mapFile), lines}));
  }
  if (const auto misfit = textform::FindCodeMisfit(*rootProto, reading.noted.map)) {
    return refuse(res::FormatString(res::IDS_OPCODE_MAP_MISFIT, {FileNameOf(mapFile), textform::DescribeMisfit(*misfit)}));
  }
  opcodeMap = reading.noted.map;
  instructions::RebindClosureNames(*rootProto, opcodeMap);
  return true;
}

void CVeskorDlg::OnViewOpcodeMap() {
  if (rootProto == nullptr) return;
  ui::FileDialogRequest request;
  request.filter = res::StringResource(res::IDS_OPCODE_MAP_FILTER);
  request.fileMustExist = true;
  request.initialFolder = FolderOf(filePath);
  const auto path = ui::Dialogs().ChooseFile(this, request);
  if (!path || !UseOpcodeMapFile(*path, false)) return;
  Settings().SetOpcodeMapFor(FolderOf(filePath), AbsolutePathOf(*path));
  ShowInDisplayCodePage();
}

void CVeskorDlg::OnViewInferOpcodeMap() {
  if (rootProto == nullptr) return;
  const chunk::Chunk* chunks[] = {chunk_.get()};
  const instructions::NotedOpcodeMap noted = analysis::InferOpcodeMap(chunks);
  if (const auto misfit = textform::FindCodeMisfit(*rootProto, noted.map)) {
    ui::MessageBox(this, res::FormatString(res::IDS_OPCODE_MAP_MISFIT, {"", textform::DescribeMisfit(*misfit)}),
                   res::StringResource(res::IDS_ERROR_CAPTION), ui::MB_OK | ui::MB_ICONERROR);
    return;
  }
  opcodeMap = noted.map;
  instructions::RebindClosureNames(*rootProto, opcodeMap);
  ShowInDisplayCodePage();
  int counts[4] = {};
  for (std::uint32_t field = 0; field <= instructions::kMaxOp; ++field) {
    if (noted.map.OpcodeOf(field) < instructions::kOpcodeCount) ++counts[static_cast<int>(noted.certainty[field])];
  }
  using instructions::EntryCertainty;
  ui::MessageBox(this,
                 res::FormatString(res::IDS_OPCODE_MAP_INFERRED, {std::to_string(counts[static_cast<int>(EntryCertainty::Certain)]),
                                                                 std::to_string(counts[static_cast<int>(EntryCertainty::Likely)]),
                                                                 std::to_string(counts[static_cast<int>(EntryCertainty::Unused)])}),
                 res::StringResource(res::IDS_UPDATE_PROMPT_CAPTION), ui::MB_OK | ui::MB_ICONINFORMATION);
}

}  // namespace veskor::app
