// Which string constants a function's code uses only as names (global names, keys of table
// fields and methods) and which as text (passed, returned, stored as a value, concatenated,
// compared): translating a name breaks the code, so only text is offered for translation.
#pragma once

#include <cstdint>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::analysis {

enum class StringUse : std::uint8_t {
  Unused,  // no instruction reads it (or the constant is no string)
  Name,    // every use is a global's name or a constant key of GETTABLE, SETTABLE or SELF
  Text,    // at least one use takes it as a value
};

// One answer per constant of `proto` (not its children). A constant loaded into a register is
// followed through the code, jumps and copies included, to every instruction that reads it; where
// that cannot be told within the scan's bounds, the answer is Text.
std::vector<StringUse> FindStringUses(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map);

}  // namespace veskor::analysis
