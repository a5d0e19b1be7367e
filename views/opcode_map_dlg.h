// The opcode-map dialog (查看 > 操作码映射...): a row per opcode number with its name, how sure
// the map is of it and how often the chunk uses it. The map comes from a file, from inference
// over the open chunk (with the other chunks of its folder, on a worker thread), from a swap of
// two entries or back from Lua's own numbering. Every change shows in the window at once; the
// opener keeps the map on 确定 and goes back to its own otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "container/open.h"
#include "instructions/opcode_map.h"
#include "platform/ui/seam/dialog.h"
#include "platform/ui/seam/worker_thread.h"

namespace veskor::views {

// Where the map in force came from, for the dialog's first line and for what the window keeps.
enum class OpcodeMapOrigin : std::uint8_t {
  Stock,       // Lua's own numbering
  File,        // read from `file`, or saved to it
  Remembered,  // kept for the chunk's folder, in no file
  Inferred,    // from the code of `inferredFrom` chunks
  Swapped,     // changed by hand since
};

struct OpcodeMapInForce {
  instructions::NotedOpcodeMap noted;
  OpcodeMapOrigin origin = OpcodeMapOrigin::Stock;
  std::string file;              // File: the map file's full path (UTF-8)
  std::size_t inferredFrom = 0;  // Inferred: how many chunks
};

// Lua's own numbering, in force.
OpcodeMapInForce StockOpcodeMapInForce();

class COpcodeMapDlg final : public ui::Dialog {
 public:
  COpcodeMapDlg();
  ~COpcodeMapDlg() override;

  // Set by the opener.
  const chunk::Chunk* chunk = nullptr;  // the open chunk; a map it does not fit is refused
  std::string chunkFile;                // where it was opened from (UTF-8); its folder holds the others
  container::OpenOptions folderOptions; // how the folder's other files are opened
  std::function<void(const instructions::OpcodeMap&)> show;  // the window under a map, at once
  bool inferAtOnce = false;             // 推测 runs as the dialog opens
  // The map in force: set by the opener, changed by the dialog.
  OpcodeMapInForce inForce;

  // While inference runs (until its result is shown), Enter does nothing and 取消 (Escape, the
  // close box) stops it.
  void OnOK() override;
  void OnCancel() override;
  bool Inferring() const;

  static constexpr int kTimerId = 1;
  static constexpr int kPollMilliseconds = 50;

 protected:
  void OnInitDialog() override;
  void OnTimer(int id) override;

 private:
  void FillMapList();
  void ShowOrigin();
  void OnLoadMap();
  void OnInferMap();
  void OnSaveMap();
  void OnSwapEntries();
  void OnStockNumbering();
  // Puts `candidate` in force and shows it, when the chunk's code fits it (Lua's own numbering
  // always goes); else says where it fails and keeps the map. `name` names a map file.
  bool Propose(const OpcodeMapInForce& candidate, const std::string& name);
  void EnableControls(bool enabled);
  // The worker's entry: the other files opened one by one (the bar follows), then inference.
  std::uint32_t InferFrom(std::vector<std::filesystem::path> files);

  std::vector<std::uint32_t> fields_;     // the field value of each row
  std::array<std::uint64_t, instructions::kMaxOp + 1> uses_{};
  std::unique_ptr<ui::WorkerThread> worker_;  // one per inference
  std::atomic<bool> stopInference_{false};
  instructions::NotedOpcodeMap inferred_;  // the worker's result
  std::size_t inferredFrom_ = 0;
  int shownPosition_ = -1;
};

}  // namespace veskor::views
