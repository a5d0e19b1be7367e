#include "views/page_texts.h"

#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"

namespace veskor::views {
namespace {

TEST(PageTextsTest, HeaderBytesInHex) {
  chunk::ChunkHeader header;
  header.version = 0x51;
  header.endianness = 1;
  header.sizeOfInt = 4;
  header.sizeOfSizeT = 4;
  header.sizeOfInstruction = 4;
  header.sizeOfNumber = 8;
  header.integral = 255;
  const auto texts = HeaderFieldTexts(header);
  const char* expected[] = {"0x51", "0x00", "0x01", "0x04", "0x04", "0x04", "0x08", "0xFF"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(texts[static_cast<std::size_t>(i)], std::string(expected[i]));
  EXPECT_EQ(HexByteText(10), std::string("0x0A"));
}

TEST(PageTextsTest, FunctionHeadInBothForms) {
  chunk::FunctionProto proto;
  proto.codeCount = 7;
  proto.constantCount = 300;
  proto.lastLineDefined = 0xFFFFFFFF;
  proto.is_vararg = 2;
  const auto decimal = FunctionHeadTexts(proto, false);
  EXPECT_TRUE(decimal[0].empty()) << "no source name";
  EXPECT_EQ(decimal[2], std::string("4294967295")) << "unsigned, never -1";
  EXPECT_EQ(decimal[5], std::string("2"));
  EXPECT_EQ(decimal[7], std::string("7"));
  EXPECT_EQ(decimal[8], std::string("300"));
  EXPECT_EQ(decimal[10], std::string("0"));
  const auto hex = FunctionHeadTexts(proto, true);
  EXPECT_EQ(hex[2], std::string("0xFFFFFFFF"));
  EXPECT_EQ(hex[5], std::string("0x02"));
  EXPECT_EQ(hex[7], std::string("0x00000007"));
  EXPECT_EQ(hex[8], std::string("0x0000012C"));
}

TEST(PageTextsTest, SourceNameEndsAtItsZeroAndComesFromTheAnsiCodePage) {
  chunk::FunctionProto proto;
  proto.sourceName = proto.Store(std::string("@a.lua\0junk", 11));
  EXPECT_EQ(FunctionHeadTexts(proto, false)[0], std::string("@a.lua"));
  proto.sourceName = proto.Store("\xFF\xFE");
  platform::SetThreadAnsiCodePage(platform::CP_UTF8);
  EXPECT_TRUE(FunctionHeadTexts(proto, false)[0].empty()) << "not UTF-8: no text";
  platform::SetThreadAnsiCodePage(0);
}

}  // namespace
}  // namespace veskor::views
