// Simplified to traditional Chinese: the conversion itself, and what it does for re-encoding
// simplified text into Big5.
#include "encoding/chinese_script.h"

#include <gtest/gtest.h>

#include "encoding/reencode.h"
#include "platform/codepage/codepage.h"
#include "tests/support/cjk_text.h"
#include "tests/support/files.h"

namespace veskor::encoding {
namespace {

// 65001 is the UTF-8 code page. The result is dereferenced unchecked, so pass only valid UTF-8, as
// the literals here are.
std::u16string Text(const std::string& utf8) { return *platform::BytesToText(utf8, 65001); }

// Without ICU (Windows) the system's mapping may be missing, as under Wine.
#ifdef _WIN32
#define VESKOR_REQUIRE_HANT()                                                              \
  if (!SimplifiedToTraditional(u"\u7b80")) GTEST_SKIP() << "this system has no LCMAP_TRADITIONAL_CHINESE"
#else
// Expands to a harmless expression, so the semicolon after the macro still ends a statement. The
// Windows form has to be a macro too, because GTEST_SKIP returns from the function it stands in,
// which must be the test itself.
#define VESKOR_REQUIRE_HANT() static_cast<void>(0)
#endif

TEST(ChineseScriptTest, SimplifiedCharactersBecomeTraditionalAndOthersStay) {
  VESKOR_REQUIRE_HANT();
  struct Case {
    const char* name;
    std::string from, to;
  };
  // The mapping goes character by character and does not swap vocabulary: 软件 becomes 軟件, not the
  // word 軟體 used in Taiwan. Text without simplified characters must come back unchanged, and empty
  // input must give an empty string, not a missing result.
  const std::vector<Case> cases = {
      {"simplified", "简体中文", "簡體中文"},
      {"a sentence", "这个软件很好用", "這個軟件很好用"},
      {"already traditional", "繁體中文", "繁體中文"},
      {"ASCII and digits", "Level 12: %d", "Level 12: %d"},
      {"kana and hangul", "ひらがなカタカナ한국어", "ひらがなカタカナ한국어"},
      {"mixed", "经验值 +50 EXP", "經驗值 +50 EXP"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    const auto converted = SimplifiedToTraditional(Text(c.from));
    ASSERT_TRUE(converted) << c.name;
    EXPECT_EQ(platform::TextToUtf8(*converted), c.to) << c.name;
  }
}

TEST(ChineseScriptTest, ReencodingSimplifiedTextToBig5) {
  VESKOR_REQUIRE_HANT();
  if (test::WineLacks(936) || test::WineLacks(950)) GTEST_SKIP();
  // 简 has no Big5 form: without the conversion the string stays GBK.
  const std::string gbk = *platform::TextToBytes(Text("简体中文"), 936) + '\0';
  PairConverter converter(936, 950);
  const StringConversion plain = ConvertString(gbk, converter);
  EXPECT_FALSE(plain.changed);
  // Only 简 fails, yet the other three characters stay GBK as well: one character without a target
  // form holds back the whole string, which avoids mixing two encodings in it.
  EXPECT_EQ(plain.unconverted, 1u);
  const StringConversion traditional = ConvertString(gbk, converter, ScriptConversion::SimplifiedToTraditional);
  EXPECT_EQ(traditional.unconverted, 0u);
  ASSERT_TRUE(traditional.changed);
  EXPECT_EQ(traditional.bytes, *platform::TextToBytes(Text("簡體中文"), 950) + '\0');
}

// Real simplified text: how many lines Big5 can hold, before and after the conversion.
TEST(ChineseScriptTest, SimplifiedTextReachesBig5) {
  VESKOR_REQUIRE_HANT();
  if (!test::HaveCjkText()) GTEST_SKIP() << "no text at " << test::CjkTextFolder() << " (scripts/cjk-text makes it)";
  if (test::WineLacks(936) || test::WineLacks(950)) GTEST_SKIP();
  const std::vector<std::string> lines = test::CjkLines("zh_CN", "GBK");
  ASSERT_FALSE(lines.empty());
  PairConverter converter(936, 950);
  std::size_t plainLeft = 0, traditionalLeft = 0;
  for (const std::string& line : lines) {
    const std::string stored = line + '\0';
    // Adds a bool, so a line counts once however many of its characters failed.
    plainLeft += ConvertString(stored, converter).unconverted > 0;
    traditionalLeft += ConvertString(stored, converter, ScriptConversion::SimplifiedToTraditional).unconverted > 0;
  }
  std::printf("GBK to Big5, %zu lines of simplified text: %zu left as they were, %zu with the conversion\n", lines.size(),
              plainLeft, traditionalLeft);
  // The two bounds show that the conversion makes the difference. For 1000 lines, more than 500
  // must fail without it and fewer than 50 with it. The divisions round down, so fewer than 20
  // lines would make the second bound 0, which no count can be below.
  EXPECT_GT(plainLeft, lines.size() / 2);
  EXPECT_LT(traditionalLeft, lines.size() / 20);
}

}  // namespace
}  // namespace veskor::encoding
