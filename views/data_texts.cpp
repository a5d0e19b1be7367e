#include "views/data_texts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "chunk/number.h"
#include "platform/codepage/codepage.h"

namespace veskor::views {
std::string ConstantTypeText(std::uint8_t tag) {
  switch (tag) {
    case chunk::kTagNil:
      return "LUA_TNIL";
    case chunk::kTagBoolean:
      return "LUA_TBOOLEAN";
    case chunk::kTagNumber:
      return "LUA_TNUMBER";
    case chunk::kTagString:
      return "LUA_TSTRING";
    default:
      return {};
  }
}

bool HasNumberText(const chunk::ChunkHeader& header) {
  return header.sizeOfNumber == 4 || header.sizeOfNumber == 8;
}

std::string NumberText(const chunk::NumberBytes& number, const chunk::ChunkHeader& header) {
  char text[40];
  const std::size_t length = chunk::FormatNumberConstant(number, header, text, sizeof text);
  if (length == 0) {
    std::string hex;
    for (std::size_t i = 0; i < std::min<std::size_t>(header.sizeOfNumber, chunk::kMaxNumberSize); ++i) {
      char digits[4];
      std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(number[i]));
      if (i > 0) hex += ' ';
      hex += digits;
    }
    return hex;
  }
  return std::string(text, length);
}

std::string BooleanText(std::uint8_t value) { return value == 1 ? "True" : "False"; }

std::string StoredText(std::string_view held) {
  held = held.substr(0, held.find('\0'));
  std::string text;
  if (!held.empty() && !platform::AppendBytesAsUtf8(text, held, platform::CP_THREAD_ACP)) text.clear();
  return text;
}

std::optional<chunk::NumberBytes> ReadNumberText(std::string_view text, const chunk::ChunkHeader& header,
                                                 std::string* problem) {
  return chunk::ParseNumberText(text, header, chunk::NumberTextRule::Lenient, problem);
}

std::optional<chunk::ByteString> StoredBytes(std::string_view text) {
  chunk::ByteString bytes;
  if (!text.empty()) {
    const auto wide = platform::BytesToText(text, platform::CP_UTF8);
    if (!wide) return std::nullopt;
    const auto encoded = platform::TextToBytes(*wide, platform::CP_THREAD_ACP);
    if (!encoded) return std::nullopt;
    bytes = *encoded;
  }
  bytes.push_back('\0');
  return bytes;
}

std::u16string Utf16Text(std::string_view text) {
  if (text.empty()) return {};
  return platform::BytesToText(text, platform::CP_UTF8).value_or(std::u16string());
}

}  // namespace veskor::views
