// Finding how a prototype stores each child's closure (a global, a field of a global table or a
// local), from the instruction patterns the Lua 5.1 compiler emits.
#pragma once

#include <array>
#include <cstdint>

#include "chunk/model.h"

namespace veskor::chunk {

// The opcode (0-37, else none) that each value of an instruction's opcode field stands for: the
// table of an opcode map (instructions::OpcodeMap), for chunks whose opcodes are renumbered.
using OpcodeNumbering = std::array<std::uint8_t, 64>;

// Fills proto.closureBindings (one per child, already sized by the reader), reading opcodes in
// `numbering` (null: Lua's own). Scans never read beyond codeCount or lineInfoCount.
void BindClosureNames(FunctionProto& proto, const OpcodeNumbering* numbering = nullptr);

}  // namespace veskor::chunk
