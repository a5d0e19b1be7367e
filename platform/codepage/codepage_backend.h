// What a code-page backend gives the shared functions: strict conversion of a whole buffer and
// the system's own code page. ICU is the backend on Linux, kernel32 on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"

namespace veskor::platform {

// CP_ACP and CP_THREAD_ACP stand for the display code page.
inline std::uint32_t ResolveCodePage(std::uint32_t codePage) {
  return (codePage == CP_ACP || codePage == CP_THREAD_ACP) ? GetThreadAnsiCodePage() : codePage;
}

namespace backend {

// The whole input converted, or nothing when a sequence or character does not map (nothing is
// ever substituted) or the code page has no table.
std::optional<std::u16string> DecodeAll(std::uint32_t codePage, std::string_view bytes);
std::optional<std::string> EncodeAll(std::uint32_t codePage, std::u16string_view text);

// The code page the display falls back to when nothing is set: 65001, or the system's ANSI
// code page on Windows.
std::uint32_t SystemAnsiCodePage();

}  // namespace backend
}  // namespace veskor::platform
