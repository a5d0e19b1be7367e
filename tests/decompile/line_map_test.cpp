// Where the lines of decompiled text came from: exact marks on a small function, and on real
// code the marks split every function's instructions among the lines, read back both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chunk/reader.h"
#include "decompile/decompile.h"
#include "decompile/line_map.h"
#include "tests/support/lua_source.h"

namespace veskor::decompile {
namespace {

namespace fs = std::filesystem;

struct Decompiled {
  chunk::Chunk chunk;
  std::string text;
  std::unique_ptr<LineMap> map;
  Decompiled() = default;
  Decompiled(const Decompiled&) = delete;
  ~Decompiled() { chunk::ReleaseFunctionProto(&chunk.root); }
};

std::unique_ptr<Decompiled> Decompile(const std::string& bytes, std::optional<std::uint32_t> function = {}) {
  auto out = std::make_unique<Decompiled>();
  EXPECT_TRUE(chunk::LoadChunk(bytes, out->chunk.header, out->chunk.root).ok());
  out->map = std::make_unique<LineMap>(out->chunk.root);
  DecompileOptions options;
  options.lineMap = out->map.get();
  options.function = function;
  out->text = DecompileToString(out->chunk, options);
  return out;
}

std::uint32_t LineCount(const std::string& text) {
  return static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

void CountFunctions(const chunk::FunctionProto& proto, std::vector<std::uint32_t>& codeCounts) {
  codeCounts.push_back(proto.codeCount);
  for (std::uint32_t i = 0; i < proto.childCount; ++i) CountFunctions(proto.children[i], codeCounts);
}

// Every instruction of every function written is on exactly one line, and LineOf finds that
// line. (The functions of a body that could not be decompiled are not written.)
void ExpectPartition(const Decompiled& decompiled, std::uint32_t firstFunction, const std::string& what) {
  std::vector<std::uint32_t> codeCounts;
  CountFunctions(decompiled.chunk.root, codeCounts);
  std::vector<std::vector<std::uint32_t>> lineOf(codeCounts.size());
  for (std::size_t f = 0; f < codeCounts.size(); ++f) lineOf[f].assign(codeCounts[f], 0);
  for (std::uint32_t line = 1; line <= LineCount(decompiled.text); ++line) {
    for (const InstructionSpan& span : decompiled.map->InstructionsOn(line)) {
      ASSERT_LT(span.function, codeCounts.size()) << what;
      ASSERT_LE(span.first, span.last) << what;
      ASSERT_LT(span.last, codeCounts[span.function]) << what;
      for (std::uint32_t pc = span.first; pc <= span.last; ++pc) {
        EXPECT_EQ(lineOf[span.function][pc], 0u) << what << ": function " << span.function << " pc " << pc << " twice";
        lineOf[span.function][pc] = line;
      }
    }
  }
  for (std::uint32_t f = firstFunction; f < codeCounts.size(); ++f) {
    const bool written = decompiled.text.find("cannot be decompiled") == std::string::npos || decompiled.map->LineOf(f, 0);
    if (!written) continue;
    for (std::uint32_t pc = 0; pc < codeCounts[f]; ++pc) {
      EXPECT_NE(lineOf[f][pc], 0u) << what << ": function " << f << " pc " << pc << " on no line";
      EXPECT_EQ(decompiled.map->LineOf(f, pc), lineOf[f][pc]) << what << ": function " << f << " pc " << pc;
    }
  }
}

TEST(LineMapTest, MarksStatementsFunctionsAndEnds) {
  VESKOR_REQUIRE_LUA();
  // root: LOADK a; CLOSURE f; MOVE (a captured); CALL print(f(2)); RETURN.
  // f: GETUPVAL, ADD, RETURN x + a; the final RETURN is its `end`.
  const std::string source = "local a = 1\nlocal function f(x)\n  return x + a\nend\nprint(f(2))\n";
  const auto decompiled = Decompile(test::CompileLua(source));
  ASSERT_EQ(decompiled->text.substr(0, 11), "local a = 1");
  struct Expected {
    std::uint32_t line;
    std::vector<InstructionSpan> spans;
  };
  const Expected expected[] = {
      {1, {{0, 0, 0}}},
      {2, {{0, 1, 2}}},  // the function keyword's own mark gives pc 0 to the statement under it
      {3, {{1, 0, 2}}},
      {4, {{1, 3, 3}}},
      {5, {{0, 3, 8}}},
      {6, {}},
  };
  for (const Expected& e : expected) EXPECT_EQ(decompiled->map->InstructionsOn(e.line), e.spans) << "line " << e.line;
  EXPECT_EQ(decompiled->map->LineOf(1, 1), 3u);
  EXPECT_EQ(decompiled->map->LineOf(0, 2), 2u);
  EXPECT_EQ(decompiled->map->LineOf(2, 0), std::nullopt);  // no such function
}

TEST(LineMapTest, EveryInstructionIsOnOneLine) {
  VESKOR_REQUIRE_LUA();
  const char* sources[] = {
      "local a, b = ...\nif a then print(1) elseif b then print(2) else print(3) end\n",
      "for i = 1, 10 do\n  while i > 5 do i = i - 1 end\nend\nrepeat local j = f() until j\n",
      "local t = {\n  1, 2,\n  x = function() return 1 end,\n}\nfunction t.m(self, y) return self, y end\n",
      "local function f(...) return select('#', ...) end print(f(1, 2)) local g = function() end\n",
  };
  for (const char* source : sources) {
    for (const bool stripped : {false, true}) {
      const auto decompiled = Decompile(test::CompileLua(source, stripped));
      ExpectPartition(*decompiled, 0, std::string(source) + (stripped ? " stripped" : ""));
    }
  }
}

TEST(LineMapTest, OneFunctionAloneKeepsTheChunksNumbers) {
  VESKOR_REQUIRE_LUA();
  const std::string source = "local function f()\n  local function g() return 1 end\n  return g\nend\nreturn f\n";
  const auto decompiled = Decompile(test::CompileLua(source), 1);
  EXPECT_TRUE(decompiled->map->InstructionsOn(1).empty() || decompiled->map->InstructionsOn(1)[0].function >= 1);
  EXPECT_EQ(decompiled->map->LineOf(0, 0), std::nullopt);  // the main function is not written
  ExpectPartition(*decompiled, 1, "function 1 alone");
}

TEST(LineMapTest, RealCodeSplitsAmongItsLines) {
  const fs::path corpus = fs::path(VESKOR_LUA_CORPUS) / "luac/amd64";
  if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() == ".luac") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  // A sample of both kinds: every 37th file, stripped and not.
  for (std::size_t i = 0; i < files.size(); i += 37) {
    const auto decompiled = Decompile(test::ReadFile(files[i]));
    ExpectPartition(*decompiled, 0, files[i].string());
  }
}

}  // namespace
}  // namespace veskor::decompile
