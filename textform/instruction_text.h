// One instruction as a user types it for `set`: a code word, the listing's form or the text
// form's. Each operand is read strictly and must fit its field; what it names is left to
// CheckInstruction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instructions/opcodes.h"

namespace veskor::textform {

struct TypedInstruction {
  std::optional<std::uint32_t> word;
  std::string problem;  // why there is none
};

// Reads, for the instruction at `pc`:
// - a code word: "0x" and 1 to 8 hex digits;
// - the listing's form, the mnemonic and every field of its mode after commas: "LOADK,0,1",
//   "MOVE,1,2,0", "JMP,0,-1";
// - the text form's, as disasm writes it: "LOADK 0, k1", "JMP L12" (a jump to row 12), either
//   the short form's operands or every field of the mode; a comment after ';' is left out.
// Mnemonics in any case; numbers in decimal.
// The opcode is written in `map`'s numbering; one the map gives no number is refused.
TypedInstruction ReadInstruction(std::string_view text, std::uint32_t pc, const instructions::OpcodeMap& map);

}  // namespace veskor::textform
