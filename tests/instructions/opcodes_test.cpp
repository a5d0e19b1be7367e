/*
 * Checks that 32-bit instruction words come apart into opcode and operands, and go back together,
 * both under the stock numbering and under a renumbered OpcodeMap. The setters each replace one
 * field of a word. DecodeInstruction and SetInstructionB also take the map, because the opcode's
 * mode decides whether the top bits are B and C, an unsigned Bx or a signed one. The later tests
 * fill a map by hand, decode and encode through it, and then write it as text and read it back
 * with a certainty per entry.
 */
#include "instructions/opcodes.h"
#include "instructions/opcode_map.h"

#include <gtest/gtest.h>

namespace veskor::instructions {
namespace {

// The table is indexed by opcode, so a row out of place would give an instruction another one's
// name and mode. Numbers 38 to 63 fit the six opcode bits but name no opcode, hence ERROR at both
// ends of that range.
TEST(OpcodesTest, RowIIsOpcodeI) {
  for (std::size_t i = 0; i < OpcodeTable.size(); ++i) EXPECT_EQ(OpcodeTable[i].number, i);
  EXPECT_STREQ(OpcodeMnemonic(kOpVararg), "VARARG");
  EXPECT_STREQ(OpcodeMnemonic(38), "ERROR");
  EXPECT_STREQ(OpcodeMnemonic(63), "ERROR");
}

// The opcode is bits 0-5, A bits 6-13, C bits 14-22 and B bits 23-31; Bx takes bits 14-31. A
// signed operand is stored with 131071 added: 0x80010016 >> 14 is 131076, which reads as a jump of
// 5.
TEST(OpcodesTest, DecodesAndFormatsKnownWords) {
  struct Case {
    std::uint32_t word;
    const char* text;
  };
  for (const Case& c : {Case{0x7FFFC016, "JMP,0,0"}, Case{0x80010016, "JMP,0,5"},
                        Case{0x7FFF8016, "JMP,0,-1"}, Case{0x00004001, "LOADK,0,1"},
                        Case{0x01000040, "MOVE,1,2,0"}, Case{0xFFFFFFE6, "ERROR,255,511,511"},
                        Case{0xFFFFFFDF, "FORLOOP,255,131072"}, Case{0x00000024, "CLOSURE,0,0"}}) {
    EXPECT_EQ(FormatInstruction(DecodeInstruction(c.word, instructions::kStockOpcodeMap)), c.text) << std::hex << c.word;
  }
  const DecodedInstruction unknown = DecodeInstruction(0x0100007F, instructions::kStockOpcodeMap);  // opcode 63
  EXPECT_EQ(unknown.opcode, 63);
  EXPECT_EQ(unknown.argB, 2) << "38-63 decode as mode A B C";
  EXPECT_EQ(unknown.argA, 1);
}

// Every opcode with every field at 0 and at its maximum goes through the encoders and back.
TEST(OpcodesTest, EncodersRoundTripEveryOpcodeAtEachFieldsExtremes) {
  for (std::uint32_t opcode = 0; opcode <= kMaxOp; ++opcode) {
    const OperandMode mode = OpcodeMode(opcode);
    // Starting from all zeros and from all ones shows that a setter both sets and clears its bits.
    // One that only ORs its value in would pass from 0 and fail from 0xFFFFFFFF.
    for (const std::uint32_t start : {0u, 0xFFFFFFFFu}) {
      const std::uint32_t base = SetInstructionOpcode(start, static_cast<std::int32_t>(opcode));
      for (const std::int32_t a : {0, 255}) {
        const std::uint32_t withA = SetInstructionA(base, a);
        ASSERT_EQ(DecodeInstruction(withA, instructions::kStockOpcodeMap).argA, a);
        ASSERT_EQ(DecodeInstruction(withA, instructions::kStockOpcodeMap).opcode, opcode);
        if (mode == kModeABC) {
          for (const std::int32_t b : {0, 511}) {
            for (const std::int32_t c : {0, 511}) {
              const DecodedInstruction d = DecodeInstruction(SetInstructionC(SetInstructionB(withA, b, instructions::kStockOpcodeMap), c), instructions::kStockOpcodeMap);
              ASSERT_EQ(d.argB, b);
              ASSERT_EQ(d.argC, c);
              ASSERT_EQ(d.argA, a) << "neighbours unchanged";
              ASSERT_EQ(d.opcode, opcode);
            }
          }
        } else {
          // The signed range is lopsided because of the bias: -131071 is stored as 0 and 131072 as
          // 262143, the largest 18-bit value.
          const std::int32_t low = mode == kModeABx ? 0 : -131071;
          const std::int32_t high = mode == kModeABx ? 262143 : 131072;
          for (const std::int32_t bx : {low, 0, high}) {
            const DecodedInstruction d = DecodeInstruction(SetInstructionB(withA, bx, instructions::kStockOpcodeMap), instructions::kStockOpcodeMap);
            ASSERT_EQ(d.argBx, bx) << OpcodeMnemonic(opcode);
            ASSERT_EQ(d.argA, a);
          }
        }
      }
    }
  }
}

// Setters mask their value instead of refusing it or spilling into the next field: 300 in the
// eight bits of A leaves 300 - 256 = 44, and -1 leaves 255.
TEST(OpcodesTest, ValuesThatDoNotFitAreCutToTheField) {
  constexpr std::uint32_t jmp = 0x00000016;
  EXPECT_EQ(SetInstructionB(jmp, 0, instructions::kStockOpcodeMap) >> 14, 131071u);
  EXPECT_EQ(SetInstructionB(jmp, -1, instructions::kStockOpcodeMap) >> 14, 131070u);
  EXPECT_EQ(SetInstructionB(jmp, 5, instructions::kStockOpcodeMap) >> 14, 131076u);
  EXPECT_EQ((SetInstructionA(0, 300) >> 6) & 0xFF, 44u);
  EXPECT_EQ((SetInstructionA(0, -1) >> 6) & 0xFF, 255u);
  EXPECT_EQ((SetInstructionC(0xFFFFFFFF, 512) >> 14) & 0x1FF, 0u);
  // Bits 14 to 22 are cleared and the other 23 stay set, so both neighbours, A below and B above,
  // are untouched.
  EXPECT_EQ(SetInstructionC(0xFFFFFFFF, 512), 0xFF803FFFu) << "only C's bits change";
  EXPECT_EQ(SetInstructionB(0x00000001, 262144, instructions::kStockOpcodeMap) >> 14, 0u) << "LOADK: Bx is cut to 18 bits";
  EXPECT_EQ(SetInstructionB(0x00000000, 512, instructions::kStockOpcodeMap) >> 23, 0u) << "MOVE: B is cut to 9 bits";
  EXPECT_EQ(SetInstructionOpcode(0xFFFFFFFF, 64), 0xFFFFFFC0u);
  // These three values lie outside 16 bits, so an operand squeezed through a 16-bit type on the
  // way would come back changed. For instance, -40000 is stored as 91071.
  EXPECT_EQ(DecodeInstruction(SetInstructionB(0x00000001, 70000, instructions::kStockOpcodeMap), instructions::kStockOpcodeMap).argBx, 70000);
  EXPECT_EQ(DecodeInstruction(SetInstructionB(jmp, -40000, instructions::kStockOpcodeMap), instructions::kStockOpcodeMap).argBx, -40000);
  EXPECT_EQ(DecodeInstruction(SetInstructionB(jmp, 40000, instructions::kStockOpcodeMap), instructions::kStockOpcodeMap).argBx, 40000);
}

}  // namespace
}  // namespace veskor::instructions

namespace veskor::instructions {
namespace {

// A renumbered word decodes as its opcode under the map; a number the map leaves out has no row.
TEST(OpcodeMapTest, FieldsDecodeAndEncodeThroughTheMap) {
  OpcodeMap map = OpcodeMap::Empty();
  ASSERT_TRUE(map.Assign(7, kOpAdd));
  ASSERT_TRUE(map.Assign(40, kOpJmp));
  EXPECT_FALSE(map.Assign(7, kOpSub)) << "a number given twice";
  EXPECT_FALSE(map.Assign(8, kOpAdd)) << "an opcode given twice";
  struct Case {
    std::uint32_t word;
    const char* text;
  };
  // The number in the word is looked up first: 0x01804047 ends in 7, which is ADD here, with A 1,
  // B 3 and C 1. The last two words, numbers 0 and 42, both print ERROR, and the checks after the
  // loop tell them apart.
  for (const Case& c : {Case{0x01804047, "ADD,1,3,1"}, Case{0x7FFFC028, "JMP,0,0"}, Case{0x01804040, "ERROR,1,3,1"},
                        Case{0x0180406A, "ERROR,1,3,1"}}) {
    EXPECT_EQ(FormatInstruction(DecodeInstruction(c.word, map)), c.text) << std::hex << c.word;
  }
  EXPECT_EQ(DecodeInstruction(0x00000000, map).opcode, OpcodeMap::kNoOpcode);
  EXPECT_EQ(DecodeInstruction(0x0000002A, map).opcode, 42) << "38-63 stay themselves";
  EXPECT_EQ(EncodeOpcode(0xFFFFFFC0, kOpAdd, map), 0xFFFFFFC7u);
  EXPECT_FALSE(EncodeOpcode(0, kOpMove, map)) << "MOVE has no number";
  EXPECT_EQ(SetInstructionB(0x00000028, -1, map) >> 14, 131070u) << "sBx, by the mode of the opcode under the map";
  // A swap works with only one of the two numbered: 7 passes from ADD to MOVE, and ADD is left
  // without a number.
  map.Swap(kOpAdd, kOpMove);
  EXPECT_EQ(map.OpcodeOf(7), kOpMove);
  EXPECT_FALSE(map.Numbers(kOpAdd));
  EXPECT_EQ(map.FirstUnnumberedField(), 0u);
  EXPECT_TRUE(OpcodeMap().IsStock());
  EXPECT_EQ(OpcodeMap().FirstUnnumberedField(), 38u);
}

TEST(OpcodeMapTest, AMapFileReadsBackAsWritten) {
  NotedOpcodeMap noted;
  noted.map.Assign(5, kOpGetGlobal);
  noted.map.Assign(0, kOpReturn);
  noted.map.Assign(63, kOpVararg);
  noted.certainty[5] = EntryCertainty::Certain;
  noted.certainty[0] = EntryCertainty::Likely;
  noted.certainty[63] = EntryCertainty::Unused;
  // Rows come out in order of their number, not of assignment, after one heading line that the
  // comparison skips. Only the three assigned rows appear.
  const std::string text = WriteOpcodeMap(noted);
  EXPECT_EQ(text.substr(text.find('\n') + 1), "0 RETURN     # likely\n5 GETGLOBAL  # certain\n63 VARARG    # unused\n");
  const OpcodeMapReading reading = ReadOpcodeMap(text);
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(reading.noted.map, noted.map);
  EXPECT_EQ(reading.noted.certainty, noted.certainty);
  // Other disassemblers' lines, names in any case, hex numbers, comments anywhere.
  const OpcodeMapReading other = ReadOpcodeMap(".op 0x10 op_move ; \n.opmap 3 loadk # note\n\n");
  ASSERT_EQ(other.errors.size(), 1u) << "';' starts no comment";
  EXPECT_EQ(other.errors[0].line, 1u);
  // 0x10 is read as 16 and the carriage return is ignored. A comment that is no certainty word
  // leaves the entry as Stated.
  const OpcodeMapReading fine = ReadOpcodeMap(".op 0x10 op_move\r\n.opmap 3 loadk # note\n");
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(fine.noted.map.OpcodeOf(16), kOpMove);
  EXPECT_EQ(fine.noted.map.OpcodeOf(3), kOpLoadK);
  EXPECT_EQ(fine.noted.certainty[3], EntryCertainty::Stated);
}

}  // namespace
}  // namespace veskor::instructions
