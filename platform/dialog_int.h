// GetDlgItemInt's reading of a number, without a window: blanks, for a signed number a '-',
// then decimal digits up to the first other character; nothing when there are none or the
// number does not fit 32 bits. The dialog model and the editors' rules both read this way.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace veskor::platform {

inline std::optional<std::uint32_t> ParseDialogInt(std::u16string_view text, bool isSigned) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    value = value * 10 + static_cast<unsigned>(text[i] - u'0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  if (isSigned) {
    if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
    return static_cast<std::uint32_t>(negative ? (~value + 1) : value);
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace veskor::platform
