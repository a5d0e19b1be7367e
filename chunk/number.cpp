/*
 * Turns the raw bytes of a chunk's number constants into values and texts, and typed text back
 * into bytes, by the width, integer flag and byte order of the chunk's header. Reading goes from
 * bytes through DecodeNumber to a formatter that gives either six significant digits or a text
 * that reads back to the same value. Writing parses the text and encodes it, refusing what has no
 * exact form unless the lenient rule applies. No state is shared: bytes mean something only
 * together with their header, so moving them to a chunk of another layout takes ConvertNumber.
 */
#include "chunk/number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace veskor::chunk {
namespace {

bool SwapsBytes(const ChunkHeader& header) {
  return LayoutOf(header).bigEndian != (std::endian::native == std::endian::big);
}

// Only the value 1 means integers; with another flag value the numbers are read as floating point.
bool IsIntegral(const ChunkHeader& header) { return header.integral == 1; }

// Comparing bits instead of using == tells -0 from 0 and lets a NaN equal itself, which a
// round-trip test needs.
bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

std::string IntegerText(std::int64_t value) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string RealText(double value) {
  char text[40];
  return std::string(text, FormatNumber(value, text, sizeof text));
}

std::string ValueText(const Number& value) {
  return value.integral() ? IntegerText(value.integer) : RealText(value.real);
}

// `problem` may be null when the caller wants no reason. Callers return their own empty result
// after this.
bool Refuse(std::string* problem, const std::string& text) {
  if (problem != nullptr) *problem = text;
  return false;
}

// The smallest and largest integer of a width.
std::int64_t IntegerMin(std::size_t width) {
  return width == 4 ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int64_t>::min();
}
std::int64_t IntegerMax(std::size_t width) {
  return width == 4 ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int64_t>::max();
}

// Shifting makes the result independent of the machine's byte order: 258 in 4 bytes is 02 01 00 00
// little-endian and 00 00 01 02 big-endian. The width must be 4 or 8, which callers establish
// through NumberKindOf; bytes past the width stay zero.
NumberBytes IntegerBytes(std::int64_t value, const ChunkHeader& header) {
  NumberBytes bytes{};
  const std::size_t width = header.sizeOfNumber;
  const auto bits = static_cast<std::uint64_t>(value);
  const bool bigEndian = LayoutOf(header).bigEndian;
  for (std::size_t b = 0; b < width; ++b) {
    bytes[b] = static_cast<std::uint8_t>(bits >> (8 * (bigEndian ? width - 1 - b : b)));
  }
  return bytes;
}

std::int64_t IntegerOf(const NumberBytes& bytes, const ChunkHeader& header) {
  const std::size_t width = header.sizeOfNumber;
  const bool bigEndian = LayoutOf(header).bigEndian;
  std::uint64_t bits = 0;
  for (std::size_t b = 0; b < width; ++b) {
    bits |= std::uint64_t{bytes[b]} << (8 * (bigEndian ? width - 1 - b : b));
  }
  // Going through the 32-bit types extends the sign: four FF bytes are -1, not 4294967295.
  if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
  return static_cast<std::int64_t>(bits);
}

// The integer a real value is, when it is a whole number that fits `width` bytes.
std::optional<std::int64_t> WholeValue(double value, std::size_t width) {
  // 2^63 is exact as a double; every double below it in magnitude converts without overflow.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0) || std::trunc(value) != value) {
    // NaN fails both comparisons and infinity one of them, so neither reaches the cast below,
    // which is undefined for values outside the 64-bit range.
    return std::nullopt;
  }
  const auto whole = static_cast<std::int64_t>(value);
  if (whole < IntegerMin(width) || whole > IntegerMax(width)) return std::nullopt;
  return whole;
}

// "an 8-byte integer", "a 4-byte integer".
const char* Article(std::size_t width) { return width == 8 ? "an " : "a "; }

const char* Blanks() { return " \t\n\v\f\r"; }

std::string_view Trimmed(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(Blanks());
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(Blanks()) + 1 - begin);
}

// An integer typed as text: its digits, or a real text whose value is whole ("1e3", "5.0").
std::optional<NumberBytes> ParseIntegerText(std::string_view text, const ChunkHeader& header,
                                            NumberTextRule rule, std::string* problem) {
  const std::size_t width = header.sizeOfNumber;
  const std::string_view whole = Trimmed(text);
  const std::string kind = DescribeNumberKind(header);
  std::string_view digits = whole;
  // std::from_chars takes no leading plus, so it is dropped here. "+-5" keeps its plus and is
  // therefore refused instead of being read as -5.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits are tried as an integer first because a double would lose some: 9007199254740993 (2^53
  // + 1) would become 9007199254740992. Text not consumed to its end, such as "1e3" or "0x10",
  // goes on to the real parser, which gives 1000 and 16.
  if (!digits.empty() && end == digits.data() + digits.size()) {
    // On overflow from_chars still moves past all the digits, so a number too long for 64 bits is
    // reported here as not fitting and is not tried again as a real.
    if (error == std::errc::result_out_of_range || (error == std::errc() && (value < IntegerMin(width) || value > IntegerMax(width)))) {
      Refuse(problem, std::string(whole) + " does not fit " + Article(width) + kind);
      return std::nullopt;
    }
    if (error == std::errc()) return IntegerBytes(value, header);
  }
  const auto real = ParseNumberText(whole);
  if (!real) {
    // No number at all reads as 0, as the editors read it.
    if (rule == NumberTextRule::Lenient && whole.find_first_of("0123456789") == std::string_view::npos) {
      return IntegerBytes(0, header);
    }
    Refuse(problem, "expected a whole number, found \"" + std::string(whole) + "\"");
    return std::nullopt;
  }
  if (const auto fits = WholeValue(*real, width)) return IntegerBytes(*fits, header);
  // Two reasons lead here: a whole value outside the width, such as 1e10 for 4 bytes, or one that
  // is not whole, which includes infinity and NaN. The message tells them apart.
  if (std::isfinite(*real) && std::trunc(*real) == *real) {
    Refuse(problem, std::string(whole) + " does not fit " + Article(width) + kind);
  } else {
    Refuse(problem, std::string(whole) + " is not a whole number (the chunk's numbers are " + kind + "s)");
  }
  return std::nullopt;
}

}  // namespace

// An empty result means a width other than 4 or 8; the other functions depend on this check before
// they index or copy by the width.
std::optional<NumberKind> NumberKindOf(const ChunkHeader& header) {
  if (header.sizeOfNumber != 4 && header.sizeOfNumber != 8) return std::nullopt;
  if (IsIntegral(header)) return NumberKind::Integer;
  return header.sizeOfNumber == 8 ? NumberKind::Double : NumberKind::Float;
}

std::string DescribeNumberKind(const ChunkHeader& header) {
  const auto kind = NumberKindOf(header);
  if (!kind) return std::to_string(header.sizeOfNumber) + "-byte number";
  switch (*kind) {
    case NumberKind::Double:
      return "double";
    case NumberKind::Float:
      return "float";
    case NumberKind::Integer:
      break;
  }
  return std::to_string(header.sizeOfNumber) + "-byte integer";
}

std::optional<Number> DecodeNumber(const NumberBytes& number, const ChunkHeader& header) {
  const auto kind = NumberKindOf(header);
  if (!kind) return std::nullopt;
  if (*kind == NumberKind::Integer) return Number::Integral(IntegerOf(number, header));
  // NumberValue can be dereferenced because the width is 4 or 8 and the kind is not an integer
  // here, the two cases in which it returns nothing. A float is widened to double without loss.
  return Number{*kind, *NumberValue(number, header), 0};
}

// Never rounds: either the bytes hold precisely `value`, or the result is empty and `problem` says
// why. For an integer chunk the value must be whole and in range; for a floating one it must
// survive being encoded and read back.
std::optional<NumberBytes> EncodeExactNumber(const Number& value, const ChunkHeader& header, std::string* problem) {
  const auto kind = NumberKindOf(header);
  if (!kind) {
    Refuse(problem, "numbers of " + std::to_string(header.sizeOfNumber) + " bytes cannot be written");
    return std::nullopt;
  }
  const std::size_t width = header.sizeOfNumber;
  if (*kind == NumberKind::Integer) {
    if (value.integral()) {
      if (value.integer >= IntegerMin(width) && value.integer <= IntegerMax(width)) return IntegerBytes(value.integer, header);
    } else if (const auto whole = WholeValue(value.real, width)) {
      return IntegerBytes(*whole, header);
    } else if (!std::isfinite(value.real) || std::trunc(value.real) != value.real) {
      Refuse(problem, ValueText(value) + " is not a whole number, as " + Article(width) + DescribeNumberKind(header) + " must be");
      return std::nullopt;
    }
    // Reached by an integer outside the width and by a whole real outside it; reals with a
    // fraction have returned above.
    Refuse(problem, ValueText(value) + " does not fit " + Article(width) + DescribeNumberKind(header));
    return std::nullopt;
  }
  double real = value.real;
  if (value.integral()) {
    real = static_cast<double>(value.integer);
    // The conversion to double may round, so it is undone and compared: 2^53 + 1 comes back as
    // 2^53 and is refused. The bound is tested first because the largest 64-bit integer rounds up
    // to 2^63, which cannot be cast back.
    if (!(real < 9223372036854775808.0) || static_cast<std::int64_t>(real) != value.integer) {
      Refuse(problem, ValueText(value) + " has no exact " + std::to_string(width) + "-byte form");
      return std::nullopt;
    }
  }
  const NumberBytes bytes = EncodeNumber(real, header);
  // In a 4-byte chunk 0.5 reads back unchanged, while 0.1 and 16777217 come back as other doubles
  // and are refused.
  if (!SameBits(*NumberValue(bytes, header), real)) {
    Refuse(problem, ValueText(value) + " has no exact " + std::to_string(width) + "-byte form");
    return std::nullopt;
  }
  return bytes;
}

// Returns the length written, without a terminating zero, or 0 for an unreadable width or a buffer
// under 40 bytes. Reals get six significant digits, so this text may not read back to the same
// value; FormatExactNumber is for that.
std::size_t FormatNumberConstant(const NumberBytes& number, const ChunkHeader& header, char* text, std::size_t capacity) {
  const auto value = DecodeNumber(number, header);
  if (!value || capacity < 40) return 0;
  if (value->integral()) return static_cast<std::size_t>(std::to_chars(text, text + capacity, value->integer).ptr - text);
  return FormatNumber(value->real, text, capacity);
}

std::size_t FormatExactNumber(const NumberBytes& number, const ChunkHeader& header, char* text, std::size_t capacity) {
  const auto value = DecodeNumber(number, header);
  if (!value || capacity < 40) return 0;
  if (value->integral()) return static_cast<std::size_t>(std::to_chars(text, text + capacity, value->integer).ptr - text);
  // A NaN gives 0, as its text would not carry its bits.
  if (std::isnan(value->real)) return 0;
  // Plain digits are preferred where they are exact: 100000 stays "100000", where the shortest
  // form would be "1e+05". Values with more than 17 significant digits, with a fraction finer than
  // sixteenths, from 1e15 up in magnitude, or equal to -0 fall through.
  if (const std::size_t length = FormatShortDecimal(value->real, 17, text, capacity)) return length;
  // The shortest text that reads back to the value: of a float widened, the double's.
  return static_cast<std::size_t>(std::to_chars(text, text + capacity, value->real).ptr - text);
}

std::optional<NumberBytes> ParseNumberText(std::string_view text, const ChunkHeader& header, NumberTextRule rule,
                                           std::string* problem) {
  const auto kind = NumberKindOf(header);
  if (!kind) {
    Refuse(problem, "numbers of " + std::to_string(header.sizeOfNumber) + " bytes cannot be edited");
    return std::nullopt;
  }
  if (*kind == NumberKind::Integer) return ParseIntegerText(text, header, rule, problem);
  // The lenient rule accepts rounding: "0.1" in a 4-byte chunk is stored as the nearest float,
  // where the strict path below refuses it.
  if (rule == NumberTextRule::Lenient) return EncodeNumber(ReadNumberText(text), header);
  const auto value = ParseNumberText(text);
  if (!value) {
    Refuse(problem, "expected a number (such as 12, -0.5, 1e+300, inf or bits 0x...), found \"" + std::string(text) + "\"");
    return std::nullopt;
  }
  // A NaN is encoded directly, without the bit comparison that EncodeExactNumber makes.
  if (std::isnan(*value)) return EncodeNumber(*value, header);
  std::string refused;
  // The reason put in `refused` is dropped, since the message below quotes the text as typed
  // instead of the value formatted to six digits.
  if (auto bytes = EncodeExactNumber(Number::Real(*value), header, &refused)) return bytes;
  Refuse(problem, "expected a number with an exact " + std::to_string(header.sizeOfNumber) + "-byte form, found " +
                      std::string(text));
  return std::nullopt;
}

// Goes through the value and not the bytes, so width, byte order and kind may all differ: a 4-byte
// integer 7 becomes the double 7.0, while 0.5 going to an integer chunk is refused.
std::optional<NumberBytes> ConvertNumber(const NumberBytes& number, const ChunkHeader& from, const ChunkHeader& to,
                                         std::string* problem) {
  const auto value = DecodeNumber(number, from);
  if (!value) {
    Refuse(problem, "a number of " + std::to_string(from.sizeOfNumber) + " bytes cannot be read");
    return std::nullopt;
  }
  return EncodeExactNumber(*value, to, problem);
}

std::optional<double> NumberValue(const NumberBytes& number, const ChunkHeader& header) {
  const std::size_t width = header.sizeOfNumber;
  if ((width != 4 && width != 8) || IsIntegral(header)) return std::nullopt;
  std::uint8_t bytes[8];
  std::memcpy(bytes, number.data(), width);
  // Only the first `width` bytes are turned around; reversing all eight would move a float's bytes
  // out of the part that is copied below.
  if (SwapsBytes(header)) std::reverse(bytes, bytes + width);
  if (width == 8) {
    double value = 0;
    std::memcpy(&value, bytes, 8);
    return value;
  }
  float single = 0;
  std::memcpy(&single, bytes, 4);
  return single;
}

// Rounds to the nearest float in a 4-byte chunk, and returns all zero bytes for an integer chunk
// or another width, so callers test the kind first or compare the result.
NumberBytes EncodeNumber(double value, const ChunkHeader& header) {
  NumberBytes bytes{};
  const std::size_t width = header.sizeOfNumber;
  if (IsIntegral(header)) return bytes;
  if (width == 8) {
    std::memcpy(bytes.data(), &value, 8);
  } else if (width == 4) {
    const auto single = static_cast<float>(value);
    std::memcpy(bytes.data(), &single, 4);
  } else {
    return bytes;
  }
  if (SwapsBytes(header)) std::reverse(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(width));
  return bytes;
}

// Reads the number at the start of the text and ignores what follows: "12abc" is 12, and text that
// starts with no number is 0. Hexadecimal is not known here, so "0x10" stops at the x and gives 0,
// unlike in ParseNumberText.
double ReadNumberText(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
  if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-') ++begin;
  double value = 0;
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  return result.ec == std::errc() || result.ec == std::errc::result_out_of_range ? value : 0.0;
}

// The whole text apart from surrounding blanks must be one number, so "12abc" is refused. A sign
// may stand before hexadecimal digits too: "-0x10" is -16.
std::optional<double> ParseNumberText(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // from_chars reads no sign of its own here, and hex digits only without their "0x".
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  // The sign is already taken, but from_chars would accept a minus of its own; without this test
  // "--5" would read as 5 and "0x-5" as -5.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                            hex ? std::chars_format::hex : std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Negating the double, not an integer, keeps the sign of "-0".
  return negative ? -value : value;
}

// Writes the value in plain digits when it is a whole number of sixteenths, else returns 0 so that
// the caller takes another path. For 12.375 the scaled value is 198: 198 / 16 is 12, the remainder
// 6 * 625 is 3750, and dropping the end zero gives "12.375".
std::size_t FormatShortDecimal(double value, int maxDigits, char* text, std::size_t capacity) {
  // Written as a negated range so that NaN is turned away too. The bound also keeps the scaled
  // value below 1.6e16, well inside long long.
  if (capacity < 32 || !(value > -1e15 && value < 1e15)) return 0;
  const double scaled = value * 16;  // exact: a power of two
  const auto sixteenths = static_cast<long long>(scaled);
  // A finer fraction is cut by the cast and so differs: 0.1 scales to 1.6, which becomes 1.
  if (static_cast<double>(sixteenths) != scaled) return 0;
  if (sixteenths == 0) {
    if (std::signbit(value)) return 0;  // -0: the general path writes its sign
    text[0] = '0';
    return 1;
  }
  const bool negative = sixteenths < 0;
  const unsigned long long magnitude = static_cast<unsigned long long>(negative ? -sixteenths : sixteenths);
  const unsigned long long whole = magnitude / 16;
  // The fraction in ten-thousandths: k/16 = k * 625 / 10000, exactly.
  unsigned long long fraction = (magnitude % 16) * 625;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, whole).ptr;
  // The 0 before the point is written but is not a significant digit, so it does not count towards
  // maxDigits.
  const int wholeDigits = whole == 0 ? 0 : static_cast<int>(end - digits);
  int fractionDigits = 0;
  char fractionText[4];
  if (fraction != 0) {
    // Filling from the right keeps the leading zeros: 1/16 is 625 ten-thousandths and becomes
    // "0625".
    for (int i = 3; i >= 0; --i, fraction /= 10) fractionText[i] = static_cast<char>('0' + fraction % 10);
    fractionDigits = 4;
    while (fractionText[fractionDigits - 1] == '0') --fractionDigits;
  }
  // Leading zeros of a fraction below 1 are not significant.
  int leading = 0;
  if (whole == 0) {
    while (leading < fractionDigits && fractionText[leading] == '0') ++leading;
  }
  if (wholeDigits + fractionDigits - leading > maxDigits) return 0;
  std::size_t length = 0;
  if (negative) text[length++] = '-';
  std::memcpy(text + length, digits, static_cast<std::size_t>(end - digits));
  length += static_cast<std::size_t>(end - digits);
  if (fractionDigits > 0) {
    text[length++] = '.';
    std::memcpy(text + length, fractionText, static_cast<std::size_t>(fractionDigits));
    length += static_cast<std::size_t>(fractionDigits);
  }
  return length;
}

namespace {

// "%g" of a value that is a whole number or has at most four binary digits after the point,
// below 1e15: its exact decimal digits are rounded to six, ties to even as printf rounds them.
std::size_t FormatSixteenthsAsG(double value, char* text, std::size_t capacity) {
  if (capacity < 32 || !(value > -1e15 && value < 1e15)) return 0;
  const double scaled = value * 16;  // exact: a power of two
  const auto sixteenths = static_cast<long long>(scaled);
  // Zero is left to the general path, which writes the sign of -0.
  if (static_cast<double>(sixteenths) != scaled || sixteenths == 0) return 0;
  const bool negative = sixteenths < 0;
  // The value in ten-thousandths, exactly: k/16 = k * 625 / 10000, and below 1.6e16 * 625 < 2^64.
  const unsigned long long tenThousandths =
      static_cast<unsigned long long>(negative ? -sixteenths : sixteenths) * 625;
  char digits[24];
  const int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, tenThousandths).ptr - digits);
  // The last four digits are the fraction: 12.375 is 123750, six digits, so its exponent is 1;
  // 0.0625 is 625, three digits, so it is -2.
  int exponent = length - 1 - 4;  // of the first significant digit
  unsigned long long kept = tenThousandths;
  // 1234567.5 is 12345675000: the scale is 100000, 123456 is kept and the rest 75000 is over half,
  // giving 123457 and "1.23457e+06". On a tie the even digit wins: 100000.5 gives 100000, and
  // 100001.5 gives 100002.
  if (length > 6) {
    unsigned long long scale = 1;
    for (int i = 6; i < length; ++i) scale *= 10;
    kept = tenThousandths / scale;
    const unsigned long long rest = tenThousandths % scale;
    const unsigned long long half = scale / 2;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    // Rounding up can add a seventh digit: 999999.5 becomes 1000000, which is put back to six
    // digits with the exponent raised, so it is written "1e+06".
    if (kept == 1000000) {
      kept = 100000;
      ++exponent;
    }
  }
  char significant[8];
  int count = static_cast<int>(std::to_chars(significant, significant + sizeof significant, kept).ptr - significant);
  while (count > 1 && significant[count - 1] == '0') --count;
  std::size_t at = 0;
  if (negative) text[at++] = '-';
  if (exponent >= 6) {  // exponent >= -4 always: the value is at least 1/16
    text[at++] = significant[0];
    if (count > 1) {
      text[at++] = '.';
      for (int i = 1; i < count; ++i) text[at++] = significant[i];
    }
    text[at++] = 'e';
    text[at++] = '+';
    // As in printf, the exponent has at least two digits, tens and then units: 6 gives "06" and 12
    // gives "12".
    at += static_cast<std::size_t>(std::to_chars(text + at, text + capacity, exponent < 10 ? 0 : exponent / 10).ptr - (text + at));
    if (exponent < 10) text[at - 1] = '0';
    text[at++] = static_cast<char>('0' + exponent % 10);
    return at;
  }
  if (exponent < 0) {
    text[at++] = '0';
    text[at++] = '.';
    // The zeros between the point and the first significant digit: exponent -2 takes one, so
    // 0.0625 is "0." then "0" then "625".
    for (int i = -1; i > exponent; --i) text[at++] = '0';
    for (int i = 0; i < count; ++i) text[at++] = significant[i];
    return at;
  }
  // Trailing zeros were dropped from the significant digits, so whole places beyond them are
  // filled again: 120000 holds just "12" with exponent 5.
  for (int i = 0; i <= exponent; ++i) text[at++] = i < count ? significant[i] : '0';
  if (count > exponent + 1) {
    text[at++] = '.';
    for (int i = exponent + 1; i < count; ++i) text[at++] = significant[i];
  }
  return at;
}

}  // namespace

std::size_t FormatNumber(double value, char* text, std::size_t capacity) {
  // Whole numbers of up to six digits, the most common constants, are their digits.
  if (value > -1e6 && value < 1e6 && capacity >= 32) {
    const auto whole = static_cast<long long>(value);
    // Zero is passed on because -0 compares equal to 0 and would lose its sign here.
    if (static_cast<double>(whole) == value && whole != 0) {
      return static_cast<std::size_t>(std::to_chars(text, text + capacity, whole).ptr - text);
    }
  }
  // Both quick paths must give the same characters as the general path below, which takes whatever
  // they leave: finer fractions, large values, zeros, infinities and NaN.
  if (const std::size_t length = FormatSixteenthsAsG(value, text, capacity)) return length;
  // to_chars with the general format and a precision is defined as printf's %.6g.
  const auto result = std::to_chars(text, text + capacity, value, std::chars_format::general, 6);
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
}

}  // namespace veskor::chunk
