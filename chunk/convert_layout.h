// A chunk in another layout: byte order, the widths of int and size_t, and of numbers. The
// model holds every count and length as a 32-bit value, so only numbers can fail to convert.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

// "le32", "le64", "be32" or "be64" (byte order and size_t), optionally followed by ",int8" and
// ",number4"; nothing for anything else.
std::optional<ChunkLayout> ParseLayoutName(std::string_view text);

// Rewrites the header's layout bytes and every number constant for `target`; the chunk is then
// written in it. An 8-byte number becomes 4 bytes only when it survives exactly: otherwise
// nothing changes and the result names the first constant that does not ("function 2
// constant 5: 0.1 has no exact 4-byte form").
std::optional<std::string> ConvertLayout(Chunk& chunk, const ChunkLayout& target);

}  // namespace veskor::chunk
