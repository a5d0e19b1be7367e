// Every input the fuzzers kept (their minimised corpora and the inputs of past findings)
// replayed through the same checks, in every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/fuzz_checks.h"

namespace veskor::fuzz {
namespace {

namespace fs = std::filesystem;

// The name is also the folder name under both "corpus" and "regressions", so it must match on
// disk.
struct Target {
  const char* name;
  void (*check)(const std::uint8_t*, std::size_t);
};

constexpr Target kTargets[] = {
    {"load_chunk", CheckLoadChunk},
    {"annotate", CheckAnnotate},
    {"labels", CheckLabels},
    {"convert_pairs", CheckConvertPairs},
    {"disassemble", CheckDisassemble},
    {"assemble", CheckAssemble},
    {"read_po", CheckReadPo},
    {"open_wrapped", CheckOpenWrapped},
    {"decompile", CheckDecompile},
    {"infer_opmap", CheckInferOpmap},
};

TEST(FuzzCorpusTest, EveryKeptInputPassesItsChecks) {
  std::size_t replayed = 0;
  for (const Target& target : kTargets) {
    for (const char* kind : {"corpus", "regressions"}) {
      const fs::path folder = fs::path(VESKOR_FUZZ_DATA) / kind / target.name;
      // A target need not have both folders. A name that matches none is passed over without a
      // failure, so check the spelling when adding a target.
      if (!fs::is_directory(folder)) continue;
      for (const auto& entry : fs::directory_iterator(folder)) {
        // Binary mode matters on Windows, where text mode would change line endings and stop at a
        // 0x1A byte.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const std::string input = bytes.str();
        // Adds the file's path to failures reported inside the check, which sees only bytes.
        SCOPED_TRACE(entry.path().string());
        target.check(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        ++replayed;
      }
    }
  }
  // Recorded in the test results rather than asserted, so the test also passes with 0 inputs.
  RecordProperty("replayed", static_cast<int>(replayed));
}

TEST(FuzzCorpusTest, CompiledFixturesPassTheLoadCheck) {
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESKOR_FIXTURES) / "luac")) {
    if (entry.path().extension() != ".luac") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Adds eight bytes after the end of the chunk, so the checks also run with data left over once
    // the chunk has been read.
    const std::string input = bytes.str() + "trailing";
    CheckLoadChunk(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    CheckAnnotate(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    CheckLabels(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    CheckDisassemble(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    CheckDecompile(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
}

}  // namespace
}  // namespace veskor::fuzz
