#include "container/compression.h"

#include <gtest/gtest.h>

#include <random>

#include "container/xxtea.h"

namespace veskor::container {
namespace {

std::string Bytes(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() % 7);  // compressible
  return bytes;
}

TEST(CompressionTest, StreamsInflateAndDeflateAgainBehindTheirHeader) {
  for (const Compression kind : {Compression::Gzip, Compression::Zlib}) {
    const std::string content = Bytes(100000, 1);
    // A gzip header with a name and a time, as tools write it.
    const std::string head = kind == Compression::Gzip ? std::string("\x1f\x8b\x08\x08\x01\x02\x03\x04\x02\x03name.luac\0", 20)
                                                       : std::string("\x78\xda", 2);
    const std::string stream = Deflate(content, kind, head, "tail", 9);
    ASSERT_EQ(CompressionOf(stream), kind);
    const Inflated inflated = Inflate(stream, kind, 1 << 20);
    ASSERT_TRUE(inflated.ok()) << inflated.problem;
    EXPECT_EQ(inflated.content, content);
    EXPECT_EQ(inflated.head, head);
    EXPECT_EQ(inflated.tail, "tail");
    EXPECT_EQ(inflated.level, 9);
    EXPECT_EQ(Deflate(inflated.content, kind, inflated.head, inflated.tail, inflated.level), stream);
  }
}

TEST(CompressionTest, DamagedStreamsAreRefused) {
  const std::string content = Bytes(5000, 2);
  for (const Compression kind : {Compression::Gzip, Compression::Zlib}) {
    const std::string head = kind == Compression::Gzip ? std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10) : std::string("\x78\x9c", 2);
    const std::string stream = Deflate(content, kind, head, "", 6);
    std::string wrongCheck = stream;
    wrongCheck[wrongCheck.size() - (kind == Compression::Gzip ? 6 : 2)] ^= 1;
    std::string damaged = stream;
    damaged[head.size() + 3] ^= 0x55;
    struct Case {
      const char* name;
      std::string bytes;
      const char* problem;
    };
    for (const Case& c : {Case{"cut in the data", stream.substr(0, stream.size() / 2), "the stream ends early"},
                          Case{"cut in the check value", stream.substr(0, stream.size() - 2), "the stream's check value is missing"},
                          Case{"wrong check value", wrongCheck, "the check value does not match"},
                          Case{"damaged data", damaged, ""}}) {
      const Inflated inflated = Inflate(c.bytes, kind, 1 << 20);
      EXPECT_FALSE(inflated.ok()) << CompressionName(kind) << ": " << c.name;
      EXPECT_EQ(inflated.problem.rfind(c.problem, 0), 0u) << c.name << ": " << inflated.problem;
      EXPECT_TRUE(inflated.content.empty());
    }
  }
}

TEST(CompressionTest, ABombIsRefusedPastTheBound) {
  // 8 MB of zeros deflate to a few kilobytes.
  const std::string zeros(8 << 20, '\0');
  const std::string bomb = Deflate(zeros, Compression::Zlib, "\x78\x9c", "", 9);
  ASSERT_LT(bomb.size(), 20000u);
  EXPECT_TRUE(Inflate(bomb, Compression::Zlib, zeros.size()).ok()) << "exactly the bound";
  const Inflated refused = Inflate(bomb, Compression::Zlib, zeros.size() - 1);
  EXPECT_EQ(refused.problem, "it inflates to more than " + std::to_string(zeros.size() - 1) + " bytes; refused");
  EXPECT_TRUE(refused.content.empty());
  // The bound: 8 times the file plus 32 MB, or 256 MB, whichever is larger.
  const std::pair<std::uint64_t, std::uint64_t> bounds[] = {
      {0, 256000000}, {20000, 256000000}, {28000000, 256000000}, {28000001, 256000008}, {100000000, 832000000}};
  for (const auto& [size, bound] : bounds) EXPECT_EQ(InflateLimit(size), bound) << size;
}

TEST(CompressionTest, OnlyStreamHeadersAreTakenForStreams) {
  const std::pair<std::string, std::optional<Compression>> cases[] = {
      {std::string("\x1f\x8b\x08", 3), Compression::Gzip}, {std::string("\x1f\x8b\x07", 3), std::nullopt},
      {"\x78\x9c", Compression::Zlib},                     {"\x78\x01", Compression::Zlib},
      {"\x78\xda", Compression::Zlib},                     {"\x78\x9d", std::nullopt},  // check bits wrong
      {"\x78\xbb", std::nullopt},                          // a preset dictionary
      {"\x1bLua", std::nullopt},                           {"x", std::nullopt}};
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(CompressionOf(bytes), kind) << bytes;
}

TEST(XxteaTest, EveryLengthDecryptsBackAndAWrongKeyIsRefused) {
  for (std::size_t length = 0; length < 70; ++length) {
    const std::string payload = Bytes(length, static_cast<unsigned>(length));
    const std::string enciphered = XxteaEncrypt(payload, "key");
    EXPECT_EQ(enciphered.size(), (length + 3) / 4 * 4 + 4) << "whole words and the length word";
    if (length == 0) continue;  // one word is not enciphered at all
    EXPECT_EQ(XxteaDecrypt(enciphered, "key"), payload) << length;
    EXPECT_EQ(XxteaDecrypt(enciphered, std::string("key\0\0\0", 6)), payload) << "the key is padded with zeros";
    EXPECT_EQ(XxteaDecrypt(enciphered, "kez"), std::nullopt) << length;
    EXPECT_EQ(XxteaDecrypt(enciphered.substr(0, enciphered.size() - 1), "key"), std::nullopt) << "not whole words";
  }
  EXPECT_EQ(XxteaEncrypt("chunk", "0123456789abcdef"), XxteaEncrypt("chunk", "0123456789abcdef and more"))
      << "a key is cut to 16 bytes";
}

}  // namespace
}  // namespace veskor::container
