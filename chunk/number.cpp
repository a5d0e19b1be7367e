#include "chunk/number.h"

#include <algorithm>
#include <bit>
#include <charconv>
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

std::size_t FormatNumber(double value, char* text, std::size_t capacity) {
  // to_chars with the general format and a precision is defined as printf's %.6g.
  const auto result = std::to_chars(text, text + capacity, value, std::chars_format::general, 6);
  return result.ec == std::errc() ? static_cast<std::size_t>(result.ptr - text) : 0;
}

}  // namespace veskor::chunk
