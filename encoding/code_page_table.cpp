// Code pages by name: the numbers of the table and the names people call them by.
#include "encoding/code_page_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace veskor::encoding {
namespace {

// Turns a code page given as text into its number. Text that is wholly a decimal number is looked
// up in kCodePageTable and the answer is final; other text is lowercased and compared with kNames,
// whose entries must therefore be lower case.
struct CodePageName {
  const char* name;
  std::uint32_t codePage;
};

// "euc-kr" gives 949, so the table's 51949 is reached by its number alone.
constexpr CodePageName kNames[] = {
    {"utf-8", 65001},   {"utf8", 65001},      {"gbk", 936},       {"cp936", 936},   {"gb2312", 936},
    {"gb18030", 54936}, {"shift_jis", 932},   {"shift-jis", 932}, {"sjis", 932},    {"cp932", 932},
    {"big5", 950},      {"cp950", 950},       {"euc-kr", 949},    {"cp949", 949},   {"uhc", 949},
    {"euc-jp", 51932},  {"euc-cn", 51936},    {"euc-tw", 51950},  {"hz", 52936},    {"hz-gb-2312", 52936},
    {"cp874", 874},     {"windows-874", 874},
};

}  // namespace

std::optional<std::uint32_t> ParseCodePageName(std::string_view text) {
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Both tests are needed: from_chars accepts "936x" as 936 and stops at the x, and such text must
  // go on to the names. A number too large for 32 bits goes there too and finds nothing.
  if (error == std::errc() && end == text.data() + text.size()) {
    const bool inTable = std::any_of(kCodePageTable.begin(), kCodePageTable.end(),
                                     [&](const CodePageEntry& entry) { return entry.codePage == number; });
    return inTable ? std::optional(number) : std::nullopt;
  }
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const CodePageName& entry : kNames) {
    if (lower == entry.name) return entry.codePage;
  }
  return std::nullopt;
}

}  // namespace veskor::encoding
