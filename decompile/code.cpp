// Decoding a function's words and finding its jumps.
#include "decompile/code.h"

#include <algorithm>

namespace veskor::decompile {

using namespace instructions;

// Marks the words that are operands, then checks the jumps and records the backward ones that may
// close a loop. This takes two passes because a jump may land on an operand word further on, whose
// mark must already be set. The first problem ends the work with marks and loops incomplete, so
// Problem() comes before the other queries. The words and the map are held by pointer and must
// outlive the object.
FunctionCode::FunctionCode(const chunk::FunctionProto& proto, const OpcodeMap& map)
    : words_(proto.code.data()), map_(&map), size_(proto.codeCount), flags_(proto.codeCount, 0) {
  for (std::uint32_t pc = 0; pc < size_; ++pc) {
    if (IsOperandWord(pc)) continue;
    const Instruction instruction = at(pc);
    if (instruction.op == kOpSetList && instruction.c == 0) {
      if (pc + 1 >= size_) {
        problem_ = "a SETLIST's block number is missing";
        return;
      }
      flags_[pc + 1] |= kOperandWord;
    } else if (instruction.op == kOpClosure) {
      closures_.push_back(pc);
      if (instruction.bx < static_cast<std::int32_t>(proto.childCount)) {
        const std::uint32_t captures = proto.children[static_cast<std::uint32_t>(instruction.bx)].upvalueCount;
        if (pc + captures >= size_) {
          problem_ = "a CLOSURE's upvalue operands are missing";
          return;
        }
        for (std::uint32_t i = 1; i <= captures; ++i) flags_[pc + i] |= kOperandWord;
      }
    }
  }
  for (std::uint32_t pc = 0; pc < size_; ++pc) {
    if (IsOperandWord(pc)) continue;
    const std::uint8_t op = OpAt(pc);
    if (op != kOpJmp && op != kOpForLoop && op != kOpForPrep) continue;
    const std::uint32_t target = JumpTarget(pc);
    if (target == kNoPc || IsOperandWord(target)) {
      problem_ = "a jump leaves the code";
      return;
    }
    // A JMP to itself (sBx -1) has target == pc and counts as a loop.
    if (op != kOpJmp || target > pc) continue;
    // The generic for closes its loop with TFORLOOP and the JMP after it.
    if (pc > 0 && OpAt(pc - 1) == kOpTForLoop && !IsOperandWord(pc - 1)) continue;
    flags_[target] |= kLoopTarget;
    loops_.emplace_back(target, pc);
  }
  // LoopCloserBefore's binary search needs this order.
  std::sort(loops_.begin(), loops_.end());
}

std::uint32_t FunctionCode::JumpTarget(std::uint32_t pc) const {
  // Jumps count from the next instruction: pc 4 with sBx -3 goes to 2. In 64 bits the sum can't
  // wrap.
  const std::int64_t target = static_cast<std::int64_t>(pc) + 1 + at(pc).bx;
  if (target < 0 || target >= static_cast<std::int64_t>(size_)) return kNoPc;
  return static_cast<std::uint32_t>(target);
}

bool FunctionCode::IsConditionalJump(std::uint32_t pc) const {
  const std::uint8_t op = OpAt(pc);
  if (op != kOpEq && op != kOpLt && op != kOpLe && op != kOpTest && op != kOpTestSet) return false;
  return pc + 1 < size_ && !IsOperandWord(pc) && OpAt(pc + 1) == kOpJmp && JumpTarget(pc + 1) != kNoPc;
}

std::uint32_t FunctionCode::LoopCloserBefore(std::uint32_t target, std::uint32_t before) const {
  // The pair just before this position has the largest source below `before`: with (3, 9) and (3,
  // 14), target 3 and before 14 give 9.
  auto it = std::lower_bound(loops_.begin(), loops_.end(), std::make_pair(target, before));
  if (it == loops_.begin()) return kNoPc;
  --it;
  return it->first == target ? it->second : kNoPc;
}

}  // namespace veskor::decompile
