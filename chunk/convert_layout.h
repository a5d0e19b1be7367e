// A chunk in another layout: byte order, the widths of int and size_t, and of numbers. The
// model holds every count and length as a 32-bit value, so only numbers can fail to convert.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

// Which kind a conversion gives the numbers: the chunk's own, reals or integers.
enum class NumberKindChoice { Keep, Real, Integer };

// "le32", "le64", "be32" or "be64" (byte order and size_t), optionally followed by ",int8" and
// ",number4"; nothing for anything else. Given `kind`, ",integer" and ",real" are taken too.
std::optional<ChunkLayout> ParseLayoutName(std::string_view text, NumberKindChoice* kind = nullptr);

// Rewrites the header's layout bytes and every number constant for `target` (and the integral
// byte for `kind`); the chunk is then written in it. A number is converted only when it
// survives exactly: otherwise nothing changes and the result names the first constant that
// does not ("function 2 constant 5: 0.1 has no exact 4-byte form", "... 5000000000 does not
// fit a 4-byte integer").
std::optional<std::string> ConvertLayout(Chunk& chunk, const ChunkLayout& target,
                                         NumberKindChoice kind = NumberKindChoice::Keep);

}  // namespace veskor::chunk
