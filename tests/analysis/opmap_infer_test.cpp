// Opcode inference on real code: the Lua libraries of Debian's packages under random numberings,
// one chunk at a time and in sets of 25 that share a numbering.
#include "analysis/opmap_infer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>
#include <utility>

#include "analysis/opmap_assignment.h"
#include "analysis/opmap_code.h"
#include "analysis/opmap_habits.h"
#include "analysis/opmap_rules.h"
#include "chunk/chunk_file.h"
#include "chunk/reader.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/lua_source.h"
#include "tests/support/lua_corpus.h"
#include "tests/support/renumbered.h"

namespace veskor::analysis {
namespace {

namespace fs = std::filesystem;
using instructions::EntryCertainty;
using instructions::kOpcodeCount;

fs::path CorpusFolder() { return test::LuaCorpusFolder(); }

// The opcodes a chunk's code uses, in Lua's numbering.
std::array<bool, kOpcodeCount> UsedOpcodes(const chunk::FunctionProto& proto) {
  std::array<bool, kOpcodeCount> used{};
  std::vector<const chunk::FunctionProto*> pending{&proto};
  while (!pending.empty()) {
    const chunk::FunctionProto* at = pending.back();
    pending.pop_back();
    for (std::uint32_t pc = 0; pc < at->code.size(); ++pc) {
      const std::uint32_t opcode = at->code[pc] & instructions::kMaxOp;
      if (opcode < kOpcodeCount) used[opcode] = true;
      if (opcode == instructions::kOpSetList && ((at->code[pc] >> instructions::kPosC) & instructions::kMaxC) == 0) ++pc;
    }
    for (const chunk::FunctionProto& child : at->children) pending.push_back(&child);
  }
  return used;
}

struct Outcome {
  std::uint32_t used = 0;         // opcodes the chunks use
  std::uint32_t usedRight = 0;    // of those, named right
  std::uint32_t right = 0;        // of all 38, named right
  std::uint32_t certainWrong = 0;
  std::uint32_t certain = 0;
  std::uint32_t unused = 0;  // opcodes no chunk uses
  bool breaksRules = false;  // the chunks read under the map found break the compiler's rules
  std::vector<std::pair<std::uint32_t, std::uint32_t>> misses;  // (opcode, what it was named)
};

// Renumbers copies of the chunks with `truth`, infers, and compares.
Outcome Judge(const std::vector<const chunk::Chunk*>& originals, const instructions::OpcodeMap& truth,
              const opmap::HabitCounts& habits) {
  std::vector<chunk::Chunk> copies(originals.size());
  std::array<bool, kOpcodeCount> used{};
  std::vector<const chunk::Chunk*> pointers;
  for (std::size_t i = 0; i < originals.size(); ++i) {
    copies[i].header = originals[i]->header;
    copies[i].root = originals[i]->root;
    const auto chunkUsed = UsedOpcodes(copies[i].root);
    for (std::uint32_t op = 0; op < kOpcodeCount; ++op) used[op] = used[op] || chunkUsed[op];
    test::Renumber(copies[i].root, truth);
    pointers.push_back(&copies[i]);
  }
  const instructions::NotedOpcodeMap found = InferOpcodeMap(pointers, habits);
  Outcome outcome;
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    const std::uint32_t field = truth.FieldOf(opcode);
    const bool right = found.map.OpcodeOf(field) == opcode;
    outcome.right += right;
    outcome.unused += !used[opcode];
    if (used[opcode]) {
      ++outcome.used;
      outcome.usedRight += right;
      if (!right) outcome.misses.push_back({opcode, found.map.OpcodeOf(field)});
    }
    if (found.certainty[field] == EntryCertainty::Certain) {
      ++outcome.certain;
      outcome.certainWrong += !right;
    }
  }
  opmap::FieldOpcodes foundOpcodes{};
  for (std::uint32_t field = 0; field < opmap::kFieldCount; ++field) {
    const std::uint32_t opcode = found.map.OpcodeOf(field);
    foundOpcodes[field] = static_cast<std::uint8_t>(opcode < kOpcodeCount ? opcode : opmap::kNoOpcode);
  }
  outcome.breaksRules = opmap::CountBrokenRules(opmap::MakeCodeView(pointers), foundOpcodes) != 0;
  for (chunk::Chunk& copy : copies) chunk::ReleaseFunctionProto(&copy.root);
  return outcome;
}

// A whole number from the environment, or `otherwise`.
std::size_t EnvironmentNumber(const char* name, std::size_t otherwise) {
  const char* set = std::getenv(name);
  return set != nullptr && *set != 0 ? static_cast<std::size_t>(std::strtoul(set, nullptr, 10)) : otherwise;
}

// The package a corpus file comes from: the module folder under share/lua/5.1, or the documentation
// folder it came with.
std::string PackageOf(const std::string& source) {
  for (const std::string prefix : {"usr/share/lua/5.1/", "usr/share/doc/lua-", "usr/share/doc/"}) {
    if (source.rfind(prefix, 0) != 0) continue;
    std::string rest = source.substr(prefix.size());
    rest = rest.substr(0, rest.find('/'));
    if (rest.size() > 4 && rest.ends_with(".lua")) rest.resize(rest.size() - 4);
    return rest;
  }
  return source.substr(0, source.find('/'));
}

constexpr std::uint32_t Abc(std::uint32_t opcode, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return opcode | a << instructions::kPosA | b << instructions::kPosB | c << instructions::kPosC;
}

// The rules that look at an instruction's neighbours, on small functions: whether the word at
// `site` may stand for `opcode` when the other words are what their fields say in Lua's own
// numbering, and when they may still be anything.
TEST(OpmapRulesTest, NeighboursDecideWhatTheCompilerWritesInPairs) {
  using namespace instructions;
  struct Case {
    const char* source;
    std::vector<std::uint32_t> code;  // a RETURN 0 1 follows
    std::uint32_t site, opcode;
    bool fits;        // with the others as they are
    bool fitsAnyway;  // with the others anything
  };
  const std::uint32_t jmp = kOpJmp | static_cast<std::uint32_t>(kBiasSBx + 1) << kPosBx;
  const Case cases[] = {
      {"return f(x)", {Abc(kOpTailCall, 0, 2, 0), Abc(kOpReturn, 0, 0, 0)}, 0, kOpTailCall, true, true},
      {"return f(x) read as a CALL", {Abc(kOpTailCall, 0, 2, 0), Abc(kOpReturn, 0, 0, 0)}, 0, kOpCall, false, true},
      {"return a, f(x)", {Abc(kOpCall, 1, 2, 0), Abc(kOpReturn, 0, 0, 0)}, 0, kOpCall, true, true},
      {"return a, f(x) read as a TAILCALL", {Abc(kOpCall, 1, 2, 0), Abc(kOpReturn, 0, 0, 0)}, 0, kOpTailCall, false, false},
      {"return (f(x))", {Abc(kOpCall, 0, 2, 2), Abc(kOpReturn, 0, 2, 0)}, 0, kOpCall, true, true},
      {"g(f(x)) kept whole", {Abc(kOpCall, 1, 2, 0), Abc(kOpCall, 0, 0, 1)}, 0, kOpCall, true, true},
      {"local v = a < b", {Abc(kOpLt, 1, 0, 1), jmp, Abc(kOpLoadBool, 2, 0, 1), Abc(kOpLoadBool, 2, 1, 0)}, 2, kOpLoadBool, true, true},
      {"a skipping LOADBOOL after no JMP", {Abc(kOpMove, 2, 0, 0), Abc(kOpLoadBool, 2, 0, 1), Abc(kOpLoadBool, 2, 1, 0)}, 1, kOpLoadBool, false, true},
      {"a skipping LOADBOOL before another register's", {jmp, Abc(kOpLoadBool, 2, 0, 1), Abc(kOpLoadBool, 3, 1, 0)}, 1, kOpLoadBool, false, false},
      {"a skipping LOADBOOL of true", {jmp, Abc(kOpLoadBool, 2, 1, 1), Abc(kOpLoadBool, 2, 1, 0)}, 1, kOpLoadBool, false, false},
      {"local v = a or b", {Abc(kOpTestSet, 2, 0, 1), jmp, Abc(kOpMove, 2, 1, 0)}, 0, kOpTestSet, true, true},
      {"a TESTSET before a JMP back", {Abc(kOpMove, 1, 0, 0), Abc(kOpTestSet, 2, 0, 1), kOpJmp | static_cast<std::uint32_t>(kBiasSBx - 2) << kPosBx}, 1, kOpTestSet, false, false},
      {"a TEST before a JMP back", {Abc(kOpMove, 1, 0, 0), Abc(kOpTest, 0, 0, 1), kOpJmp | static_cast<std::uint32_t>(kBiasSBx - 2) << kPosBx}, 1, kOpTest, true, true},
  };
  for (const Case& one : cases) {
    test::ProtoSpec proto;
    proto.maxStackSize = 4;
    proto.code = one.code;
    proto.code.push_back(Abc(kOpReturn, 0, 1, 0));
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok()) << one.source;
    const chunk::Chunk* pointer = &chunk;
    const opmap::CodeView view = opmap::MakeCodeView(std::span<const chunk::Chunk* const>(&pointer, 1));
    const auto stock = [](std::uint32_t field, std::uint32_t opcode) { return field == opcode; };
    const auto anything = [](std::uint32_t, std::uint32_t) { return true; };
    const bool alone = opmap::FitsAlone(view, one.site, one.opcode);
    EXPECT_EQ(alone && opmap::FitsAmongNeighbours(view, one.site, one.opcode, stock), one.fits) << one.source;
    EXPECT_EQ(alone && opmap::FitsAmongNeighbours(view, one.site, one.opcode, anything), one.fitsAnyway) << one.source;
    chunk::ReleaseFunctionProto(&chunk.root);
  }
}

// Arithmetic on two number literals is worked out by the compiler, except where the divisor is
// zero or the result is not a number: only then is it an instruction.
TEST(OpmapRulesTest, ArithmeticOnTwoNumbersIsOneTheCompilerCouldNotFold) {
  using namespace instructions;
  struct Case {
    const char* source;
    double x, y;
    std::vector<std::uint32_t> fits;  // the arithmetic opcodes the word may be
  };
  const Case cases[] = {
      {"1 / 0", 1, 0, {kOpDiv, kOpMod}},
      {"0 / 0", 0, 0, {kOpDiv, kOpMod}},
      {"-1 / 0", -1, 0, {kOpDiv, kOpMod}},
      {"(-2) ^ 0.5", -2, 0.5, {kOpPow}},
      {"1e999 - 1e999 and the like", 1.0 / 0.0, 1.0 / 0.0, {kOpSub, kOpDiv, kOpMod}},
      {"2 * 3", 2, 3, {}},
  };
  for (const Case& one : cases) {
    test::ProtoSpec proto;
    proto.maxStackSize = 2;
    proto.constants = {test::Num(one.x), test::Num(one.y)};
    proto.code = {Abc(kOpAdd, 0, kConstantOperandBase, kConstantOperandBase + 1), Abc(kOpReturn, 0, 1, 0)};
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok()) << one.source;
    const chunk::Chunk* pointer = &chunk;
    const opmap::CodeView view = opmap::MakeCodeView(std::span<const chunk::Chunk* const>(&pointer, 1));
    for (std::uint32_t opcode = kOpAdd; opcode <= kOpPow; ++opcode) {
      const bool expected = std::find(one.fits.begin(), one.fits.end(), opcode) != one.fits.end();
      EXPECT_EQ(opmap::FitsAlone(view, 0, opcode), expected) << one.source << " as " << OpcodeMnemonic(opcode);
    }
    chunk::ReleaseFunctionProto(&chunk.root);
  }
  // A register operand is never folded.
  test::ProtoSpec proto;
  proto.maxStackSize = 2;
  proto.constants = {test::Num(2)};
  proto.code = {Abc(kOpMul, 0, 1, kConstantOperandBase), Abc(kOpReturn, 0, 1, 0)};
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok());
  const chunk::Chunk* pointer = &chunk;
  const opmap::CodeView view = opmap::MakeCodeView(std::span<const chunk::Chunk* const>(&pointer, 1));
  for (std::uint32_t opcode = kOpAdd; opcode <= kOpPow; ++opcode) EXPECT_TRUE(opmap::FitsAlone(view, 0, opcode)) << OpcodeMnemonic(opcode);
  chunk::ReleaseFunctionProto(&chunk.root);
}

// What the corpus test measures.
struct Figures {
  double singlePercent = 0;  // of the opcodes one chunk uses, named right
  double setPercent = 0;     // of all 38 in a set of 25 chunks, named right
  double exactOfTen = 0;     // sets of 25 whose whole map is right, in 10
  double setUsedPercent = 0;  // of the opcodes a set of 25 uses, named right
  std::uint64_t certainWrong = 0;
  std::uint64_t broken = 0;  // maps under which the chunks break the compiler's rules
};

// The part of the corpus (of kParts) each file falls in: whole packages, the largest first, each
// to the part with the fewest files so far.
constexpr std::size_t kParts = 4;
std::vector<std::size_t> Parts(const std::vector<std::string>& sources) {
  std::map<std::string, std::size_t> files;
  for (const std::string& source : sources) ++files[PackageOf(source)];
  std::vector<std::pair<std::size_t, std::string>> bySize;
  for (const auto& [package, count] : files) bySize.push_back({count, package});
  std::stable_sort(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::map<std::string, std::size_t> partOf;
  std::array<std::size_t, kParts> sizes{};
  for (const auto& [count, package] : bySize) {
    const std::size_t part = static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
    partOf[package] = part;
    sizes[part] += count;
  }
  std::vector<std::size_t> parts;
  for (const std::string& source : sources) parts.push_back(partOf[PackageOf(source)]);
  return parts;
}

// The names functions are stored under, read from the word after their CLOSURE whatever the
// numbering: a metamethod, a field, a global, a constructor's key; nothing for other names, for
// a local function, or where more than one field could be CLOSURE.
TEST(OpmapCodeTest, FunctionsAreNamedByWhereTheyAreStored) {
  VESKOR_REQUIRE_LUA();
  const std::string source =
      "local V = {}\n"
      "V.__add = function(a, b) return a + b end\n"
      "function V.div(a, b) return a / b end\n"
      "function sub(a, b) return a - b end\n"
      "local mt = { __lt = function(a, b) return a < b end, other = function() end }\n"
      "local function mod(a, b) return a % b end\n"
      "function V:__unm() return -self end\n"
      "return V, mt, mod\n";
  const opmap::OperatorName expected[] = {opmap::kNameAdd, opmap::kNameDiv, opmap::kNameSub, opmap::kNameLt,
                                          opmap::kNoOperatorName, opmap::kNoOperatorName, opmap::kNameUnm};
  const std::string bytes = test::CompileLua(source, true);
  ASSERT_FALSE(bytes.empty());
  std::mt19937 random(5);
  for (const bool renumbered : {false, true}) {
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
    if (renumbered) test::Renumber(chunk.root, test::RandomOpcodeMap(random));
    const chunk::Chunk* pointer = &chunk;
    const opmap::CodeView view = opmap::MakeCodeView(std::span<const chunk::Chunk* const>(&pointer, 1));
    ASSERT_EQ(view.functions.size(), std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(view.functions[i + 1].nameClass, expected[i]) << "function " << i + 1 << (renumbered ? ", renumbered" : "");
    }
    chunk::ReleaseFunctionProto(&chunk.root);
  }
}

TEST(OpmapCodeTest, NamesSayWhetherAValueIsATruthOrAQuantity) {
  using opmap::ValueName;
  const std::pair<const char*, ValueName> cases[] = {
      {"visible", ValueName::Truth},      {"is_open", ValueName::Truth},     {"hasKey", ValueName::Truth},
      {"NO_CACHE", ValueName::Truth},     {"fullscreen", ValueName::Truth},  {"huge", ValueName::Quantity},
      {"width", ValueName::Quantity},     {"maxSpeed", ValueName::Quantity}, {"MAX_HP", ValueName::Quantity},
      {"floor", ValueName::Quantity},     {"x", ValueName::Quantity},        {"island", ValueName::Other},
      {"is", ValueName::Other},           {"name", ValueName::Other},        {"is open", ValueName::Other},
      {"", ValueName::Other},             {"end", ValueName::Other},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(opmap::ValueNameOf(name), expected) << '"' << name << '"';
}

// A string constant's text is read once for all the chunks (through a table that grows as texts
// come): every constant, repeated or not, in any chunk, reads as it does in a chunk of its own.
TEST(OpmapCodeTest, AStringReadsTheSameWhereverItStands) {
  using namespace instructions;
  std::vector<std::string> texts = {"visible", "width", "floor", "__add", "print", "is open", "", "x", "hasKey"};
  for (int i = 0; i < 1500; ++i) texts.push_back((i % 3 == 0 ? "max_" : i % 3 == 1 ? "is_" : "w") + std::to_string(i));
  const auto chunkOf = [](const std::vector<std::string>& strings) {
    test::ProtoSpec proto;
    proto.maxStackSize = 2;
    for (const std::string& text : strings) proto.constants.push_back(test::Str(text));
    proto.code = {Abc(kOpReturn, 0, 1, 0)};
    auto chunk = std::make_unique<chunk::Chunk>();
    EXPECT_TRUE(chunk::LoadChunk(test::BuildChunk(proto), chunk->header, chunk->root).ok());
    return chunk;
  };
  // The texts, then again backwards with each one twice, in a second chunk.
  std::vector<std::string> again;
  for (auto text = texts.rbegin(); text != texts.rend(); ++text) again.insert(again.end(), {*text, *text});
  const auto first = chunkOf(texts), second = chunkOf(again);
  const chunk::Chunk* both[] = {first.get(), second.get()};
  const opmap::CodeView view = opmap::MakeCodeView(both);
  ASSERT_EQ(view.constants.size(), texts.size() + again.size());
  const auto same = [](const opmap::ConstantInfo& a, const opmap::ConstantInfo& b) {
    return a.kind == b.kind && a.detail == b.detail && a.callee == b.callee && a.operatorName == b.operatorName &&
           a.valueName == b.valueName;
  };
  for (std::size_t k = 0; k < view.constants.size(); ++k) {
    const std::string& text = k < texts.size() ? texts[k] : again[k - texts.size()];
    const auto alone = chunkOf({text});
    const chunk::Chunk* pointer = alone.get();
    const opmap::CodeView own = opmap::MakeCodeView(std::span<const chunk::Chunk* const>(&pointer, 1));
    EXPECT_TRUE(same(view.constants[k], own.constants[0])) << "constant " << k << " \"" << text << '"';
    chunk::ReleaseFunctionProto(&alone->root);
  }
  EXPECT_EQ(view.constants[0].valueName, static_cast<std::uint8_t>(opmap::ValueName::Truth));
  EXPECT_EQ(view.constants[1].valueName, static_cast<std::uint8_t>(opmap::ValueName::Quantity));
  EXPECT_EQ(view.constants[3].operatorName, opmap::kNameAdd);
  chunk::ReleaseFunctionProto(&first->root);
  chunk::ReleaseFunctionProto(&second->root);
}

// Lua's own numbering, as the fields of a stock chunk are read.
opmap::FieldOpcodes StockNumbering() {
  opmap::FieldOpcodes lua{};
  for (std::uint32_t field = 0; field < opmap::kFieldCount; ++field) {
    lua[field] = static_cast<std::uint8_t>(field < kOpcodeCount ? field : opmap::kNoOpcode);
  }
  return lua;
}

// The answers of `groups` for each instruction of `opcodes` in `chunk`, in code order, with the
// neighbours read under `numbering`.
std::vector<std::vector<std::uint16_t>> AnswersOf(const chunk::Chunk& chunk, std::initializer_list<std::uint32_t> opcodes,
                                                  std::initializer_list<opmap::Group> groups, const opmap::FieldOpcodes& numbering) {
  const chunk::Chunk* pointer = &chunk;
  const opmap::CodeView view = opmap::MakeCodeView(std::span<const chunk::Chunk* const>(&pointer, 1));
  std::vector<std::vector<std::uint16_t>> all;
  for (std::uint32_t site = 0; site < view.SiteCount(); ++site) {
    if (std::find(opcodes.begin(), opcodes.end(), opmap::FieldOf(view.Word(site))) == opcodes.end()) continue;
    const auto answers = opmap::NeighbourAnswers(view, site, numbering);
    std::vector<std::uint16_t>& row = all.emplace_back();
    for (const opmap::Group group : groups) {
      row.push_back(static_cast<std::uint16_t>(answers[group - opmap::kOwnGroupCount] - opmap::kGroupStarts[group]));
    }
  }
  return all;
}

TEST(OpmapHabitsTest, AnOperandIsNamedByTheFieldOrFunctionItWasReadFrom) {
  VESKOR_REQUIRE_LUA();
  // Each line negates or computes with one value: read from a field, a global's field, a call, a
  // local that no name reaches.
  const std::string bytes = test::CompileLua(
      "local t, n = ...\n"
      "local a = not t.visible\n"
      "local b = -math.huge\n"
      "local c = not t:isOpen()\n"
      "local d = -t.title\n"
      "local e = n * t.width\n"
      "local f = -n\n"
      "return a, b, c, d, e, f\n",
      true);
  ASSERT_FALSE(bytes.empty());
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  // 1-3: a field named neither, a truth or a quantity; 4-6: a call's result, likewise; 0: no name.
  const std::vector<std::vector<std::uint16_t>> expected = {{2, 0}, {3, 0}, {5, 0}, {1, 0}, {0, 3}, {0, 0}};
  EXPECT_EQ(AnswersOf(chunk, {instructions::kOpNot, instructions::kOpUnm, instructions::kOpMul},
                      {opmap::kGroupNamedB, opmap::kGroupNamedC}, StockNumbering()),
            expected);
  chunk::ReleaseFunctionProto(&chunk.root);
}

TEST(OpmapHabitsTest, AUnaryOperandAndResultAreTypedByWhatTheFunctionDoesWithThem) {
  VESKOR_REQUIRE_LUA();
  // x is computed with, flag and b are tested, t is indexed, c is ordered: what a negation, a
  // `not` and a length are taken for.
  const std::string bytes = test::CompileLua(
      "local x, flag, t = ...\n"
      "local a = -x\n"
      "local b = not flag\n"
      "local c = #t\n"
      "local d = -x\n"
      "if flag then a = x + 1 end\n"
      "if b then d = t[1] end\n"
      "if c > 0 then d = x * 2 end\n"
      "return a, b, c, d\n",
      true);
  ASSERT_FALSE(bytes.empty());
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  // The same code read with UNM and NOT swapped: the unary operators mark nothing, or a wrong
  // assignment would find what confirms it (the second -x read as a `not` of x).
  const opmap::FieldOpcodes lua = StockNumbering();
  opmap::FieldOpcodes swapped = lua;
  std::swap(swapped[instructions::kOpUnm], swapped[instructions::kOpNot]);
  // (B's marks, A's marks) of -x, not flag, #t, -x, x * 2. 1: a number, 2: a truth, 4: a table;
  // 0 for an operator with a C (its opcode tells its kinds).
  const std::vector<std::vector<std::uint16_t>> expected = {{1, 1}, {2, 2}, {4, 1}, {1, 1}, {0, 0}};
  for (const opmap::FieldOpcodes* numbering : std::array<const opmap::FieldOpcodes*, 2>{&lua, &swapped}) {
    EXPECT_EQ(AnswersOf(chunk, {instructions::kOpNot, instructions::kOpUnm, instructions::kOpLen, instructions::kOpMul},
                        {opmap::kGroupTypeB, opmap::kGroupTypeA}, *numbering),
              expected)
        << (numbering == &lua ? "stock numbering" : "UNM and NOT swapped");
  }
  chunk::ReleaseFunctionProto(&chunk.root);
}

TEST(OpmapHabitsTest, ArithmeticIsSeenWithTheArithmeticAroundIt) {
  VESKOR_REQUIRE_LUA();
  // Rounding to tenths, centring, wrapping round, the whole part, a parity test.
  const std::string bytes = test::CompileLua(
      "local x, n, w, tw = ...\n"
      "local a = math.floor(x * 10 + 0.5) / 10\n"
      "local b = (w - tw) / 2\n"
      "local c = (n - 1) % 4 + 1\n"
      "local d = x - x % 1\n"
      "local e = n % 2 == 0\n"
      "return a, b, c, d, e\n",
      true);
  ASSERT_FALSE(bytes.empty());
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  // n and x were written further back than data flow looks (none known). Each arithmetic
  // instruction in order: the answers of the reader of A (1 + (the reader's operator * 2 + A as
  // its C) * 6 + the class of its other operand: a register, 1, 2, 0.5, a power of ten, another
  // constant), the writer of B or C (1 + (C's writer * 6 + its operator) * 6 + the class of its C),
  // a number C with B's writer (1 + the number's class * 10 + 0 none, 1-6 an operator, 7 a length,
  // 8 a call, 9 another), and a number C with what A's reader does (the number's class, or 10 for
  // none, * 17 + the use: 0 nothing, 2 arithmetic, 6 passed to a call, 9 returned, 13 compared
  // with 0).
  constexpr std::uint16_t kUses = opmap::kGroupSizes[opmap::kGroupUseKind];
  const std::vector<std::vector<std::uint16_t>> expected = {
      {1 + 0 * 6 + 3, 0, 1 + 5 * 10 + 9, 5 * kUses + 2},                 // x * 10, read by + 0.5
      {0, 1 + 2 * 6 + 4, 1 + 3 * 10 + 3, 3 * kUses + 6},                 // + 0.5 after * 10, passed to floor
      {0, 0, 1 + 5 * 10 + 8, 5 * kUses + 0},                             // floor(...) / 10
      {1 + (3 * 2) * 6 + 2, 0, 0, 10 * kUses + 2},                       // w - tw, read by / 2
      {0, 1 + 1 * 6 + 0, 1 + 2 * 10 + 2, 2 * kUses + 0},                 // (w - tw) / 2
      {1 + (4 * 2) * 6 + 5, 0, 1 + 1 * 10 + 0, 1 * kUses + 2},           // n - 1, read by % 4
      {1 + 0 * 6 + 1, 1 + 1 * 6 + 1, 1 + 4 * 10 + 2, 4 * kUses + 2},     // (n - 1) % 4, read by + 1
      {0, 1 + 4 * 6 + 5, 1 + 1 * 10 + 5, 1 * kUses + 0},                 // + 1 after % 4
      {1 + (1 * 2 + 1) * 6 + 0, 0, 1 + 1 * 10 + 0, 1 * kUses + 2},       // x % 1, taken from x
      {0, 1 + (6 + 4) * 6 + 1, 0, 10 * kUses + 0},                       // x - (x % 1)
      {0, 0, 1 + 2 * 10 + 0, 2 * kUses + 13},                            // n % 2, compared with 0
  };
  using namespace instructions;
  const std::vector<std::vector<std::uint16_t>> seen =
      AnswersOf(chunk, {kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod, kOpPow},
                {opmap::kGroupReader, opmap::kGroupWriter, opmap::kGroupScale, opmap::kGroupScaleUse}, StockNumbering());
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "arithmetic instruction " << i;
  chunk::ReleaseFunctionProto(&chunk.root);
}

TEST(OpmapHabitsTest, ArithmeticSeesTheSameValueTwiceAndWhatBecomesOfItsResult) {
  VESKOR_REQUIRE_LUA();
  // A square, a square of a field, a whole multiple of 8, an index, a half rounded, a ratio
  // compared, a percentage formatted, and an index that is set again before it is read.
  const std::string bytes = test::CompileLua(
      "local x, n, v, t = ...\n"
      "local a = x * x\n"
      "local b = v.x * v.x\n"
      "local c = x / 8 * 8\n"
      "local i = n * 2\n"
      "local s = t[i]\n"
      "local h = math.floor(x / 2)\n"
      "local p = n / 3\n"
      "if p > 1 then s = nil end\n"
      "local f = string.format('%d', x * 100)\n"
      "local j = n * 4\n"
      "j = 0\n"
      "s = t[j]\n"
      "return a, b, c, s, h, p, f, j\n",
      true);
  ASSERT_FALSE(bytes.empty());
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  // Each arithmetic instruction in order: what the next rows do with A (0 nothing reads it; else
  // 1 + 1 rounded, 2 given to a text function, 4 indexes, 8 compared), and whether it computes with
  // one value twice (1 B and C alike, 2 read under one name, 3 C again in A's reader, 4 C again in
  // B's writer, 0 none).
  const std::vector<std::vector<std::uint16_t>> expected = {
      {0, 1},      // x * x
      {0, 2},      // v.x * v.x
      {1, 3},      // x / 8, read by * 8
      {0, 4},      // (x / 8) * 8
      {1 + 4, 0},  // n * 2, indexes t
      {1 + 1, 0},  // x / 2, rounded
      {1 + 8, 0},  // n / 3, compared
      {1 + 2, 0},  // x * 100, formatted
      {0, 0},      // n * 4, set again before it indexes
  };
  using namespace instructions;
  const std::vector<std::vector<std::uint16_t>> seen = AnswersOf(
      chunk, {kOpAdd, kOpSub, kOpMul, kOpDiv, kOpMod, kOpPow}, {opmap::kGroupFate, opmap::kGroupSame}, StockNumbering());
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], expected[i]) << "arithmetic instruction " << i;
  chunk::ReleaseFunctionProto(&chunk.root);
}

TEST(OpmapHabitsTest, AComparisonIsSeenWithTheBlockItGuardsAndWhatItsOperandsHold) {
  VESKOR_REQUIRE_LUA();
  // A `while` loop counting up to a length, a `repeat` counting down to a fraction, an `if` with
  // an `else` on a value that is halved, and the order a sort is given.
  const std::string bytes = test::CompileLua(
      "local function a(t) local i = 1 while i <= #t do t[i] = 0 i = i + 1 end return i end\n"
      "local function b(x) repeat x = x - 1 until x < 0.5 return x end\n"
      "local function c(x) if x > 2 then return x / 2 else return 0 end end\n"
      "local function d(p, q) return p.rank < q.rank end\n"
      "return a, b, c, d\n",
      true);
  ASSERT_FALSE(bytes.empty());
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  // The block: 1 + (0 back, 1 a loop's head, 2 an `if` with an `else`, 3 other) * 5 + the counter
  // (1 B counted up, 2 B down, 3 C up, 4 C down). What B and C hold: 1 + B's marks * 4 + C's (1
  // whole, 2 a fraction). The truth made a value: 1 returned, of the first two registers one each;
  // 5 not made a value, its operands not so read. None of them reads LT or LE, so the answers are
  // the same with the two swapped.
  const std::vector<std::vector<std::uint16_t>> expected = {
      {1 + 1 * 5 + 1, 1 + 4 * 1 + 1, 5},  // while i <= #t ... i = i + 1
      {1 + 0 * 5 + 2, 1 + 4 * 1 + 2, 5},  // repeat x = x - 1 until x < 0.5
      {1 + 2 * 5 + 0, 1 + 4 * 1 + 2, 5},  // 2 < x, x / 2 in the block
      {1 + 3 * 5 + 0, 1 + 0 + 0, 1},      // return p.rank < q.rank
  };
  const opmap::FieldOpcodes lua = StockNumbering();
  opmap::FieldOpcodes swapped = lua;
  std::swap(swapped[instructions::kOpLt], swapped[instructions::kOpLe]);
  for (const opmap::FieldOpcodes* numbering : std::array<const opmap::FieldOpcodes*, 2>{&lua, &swapped}) {
    EXPECT_EQ(AnswersOf(chunk, {instructions::kOpLt, instructions::kOpLe}, {opmap::kGroupLoop, opmap::kGroupWhole, opmap::kGroupOrdering},
                        *numbering),
              expected)
        << (numbering == &lua ? "stock numbering" : "LT and LE swapped");
  }
  chunk::ReleaseFunctionProto(&chunk.root);
}

// The opcodes no chunk uses: numbered as the others are where most of those follow one rule
// (every number moved on by the same amount, counted backwards, by sevens, ...), the rest in
// order, on numbers no chunk uses; all marked unused.
TEST(OpmapInferTest, UnusedOpcodesFollowTheNumberingOfTheOthers) {
  using instructions::OpcodeMap;
  const auto numbering = [](std::uint32_t (*number)(std::uint32_t)) {
    OpcodeMap map = OpcodeMap::Empty();
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) map.Assign(number(opcode), opcode);
    return map;
  };
  std::mt19937 random(11);
  const OpcodeMap shuffled = test::RandomOpcodeMap(random);
  // What a chunk leaves unused, in Lua's order: a few opcodes, and as many numbers (in the true
  // numbering).
  const std::vector<std::uint32_t> kUnused = {instructions::kOpMove, instructions::kOpMod, instructions::kOpPow,
                                              instructions::kOpLe, instructions::kOpClose, instructions::kOpVararg};
  struct Case {
    const char* name;
    OpcodeMap truth;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> misnamed;  // (opcode found, opcode it is)
    bool followsRule;  // the unused numbers come out right
  };
  const Case cases[] = {
      {"Lua's own", OpcodeMap(), {}, true},
      {"every number moved on by 5", numbering([](std::uint32_t op) { return (op + 5) % kOpcodeCount; }), {}, true},
      {"counted backwards", numbering([](std::uint32_t op) { return kOpcodeCount - 1 - op; }), {}, true},
      {"backwards from 10", numbering([](std::uint32_t op) { return (kOpcodeCount + 10 - op) % kOpcodeCount; }), {}, true},
      {"by sevens from 3", numbering([](std::uint32_t op) { return (7 * op + 3) % kOpcodeCount; }), {}, true},
      {"moved on by 3, two found swapped",
       numbering([](std::uint32_t op) { return (op + 3) % kOpcodeCount; }),
       {{instructions::kOpAdd, instructions::kOpSub}, {instructions::kOpSub, instructions::kOpAdd}},
       true},
      {"at random", shuffled, {}, false},
  };
  for (const Case& one : cases) {
    instructions::NotedOpcodeMap noted;
    std::array<bool, instructions::kMaxOp + 1> used{};
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      if (std::find(kUnused.begin(), kUnused.end(), opcode) != kUnused.end()) continue;
      std::uint32_t named = opcode;
      for (const auto& [found, is] : one.misnamed) {
        if (is == opcode) named = found;
      }
      const std::uint32_t number = one.truth.FieldOf(opcode);
      noted.map.Assign(number, named);
      noted.certainty[number] = EntryCertainty::Likely;
      used[number] = true;
    }
    NumberUnusedOpcodes(noted, used);
    std::vector<std::uint32_t> given;
    for (const std::uint32_t opcode : kUnused) {
      const std::uint32_t number = noted.map.FieldOf(opcode);
      ASSERT_LT(number, kOpcodeCount) << one.name << ": " << instructions::OpcodeMnemonic(opcode);
      EXPECT_FALSE(used[number]) << one.name << ": " << instructions::OpcodeMnemonic(opcode);
      EXPECT_EQ(noted.certainty[number], EntryCertainty::Unused) << one.name << ": " << instructions::OpcodeMnemonic(opcode);
      if (one.followsRule) {
        EXPECT_EQ(number, one.truth.FieldOf(opcode)) << one.name << ": " << instructions::OpcodeMnemonic(opcode);
      }
      given.push_back(number);
    }
    // Where no rule holds, in order.
    if (!one.followsRule) {
      EXPECT_TRUE(std::is_sorted(given.begin(), given.end())) << one.name;
    }
  }
}

// Runs job(i) for i in [0, count) on every core.
void InParallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < cores; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < count;) job(i);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

TEST(OpmapInferCorpusTest, RenumberedRealCodeIsReadBack) {
  const fs::path corpus = CorpusFolder();
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::vector<std::string> sources;
  std::ifstream list(corpus / "sources.txt");
  for (std::string source; std::getline(list, source);) sources.push_back(source);
  // Each file in one of the layouts, stripped or not: inference reads the code alone.
  static constexpr const char* kLayouts[] = {"amd64", "i386", "s390x"};
  std::vector<std::unique_ptr<chunk::Chunk>> chunks(sources.size());
  InParallel(sources.size(), [&](std::size_t i) {
    const fs::path base = (corpus / "luac" / kLayouts[i % 3] / sources[i]).replace_extension();
    chunks[i] = std::make_unique<chunk::Chunk>();
    EXPECT_TRUE(chunk::LoadChunkFile(base.string() + (i % 2 == 0 ? ".s.luac" : ".luac"), *chunks[i]).ok()) << sources[i];
  });
  ASSERT_GE(chunks.size(), 50u);

  // VESKOR_OPMAP_SEEDS=N judges every chunk under N numberings and N times the sets.
  const std::size_t seeds = std::max<std::size_t>(1, EnvironmentNumber("VESKOR_OPMAP_SEEDS", 1));
  // Judged by the habits counted on all of the corpus, and (`cross`) each quarter of the packages
  // by the habits of the others: as code the counts never saw.
  const auto measure = [&](bool cross) {
    const std::vector<std::size_t> part = cross ? Parts(sources) : std::vector<std::size_t>(chunks.size(), 0);
    const std::size_t parts = cross ? kParts : 1;
    std::vector<std::vector<std::size_t>> members(parts);
    for (std::size_t i = 0; i < chunks.size(); ++i) members[part[i]].push_back(i);
    std::vector<opmap::HabitCounts> habits(parts, opmap::RealCodeHabits());
    if (cross) {
      InParallel(parts, [&](std::size_t p) {
        std::vector<const chunk::Chunk*> others;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
          if (part[i] != p) others.push_back(chunks[i].get());
        }
        habits[p] = opmap::CountHabits(others);
      });
    }

    std::vector<Outcome> single(chunks.size() * seeds);
    InParallel(single.size(), [&](std::size_t j) {
      const std::size_t i = j % chunks.size();
      std::mt19937 random(static_cast<std::uint32_t>(1000 + j));
      single[j] = Judge({chunks[i].get()}, test::RandomOpcodeMap(random), habits[part[i]]);
    });
    constexpr std::size_t kSetSize = 25;
    const std::size_t kSets = 40 * seeds;
    std::vector<Outcome> sets(kSets);
    InParallel(kSets, [&](std::size_t s) {
      std::mt19937 random(static_cast<std::uint32_t>(77 + s));
      const std::size_t p = s % parts;
      std::vector<std::size_t> order = members[p];
      std::shuffle(order.begin(), order.end(), random);
      std::vector<const chunk::Chunk*> chosen;
      for (std::size_t k = 0; k < kSetSize; ++k) chosen.push_back(chunks[order[k]].get());
      sets[s] = Judge(chosen, test::RandomOpcodeMap(random), habits[p]);
    });

    std::uint64_t used = 0, usedRight = 0, setRight = 0, exact = 0, certainWrong = 0, certain = 0, certainSlots = 0, broken = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> misses, setMisses;
    for (const Outcome& outcome : single) {
      broken += outcome.breaksRules;
      used += outcome.used;
      usedRight += outcome.usedRight;
      certainWrong += outcome.certainWrong;
      certain += outcome.certain;
      certainSlots += outcome.used;
      for (const auto& miss : outcome.misses) ++misses[miss];
    }
    std::uint64_t fewUnused = 0, unusedSum = 0, setUsed = 0, setUsedRight = 0;
    for (const Outcome& outcome : sets) {
      broken += outcome.breaksRules;
      setUsed += outcome.used;
      setUsedRight += outcome.usedRight;
      fewUnused += outcome.unused <= 1;
      unusedSum += outcome.unused;
      setRight += outcome.right;
      exact += outcome.right == kOpcodeCount;
      certainWrong += outcome.certainWrong;
      for (const auto& miss : outcome.misses) ++setMisses[miss];
    }
    const double singlePercent = 100.0 * static_cast<double>(usedRight) / static_cast<double>(used);
    const double setPercent = 100.0 * static_cast<double>(setRight) / static_cast<double>(kSets * kOpcodeCount);
    const double exactOfTen = 10.0 * static_cast<double>(exact) / kSets;
    if (cross) {
      std::printf("each quarter of the packages (%zu, %zu, %zu and %zu chunks) judged by the habits of the others:\n",
                  members[0].size(), members[1].size(), members[2].size(), members[3].size());
    } else {
      std::printf("opcode inference on %zu renumbered chunks and %zu sets of %zu, judged by the habits of all:\n",
                  single.size(), kSets, kSetSize);
    }
    std::printf("  one chunk: %.2f%% of the opcodes it uses named right (goal 95%%); %.1f%% of them certain\n",
                singlePercent, 100.0 * static_cast<double>(certain) / static_cast<double>(certainSlots));
    std::printf("  25 chunks: %.2f%% of all 38 right (goal 98%%); the whole map exact in %.1f of 10 sets (goal 6)\n",
                setPercent, exactOfTen);
    std::printf("  entries marked certain that are wrong: %llu (goal 0)\n", static_cast<unsigned long long>(certainWrong));
    // Nothing tells apart the opcodes no chunk of a set uses: they are right by chance.
    std::printf("  in the sets, %.2f%% of the opcodes used named right; %.2f opcodes unused on average, at most one in %llu sets\n",
                100.0 * static_cast<double>(setUsedRight) / static_cast<double>(setUsed), static_cast<double>(unusedSum) / kSets,
                static_cast<unsigned long long>(fewUnused));
    std::printf("  maps found under which the chunks break the compiler's rules: %llu\n", static_cast<unsigned long long>(broken));
    // VESKOR_OPMAP_MISSES=1 lists what was named wrong.
    if (const char* shown = std::getenv("VESKOR_OPMAP_MISSES"); shown != nullptr && *shown != 0) {
      for (const auto* table : {&misses, &setMisses}) {
        std::printf("  misses %s:\n", table == &misses ? "one chunk at a time" : "in sets");
        std::vector<std::pair<int, std::pair<std::uint32_t, std::uint32_t>>> sorted;
        for (const auto& [miss, count] : *table) sorted.push_back({count, miss});
        std::sort(sorted.rbegin(), sorted.rend());
        for (std::size_t i = 0; i < sorted.size() && i < 16; ++i) {
          const auto& [count, miss] = sorted[i];
          std::printf("    %4d  %s named %s\n", count, instructions::OpcodeMnemonic(miss.first), instructions::OpcodeMnemonic(miss.second));
        }
      }
    }
    const double setUsedPercent = 100.0 * static_cast<double>(setUsedRight) / static_cast<double>(setUsed);
    return Figures{singlePercent, setPercent, exactOfTen, setUsedPercent, certainWrong, broken};
  };
  // The floors: a little under what inference reaches. The goals (95%, 98% and 6 of 10) are for
  // code the counts never saw; the quarters come nearest to it, with sets from fewer packages
  // that leave more opcodes unused, which only chance names right. The habits of all are those
  // of the table, counted on these chunks and on nearly three times as many of other packages.
  const Figures all = measure(false);
  EXPECT_GE(all.singlePercent, 97.2);
  EXPECT_GE(all.setPercent, 98.3);
  EXPECT_GE(all.exactOfTen, 7.0);
  EXPECT_GE(all.setUsedPercent, 99.6);
  const Figures apart = measure(true);
  EXPECT_GE(apart.singlePercent, 96.4);
  EXPECT_GE(apart.setPercent, 95.0);
  EXPECT_GE(apart.exactOfTen, 4.0);
  EXPECT_GE(apart.setUsedPercent, 98.3);
  for (const Figures& figures : {all, apart}) {
    EXPECT_EQ(figures.certainWrong, 0u);
    // The map found is checked against the rules; one that breaks them is never given.
    EXPECT_EQ(figures.broken, 0u);
  }
}

}  // namespace
}  // namespace veskor::analysis
