// Function names by data flow: each child is named by what its parent's code does with the
// register that the child's CLOSURE writes (stored into a global, a table field, an upvalue or a
// local), and a table by where its own register comes from or goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "chunk/function_label.h"
#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::analysis {

// One label per child of `parent` (its code read under `map`), as bytes of the chunk: "name" for a global, local or
// upvalue, "a.b:c" for a field (the table's path joined by '.'), "Unknown:key" for a field of a
// table with no name, and "Unknown Function" when nothing names the child. Labels longer than
// chunk::kMaxLabelBytes are cut without splitting a character of `codePage`.
std::vector<chunk::ByteString> NameChildren(const chunk::FunctionProto& parent, std::uint32_t codePage,
                                            const instructions::OpcodeMap& map);

enum class Naming {
  DataFlow,       // NameChildren
  LineHeuristic,  // the closure bindings found from line numbers and instruction patterns (made
                  // under the chunk's map: instructions::RebindClosureNames)
  None,           // no labels: the pre-order list alone, for what shows no names
};

// Visits every prototype in pre-order with its depth and label (empty for the main function) until
// `visit` returns false. Only the labels of the functions on the way down are held, packed, so a
// chunk of many functions costs far less memory than ListFunctions' list.
void ForEachFunction(const chunk::FunctionProto& root, std::uint32_t codePage, Naming naming,
                     const instructions::OpcodeMap& map,
                     const std::function<bool(const chunk::FunctionProto&, unsigned depth, std::string_view label)>& visit);

// Every prototype in pre-order, labelled by `naming` (see chunk::ListFunctions).
std::vector<chunk::FunctionListEntry> ListFunctions(const chunk::FunctionProto& root,
                                                    std::uint32_t codePage, Naming naming,
                                                    const instructions::OpcodeMap& map);

}  // namespace veskor::analysis
