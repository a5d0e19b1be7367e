// Number constants: their raw bytes, in the chunk's width and byte order, to and from a value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

// The value of a number constant: a double for a width of 8, a float widened for 4; nothing
// for another width.
std::optional<double> NumberValue(const NumberBytes& number, const ChunkHeader& header);

// The value's bytes in the chunk's width (8, or 4 narrowed to a float) and byte order; all
// zero for another width.
NumberBytes EncodeNumber(double value, const ChunkHeader& header);

// A number typed into an editor, read as "%lf" reads it: blanks, an optional sign, the number;
// a text that is no number reads as 0.
double ReadNumberText(std::string_view text);

// A number typed where only a number may stand (`set --constant`): blanks around it, an optional
// sign, then a decimal number with an optional exponent ("12", "-0.5", "1e3"), "0x" and hex
// digits with an optional point and binary exponent ("0x10", "0x1.8p3"), "inf", "infinity" or
// "nan", in any case; nothing for any other text, and for a decimal too large for a double.
std::optional<double> ParseNumberText(std::string_view text);

// The value as printf's "%g" writes it in the C locale (six significant digits, trailing
// zeros dropped), without printf's cost: listings format hundreds of thousands.
std::size_t FormatNumber(double value, char* text, std::size_t capacity);

// The value's exact decimal digits when it is a whole number or has at most four binary digits
// after the point (0.5, 2.25) and at most `maxDigits` significant digits: such a text reads back
// to the same value and is what both "%g" (for up to six digits) and the shortest form write.
// Nothing (0) otherwise; `capacity` must hold at least 32 bytes.
std::size_t FormatShortDecimal(double value, int maxDigits, char* text, std::size_t capacity);

}  // namespace veskor::chunk
