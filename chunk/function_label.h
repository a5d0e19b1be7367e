// The label of a function in the tree, composed from how its parent stores the closure.
#pragma once

#include <cstdint>
#include <vector>

#include "chunk/model.h"

namespace veskor::chunk {

// A label is composed in 256 bytes: at most 255 bytes of text and a terminating zero.
inline constexpr std::size_t kMaxLabelBytes = 255;

// Shown in place of a reference that is not a string (or local name) with text.
inline constexpr const char* kUnknownReferenceText = "Unknown";

// The label of child `childIndex` of `parent`, from the parent's binding, constants and locals,
// as bytes of the chunk's code page. A longer text is cut to kMaxLabelBytes without splitting a
// character of `codePage`.
ByteString ComposeFunctionLabel(const FunctionProto& parent, std::uint32_t childIndex,
                                std::uint32_t codePage);

// One entry per prototype in pre-order: the main function first, then each function followed by
// all of its descendants before its next sibling.
struct FunctionListEntry {
  const FunctionProto* proto = nullptr;
  unsigned depth = 0;
  ByteString label;  // empty for the main function, whose label is a fixed text of the program
};

std::vector<FunctionListEntry> ListFunctions(const FunctionProto& root, std::uint32_t codePage);

}  // namespace veskor::chunk
