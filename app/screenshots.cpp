// veskor-screenshots DIR FILE: the main window on FILE, one PNG per tab (the source page filled), maximised, with the
// tree widened to its longest label and with a cut label's tooltip, with the find results and
// with the 查看 menu open, with the opcode-map dialog, drawn offscreen on a 1600 x 1000 screen.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "views/paths.h"
#include "app/veskor_app.h"
#include "app/veskor_dlg.h"
#include "chunk/chunk_file.h"
#include "platform/ui/seam/application.h"
#include "platform/ui/seam/screenshot.h"
#include "platform/ui/seam/user_input.h"
#include "res/resources.h"
#include "views/code_transformer_dlg.h"
#include "views/codeedit_dlg.h"
#include "views/find_dlg.h"
#include "views/opcode_map_dlg.h"
#include "views/xxtea_key_dlg.h"

namespace {

namespace user = veskor::ui::user;

// Layouts and scroll bars catch up over a few rounds of posted events.
void Settle() {
  for (int round = 0; round < 5; ++round) user::ProcessEvents();
}

int DrawWindows(const std::string& folder, const std::string& file, const std::string& wanted) {
  const auto save = [&](const veskor::ui::Dialog& dialog, const std::string& name) {
    const std::string path = folder + "/" + name;
    if (!user::SaveScreenshot(dialog, path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(2);
    }
    std::printf("%s\n", path.c_str());
  };
  veskor::app::CVeskorDlg dialog({"veskor", file});
  dialog.Create();
  dialog.ShowWindow(true);
  const char* names[] = {"header", "function-head", "code", "data", "source"};
  for (int tab = 0; tab < 5; ++tab) {
    dialog.pageTabs->Choose(tab);
    while (dialog.sourceView.Filling()) user::ProcessEvents(20);
    Settle();
    save(dialog, "window-" + std::to_string(tab) + "-" + names[tab] + ".png");
  }
  // The instruction editor on the fifth instruction of the main function.
  if (dialog.codeView.decodedCode.size() > 4) {
    veskor::views::CodeeditDlg editor;
    editor.targetRecord = &dialog.codeView.decodedCode[4];
    editor.Create();
    editor.ShowWindow(true);
    Settle();
    save(editor, "instruction-editor.png");
  }
  // A cut label of the tree at the designed size, and its tooltip.
  for (const auto& node : dialog.treeItems) dialog.functionTree->Expand(node.treeItem, true);
  Settle();
  for (const auto& node : dialog.treeItems) {
    if (dialog.functionTree->CutLabelTip(node.treeItem).empty()) continue;
    user::HoverItem(*dialog.functionTree, node.treeItem);
    Settle();
    save(dialog, "tree-tooltip.png");
    user::HideTooltip();
    break;
  }

  // The encoding conversion dialog as it opens, on the main function in its display code page.
  veskor::views::CCodeTransformerDlg transformer;
  transformer.prototype = dialog.rootProto;
  transformer.Create();
  transformer.ShowWindow(true);
  Settle();
  save(transformer, "encoding-conversion.png");
  // The prompt for an encrypted file's key, with the sign it suggests.
  veskor::views::XxteaKeyDlg prompt;
  prompt.sign = "XXTEA";
  prompt.Create();
  prompt.ShowWindow(true);
  user::ProcessEvents();
  save(prompt, "xxtea-key.png");
  // The opcode-map dialog with the map inferred from the chunk, two rows selected for a swap.
  veskor::chunk::Chunk loaded;
  if (veskor::chunk::LoadChunkFile(veskor::views::FileSystemPath(file), loaded).ok()) {
    veskor::views::COpcodeMapDlg opcodeMap;
    opcodeMap.chunk = &loaded;
    opcodeMap.chunkFile = file;
    opcodeMap.inferAtOnce = true;
    opcodeMap.Create();
    opcodeMap.ShowWindow(true);
    while (opcodeMap.Inferring()) user::ProcessEvents(10);
    opcodeMap.list(1002).SelectRows(12, 13);
    Settle();
    save(opcodeMap, "opcode-map.png");
    opcodeMap.ShowWindow(false);
  }
  veskor::chunk::ReleaseFunctionProto(&loaded.root);

  // Maximised, on the code page of the function with the most instructions.
  user::Maximize(dialog, true);
  std::size_t largest = 0;
  for (std::size_t i = 0; i < dialog.treeItems.size(); ++i) {
    if (dialog.treeItems[i].proto->codeCount > dialog.treeItems[largest].proto->codeCount) largest = i;
  }
  dialog.functionTree->SelectItem(dialog.treeItems[largest].treeItem);
  for (const auto& node : dialog.treeItems) dialog.functionTree->Expand(node.treeItem, true);
  dialog.pageTabs->Choose(2);
  Settle();
  save(dialog, "window-maximised.png");

  // The tree widened by its bar until its longest label shows whole.
  user::Maximize(dialog, false);
  const veskor::ui::Rect frame = dialog.GetWindowRect();
  dialog.MoveWindow({frame.x, frame.y, 1100, 640});
  Settle();
  const auto anyCut = [&] {
    for (const auto& node : dialog.treeItems) {
      if (!dialog.functionTree->CutLabelTip(node.treeItem).empty()) return true;
    }
    return false;
  };
  for (int offset = 8; anyCut() && offset <= 1000; offset += 8) {
    dialog.treeSplitter->SetOffset(offset);
    if (dialog.treeSplitter->AppliedOffset() < offset) break;  // as wide as the window lets it be
  }
  dialog.treeSplitter->SetOffset(dialog.treeSplitter->AppliedOffset() + 16);
  dialog.functionTree->SelectItem(dialog.treeItems.back().treeItem);
  dialog.pageTabs->Choose(3);
  Settle();
  save(dialog, "window-wide-tree.png");
  dialog.treeSplitter->SetOffset(0);

  // The find window's results for a text every chunk has in its code.
  dialog.ChooseMenuItem(veskor::res::ID_EDIT_FIND);
  veskor::views::CFindDlg& find = *dialog.findDialog();
  find.edit(1001).SetText(wanted);
  find.PressEnter();
  const veskor::ui::Rect findFrame = find.GetWindowRect();
  find.MoveWindow({findFrame.x, findFrame.y, 900, 480});
  Settle();
  save(find, "find-results.png");
  find.OnCancel();

  // The 查看 menu with its 显示编码 list open, over the window.
  dialog.MoveWindow({frame.x, frame.y, 1000, 640});
  Settle();
  int viewMenu = -1;
  const veskor::ui::MenuTemplate& menu = *dialog.menu().resource();
  for (std::size_t i = 0; i < menu.bar.size(); ++i) {
    if (menu.bar[i].text != nullptr && std::string_view(menu.bar[i].text).starts_with("查看")) viewMenu = static_cast<int>(i);
  }
  if (viewMenu < 0) return 2;
  user::OpenMenu(dialog, viewMenu, 0);
  Settle();
  save(dialog, "view-menu.png");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: veskor-screenshots DIR FILE [TEXT TO FIND]\n");
    return 1;
  }
  const std::string folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(veskor::views::FileSystemPath(folder), error);
  // A screen large enough for a maximised window worth looking at.
  const std::string screen = folder + "/offscreen-screen.json";
  std::ofstream config(veskor::views::FileSystemPath(screen));
  config << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  config.close();
  if (!config) return 2;
  ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 1);
  veskor::res::RegisterResources();
  veskor::ui::ApplicationInfo info;
  info.name = "Veskor";
  info.desktopName = "veskor";
  info.iconId = veskor::res::IDI_MAIN_ICON;
  const std::string file = argv[2];
  const std::string wanted = argc > 3 ? argv[3] : "RETURN";
  return veskor::ui::RunApplication(argc, argv, info, [&](const std::vector<std::string>&) {
    veskor::app::CVeskorApp::PrepareDesktop();
    return DrawWindows(folder, file, wanted);
  });
}
