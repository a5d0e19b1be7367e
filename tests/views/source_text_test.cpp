// The source page's text and fill without the page: lines made from pieces however they are cut,
// the lines a text is found on, and a fill that hands over the decompiler's text and marks whole
// or stops when cancelled.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "chunk/reader.h"
#include "decompile/decompile.h"
#include "tests/support/files.h"
#include "views/source_fill.h"
#include "views/source_text.h"

namespace veskor::views {
namespace {

std::vector<std::string> LinesOf(const SourceText& text) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < text.LineCount(); ++i) lines.emplace_back(text.Line(i));
  return lines;
}

TEST(SourceTextTest, LinesAreTheSameHoweverThePiecesAreCut) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"local a = 1\n\n\nprint(a)\n", {"local a = 1", "", "", "print(a)"}},
      {"x = \"日本\"\nend\n", {"x = \"日本\"", "end"}},
  };
  for (const Case& c : cases) {
    const std::string whole = c.text;
    // Every cut into two pieces, and one piece per byte.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      SourceText text;
      text.Append(whole.substr(0, cut));
      text.Append(whole.substr(cut));
      EXPECT_EQ(LinesOf(text), c.lines) << "\"" << whole << "\" cut at " << cut;
    }
    SourceText bytes;
    for (const char byte : whole) bytes.Append(std::string_view(&byte, 1));
    EXPECT_EQ(LinesOf(bytes), c.lines) << whole;
    EXPECT_EQ(bytes.Line(c.lines.size()), "") << "past the last line";
    bytes.Clear();
    EXPECT_EQ(bytes.LineCount(), 0u);
  }
}

TEST(SourceTextTest, FindsEachLineHoldingTheTextOnce) {
  SourceText text;
  text.Append("count = count + 1\nlocal x\nreturn count\ncoun\nt\ncount");
  struct Case {
    const char* needle;
    std::size_t limit;
    std::vector<std::uint32_t> lines;
  };
  const Case cases[] = {
      {"count", 100, {0, 2, 5}},  // twice on line 0, listed once; never across a newline
      {"count", 2, {0, 2}},
      {"Count", 100, {}},         // as typed, case and all
      {"x", 100, {1}},
      {"", 100, {}},
      {"n\nt", 100, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(text.LinesContaining(c.needle, c.limit), c.lines) << c.needle;
}

class SourceFillTest : public testing::Test {
 protected:
  void SetUp() override {
    chunk_ = std::make_shared<chunk::Chunk>();
    const std::string bytes = test::ReadFile(std::string(VESKOR_FIXTURES) + "/luac/amd64/module.luac");
    ASSERT_TRUE(chunk::LoadChunk(bytes, chunk_->header, chunk_->root).ok());
  }
  void TearDown() override { chunk::ReleaseFunctionProto(&chunk_->root); }
  decompile::DecompileOptions Options() const {
    decompile::DecompileOptions options;
    options.strings = decompile::StringForm::Utf8;
    options.codePage = 65001;
    return options;
  }
  std::shared_ptr<chunk::Chunk> chunk_;
};

// On a worker, as the page runs it: what is taken in pieces while it runs and after it ends is
// the decompiler's text and the marks a line map of its own gets.
TEST_F(SourceFillTest, HandsOverTheWholeTextAndItsMarks) {
  decompile::LineMap expectedLines(chunk_->root);
  decompile::DecompileOptions direct = Options();
  direct.lineMap = &expectedLines;
  const std::string expected = decompile::DecompileToString(*chunk_, direct);

  SourceFill fill(chunk_, Options(), chunk_->root.codeCount);
  std::uint32_t result = 2;
  std::thread worker([&] { result = fill.Run(); });
  std::string text;
  std::vector<decompile::LineMark> marks;
  const auto take = [&] {
    SourceFill::Piece piece = fill.Take();
    text += piece.text;
    marks.insert(marks.end(), piece.marks.begin(), piece.marks.end());
  };
  while (fill.Progress() < 100) take();
  worker.join();
  take();
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(text, expected);
  ASSERT_EQ(marks.size(), expectedLines.Marks().size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].line, expectedLines.Marks()[i].line);
    EXPECT_EQ(marks[i].function, expectedLines.Marks()[i].function);
    EXPECT_EQ(marks[i].pc, expectedLines.Marks()[i].pc);
  }
}

TEST_F(SourceFillTest, ACancelledFillStopsAtItsFirstPiece) {
  SourceFill fill(chunk_, Options(), chunk_->root.codeCount);
  fill.Cancel();
  EXPECT_EQ(fill.Run(), 1u);
  EXPECT_TRUE(fill.Take().text.empty());
}

}  // namespace
}  // namespace veskor::views
