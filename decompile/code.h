// The instructions of one function as the decompiler reads them: every word decoded through
// DecodeWord, the words that are operands rather than instructions marked, every jump's target,
// and the backward jumps that close loops.
#pragma once

#include <cstdint>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::decompile {

using instructions::Opcode;

struct Instruction {
  std::uint8_t op = 0;
  std::uint8_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t c = 0;
  std::int32_t bx = 0;  // Bx, or sBx for the jumps
};

// The one place where an instruction word becomes its fields, its opcode read through the
// chunk's opcode map.
inline Instruction DecodeWord(std::uint32_t word, const instructions::OpcodeMap& map) {
  using namespace instructions;
  Instruction decoded;
  decoded.op = static_cast<std::uint8_t>(OpcodeOfWord(word, map));
  decoded.a = static_cast<std::uint8_t>((word >> kPosA) & kMaxA);
  decoded.b = static_cast<std::uint16_t>(word >> kPosB);
  decoded.c = static_cast<std::uint16_t>((word >> kPosC) & kMaxC);
  decoded.bx = static_cast<std::int32_t>(word >> kPosBx);
  if (OpcodeMode(decoded.op) == kModeAsBx) decoded.bx -= kBiasSBx;
  return decoded;
}

// An RK operand from 256 up names constant operand - 256.
constexpr bool IsConstantOperand(std::uint32_t operand) { return operand >= 256; }
constexpr std::uint32_t ConstantOfOperand(std::uint32_t operand) { return operand - 256; }

inline constexpr std::uint32_t kNoPc = 0xFFFFFFFFu;

class FunctionCode {
 public:
  FunctionCode(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map);

  std::uint32_t size() const { return size_; }
  Instruction at(std::uint32_t pc) const { return DecodeWord(words_[pc], *map_); }
  std::uint8_t OpAt(std::uint32_t pc) const { return at(pc).op; }
  // A word read as an operand of the instruction before it: SETLIST's block number, CLOSURE's
  // upvalue captures.
  bool IsOperandWord(std::uint32_t pc) const { return (flags_[pc] & kOperandWord) != 0; }
  // Where the jump at pc goes (JMP, FORLOOP, FORPREP), or kNoPc when it leaves the code.
  std::uint32_t JumpTarget(std::uint32_t pc) const;
  // Whether the instruction at pc is a test (EQ, LT, LE, TEST, TESTSET) whose JMP follows it.
  bool IsConditionalJump(std::uint32_t pc) const;
  // The latest pc below `before` whose jump goes back to `target` (a loop's closing jump), or
  // kNoPc. The jumps of numeric and generic for loops are left out: their statements close them.
  std::uint32_t LoopCloserBefore(std::uint32_t target, std::uint32_t before) const;
  bool IsLoopTarget(std::uint32_t pc) const { return (flags_[pc] & kLoopTarget) != 0; }
  // The pcs where a CLOSURE is, in order.
  const std::vector<std::uint32_t>& ClosurePcs() const { return closures_; }
  // The problem that makes the code unreadable as Lua (a jump out of the code, an operand word
  // missing), or nullptr.
  const char* Problem() const { return problem_; }

 private:
  static constexpr std::uint8_t kOperandWord = 1, kLoopTarget = 2;
  const std::uint32_t* words_;
  const instructions::OpcodeMap* map_;
  std::uint32_t size_;
  std::vector<std::uint8_t> flags_;
  // (target, source) of every backward jump that may close a while or repeat loop, sorted.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> loops_;
  std::vector<std::uint32_t> closures_;
  const char* problem_ = nullptr;
};

}  // namespace veskor::decompile
