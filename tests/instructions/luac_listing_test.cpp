// Our decoding of every instruction of every amd64 fixture against what luac5.1 -l prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "instructions/opcodes.h"

namespace veskor::instructions {
namespace {

namespace fs = std::filesystem;

// How luac prints the B and C operands of each opcode (N: not at all).
enum ArgMode { N, U, R, K };
struct PrintModes {
  ArgMode b;
  ArgMode c;
};
constexpr PrintModes kPrintModes[38] = {
    {R, N}, {K, N}, {U, U}, {R, N}, {U, N}, {K, N}, {R, K}, {K, N}, {U, N}, {K, K},
    {U, U}, {R, K}, {K, K}, {K, K}, {K, K}, {K, K}, {K, K}, {K, K}, {R, N}, {R, N},
    {R, N}, {R, R}, {R, N}, {K, K}, {K, K}, {K, K}, {R, U}, {R, U}, {U, U}, {U, U},
    {U, N}, {R, N}, {R, N}, {N, U}, {U, U}, {N, N}, {U, N}, {U, N},
};

// What luac prints for an instruction: the mnemonic and its operands, a constant as -1-k.
std::string AsLuacPrintsIt(const DecodedInstruction& d) {
  std::ostringstream out;
  out << OpcodeMnemonic(d.opcode) << ' ';
  const auto operand = [](std::int32_t value) { return value >= 256 ? -1 - (value - 256) : value; };
  switch (OpcodeMode(d.opcode)) {
    case kModeABC:
      out << static_cast<int>(d.argA);
      if (kPrintModes[d.opcode].b != N) out << ' ' << operand(d.argB);
      if (kPrintModes[d.opcode].c != N) out << ' ' << operand(d.argC);
      break;
    case kModeABx:
      out << static_cast<int>(d.argA) << ' '
          << (kPrintModes[d.opcode].b == K ? -1 - d.argBx : d.argBx);
      break;
    case kModeAsBx:
      if (d.opcode != kOpJmp) out << static_cast<int>(d.argA) << ' ';
      out << d.argBx;
      break;
  }
  return out.str();
}

// "MNEMONIC a b c" for every instruction line of the listing, in the listing's order.
std::vector<std::string> LuacListing(const fs::path& path) {
  const std::string command = "luac5.1 -l -p '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::vector<std::string> rows;
  char line[1024];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    // "\t12\t[3]\tGETGLOBAL\t0 -2\t; x"
    std::istringstream fields(line);
    std::string index, lineNumber, mnemonic, operands;
    if (line[0] != '\t' || !std::getline(fields, index, '\t') || !std::getline(fields, index, '\t') ||
        !std::getline(fields, lineNumber, '\t') || lineNumber.empty() || lineNumber[0] != '[') {
      continue;
    }
    std::getline(fields, mnemonic, '\t');
    std::getline(fields, operands, '\t');
    while (!mnemonic.empty() && mnemonic.back() == ' ') mnemonic.pop_back();
    while (!operands.empty() && (operands.back() == '\n' || operands.back() == ' ')) operands.pop_back();
    rows.push_back(mnemonic + ' ' + operands);
  }
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return rows;
}

TEST(LuacListingTest, DecodingAgreesWithTheReferenceCompiler) {
  std::size_t compared = 0;
  std::vector<bool> seen(38, false);
  for (const auto& entry : fs::directory_iterator(fs::path(VESKOR_FIXTURES) / "luac/amd64")) {
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunkFile(entry.path(), chunk).ok()) << entry.path();
    std::vector<std::string> ours;
    for (const auto& function : chunk::ListFunctions(chunk.root, 65001)) {
      for (std::uint32_t word : function.proto->code) {
        const DecodedInstruction decoded = DecodeInstruction(word);
        seen[decoded.opcode] = true;
        ours.push_back(AsLuacPrintsIt(decoded));
      }
    }
    EXPECT_EQ(ours, LuacListing(entry.path())) << entry.path();
    compared += ours.size();
  }
  EXPECT_GT(compared, 300u);
  for (std::size_t op = 0; op < seen.size(); ++op) {
    EXPECT_TRUE(seen[op]) << OpcodeMnemonic(static_cast<std::uint32_t>(op)) << " is in no fixture";
  }
}

}  // namespace
}  // namespace veskor::instructions
