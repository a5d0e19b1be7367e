/*
 * Checks how BindClosureNames finds the name under which each child function is stored. Prototypes
 * are assembled by hand from instruction words, line numbers and local start positions, then the
 * bindings it writes are compared with expected ones. With line info, the child's first or last
 * line leads to the storing instruction or local; without it, the instructions around each CLOSURE
 * have to tell. A table of small cases covers both ways, and a second test repeats the line lookup
 * with hundreds of children.
 */
#include "chunk/closure_binding.h"

#include <gtest/gtest.h>

#include "tests/chunk/chunk_builder.h"

namespace veskor::chunk {
namespace {

using test::Abc;
using test::ABx;

// These are Lua 5.1 opcode numbers; Abc and ABx put them in the low six bits of a word.
constexpr std::uint32_t kMove = 0, kGetUpval = 4, kGetGlobal = 5, kSetGlobal = 7, kSetTable = 9,
                        kReturn = 30, kClosure = 36;

struct ChildLines {
  std::uint32_t lineDefined;
  std::uint32_t lastLineDefined;
};

// Fills only what the binding needs. An empty lineInfo stands for a stripped function, and
// startPcs creates one local per entry with nothing but its start set.
FunctionProto MakeProto(std::vector<std::uint32_t> code, std::vector<std::uint32_t> lineInfo,
                        std::vector<ChildLines> children, std::vector<std::uint32_t> startPcs = {}) {
  FunctionProto proto;
  // Each count is taken before its vector is moved from, as the size afterwards is unspecified.
  proto.codeCount = static_cast<std::uint32_t>(code.size());
  proto.code = std::move(code);
  proto.lineInfoCount = static_cast<std::uint32_t>(lineInfo.size());
  proto.lineInfo = std::move(lineInfo);
  proto.childCount = static_cast<std::uint32_t>(children.size());
  for (const ChildLines& lines : children) {
    FunctionProto& child = proto.children.emplace_back();
    child.lineDefined = lines.lineDefined;
    child.lastLineDefined = lines.lastLineDefined;
  }
  // One default binding per child, so a child for which nothing is found still has an entry to
  // compare.
  proto.closureBindings.resize(proto.childCount);
  proto.localCount = static_cast<std::uint32_t>(startPcs.size());
  for (std::uint32_t startPc : startPcs) proto.locals.push_back({0, {}, startPc, 0});
  return proto;
}

struct Expected {
  std::uint8_t found;
  std::uint8_t nameIsConstant = 0;
  std::uint32_t nameIndex = 0;
  std::uint8_t hasKey = 0;
  std::uint32_t keyIndex = 0;
};

// Compares only the fields that carry meaning for the expected result, so leftovers in the others
// do not fail a case. With {0}, just found is checked.
void ExpectBinding(const ClosureBinding& binding, const Expected& expected, const char* name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(binding.found, expected.found);
  // A key can be known while the table is not, so found 0 with hasKey 1 still has its key
  // compared.
  if (expected.found == 1 || expected.hasKey == 1) {
    EXPECT_EQ(binding.hasKey, expected.hasKey);
  }
  if (expected.found == 1) {
    EXPECT_EQ(binding.nameIsConstant, expected.nameIsConstant);
  }
  // The name index is left out for a keyed binding whose name is not a constant, as in {1, 0, 0,
  // 1, 2}.
  if (expected.found == 1 && (expected.nameIsConstant == 1 || expected.hasKey == 0)) {
    EXPECT_EQ(binding.nameIndex, expected.nameIndex);
  }
  if (expected.hasKey == 1) {
    EXPECT_EQ(binding.keyIndex, expected.keyIndex);
  }
}

struct BindingCase {
  const char* name;
  FunctionProto proto;
  std::vector<Expected> expected;
};

std::vector<BindingCase> Cases() {
  std::vector<BindingCase> cases;
  const std::uint32_t ret = Abc(kReturn, 0, 1, 0);
  // With line info.
  cases.push_back({"first instruction on lineDefined is SETGLOBAL",
                   MakeProto({Abc(kMove, 0, 0, 0), ABx(kSetGlobal, 0, 2), ret}, {1, 3, 3}, {{3, 4}}),
                   {{1, 1, 2, 0}}});
  cases.push_back({"GETGLOBAL then SETTABLE with a constant key",
                   MakeProto({ABx(kGetGlobal, 0, 0), ABx(kClosure, 1, 0), Abc(kSetTable, 0, 257, 1), ret},
                             {3, 5, 5, 6}, {{3, 5}}),
                   {{1, 1, 0, 1, 1}}});
  // On the line info path 256 is subtracted from a register operand as well: 3 - 256 wraps to
  // 0xFFFFFF03.
  cases.push_back({"GETGLOBAL then SETTABLE with a register key",
                   MakeProto({ABx(kGetGlobal, 0, 0), ABx(kClosure, 1, 0), Abc(kSetTable, 0, 3, 1), ret},
                             {3, 5, 5, 6}, {{3, 5}}),
                   {{1, 1, 0, 1, 0xFFFFFF03}}});
  cases.push_back({"GETGLOBAL without a SETTABLE after it",
                   MakeProto({ABx(kGetGlobal, 0, 4), ret}, {3, 3}, {{3, 5}}), {{1, 1, 4, 0}}});
  {
    std::vector<std::uint32_t> code(9, Abc(kMove, 0, 0, 0));
    std::vector<std::uint32_t> lines = {1, 1, 1, 1, 1, 1, 1, 9, 9};
    cases.push_back({"only lastLineDefined occurs: the local starting after it",
                     MakeProto(code, lines, {{4, 9}}, {0, 5, 8, 8}), {{1, 0, 2, 0}}});
    // With no local starting at 8, the index becomes localCount, here 2, one past the last local;
    // users of the binding must allow for that.
    cases.push_back({"only lastLineDefined occurs, no local starts there: localCount",
                     MakeProto(code, lines, {{4, 9}}, {0, 5}), {{1, 0, 2, 0}}});
    cases.push_back({"neither line occurs", MakeProto(code, lines, {{4, 6}}, {0}), {{0}}});
  }
  cases.push_back({"a lineDefined match wins over a lastLineDefined one",
                   MakeProto({ABx(kSetGlobal, 0, 1), ABx(kClosure, 0, 0), ret}, {2, 7, 7}, {{2, 7}}, {2}),
                   {{1, 1, 1, 0}}});
  cases.push_back({"line info that points past the code leaves found 0",
                   MakeProto({ret}, {1, 1, 5}, {{5, 6}}), {{0}}});
  // Without line info.
  cases.push_back(
      {"two functions stored into fields of global tables",
       MakeProto({ABx(kGetGlobal, 0, 0), ABx(kClosure, 1, 0), Abc(kSetTable, 0, 257, 1),
                  ABx(kGetGlobal, 0, 0), ABx(kClosure, 1, 1), Abc(kSetTable, 0, 258, 1), ret},
                 {}, {{0, 0}, {0, 0}}),
       {{1, 1, 0, 1, 1}, {1, 0, 0, 1, 2}}});
  // In Lua 5.1 the MOVE and GETUPVAL words right after a CLOSURE describe its captured upvalues.
  // Both MOVEs are passed over to reach the SETGLOBAL with name 6.
  cases.push_back({"MOVEs after the CLOSURE are skipped",
                   MakeProto({ABx(kClosure, 0, 0), Abc(kMove, 1, 2, 0), Abc(kMove, 2, 3, 0),
                              ABx(kSetGlobal, 0, 6), ret},
                             {}, {{0, 0}}),
                   {{1, 1, 6, 0}}});
  cases.push_back({"GETUPVAL after the CLOSURE ends the skip",
                   MakeProto({ABx(kClosure, 0, 0), Abc(kGetUpval, 1, 0, 0), ABx(kSetGlobal, 0, 1), ret},
                             {}, {{0, 0}}),
                   {{0}}});
  // Without line info a register key stays 5, with no 256 taken off. Name 3 can only come from the
  // GETGLOBAL placed after the SETTABLE.
  cases.push_back({"a register key is kept as it is",
                   MakeProto({ABx(kClosure, 1, 0), Abc(kSetTable, 0, 5, 1), ABx(kGetGlobal, 0, 3), ret},
                             {}, {{0, 0}}),
                   {{1, 1, 3, 1, 5}}});
  // The first child keeps key 256 - 256 = 0 although its table is not found; the second is bound
  // by its own SETGLOBAL.
  cases.push_back({"a CLOSURE before any GETGLOBAL leaves the table unknown",
                   MakeProto({ABx(kClosure, 1, 0), Abc(kSetTable, 0, 256, 1), ABx(kClosure, 1, 1),
                              ABx(kSetGlobal, 1, 4), ret},
                             {}, {{0, 0}, {0, 0}}),
                   {{0, 0, 0, 1, 0}, {1, 1, 4, 0}}});
  cases.push_back({"fewer CLOSUREs than children",
                   MakeProto({ABx(kClosure, 0, 0), ABx(kSetGlobal, 0, 0), ret}, {}, {{0, 0}, {0, 0}}),
                   {{1, 1, 0, 0}, {0}}});
  // Skipping the MOVE reaches the end of the code, where the search has to stop without reading
  // on.
  cases.push_back({"a CLOSURE that ends the code",
                   MakeProto({ABx(kClosure, 0, 0), Abc(kMove, 0, 0, 0)}, {}, {{0, 0}}), {{0}}});
  return cases;
}

TEST(ClosureBindingTest, RecognisesTheCompilersPatterns) {
  for (BindingCase& c : Cases()) {
    BindClosureNames(c.proto);
    // Fatal, because the loop below indexes closureBindings by the expected count.
    ASSERT_EQ(c.proto.closureBindings.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      ExpectBinding(c.proto.closureBindings[i], c.expected[i], c.name);
    }
  }
}

// Many children take the indexed lookups; they must find what a scan finds: the lowest index.
TEST(ClosureBindingTest, ManyChildrenFindTheFirstInstructionOnEachLine) {
  for (const std::uint32_t lineStep : {1u, 100000u}) {  // a table by line, or a sorted index
    const std::uint32_t children = 500;
    std::vector<std::uint32_t> code, lines;
    std::vector<ChildLines> childLines;
    for (std::uint32_t i = 0; i < children; ++i) {
      code.push_back(ABx(kClosure, 0, i));
      code.push_back(ABx(kSetGlobal, 0, i));
      code.push_back(ABx(kSetGlobal, 0, 9999));  // same line again: never the first
      const std::uint32_t line = 1 + i * lineStep;
      lines.insert(lines.end(), {0, line, line});  // the CLOSURE on a line no child starts on
      // With step 1, child i's last line is also the first line of child i + 5, so this also
      // checks that lineDefined is preferred.
      childLines.push_back({line, line + 5});
    }
    code.push_back(Abc(kReturn, 0, 1, 0));
    lines.push_back(0);
    FunctionProto proto = MakeProto(code, lines, childLines);
    BindClosureNames(proto);
    for (std::uint32_t i = 0; i < children; ++i) {
      ExpectBinding(proto.closureBindings[i], {1, 1, i, 0}, lineStep == 1 ? "by table" : "sorted");
    }
  }
}

}  // namespace
}  // namespace veskor::chunk
