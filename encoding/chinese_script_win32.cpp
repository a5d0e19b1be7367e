// Simplified to traditional Chinese through LCMapStringEx with LCMAP_TRADITIONAL_CHINESE, the
// system's own mapping. A system that takes the flag but maps nothing (Wine does) has none.
#include <windows.h>

#include "encoding/chinese_script.h"

namespace veskor::encoding {
namespace {

std::optional<std::u16string> Map(std::u16string_view text) {
  if (text.empty()) return std::u16string();
  if (text.size() > 0x3FFFFFFF) return std::nullopt;
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int needed = ::LCMapStringEx(L"zh-CN", LCMAP_TRADITIONAL_CHINESE, source, length, nullptr, 0, nullptr, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::u16string result(static_cast<std::size_t>(needed), u'\0');
  if (::LCMapStringEx(L"zh-CN", LCMAP_TRADITIONAL_CHINESE, source, length, reinterpret_cast<wchar_t*>(result.data()),
                      needed, nullptr, nullptr, 0) != needed) {
    return std::nullopt;
  }
  return result;
}

}  // namespace

std::optional<std::u16string> SimplifiedToTraditional(std::u16string_view text) {
  // 简 must become 簡.
  static const bool maps = Map(u"\u7b80") == std::u16string(u"\u7c21");
  if (!maps) return std::nullopt;
  return Map(text);
}

}  // namespace veskor::encoding
