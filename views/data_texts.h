// The texts of the data page's rows and the readings of its editors, as plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::views {

// "LUA_TNIL", "LUA_TBOOLEAN", "LUA_TNUMBER", "LUA_TSTRING", or empty for another tag.
std::string ConstantTypeText(std::uint8_t tag);

// Whether the page can show and write back numbers of the chunk's width (4 or 8 bytes).
bool HasNumberText(const chunk::ChunkHeader& header);

// "%g" of a real number, all digits of an integer, in the chunk's width and byte order; for
// another width, the raw bytes in hexadecimal.
std::string NumberText(const chunk::NumberBytes& number, const chunk::ChunkHeader& header);

// "True" for 1, "False" for anything else.
std::string BooleanText(std::uint8_t value);

// Bytes up to the first zero byte, from the ANSI code page; empty when there are none or
// they do not decode.
std::string StoredText(std::string_view held);

// A number's bytes in the chunk's kind. A real is read the way strtod reads one: leading blanks,
// an optional sign, digits, an optional point and fraction, an optional exponent, up to the
// first character that does not fit; no number gives 0. An integer is read whole; one that is
// not a whole number or does not fit gives nothing and `problem` names it.
std::optional<chunk::NumberBytes> ReadNumberText(std::string_view text, const chunk::ChunkHeader& header,
                                                 std::string* problem = nullptr);

// The text in the ANSI code page with its terminating zero; nothing when a character has no
// form there.
std::optional<chunk::ByteString> StoredBytes(std::string_view text);

// UTF-8 text as UTF-16 for the core's readers; empty when it is not UTF-8.
std::u16string Utf16Text(std::string_view text);

}  // namespace veskor::views
