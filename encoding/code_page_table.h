// The twelve code pages the user can choose between, in the order the lists show them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veskor::encoding {

struct CodePageEntry {
  const char16_t* label;  // begins with the number and a colon
  std::uint32_t codePage;
};

// The labels stand in ascending text order, so a sorted list shows them in table order.
inline constexpr std::array<CodePageEntry, 12> kCodePageTable{{
    {u"51932:EUC-JP (EUC Japanese)", 51932},
    {u"51936:EUC-CN (EUC Simplified Chinese; Chinese Simplified (EUC))", 51936},
    {u"51949:EUC-KR (EUC Korean)", 51949},
    {u"51950:EUC (Traditional Chinese)", 51950},
    {u"52936:HZ-GB-2312 (HZ-GB2312 Simplified Chinese; Chinese Simplified (HZ))", 52936},
    {u"54936:GB18030 (Windows XP and later: GB18030 Simplified Chinese (4 byte); Chinese "
     u"Simplified (GB18030))",
     54936},
    {u"65001:UTF-8 (Unicode (UTF-8))", 65001},
    {u"874:WINDOWS-874 (ANSI/OEM Thai (same as 28605, ISO 8859-15); Thai (Windows))", 874},
    {u"932:SHIFT_JIS (ANSI/OEM Japanese; Japanese (Shift-JIS))", 932},
    {u"936:GB2312 (ANSI/OEM Simplified Chinese (PRC, Singapore); Chinese Simplified (GB2312))",
     936},
    {u"949:KS_C_5601-1987 (ANSI/OEM Korean (Unified Hangul Code))", 949},
    {u"950:BIG5 (ANSI/OEM Traditional Chinese (Taiwan; Hong Kong SAR, PRC); Chinese Traditional "
     u"(Big5))",
     950},
}};

// Both lists start on 936.
inline constexpr std::size_t kDefaultCodePagePosition = 9;

// A code page of the table by its number or a common name ("gbk", "shift_jis", "utf-8", ...,
// in any case); nothing for anything else.
std::optional<std::uint32_t> ParseCodePageName(std::string_view text);

// The names ParseCodePageName takes besides the numbers, for messages.
inline constexpr const char* kCodePageNames =
    "utf-8 gbk cp936 gb2312 gb18030 shift_jis sjis cp932 big5 cp950 euc-kr cp949 euc-jp euc-cn "
    "euc-tw hz cp874";

}  // namespace veskor::encoding
