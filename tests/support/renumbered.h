// Chunks with their opcodes renumbered, as games ship them: a random numbering, and a chunk's code
// rewritten into it.
#pragma once

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::test {

// A numbering of the 38 opcodes onto the field values 0-37, drawn from `random`.
inline instructions::OpcodeMap RandomOpcodeMap(std::mt19937& random) {
  std::vector<std::uint32_t> fields(instructions::kOpcodeCount);
  std::iota(fields.begin(), fields.end(), 0u);
  std::shuffle(fields.begin(), fields.end(), random);
  instructions::OpcodeMap map = instructions::OpcodeMap::Empty();
  for (std::uint32_t opcode = 0; opcode < instructions::kOpcodeCount; ++opcode) map.Assign(fields[opcode], opcode);
  return map;
}

// Rewrites every instruction of `proto` and its children from Lua's numbering into `map`'s; the
// block number after a SETLIST with C = 0 is data and stays.
inline void Renumber(chunk::FunctionProto& proto, const instructions::OpcodeMap& map) {
  using namespace instructions;
  for (std::uint32_t pc = 0; pc < proto.code.size(); ++pc) {
    const std::uint32_t word = proto.code[pc];
    if (HasOpcodeRow(word & kMaxOp)) proto.code[pc] = *EncodeOpcode(word, word & kMaxOp, map);
    if ((word & kMaxOp) == kOpSetList && ((word >> kPosC) & kMaxC) == 0) ++pc;
  }
  for (chunk::FunctionProto& child : proto.children) Renumber(child, map);
}

}  // namespace veskor::test
