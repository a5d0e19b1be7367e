// Finding how a prototype stores each child's closure (a global, a field of a global table or a
// local), from the instruction patterns the Lua 5.1 compiler emits.
#pragma once

#include "chunk/model.h"

namespace veskor::chunk {

// Fills proto.closureBindings (one per child, already sized by the reader). Scans never read
// beyond codeCount or lineInfoCount.
void BindClosureNames(FunctionProto& proto);

}  // namespace veskor::chunk
