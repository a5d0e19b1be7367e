/*
 * Loads chunks built in memory and checks what ReleaseFunctionProto leaves of the record. One test
 * starts from a complete tree three levels deep, the other from a load that stopped inside a
 * nested function.
 */
#include <gtest/gtest.h>

#include "chunk/model.h"
#include "chunk/reader.h"
#include "tests/chunk/chunk_builder.h"

namespace veskor::chunk {
namespace {

TEST(ReleaseTest, FreesTheWholeTreeAndKeepsTheCounts) {
  test::ProtoSpec grandchild;
  grandchild.constants = {test::Str("deep")};
  test::ProtoSpec child;
  child.children = {grandchild};
  // The terminating zero belongs to the stored name, so it is spelled out: "v" is stored as two
  // bytes.
  child.locals = {{std::string("v") + '\0', 0, 1}};
  test::ProtoSpec root;
  root.constants = {test::Nil(), test::Bool(0), test::Str("s")};
  root.children = {child, test::ProtoSpec{}};
  root.upvalueNames = {std::string("u") + '\0'};
  ChunkHeader header;
  FunctionProto proto;
  ASSERT_TRUE(LoadChunk(test::BuildChunk(root), header, proto).ok());

  ReleaseFunctionProto(&proto);
  EXPECT_TRUE(proto.constantTags.empty());
  EXPECT_TRUE(proto.constantSlots.empty());
  EXPECT_TRUE(proto.bytes.empty());
  EXPECT_TRUE(proto.children.empty());
  EXPECT_TRUE(proto.closureBindings.empty());
  EXPECT_TRUE(proto.upvalueNames.empty());
  // A release empties the vectors but not the counts, so after it constantCount must not be used
  // as a bound for indexing.
  EXPECT_EQ(proto.constantCount, 3u);
  EXPECT_EQ(proto.childCount, 2u);
  ReleaseFunctionProto(&proto);  // a released record may be released again
  ReleaseFunctionProto(nullptr);
}

TEST(ReleaseTest, AcceptsWhatAFailedLoadLeft) {
  test::ProtoSpec child;
  child.constants = {test::Str("a"), test::Str("b")};
  test::ProtoSpec stopped = child;
  // The tag goes between "a" and "b", so the load has read one constant of this child when it
  // stops; the size check on children[1] below relies on that.
  stopped.constants.insert(stopped.constants.begin() + 1, test::Tag(2));
  test::ProtoSpec root;
  root.constants = {test::Str("x")};
  root.children = {child, stopped};
  // Stopped at an unknown tag in the second child: the first child is whole, the second
  // half-read.
  ChunkHeader header;
  FunctionProto proto;
  ASSERT_EQ(LoadChunk(test::BuildChunk(root), header, proto).status, LoadStatus::StoppedAtUnknownTag);
  EXPECT_EQ(proto.childCount, 2u);
  ASSERT_EQ(proto.children.size(), 2u);
  EXPECT_EQ(proto.children[1].constantTags.size(), 1u);
  ReleaseFunctionProto(&proto);
  EXPECT_TRUE(proto.children.empty());
}

}  // namespace
}  // namespace veskor::chunk
