// The texts the header and function head pages show, as plain functions over the model.
#pragma once

#include <array>
#include <string>

#include "chunk/model.h"

namespace veskor::views {

// "0x%02X": "0x" and at least two upper-case digits.
std::string HexByteText(std::uint8_t value);

// Controls 1005-1012 of the header page: version through integral, in file order.
std::array<std::string, 8> HeaderFieldTexts(const chunk::ChunkHeader& header);

// Controls 1004-1016 of the function head page: the source name, then the twelve numbers in
// unsigned decimal or in hexadecimal ("0x%08X" for 32-bit fields, "0x%02X" for bytes).
std::array<std::string, 13> FunctionHeadTexts(const chunk::FunctionProto& proto, bool hexMode);

}  // namespace veskor::views
