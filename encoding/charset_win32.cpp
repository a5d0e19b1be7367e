// Named character sets on Windows: the names of the sets a code page carries, converted by
// kernel32 without substitutes.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "encoding/charset_backend.h"
#include "platform/codepage/codepage.h"

namespace veskor::encoding::charset_backend {
namespace {

// Folds the requested name to lower case without '-' and '_', looks it up in a fixed table, and
// has the platform layer decode the bytes with the code page found there. The result tells two
// failures apart: `known` is set as soon as the table has the name, while `utf8` is filled only
// when decoding succeeds. The UTF-16 and UTF-32 names count as known but return before any byte is
// decoded.
struct NamedSet {
  const char* name;  // lower case, without '-' and '_'
  std::uint32_t codePage;
};

// Only the requested name is folded, so an entry must already be in folded form: "iso-8859-1"
// stored here would never match. "ISO_8859-1" folds to "iso88591" and finds 28591.
constexpr std::array kSets{
    NamedSet{"ascii", 20127},       NamedSet{"usascii", 20127},    NamedSet{"iso88591", 28591},
    NamedSet{"latin1", 28591},      NamedSet{"iso88592", 28592},   NamedSet{"iso88595", 28595},
    NamedSet{"iso88597", 28597},    NamedSet{"iso88599", 28599},   NamedSet{"iso885915", 28605},
    NamedSet{"koi8r", 20866},       NamedSet{"koi8u", 21866},      NamedSet{"windows1250", 1250},
    NamedSet{"windows1251", 1251},  NamedSet{"windows1252", 1252}, NamedSet{"cp1252", 1252},
    NamedSet{"windows1253", 1253},  NamedSet{"windows1254", 1254}, NamedSet{"windows1256", 1256},
    NamedSet{"gbk", 936},           NamedSet{"gb2312", 936},       NamedSet{"cp936", 936},
    NamedSet{"gb18030", 54936},     NamedSet{"big5", 950},         NamedSet{"cp950", 950},
    NamedSet{"big5hkscs", 950},     NamedSet{"shiftjis", 932},     NamedSet{"sjis", 932},
    NamedSet{"cp932", 932},         NamedSet{"eucjp", 20932},      NamedSet{"euckr", 949},
    NamedSet{"cp949", 949},         NamedSet{"euccn", 936},        NamedSet{"tis620", 874},
    NamedSet{"cp874", 874},         NamedSet{"windows874", 874},   NamedSet{"utf16", 1200},
    NamedSet{"utf16le", 1200},      NamedSet{"utf16be", 1201},     NamedSet{"utf32", 12000},
};

}  // namespace

Decoded Decode(std::string_view bytes, std::string_view name) {
  std::string folded;
  for (const char c : name) {
    // The cast matters because std::tolower is undefined for negative values, which a char from
    // 0x80 up is where char is signed.
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  const auto set = std::find_if(kSets.begin(), kSets.end(), [&](const NamedSet& s) { return folded == s.name; });
  Decoded result;
  if (set == kSets.end()) return result;
  result.known = true;
  if (set->codePage == 1200 || set->codePage == 1201 || set->codePage == 12000) return result;  // not ASCII
  if (const auto text = platform::BytesToText(bytes, set->codePage)) result.utf8 = platform::TextToUtf8(*text);
  return result;
}

}  // namespace veskor::encoding::charset_backend
