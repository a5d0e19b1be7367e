// Detection on real text: translations from Debian's coreutils in each encoding, compiled by
// luac5.1 a few lines per chunk.
#include "encoding/detect.h"

#include <gtest/gtest.h>

#include "chunk/reader.h"
#include "tests/support/cjk_text.h"

namespace veskor::encoding {
namespace {

std::uint32_t DetectIn(const std::string& chunkBytes) {
  chunk::Chunk chunk;
  EXPECT_TRUE(chunk::LoadChunk(chunkBytes, chunk.header, chunk.root).ok());
  return DetectCodePage(chunk.root);
}

TEST(DetectCodePageTest, PlainAsciiAndNothingConfidentMeanUtf8) {
  EXPECT_EQ(DetectCodePage(std::vector<std::string_view>{}), 65001u);
  EXPECT_EQ(DetectIn(test::CompileLua("print('hello')\nlocal x = 'plain'\n")), 65001u);
  // A stray byte that decodes nowhere in particular.
  EXPECT_EQ(DetectCodePage(std::vector<std::string_view>{"\xFF"}), 65001u);
}

// Every chunk of at least 20 non-ASCII characters gets its code page.
TEST(DetectCodePageTest, RealTextInEveryEncoding) {
  if (!test::HaveCjkText()) GTEST_SKIP() << "no text at " << test::CjkTextFolder() << " (scripts/cjk-text makes it)";
  struct Case {
    const char* language;
    const char* encoding;
    std::uint32_t codePage;
  };
  const Case cases[] = {
      {"zh_CN", "GBK", 936},   {"zh_TW", "BIG5", 950}, {"zh_TW", "GBK", 936},     {"ja", "CP932", 932},
      {"ja", "EUC-JP", 51932}, {"ko", "CP949", 949},   {"zh_CN", "UTF-8", 65001}, {"ja", "UTF-8", 65001},
      {"ko", "UTF-8", 65001},
  };
  for (const Case& c : cases) {
    const auto lines = test::CjkLines(c.language, c.encoding);
    const auto utf8 = test::CjkLines(c.language, "UTF-8");
    ASSERT_EQ(lines.size(), utf8.size());
    std::size_t chunks = 0, right = 0;
    std::vector<std::string> group;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      group.push_back(lines[i]);
      characters += test::NonAsciiCharacters(utf8[i]);
      if (characters < 20) continue;
      const std::uint32_t found = DetectIn(test::ChunkPrinting(group));
      ++chunks;
      if (found == c.codePage) {
        ++right;
      } else {
        ADD_FAILURE() << c.language << " in " << c.encoding << ": " << found << " for line " << i << ": " << utf8[i];
      }
      group.clear();
      characters = 0;
    }
    std::printf("detection, %s in %s: %zu of %zu chunks\n", c.language, c.encoding, right, chunks);
    EXPECT_GT(chunks, 20u);
  }
}

}  // namespace
}  // namespace veskor::encoding
