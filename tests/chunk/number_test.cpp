/*
 * Checks number text and raw number bytes against each other. Two small wrappers, one over
 * snprintf and one over FormatNumber, give text pairs that must be equal for fixed, random and tie
 * values. The other tests build a ChunkHeader, whose width, byte order and integral flag decide
 * how the bytes are read, and run values through formatting, parsing, encoding and decoding.
 * Refusals are compared with their exact message, so rewording one in the library breaks these
 * tests.
 */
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

// FormatNumber returns the length it wrote and the string takes just that many characters, so the
// result does not depend on a terminating zero.
std::string Ours(double value) {
  char text[64];
  return std::string(text, FormatNumber(value, text, sizeof text));
}

TEST(NumberTest, FormatsExactlyAsPrintfG) {
  // Pairs sit on both sides of a change of form: 999999 prints whole but 1000000 as 1e+06, and
  // 0.0001 stays decimal while 0.00001 becomes 1e-05. With six significant digits, 9.9999951
  // rounds up to 10 and 9.9999949 down to 9.99999.
  const double cases[] = {0.0, -0.0, 1.0, 1.5, 0.1, 100000, 999999, 1000000, 1234567, 0.0001, 0.00001,
                          1e300, -1e-300, 123456.5, 2.5, 0.5, 1e21, 4.9e-324,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 3.14159265358979, 9.9999951, 9.9999949};
  for (const double value : cases) EXPECT_EQ(Ours(value), Printf(value)) << Printf(value);
  // The fixed seed makes a failure come back with the same values on the next run.
  std::mt19937_64 random(20261220);
  for (int i = 0; i < 100000; ++i) {
    // Raw random bits reach subnormal, huge and infinite doubles, which the quotients further down
    // cannot.
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, 8);
    // NaN is left out, so this test sets no rule for its text.
    if (std::isnan(value)) continue;
    ASSERT_EQ(Ours(value), Printf(value));
    const double decimal = static_cast<double>(random() % 2000001) / static_cast<double>(1 + random() % 1000);
    ASSERT_EQ(Ours(decimal), Printf(decimal));
    // Whole numbers and sixteenths of every size up to 1e15, whose digits are rounded by hand.
    const double sixteenths = static_cast<double>(random() % (1ull << (4 + random() % 50))) / 16 * (random() % 2 ? 1 : -1);
    // The numerator stays below 2^53, so it and its sixteenth are exact doubles and the expected
    // digits carry no earlier rounding.
    ASSERT_EQ(Ours(sixteenths), Printf(sixteenths));
  }
  // Ties at the seventh digit go to the even one; a carry moves the exponent.
  for (const double value : {100000.5, 100001.5, 1234565.0, 1234575.0, 999999.5, 9999995.0, 9999985.0, 1000002.5,
                             123456.25, 12345.625, 999999999999999.0, -100000.5, 1e14 + 0.0625}) {
    // 100000.5 lies midway and stays at 100000, 100001.5 goes up to 100002, and 999999.5 carries
    // into 1e+06.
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
  // 0.1 is rounded to the nearest float when it is stored in 4 bytes, so reading it back gives
  // that float widened, not the double 0.1.
  number = EncodeNumber(0.1, header);
  EXPECT_EQ(NumberValue(number, header), static_cast<double>(0.1f));
  // Only the header changes, not the bytes: with a width of 2 there is no value to give.
  header.sizeOfNumber = 2;
  EXPECT_EQ(NumberValue(number, header), std::nullopt);
}


// Endianness 0 is big-endian and 1 little-endian. The integral flag is what turns the same bytes
// from a floating-point value into a signed integer.
ChunkHeader IntegerHeader(std::uint8_t width, bool bigEndian = false) {
  ChunkHeader header;
  header.endianness = bigEndian ? 0 : 1;
  header.sizeOfInt = 4;
  header.sizeOfSizeT = 8;
  header.sizeOfNumber = width;
  header.integral = 1;
  return header;
}

// Forty characters are enough for the longest integer text, -9223372036854775808, which takes 20.
std::string Text(const NumberBytes& bytes, const ChunkHeader& header, bool exact = false) {
  char text[40];
  return std::string(text, exact ? FormatExactNumber(bytes, header, text, sizeof text)
                                 : FormatNumberConstant(bytes, header, text, sizeof text));
}

TEST(NumberTest, IntegralHeadersHoldSignedIntegersOfTheirWidthAndByteOrder) {
  struct Case {
    std::uint8_t width;
    bool bigEndian;
    NumberBytes bytes;
    const char* text;
  };
  // The extremes of both widths show a slip in sign or width. FF FF FF FB read big-endian is 2^32
  // - 5, which is -5 as a signed 4-byte integer.
  const Case cases[] = {
      {8, false, {1, 0, 0, 0, 0, 0, 0, 0}, "1"},
      {4, false, {1, 0, 0, 0}, "1"},
      {8, true, {0, 0, 0, 0, 0, 0, 0, 1}, "1"},
      {4, true, {0xFF, 0xFF, 0xFF, 0xFB}, "-5"},
      {8, false, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, "9223372036854775807"},
      {8, false, {0, 0, 0, 0, 0, 0, 0, 0x80}, "-9223372036854775808"},
      {4, false, {0, 0, 0, 0x80}, "-2147483648"},
      {4, false, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"},
  };
  for (const Case& c : cases) {
    const ChunkHeader header = IntegerHeader(c.width, c.bigEndian);
    EXPECT_EQ(NumberKindOf(header), NumberKind::Integer);
    EXPECT_EQ(Text(c.bytes, header), c.text);
    EXPECT_EQ(Text(c.bytes, header, true), c.text);
    EXPECT_EQ(NumberValue(c.bytes, header), std::nullopt) << "no double is made of an integer's bits";
    // For whole numbers in range both rules must agree and give back the very bytes the text came
    // from.
    for (const NumberTextRule rule : {NumberTextRule::Lenient, NumberTextRule::Exact}) {
      EXPECT_EQ(ParseNumberText(c.text, header, rule), c.bytes) << c.text;
    }
  }
}

TEST(NumberTest, IntegerTextThatIsNoWholeNumberOrDoesNotFitIsRefusedByName) {
  struct Case {
    const char* text;
    std::uint8_t width;
    std::optional<std::int64_t> value;  // nothing: refused
    const char* problem;
  };
  // Being whole is a matter of value, not spelling: 1e3 and 5.0 are taken, 2.5 is not. 2147483648
  // is one above the 4-byte maximum, so it is refused at width 4 and kept at width 8.
  const Case cases[] = {
      {"2147483648", 4, std::nullopt, "2147483648 does not fit a 4-byte integer"},
      {"-2147483649", 4, std::nullopt, "-2147483649 does not fit a 4-byte integer"},
      {"2147483648", 8, 2147483648, ""},
      {"9223372036854775808", 8, std::nullopt, "9223372036854775808 does not fit an 8-byte integer"},
      {"1e19", 8, std::nullopt, "1e19 does not fit an 8-byte integer"},
      {"2.5", 8, std::nullopt, "2.5 is not a whole number (the chunk's numbers are 8-byte integers)"},
      {"inf", 4, std::nullopt, "inf is not a whole number (the chunk's numbers are 4-byte integers)"},
      {"1e3", 4, 1000, ""},
      {"5.0", 4, 5, ""},
      {" +7 ", 8, 7, ""},
      {"-0", 8, 0, ""},
  };
  for (const Case& c : cases) {
    const ChunkHeader header = IntegerHeader(c.width);
    std::string problem;
    const auto bytes = ParseNumberText(c.text, header, NumberTextRule::Exact, &problem);
    // This must stop the test on a mismatch, because the branch below dereferences c.value
    // whenever bytes were returned.
    ASSERT_EQ(bytes.has_value(), c.value.has_value()) << c.text << ": " << problem;
    if (bytes) {
      EXPECT_EQ(Text(*bytes, header), std::to_string(*c.value)) << c.text;
    } else {
      EXPECT_EQ(problem, c.problem);
    }
  }
  std::string problem;
  EXPECT_EQ(ParseNumberText("abc", IntegerHeader(8), NumberTextRule::Lenient), NumberBytes{}) << "no number reads as 0";
  EXPECT_EQ(ParseNumberText("abc", IntegerHeader(8), NumberTextRule::Exact, &problem), std::nullopt);
  EXPECT_EQ(problem, "expected a whole number, found \"abc\"");
}

TEST(NumberTest, ConversionsBetweenKindsAndWidthsKeepTheValueOrNameIt) {
  ChunkHeader real8 = IntegerHeader(8);
  real8.integral = 0;
  ChunkHeader real4 = real8;
  real4.sizeOfNumber = 4;
  struct Case {
    Number value;
    const ChunkHeader* to;
    const char* problem;  // empty: it converts
  };
  const ChunkHeader integer4 = IntegerHeader(4);
  const ChunkHeader integer8 = IntegerHeader(8);
  // 2^53 = 9007199254740992 is exact as a double but the next integer is not; for a 4-byte float
  // the same happens at 2^24 + 1 = 16777217.
  const Case cases[] = {
      {Number::Integral(2147483647), &integer4, ""},
      {Number::Integral(2147483648), &integer4, "2147483648 does not fit a 4-byte integer"},
      {Number::Integral(9007199254740992), &real8, ""},
      {Number::Integral(9007199254740993), &real8, "9007199254740993 has no exact 8-byte form"},
      {Number::Integral(16777217), &real4, "16777217 has no exact 4-byte form"},
      {Number::Real(3), &integer8, ""},
      {Number::Real(2.5), &integer8, "2.5 is not a whole number, as an 8-byte integer must be"},
      {Number::Real(1e300), &integer8, "1e+300 does not fit an 8-byte integer"},
      {Number::Real(0.1), &real4, "0.1 has no exact 4-byte form"},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto bytes = EncodeExactNumber(c.value, *c.to, &problem);
    EXPECT_EQ(problem, c.problem);
    ASSERT_EQ(bytes.has_value(), *c.problem == '\0') << c.problem;
    if (!bytes) continue;
    const auto back = DecodeNumber(*bytes, *c.to);
    ASSERT_TRUE(back);
    // Comparing as doubles loses nothing here, since the integers that convert, 2147483647 and
    // 2^53, are both exact doubles.
    const double original = c.value.integral() ? static_cast<double>(c.value.integer) : c.value.real;
    EXPECT_EQ(back->integral() ? static_cast<double>(back->integer) : back->real, original);
    EXPECT_EQ(ConvertNumber(*bytes, *c.to, *c.to), bytes) << "to its own kind, unchanged";
  }
}

}  // namespace
}  // namespace veskor::chunk
