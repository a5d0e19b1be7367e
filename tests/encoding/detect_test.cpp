// Detection on real text: translations from Debian's coreutils in each encoding, compiled by
// luac5.1 a few lines per chunk.
#include "encoding/detect.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chunk/reader.h"
#include "tests/support/cjk_text.h"
#include "tests/support/files.h"

namespace veskor::encoding {
namespace {

// The code page of the strings that a chunk printing the lines holds.
std::uint32_t DetectIn(const std::vector<std::string>& lines, Detector detector = Detector::Default) {
  // The views point into the caller's lines, so they are valid only while that vector lives. Lines
  // of pure ASCII are dropped because they read the same in all the code pages tested here; if no
  // line is left, the detector gets an empty list and answers 65001.
  std::vector<std::string_view> strings;
  for (const std::string& line : lines) {
    if (std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; })) strings.push_back(line);
  }
  return DetectCodePage(strings, detector);
}

TEST(DetectCodePageTest, PlainAsciiAndNothingConfidentMeanUtf8) {
  EXPECT_EQ(DetectCodePage(std::vector<std::string_view>{}), 65001u);
  EXPECT_EQ(DetectIn({"print", "hello", "plain"}), 65001u);
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(test::ReadFile(std::string(VESKOR_FIXTURES) + "/luac/amd64/tiny.luac"), chunk.header, chunk.root).ok());
  EXPECT_EQ(DetectCodePage(chunk.root), 65001u);
  chunk::ReleaseFunctionProto(&chunk.root);
  // A stray byte that decodes nowhere in particular.
  EXPECT_EQ(DetectCodePage(std::vector<std::string_view>{"\xFF"}), 65001u);
}

// Every chunk of at least 20 non-ASCII characters gets its code page, from either detector.
class DetectorTest : public testing::TestWithParam<Detector> {};

TEST_P(DetectorTest, RealTextInEveryEncoding) {
  if (!test::HaveCjkText()) GTEST_SKIP() << "no text at " << test::CjkTextFolder() << " (scripts/cjk-text makes it)";
  struct Case {
    const char* language;
    const char* encoding;
    std::uint32_t codePage;
  };
  // The same language appears in different encodings, so language alone cannot settle the answer:
  // traditional Chinese is expected as 950 when stored in Big5 and as 936 when stored in GBK.
  const Case cases[] = {
      {"zh_CN", "GBK", 936},   {"zh_TW", "BIG5", 950}, {"zh_TW", "GBK", 936},     {"ja", "CP932", 932},
      {"ja", "EUC-JP", 51932}, {"ko", "CP949", 949},   {"zh_CN", "UTF-8", 65001}, {"ja", "UTF-8", 65001},
      {"ko", "UTF-8", 65001},
  };
  for (const Case& c : cases) {
    if (test::WineLacks(c.codePage)) continue;
    const auto lines = test::CjkLines(c.language, c.encoding);
    const auto utf8 = test::CjkLines(c.language, "UTF-8");
    // Line i must be the same sentence in both lists, since the UTF-8 copy is used to count the
    // characters of the encoded one.
    ASSERT_EQ(lines.size(), utf8.size());
    std::size_t chunks = 0, right = 0;
    std::vector<std::string> group;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      group.push_back(lines[i]);
      // Counted in the UTF-8 copy so that a group holds the same lines in each encoding. Lines
      // with 8, 7 and 6 such characters make one group of 21; a remainder below 20 at the end of
      // the text is not tested.
      characters += test::NonAsciiCharacters(utf8[i]);
      if (characters < 20) continue;
      const std::uint32_t found = DetectIn(group, GetParam());
      ++chunks;
      if (found == c.codePage) {
        ++right;
      } else {
        // Does not end the test, so the totals printed below still cover all the groups.
        ADD_FAILURE() << c.language << " in " << c.encoding << ": " << found << " for line " << i << ": " << utf8[i];
      }
      group.clear();
      characters = 0;
    }
    std::printf("detection (%s), %s in %s: %zu of %zu chunks\n", GetParam() == Detector::Scripts ? "scripts" : "statistics",
                c.language, c.encoding, right, chunks);
    // Keeps the test from passing on little or no text.
    EXPECT_GT(chunks, 20u);
  }
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Detectors, DetectorTest, testing::Values(Detector::Scripts));
#else
INSTANTIATE_TEST_SUITE_P(Detectors, DetectorTest, testing::Values(Detector::Statistics, Detector::Scripts));
#endif

}  // namespace
}  // namespace veskor::encoding
