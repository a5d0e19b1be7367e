// What the window remembers between runs: on Linux in the user's configuration folder
// (~/.config/Veskor/veskor.conf), on Windows under HKEY_CURRENT_USER\Software\Veskor (or in
// veskor.ini beside a portable veskor.exe).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/seam/settings_store.h"

namespace veskor::app {

class Settings {
 public:
  Settings() : store_("Veskor", "veskor") {}

  // Function names from the line-number heuristic instead of by data flow.
  bool LineHeuristic() const { return store_.String("view/lineHeuristic").value_or("false") == "true"; }
  void SetLineHeuristic(bool on) { store_.SetString("view/lineHeuristic", on ? "true" : "false"); }

  // The files opened last, newest first (UTF-8 paths).
  std::vector<std::string> RecentFiles() const { return store_.List("file/recent"); }
  void SetRecentFiles(const std::vector<std::string>& files) { store_.SetList("file/recent", files); }

  // The main window's size, place and state, as the window saves them.
  std::string WindowPlacement() const { return store_.String("window/geometry").value_or(""); }
  void SetWindowPlacement(std::string_view placement) { store_.SetString("window/geometry", placement); }

  // How far the bar between the tree and the pages was dragged from its designed place, in pixels.
  int SplitterOffset() const { return static_cast<int>(Number("window/splitter")); }
  void SetSplitterOffset(int pixels) { store_.SetString("window/splitter", std::to_string(pixels)); }

  // The folder of the file opened or saved last, where the file dialogs start without a chunk.
  std::string LastFolder() const { return store_.String("file/lastFolder").value_or(""); }
  void SetLastFolder(std::string_view folder) { store_.SetString("file/lastFolder", folder); }

  // The opcode map file chosen for the chunks of a folder; empty for none.
  std::string OpcodeMapFor(std::string_view folder) const { return store_.String(OpcodeMapKey(folder)).value_or(""); }
  void SetOpcodeMapFor(std::string_view folder, std::string_view mapFile) { store_.SetString(OpcodeMapKey(folder), mapFile); }

  // The opcode map kept for the chunks of a folder when it is in no file: the map file's text;
  // empty for none (an empty text forgets it).
  std::string OpcodeMapTextFor(std::string_view folder) const {
    return store_.String(FolderKey("opcodeMapTexts/", folder)).value_or("");
  }
  void SetOpcodeMapTextFor(std::string_view folder, std::string_view text) {
    store_.SetString(FolderKey("opcodeMapTexts/", folder), text);
  }

  // The display code page chosen in 查看 > 显示编码; 0 for 自动检测.
  std::uint32_t CodePage() const { return static_cast<std::uint32_t>(Number("view/codePage")); }
  void SetCodePage(std::uint32_t codePage) { store_.SetString("view/codePage", std::to_string(codePage)); }

 private:
  // A whole number that was stored; 0 when there is none or it does not read.
  long long Number(std::string_view key) const;
  // A folder's key: its UTF-8 bytes in hexadecimal, so that no character of a path is taken
  // for a group.
  static std::string OpcodeMapKey(std::string_view folder) { return FolderKey("opcodeMaps/", folder); }
  static std::string FolderKey(std::string_view group, std::string_view folder);

  ui::SettingsStore store_;
};

}  // namespace veskor::app
