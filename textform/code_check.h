// Whether a chunk's code makes sense under an opcode map: every function ends in RETURN and every
// operand lies inside its array, the stack or the code, as Lua's loader requires. A map that
// does not fit a chunk is refused with the first place it fails; a chunk that does not fit Lua's
// own numbering most likely has its opcodes renumbered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::textform {

struct CodeMisfit {
  std::uint32_t function = 0;  // index into the pre-order list of functions
  std::uint32_t pc = 0;
  std::string problem;  // "LOADK 0, Bx: constant k7 does not exist: the function has 3 constants"
};

// The first place, in pre-order and then by row, where the code does not fit `map`. Numbers the
// map leaves out and the data word after a SETLIST with C = 0 are not checked. With a limit, the
// operands of only so many instructions are (the first ones), and every function's last one:
// enough to tell a renumbered chunk, in a time that does not grow with the chunk.
std::optional<CodeMisfit> FindCodeMisfit(const chunk::FunctionProto& root, const instructions::OpcodeMap& map,
                                         std::uint64_t operandLimit = UINT64_MAX);

// How many instructions' operands the check on loading reads.
inline constexpr std::uint64_t kLoadCheckInstructions = 1u << 14;

// "function 3, row 12: LOADK's Bx: constant k7 does not exist: the function has 3 constants".
std::string DescribeMisfit(const CodeMisfit& misfit);

}  // namespace veskor::textform
