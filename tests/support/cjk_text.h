// Real Chinese, Japanese and Korean text for the code-page tests (made by scripts/cjk-text), and
// chunks luac5.1 compiles from it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/lua_source.h"

namespace veskor::test {

inline std::filesystem::path CjkTextFolder() {
  const char* set = std::getenv("VESKOR_CJK_TEXT");
  return set != nullptr ? std::filesystem::path(set) : std::filesystem::path(VESKOR_CJK_TEXT);
}

inline bool HaveCjkText() { return std::filesystem::exists(CjkTextFolder() / ".complete"); }

// The lines of LANG.ENCODING.txt ("ja", "CP932"); line i is the same text in every encoding.
inline std::vector<std::string> CjkLines(const std::string& language, const std::string& encoding) {
  std::ifstream in(CjkTextFolder() / (language + "." + encoding + ".txt"), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A chunk whose main function prints each line in turn.
inline std::string ChunkPrinting(const std::vector<std::string>& lines, bool stripped = false) {
  std::string source;
  for (const std::string& line : lines) source += "print(" + LuaLiteral(line) + ")\n";
  return CompileLua(source, stripped);
}

// The number of characters of UTF-8 text that are not ASCII.
inline std::size_t NonAsciiCharacters(const std::string& utf8) {
  std::size_t count = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xC0) ++count;  // a lead byte starts each one
  }
  return count;
}

}  // namespace veskor::test
