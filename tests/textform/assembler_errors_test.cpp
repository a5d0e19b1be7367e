// What the assembler says of a text it refuses: the line and column, what it expected and what
// it found; every error up to a limit, and no chunk.
#include <gtest/gtest.h>

#include "chunk/reader.h"
#include "textform/text_form.h"

namespace veskor::textform {
namespace {

// A text written by hand, as short as the format allows.
constexpr const char* kText =
    ".function\n"                     // 1
    "    .stack 3\n"                  // 2
    "    .constants\n"                // 3
    "        k0 string \"print\"\n"   // 4
    "        k1 number 1\n"           // 5
    "    .code\n"                     // 6
    "        GETGLOBAL 0, k0\n"       // 7
    "        LOADK 1, k1\n"           // 8
    "        CALL 0, 2, 1\n"          // 9
    "    done:\n"                     // 10
    "        RETURN 0, 1\n"           // 11
    ".end\n";                         // 12

// Assembles a text that should be refused and joins the reported errors as "line:column: message"
// lines, so a test can compare the whole list as one string. If the text assembles after all, its
// code in the chunk fails the first expectation. The check is an EXPECT because GoogleTest's
// ASSERT macros need a function that returns void.
std::string Errors(const std::string& text) {
  chunk::Chunk chunk;
  const AssembleResult result = Assemble(text, chunk);
  EXPECT_TRUE(chunk.root.code.empty() && chunk.root.constantTags.empty()) << "a chunk beside errors";
  std::string out;
  for (const AssemblyError& error : result.errors) {
    out += std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message + "\n";
  }
  return out;
}

// Gives kText with the first place where `from` stands replaced by `to`, so a case shows just its
// own edit. The numbers beside kText's lines hold as long as `to` has as many line breaks as
// `from`; an edit that adds or drops a line shifts the ones after it.
std::string With(const std::string& from, const std::string& to) {
  std::string text = kText;
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The baseline for the cases below: kText itself has no errors, so what a case reports comes from
// its edit. The four instructions leave out the label, which takes no code slot. The text has no
// .vararg line and no line marks, so the 2 and the 0 are what the assembler fills in by itself.
TEST(AssemblerErrors, TheHandWrittenTextAssembles) {
  chunk::Chunk chunk;
  const AssembleResult result = Assemble(kText, chunk);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(chunk.root.codeCount, 4u);
  EXPECT_EQ(chunk.root.is_vararg, 2);
  EXPECT_EQ(chunk.root.lineInfoCount, 0u);
  // Chunks that assembled own their function tree, so each successful Assemble or LoadChunk in
  // these tests is paired with this release.
  chunk::ReleaseFunctionProto(&chunk.root);
}

// One refused text. `name` becomes part of the test's name, so it may hold letters, digits and
// underscores only; `errors` is the complete expected output of Errors, final newline included.
struct Case {
  const char* name;
  std::string text;
  std::string errors;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It shows a parameter by its name instead of dumping the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class AssemblerErrorsTest : public testing::TestWithParam<Case> {};

// Compares the full list, so a second error that merely follows from the first one fails the case
// too.
TEST_P(AssemblerErrorsTest, NamesLineColumnExpectedAndFound) { EXPECT_EQ(Errors(GetParam().text), GetParam().errors); }

INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblerErrorsTest,
    testing::Values(
        Case{"register_past_the_stack", With("LOADK 1", "LOADK 5"),
             "8:15: expected a register number that fits, found register 5 is not below the stack size 3\n"},
        Case{"missing_constant", With("LOADK 1, k1", "LOADK 1, k9"),
             "8:18: expected a constant (kN or a value) that fits, found constant k9 does not exist: the function has 2 constants\n"},
        Case{"unknown_opcode", With("LOADK", "LOADX"),
             "8:9: expected an instruction (an opcode such as MOVE or LOADK, .word or a label), found 'LOADX'\n"},
        Case{"too_few_operands", With("RETURN 0, 1", "RETURN 0"),
             "11:17: expected RETURN A, B or RETURN A, B, C, found 1 operand\n"},
        Case{"unknown_label", With("RETURN 0, 1", "JMP nowhere\n        RETURN 0, 1"),
             "11:13: expected a label of this function, found 'nowhere'\n"},
        Case{"label_after_the_last_instruction", With("    done:\n        RETURN 0, 1\n", "        RETURN 0, 1\n        JMP done\n    done:\n"),
             "11:13: expected a label before an instruction, found 'done', which stands after the last one\n"},
        Case{"label_where_a_register_goes", With("CALL 0, 2, 1", "CALL done, 2, 1"),
             "9:14: expected a register number for A of CALL, found 'done'\n"},
        Case{"field_too_wide", With("CALL 0, 2, 1", "CALL 0, 2, 600"),
             "9:20: expected a value from 0 to 511 for C of CALL, found 600\n"},
        Case{"register_in_rk_past_255", With("CALL 0, 2, 1", "EQ 0, 1, 300"),
             "9:18: expected a register below 256 or a constant kN for C of EQ, found 300\n"},
        Case{"no_such_child", With("CALL 0, 2, 1", "CLOSURE 0, 0"),
             "9:20: expected a child function's number that fits, found function 0 does not exist: the function has 0 child functions\n"},
        Case{"no_such_upvalue", With("CALL 0, 2, 1", "GETUPVAL 0, 0"),
             "9:21: expected an upvalue number that fits, found upvalue 0 is not below the upvalue count 0\n"},
        Case{"duplicate_label", With("    done:\n", "    done:\n    done:\n"),
             "11:5: expected a new label, found 'done', defined already at line 10\n"},
        Case{"constants_out_of_order", With("k1 number", "k5 number"),
             "5:9: expected k1 (constants are listed in order), found 'k5'\n"},
        Case{"constants_after_code", With(".end\n", "    .constants\n.end\n"),
             "12:5: expected .constants before .code: instructions may add constants\n"},
        Case{"tag_with_a_value", With("k1 number 1", "k1 tag 3"), "5:12: expected a tag without a value (not 1, 3 or 4), found 3\n"},
        Case{"bad_number", With("number 1", "number 1.2.3"),
             "5:19: expected a number (such as 12, -0.5, 1e+300, inf or bits 0x...), found '1.2.3'\n"},
        Case{"bits_of_the_wrong_width", With("number 1", "number bits 0x3FF0"),
             "5:24: expected the bits as 0x and 16 hex digits (numbers are 8 bytes), found '0x3FF0'\n"},
        Case{"unclosed_string", With("\"print\"", "\"print"),
             "4:25: expected the closing \" of the string before the end of the line\n"},
        Case{"unknown_escape", With("\"print\"", "\"pr\\qint\""),
             "4:22: expected one of \\\" \\\\ \\n \\r \\t \\xNN, found \\q\n"},
        Case{"letter_outside_the_code_page", ".codepage 932\n" + With("\"print\"", "\"pr한\""),
             "5:22: found \"한\", which code page 932 has no form for\n"},
        Case{"not_utf8", With("\"print\"", "\"pr\xff\""), "4:22: found bytes that are not UTF-8\n"},
        Case{"control_byte_raw", With("\"print\"", "\"pr\x01\""), "4:22: expected a control byte written as \\xNN, found it raw\n"},
        Case{"stack_too_large", With(".stack 3", ".stack 300"), "2:12: expected a count from 0 to 255, found '300'\n"},
        Case{"unknown_directive", With(".stack 3", ".stak 3"),
             "2:5: expected a directive of a function (.source .lines .upvalues .parameters .vararg .stack .constants .code "
             ".lineinfo .locals .upvalue_names .function .end), found '.stak'\n"},
        Case{"header_that_cannot_be_written", ".header\n    number 5\n" + std::string(kText),
             "3:1: expected a header whose layout can be written (or a .layout line), found size of number 5\n"},
        Case{"header_after_the_function", std::string(kText) + ".header\n", "13:1: expected .header before the first .function\n"},
        Case{"second_main_function", std::string(kText) + ".function\n.end\n",
             "13:1: expected one main function; found a second .function\n"},
        Case{"missing_end", With(".end\n", ""), "12:1: expected .end of the function begun at line 1, found the end of the text\n"},
        Case{"empty_text", "; nothing\n", "2:1: expected a .function, found the end of the text\n"},
        Case{"code_outside_a_section", ".function\n    MOVE 0, 1\n.end\n",
             "2:5: expected a directive such as .constants or .code, found 'MOVE'\n"}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(AssemblerErrors, EveryErrorIsListedInOrder) {
  std::string text = With("LOADK 1", "LOADK 5");
  text.replace(text.find("CALL 0, 2, 1"), 12, "CALL 0, 2, 1, 4, 5");
  text.replace(text.find("k0 string"), 9, "k0 strin");
  EXPECT_EQ(Errors(text),
            "4:12: expected a constant's type (nil, boolean, number, string or tag), found 'strin'\n"
            "8:15: expected a register number that fits, found register 5 is not below the stack size 3\n"
            "9:23: expected at most 3 operands, found '4'\n");
}

TEST(AssemblerErrors, StopsListingAtTheLimit) {
  std::string text = ".function\n.code\n";
  // Has to be more lines than kMaxAssemblyErrors, or `stopped` would stay false.
  for (int i = 0; i < 40; ++i) text += "NOPE\n";
  text += ".end\n";
  chunk::Chunk chunk;
  const AssembleResult result = Assemble(text, chunk);
  EXPECT_EQ(result.errors.size(), kMaxAssemblyErrors);
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(result.errors.back().line, 2 + kMaxAssemblyErrors);
}

// Extreme input has to come back as ordinary errors. With 100000 nested functions, an assembler
// that recursed once per level without a limit could run out of stack before it reported anything.
TEST(AssemblerErrors, HostileTextsEndInErrors) {
  // Nesting past what the loader reads, and far past it.
  for (const std::size_t depth : {std::size_t{chunk::kMaxNestingDepth + 2}, std::size_t{100000}}) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += ".function\n";
    for (std::size_t i = 0; i < depth; ++i) text += ".end\n";
    const std::string errors = Errors(text);
    // Shows just the first 200 characters on failure, since the list can be long.
    EXPECT_NE(errors.find("expected functions nested at most 200 deep"), std::string::npos) << errors.substr(0, 200);
  }
  // A line of a million operands, a word past 32 bits, a NUL in the text.
  EXPECT_NE(Errors(".function\n.code\nMOVE " + std::string(1000000, '1') + "\n.end\n").find("4:1"), 0u);
  // The value is 2 to the power 32, one more than a word holds, so it must be refused and not cut
  // down to 0.
  EXPECT_EQ(Errors(".function\n.code\n.word 0x100000000\n.end\n"),
            "3:7: expected the word as a number from 0 to 0xFFFFFFFF, found '0x100000000'\n");
  // The length 17 is given because a plain literal would end at the zero byte: 10 for the first
  // line, 2 for the zero and its newline, 5 for the last line. The message spells the byte as \x00
  // and so stays printable.
  EXPECT_EQ(Errors(std::string(".function\n\0\n.end\n", 17)), "2:1: expected a directive such as .constants or .code, found '\\x00'\n");
}

}  // namespace
}  // namespace veskor::textform
