// The source page's fill on a worker thread.
#include "views/source_fill.h"

#include <algorithm>
#include <new>

namespace veskor::views {
namespace {

// Thrown from the text sink to leave the decompiler at once when the fill is cancelled.
struct FillCancelled {};

}  // namespace

std::uint64_t InstructionsWithin(const chunk::FunctionProto& proto) {
  std::uint64_t count = proto.codeCount;
  for (std::uint32_t i = 0; i < proto.childCount && i < proto.children.size(); ++i) count += InstructionsWithin(proto.children[i]);
  return count;
}

SourceFill::SourceFill(std::shared_ptr<const chunk::Chunk> chunk, decompile::DecompileOptions options, std::uint32_t codeCount)
    : chunk_(std::move(chunk)),
      options_(std::move(options)),
      lines_(chunk_->root),
      function_(options_.function.value_or(0)),
      codeCount_(codeCount) {
  options_.lineMap = &lines_;
}

std::uint32_t SourceFill::Run() {
  try {
    decompile::DecompileChunk(*chunk_, options_, [this](std::string_view text) { return Deliver(text); });
  } catch (const FillCancelled&) {
    return 1;
  } catch (const std::bad_alloc&) {
    // What was made stays; the worker must not take the program down with it.
    progress_ = 100;
    return 2;
  }
  progress_ = 100;
  return cancelled_ ? 1 : 0;
}

bool SourceFill::Deliver(std::string_view text) {
  if (cancelled_) throw FillCancelled{};
  const auto marks = lines_.Marks();
  // The position: the furthest instruction of the function itself that has its text.
  for (std::size_t i = marks.size(); i > marksDelivered_; --i) {
    if (marks[i - 1].function != function_) continue;
    if (codeCount_ > 0) progress_ = static_cast<int>(std::min<std::uint64_t>(99, 100ull * marks[i - 1].pc / codeCount_));
    break;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  pending_.text += text;
  pending_.marks.insert(pending_.marks.end(), marks.begin() + static_cast<std::ptrdiff_t>(marksDelivered_), marks.end());
  marksDelivered_ = marks.size();
  return true;
}

SourceFill::Piece SourceFill::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  Piece piece = std::move(pending_);
  pending_ = {};
  return piece;
}

}  // namespace veskor::views
