// The twelve code pages the user can choose between, in the order the lists show them.
#pragma once

#include <array>
#include <cstdint>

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

}  // namespace veskor::encoding
