// 查看 > 操作码映射... and 推测操作码映射: the opcode-map dialog over the open chunk, and the map in
// force remembered for the chunk's folder (a map file by its path, any other map by its text).
#include "views/paths.h"
#include "app/settings.h"
#include "app/veskor_dlg.h"
#include "instructions/opcode_map.h"
#include "res/resources.h"
#include "textform/code_check.h"
#include "views/opcode_map_dlg.h"
#include "views/opcode_map_rows.h"

namespace veskor::app {

void CVeskorDlg::UseRememberedOpcodeMap() {
  opcodeMapInForce = views::StockOpcodeMapInForce();
  const Settings settings;
  const std::string folder = views::FolderOf(filePath);
  views::OpcodeMapInForce remembered;
  if (const std::string text = settings.OpcodeMapTextFor(folder); !text.empty()) {
    const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(text);
    if (reading.ok()) remembered = {reading.noted, views::OpcodeMapOrigin::Remembered, {}, 0};
  } else if (const std::string file = settings.OpcodeMapFor(folder); !file.empty()) {
    const views::OpcodeMapFile read = views::ReadOpcodeMapFile(views::FileSystemPath(file));
    if (read.noted) remembered = {*read.noted, views::OpcodeMapOrigin::File, file, 0};
  }
  // A map the chunk does not fit is not this chunk's: it reads in Lua's numbering, and the
  // note on loading says so if that does not fit either.
  if (remembered.origin != views::OpcodeMapOrigin::Stock && !textform::FindCodeMisfit(*rootProto, remembered.noted.map)) {
    opcodeMapInForce = remembered;
  }
  opcodeMap = opcodeMapInForce.noted.map;
  if (!opcodeMap.IsStock()) instructions::RebindClosureNames(*rootProto, opcodeMap);
}

void CVeskorDlg::RememberOpcodeMap() const {
  Settings settings;
  const std::string folder = views::FolderOf(filePath);
  const bool inFile = opcodeMapInForce.origin == views::OpcodeMapOrigin::File;
  const bool stock = opcodeMapInForce.origin == views::OpcodeMapOrigin::Stock;
  settings.SetOpcodeMapFor(folder, inFile ? opcodeMapInForce.file : std::string());
  settings.SetOpcodeMapTextFor(folder, inFile || stock ? std::string() : instructions::WriteOpcodeMap(opcodeMapInForce.noted));
}

void CVeskorDlg::ShowUnderOpcodeMap(const instructions::OpcodeMap& map) {
  opcodeMap = map;
  instructions::RebindClosureNames(*rootProto, opcodeMap);
  ShowInDisplayCodePage();
}

void CVeskorDlg::RunOpcodeMapDialog(bool inferAtOnce) {
  if (rootProto == nullptr) return;
  // The pages are filled again under each map: texts typed on the data page go in first, or not,
  // and the page shows what the chunk then holds.
  if (dataView.pendingEdits) {
    SettlePendingDataEdits();
    dataView.FillDataList();
  }
  views::COpcodeMapDlg dialog;
  dialog.chunk = chunk_.get();
  dialog.chunkFile = filePath;
  // The folder's other files are opened as this one was: behind the same key, if it had one.
  for (const container::Layer& layer : wrapping_.layers) {
    if (layer.kind != container::LayerKind::Xxtea) continue;
    dialog.folderOptions.xxteaKey = layer.key;
    dialog.folderOptions.xxteaSign = layer.sign;
  }
  dialog.inForce = opcodeMapInForce;
  dialog.inferAtOnce = inferAtOnce;
  dialog.show = [this](const instructions::OpcodeMap& map) { ShowUnderOpcodeMap(map); };
  if (dialog.DoModal() == ui::IDOK) {
    opcodeMapInForce = dialog.inForce;
    RememberOpcodeMap();
  }
  if (!(opcodeMap == opcodeMapInForce.noted.map)) ShowUnderOpcodeMap(opcodeMapInForce.noted.map);
}

void CVeskorDlg::OnViewOpcodeMap() { RunOpcodeMapDialog(false); }

void CVeskorDlg::OnViewInferOpcodeMap() { RunOpcodeMapDialog(true); }

}  // namespace veskor::app
