#include "chunk/number.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace veskor::chunk {
namespace {

bool SwapsBytes(const ChunkHeader& header) {
  return LayoutOf(header).bigEndian != (std::endian::native == std::endian::big);
}

}  // namespace

std::optional<double> NumberValue(const NumberBytes& number, const ChunkHeader& header) {
  const std::size_t width = header.sizeOfNumber;
  if (width != 4 && width != 8) return std::nullopt;
  std::uint8_t bytes[8];
  std::memcpy(bytes, number.data(), width);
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

NumberBytes EncodeNumber(double value, const ChunkHeader& header) {
  NumberBytes bytes{};
  const std::size_t width = header.sizeOfNumber;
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

double ReadNumberText(std::string_view text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
  if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-') ++begin;
  double value = 0;
  const auto result = std::from_chars(begin, end, value, std::chars_format::general);
  return result.ec == std::errc() || result.ec == std::errc::result_out_of_range ? value : 0.0;
}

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
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                            hex ? std::chars_format::hex : std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::size_t FormatShortDecimal(double value, int maxDigits, char* text, std::size_t capacity) {
  if (capacity < 32 || !(value > -1e15 && value < 1e15)) return 0;
  const double scaled = value * 16;  // exact: a power of two
  const auto sixteenths = static_cast<long long>(scaled);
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
  const int wholeDigits = whole == 0 ? 0 : static_cast<int>(end - digits);
  int fractionDigits = 0;
  char fractionText[4];
  if (fraction != 0) {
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
  if (static_cast<double>(sixteenths) != scaled || sixteenths == 0) return 0;
  const bool negative = sixteenths < 0;
  // The value in ten-thousandths, exactly: k/16 = k * 625 / 10000, and below 1.6e16 * 625 < 2^64.
  const unsigned long long tenThousandths =
      static_cast<unsigned long long>(negative ? -sixteenths : sixteenths) * 625;
  char digits[24];
  const int length = static_cast<int>(std::to_chars(digits, digits + sizeof digits, tenThousandths).ptr - digits);
  int exponent = length - 1 - 4;  // of the first significant digit
  unsigned long long kept = tenThousandths;
  if (length > 6) {
    unsigned long long scale = 1;
    for (int i = 6; i < length; ++i) scale *= 10;
    kept = tenThousandths / scale;
    const unsigned long long rest = tenThousandths % scale;
    const unsigned long long half = scale / 2;
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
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
    at += static_cast<std::size_t>(std::to_chars(text + at, text + capacity, exponent < 10 ? 0 : exponent / 10).ptr - (text + at));
    if (exponent < 10) text[at - 1] = '0';
    text[at++] = static_cast<char>('0' + exponent % 10);
    return at;
  }
  if (exponent < 0) {
    text[at++] = '0';
    text[at++] = '.';
    for (int i = -1; i > exponent; --i) text[at++] = '0';
    for (int i = 0; i < count; ++i) text[at++] = significant[i];
    return at;
  }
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
    if (static_cast<double>(whole) == value && whole != 0) {
      return static_cast<std::size_t>(std::to_chars(text, text + capacity, whole).ptr - text);
    }
  }
  if (const std::size_t length = FormatSixteenthsAsG(value, text, capacity)) return length;
  // to_chars with the general format and a precision is defined as printf's %.6g.
  const auto result = std::to_chars(text, text + capacity, value, std::chars_format::general, 6);
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
}

}  // namespace veskor::chunk
