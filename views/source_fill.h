// Decompiling the source page's function on a worker thread: the text and its line marks arrive
// in pieces that the window thread takes, with a position for the progress bar. The fill reads
// a copy of the chunk, so the window may change or close its own meanwhile; a cancelled fill
// stops at its next piece and its pieces are dropped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "decompile/decompile.h"
#include "decompile/line_map.h"

namespace veskor::views {

// Instructions of the function (its children included) past which the page is filled in the
// background: a function this long is written in a few milliseconds.
inline constexpr std::uint64_t kFilledAtOnce = 20000;

// The instructions of a function and of the functions inside it.
std::uint64_t InstructionsWithin(const chunk::FunctionProto& proto);

class SourceFill {
 public:
  // `options` says which function and how (its line map is the fill's own); the function has
  // `codeCount` instructions, for the progress.
  SourceFill(std::shared_ptr<const chunk::Chunk> chunk, decompile::DecompileOptions options, std::uint32_t codeCount);

  // The worker's entry: 0 when the whole text was made, 1 when the fill was cancelled, 2 when
  // memory ran out (the text made until then is there to take).
  std::uint32_t Run();
  void Cancel() { cancelled_ = true; }

  struct Piece {
    std::string text;
    std::vector<decompile::LineMark> marks;
  };
  // What was made since the last call.
  Piece Take();
  // How far the fill is through the function's instructions, 0 to 100.
  int Progress() const { return progress_; }

 private:
  bool Deliver(std::string_view text);

  std::shared_ptr<const chunk::Chunk> chunk_;
  decompile::DecompileOptions options_;
  decompile::LineMap lines_;
  std::uint32_t function_ = 0;
  std::uint32_t codeCount_ = 0;
  std::size_t marksDelivered_ = 0;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> progress_{0};
  std::mutex mutex_;
  Piece pending_;
};

}  // namespace veskor::views
