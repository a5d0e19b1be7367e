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

std::size_t FormatNumber(double value, char* text, std::size_t capacity) {
  if (const std::size_t length = FormatShortDecimal(value, 6, text, capacity)) return length;
  // to_chars with the general format and a precision is defined as printf's %.6g.
  const auto result = std::to_chars(text, text + capacity, value, std::chars_format::general, 6);
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
}

}  // namespace veskor::chunk
