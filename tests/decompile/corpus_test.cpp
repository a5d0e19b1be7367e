// Every Lua file of the corpus (made by scripts/lua-corpus), decompiled from its chunk with and
// without debug information, compiled again by luac5.1 and compared with what luac5.1 made of
// the original: the opcodes of every function (in pre-order) and the whole chunk after -s.
// A fifth of the packages is kept apart: the decompiler was never tuned on them, and their
// figures are printed on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chunk/reader.h"
#include "decompile/decompile.h"
#include "tests/support/files.h"
#include "tests/support/lua_corpus.h"

namespace veskor::decompile {
namespace {

namespace fs = std::filesystem;

fs::path CorpusFolder() { return test::LuaCorpusFolder(); }

// Packages the decompiler was not tuned on.
bool HeldOut(const std::string& source) {
  // rfind with position 0 can match at the start alone, so this is a prefix test. The last two
  // prefixes have no closing slash and so take in both a module file such as wsapi.lua and a
  // folder such as wsapi/.
  for (const char* prefix : {"usr/share/lua/5.1/pl/", "usr/share/lua/5.1/http/", "usr/share/doc/lua-http/",
                             "usr/share/lua/5.1/wsapi", "usr/share/lua/5.1/cosmo"}) {
    if (source.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

struct Figures {
  std::size_t files = 0, decompiled = 0, compiles = 0, opcodes = 0, identical = 0;
  void Add(const Figures& other) {
    files += other.files;
    decompiled += other.decompiled;
    compiles += other.compiles;
    opcodes += other.opcodes;
    identical += other.identical;
  }
  // An empty group counts as 100%, which avoids a division by zero but also lets it pass any
  // floor; the test therefore checks the number of files separately.
  static double Percent(std::size_t part, std::size_t whole) { return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole); }
  std::string Line(const char* what) const {
    char text[256];
    std::snprintf(text, sizeof text, "%-26s %4zu files: decompiled %6.2f%%, compiles %6.2f%%, same opcodes %6.2f%%, byte-identical %6.2f%%",
                  what, files, Percent(decompiled, files), Percent(compiles, files), Percent(opcodes, files), Percent(identical, files));
    return text;
  }
};

// The opcodes of every function, in pre-order.
void Opcodes(const chunk::FunctionProto& proto, std::vector<std::vector<std::uint8_t>>& out) {
  std::vector<std::uint8_t> ops;
  // The low six bits of a Lua 5.1 instruction are its opcode. The operands are dropped, so code
  // that differs just in registers or constant indexes still counts as the same.
  for (std::uint32_t pc = 0; pc < proto.codeCount; ++pc) ops.push_back(static_cast<std::uint8_t>(proto.code[pc] & 0x3F));
  // The parent goes in before its children; both sides of the comparison depend on this order to
  // line up.
  out.push_back(std::move(ops));
  for (std::uint32_t i = 0; i < proto.childCount; ++i) Opcodes(proto.children[i], out);
}

struct Result {
  bool decompiled = false, compiles = false, opcodes = false, identical = false;
};

Result Check(const fs::path& chunkFile, const fs::path& strippedFile, const fs::path& scratch, const fs::path& keep) {
  Result result;
  chunk::Chunk original;
  chunk::Chunk stripped;
  const std::string originalBytes = test::ReadFile(chunkFile);
  const std::string strippedBytes = test::ReadFile(strippedFile);
  if (!chunk::LoadChunk(originalBytes, original.header, original.root).ok()) return result;
  if (!chunk::LoadChunk(strippedBytes, stripped.header, stripped.root).ok()) return result;
  DecompileReport report;
  const std::string source = DecompileToString(original, {}, &report);
  result.decompiled = report.failed == 0;
  const fs::path lua = scratch / "out.lua", out = scratch / "out.luac";
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // luac5.1 reads it.
  std::ofstream(lua, std::ios::binary) << source;
  // The scratch names are reused for each file a thread takes, so the previous output is removed
  // and cannot pass for this one's.
  fs::remove(out);
  const std::string command = "luac5.1 -s -o '" + out.string() + "' '" + lua.string() + "' 2>/dev/null";
  result.compiles = std::system(command.c_str()) == 0;
  // Saved before the compile result is acted on, so text that luac5.1 refuses can be looked at
  // too. The two variants get separate names, x.luac.lua and x.s.luac.lua.
  if (!keep.empty()) {
    fs::create_directories(keep);
    fs::copy_file(lua, keep / (chunkFile.filename().string() + ".lua"), fs::copy_options::overwrite_existing);
  }
  if (!result.compiles) return result;
  const std::string again = test::ReadFile(out);
  result.identical = again == strippedBytes;
  chunk::Chunk recompiled;
  if (!chunk::LoadChunk(again, recompiled.header, recompiled.root).ok()) return result;
  std::vector<std::vector<std::uint8_t>> want, got;
  Opcodes(stripped.root, want);
  Opcodes(recompiled.root, got);
  // Vector equality also covers the number of functions and the length of each one.
  result.opcodes = want == got;
  chunk::ReleaseFunctionProto(&original.root);
  chunk::ReleaseFunctionProto(&stripped.root);
  chunk::ReleaseFunctionProto(&recompiled.root);
  return result;
}

TEST(DecompileCorpusTest, RecompilesToTheSameCode) {
  const fs::path corpus = CorpusFolder();
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::vector<std::string> sources;
  std::ifstream list(corpus / "sources.txt");
  for (std::string source; std::getline(list, source);) sources.push_back(source);
  const char* keepSet = std::getenv("VESKOR_DECOMPILE_KEEP");
  const bool showMisses = std::getenv("VESKOR_DECOMPILE_MISSES") != nullptr;
  // [held out][stripped]
  Figures figures[2][2];
  std::vector<std::string> misses;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  // hardware_concurrency may return 0, and without the lower bound no worker would start.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop goes on changing t; the rest is
    // shared by reference and outlives the threads, which are joined below.
    workers.emplace_back([&, t] {
      const fs::path scratch = fs::temp_directory_path() / ("veskor-decompile-" + std::to_string(test::ProcessId()) + "-" + std::to_string(t));
      fs::create_directories(scratch);
      // The atomic increment hands each index to one worker; a worker stops when its index is past
      // the end.
      for (std::size_t i; (i = next++) < sources.size();) {
        const std::string& source = sources[i];
        const std::string base = (corpus / "luac/amd64" / source).replace_extension().string();
        Figures mine[2];
        std::string missed;
        for (int stripped = 0; stripped < 2; ++stripped) {
          const fs::path keep = keepSet != nullptr ? fs::path(keepSet) / fs::path(source).parent_path() : fs::path();
          const Result result = Check(base + (stripped ? ".s.luac" : ".luac"), base + ".s.luac", scratch, keep);
          mine[stripped] = {1, result.decompiled, result.compiles, result.opcodes, result.identical};
          if (!result.identical) {
            // Names the first stage that failed, so a source may be listed with " debug:bytes
            // stripped:opcodes".
            missed += std::string(stripped ? " stripped:" : " debug:") + (!result.decompiled ? "failed" : !result.compiles ? "compile" : !result.opcodes ? "opcodes" : "bytes");
          }
        }
        const std::lock_guard<std::mutex> guard(lock);
        // The bool from HeldOut is the first index: 0 for tuned packages, 1 for those kept apart.
        // The latter are counted here but left out of the list of misses.
        for (int stripped = 0; stripped < 2; ++stripped) figures[HeldOut(source)][stripped].Add(mine[stripped]);
        if (!missed.empty() && !HeldOut(source)) misses.push_back(source + missed);
      }
      fs::remove_all(scratch);
    });
  }
  for (std::thread& worker : workers) worker.join();
  Figures all[2];
  for (int stripped = 0; stripped < 2; ++stripped) {
    all[stripped].Add(figures[0][stripped]);
    all[stripped].Add(figures[1][stripped]);
  }
  std::printf("%s\n%s\n", all[0].Line("all, debug information").c_str(), all[1].Line("all, stripped").c_str());
  std::printf("%s\n%s\n", figures[1][0].Line("held out, debug").c_str(), figures[1][1].Line("held out, stripped").c_str());
  if (showMisses) {
    // Threads finish in varying order; sorting keeps the list comparable between runs.
    std::sort(misses.begin(), misses.end());
    for (const std::string& miss : misses) std::printf("  %s\n", miss.c_str());
  }
  // Guards the floors below, which an empty list of sources would pass at 100%.
  EXPECT_GT(all[0].files, 200u);
  for (int stripped = 0; stripped < 2; ++stripped) {
    EXPECT_EQ(all[stripped].compiles, all[stripped].files) << (stripped ? "stripped" : "debug");
  }
  // The goals are 99% and 75% of files with the same opcodes, 50% and 25% byte-identical; these
  // floors keep what is reached, a little below it.
  EXPECT_GE(Figures::Percent(all[0].opcodes, all[0].files), 99.3);
  // A floor allows few misses: at 99.3% and 400 files, two misses give 99.5% and pass, three give
  // 99.25% and fail.
  EXPECT_GE(Figures::Percent(all[1].opcodes, all[1].files), 92.0);
  EXPECT_GE(Figures::Percent(all[0].identical, all[0].files), 99.0);
  EXPECT_GE(Figures::Percent(all[1].identical, all[1].files), 90.5);
}

}  // namespace
}  // namespace veskor::decompile
