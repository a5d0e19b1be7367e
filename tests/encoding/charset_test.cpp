// Reading a named character set: which names are usable, the text they give, and what is valid
// UTF-8.
#include "encoding/charset.h"

#include <gtest/gtest.h>

namespace veskor::encoding {
namespace {

// A name that is recognised is not necessarily usable: UTF-16 gets a kind of its own because its
// ASCII characters take two bytes each. The empty name counts as Unknown, just like a name that
// means nothing.
TEST(CharsetTest, NamesAreClassified) {
  struct Case {
    const char* name;
    CharsetKind kind;
  };
  const std::vector<Case> cases = {
      {"UTF-8", CharsetKind::Utf8},        {"utf8", CharsetKind::Utf8},
      {"ISO-8859-1", CharsetKind::Other},  {"GBK", CharsetKind::Other},
      {"Big5", CharsetKind::Other},        {"Shift_JIS", CharsetKind::Other},
      {"UTF-16", CharsetKind::NotAsciiCompatible},
      {"CHARSET-X", CharsetKind::Unknown}, {"", CharsetKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyCharset(c.name), c.kind) << c.name;
}

// The result is all or nothing, with no partial text. A lone 0xC3 announces a second byte that
// never comes, so the string yields nullopt, and so does a charset that is unknown or not
// ASCII-compatible, even for plain "ab".
TEST(CharsetTest, BytesBecomeUtf8) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::optional<std::string> utf8;
  };
  const std::vector<Case> cases = {
      {"ISO-8859-1", "caf\xE9", "café"},
      {"GBK", "\xD6\xD0\xCE\xC4", "中文"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "日本"},
      {"UTF-8", "中文", "中文"},
      {"UTF-8", "\xC3", std::nullopt},
      {"Shift_JIS", "\x85\x40", std::nullopt},
      {"UTF-16", "ab", std::nullopt},
      {"no-such-set", "ab", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CharsetToUtf8(c.bytes, c.charset), c.utf8) << c.charset << " " << c.bytes;
}

// The result counts bytes, not characters: 2 + 3 + 4 gives 9 for three characters. A character cut
// off at the end is left out whole, so eight letters followed by 0xE4 0xB8 give 8, not 10.
TEST(CharsetTest, ValidUtf8PrefixStopsAtTheFirstInvalidSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t valid;
  };
  const std::vector<Case> cases = {
      {"ASCII", "plain text, longer than eight bytes", 35},
      {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", 9},
      {"a lone continuation byte", "ab\x80", 2},
      {"overlong two bytes", "a\xC0\x80", 1},
      {"overlong three bytes", "\xE0\x80\xAF", 0},
      {"a surrogate", "xyz\xED\xA0\x80", 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut short", "abcdefgh\xE4\xB8", 8},
      {"F5 starts nothing", "\xF5\x80\x80\x80", 0},
      {"after eight ASCII bytes", "12345678\xFF", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidUtf8Prefix(c.bytes), c.valid) << c.name;
}

}  // namespace
}  // namespace veskor::encoding
