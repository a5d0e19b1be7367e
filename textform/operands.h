// What each operand of an instruction is, for the text form: which field of the word holds it
// and what it names, so that the disassembler can write a label or a constant where the word
// holds an offset or an index, and the assembler can check each operand against its array.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::textform {

enum class Field : std::uint8_t { A, B, C, Bx, SBx };

enum class OperandKind : std::uint8_t {
  Plain,     // a number with no array behind it (a count, a flag)
  Register,  // below the function's stack size
  RK,        // a register below 256, else the constant (value - 256)
  Constant,  // a constant index (Bx)
  Upvalue,   // below the function's upvalue count
  Child,     // below the function's number of child functions
  Jump,      // an offset from the next instruction to a position inside the code
};

struct Operand {
  Field field;
  OperandKind kind;
};

// The operands an instruction is written with in its short form. The fields it leaves out are
// ones the opcode does not use; a word that has a non-zero value in one of them is written with
// every field of its mode instead.
struct OperandShape {
  std::uint8_t count = 0;
  std::array<Operand, 3> operands{};
};

// The short form of opcode `opcode` (0-37).
const OperandShape& ShortShape(std::uint32_t opcode);

// Every field of the mode, in the order A B C, A Bx or A sBx; fields of the short form keep
// their kind, the others are plain.
const OperandShape& FullShape(std::uint32_t opcode);

// The field's value in a word: B, C and A unsigned, Bx unsigned, sBx signed.
inline std::int32_t FieldValue(std::uint32_t word, Field field) {
  using namespace instructions;
  switch (field) {
    case Field::A: return static_cast<std::int32_t>((word >> kPosA) & kMaxA);
    case Field::B: return static_cast<std::int32_t>((word >> kPosB) & kMaxB);
    case Field::C: return static_cast<std::int32_t>((word >> kPosC) & kMaxC);
    case Field::Bx: return static_cast<std::int32_t>(word >> kPosBx);
    case Field::SBx: return static_cast<std::int32_t>(word >> kPosBx) - kBiasSBx;
  }
  return 0;
}
// A SETLIST with C = 0: the word after it is its block number.
inline bool IsOpenSetList(std::uint32_t word, const instructions::OpcodeMap& map) {
  return instructions::OpcodeOfWord(word, map) == instructions::kOpSetList && FieldValue(word, Field::C) == 0;
}
// The word with the field set; the value must fit the field.
std::uint32_t WithField(std::uint32_t word, Field field, std::int32_t value);
// The smallest and largest value the field holds.
std::int32_t FieldMinimum(Field field);
std::int32_t FieldMaximum(Field field);
const char* FieldName(Field field);

// One thing wrong with an instruction: an opcode number without an instruction, or an operand
// that its function does not have.
struct InstructionProblem {
  enum class What : std::uint8_t { Opcode, Register, Constant, Upvalue, Child, Jump };
  What what = What::Opcode;
  Operand operand{};    // the operand at fault (not for an opcode)
  std::int64_t value = 0;   // the opcode, register, constant, upvalue or child number; for a jump
                            // the row (from 1) it lands on
  std::uint32_t limit = 0;  // the stack size, or the number of constants, upvalues, children or rows
};

// A word of the code is an instruction, or the block number that follows a SETLIST with C = 0:
// data the machine never runs.
enum class WordKind : std::uint8_t { Instruction, BlockNumber };

// Which the word at `pc` is. A run of SETLIST words with C = 0 alternates between instruction and
// block number from its first word on; the run before `pc` is looked at.
WordKind KindOfWord(const chunk::FunctionProto& proto, std::uint32_t pc, const instructions::OpcodeMap& map);

// The one check of every instruction that is written into a function, by the assembler, `set`
// and the instruction editor alike: its opcode has a row, each register is below the stack
// size, each constant, upvalue and child function exists, each jump lands inside the code.
// `instruction` stands at `pc` of `proto`, whose code need not hold it yet. Nothing is wrong
// with a block number. Empty when the instruction fits.
std::vector<InstructionProblem> CheckInstruction(const chunk::FunctionProto& proto, std::uint32_t pc,
                                                 const instructions::DecodedInstruction& instruction,
                                                 const instructions::OpcodeMap& map);
// The same with the word's kind known (the assembler goes through the code in order).
std::vector<InstructionProblem> CheckInstruction(const chunk::FunctionProto& proto, std::uint32_t pc,
                                                 const instructions::DecodedInstruction& instruction, WordKind kind);

// The problem in words: "register 7 is not below the stack size 5".
std::string ProblemText(const InstructionProblem& problem);

// "MOVE A, B": the opcode and the fields of a shape.
std::string ShapeText(std::uint32_t opcode, const OperandShape& shape);

// The bits of the fields the short form of each opcode leaves out.
extern const std::array<std::uint32_t, 38> kUnwrittenBits;

// Whether the word, of opcode `opcode` (0-37) under the chunk's map, leaves every field its short
// form does not write at zero.
inline bool FitsShortShape(std::uint32_t word, std::uint32_t opcode) {
  return (word & kUnwrittenBits[opcode]) == 0;
}

// Whether one operand fits its function: CheckInstruction's test, for the many that do.
inline bool OperandFits(const chunk::FunctionProto& proto, std::uint32_t pc, std::uint32_t word, const Operand& operand) {
  const std::int32_t value = FieldValue(word, operand.field);
  switch (operand.kind) {
    case OperandKind::Plain: return true;
    case OperandKind::Register: return value < proto.maxStackSize;
    case OperandKind::RK:
      return value < instructions::kConstantOperandBase
                 ? value < proto.maxStackSize
                 : static_cast<std::uint32_t>(value - instructions::kConstantOperandBase) < proto.constantCount;
    case OperandKind::Constant: return static_cast<std::uint32_t>(value) < proto.constantCount;
    case OperandKind::Upvalue: return value < proto.upvalueCount;
    case OperandKind::Child: return static_cast<std::uint32_t>(value) < proto.childCount;
    case OperandKind::Jump: {
      const std::int64_t target = static_cast<std::int64_t>(pc) + 1 + value;
      return target >= 0 && target < proto.codeCount;
    }
  }
  return true;
}

}  // namespace veskor::textform
