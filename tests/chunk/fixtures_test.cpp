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
  // Without a minimum, an empty fixture folder would let the loop pass with nothing checked.
  ASSERT_GE(fixtures.size(), 12u);
  for (const fs::path& path : fixtures) {
    Chunk chunk;
    const LoadResult result = LoadChunkFile(path, chunk);
    ASSERT_TRUE(result.ok()) << path << ": " << result.reason;
    EXPECT_EQ(SerializeChunk(chunk.header, chunk.root), ReadFile(path)) << path;
  }
}

// Tries every prefix from zero bytes to one short of the whole file, so a cut falls inside each
// field once. The reported offset may equal the cut but never lie beyond it.
TEST(FixturesTest, EveryCutOfACompiledFixtureFailsWithAReason) {
  for (const fs::path& path : CompiledFixtures()) {
    const std::string bytes = ReadFile(path);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      Chunk chunk;
      const LoadResult result = LoadChunk(std::string_view(bytes.data(), length), chunk.header, chunk.root);
      ASSERT_FALSE(result.ok()) << path << " cut at " << length;
      ASSERT_LE(result.offset, length) << path << " cut at " << length << ": " << result.reason;
      // Released after a failed load too, before the next prefix gets a new chunk.
      ReleaseFunctionProto(&chunk.root);
    }
  }
}

TEST(FixturesTest, BytesAfterTheMainFunctionAreKeptAndWrittenBack) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("veskor-padded-" + std::to_string(test::ProcessId()));
  fs::create_directories(folder);
  for (const fs::path& path : CompiledFixtures()) {
    // The zero tails are built by count, since a string made from the literal "\0" would be empty.
    for (const std::string& tail : {std::string(1, '\0'), std::string(3, '\0'), std::string("\x1A"), std::string("\xFF\xFE")}) {
      const std::string padded = ReadFile(path) + tail;
      const fs::path file = folder / path.filename();
      std::ofstream(file, std::ios::binary) << padded;
      Chunk chunk;
      const LoadResult result = LoadChunkFile(file, chunk);
      ASSERT_TRUE(result.ok()) << path << ": " << result.reason;
      // Padding alone is no layout mismatch, so it must not raise the notice that a misstated
      // header does.
      EXPECT_TRUE(result.notice.empty()) << result.notice;
      EXPECT_EQ(chunk.header.trailingBytes, tail) << path;
      EXPECT_EQ(SerializeChunk(chunk.header, chunk.root), padded) << path;
    }
  }
  fs::remove_all(folder);
}

// A header whose layout bytes lie: the one layout that reads the chunk is used, and the header's
// bytes, hence a save, stay as they were.
TEST(FixturesTest, AHeaderThatMisstatesTheLayoutIsReadInTheOneThatFits) {
  // headerByte is the offset overwritten with statedValue: 6 holds the byte order, 7 the int width
  // and 8 the size_t width.
  struct Case {
    const char* fixture;
    std::size_t headerByte;
    char statedValue;
    const char* notice;
  };
  const std::vector<Case> cases = {
      {"amd64/module.luac", 6, '\0', "read as little-endian, int 4, size_t 8; the header says big-endian, int 4, size_t 8"},
      {"amd64/module.luac", 8, '\4', "read as little-endian, int 4, size_t 8; the header says little-endian, int 4, size_t 4"},
      {"i386/opcodes.s.luac", 8, '\x08', "read as little-endian, int 4, size_t 4; the header says little-endian, int 4, size_t 8"},
      {"s390x/module.luac", 6, '\1', "read as big-endian, int 4, size_t 8; the header says little-endian, int 4, size_t 8"},
      {"s390x/sjis.luac", 7, '\x08', "read as big-endian, int 4, size_t 8; the header says big-endian, int 8, size_t 8"},
  };
  for (const Case& c : cases) {
    // The padding means that a fitting layout cannot be recognised by ending exactly at the last
    // byte.
    std::string bytes = ReadFile(fs::path(VESKOR_FIXTURES) / "luac" / c.fixture) + "pad";
    bytes[c.headerByte] = c.statedValue;
    Chunk chunk;
    const LoadResult result = LoadChunk(bytes, chunk.header, chunk.root);
    ASSERT_TRUE(result.ok()) << c.fixture << ": " << result.reason;
    EXPECT_EQ(result.notice, c.notice) << c.fixture;
    EXPECT_EQ(chunk.header.trailingBytes, "pad");
    // bytes holds the altered header, so equality shows that the misstated value is written back
    // rather than corrected.
    EXPECT_EQ(SerializeChunk(chunk.header, chunk.root), bytes) << c.fixture;
  }
}

TEST(FixturesTest, WhenNoLayoutReadsTheErrorNamesTheStatedOnesField) {
  // Cut short, the chunk reads in no layout; the message tells how the stated one read the field.
  std::string bytes = ReadFile(fs::path(VESKOR_FIXTURES) / "luac/amd64/tiny.luac");
  // With size_t read as 4 bytes, the 10-byte source name seems to end four bytes early, and the
  // instruction count is taken from offset 38 instead of 42. The bytes there are 0, 0, 2, 2, the
  // upvalue, parameter, vararg and stack size fields, which read as 0x02020000, or 33685504.
  bytes[8] = '\4';
  // Removing the tail makes the true layout fail as well, so no other reading can rescue the
  // chunk. Of the 94 bytes left, 52 follow the misread count.
  bytes.resize(bytes.size() - 5);
  Chunk chunk;
  const LoadResult result = LoadChunk(bytes, chunk.header, chunk.root);
  ASSERT_EQ(result.status, LoadStatus::Damaged);
  EXPECT_EQ(result.reason,
            "instruction count at offset 38: 33685504 entries cannot fit in the 52 bytes left "
            "(a 4-byte little-endian int: header bytes 6 and 7)");
}

struct Row {
  unsigned depth;
  std::string label;
};

// Flattens the function tree into depth and label pairs, so a whole tree compares as one vector. A
// failed load is reported with its path, and the caller's comparison still runs.
std::vector<Row> TreeOf(const fs::path& path) {
  Chunk chunk;
  EXPECT_TRUE(LoadChunkFile(path, chunk).ok()) << path;
  std::vector<Row> rows;
  for (const auto& entry : ListFunctions(chunk.root, 65001)) rows.push_back({entry.depth, entry.label});
  return rows;
}

// Both functions must stay in Row's namespace: EXPECT_EQ on the vectors finds them by
// argument-dependent lookup, and PrintTo makes a mismatch show rows such as 1:greet.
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
  // One pair of expected trees serves all three layouts, so labels may not depend on byte order or
  // field widths.
  for (const char* layout : {"amd64", "i386", "s390x"}) {
    const fs::path folder = fs::path(VESKOR_FIXTURES) / "luac" / layout;
    EXPECT_EQ(TreeOf(folder / "module.luac"), withLineInfo) << layout;
    EXPECT_EQ(TreeOf(folder / "module.s.luac"), stripped) << layout;
  }
}

// Checks the counts as well as the line array, since a stripped chunk still stores each debug list
// as a zero count.
TEST(FixturesTest, StrippedChunksHoldNoDebugArrays) {
  Chunk chunk;
  ASSERT_TRUE(LoadChunkFile(fs::path(VESKOR_FIXTURES) / "luac/i386/module.s.luac", chunk).ok());
  EXPECT_EQ(chunk.root.sourceName.length, 0u);
  EXPECT_EQ(chunk.root.lineInfoCount, 0u);
  EXPECT_EQ(chunk.root.localCount, 0u);
  EXPECT_EQ(chunk.root.upvalueNameCount, 0u);
  EXPECT_TRUE(chunk.root.lineInfo.empty());
  // The i386 fixture has a 4-byte size_t, unlike the 8 bytes of the amd64 and s390x ones.
  EXPECT_EQ(chunk.header.sizeOfSizeT, 4);
}

}  // namespace
}  // namespace veskor::chunk
