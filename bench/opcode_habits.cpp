// Counts the answers of opcode inference's questions (analysis/opmap_habits.h) on chunks in Lua's
// own numbering, and writes them as the table analysis/opmap_habits_table.inc holds: tenths of
// weighted counts.
//
//   opcode-habits CHUNK... > analysis/opmap_habits_table.inc
//   opcode-habits - < LIST > analysis/opmap_habits_table.inc   (the chunks' paths one a line)
#include <cstdio>
#include <iostream>
#include <string>
#include <memory>
#include <vector>

#include "analysis/opmap_code.h"
#include "analysis/opmap_habits.h"
#include "chunk/chunk_file.h"

using namespace veskor;
using namespace veskor::analysis::opmap;

int main(int argc, char** argv) {
  // More chunks than one command line holds come as a list on standard input.
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.size() == 1 && paths[0] == "-") {
    paths.clear();
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty()) paths.push_back(line);
    }
  }
  std::vector<std::unique_ptr<chunk::Chunk>> chunks;
  for (const std::string& path : paths) {
    auto loaded = std::make_unique<chunk::Chunk>();
    const chunk::LoadResult result = chunk::LoadChunkFile(path, *loaded);
    if (!result.ok()) {
      std::fprintf(stderr, "opcode-habits: %s: %s\n", path.c_str(), result.reason.c_str());
      return 2;
    }
    chunks.push_back(std::move(loaded));
  }
  std::vector<const chunk::Chunk*> pointers;
  for (const auto& loaded : chunks) pointers.push_back(loaded.get());
  const HabitCounts counts = CountHabits(pointers);
  std::printf("// Counts by opcode of each answer of the questions of opmap_habits.h, on %zu chunks of the Lua\n"
              "// libraries and games of Debian packages (made by bench/opcode-habits; not edited by hand).\n", chunks.size());
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    std::printf("{%u", counts[opcode][0]);
    for (std::size_t v = 1; v < kAnswerCount; ++v) std::printf(",%u", counts[opcode][v]);
    std::printf("},  // %s\n", instructions::OpcodeMnemonic(opcode));
  }
  for (auto& loaded : chunks) chunk::ReleaseFunctionProto(&loaded->root);
  return 0;
}
