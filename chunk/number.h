// Number constants: their raw bytes, in the chunk's width, byte order and kind, to and from a
// value and a text. Every formatting and parsing of a number constant goes through here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

// What a chunk's numbers are: Lua built with integer numbers writes integral 1 and stores
// signed integers of sizeOfNumber bytes.
enum class NumberKind { Double, Float, Integer };

// The kind the header gives every number; nothing for a width other than 4 or 8.
std::optional<NumberKind> NumberKindOf(const ChunkHeader& header);

// "8-byte integer", "double", "float" (or "6-byte number"): for messages.
std::string DescribeNumberKind(const ChunkHeader& header);

// A number constant's value in its kind.
struct Number {
  NumberKind kind = NumberKind::Double;
  double real = 0;           // Double and Float
  std::int64_t integer = 0;  // Integer

  static Number Real(double value) { return {NumberKind::Double, value, 0}; }
  static Number Integral(std::int64_t value) { return {NumberKind::Integer, 0, value}; }
  bool integral() const { return kind == NumberKind::Integer; }
};

std::optional<Number> DecodeNumber(const NumberBytes& number, const ChunkHeader& header);

// The value's bytes in the header's kind when that kind holds it exactly (the same bits come
// back, so -0 stays and an integer of 2^53 + 1 is no double); else nothing, with `problem`
// naming the value and what it does not fit ("5000000000 does not fit a 4-byte integer").
std::optional<NumberBytes> EncodeExactNumber(const Number& value, const ChunkHeader& header,
                                             std::string* problem = nullptr);

// The text a listing shows: a real as "%g" writes it, an integer with all its digits. Nothing
// (0) for a width other than 4 or 8; `capacity` must hold at least 40 bytes.
std::size_t FormatNumberConstant(const NumberBytes& number, const ChunkHeader& header, char* text,
                                 std::size_t capacity);

// A text that reads back to the same bits: a real's shortest decimal form, an integer's digits.
// Nothing (0) for a NaN or a width other than 4 or 8; `capacity` must hold at least 40 bytes.
std::size_t FormatExactNumber(const NumberBytes& number, const ChunkHeader& header, char* text,
                              std::size_t capacity);

enum class NumberTextRule {
  // As an editor reads: a real as "%lf" does, text that is no number being 0 (a float takes
  // the nearest value).
  Lenient,
  // As the text form reads: the whole text is the number (decimal, 0x hex, inf, nan), and it
  // must have an exact form in the chunk's kind.
  Exact,
};

// A number typed by a user, in the header's kind. An integer is always read whole: a text that
// is not a whole number, or one that does not fit, is refused with `problem` naming it.
std::optional<NumberBytes> ParseNumberText(std::string_view text, const ChunkHeader& header,
                                           NumberTextRule rule, std::string* problem = nullptr);

// The number's bytes in another header's kind, width and byte order, when it survives exactly.
std::optional<NumberBytes> ConvertNumber(const NumberBytes& number, const ChunkHeader& from,
                                         const ChunkHeader& to, std::string* problem = nullptr);

// The helpers below work on real values only; the functions above choose among them.

// The value of a real number constant: a double for a width of 8, a float widened for 4;
// nothing for another width and for an integer chunk.
std::optional<double> NumberValue(const NumberBytes& number, const ChunkHeader& header);

// A real value's bytes in the chunk's width (8, or 4 narrowed to a float) and byte order; all
// zero for another width and for an integer chunk.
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
