// Listings compared in tests.
#pragma once

#include <sstream>
#include <string>

namespace veskor::test {

// A listing without its code column: the words differ under an opcode map, the instructions must not.
inline std::string WithoutCodes(const std::string& listing) {
  std::istringstream lines(listing);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    out += (!line.empty() && line[0] == '[' && second != std::string::npos ? line.substr(0, first) + line.substr(second) : line) + "\n";
  }
  return out;
}

}  // namespace veskor::test
