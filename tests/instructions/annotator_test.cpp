/*
 * Checks the comments that the annotator puts beside decoded Lua 5.1 instructions. Most tests
 * build a small chunk by hand, load it with the real reader and compare the text with a fixed
 * expectation. Two others compile Lua source instead, and one of these also runs it, so that the
 * wording about branches is held against what the VM does. Instruction positions passed in count
 * from 0, while the rows named in square brackets count from 1.
 */
#include "instructions/annotator.h"

#include <gtest/gtest.h>

#include "chunk/reader.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/lua_source.h"

namespace veskor::instructions {
namespace {

using test::Abc;
using test::ABx;

// Lua 5.1 stores a signed Bx with 131071 added, so that the field itself is never negative: -1 is
// stored as 131070 and 3 as 131074. Values from -131071 to 131072 fit the 18 bits.
std::uint32_t AsBx(std::uint32_t op, std::uint32_t a, std::int32_t sbx) {
  return ABx(op, a, static_cast<std::uint32_t>(sbx + 131071));
}

// Constants: 0 "abc", 1 2, 2 "a\nb", 3 "t<TAB>b\c"d", 4 true, 5 false, 6 nil, 7 1, 8 "key",
// 9 a boolean stored as 2, 10 the empty string of length 0; upvalue 0 is "up1".
chunk::Chunk SampleChunk(test::Layout layout = {}) {
  test::ProtoSpec proto;
  proto.constants = {test::Str("abc"),   test::Num(2),     test::Str("a\nb"),
                     test::Str("t\tb\\c\"d"), test::Bool(1), test::Bool(0),
                     test::Nil(),        test::Num(1),     test::Str("key"),
                     test::Bool(2),      test::RawString("")};
  // The zero byte is appended by hand because Lua 5.1 counts a string's terminator in its stored
  // length.
  proto.upvalueNames = {std::string("up1") + '\0'};
  chunk::Chunk chunk;
  // EXPECT rather than ASSERT, since a fatal GoogleTest assertion cannot be used in a function
  // that returns a value.
  EXPECT_TRUE(chunk::LoadChunk(test::BuildChunk(proto, layout), chunk.header, chunk.root).ok());
  return chunk;
}

struct CommentCase {
  std::uint32_t word;
  // Counts from 0. A jump goes to row pc + 2 + sBx: JMP 3 at 0 gives [5], and FORLOOP -5 at 10
  // gives [7]. Comparisons, and LOADBOOL with C set, pass over one row and name pc + 3, so
  // LOADBOOL at 4 gives [7].
  std::uint32_t pc;
  // No value means that the instruction gets no comment, which is not the same as an empty one:
  // LOADK of constant 10, an empty string, expects "", while constant 11 does not exist and
  // expects none.
  std::optional<std::string> comment;
};

constexpr auto none = std::nullopt;

TEST(AnnotatorTest, CommentOfEveryOpcode) {
  // A B or C operand from 256 up means constant number operand - 256: 264 is constant 8, "key",
  // and 257 is constant 1, the number 2. An index past the list, such as 511 for constant 255,
  // gives no comment. Arithmetic shows a constant only when it is a number in C, so ADD with 263
  // in B and SUB with the string 256 in C both expect none.
  const std::vector<CommentCase> cases = {
      {Abc(kOpMove, 1, 2, 0), 0, none},
      {ABx(kOpLoadK, 0, 0), 0, "abc"},
      {ABx(kOpLoadK, 0, 2), 0, "a\\nb"},
      {ABx(kOpLoadK, 0, 3), 0, "t\\tb\\\\c\"d"},
      {ABx(kOpLoadK, 0, 4), 0, "True"},
      {ABx(kOpLoadK, 0, 5), 0, "False"},
      {ABx(kOpLoadK, 0, 9), 0, "False"},
      {ABx(kOpLoadK, 0, 6), 0, "nil"},
      {ABx(kOpLoadK, 0, 1), 0, "2"},
      {ABx(kOpLoadK, 0, 10), 0, ""},
      {ABx(kOpLoadK, 0, 11), 0, none},
      {Abc(kOpLoadBool, 0, 1, 0), 4, "true"},
      {Abc(kOpLoadBool, 0, 0, 0), 4, "false"},
      {Abc(kOpLoadBool, 0, 0, 1), 4, "false, to [7]"},  // C skips row 6
      {Abc(kOpLoadBool, 0, 1, 5), 4, "true, to [7]"},
      {Abc(kOpLoadBool, 0, 2, 0), 4, "true"},  // any B but 0 is true
      {Abc(kOpLoadNil, 0, 3, 0), 0, none},
      {Abc(kOpGetUpval, 0, 0, 0), 0, "up1"},
      {Abc(kOpGetUpval, 0, 1, 0), 0, none},
      {ABx(kOpGetGlobal, 0, 8), 0, "key"},
      {Abc(kOpGetTable, 0, 1, 256), 0, "\"abc\""},
      {Abc(kOpGetTable, 0, 1, 257), 0, "2"},
      {Abc(kOpGetTable, 0, 1, 3), 0, none},
      {Abc(kOpGetTable, 0, 1, 511), 0, none},
      {ABx(kOpSetGlobal, 0, 0), 0, "abc"},
      {Abc(kOpSetUpval, 0, 0, 0), 0, "up1"},
      {Abc(kOpSetUpval, 0, 1, 0), 0, none},
      {Abc(kOpSetTable, 0, 264, 256), 0, "key = \"abc\""},
      {Abc(kOpSetTable, 0, 264, 257), 0, "key = 2"},
      {Abc(kOpSetTable, 0, 264, 5), 0, "\"key\""},
      {Abc(kOpSetTable, 0, 257, 5), 0, "\"2\""},
      {Abc(kOpSetTable, 0, 5, 256), 0, "abc"},
      {Abc(kOpSetTable, 0, 5, 5), 0, none},
      {Abc(kOpNewTable, 0, 0, 0), 0, none},
      {Abc(kOpSelf, 0, 1, 264), 0, "\"key\""},
      {Abc(kOpSelf, 0, 1, 257), 0, none},
      {Abc(kOpAdd, 0, 1, 263), 0, "1"},
      {Abc(kOpAdd, 0, 263, 1), 0, none},
      {Abc(kOpSub, 0, 1, 256), 0, none},
      {Abc(kOpMul, 0, 1, 257), 0, "2"},
      {Abc(kOpDiv, 0, 1, 257), 0, "2"},
      {Abc(kOpMod, 0, 1, 257), 0, "2"},
      {Abc(kOpPow, 0, 1, 257), 0, "2"},
      {Abc(kOpUnm, 0, 1, 0), 0, none},
      {Abc(kOpNot, 0, 1, 0), 0, none},
      {Abc(kOpLen, 0, 1, 0), 0, none},
      {Abc(kOpConcat, 0, 1, 2), 0, none},
      {AsBx(kOpJmp, 0, 3), 0, "to [5]"},
      {AsBx(kOpJmp, 0, -1), 7, "to [8]"},
      {Abc(kOpEq, 0, 5, 256), 0, "==\"abc\" to [3] if true"},
      {Abc(kOpEq, 1, 5, 256), 0, "==\"abc\" to [3] if false"},
      {Abc(kOpEq, 0, 256, 5), 0, "\"abc\"== to [3] if true"},
      {Abc(kOpEq, 0, 257, 5), 2, "2== to [5] if true"},
      {Abc(kOpEq, 0, 5, 257), 0, "==2 to [3] if true"},
      {Abc(kOpEq, 0, 256, 264), 0, "\"abc\"==\"key\" to [3] if true"},
      {Abc(kOpEq, 0, 256, 257), 0, "\"abc\"==2 to [3] if true"},
      {Abc(kOpEq, 0, 257, 256), 0, "2==\"abc\" to [3] if true"},
      {Abc(kOpEq, 0, 257, 263), 0, "2==1 to [3] if true"},
      {Abc(kOpEq, 0, 5, 6), 0, "to [3] if true"},
      {Abc(kOpLt, 0, 5, 256), 0, "<\"abc\" to [3] if true"},
      {Abc(kOpLt, 0, 257, 263), 0, "2<1 to [3] if true"},
      {Abc(kOpLe, 0, 256, 5), 0, "\"abc\"<= to [3] if true"},
      {Abc(kOpLe, 0, 5, 6), 9, "to [12] if true"},
      {Abc(kOpLt, 1, 257, 263), 0, "2<1 to [3] if false"},
      {Abc(kOpLe, 1, 5, 6), 9, "to [12] if false"},
      {Abc(kOpTest, 0, 0, 1), 0, none},
      {Abc(kOpTestSet, 0, 1, 1), 0, none},
      {Abc(kOpCall, 0, 1, 1), 0, none},
      {Abc(kOpTailCall, 0, 1, 0), 0, none},
      {Abc(kOpReturn, 0, 1, 0), 0, none},
      {AsBx(kOpForLoop, 0, -5), 10, "to [7] if loop"},
      {AsBx(kOpForPrep, 0, 4), 2, "to [8]"},
      {Abc(kOpTForLoop, 0, 0, 2), 0, none},
      {Abc(kOpSetList, 0, 0, 1), 0, "index 1 to Top"},
      {Abc(kOpSetList, 0, 3, 2), 0, "index 2 to 3"},
      {Abc(kOpClose, 0, 0, 0), 0, none},
      {ABx(kOpClosure, 0, 0), 0, none},
      {Abc(kOpVararg, 0, 2, 0), 0, none},
      {Abc(38, 0, 256, 256), 0, none},
      {Abc(63, 0, 256, 256), 0, none},
  };
  const chunk::Chunk chunk = SampleChunk();
  // An opcode field has six bits, so 64 entries also hold the numbers 38 and 63, which stand for
  // no opcode of Lua 5.1.
  std::vector<bool> covered(64, false);
  for (const CommentCase& c : cases) {
    const DecodedInstruction decoded = DecodeInstruction(c.word, instructions::kStockOpcodeMap);
    covered[decoded.opcode] = true;
    // The words are not part of the chunk's own code; the chunk supplies the constants and upvalue
    // names they refer to.
    EXPECT_EQ(AnnotateInstruction(chunk.root, decoded, chunk.header, c.pc, instructions::kStockOpcodeMap), c.comment)
        << FormatInstruction(decoded) << " at " << c.pc;
  }
  // An opcode of the table without a case above fails here, so the list cannot silently fall
  // behind.
  for (std::size_t op = 0; op < OpcodeTable.size(); ++op) EXPECT_TRUE(covered[op]) << op;
}

// What a comparison's comment claims, checked against the Lua 5.1 VM: the row after the jump
// is the `then` branch, reached exactly when the comparison comes out as the comment says.
TEST(AnnotatorTest, ComparisonCommentsSayWhenTheRowAfterTheJumpRuns) {
  VESKOR_REQUIRE_LUA();
  // Lua 5.1 has only EQ, LT and LE. It compiles a > b as b < a, and expresses ~= and not through
  // the A operand, so these eight forms reach the three opcodes with both senses of the jump.
  const char* conditions[] = {"a == b", "a ~= b", "a < b", "not (a < b)", "a <= b", "a > b", "not (a <= b)", "a >= b"};
  // Less, greater and equal, so each comparison is seen both holding and failing.
  const std::pair<int, int> values[] = {{1, 2}, {2, 1}, {2, 2}};
  for (const char* condition : conditions) {
    for (const auto& [a, b] : values) {
      const std::string source = "local a, b = " + std::to_string(a) + ", " + std::to_string(b) + "\nif " +
                                 condition + " then print('then') else print('else') end\n";
      SCOPED_TRACE(source);
      chunk::Chunk chunk;
      ASSERT_TRUE(chunk::LoadChunk(test::CompileLua(source), chunk.header, chunk.root).ok());
      const auto rows = DecodeFunctionCode(chunk.root, chunk.header, instructions::kStockOpcodeMap);
      // The source has a single condition, so the first comparison found is the one that decides
      // the branch.
      const auto comparison = std::find_if(rows.begin(), rows.end(), [](const DecodedInstruction& row) {
        return row.opcode == kOpEq || row.opcode == kOpLt || row.opcode == kOpLe;
      });
      ASSERT_NE(comparison, rows.end());
      // The two locals live in registers 0 and 1, so B and C index this array directly. For a > b
      // the compiler has swapped them, and left is then b.
      const int registers[] = {a, b};
      const int left = registers[comparison->argB], right = registers[comparison->argC];
      const bool holds = comparison->opcode == kOpEq ? left == right : comparison->opcode == kOpLt ? left < right : left <= right;
      const bool ifTrue = comparison->comment.ends_with("if true");
      ASSERT_TRUE(ifTrue || comparison->comment.ends_with("if false")) << comparison->comment;
      // The then branch is expected when the outcome matches the comment. For a ~= b with 1 and 2,
      // EQ does not hold and the comment says "if false", so "then" must be printed.
      EXPECT_EQ(test::RunLua(source), holds == ifTrue ? "then\n" : "else\n") << comparison->comment;
    }
  }
}

TEST(AnnotatorTest, ASetListWithCZeroTakesItsBlockFromTheNextWord) {
  VESKOR_REQUIRE_LUA();
  // 25600 fields: the last block, 512, does not fit C and follows the SETLIST as a code word.
  std::string source = "local t = {";
  // SETLIST stores 50 fields at a time, so 25600 fields make 512 blocks, one more than the 511
  // that fit the nine bits of C.
  for (int i = 0; i < 25600; ++i) source += "1,";
  source += "}\n";
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(test::CompileLua(source), chunk.header, chunk.root).ok());
  const auto rows = DecodeFunctionCode(chunk.root, chunk.header, instructions::kStockOpcodeMap);
  std::size_t at = 0;
  while (at < rows.size() && !(rows[at].opcode == kOpSetList && rows[at].argC == 0)) ++at;
  // The word after the SETLIST must exist, as the checks below read it.
  ASSERT_LT(at + 1, rows.size());
  // Block 512 starts at (512 - 1) * 50 + 1 = 25551 and holds 50 fields.
  EXPECT_EQ(rows[at].comment, "index 25551 to 25600");
  EXPECT_EQ(rows[at + 1].raw, 512u) << "the block number keeps its code word";
  // at counts from 0, so at + 1 is the row of the SETLIST itself, not of the word that follows it.
  EXPECT_EQ(rows[at + 1].comment, "block number 512 of the SETLIST at [" + std::to_string(at + 1) + "]");
  std::size_t previous = at - 1;
  while (previous > 0 && rows[previous].opcode != kOpSetList) --previous;
  EXPECT_EQ(rows[previous].comment, "index 511 to 50") << "with C set, the text stays as it was";
}

TEST(AnnotatorTest, NumbersInEveryWidthAndByteOrder) {
  struct Case {
    test::Layout layout;
    double value;
    const char* text;
  };
  // Numbers show six significant digits, so 1234567 becomes 1.23457e+06, and 0.1 reads the same
  // although binary floating point cannot hold it exactly.
  for (const Case& c : {Case{{false, 4, 4, 4}, 1.5, "1.5"}, Case{{false, 4, 4, 4}, 0.1, "0.1"},
                        Case{{true, 4, 8, 4}, 0.1, "0.1"}, Case{{true, 4, 8, 8}, 1e300, "1e+300"},
                        Case{{false, 4, 8, 8}, 1234567, "1.23457e+06"}}) {
    test::ProtoSpec proto;
    proto.constants = {test::Num(c.value)};
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(proto, c.layout), chunk.header, chunk.root).ok());
    EXPECT_EQ(ConstantText(chunk.root, 0, chunk.header), c.text);
  }
  chunk::Chunk chunk = SampleChunk();
  // Changed only after loading, so that ConstantText itself meets a width it cannot read. Constant
  // 1 is a number, the kind whose text depends on this field.
  chunk.header.sizeOfNumber = 16;
  EXPECT_EQ(ConstantText(chunk.root, 1, chunk.header), "") << "no width: an empty text";
}

TEST(AnnotatorTest, GetUpvalInAStrippedChunkHasNoComment) {
  test::ProtoSpec proto;
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok());
  // The prototype has no upvalue names, so index 0 is already out of range. That must give no
  // comment at all, not an empty one.
  EXPECT_EQ(AnnotateInstruction(chunk.root, DecodeInstruction(Abc(kOpGetUpval, 0, 0, 0), instructions::kStockOpcodeMap),
                                chunk.header, 0, instructions::kStockOpcodeMap),
            std::nullopt);
}

TEST(AnnotatorTest, EscapeTextEndsAtTheFirstZeroByte) {
  // Lengths are passed explicitly because the literals contain zero bytes. Here four bytes go in,
  // and the text ends before the fourth.
  EXPECT_EQ(EscapeText("a\nb\0", 4), "a\\nb");
  EXPECT_EQ(EscapeText("ab\0cd\0", 6), "ab");
  EXPECT_EQ(EscapeText("", 0), "");
  // A backslash is doubled and a tab is spelled out, but a double quote stays as it is.
  EXPECT_EQ(EscapeText("\\\t\"", 3), "\\\\\\t\"");
}

TEST(AnnotatorTest, DecodeFunctionCodeGivesEveryRecordItsComment) {
  test::ProtoSpec proto;
  proto.constants = {test::Str("x")};
  proto.code = {ABx(kOpGetGlobal, 0, 0), AsBx(kOpJmp, 0, -2), Abc(kOpReturn, 0, 1, 0)};
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok());
  const auto records = DecodeFunctionCode(chunk.root, chunk.header, instructions::kStockOpcodeMap);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].comment, "x");
  // The JMP is at position 1 with sBx -2, so its target is row 1 + 2 - 2 = 1.
  EXPECT_EQ(records[1].comment, "to [1]");
  // A record keeps its comment as a plain string, so an instruction that has none, like this
  // RETURN, shows an empty one.
  EXPECT_EQ(records[2].comment, "");
  EXPECT_EQ(records[1].argBx, -2);

  // The count and the words are cleared together, so that the prototype stays consistent.
  chunk.root.codeCount = 0;
  chunk.root.code.clear();
  EXPECT_TRUE(DecodeFunctionCode(chunk.root, chunk.header, instructions::kStockOpcodeMap).empty());
}

}  // namespace
}  // namespace veskor::instructions
