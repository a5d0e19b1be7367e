#include "chunk/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <cstring>
#include <random>

namespace veskor::chunk {
namespace {

std::string Printf(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Ours(double value) {
  char text[64];
  return std::string(text, FormatNumber(value, text, sizeof text));
}

TEST(NumberTest, FormatsExactlyAsPrintfG) {
  const double cases[] = {0.0, -0.0, 1.0, 1.5, 0.1, 100000, 999999, 1000000, 1234567, 0.0001, 0.00001,
                          1e300, -1e-300, 123456.5, 2.5, 0.5, 1e21, 4.9e-324,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 3.14159265358979, 9.9999951, 9.9999949};
  for (const double value : cases) EXPECT_EQ(Ours(value), Printf(value)) << Printf(value);
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, 8);
    if (std::isnan(value)) continue;
    ASSERT_EQ(Ours(value), Printf(value));
    const double decimal = static_cast<double>(random() % 2000001) / static_cast<double>(1 + random() % 1000);
    ASSERT_EQ(Ours(decimal), Printf(decimal));
    // Whole numbers and sixteenths of every size up to 1e15, whose digits are rounded by hand.
    const double sixteenths = static_cast<double>(random() % (1ull << (4 + random() % 50))) / 16 * (random() % 2 ? 1 : -1);
    ASSERT_EQ(Ours(sixteenths), Printf(sixteenths));
  }
  // Ties at the seventh digit go to the even one; a carry moves the exponent.
  for (const double value : {100000.5, 100001.5, 1234565.0, 1234575.0, 999999.5, 9999995.0, 9999985.0, 1000002.5,
                             123456.25, 12345.625, 999999999999999.0, -100000.5, 1e14 + 0.0625}) {
    EXPECT_EQ(Ours(value), Printf(value)) << Printf(value);
  }
}

TEST(NumberTest, BytesFollowTheChunksWidthAndOrder) {
  ChunkHeader header;
  header.sizeOfNumber = 8;
  header.endianness = 0;
  NumberBytes number = EncodeNumber(1.5, header);
  EXPECT_EQ(number[0], 0x3F) << "big-endian: the sign and exponent first";
  EXPECT_EQ(NumberValue(number, header), 1.5);
  header.sizeOfNumber = 4;
  header.endianness = 1;
  number = EncodeNumber(0.1, header);
  EXPECT_EQ(NumberValue(number, header), static_cast<double>(0.1f));
  header.sizeOfNumber = 2;
  EXPECT_EQ(NumberValue(number, header), std::nullopt);
}

}  // namespace
}  // namespace veskor::chunk
