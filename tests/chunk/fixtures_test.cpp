// Real chunks from luac5.1 in three layouts (amd64, i386, s390x), stripped and not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/files.h"
#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "chunk/writer.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;

std::vector<fs::path> CompiledFixtures() {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESKOR_FIXTURES) / "luac")) {
    if (entry.path().extension() == ".luac") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(FixturesTest, EveryCompiledFixtureWritesBackByteForByte) {
  const auto fixtures = CompiledFixtures();
  ASSERT_GE(fixtures.size(), 12u);
  for (const fs::path& path : fixtures) {
    Chunk chunk;
    const LoadResult result = LoadChunkFile(path, chunk);
    ASSERT_TRUE(result.ok()) << path << ": " << result.reason;
    EXPECT_EQ(SerializeChunk(chunk.header, chunk.root), ReadFile(path)) << path;
  }
}

TEST(FixturesTest, EveryCutOfACompiledFixtureFailsWithAReason) {
  for (const fs::path& path : CompiledFixtures()) {
    const std::string bytes = ReadFile(path);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      Chunk chunk;
      const LoadResult result = LoadChunk(std::string_view(bytes.data(), length), chunk.header, chunk.root);
      ASSERT_FALSE(result.ok()) << path << " cut at " << length;
      ASSERT_LE(result.offset, length) << path << " cut at " << length << ": " << result.reason;
      ReleaseFunctionProto(&chunk.root);
    }
  }
}

TEST(FixturesTest, TrailingBytesAreDroppedOnSave) {
  const fs::path path = fs::path(VESKOR_FIXTURES) / "luac/amd64/tiny.luac";
  const std::string original = ReadFile(path);
  Chunk chunk;
  ASSERT_TRUE(LoadChunk(original + "tail", chunk.header, chunk.root).ok());
  EXPECT_EQ(SerializeChunk(chunk.header, chunk.root), original);
}

struct Row {
  unsigned depth;
  std::string label;
};

std::vector<Row> TreeOf(const fs::path& path) {
  Chunk chunk;
  EXPECT_TRUE(LoadChunkFile(path, chunk).ok()) << path;
  std::vector<Row> rows;
  for (const auto& entry : ListFunctions(chunk.root, 65001)) rows.push_back({entry.depth, entry.label});
  return rows;
}

bool operator==(const Row& a, const Row& b) { return a.depth == b.depth && a.label == b.label; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.depth << ":" << row.label; }

TEST(FixturesTest, TreeLabelsOfCompiledCodeInEveryLayout) {
  // Globals, fields of a global table (by '.' and by ':'), and locals come out by their names
  // where the compiler's line info shows the store; a closure that is only returned has none.
  const std::vector<Row> withLineInfo = {{0, ""},         {1, "Inventory:new"}, {1, "Inventory:add"},
                                         {1, "greet"},    {1, "clamp"},         {1, "counter"},
                                         {2, "Unknown:Unknown Function"}};
  // Without line info only the code after each CLOSURE tells: a table field followed by another
  // closure, and a local, stay unknown.
  const std::vector<Row> stripped = {{0, ""},         {1, "Inventory:new"}, {1, "Unknown Function"},
                                     {1, "greet"},    {1, "Unknown Function"}, {1, "counter"},
                                     {2, "Unknown Function"}};
  for (const char* layout : {"amd64", "i386", "s390x"}) {
    const fs::path folder = fs::path(VESKOR_FIXTURES) / "luac" / layout;
    EXPECT_EQ(TreeOf(folder / "module.luac"), withLineInfo) << layout;
    EXPECT_EQ(TreeOf(folder / "module.s.luac"), stripped) << layout;
  }
}

TEST(FixturesTest, StrippedChunksHoldNoDebugArrays) {
  Chunk chunk;
  ASSERT_TRUE(LoadChunkFile(fs::path(VESKOR_FIXTURES) / "luac/i386/module.s.luac", chunk).ok());
  EXPECT_EQ(chunk.root.sourceNameLength, 0u);
  EXPECT_EQ(chunk.root.lineInfoCount, 0u);
  EXPECT_EQ(chunk.root.localCount, 0u);
  EXPECT_EQ(chunk.root.upvalueNameCount, 0u);
  EXPECT_TRUE(chunk.root.lineInfo.empty());
  EXPECT_EQ(chunk.header.sizeOfSizeT, 4);
}

}  // namespace
}  // namespace veskor::chunk
