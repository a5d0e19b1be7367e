// Which function and instructions each line of decompiled text was made from. The printer marks
// the line where each statement, `function` keyword and function `end` starts; a mark stands for
// its function's instructions from its pc up to the next mark's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "chunk/model.h"

namespace veskor::decompile {

struct LineMark {
  std::uint32_t line = 0;      // from 1, as the text counts them
  std::uint32_t function = 0;  // index into the pre-order list of functions
  std::uint32_t pc = 0;
};

// Instructions first to last (both included) of one function.
struct InstructionSpan {
  std::uint32_t function = 0;
  std::uint32_t first = 0, last = 0;
  friend bool operator==(const InstructionSpan&, const InstructionSpan&) = default;
};

class LineMap {
 public:
  // Functions are numbered in pre-order under `root`, the main function of the chunk decompiled
  // (or of a copy of it: the numbers are the same).
  explicit LineMap(const chunk::FunctionProto& root);

  // The printer: the text from `line` on was made from proto's instructions from `pc` on.
  void Mark(std::uint32_t line, const chunk::FunctionProto* proto, std::uint32_t pc);
  // A mark made by another map over the same chunk (the marks of a fill handed over in pieces).
  void Add(const LineMark& mark);
  std::span<const LineMark> Marks() const { return marks_; }
  // The printer took back the text after the first `count` marks (and wrote it again): the marks
  // made for that text go.
  void DropFrom(std::size_t count);

  // The instructions the line was made from, in the order of the marks; none for a line that
  // only continues a statement, or holds a keyword that makes no code.
  std::vector<InstructionSpan> InstructionsOn(std::uint32_t line) const;
  // The line the instruction's text starts on: the line of the function's last mark at or before
  // it; nothing when no mark of that function was made.
  std::optional<std::uint32_t> LineOf(std::uint32_t function, std::uint32_t pc) const;

 private:
  // The marks in order of function, pc and then output (made when asked for after a change).
  const std::vector<std::uint32_t>& ByPc() const;
  bool PcOrder(std::uint32_t a, std::uint32_t b) const;
  std::uint32_t LastPc(std::uint32_t function) const;

  std::unordered_map<const chunk::FunctionProto*, std::uint32_t> numbers_;
  std::vector<std::uint32_t> codeCounts_;  // by function number
  std::vector<LineMark> marks_;            // in output order, so lines never decrease
  const chunk::FunctionProto* lastProto_ = nullptr;
  std::uint32_t lastNumber_ = 0;
  mutable std::vector<std::uint32_t> byPc_;
};

}  // namespace veskor::decompile
