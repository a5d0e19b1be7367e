/*
 * Feeds chunk images built in memory to LoadChunk and checks the model, or the status, reason and
 * offset of a refusal. A ProtoSpec describes a function, BuildChunk or the chained ChunkBytes
 * calls turn it into bytes in a chosen Layout, and LoadChunk fills a ChunkHeader and a root
 * FunctionProto. Some tests then pass both to SerializeChunk, which must return the input byte for
 * byte. Offsets in the expectations are counted by hand from the file layout, so a change to the
 * builder's defaults moves them.
 */
#include "chunk/reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

#include "chunk/writer.h"
#include "tests/chunk/chunk_builder.h"

namespace veskor::chunk {
namespace {

using test::Bool;
using test::BuildChunk;
using test::ChunkBytes;
using test::Layout;
using test::Nil;
using test::Num;
using test::ProtoSpec;
using test::Str;

// Each kind of field gets a value that would show a misreading: 0x01020304 has four different
// bytes, so a wrong byte order changes it, and names appear both with text and with length 0. The
// upvalue count of 7 stands beside only two upvalue names, because the loader has to keep both as
// they are, not make them agree.
ProtoSpec EveryFieldProto() {
  ProtoSpec child;
  child.lineDefined = 3;
  child.lastLineDefined = 5;
  child.parameterCount = 1;
  child.isVararg = 0;
  ProtoSpec root;
  root.sourceName = std::string("@x.lua") + '\0';
  root.lastLineDefined = 0x01020304;
  root.upvalueCount = 7;
  root.maxStackSize = 9;
  root.code = {0x00004001, 0x0080001E};
  root.constants = {Nil(), Bool(1), Num(1.5), Str("abc"), test::RawString("")};
  root.children = {child};
  root.lineInfo = {4, 0xFFFFFFFF};
  root.locals = {{std::string("i") + '\0', 1, 2}, {"", 3, 4}};
  root.upvalueNames = {std::string("up") + '\0', ""};
  return root;
}

struct LayoutCase {
  const char* name;
  Layout layout;
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of its
// raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Holds no state; TEST_P needs a fixture class to carry the parameter.
class ReaderLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ReaderLayoutTest, ReadsEveryFieldInTheHeadersLayout) {
  const Layout layout = GetParam().layout;
  const std::string bytes = BuildChunk(EveryFieldProto(), layout);
  ChunkHeader header;
  FunctionProto root;
  const LoadResult result = LoadChunk(bytes, header, root);
  ASSERT_TRUE(result.ok()) << result.reason;

  EXPECT_EQ(header.sizeOfNumber, layout.numberSize);
  // String lengths include the closing zero: "@x.lua" is six characters, so seven bytes are
  // stored.
  EXPECT_EQ(root.sourceName.length, 7u);
  EXPECT_EQ(root.Text(root.sourceName), std::string("@x.lua") + '\0');
  EXPECT_EQ(root.lastLineDefined, 0x01020304u);
  EXPECT_EQ(root.upvalueCount, 7);
  EXPECT_EQ(root.maxStackSize, 9);
  ASSERT_EQ(root.codeCount, 2u);
  EXPECT_EQ(root.code, (std::vector<std::uint32_t>{0x00004001, 0x0080001E}));

  ASSERT_EQ(root.constantCount, 5u);
  EXPECT_EQ(root.constantTags, (std::vector<std::uint8_t>{0, 1, 3, 4, 4}));
  EXPECT_EQ(root.ConstantBool(1), 1);
  // The expected bytes are built from the host's own 1.5, which is exact in both widths, then
  // reversed for a big-endian file. This takes the host to be little-endian.
  std::uint8_t expectedNumber[8] = {};
  if (layout.numberSize == 8) {
    const double value = 1.5;
    std::memcpy(expectedNumber, &value, 8);
  } else {
    const float value = 1.5f;
    std::memcpy(expectedNumber, &value, 4);
  }
  if (layout.bigEndian) std::reverse(expectedNumber, expectedNumber + layout.numberSize);
  EXPECT_EQ(std::memcmp(root.ConstantNumber(2).data(), expectedNumber, layout.numberSize), 0)
      << "number bytes stay raw, in file order";
  // Str adds a closing zero, so "abc" has length 4, while the raw empty string has length 0 and no
  // zero at all. The two forms have to stay distinct for a save to repeat the file.
  EXPECT_EQ(root.ConstantString(3).length, 4u);
  EXPECT_EQ(root.ConstantText(3), std::string("abc") + '\0');
  EXPECT_EQ(root.ConstantString(4).length, 0u);
  EXPECT_TRUE(root.ConstantText(4).empty());

  ASSERT_EQ(root.childCount, 1u);
  EXPECT_EQ(root.children[0].lineDefined, 3u);
  EXPECT_EQ(root.children[0].parameterCount, 1);
  // One child gives one closure binding, so the two lists can share an index.
  EXPECT_EQ(root.closureBindings.size(), 1u);
  EXPECT_EQ(root.lineInfo, (std::vector<std::uint32_t>{4, 0xFFFFFFFF}));
  ASSERT_EQ(root.localCount, 2u);
  EXPECT_EQ(root.LocalName(0), std::string("i") + '\0');
  EXPECT_EQ(root.locals[1].name.length, 0u);
  EXPECT_EQ(root.locals[1].startPc, 3u) << "a nameless local still carries its indices";
  EXPECT_EQ(root.locals[1].endPc, 4u);
  ASSERT_EQ(root.upvalueNameCount, 2u);
  EXPECT_EQ(root.UpvalueName(0), std::string("up") + '\0');
  EXPECT_EQ(root.upvalueNames[1].name.length, 0u);
}

// The Layout values are big-endian, then the sizes of int, size_t and number. Int and size_t
// differ in both directions, 4 with 8 and 8 with 4, so a reader that takes one width for the other
// fails at least one case. The lambda's names become part of the test names, which is why they
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ReaderLayoutTest,
    testing::Values(LayoutCase{"le_int4_size4", {false, 4, 4, 8}},
                    LayoutCase{"le_int4_size8", {false, 4, 8, 8}},
                    LayoutCase{"le_number4", {false, 4, 4, 4}},
                    LayoutCase{"be_int4_size8", {true, 4, 8, 8}},
                    LayoutCase{"be_int8_size8_number4", {true, 8, 8, 4}},
                    LayoutCase{"le_int8_size4", {false, 8, 4, 8}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(ReaderTest, VersionAndFormatBytesAreNotChecked) {
  std::string bytes = ChunkBytes().Header(0x50).Proto(ProtoSpec{}).bytes();
  // Offset 5 is the format byte, right after the four signature bytes and the version.
  bytes[5] = 7;
  ChunkHeader header;
  FunctionProto root;
  ASSERT_TRUE(LoadChunk(bytes, header, root).ok());
  EXPECT_EQ(header.version, 0x50);
  EXPECT_EQ(header.format, 7);
}

// Two ways lead past a foreign signature: the rest is a Lua 5.1 chunk with nothing left over, or
// the caller named exactly these four bytes. Without the caller's word, one leftover run or a
// different version byte is enough for a refusal.
TEST(ReaderTest, AnotherSignatureIsTakenOnlyOverAWholeLua51Chunk) {
  ProtoSpec spec;
  spec.code = {0x0080001E};
  const std::string chunk = BuildChunk(spec);
  // Only the fourth byte differs from the normal signature, giving 1B 4C 75 62; everything from
  // offset 4 on is unchanged.
  const std::string changed = "\x1BLub" + chunk.substr(4);
  std::string otherVersion = changed;
  otherVersion[4] = 0x50;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::array<std::uint8_t, 4>> chosen;
    bool loads;
  };
  // The same 40 extra bytes appear in three cases, so what decides between them is the chosen
  // signature alone.
  const Case cases[] = {
      {"changed signature, the rest Lua 5.1", changed, std::nullopt, true},
      {"another version byte too", otherVersion, std::nullopt, false},
      {"bytes left after the main function", changed + std::string(40, 'x'), std::nullopt, false},
      {"the bytes chosen as the signature", changed + std::string(40, 'x'), std::array<std::uint8_t, 4>{0x1B, 0x4C, 0x75, 0x62}, true},
      {"other bytes chosen", changed + std::string(40, 'x'), std::array<std::uint8_t, 4>{1, 2, 3, 4}, false},
  };
  for (const Case& c : cases) {
    ChunkHeader header;
    FunctionProto root;
    const LoadResult result = LoadChunk(c.bytes, header, root, LoadOptions{{}, c.chosen});
    EXPECT_EQ(result.ok(), c.loads) << c.name << ": " << result.reason;
    if (c.loads) {
      EXPECT_NE(result.notice.find("the signature is 1B 4C 75 62"), std::string::npos) << c.name << ": " << result.notice;
      // The round trip covers the foreign signature and the 40 trailing bytes too, as c.bytes
      // contains both.
      EXPECT_EQ(SerializeChunk(header, root), c.bytes) << c.name << ": kept on save";
    } else {
      EXPECT_EQ(result.status, LoadStatus::NotAChunk) << c.name;
      EXPECT_FALSE(result.cutShort) << c.name;
      // The spec has one instruction, so a count of 0 shows that nothing of the attempted read was
      // left in root.
      EXPECT_EQ(root.codeCount, 0u) << c.name << ": no half-built model";
    }
    // Runs after refused loads as well, so it has to accept a root that was never filled.
    ReleaseFunctionProto(&root);
  }
}

TEST(ReaderTest, VersionAndFormatBytesOtherThanLua51sLoadWithANotice) {
  const std::string chunk = BuildChunk(ProtoSpec{});
  struct Case {
    std::size_t offset;
    char value;
    const char* notice;
  };
  // The last case writes the value the byte already has, as the control: an ordinary chunk loads
  // without a notice.
  for (const Case& c : {Case{4, 0x52, "the version byte is 0x52, not 0x51"}, Case{4, 0x50, "the version byte is 0x50, not 0x51"},
                        Case{5, 0x01, "the format byte is 0x01, not 0"}, Case{4, 0x51, ""}}) {
    std::string bytes = chunk;
    bytes[c.offset] = c.value;
    ChunkHeader header;
    FunctionProto root;
    const LoadResult result = LoadChunk(bytes, header, root);
    ASSERT_TRUE(result.ok()) << result.reason;
    // Only the start of the notice is compared, so more text may follow. An empty expected text
    // would match anything this way, hence the separate check below.
    EXPECT_EQ(result.notice.substr(0, std::string_view(c.notice).size()), c.notice) << result.notice;
    if (*c.notice == '\0') {
      EXPECT_EQ(result.notice, "");
    }
    EXPECT_EQ(SerializeChunk(header, root), bytes);
    ReleaseFunctionProto(&root);
  }
}

TEST(ReaderTest, UnsupportedLayoutsAreRefusedLikeABadSignature) {
  struct Case {
    std::size_t offset;
    std::uint8_t value;
    const char* field;
  };
  // Each case changes one header byte of a chunk that otherwise loads, so the reason can come only
  // from that byte. The offsets 6 to 10 are endianness and the sizes of int, size_t, instruction
  // and number.
  for (const Case& c : {Case{6, 2, "endianness 2"}, Case{7, 2, "size of int 2"},
                        Case{8, 16, "size of size_t 16"}, Case{9, 8, "size of instruction 8"},
                        Case{10, 16, "size of number 16"}, Case{10, 0, "size of number 0"}}) {
    std::string bytes = BuildChunk(ProtoSpec{});
    bytes[c.offset] = static_cast<char>(c.value);
    ChunkHeader header;
    FunctionProto root;
    const LoadResult result = LoadChunk(bytes, header, root);
    EXPECT_EQ(result.status, LoadStatus::NotAChunk) << c.field;
    EXPECT_NE(result.reason.find(c.field), std::string::npos) << result.reason;
  }
}

TEST(ReaderTest, BytesAfterTheMainFunctionAreKept) {
  const std::string bytes = BuildChunk(EveryFieldProto()) + "trailing junk";
  ChunkHeader header;
  FunctionProto root;
  EXPECT_TRUE(LoadChunk(bytes, header, root).ok());
  // Leftover bytes are kept in the header, not in the root function, and the load still succeeds.
  EXPECT_EQ(header.trailingBytes, "trailing junk");
}

// A default ProtoSpec holds one instruction, so the code has to be cleared in both the root and
// its child to get counts of zero.
TEST(ReaderTest, AFunctionWithoutInstructionsIsKept) {
  ProtoSpec root;
  root.code.clear();
  root.children = {ProtoSpec{}};
  root.children[0].code.clear();
  ChunkHeader header;
  FunctionProto proto;
  ASSERT_TRUE(LoadChunk(BuildChunk(root), header, proto).ok());
  EXPECT_EQ(proto.codeCount, 0u);
  EXPECT_TRUE(proto.code.empty());
  EXPECT_EQ(proto.children[0].codeCount, 0u);
}

struct UnknownTagFixture {
  std::string bytes;
  std::uint64_t tagOffset;
};

// The unknown tag stands between two ordinary constants. The number behind it can be read
// correctly only if the reader takes the tag as a single byte with no payload, which the Keep test
// relies on.
UnknownTagFixture ChunkWithUnknownTag() {
  ProtoSpec root;
  root.constants = {Str("a"), test::Tag(2), Num(2)};
  const std::string bytes = BuildChunk(root);
  // header 12, source name 4, block 12, code count 4 + one word 4, constant count 4,
  // "a": tag 1 + length 4 + 2 bytes
  return {bytes, 12 + 4 + 12 + 8 + 4 + 7};
}

// The handler must run once, for the unknown constant only, and Keep leaves that constant in the
// list with its tag, so the count stays 3 and later indices do not shift.
TEST(ReaderTest, UnknownTagAsksTheCallerWithTagAndOffset) {
  const UnknownTagFixture fixture = ChunkWithUnknownTag();
  std::vector<std::pair<unsigned, std::uint64_t>> asked;
  ChunkHeader header;
  FunctionProto root;
  const LoadResult result =
      LoadChunk(fixture.bytes, header, root, [&](std::uint8_t tag, std::uint64_t offset) {
        asked.emplace_back(tag, offset);
        return UnknownTagAnswer::Keep;
      });
  ASSERT_TRUE(result.ok()) << result.reason;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, 2u);
  EXPECT_EQ(asked[0].second, fixture.tagOffset);
  ASSERT_EQ(root.constantCount, 3u);
  EXPECT_EQ(root.constantTags[1], 2);
  EXPECT_EQ(root.constantTags[2], kTagNumber) << "reading went on after the tag byte alone";
}

TEST(ReaderTest, StoppingAtAnUnknownTagFailsTheLoadWithItsOffset) {
  const UnknownTagFixture fixture = ChunkWithUnknownTag();
  for (const bool withHandler : {true, false}) {
    ChunkHeader header;
    FunctionProto root;
    // Left empty in the second round: having no handler must act just like one that answers Stop.
    UnknownTagHandler stop;
    if (withHandler) stop = [](std::uint8_t, std::uint64_t) { return UnknownTagAnswer::Stop; };
    const LoadResult result = LoadChunk(fixture.bytes, header, root, stop);
    EXPECT_EQ(result.status, LoadStatus::StoppedAtUnknownTag);
    EXPECT_EQ(result.offset, fixture.tagOffset);
    EXPECT_NE(result.reason.find("unknown constant type 2"), std::string::npos) << result.reason;
    ReleaseFunctionProto(&root);
  }
}

TEST(ReaderTest, CountsBeyondTheFileFailWithWhatAndWhere) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint64_t offset;
    bool cutShort;  // a need far beyond any file of this size is damage, not an early end
  };
  // The prefix is 28 bytes: 12 for the header, 4 for an empty source name, two 4-byte line numbers
  // and four single bytes. The instruction count that each case adds therefore sits at offset 28.
  const auto prefix = [] {
    return ChunkBytes().Header().String("").Int(0).Int(0).Byte(0).Byte(0).Byte(2).Byte(2);
  };
  // The offset is that of the count or length itself, not of the missing data. One instruction
  // moves the constant count to 36 and the function count to 40; a constant's tag at 40 puts its
  // length at 41. In the last case 42 bytes exist and all counts are zero until the line info
  // count at 40, which has only two of its four bytes.
  const std::vector<Case> cases = {
      {"instruction count", prefix().Int(0xFFFFFFFF).bytes(), 28, false},
      {"instruction count", prefix().Int(3).Word(0x0080001E).bytes(), 28, true},
      {"constant count", prefix().Int(1).Word(0x0080001E).Int(0xFFFFFFFF).bytes(), 36, false},
      {"function count", prefix().Int(1).Word(0x0080001E).Int(0).Int(0x10000000).bytes(), 40, false},
      {"string constant", prefix().Int(1).Word(0x0080001E).Int(1).Byte(4).Size(0xFFFFFFFF).bytes(), 41, false},
      {"source name", ChunkBytes().Header().Size(100).Raw("abc").bytes(), 12, true},
      {"line info count", prefix().Int(1).Word(0x0080001E).Int(0).Int(0).Int(2).Int(1).bytes(), 44, true},
      {"line info count", ChunkBytes().Header().Raw(std::string(30, '\0')).bytes(), 40, true},
  };
  for (const Case& c : cases) {
    ChunkHeader header;
    FunctionProto root;
    const LoadResult result = LoadChunk(c.bytes, header, root);
    EXPECT_EQ(result.status, LoadStatus::Damaged) << c.what;
    EXPECT_EQ(result.cutShort, c.cutShort) << c.what;
    EXPECT_EQ(result.reading, c.what);
    EXPECT_EQ(result.offset, c.offset) << c.what << ": " << result.reason;
    // A reverse search limited to position 0 finds a match only at the start, so the reason has to
    // open with the name of what was being read.
    EXPECT_EQ(result.reason.rfind(c.what, 0), 0u) << result.reason;
    ReleaseFunctionProto(&root);
  }
}

// 0x100000000 is 2^32, one more than 32 bits can hold. It stands at offset 20, after the 12-byte
// header and an 8-byte source length, and all its bytes are there, so this is damage and not a
// file cut short.
TEST(ReaderTest, EightByteValuesMustFit32Bits) {
  const Layout wide{false, 8, 8, 8};
  std::string bytes =
      ChunkBytes(wide).Header().Size(0).Int(0x100000000ull).Int(0).Raw("\0\0\2\2").bytes();
  ChunkHeader header;
  FunctionProto root;
  const LoadResult result = LoadChunk(bytes, header, root);
  EXPECT_EQ(result.status, LoadStatus::Damaged);
  EXPECT_FALSE(result.cutShort);
  EXPECT_EQ(result.offset, 20u);
  EXPECT_NE(result.reason.find("does not fit 32 bits"), std::string::npos) << result.reason;
}

// Wraps the function built so far in a new parent on each pass, so depth counts the levels below
// the root: 0 gives a lone function, 2 a root with a child and a grandchild.
ProtoSpec NestedProto(unsigned depth) {
  ProtoSpec proto;
  for (unsigned i = 0; i < depth; ++i) {
    ProtoSpec parent;
    parent.children.push_back(std::move(proto));
    proto = std::move(parent);
  }
  return proto;
}

TEST(ReaderTest, NestingIsLimitedTo200Levels) {
  // Tests both sides of the limit: 200 levels below the root still load, and one more is refused
  // even though the file is complete.
  for (const unsigned depth : {kMaxNestingDepth, kMaxNestingDepth + 1}) {
    const std::string bytes = BuildChunk(NestedProto(depth));
    ChunkHeader header;
    FunctionProto root;
    const LoadResult result = LoadChunk(bytes, header, root);
    if (depth <= kMaxNestingDepth) {
      EXPECT_TRUE(result.ok()) << result.reason;
    } else {
      EXPECT_EQ(result.status, LoadStatus::Damaged);
      EXPECT_FALSE(result.cutShort);
      EXPECT_NE(result.reason.find("nested deeper than 200"), std::string::npos);
    }
    ReleaseFunctionProto(&root);
  }
}

// A file that ends before what it declares is cut short; one that is whole but wrong is not.
TEST(ReaderTest, EveryTruncationFailsWithAReasonAndIsCutShort) {
  // The second layout has 8-byte ints and sizes in big-endian order, which adds cuts inside the
  // wider fields.
  for (const Layout layout : {Layout{}, Layout{true, 8, 8, 4}}) {
    ProtoSpec root = EveryFieldProto();
    // The child gets constants and a local of its own, so cuts also fall inside a nested
    // function's lists.
    root.children[0].constants = {Str("nested"), Num(2)};
    root.children[0].locals = {{std::string("z") + '\0', 0, 1}};
    const std::string bytes = BuildChunk(root, layout);
    // Every length short of the full size is tried, from the empty input on; the whole chunk is
    // not among them, since it would load.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      ChunkHeader header;
      FunctionProto proto;
      const LoadResult result = LoadChunk(std::string_view(bytes.data(), length), header, proto);
      EXPECT_FALSE(result.ok()) << "cut at " << length;
      // The reported offset may equal the length, where the next byte would have been, but must
      // not point past the data given.
      EXPECT_LE(result.offset, length) << "cut at " << length;
      EXPECT_NE(result.reason.find("at offset"), std::string::npos) << result.reason;
      // Fewer than four bytes do not show a signature: nothing says it is a chunk at all.
      EXPECT_EQ(result.cutShort, length >= 4) << "cut at " << length << ": " << result.reason;
      ReleaseFunctionProto(&proto);
    }
  }
}

}  // namespace
}  // namespace veskor::chunk
