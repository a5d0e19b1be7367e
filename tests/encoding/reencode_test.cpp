/*
 * Exercises re-encoding from single byte pairs up to whole compiled chunks. Pairs are rewritten
 * within a fixed buffer, while whole strings may change length and are replaced only if all their
 * characters convert. For a prototype, a job names an owner and two code pages; the conversion
 * asks the owner for its target, changes that prototype's strings and names, sends progress back
 * to the owner and leaves its counts in the job's report. The owner, job and chunk must therefore
 * outlive the run, including one on another thread. The strongest check compares the result with a
 * chunk compiled directly from text in the target encoding.
 */
#include "encoding/reencode.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"

#include <filesystem>
#include <thread>

#include "chunk/chunk_file.h"
#include "chunk/reader.h"
#include "chunk/writer.h"
#include "encoding/code_page_table.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/cjk_text.h"

namespace veskor::encoding {
namespace {

namespace fs = std::filesystem;

// The order is that of text, not of numbers: a label starting with "51932" comes before one
// starting with "932". Each label has to begin with its code page number, followed by a colon if
// more text comes after. The strict comparison also rules out duplicate labels.
TEST(CodePageTableTest, LabelsStandInAscendingOrderAndNameTheirCodePage) {
  for (std::size_t i = 0; i < kCodePageTable.size(); ++i) {
    const std::u16string label = kCodePageTable[i].label;
    const std::string number = std::to_string(kCodePageTable[i].codePage);
    EXPECT_EQ(label.substr(0, label.find(u':')), std::u16string(number.begin(), number.end()));
    if (i > 0) {
      EXPECT_LT(std::u16string(kCodePageTable[i - 1].label), label);
    }
    EXPECT_TRUE(test::WineLacks(kCodePageTable[i].codePage) || platform::CodePageConverter(kCodePageTable[i].codePage).IsOpen());
  }
  // The default is stored as a position, so adding a row before 936 means moving the constant too.
  EXPECT_EQ(kCodePageTable[kDefaultCodePagePosition].codePage, 936u);
}

TEST(ConvertPairsTest, RewritesDoubleByteCharactersInPlace) {
  struct Case {
    const char* name;
    std::uint32_t from, to;
    std::string bytes, expected;
  };
  // The explicit lengths are needed because the strings contain zero bytes; without them the
  // constructor would stop at the first one. Each count includes the terminator: two double-byte
  // characters and a zero make 5.
  const std::vector<Case> cases = {
      {"Shift-JIS kanji to GBK", 932, 936, std::string("\x93\xFA\x96\x7B\0", 5),
       std::string("\xC8\xD5\xB1\xBE\0", 5)},
      {"Shift-JIS katakana to GBK", 932, 936, std::string("\x83\x65\x83\x58\x83\x67\0", 7),
       std::string("\xA5\xC6\xA5\xB9\xA5\xC8\0", 7)},
      {"GBK's lead bytes come from GBK's own table", 936, 950, std::string("\xD6\xD0\xCE\xC4\0", 5),
       std::string("\xA4\xA4\xA4\xE5\0", 5)},
      {"ASCII only", 932, 936, std::string("plain text\0", 11), std::string("plain text\0", 11)},
      {"an ASCII byte, then a pair", 932, 936, std::string("\x41\x93\xFA\0", 4),
       std::string("\x41\xC8\xD5\0", 4)},
      {"0xB1 takes the next byte along; a lead before the last byte stays", 932, 936,
       std::string("\xB1\x93\xFA\0", 4), std::string("\xB1\x93\xFA\0", 4)},
      {"a pair the target has no form for stays", 932, 936, std::string("\x81\xB9\0", 3),
       std::string("\x81\xB9\0", 3)},  // U+220B, not in GBK
      {"a pair the source does not map stays", 932, 936, std::string("\x85\x40\0", 3),
       std::string("\x85\x40\0", 3)},
      {"three-byte UTF-8 targets stay", 932, 65001, std::string("\x93\xFA\0", 3),
       std::string("\x93\xFA\0", 3)},
      {"HZ escapes do not fit two bytes", 932, 52936, std::string("\x93\xFA\0", 3),
       std::string("\x93\xFA\0", 3)},
      {"a zero byte inside is kept", 932, 936, std::string("\x93\xFA\0\x93\xFA\0", 6),
       std::string("\xC8\xD5\0\xC8\xD5\0", 6)},
  };
  for (const Case& c : cases) {
    std::string buffer = c.bytes;
    // The buffer cannot grow, so a pair is replaced only by another two bytes. 0x93 0xFA would
    // need three bytes in UTF-8 and escapes around it in HZ, so both cases leave it alone. In
    // "\xB1\x93\xFA\0" the first two bytes are passed over as a pair, which leaves 0xFA in front
    // of the terminator, where it stays too.
    ConvertPairsInPlace(buffer.data(), static_cast<std::uint32_t>(buffer.size()), c.from, c.to);
    EXPECT_EQ(buffer, c.expected) << c.name;
  }
}

// Records every position the worker sends, and on which thread.
class RecordingOwner final : public ReencodeOwner {
 public:
  // Borrows the prototype without owning it; the chunk it belongs to must live longer than this
  // object.
  explicit RecordingOwner(chunk::FunctionProto* proto) : proto_(proto) {}
  chunk::FunctionProto* ReencodeTarget() override { return proto_; }
  void SendProgress(int position) override {
    positions.push_back(position);
    // Kept in step with positions, one entry for each call. Nothing locks the two vectors, so a
    // test using a worker must join it before reading them.
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<int> positions;
  std::vector<std::thread::id> threads;

 private:
  chunk::FunctionProto* proto_;
};

// Uses EXPECT because ASSERT returns without a value and so works only in void functions. After a
// failed load the caller still gets the chunk and carries on.
chunk::Chunk LoadSpec(const test::ProtoSpec& spec) {
  chunk::Chunk chunk;
  EXPECT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk.header, chunk.root).ok());
  return chunk;
}

TEST(ReencodePrototypeTest, ProgressPositions) {
  {
    // With nothing to convert, the closing 100 is still sent, so an owner waiting for it sees the
    // end.
    chunk::Chunk chunk = LoadSpec(test::ProtoSpec{});
    RecordingOwner owner(&chunk.root);
    ReencodeJob job{&owner, 932, 936, {}};
    EXPECT_EQ(ReencodePrototype(&job), 0u);
    EXPECT_EQ(owner.positions, (std::vector<int>{100}));
  }
  {
    test::ProtoSpec spec;
    spec.constants = {test::Num(1)};
    spec.locals = {{std::string("a") + '\0', 0, 1}, {std::string("b") + '\0', 0, 1}};
    chunk::Chunk chunk = LoadSpec(spec);
    RecordingOwner owner(&chunk.root);
    ReencodeJob job{&owner, 932, 936, {}};
    ReencodePrototype(&job);
    // One constant and two locals make three steps of 100/3, cut to 33, 66 and 100; the second 100
    // is the closing one. The number constant counts as a step although it has no text to convert.
    EXPECT_EQ(owner.positions, (std::vector<int>{33, 66, 100, 100}));
  }
  {
    test::ProtoSpec spec;
    for (int i = 0; i < 100; ++i) spec.constants.push_back(test::Nil());
    for (int i = 0; i < 100; ++i) spec.upvalueNames.push_back(std::string("u") + '\0');
    for (int i = 0; i < 100; ++i) spec.locals.push_back({std::string("l") + '\0', 0, 1});
    chunk::Chunk chunk = LoadSpec(spec);
    RecordingOwner owner(&chunk.root);
    ReencodeJob job{&owner, 932, 936, {}};
    ReencodePrototype(&job);
    // 300 items give one position each, plus the closing 100. Each step adds a third: the first is
    // cut to 0 and the third reaches 1. After 300 steps rounding leaves the sum a little under
    // 100, so position 299 is 99. An owner should wait for 100, which is certain only from the
    // final call.
    ASSERT_EQ(owner.positions.size(), 301u);
    EXPECT_EQ(owner.positions[0], 0);
    EXPECT_EQ(owner.positions[2], 1);
    EXPECT_EQ(owner.positions[299], 99) << "the sum stays just below 100 inside the loops";
    EXPECT_EQ(owner.positions[300], 100);
    EXPECT_TRUE(std::is_sorted(owner.positions.begin(), owner.positions.end()));
  }
  // A missing job is accepted and returns 0, the same result as a normal run.
  EXPECT_EQ(ReencodePrototype(nullptr), 0u);
}

TEST(ReencodePrototypeTest, ConvertsStringsAndNamesButNotChildren) {
  const std::string sjis = "\x93\xFA\x96\x7B";
  const std::string gbk = "\xC8\xD5\xB1\xBE";
  test::ProtoSpec child;
  child.constants = {test::Str(sjis)};
  test::ProtoSpec spec;
  spec.constants = {test::Str(sjis), test::Num(2), test::RawString(""), test::Str("ascii")};
  spec.children = {child};
  spec.upvalueNames = {sjis + '\0'};
  spec.locals = {{sjis + '\0', 0, 1}, {"", 0, 1}};
  chunk::Chunk chunk = LoadSpec(spec);
  // Copied before the conversion, since the number is read again from the same chunk afterwards.
  // Comparing the eight raw bytes catches any change, even one that a comparison of doubles would
  // not see.
  const chunk::ByteString numberBytes(reinterpret_cast<const char*>(chunk.root.ConstantNumber(1).data()), 8);
  RecordingOwner owner(&chunk.root);
  ReencodeJob job{&owner, 932, 936, {}};
  ReencodePrototype(&job);
  EXPECT_EQ(chunk.root.ConstantText(0), gbk + '\0');
  // Lengths include the terminator: four bytes of text and a zero.
  EXPECT_EQ(chunk.root.ConstantString(0).length, 5u);
  EXPECT_EQ(chunk::ByteString(reinterpret_cast<const char*>(chunk.root.ConstantNumber(1).data()), 8), numberBytes);
  // An empty string has length 0, without even a terminator, and must stay that way rather than
  // gain one.
  EXPECT_EQ(chunk.root.ConstantString(2).length, 0u);
  EXPECT_EQ(chunk.root.ConstantText(3), std::string("ascii") + '\0');
  EXPECT_EQ(chunk.root.UpvalueName(0), gbk + '\0');
  EXPECT_EQ(chunk.root.LocalName(0), gbk + '\0');
  EXPECT_EQ(chunk.root.locals[1].name.length, 0u);
  // The conversion does not recurse, so a caller that wants nested functions converted must run a
  // job for each of them.
  EXPECT_EQ(chunk.root.children[0].ConstantText(0), sjis + '\0') << "children untouched";
}

// A worker thread over a chunk that luac5.1 compiled from Shift-JIS source, then saved and read
// back as the game would.
TEST(ReencodePrototypeTest, WorkerThreadOnARealShiftJisChunk) {
  const fs::path fixture = fs::path(VESKOR_FIXTURES) / "luac/amd64/sjis.luac";
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunkFile(fixture, chunk).ok());
  RecordingOwner owner(&chunk.root);
  ReencodeJob job{&owner, 932, 936, {}};
  std::thread worker(ReencodePrototype, &job);
  // The owner, job and chunk are locals that the worker uses through pointers. Joining first keeps
  // them alive for the whole run and makes its writes visible to the checks below.
  worker.join();
  ASSERT_FALSE(owner.threads.empty());
  // Progress arrives on the worker's thread, not on the one that started the job, so an owner must
  // be able to take SendProgress there.
  EXPECT_NE(owner.threads[0], std::this_thread::get_id());

  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const fs::path saved = fs::temp_directory_path() / ("veskor-reencoded-" + std::to_string(test::ProcessId()));
  ASSERT_TRUE(chunk::SaveChunkFile(saved, chunk.header, chunk.root).ok);
  chunk::Chunk reread;
  ASSERT_TRUE(chunk::LoadChunkFile(saved, reread).ok());
  fs::remove(saved);
  EXPECT_EQ(reread.root.ConstantText(0), "\xC8\xD5\xB1\xBE\xA5\xC6\xA5\xB9\xA5\xC8" + std::string(1, '\0'));
  EXPECT_EQ(reread.root.ConstantText(1), "HP: \xC8\xD5\xB1\xBE" + std::string(1, '\0'));
  // Only the main function was converted: the nested one keeps its Shift-JIS.
  EXPECT_EQ(reread.root.children[0].ConstantText(0), "\x83\x65\x83\x58\x83\x67" + std::string(1, '\0'));
}

// Re-encoding what luac5.1 compiled from text in one code page gives exactly what it compiles
// from the same text in the other.
TEST(ReencodeRealTextTest, MatchesTheCompilerOnTextInTheTarget) {
  VESKOR_REQUIRE_LUA();
  if (!test::HaveCjkText()) GTEST_SKIP() << "no text at " << test::CjkTextFolder() << " (scripts/cjk-text makes it)";
  struct Case {
    const char* language;
    const char* sourceEncoding;
    std::uint32_t source;
    const char* targetEncoding;
    std::uint32_t target;
  };
  const Case cases[] = {
      {"ja", "CP932", 932, "GBK", 936},      {"zh_TW", "GBK", 936, "BIG5", 950},   {"zh_TW", "BIG5", 950, "GBK", 936},
      {"zh_CN", "GBK", 936, "UTF-8", 65001}, {"zh_CN", "UTF-8", 65001, "GBK", 936}, {"ja", "CP932", 932, "UTF-8", 65001},
      {"ko", "CP949", 949, "UTF-8", 65001},  {"ja", "UTF-8", 65001, "CP932", 932},  {"ja", "EUC-JP", 51932, "CP932", 932},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.sourceEncoding + " to " + c.targetEncoding);
    const auto from = test::CjkLines(c.language, c.sourceEncoding);
    const auto to = test::CjkLines(c.language, c.targetEncoding);
    ASSERT_EQ(from.size(), to.size());
    ASSERT_GT(from.size(), 100u);
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(test::ChunkPrinting(from), chunk.header, chunk.root).ok());
    RecordingOwner owner(&chunk.root);
    ReencodeJob job{&owner, c.source, c.target, {}};
    ReencodePrototype(&job);
    EXPECT_EQ(job.report.charactersNotConverted, 0u);
    // Only strings whose bytes changed are counted, so there must be one for each line; ASCII
    // strings in the chunk, such as the name print, add nothing.
    EXPECT_EQ(job.report.stringsChanged, from.size());
    // Compares whole chunks, not just their text. When a Shift-JIS character grows from two bytes
    // to three in UTF-8, the stored string length has to follow, or the bytes differ here.
    EXPECT_EQ(chunk::SerializeChunk(chunk.header, chunk.root), test::ChunkPrinting(to));
  }
}

TEST(ReencodeStringTest, WholeStringsWherePairsCannotCarryThem) {
  struct Case {
    const char* name;
    std::uint32_t from, to;
    std::string bytes, expected;
    std::uint32_t unconverted;
  };
  // Unlike the in-place conversion, the length may change here: 5 bytes become 7 in UTF-8. In
  // "\xB1\xB2\x93\xFA" the two half-width katakana fail, so the count is 2 and the convertible
  // 0x93 0xFA stays as well. HZ clears the high bits, turning 0xC8 0xD5 into "HU", and wraps them
  // in "~{" and "~}".
  const std::vector<Case> cases = {
      {"Shift-JIS to UTF-8 grows", 932, 65001, std::string("\x93\xFA\x96\x7B\0", 5), std::string("\xE6\x97\xA5\xE6\x9C\xAC\0", 7), 0},
      {"UTF-8 to GBK shrinks", 65001, 936, std::string("\xE6\x97\xA5\xE6\x9C\xAC\0", 7), std::string("\xC8\xD5\xB1\xBE\0", 5), 0},
      {"half-width katakana have no GBK form", 932, 936, std::string("\xB1\xB2\x93\xFA\0", 5), std::string("\xB1\xB2\x93\xFA\0", 5), 2},
      {"half-width katakana to UTF-8", 932, 65001, std::string("\xB1\0", 2), std::string("\xEF\xBD\xB1\0", 4), 0},
      {"GBK to GB18030 keeps two-byte characters", 936, 54936, std::string("\xC8\xD5\0", 3), std::string("\xC8\xD5\0", 3), 0},
      {"a cut character does not decode", 932, 936, std::string("\x93\0", 2), std::string("\x93\0", 2), 1},
      {"HZ has escapes", 936, 52936, std::string("a\xC8\xD5\0", 4), std::string("a~{HU~}\0", 8), 0},
      {"an inner zero byte is kept", 932, 65001, std::string("\x93\xFA\0\x93\xFA\0", 6),
       std::string("\xE6\x97\xA5\0\xE6\x97\xA5\0", 8), 0},
      {"ASCII stays", 932, 65001, std::string("plain\0", 6), std::string("plain\0", 6), 0},
  };
  for (const Case& c : cases) {
    if (test::WineLacks(c.from) || test::WineLacks(c.to)) continue;
    PairConverter converter(c.from, c.to);
    const StringConversion result = ConvertString(c.bytes, converter);
    EXPECT_EQ(result.unconverted, c.unconverted) << c.name;
    // Reads bytes only when changed is set; otherwise the input itself is the result.
    EXPECT_EQ(result.changed ? result.bytes : c.bytes, c.expected) << c.name;
  }
}

// The tables are indexed by byte value and tell whether that byte starts a pair. 0xA0 and 0xDF
// must be false for 932, where the range between them holds single-byte katakana, while in 936 a
// byte from that range such as 0xD6 is a lead. One table for both would split text in the wrong
// places.
TEST(ReencodeStringTest, LeadBytesComeFromTheSourceTable) {
  const auto sjis = LeadBytesOf(932);
  const auto gbk = LeadBytesOf(936);
  const auto big5 = LeadBytesOf(950);
  EXPECT_TRUE(sjis[0x81] && sjis[0x9F] && sjis[0xE0] && sjis[0xFB]);
  EXPECT_FALSE(sjis[0x80] || sjis[0xA0] || sjis[0xDF] || sjis[0xFC]) << "932 keeps its fixed ranges";
  EXPECT_TRUE(gbk[0x81] && gbk[0xD6] && gbk[0xFE]);
  EXPECT_FALSE(gbk[0x80] || gbk[0x7F]);
  EXPECT_TRUE(big5[0xA4] && big5[0xF9]);
  EXPECT_FALSE(big5[0x80]);
}

TEST(ReencodePrototypeTest, CountsWhatDidNotConvert) {
  test::ProtoSpec spec;
  spec.constants = {test::Str("\x93\xFA"), test::Str("\xB1"), test::Str("ok")};
  spec.locals = {{std::string("\xB2\xB3") + '\0', 0, 1}};
  chunk::Chunk chunk = LoadSpec(spec);
  RecordingOwner owner(&chunk.root);
  ReencodeJob job{&owner, 932, 936, {}};
  ReencodePrototype(&job);
  // Pure ASCII such as "ok" counts neither as changed nor as left. The two strings left hold one
  // and two half-width katakana, hence 3 characters.
  EXPECT_EQ(job.report.stringsChanged, 1u);
  EXPECT_EQ(job.report.stringsLeft, 2u);
  EXPECT_EQ(job.report.charactersNotConverted, 3u);
  // One place is listed for each string left, not for each character, with constants before
  // locals. The index is zero-based within its own kind, so 1 is the second constant.
  ASSERT_EQ(job.report.places.size(), 2u);
  EXPECT_EQ(job.report.places[0].kind, ReencodePlace::Kind::Constant);
  EXPECT_EQ(job.report.places[0].index, 1u);
  EXPECT_EQ(job.report.places[1].kind, ReencodePlace::Kind::Local);
  EXPECT_EQ(chunk.root.ConstantText(1), std::string("\xB1") + '\0') << "left as it was";
}

}  // namespace
}  // namespace veskor::encoding
