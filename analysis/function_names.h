// Function names by data flow: each child is named by what its parent's code does with the
// register that the child's CLOSURE writes (stored into a global, a table field, an upvalue or a
// local), and a table by where its own register comes from or goes.
#pragma once

#include <cstdint>
#include <vector>

#include "chunk/function_label.h"
#include "chunk/model.h"

namespace veskor::analysis {

// One label per child of `parent`, as bytes of the chunk: "name" for a global, local or
// upvalue, "a.b:c" for a field (the table's path joined by '.'), "Unknown:key" for a field of a
// table with no name, and "Unknown Function" when nothing names the child. Labels longer than
// chunk::kMaxLabelBytes are cut without splitting a character of `codePage`.
std::vector<chunk::ByteString> NameChildren(const chunk::FunctionProto& parent, std::uint32_t codePage);

enum class Naming {
  DataFlow,       // NameChildren
  LineHeuristic,  // the closure bindings found from line numbers and instruction patterns
};

// Every prototype in pre-order, labelled by `naming` (see chunk::ListFunctions).
std::vector<chunk::FunctionListEntry> ListFunctions(const chunk::FunctionProto& root,
                                                    std::uint32_t codePage, Naming naming);

}  // namespace veskor::analysis
