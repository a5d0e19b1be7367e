// What every system shares of reading a named character set: UTF-8 by its names, and checking it.
#include <algorithm>
#include <cctype>

#include "encoding/charset.h"
#include "encoding/charset_backend.h"

namespace veskor::encoding {
namespace {

bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded == "utf8";
}

}  // namespace

CharsetKind ClassifyCharset(std::string_view name) {
  if (IsUtf8Name(name)) return CharsetKind::Utf8;
  if (name.empty() || name.size() > 64) return CharsetKind::Unknown;
  // The PO keywords and quotes, read back unchanged, or the set changes ASCII.
  static constexpr std::string_view kAscii = "msgid \"\\n\" # msgstr[0] x";
  const auto decoded = charset_backend::Decode(kAscii, name);
  if (!decoded.known) return CharsetKind::Unknown;
  return decoded.utf8 && *decoded.utf8 == kAscii ? CharsetKind::Other : CharsetKind::NotAsciiCompatible;
}

std::optional<std::string> CharsetToUtf8(std::string_view bytes, std::string_view name) {
  switch (ClassifyCharset(name)) {
    case CharsetKind::Utf8:
      if (ValidUtf8Prefix(bytes) != bytes.size()) return std::nullopt;
      return std::string(bytes);
    case CharsetKind::Other:
      return charset_backend::Decode(bytes, name).utf8;
    default:
      return std::nullopt;
  }
}

std::size_t ValidUtf8Prefix(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    // Eight ASCII bytes at a time: text is mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= std::uint64_t{at(i + static_cast<std::size_t>(k))} << (8 * k);
      if ((word & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = at(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (i + length > n) return i;
    if (at(i + 1) < low || at(i + 1) > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((at(i + k) & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return n;
}

}  // namespace veskor::encoding
