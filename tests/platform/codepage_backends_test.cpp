// The two code-page backends side by side: Wine's tables, through the real kernel32 functions
// (scripts/test-windows writes them with codepage_tables.exe and names the file in
// VESKOR_WINDOWS_CODEPAGE_TABLES), against ICU's here, for every byte and double-byte pair of
// 932, 936, 949 and 950. A difference is either one of the known ones below, each with its
// reason, or a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/platform/codepage_tables.h"

namespace veskor::platform {
namespace {

struct Line {
  std::string text;  // - when the bytes do not decode
  std::string back;
};

// "932 8140 3000 8140" by code page and bytes.
std::map<std::pair<std::uint32_t, std::string>, Line> ReadTables(std::istream& in) {
  std::map<std::pair<std::uint32_t, std::string>, Line> lines;
  std::uint32_t codePage = 0;
  std::string bytes, text, back;
  while (in >> codePage >> bytes >> text >> back) lines[{codePage, bytes}] = {text, back};
  return lines;
}

// A known difference: one byte that the two tables map differently when it stands alone, and
// with it every sequence that holds it (a lead byte followed by it, or it followed by any byte).
struct Known {
  std::uint32_t codePage;
  const char* byte;  // hex
  const char* icu;   // what each side makes of the byte alone
  const char* wine;
  const char* reason;
};

constexpr Known kKnown[] = {
    {932, "80", "-", "0080", "Windows maps the lone byte 0x80 of 932 to U+0080; ICU's windows-932 leaves it unmapped"},
    {936, "FF", "F8F5", "-", "ICU's windows-936 maps the lone byte 0xFF to the private-use U+F8F5; Windows leaves it unmapped"},
    {949, "FF", "F8F7", "-", "ICU's windows-949 maps the lone byte 0xFF to the private-use U+F8F7; Windows leaves it unmapped"},
    {950, "FF", "F8F8", "-", "ICU's windows-950 maps the lone byte 0xFF to the private-use U+F8F8; Windows leaves it unmapped"},
};

using Tables = std::map<std::pair<std::uint32_t, std::string>, Line>;

const Known* FindKnown(std::uint32_t codePage, const std::string& bytes, const Tables& icu, const Tables& wine) {
  for (const Known& known : kKnown) {
    if (known.codePage != codePage) continue;
    // The byte stands alone first, or second after a byte that is a character of its own.
    bool holds = bytes.compare(0, 2, known.byte) == 0;
    if (!holds && bytes.size() == 4 && bytes.compare(2, 2, known.byte) == 0) {
      const auto first = std::make_pair(codePage, bytes.substr(0, 2));
      holds = icu.at(first).text != "-" && wine.at(first).text != "-";
    }
    if (!holds) continue;
    const auto alone = std::make_pair(codePage, std::string(known.byte));
    if (icu.at(alone).text == known.icu && wine.at(alone).text == known.wine) return &known;
  }
  return nullptr;
}

TEST(CodePageBackendsTest, WineAndIcuAgreeButForTheKnownDifferences) {
  const char* path = std::getenv("VESKOR_WINDOWS_CODEPAGE_TABLES");
  if (path == nullptr || *path == '\0') {
    GTEST_SKIP() << "no tables of Wine's (scripts/test-windows makes them and runs this test)";
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const auto wine = ReadTables(in);
  std::string out;
  for (const std::uint32_t codePage : {932u, 936u, 949u, 950u}) {
    test::ForEachTableSequence([&](const std::string& bytes) { test::TableLine(out, codePage, bytes); });
  }
  std::istringstream ours(out);
  const auto icu = ReadTables(ours);
  ASSERT_EQ(wine.size(), icu.size()) << "Wine's tables are not complete";
  std::map<const Known*, std::size_t> seen;
  std::size_t unknown = 0;
  std::ostringstream report;
  for (const auto& [key, line] : icu) {
    const auto found = wine.find(key);
    ASSERT_NE(found, wine.end()) << key.first << " " << key.second;
    const Line& other = found->second;
    if (line.text == other.text && line.back == other.back) continue;
    if (const Known* known = FindKnown(key.first, key.second, icu, wine)) {
      ++seen[known];
      continue;
    }
    if (++unknown <= 40) {
      report << key.first << " " << key.second << ": ICU " << line.text << " " << line.back << ", Wine " << other.text << " "
             << other.back << "\n";
    }
  }
  for (const auto& [known, count] : seen) {
    std::printf("known difference, %u byte %s (%zu sequences): %s\n", known->codePage, known->byte, count, known->reason);
  }
  EXPECT_EQ(unknown, 0u) << report.str();
}

}  // namespace
}  // namespace veskor::platform
