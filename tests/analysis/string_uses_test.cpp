// Names and text among string constants, on code luac5.1 compiled: small cases of every way a
// string is used, hand-made code that no compiler writes, then the Lua libraries of several
// Debian packages against what each instruction plainly does.
#include "analysis/string_uses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "analysis/function_names.h"
#include "chunk/chunk_file.h"
#include "chunk/reader.h"
#include "instructions/opcodes.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/files.h"
#include "tests/support/lua_corpus.h"
#include "tests/support/lua_source.h"

namespace veskor::analysis {
namespace {

namespace fs = std::filesystem;
using namespace instructions;

// Strings pooled over all functions of one chunk. A string that is a name in one function and text
// in another lands in both sets; one that comes out unused lands in neither.
struct Uses {
  std::set<std::string> names, texts;
};

// Cuts the constant at its first zero byte. Where there is none, find gives npos and substr keeps
// the whole string. The result is a copy, so it may outlive the chunk.
std::string TextOf(const chunk::FunctionProto& proto, std::uint32_t k) {
  const std::string_view stored = proto.ConstantText(k);
  return std::string(stored.substr(0, stored.find('\0')));
}

// The strings of every function, by what their code does with them.
Uses UsesOf(const std::string& bytes) {
  chunk::Chunk chunk;
  // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so do not
  // compile in a function that returns one. After a failed load the code below still runs on
  // whatever the root holds.
  EXPECT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  Uses uses;
  for (const auto& entry : ListFunctions(chunk.root, 65001, Naming::None, instructions::kStockOpcodeMap)) {
    // The result is indexed by constant, so found[k] speaks of the same k that TextOf reads.
    const std::vector<StringUse> found = FindStringUses(*entry.proto, instructions::kStockOpcodeMap);
    for (std::uint32_t k = 0; k < found.size(); ++k) {
      if (found[k] == StringUse::Name) uses.names.insert(TextOf(*entry.proto, k));
      if (found[k] == StringUse::Text) uses.texts.insert(TextOf(*entry.proto, k));
    }
  }
  return uses;
}

// The two sets are compared whole, so a string missing from them fails the case just as an extra
// one does. Locals such as s or m are not listed: they live in registers, and their names are
// debug information, not constants.
struct Case {
  const char* name;
  std::string source;
  std::set<std::string> names;
  std::set<std::string> texts;
};

// gtest finds this overload by argument lookup and shows the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class StringUsesTest : public testing::TestWithParam<Case> {};

TEST_P(StringUsesTest, NamesAndTextAreToldApart) {
  VESKOR_REQUIRE_LUA();
  const Case& c = GetParam();
  // Both builds must give the same sets, so the answer may not lean on local names or line
  // information, which stripping removes.
  for (const bool stripped : {false, true}) {
    const std::string bytes = test::CompileLua(c.source, stripped);
    ASSERT_FALSE(bytes.empty()) << "luac5.1 refused the case";
    const Uses uses = UsesOf(bytes);
    EXPECT_EQ(uses.names, c.names) << (stripped ? "stripped" : "with debug information");
    EXPECT_EQ(uses.texts, c.texts) << (stripped ? "stripped" : "with debug information");
  }
}

// A source whose first 300 constants are numbers: every string after them is past what an
// operand can name, so the compiler loads it into a register first.
std::string AfterManyConstants(const std::string& source) {
  // The numbers must differ, since equal constants share one entry. 1000 to 1299 fill constants 0
  // to 299, while an operand reaches constant 255 at most. In "t.late = 1" the key therefore
  // arrives by a load into a register, yet must still come out as a name.
  std::string numbers = "local _ = {";
  for (int i = 0; i < 300; ++i) numbers += std::to_string(i + 1000) + ",";
  return numbers + "}\n" + source;
}

// The rule behind the expected sets is that one use as a value outweighs any number of uses as a
// key. In "t.key = 'key'" both uses share one constant, and it is expected among the texts alone.
// The branch and loop cases need all paths followed: 'v' is a name when both branches index with
// it, and text as soon as one branch prints it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringUsesTest,
    testing::Values(
        Case{"call_argument", "print('hello')", {"print"}, {"hello"}},
        Case{"constructor_field", "local t = {title = 'Hi', 'listed'}", {"title"}, {"Hi", "listed"}},
        Case{"method_and_argument", "obj:method('arg')", {"obj", "method"}, {"arg"}},
        Case{"field_path", "x = a.b.c", {"x", "a", "b", "c"}, {}},
        Case{"global_value", "g = 'value'", {"g"}, {"value"}},
        Case{"returned", "return 'done'", {}, {"done"}},
        Case{"concatenated", "local m = 'a' .. b .. 'c'", {"b"}, {"a", "c"}},
        Case{"compared", "if mode == 'fast' then go() end", {"mode", "go"}, {"fast"}},
        Case{"format_method_on_a_literal", "local s = ('%d'):format(3)", {"format"}, {"%d"}},
        Case{"key_and_value_share_a_constant", "t.key = 'key'", {"t"}, {"key"}},
        Case{"key_through_a_local", "local s = 'k'\nt[s] = 1\nu[s] = 2", {"k", "t", "u"}, {}},
        Case{"local_used_as_key_and_value", "local s = 'k'\nt[s] = 1\nprint(s)", {"t", "print"}, {"k"}},
        Case{"key_on_both_branches", "local s = 'v'\nif c then t[s] = 1 else u[s] = 2 end", {"c", "t", "u", "v"}, {}},
        Case{"value_on_one_branch", "local s = 'v'\nif c then t[s] = 1 else print(s) end", {"c", "t", "print"}, {"v"}},
        Case{"value_after_a_loop", "local s = 'v'\nfor i = 1, 3 do t[s] = i end\nprint(s)", {"t", "print"}, {"v"}},
        Case{"key_in_a_loop", "local s = 'v'\nwhile c do t[s] = 1 end", {"c", "t", "v"}, {}},
        Case{"copied_then_passed", "local s = 'v'\nlocal u = s\nprint(u)", {"print"}, {"v"}},
        Case{"copied_then_a_key", "local s = 'v'\nlocal u = s\nt[u] = 1", {"t", "v"}, {}},
        Case{"captured_by_a_closure", "local s = 'v'\nfunction f() return s end", {"f"}, {"v"}},
        Case{"stored_in_an_upvalue", "local up\nfunction f() up = 'x' end", {"f"}, {"x"}},
        Case{"list_element", "local t = {'a', 'b'}", {}, {"a", "b"}},
        Case{"key_past_the_operand_range", AfterManyConstants("t.late = 1\nprint('latetext')"),
             {"t", "late", "print"}, {"latetext"}},
        Case{"value_past_the_operand_range", AfterManyConstants("t.k = 'latevalue'"), {"t", "k"}, {"latevalue"}},
        Case{"method_past_the_operand_range", AfterManyConstants("obj:run('go')"), {"obj", "run"}, {"go"}}));

// Code that no compiler writes: a value overwritten before any read, a register that loops
// forever, copies that go round, an opcode without a row. None may hang or crash, and what cannot
// be told is text.
TEST(StringUsesTest, HandMadeCodeEndsWithAnAnswer) {
  // What is expected of constant 0, the one string; constant 1 is a number and is checked
  // separately.
  struct Hand {
    const char* name;
    std::vector<std::uint32_t> code;
    StringUse expected;
  };
  // Jump offsets are stored with kBiasSBx added and count from the following instruction. In the
  // endless loop the jump at 2 goes to 3 - 2 = 1, the table read; in the copies it goes from 3 to
  // 4 - 3 = 1, the first move. The word 0x0080001E is opcode 30 with a 0 and b 1, a return of no
  // values, so it reads no register and leaves a loaded string unused.
  const std::vector<Hand> cases = {
      {"overwritten_unread", {test::ABx(kOpLoadK, 0, 0), test::ABx(kOpLoadK, 0, 1), 0x0080001E}, StringUse::Unused},
      {"key_in_an_endless_loop",
       {test::ABx(kOpLoadK, 0, 0), test::Abc(kOpGetTable, 1, 1, 0), test::ABx(kOpJmp, 0, kBiasSBx - 2)},
       StringUse::Name},
      {"copies_going_round",
       {test::ABx(kOpLoadK, 0, 0), test::Abc(kOpMove, 1, 0, 0), test::Abc(kOpMove, 0, 1, 0), test::ABx(kOpJmp, 0, kBiasSBx - 3)},
       StringUse::Text},
      {"read_by_an_unknown_opcode", {test::ABx(kOpLoadK, 0, 0), test::Abc(40, 0, 0, 0), 0x0080001E}, StringUse::Text},
      {"jump_out_of_the_code", {test::ABx(kOpLoadK, 0, 0), test::ABx(kOpJmp, 0, kBiasSBx + 1000)}, StringUse::Unused},
      {"global_name_past_the_constants", {test::ABx(kOpGetGlobal, 0, 7), test::ABx(kOpLoadK, 0, 0), 0x0080001E},
       StringUse::Unused},
  };
  for (const Hand& hand : cases) {
    SCOPED_TRACE(hand.name);
    test::ProtoSpec spec;
    spec.code = hand.code;
    spec.maxStackSize = 4;
    spec.constants = {test::Str("s"), test::Num(1)};
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(spec), chunk.header, chunk.root).ok());
    const std::vector<StringUse> uses = FindStringUses(chunk.root, instructions::kStockOpcodeMap);
    // Must stop the test on failure, because both elements are indexed next.
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0], hand.expected);
    EXPECT_EQ(uses[1], StringUse::Unused) << "a number is no string";
  }
}

// ---- The corpus: Debian's Lua libraries, made by scripts/lua-corpus.

fs::path CorpusFolder() { return test::LuaCorpusFolder(); }

struct Decoded {
  std::uint32_t op, a, b, c, bx;
};
// The stock Lua 5.1 layout, from the low end: 6 bits of opcode, 8 of a, 9 of c, 9 of b. The field
// bx is b and c read as one number, so which of them means anything depends on the opcode. For
// 0x0080001E this gives op 30, a 0, b 1, c 0 and bx 512.
Decoded Decode(std::uint32_t word) {
  return {word & 0x3F, (word >> 6) & 0xFF, word >> 23, (word >> 14) & 0x1FF, word >> 14};
}

// What the instructions plainly say, without following anything: constants that stand only as
// global names and constant keys must be names; constants that are stored as a field's value,
// compared or computed with, and constants loaded into a register whose next reader (before any
// jump) passes, concatenates, returns or stores it, must be text.
struct Expected {
  // Indexed by constant. The two never hold for the same constant, because whatever sets texts
  // also counts a reference that rules out onlyNames. Both are false where the plain reading
  // cannot tell.
  std::vector<bool> onlyNames, texts;
};

Expected PlainlySaid(const chunk::FunctionProto& proto) {
  const std::size_t constants = proto.constantCount;
  std::vector<int> nameRefs(constants, 0), otherRefs(constants, 0);
  Expected expected{std::vector<bool>(constants, false), std::vector<bool>(constants, false)};
  // Operands from 256 up name constant operand - 256; lower ones are registers and say nothing
  // here. The constant must exist, as it does in luac's output.
  const auto rk = [&](std::uint32_t operand, bool name) {
    if (operand < 256) return;
    (name ? nameRefs : otherRefs)[operand - 256]++;
    if (!name) expected.texts[operand - 256] = true;
  };
  for (std::uint32_t pc = 0; pc < proto.codeCount; ++pc) {
    const Decoded w = Decode(proto.code[pc]);
    switch (w.op) {
      case kOpGetGlobal:
      case kOpSetGlobal:
        if (w.bx < constants) nameRefs[w.bx]++;
        break;
      case kOpGetTable:
      case kOpSelf:
        rk(w.c, true);
        break;
      case kOpSetTable:
        rk(w.b, true);
        rk(w.c, false);
        break;
      case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpPow:
      case kOpEq: case kOpLt: case kOpLe:
        rk(w.b, false);
        rk(w.c, false);
        break;
      case kOpLoadK: {
        if (w.bx >= constants) break;
        // Counted before the reader is known, so a loaded constant is never claimed to be only a
        // name, even if its register later serves as a key.
        otherRefs[w.bx]++;
        const std::uint32_t reg = w.a;
        for (std::uint32_t at = pc + 1; at < proto.codeCount; ++at) {
          const Decoded r = Decode(proto.code[at]);
          // A call's arguments are registers a + 1 to a + b - 1, and a return's values are a to a
          // + b - 2; b of 0 means up to the top of the stack. For print('hello') the string sits
          // in register 1 and the call has a 0 and b 2, so 1 > 0 and 1 < 2 hold and it is text.
          const bool passed = ((r.op == kOpCall || r.op == kOpTailCall) && reg > r.a && (r.b == 0 || reg < r.a + r.b)) ||
                              (r.op == kOpConcat && reg >= r.b && reg <= r.c) ||
                              (r.op == kOpReturn && reg >= r.a && (r.b == 0 || reg + 1 < r.a + r.b)) ||
                              (r.op == kOpSetTable && r.c == reg && r.b != reg) ||
                              ((r.op == kOpSetGlobal || r.op == kOpSetUpval) && r.a == reg);
          if (passed) expected.texts[w.bx] = true;
          // Anything else that touches the register, or any jump, ends the plain reading.
          const bool touches = r.a == reg || r.b == reg || r.c == reg || r.op == kOpCall || r.op == kOpTailCall ||
                               r.op == kOpReturn || r.op == kOpSetList || r.op == kOpVararg || r.op == kOpClosure;
          // Comparisons and tests can skip the next instruction, and so can kOpLoadBool, so past
          // them the next word in the code need not be the next one run.
          const bool jumps = r.op == kOpJmp || (r.op >= kOpEq && r.op <= kOpTestSet) || r.op == kOpForLoop ||
                             r.op == kOpForPrep || r.op == kOpTForLoop || r.op == kOpLoadBool;
          if (passed || touches || jumps) break;
        }
        break;
      }
      default:
        break;
    }
  }
  // A constant without any reference has no name count either, so nothing is claimed of it.
  for (std::size_t k = 0; k < constants; ++k) expected.onlyNames[k] = nameRefs[k] > 0 && otherRefs[k] == 0;
  return expected;
}

TEST(StringUsesCorpusTest, NoNameIsTextAndNoPlainTextIsAName) {
  const fs::path corpus = CorpusFolder();
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::ifstream list(corpus / "sources.txt");
  std::size_t files = 0, names = 0, texts = 0, checkedNames = 0, checkedTexts = 0;
  std::vector<std::string> misses;
  for (std::string source; std::getline(list, source);) {
    // For a source a/b.lua this is luac/amd64/a/b inside the corpus, to which .s.luac is added.
    const std::string base = (corpus / "luac/amd64" / source).replace_extension().string();
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunkFile(base + ".s.luac", chunk).ok()) << source;
    ++files;
    for (const auto& entry : ListFunctions(chunk.root, 65001, Naming::None, instructions::kStockOpcodeMap)) {
      const chunk::FunctionProto& proto = *entry.proto;
      const std::vector<StringUse> uses = FindStringUses(proto, instructions::kStockOpcodeMap);
      const Expected expected = PlainlySaid(proto);
      for (std::uint32_t k = 0; k < uses.size(); ++k) {
        // PlainlySaid does not look at types and marks numbers too, for example the 1 in x + 1;
        // they are dropped here.
        if (proto.constantTags[k] != chunk::kTagString) continue;
        names += uses[k] == StringUse::Name;
        texts += uses[k] == StringUse::Text;
        // Keeps the first 20 misses to bound the output. One is enough to fail the test.
        const auto miss = [&](const char* what) {
          if (misses.size() < 20) misses.push_back(source + ": \"" + TextOf(proto, k) + "\" " + what);
        };
        if (expected.onlyNames[k]) {
          ++checkedNames;
          if (uses[k] != StringUse::Name) miss("is only a name, but not found so");
        }
        if (expected.texts[k]) {
          ++checkedTexts;
          if (uses[k] != StringUse::Text) miss("is used as a value, but not found so");
        }
      }
    }
  }
  // Counts are per function, so a string used in two functions counts twice. The checked counts
  // show how much of the corpus the plain reading covered.
  std::printf("string uses, %zu files: %zu names, %zu texts; %zu plain names and %zu plain texts checked\n", files,
              names, texts, checkedNames, checkedTexts);
  for (const std::string& miss : misses) std::printf("  %s\n", miss.c_str());
  // With an empty or short source list there would be no misses and the test would pass without
  // having checked much.
  EXPECT_GT(files, 200u);
  EXPECT_TRUE(misses.empty());
}

}  // namespace
}  // namespace veskor::analysis
