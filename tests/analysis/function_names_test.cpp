// Function names by data flow, on code luac5.1 compiled: small cases, then the Lua libraries of
// several Debian packages against the names their sources write.
#include "analysis/function_names.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "chunk/chunk_file.h"
#include "chunk/reader.h"
#include "instructions/opcodes.h"
#include "tests/support/files.h"
#include "tests/support/lua_corpus.h"
#include "tests/support/lua_source.h"

namespace veskor::analysis {
namespace {

namespace fs = std::filesystem;

// Loads a compiled chunk and returns its function labels in the order ListFunctions gives them,
// minus the entry at depth 0, the main function. A failed load is recorded by EXPECT_TRUE without
// leaving the helper, so callers check that the bytes are not empty first where they can.
std::vector<std::string> Labels(const std::string& bytes, Naming naming = Naming::DataFlow) {
  chunk::Chunk chunk;
  EXPECT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  std::vector<std::string> labels;
  for (const auto& entry : ListFunctions(chunk.root, 65001, naming, instructions::kStockOpcodeMap)) {
    if (entry.depth > 0) labels.push_back(entry.label);
  }
  return labels;
}

// Both label lists have one entry per closure in the source: stripping takes names away, not
// functions, so a name that is lost has to be written as a placeholder and not left out.
struct Case {
  const char* name;
  const char* source;
  std::vector<std::string> labels;          // in pre-order, the main function left out
  std::vector<std::string> strippedLabels;  // without debug information
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// its messages instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FunctionNamesTest : public testing::TestWithParam<Case> {};

TEST_P(FunctionNamesTest, NamesEachClosureByWhereItIsStored) {
  VESKOR_REQUIRE_LUA();
  const Case& c = GetParam();
  const std::string bytes = test::CompileLua(c.source);
  // Stops here if compilation failed, before empty bytes reach the loader and bury the cause under
  // a load error.
  ASSERT_FALSE(bytes.empty()) << "luac5.1 refused the case";
  EXPECT_EQ(Labels(bytes), c.labels);
  // The second argument asks for code without debug information, so this pass can lean on
  // constants and instructions but not on the names of locals or upvalues.
  EXPECT_EQ(Labels(test::CompileLua(c.source, true)), c.strippedLabels);
}

// The label of a closure with no name at all. It differs from "Unknown:x", where the field's key
// is known but the table holding it is not.
const char* const kUnknown = "Unknown Function";

// Global names and field keys are string constants and survive stripping, while names of locals
// and upvalues are debug information and do not. So `function t.z:w()` on a local t is "t.z:w" at
// first and "Unknown:w" once stripped, but `function a.b.c()` stays "a.b:c" both times. The colon
// stands before the last key however the source wrote it. The names of the cases become test
// names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FunctionNamesTest,
    testing::Values(
        Case{"locals_after_constants", "local a, b, c = 'k1', 'k2', 'k3'\nlocal function first() end\n",
             {"first"}, {kUnknown}},
        Case{"handlers_of_a_global_table",
             "Panel = {}\nPanel.OnFrameCreate = function() end\nPanel.OnFrameBreathe = function() end\n",
             {"Panel:OnFrameCreate", "Panel:OnFrameBreathe"}, {"Panel:OnFrameCreate", "Panel:OnFrameBreathe"}},
        Case{"statements", "function a.b.c() end\nfunction T:m() end\nfunction g() end\n",
             {"a.b:c", "T:m", "g"}, {"a.b:c", "T:m", "g"}},
        Case{"local_table_fields", "local t = {}\nfunction t.x() end\nt.y = function() end\nfunction t.z:w() end\n",
             {"t:x", "t:y", "t.z:w"}, {"Unknown:x", "Unknown:y", "Unknown:w"}},
        Case{"constructor_becomes_a_local", "local M = { f = function() end, n = 1, g = function() end }\nreturn M\n",
             {"M:f", "M:g"}, {"Unknown:f", "Unknown:g"}},
        Case{"nested_constructor_of_a_global", "M = { sub = { f = function() end }, [1] = 2 }\n",
             {"M.sub:f"}, {"M.sub:f"}},
        Case{"upvalues", "local f\nfunction g() f = function() end end\n", {"g", "f"}, {"g", kUnknown}},
        Case{"table_of_an_upvalue", "local M = {}\nfunction outer() function M.inner() end end\n",
             {"outer", "M:inner"}, {"outer", "Unknown:inner"}},
        Case{"multiple_assignment_moves", "local a, b\na, b = function() end, function() end\n",
             {"a", "b"}, {kUnknown, kUnknown}},
        Case{"local_assigned_later", "local f\nf = function() end\n", {"f"}, {kUnknown}},
        Case{"recursive_local", "local function fact(n) if n < 2 then return 1 end return n * fact(n - 1) end\n",
             {"fact"}, {kUnknown}},
        Case{"arguments_and_returns", "print(function() end)\nlocal x = setmetatable({}, { __index = function() end })\n"
                                      "return function() end\n",
             {kUnknown, "Unknown:__index", kUnknown}, {kUnknown, "Unknown:__index", kUnknown}},
        Case{"closure_returned_from_a_global", "function counter() local n = 0 return function() n = n + 1 return n end end\n",
             {"counter", kUnknown}, {"counter", kUnknown}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FunctionNamesTest, TheLineHeuristicStaysAsItWas) {
  VESKOR_REQUIRE_LUA();
  // The heuristic reads Bx of the first instruction on the child's first line as a constant:
  // the CLOSURE's Bx 0, so constant 0, "k1". On one line that first instruction is a LOADK.
  for (const char* source : {"local a, b, c = 'k1', 'k2', 'k3'\nlocal function first() end\n",
                             "local a, b, c = 'k1', 'k2', 'k3' local function first() end\n"}) {
    const std::string bytes = test::CompileLua(source);
    // The heuristic is held to "k1" although the source calls the function first. The next check
    // runs data flow on the same bytes, so the two modes are shown to differ on one input.
    EXPECT_EQ(Labels(bytes, Naming::LineHeuristic), std::vector<std::string>{"k1"}) << source;
    EXPECT_EQ(Labels(bytes), std::vector<std::string>{"first"}) << source;
  }
}

// ---- The corpus: Debian's Lua libraries, made by scripts/lua-corpus.

fs::path CorpusFolder() { return test::LuaCorpusFolder(); }

struct Score {
  std::size_t named = 0;
  std::size_t total = 0;
  std::vector<std::string> misses;

  // The total grows on each call, but the list of misses stops at 40 to keep the report readable,
  // so its length is not the number of misses.
  void Add(bool ok, const std::string& what) {
    ++total;
    if (ok) {
      ++named;
    } else if (misses.size() < 40) {
      misses.push_back(what);
    }
  }
  // With nothing judged this gives 0 instead of dividing by zero, which makes an empty run fail a
  // minimum percentage.
  double Percent() const { return total == 0 ? 0.0 : 100.0 * static_cast<double>(named) / static_cast<double>(total); }
};

// Whether `name` is a local alive at the child's CLOSURE or an upvalue of `parent`: what the
// compiler's own debug information says, not our analysis.
bool IsLocalOrUpvalue(const chunk::FunctionProto& parent, std::uint32_t child, const std::string& name) {
  // Stays one past the last instruction if no CLOSURE for the child is found. `parent` has to come
  // from the unstripped chunk, since the answer rests on its local and upvalue names.
  std::uint32_t closurePc = parent.codeCount;
  for (std::uint32_t pc = 0; pc < parent.codeCount; ++pc) {
    const std::uint32_t word = parent.code[pc];
    // In Lua 5.1's layout the opcode is the low 6 bits and Bx starts at bit 14. The word 0x8064
    // has opcode 0x24, CLOSURE, and Bx 2, so it creates child 2.
    if ((word & 0x3F) == instructions::kOpClosure && (word >> 14) == child) closurePc = pc;
  }
  // `local function f` starts f after the CLOSURE and its upvalue operands.
  const std::uint32_t stored = closurePc + 1 + parent.children[child].upvalueCount;
  for (std::uint32_t i = 0; i < parent.localCount; ++i) {
    const auto& local = parent.locals[i];
    const std::string_view text = parent.LocalName(i);
    // The name is cut at its terminating zero before comparing. The range test accepts a local
    // that begins as late as the store: with CLOSURE at 4 and two upvalues, stored is 7, so a
    // startPc of 7 counts and 8 does not.
    if (text.substr(0, text.find('\0')) == name && local.startPc <= stored && closurePc <= local.endPc) return true;
  }
  // Upvalues have no range of instructions, so a matching name is enough.
  for (std::uint32_t i = 0; i < parent.upvalueNameCount; ++i) {
    const std::string_view text = parent.UpvalueName(i);
    if (text.substr(0, text.find('\0')) == name) return true;
  }
  return false;
}

// Every child of every function, with its parent.
void Walk(const chunk::FunctionProto& proto, const std::function<void(const chunk::FunctionProto&, std::uint32_t)>& visit) {
  // Each child is visited before its own children, which is the pre-order the corpus test relies
  // on to pair visits with labels.
  for (std::uint32_t i = 0; i < proto.childCount; ++i) {
    visit(proto, i);
    Walk(proto.children[i], visit);
  }
}

TEST(FunctionNamesCorpusTest, NamesWrittenAtTheDefinitionAreTheLabels) {
  const fs::path corpus = CorpusFolder();
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::ifstream list(corpus / "sources.txt");
  Score unstripped, stripped, heuristic;
  std::size_t files = 0;
  for (std::string source; std::getline(list, source);) {
    const std::string text = test::ReadFile(corpus / "src" / source);
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    const std::vector<int> depths = test::BraceDepthAtLineStarts(text);
    // Dropping the extension gives the stem both compiled forms share: a/b.lua leads to a/b.luac
    // and, stripped, a/b.s.luac.
    const std::string base = (corpus / "luac/amd64" / source).replace_extension().string();
    chunk::Chunk full, bare;
    ASSERT_TRUE(chunk::LoadChunkFile(base + ".luac", full).ok()) << source;
    ASSERT_TRUE(chunk::LoadChunkFile(base + ".s.luac", bare).ok()) << source;
    ++files;
    const auto fullLabels = ListFunctions(full.root, 65001, Naming::DataFlow, instructions::kStockOpcodeMap);
    const auto bareLabels = ListFunctions(bare.root, 65001, Naming::DataFlow, instructions::kStockOpcodeMap);
    const auto heuristicLabels = ListFunctions(full.root, 65001, Naming::LineHeuristic, instructions::kStockOpcodeMap);
    // One index reads both lists below, so they must describe the same functions in the same
    // order.
    ASSERT_EQ(fullLabels.size(), bareLabels.size());
    // Functions that share their first line with another are left out: the line names one.
    std::map<std::uint32_t, int> perLine;
    for (const auto& entry : fullLabels) ++perLine[entry.proto->lineDefined];
    // Starts at 1 because entry 0 is the main function, which Walk does not visit.
    std::size_t index = 1;
    Walk(full.root, [&](const chunk::FunctionProto& parent, std::uint32_t child) {
      // The index advances before any of the early returns; a skipped function would otherwise
      // shift every later label onto the wrong one.
      const std::size_t at = index++;
      const std::uint32_t line = parent.children[child].lineDefined;
      // Line numbers count from 1, so 0 and numbers past the end are turned away before lines[line
      // - 1] is read.
      if (line == 0 || line > lines.size() || perLine[line] != 1) return;
      const auto written = test::NameWrittenAt(lines[line - 1], depths[line - 1]);
      if (!written) return;
      const std::string where = source + ":" + std::to_string(line) + ": ";
      unstripped.Add(fullLabels[at].label == written->label, where + fullLabels[at].label + " for " + written->label);
      // The heuristic's misses are not printed, so no description is built for them.
      heuristic.Add(heuristicLabels[at].label == written->label, {});
      // A name rooted in a local or upvalue cannot be recovered without debug information, so such
      // functions are left out of the stripped score instead of counting as misses.
      if (!IsLocalOrUpvalue(parent, child, written->root)) {
        stripped.Add(bareLabels[at].label == written->label, where + bareLabels[at].label + " for " + written->label + " (stripped)");
      }
    });
  }
  std::printf("function names, %zu files: %zu of %zu (%.2f%%) unstripped, %zu of %zu (%.2f%%) rooted in a global when stripped\n",
              files, unstripped.named, unstripped.total, unstripped.Percent(), stripped.named, stripped.total, stripped.Percent());
  std::printf("the line heuristic names %zu of them (%.2f%%)\n", heuristic.named, heuristic.Percent());
  for (const std::string& miss : unstripped.misses) std::printf("  %s\n", miss.c_str());
  for (const std::string& miss : stripped.misses) std::printf("  %s\n", miss.c_str());
  // Guards the percentages against a short source list, where a handful of files could pass. The
  // heuristic's score is printed for comparison and has no floor.
  EXPECT_GT(files, 200u);
  EXPECT_GE(unstripped.Percent(), 98.0);
  EXPECT_GE(stripped.Percent(), 98.0);
}

}  // namespace
}  // namespace veskor::analysis
