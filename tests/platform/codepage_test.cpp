/*
 * Checks conversion between code-page bytes and UTF-16 at several levels: whole strings, functions
 * shaped like the Windows calls, a reusable converter, and the helpers that find lead bytes,
 * character boundaries and escapes. Whole-string conversions give nothing on bad input, and the
 * buffer-based ones give 0. The default code page is shared state, set per thread or by an
 * environment variable, so the test that changes it puts it back. The last test runs the same
 * inputs with the per-character tables allowed and disallowed and demands equal results.
 */
#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <optional>
#include <random>
#include <vector>

namespace veskor::platform {
namespace {

// One text in both forms; the bytes must be the very ones the encoder chooses, since each case is
// compared in both directions.
struct DecodeCase {
  std::uint32_t codePage;
  std::string bytes;
  std::u16string text;
};

TEST(CodePageTest, DecodesAndEncodesEachTableBothWays) {
  const std::vector<DecodeCase> cases = {
      {932, "\x93\xFA\x96\x7B", u"日本"},
      {932, "\x83\x65\x83\x58\x83\x67", u"テスト"},
      {932, "\x83\x40", u"ァ"},  // trail byte below 0x80
      {932, "\x1A\x1C\x7F\x5C\x7E", u"\x1A\x1C\x7F\\~"},  // bytes below 0x80 are ASCII
      {936, "\xC8\xD5\xB1\xBE", u"日本"},
      {949, "\xC7\xD1", u"한"},
      {950, "\xA4\xE9", u"日"},
      {874, "\xA1", u"ก"},
      {51932, "\xC6\xFC", u"日"},
      {51936, "\xC8\xD5", u"日"},
      {51949, "\xC7\xD1", u"한"},
      {54936, "\x81\x30\x81\x30", u"\u0080"},
      {65001, "\xE6\x97\xA5", u"日"},
      {1252, "\x80", u"€"},
  };
  for (const DecodeCase& c : cases) {
    // Under Wine some code pages have no table, and such a case is passed over rather than failed.
    if (test::WineLacks(c.codePage)) continue;
    EXPECT_EQ(BytesToText(c.bytes, c.codePage), c.text) << c.codePage;
    EXPECT_EQ(TextToBytes(c.text, c.codePage), c.bytes) << c.codePage;
  }
  if (test::WineLacks(52936)) return;
  // HZ is stateful: the escapes switch between ASCII and GB2312.
  EXPECT_EQ(BytesToText("a~{HU~}b", 52936), u"a日b");
  // Only the round trip is checked here, not the bytes; the exact placing of the escapes has a
  // test of its own below.
  const auto hz = TextToBytes(u"a日b", 52936);
  ASSERT_TRUE(hz.has_value());
  EXPECT_EQ(BytesToText(*hz, 52936), u"a日b");
}

// Failure is an empty optional for the whole input, never a partial text or a substitute
// character. It covers cut input, invalid input, characters the page lacks and pages without a
// table.
TEST(CodePageTest, FailsInsteadOfInventingCharacters) {
  EXPECT_EQ(BytesToText("\x93", 932), std::nullopt) << "a lead byte without its trail";
  EXPECT_EQ(BytesToText("\x81\x20", 936), std::nullopt) << "an invalid trail byte";
  EXPECT_EQ(BytesToText("\xC3", 65001), std::nullopt);
  EXPECT_EQ(TextToBytes(u"ก", 936), std::nullopt) << "GBK has no Thai";
  EXPECT_EQ(TextToBytes(u"日", 874), std::nullopt);
  EXPECT_EQ(BytesToText("abc", 12345), std::nullopt) << "no table for the code page";
}

// A length of -1 means the input ends at its zero, which is then converted and counted too: C8 D5,
// x and the zero give 3 units. A null destination of size 0 asks for the size only, and 0 as a
// result means failure.
TEST(CodePageTest, WindowsCallingConventions) {
  const char gbk[] = "\xC8\xD5x";  // with its terminating zero
  char16_t text[8] = {};
  EXPECT_EQ(MultiByteToWideChar(936, 0, gbk, -1, nullptr, 0), 3) << "size query counts the zero";
  EXPECT_EQ(MultiByteToWideChar(936, 0, gbk, -1, text, 8), 3);
  EXPECT_EQ(std::u16string(text, 3), std::u16string(u"日x\0", 3));
  EXPECT_EQ(MultiByteToWideChar(936, 0, gbk, 3, text, 1), 0) << "destination too small";
  EXPECT_EQ(MultiByteToWideChar(936, 0, gbk, 1, text, 8), 0) << "cut inside a character";

  char bytes[8] = {};
  // It starts as true so that the check below proves the call wrote false.
  bool usedDefault = true;
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"日", 1, bytes, 2, nullptr, &usedDefault), 2);
  EXPECT_FALSE(usedDefault);
  EXPECT_EQ(std::string(bytes, 2), "\xC8\xD5");
  EXPECT_EQ(WideCharToMultiByte(65001, 0, u"日", 1, bytes, 2, nullptr, nullptr), 0)
      << "three bytes do not fit in two";
  EXPECT_EQ(WideCharToMultiByte(65001, 0, u"日", 1, nullptr, 0, nullptr, nullptr), 3);
}

// Sets (or, given nothing, removes) an environment variable.
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value == nullptr ? "" : value);
#else
  // A null value removes the variable, so the tests can tell an absent setting from an unusable
  // one. The 1 passed to setenv lets a value replace an earlier one.
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
#endif
}

#ifdef _WIN32
// With neither a thread setting nor the variable, the system's own code page is expected, so it
// has to be asked for at run time.
const std::uint32_t kSystemCodePage = ::GetACP();
#else
// Outside Windows the fallback is UTF-8.
const std::uint32_t kSystemCodePage = 65001;
#endif

// The order is the thread's setting, then the variable, then the system's page. Setting 0 drops
// the thread's choice and uncovers the next one.
TEST(CodePageTest, ThreadAnsiCodePageComesFromTheEnvironment) {
  SetEnvironment("VESKOR_ANSI_CODEPAGE", nullptr);
  EXPECT_EQ(GetThreadAnsiCodePage(), kSystemCodePage);
  SetThreadAnsiCodePage(65001);
  EXPECT_EQ(BytesToText("\xE6\x97\xA5", CP_THREAD_ACP), u"日");
  SetThreadAnsiCodePage(0);
  SetEnvironment("VESKOR_ANSI_CODEPAGE", "936");
  EXPECT_EQ(GetThreadAnsiCodePage(), 936u);
  EXPECT_EQ(BytesToText("\xC8\xD5", CP_THREAD_ACP), u"日");
  // CP_ACP follows the variable as well, not just the thread's constant.
  EXPECT_EQ(BytesToText("\xC8\xD5", CP_ACP), u"日");
  SetThreadAnsiCodePage(950);
  EXPECT_EQ(GetThreadAnsiCodePage(), 950u) << "a code page set wins over the environment";
  SetThreadAnsiCodePage(0);
  EXPECT_EQ(GetThreadAnsiCodePage(), 936u);
  SetEnvironment("VESKOR_ANSI_CODEPAGE", "gbk");
  EXPECT_EQ(GetThreadAnsiCodePage(), kSystemCodePage) << "not a number";
  EXPECT_EQ(AnsiCodePageFromEnvironment(), std::nullopt);
  // Setting and variable are both gone at this point, so later tests start from the system's page.
  SetEnvironment("VESKOR_ANSI_CODEPAGE", nullptr);
}

// In HZ the two bytes of a GB2312 character are sent without their top bits: C8 D5 becomes 48 55,
// the letters HU. The closing escape is written even at the end of the text, and a literal tilde
// is doubled so that it cannot be taken for an escape.
TEST(CodePageTest, HzOpensAndClosesItsEscapesAsWindowsDoes) {
  if (test::WineLacks(52936)) GTEST_SKIP() << "Wine has no HZ table";
  EXPECT_EQ(TextToBytes(u"a日", 52936), "a~{HU~}");
  EXPECT_EQ(TextToBytes(u"日", 52936), "~{HU~}");
  EXPECT_EQ(TextToBytes(u"日a", 52936), "~{HU~}a");
  EXPECT_EQ(TextToBytes(u"~", 52936), "~~");
  EXPECT_EQ(BytesToText("a~{HU~}", 52936), u"a日");
}

// A lead byte is one that can begin a longer valid character. In UTF-8, 0x80 only continues one,
// 0xC0 would begin an overlong form and 0xF5 a value past U+10FFFF, so none of them counts.
TEST(CodePageTest, LeadBytesAreThoseThatLeaveACharacterOpen) {
  const auto gbk = LeadByteTable(936);
  EXPECT_TRUE(gbk[0x81] && gbk[0xFE]);
  EXPECT_FALSE(gbk[0x41] || gbk[0x80] || gbk[0xFF]);
  const auto utf8 = LeadByteTable(65001);
  EXPECT_TRUE(utf8[0xC2] && utf8[0xE6] && utf8[0xF4]);
  EXPECT_FALSE(utf8[0x80] || utf8[0xC0] || utf8[0xF5]);
  EXPECT_EQ(CharacterLengthAt(65001, "a\xE6\x97\xA5", 1), 3u);
  // The length is 0 when the character is cut off by the end of the input, so a caller that steps
  // by this length has to handle 0 or it would not advance.
  EXPECT_EQ(CharacterLengthAt(936, "\xC8", 0), 0u);
}

TEST(CodePageTest, OneConverterForManyPairs) {
  CodePageConverter source(932);
  CodePageConverter target(936);
  ASSERT_TRUE(source.IsOpen());
  ASSERT_TRUE(target.IsOpen());
  char16_t unit = 0;
  char pair[2] = {};
  // Repeated rounds on the same two objects show that a finished conversion leaves no state
  // behind.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(source.ToUnicode("\x93\xFA", 2, &unit, 1), 1u);
    ASSERT_EQ(target.FromUnicode(&unit, 1, pair, 2), 2u);
    EXPECT_EQ(std::string(pair, 2), "\xC8\xD5");
  }
  // A lone lead byte fails, and the next call must not pair it with its own first byte. The byte
  // used there, 0x1A, also has to pass as a character, although ICU uses it as a substitute for
  // others.
  EXPECT_EQ(source.ToUnicode("\x93", 1, &unit, 1), 0u);
  EXPECT_EQ(source.ToUnicode("\x1A", 1, &unit, 1), 1u);
  EXPECT_EQ(unit, 0x1A);
  EXPECT_FALSE(CodePageConverter(12345).IsOpen());
}

TEST(CodePageTest, TheTwelveChoosableCodePagesHaveTables) {
  for (std::uint32_t codePage :
       {51932u, 51936u, 51949u, 51950u, 52936u, 54936u, 65001u, 874u, 932u, 936u, 949u, 950u}) {
    if (test::WineLacks(codePage)) continue;
    EXPECT_TRUE(CodePageConverter(codePage).IsOpen()) << codePage;
  }
#ifndef _WIN32
  EXPECT_EQ(IcuConverterName(949), "windows-949");
  EXPECT_EQ(IcuConverterName(51950), "EUC-TW");
#endif
}

TEST(CodePageTest, EscapesWhatDoesNotDecode) {
  EXPECT_EQ(BytesToUtf8Escaped("a\xC8\xD5z", 936), "a日z");
  // One bad byte spoils the run of high bytes around it: E6 97 A5 would be a character by itself,
  // yet it is escaped along with FF and 80, while the ASCII letter before them stays readable.
  EXPECT_EQ(BytesToUtf8Escaped("a\xFF\xE6\x97\xA5\x80", 65001), "a\\xFF\\xE6\\x97\\xA5\\x80")
      << "no letters among the escapes";
  EXPECT_EQ(BytesToUtf8Escaped("\x93", 932), "\\x93");
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  EXPECT_EQ(BytesToUtf8Escaped("\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xF0\x9F\x98\x80", 65001),
            "\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80\\xF0\\x9F\\x98\\x80");
  EXPECT_EQ(BytesToUtf8Escaped("\xE6\x97", 65001), "\\xE6\\x97") << "cut short";
}

// An offset inside a character moves back to its start: 3 falls between C8 and D5, so the answer
// is 2. An offset already on a boundary, the end included, stays. Bytes that do not decode count
// as one character each.
TEST(CodePageTest, CharacterBoundaries) {
  EXPECT_EQ(CharacterBoundaryAtOrBefore("ab\xC8\xD5", 3, 936), 2u);
  EXPECT_EQ(CharacterBoundaryAtOrBefore("ab\xC8\xD5", 4, 936), 4u);
  EXPECT_EQ(CharacterBoundaryAtOrBefore("\xE6\x97\xA5\xE6\x97\xA5", 5, 65001), 3u);
  EXPECT_EQ(CharacterBoundaryAtOrBefore("\xFF\xFF\xFF", 2, 65001), 2u);
}


#ifndef _WIN32
// What one conversion gives: the units or bytes written, or nothing when it fails.
template <typename From, typename To, typename Convert>
std::optional<std::basic_string<To>> Converted(const std::basic_string<From>& input, std::size_t capacity, Convert convert) {
  // The buffer is exactly as large as the capacity under test. A count of 0 is taken as failure,
  // so an empty input would look like a failed one; the inputs below all hold at least one
  // character.
  std::basic_string<To> output(capacity, To{});
  const std::size_t count = convert(input.data(), input.size(), output.data(), output.size());
  if (count == 0) return std::nullopt;
  output.resize(count);
  return output;
}

// The per-character tables must give exactly what the converter gives: every byte, every pair of
// bytes, every unit, strings of several characters, input cut inside a character and output that
// does not fit.
TEST(CodePageTest, CharacterTablesGiveWhatTheConverterGives) {
  // The seed is fixed, so a failing input number means the same input on the next run.
  std::mt19937 random(20261220);
  for (const std::uint32_t codePage : {874u, 932u, 936u, 949u, 950u, 51936u, 51949u}) {
    SCOPED_TRACE(codePage);
    CodePageConverter converter(codePage);
    ASSERT_TRUE(converter.IsOpen());
    const auto decode = [&](const std::string& bytes, std::size_t capacity) {
      return Converted<char, char16_t>(bytes, capacity, [&](const char* in, std::size_t n, char16_t* out, std::size_t room) {
        return converter.ToUnicode(in, n, out, room);
      });
    };
    const auto encode = [&](const std::u16string& units, std::size_t capacity) {
      return Converted<char16_t, char>(units, capacity, [&](const char16_t* in, std::size_t n, char* out, std::size_t room) {
        return converter.FromUnicode(in, n, out, room);
      });
    };
    // The inputs: every byte, every pair, and random strings of pairs, single bytes and cut ends.
    std::vector<std::string> byteInputs;
    for (int first = 0; first < 256; ++first) {
      byteInputs.push_back(std::string(1, static_cast<char>(first)));
      for (int second = 0; second < 256; ++second) byteInputs.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
    for (int i = 0; i < 20000; ++i) {
      std::string bytes;
      const int length = 1 + static_cast<int>(random() % 12);
      // About a third of the bytes come from 0x20-0x7F and the rest from 0x80 up, which gives many
      // valid pairs but also invalid trails and cut ends.
      for (int k = 0; k < length; ++k) bytes += static_cast<char>(random() % 3 == 0 ? 0x20 + random() % 0x60 : 0x80 + random() % 0x80);
      byteInputs.push_back(bytes);
    }
    std::vector<std::u16string> unitInputs;
    for (char32_t unit = 1; unit < 0x10000; ++unit) unitInputs.push_back(std::u16string(1, static_cast<char16_t>(unit)));
    for (int i = 0; i < 20000; ++i) {
      std::u16string units;
      const int length = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < length; ++k) {
        const auto back = decode(byteInputs[random() % byteInputs.size()], 16);  // mostly letters the page has
        // Where the bytes do not decode, and in about a quarter of the other picks, an arbitrary
        // unit goes in instead. Unencodable characters and lone surrogates therefore turn up in
        // the middle of good text.
        units += back && random() % 4 != 0 ? *back : std::u16string(1, static_cast<char16_t>(random() % 0x10000));
      }
      unitInputs.push_back(units);
    }
    const auto run = [&] {
      std::vector<std::optional<std::u16string>> decoded;
      std::vector<std::optional<std::string>> encoded;
      for (const std::string& bytes : byteInputs) {
        // Each input adds three results: with ample room, with little room, and through the
        // whole-string function. The comparison divides the index by 3 to name the input, so the
        // number per input must stay the same there.
        decoded.push_back(decode(bytes, bytes.size() + 4));
        decoded.push_back(decode(bytes, bytes.size() / 2));  // too little room for most
        decoded.push_back(BytesToText(bytes, codePage));
      }
      for (const std::u16string& units : unitInputs) {
        encoded.push_back(encode(units, units.size() * 2 + 4));
        // One byte of room per unit suffices for ASCII but not for a double-byte character.
        encoded.push_back(encode(units, units.size()));
        encoded.push_back(TextToBytes(units, codePage));
      }
      return std::pair(decoded, encoded);
    };
    AllowCharacterTables(true);
    const auto withTables = run();
    AllowCharacterTables(false);
    const auto withoutTables = run();
    // The switch goes back on before any comparison, because a failing ASSERT leaves the test at
    // once and would otherwise leave the tables off for later tests.
    AllowCharacterTables(true);
    for (std::size_t i = 0; i < withTables.first.size(); ++i) {
      ASSERT_EQ(withTables.first[i], withoutTables.first[i]) << "decoding input " << i / 3;
    }
    for (std::size_t i = 0; i < withTables.second.size(); ++i) {
      ASSERT_EQ(withTables.second[i], withoutTables.second[i]) << "encoding input " << i / 3;
    }
  }
}
#endif

}  // namespace
}  // namespace veskor::platform
