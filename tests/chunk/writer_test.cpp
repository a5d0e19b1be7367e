/*
 * Checks the writer against the reader: chunks built in memory are loaded, serialized and compared
 * byte for byte, or loaded again after an edit. The sample function is shared by the layout and
 * the edit tests. The stream version is checked on a working stream and on a failed one.
 */
#include "chunk/writer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "chunk/reader.h"
#include "tests/chunk/chunk_builder.h"

namespace veskor::chunk {
namespace {

using test::BuildChunk;
using test::Layout;
using test::ProtoSpec;

// Mixes strings of stored length 0, which have no terminator, with ordinary ones that count it:
// RawString("") is stored with length 0, Str("a\nb") with 4. The numbers -3 and 0.25 are exact in
// 4 bytes as well as in 8, so they survive each number size.
ProtoSpec SampleProto() {
  ProtoSpec child;
  child.lineDefined = 2;
  child.lastLineDefined = 4;
  child.constants = {test::Num(0.25), test::Str("inner")};
  child.lineInfo = {3};
  child.locals = {{"", 0, 1}};
  ProtoSpec root;
  root.sourceName = std::string("@s.lua") + '\0';
  root.constants = {test::Nil(), test::Bool(1), test::Num(-3), test::Str("a\nb"),
                    test::RawString("")};
  root.children = {child};
  root.lineInfo = {1};
  root.locals = {{std::string("f") + '\0', 1, 1}};
  root.upvalueNames = {std::string("_ENV") + '\0'};
  return root;
}

TEST(WriterTest, WritesBackWhatWasReadInEveryLayout) {
  for (const Layout layout : {Layout{}, Layout{false, 4, 8, 8}, Layout{true, 4, 8, 8},
                              Layout{true, 8, 4, 4}, Layout{false, 4, 4, 4}}) {
    const std::string bytes = BuildChunk(SampleProto(), layout);
    ChunkHeader header;
    FunctionProto root;
    ASSERT_TRUE(LoadChunk(bytes, header, root).ok());
    EXPECT_EQ(SerializeChunk(header, root), bytes)
        << "big-endian " << layout.bigEndian << " int " << layout.intSize << " size_t "
        << layout.sizeTSize << " number " << layout.numberSize;
  }
}

TEST(WriterTest, AKeptUnknownTagIsWrittenAsItsTagAlone) {
  ProtoSpec proto;
  proto.constants = {test::Tag(7), test::Str("after")};
  const std::string bytes = BuildChunk(proto);
  ChunkHeader header;
  FunctionProto root;
  // Keep lets the load go on behind the tag. "after" is read correctly only if nothing but the tag
  // itself was consumed.
  ASSERT_TRUE(LoadChunk(bytes, header, root, [](std::uint8_t, std::uint64_t) {
                return UnknownTagAnswer::Keep;
              }).ok());
  EXPECT_EQ(SerializeChunk(header, root), bytes);
}

TEST(WriterTest, WritesTheStoredLengthOfAnEditedString) {
  const std::string bytes = BuildChunk(SampleProto());
  ChunkHeader header;
  FunctionProto root;
  ASSERT_TRUE(LoadChunk(bytes, header, root).ok());
  // The setter takes the stored bytes, so the terminator is part of them: 11 characters and the
  // zero give the length 12 expected below.
  const std::string edited = std::string("longer text") + '\0';
  root.SetConstantString(3, edited);

  ChunkHeader header2;
  FunctionProto reread;
  const std::string written = SerializeChunk(header, root);
  ASSERT_TRUE(LoadChunk(written, header2, reread).ok());
  EXPECT_EQ(reread.ConstantString(3).length, 12u);
  EXPECT_EQ(reread.ConstantText(3), edited);
  EXPECT_EQ(reread.ConstantString(4).length, 0u) << "the neighbours are unchanged";
  EXPECT_EQ(reread.children[0].ConstantText(1), std::string("inner") + '\0');
  // The old string took 4 bytes ("a\nb" and its zero), the new one takes 12, and the length field
  // keeps its width: 12 - 4 = 8.
  EXPECT_EQ(written.size(), bytes.size() + 8);
}

TEST(WriterTest, SaveChunkReportsAFailedStream) {
  const std::string bytes = BuildChunk(ProtoSpec{});
  ChunkHeader header;
  FunctionProto root;
  ASSERT_TRUE(LoadChunk(bytes, header, root).ok());
  std::ostringstream good;
  EXPECT_TRUE(SaveChunk(good, header, root));
  EXPECT_EQ(good.str(), bytes);
  std::ostringstream bad;
  // The stream has already failed before the first write, so SaveChunk has to report the stream's
  // state.
  bad.setstate(std::ios::badbit);
  EXPECT_FALSE(SaveChunk(bad, header, root));
}

}  // namespace
}  // namespace veskor::chunk
