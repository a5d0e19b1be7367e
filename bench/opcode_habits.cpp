// Counts the answers of opcode inference's questions (analysis/opmap_habits.h) on chunks in Lua's
// own numbering, and writes them as the table analysis/opmap_habits_table.inc holds: tenths of
// weighted counts.
//
//   opcode-habits CHUNK... > analysis/opmap_habits_table.inc
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "analysis/opmap_code.h"
#include "analysis/opmap_habits.h"
#include "chunk/chunk_file.h"

using namespace veskor;
using namespace veskor::analysis::opmap;

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<chunk::Chunk>> chunks;
  for (int i = 1; i < argc; ++i) {
    auto loaded = std::make_unique<chunk::Chunk>();
    const chunk::LoadResult result = chunk::LoadChunkFile(argv[i], *loaded);
    if (!result.ok()) {
      std::fprintf(stderr, "opcode-habits: %s: %s\n", argv[i], result.reason.c_str());
      return 2;
    }
    chunks.push_back(std::move(loaded));
  }
  std::vector<const chunk::Chunk*> pointers;
  for (const auto& loaded : chunks) pointers.push_back(loaded.get());
  // A file counts each opcode's instructions with a weight that keeps its total at kCap: a
  // package full of one idiom says no more about real code than one with a few.
  constexpr double kCap = 30;
  std::vector<std::array<double, kAnswerCount>> weighted(kOpcodeCount);
  FieldOpcodes lua{};
  for (std::uint32_t field = 0; field < kFieldCount; ++field) lua[field] = static_cast<std::uint8_t>(field < kOpcodeCount ? field : 0xFF);
  for (const chunk::Chunk* one : pointers) {
    const CodeView view = MakeCodeView(std::span<const chunk::Chunk* const>(&one, 1));
    std::vector<std::array<std::uint32_t, kAnswerCount>> counts(kOpcodeCount);
    std::array<std::uint32_t, kOpcodeCount> sites{};
    for (std::uint32_t site = 0; site < view.SiteCount(); ++site) {
      const std::uint32_t opcode = FieldOf(view.Word(site));
      if (opcode >= kOpcodeCount) continue;
      ++sites[opcode];
      for (const std::uint16_t answer : OwnAnswers(view, site)) ++counts[opcode][answer];
      for (const std::uint16_t answer : NeighbourAnswers(view, site, lua)) ++counts[opcode][answer];
    }
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      const double weight = sites[opcode] > kCap ? kCap / sites[opcode] : 1.0;
      for (std::size_t v = 0; v < kAnswerCount; ++v) weighted[opcode][v] += weight * counts[opcode][v];
    }
  }
  // Tenths, so that the weights survive as whole numbers.
  std::vector<std::array<std::uint32_t, kAnswerCount>> counts(kOpcodeCount);
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    for (std::size_t v = 0; v < kAnswerCount; ++v) counts[opcode][v] = static_cast<std::uint32_t>(std::lround(10 * weighted[opcode][v]));
  }
  std::printf("// Counts by opcode of each answer of the questions of opmap_habits.h, on %zu chunks of the Lua\n"
              "// libraries of Debian packages (made by bench/opcode-habits; not edited by hand).\n", chunks.size());
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    std::printf("{%u", counts[opcode][0]);
    for (std::size_t v = 1; v < kAnswerCount; ++v) std::printf(",%u", counts[opcode][v]);
    std::printf("},  // %s\n", instructions::OpcodeMnemonic(opcode));
  }
  for (auto& loaded : chunks) chunk::ReleaseFunctionProto(&loaded->root);
  return 0;
}
