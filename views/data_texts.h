// The texts of the data page's rows and the readings of its editors, as plain functions.
#pragma once

#include <QString>
#include <optional>

#include "chunk/model.h"

namespace veskor::views {

// "LUA_TNIL", "LUA_TBOOLEAN", "LUA_TNUMBER", "LUA_TSTRING", or empty for another tag.
QString ConstantTypeText(std::uint8_t tag);

// Whether the page can show and write back numbers of the chunk's width (4 or 8 bytes).
bool HasNumberText(const chunk::ChunkHeader& header);

// "%g" of the number in the chunk's width and byte order; for another width, the raw bytes in
// hexadecimal.
QString NumberText(const chunk::NumberBytes& number, const chunk::ChunkHeader& header);

// "True" for 1, "False" for anything else.
QString BooleanText(std::uint8_t value);

// Bytes up to the first zero byte, from the ANSI code page; empty when there are none or
// they do not decode.
QString StoredText(std::string_view held);

// A number read the way strtod reads one: leading blanks, an optional sign, digits, an
// optional point and fraction, an optional exponent, up to the first character that does not
// fit; no number gives 0.
double ReadNumberText(const QString& text);

// The text in the ANSI code page with its terminating zero; nothing when a character has no
// form there.
std::optional<chunk::ByteString> StoredBytes(const QString& text);

}  // namespace veskor::views
