// What the analyses of a function's code share: an instruction's fields, which registers it
// overwrites, and which words are a CLOSURE's upvalue operands rather than instructions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::analysis {

struct Word {
  std::uint32_t op, a, b, c, bx;
  std::int64_t sbx;
};

// The fields of a word, its opcode read under the chunk's map.
inline Word Fields(std::uint32_t word, const instructions::OpcodeMap& map) {
  using namespace instructions;
  const std::uint32_t bx = word >> kPosBx;
  return {OpcodeOfWord(word, map), (word >> kPosA) & kMaxA, word >> kPosB, (word >> kPosC) & kMaxC, bx,
          static_cast<std::int64_t>(bx) - kBiasSBx};
}

// The instructions of a function that can be read: no more than the count says or the array holds.
inline std::uint32_t CodeCount(const chunk::FunctionProto& proto) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(proto.codeCount, proto.code.size()));
}

// Whether the instruction overwrites register `reg` (or leaves it undefined).
inline bool Writes(const Word& w, std::uint32_t reg) {
  using namespace instructions;
  switch (w.op) {
    case kOpLoadNil:
      return reg >= w.a && reg <= w.b;
    case kOpSelf:
      return reg == w.a || reg == w.a + 1;
    case kOpCall:
    case kOpVararg:
      return reg >= w.a;  // results from A up, as many as asked or up to the top
    case kOpTForLoop:
      return reg >= w.a + 2 && reg <= w.a + 2 + w.c;
    case kOpForLoop:
    case kOpForPrep:
      return reg >= w.a && reg <= w.a + 3;
    case kOpSetGlobal:
    case kOpSetUpval:
    case kOpSetTable:
    case kOpJmp:
    case kOpEq:
    case kOpLt:
    case kOpLe:
    case kOpTest:
    case kOpReturn:
    case kOpTailCall:
    case kOpSetList:
    case kOpClose:
      return false;
    default:
      return w.op < OpcodeTable.size() && reg == w.a;
  }
}

// Per instruction, whether it is one of the upvalue operands that follow a CLOSURE (one MOVE or
// GETUPVAL per upvalue of the child).
inline std::vector<bool> ClosureOperands(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map) {
  const std::uint32_t count = CodeCount(proto);
  std::vector<bool> operand(count, false);
  for (std::uint32_t pc = 0; pc < count; ++pc) {
    const Word w = Fields(proto.code[pc], map);
    if (w.op != instructions::kOpClosure) continue;
    const std::uint32_t n = w.bx < proto.children.size() ? proto.children[w.bx].upvalueCount : 0;
    for (std::uint32_t i = 1; i <= n && pc + i < count; ++i) operand[pc + i] = true;
    pc += n;
  }
  return operand;
}

}  // namespace veskor::analysis
