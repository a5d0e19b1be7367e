// Simplified Chinese characters turned into their traditional forms, for text going to a
// traditional-Chinese code page (Big5, EUC-TW): many simplified characters have no form there.
// ICU's Hans-Hant transliterator does it on Linux, LCMapStringEx on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veskor::encoding {

// The text with every simplified character in its traditional form; other characters stay.
// Nothing when the system has no such conversion.
std::optional<std::u16string> SimplifiedToTraditional(std::u16string_view text);

}  // namespace veskor::encoding
