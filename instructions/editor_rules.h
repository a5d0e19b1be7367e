// How the window's instruction editor reads what a user types: numbers the way GetDlgItemInt
// and wcstoul read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "instructions/opcodes.h"

namespace veskor::instructions {

// GetDlgItemInt: blanks, for a signed number a '-', then decimal digits up to the first other
// character; nothing when there are none or the number does not fit 32 bits.
std::optional<std::uint32_t> ParseDialogInt(std::u16string_view text, bool isSigned);

// An operand as the instruction editor reads it: a signed GetDlgItemInt, 0 for anything else.
std::int32_t ReadOperand(std::u16string_view text);

// A code word as wcstoul reads base 16: leading blanks, an optional sign, an optional "0x",
// the hexadecimal digits up to the first other character; none give 0, too many 0xFFFFFFFF.
std::uint32_t ReadHexCode(std::u16string_view text);

}  // namespace veskor::instructions
