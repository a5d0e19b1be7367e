// Text files in a named character set (a PO file's "charset="), read as UTF-8. Any set ICU
// knows (on Windows: those with a code page) that keeps ASCII as ASCII, since the files'
// keywords, quotes and escapes are ASCII.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veskor::encoding {

enum class CharsetKind {
  Utf8,                // UTF-8 and its other names: the bytes are the text
  Other,               // another set that keeps ASCII
  NotAsciiCompatible,  // UTF-16, UTF-32, EBCDIC and the like
  Unknown,
};

CharsetKind ClassifyCharset(std::string_view name);

// The bytes as UTF-8; nothing when they are not valid in the set (or the set is not usable).
std::optional<std::string> CharsetToUtf8(std::string_view bytes, std::string_view name);

// The length of the longest prefix of `bytes` that is valid UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
std::size_t ValidUtf8Prefix(std::string_view bytes);

}  // namespace veskor::encoding
