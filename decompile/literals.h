// Literals and names as Lua 5.1's lexer reads them back: a number to the same bits, a string to
// the same bytes, a name only when it is one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::decompile {

// How a string constant is written: with the chunk's own bytes (the output is then in the
// chunk's code page, as the game's source was), or decoded in the display code page for reading.
enum class StringForm { ChunkBytes, Utf8 };

// What a number constant's literal is.
enum class NumberLiteral {
  Plain,     // digits, maybe with an exponent
  Negative,  // starts with a minus: reads as the unary minus of a numeral, folded
  NaN,       // no literal reads back to it: the text is an expression and a comment
};

// The literal of a number constant; every number of the chunk is written through this function.
NumberLiteral AppendNumberLiteral(std::string& out, const chunk::NumberBytes& number,
                                  const chunk::ChunkHeader& header);

// A string constant's bytes (without the terminating zero) between double quotes.
void AppendStringLiteral(std::string& out, std::string_view bytes, StringForm form, std::uint32_t codePage);

bool IsKeyword(std::string_view name);
// A name of ASCII letters, digits and underscores that does not start with a digit and is no
// keyword: what the lexer reads as a name in any locale.
bool IsName(std::string_view text);

// Stored bytes without their terminating zero.
inline std::string_view WithoutTerminator(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return bytes;
}

}  // namespace veskor::decompile
