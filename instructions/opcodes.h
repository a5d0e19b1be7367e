// The 38 opcodes of the Lua 5.1 virtual machine, the layout of a 32-bit instruction word and
// the per-field encoders the instruction editor rebuilds words with.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace veskor::instructions {

enum OperandMode : std::uint8_t {
  kModeABC = 0,
  kModeABx = 1,
  kModeAsBx = 2,
};

struct OpcodeInfo {
  std::uint8_t number;
  const char* mnemonic;
  OperandMode mode;
};

// number, mnemonic, operand mode
inline constexpr std::array<OpcodeInfo, 38> OpcodeTable{{
    {0, "MOVE", kModeABC},      {1, "LOADK", kModeABx},     {2, "LOADBOOL", kModeABC},
    {3, "LOADNIL", kModeABC},   {4, "GETUPVAL", kModeABC},  {5, "GETGLOBAL", kModeABx},
    {6, "GETTABLE", kModeABC},  {7, "SETGLOBAL", kModeABx}, {8, "SETUPVAL", kModeABC},
    {9, "SETTABLE", kModeABC},  {10, "NEWTABLE", kModeABC}, {11, "SELF", kModeABC},
    {12, "ADD", kModeABC},      {13, "SUB", kModeABC},      {14, "MUL", kModeABC},
    {15, "DIV", kModeABC},      {16, "MOD", kModeABC},      {17, "POW", kModeABC},
    {18, "UNM", kModeABC},      {19, "NOT", kModeABC},      {20, "LEN", kModeABC},
    {21, "CONCAT", kModeABC},   {22, "JMP", kModeAsBx},     {23, "EQ", kModeABC},
    {24, "LT", kModeABC},       {25, "LE", kModeABC},       {26, "TEST", kModeABC},
    {27, "TESTSET", kModeABC},  {28, "CALL", kModeABC},     {29, "TAILCALL", kModeABC},
    {30, "RETURN", kModeABC},   {31, "FORLOOP", kModeAsBx}, {32, "FORPREP", kModeAsBx},
    {33, "TFORLOOP", kModeABC}, {34, "SETLIST", kModeABC},  {35, "CLOSE", kModeABC},
    {36, "CLOSURE", kModeABx},  {37, "VARARG", kModeABC},
}};
static_assert(OpcodeTable.size() == 38);

enum Opcode : std::uint8_t {
  kOpMove = 0, kOpLoadK, kOpLoadBool, kOpLoadNil, kOpGetUpval, kOpGetGlobal, kOpGetTable,
  kOpSetGlobal, kOpSetUpval, kOpSetTable, kOpNewTable, kOpSelf, kOpAdd, kOpSub, kOpMul, kOpDiv,
  kOpMod, kOpPow, kOpUnm, kOpNot, kOpLen, kOpConcat, kOpJmp, kOpEq, kOpLt, kOpLe, kOpTest,
  kOpTestSet, kOpCall, kOpTailCall, kOpReturn, kOpForLoop, kOpForPrep, kOpTForLoop, kOpSetList,
  kOpClose, kOpClosure, kOpVararg,
};

// Field sizes and positions; bit 0 is the least significant bit.
inline constexpr unsigned kSizeOp = 6, kSizeA = 8, kSizeB = 9, kSizeC = 9, kSizeBx = 18;
inline constexpr unsigned kPosOp = 0, kPosA = kPosOp + kSizeOp, kPosC = kPosA + kSizeA,
                          kPosB = kPosC + kSizeC, kPosBx = kPosC;
inline constexpr std::uint32_t kMaxOp = (1u << kSizeOp) - 1;
inline constexpr std::uint32_t kMaxA = (1u << kSizeA) - 1;
inline constexpr std::uint32_t kMaxB = (1u << kSizeB) - 1;
inline constexpr std::uint32_t kMaxC = (1u << kSizeC) - 1;
inline constexpr std::uint32_t kMaxBx = (1u << kSizeBx) - 1;
// sBx is stored excess-K: the field holds sBx + 131071.
inline constexpr std::int32_t kBiasSBx = static_cast<std::int32_t>(kMaxBx >> 1);
// SETLIST stores the fields of a table constructor in blocks of this many.
inline constexpr long long kFieldsPerFlush = 50;
// B and C values from here on name the constant value - 256.
inline constexpr std::int32_t kConstantOperandBase = 256;

// Opcode numbers 38-63 have no row: they count as mode A B C.
constexpr OperandMode OpcodeMode(std::uint32_t opcode) {
  return opcode < OpcodeTable.size() ? OpcodeTable[opcode].mode : kModeABC;
}

// The mnemonic, or "ERROR" for a number without a row (the word the instruction editor shows).
constexpr const char* OpcodeMnemonic(std::uint32_t opcode) {
  return opcode < OpcodeTable.size() ? OpcodeTable[opcode].mnemonic : "ERROR";
}

constexpr bool HasOpcodeRow(std::uint32_t opcode) { return opcode < OpcodeTable.size(); }

// One decoded instruction. Fields its mode does not use carry no meaning. The comment is the
// annotator's, in the chunk's own code page; empty when the instruction has none.
struct DecodedInstruction {
  std::uint32_t raw = 0;
  std::uint8_t opcode = 0;
  std::uint8_t argA = 0;
  std::int16_t argB = 0;   // mode A B C: 0-511
  std::int16_t argC = 0;   // mode A B C: 0-511
  std::int32_t argBx = 0;  // mode A Bx: 0-262143; mode A sBx: -131071 to 131072
  std::string comment;
};

constexpr DecodedInstruction DecodeInstructionFields(std::uint32_t word) {
  DecodedInstruction decoded;
  decoded.raw = word;
  decoded.opcode = static_cast<std::uint8_t>(word & kMaxOp);
  decoded.argA = static_cast<std::uint8_t>((word >> kPosA) & kMaxA);
  switch (OpcodeMode(decoded.opcode)) {
    case kModeABC:
      decoded.argB = static_cast<std::int16_t>(word >> kPosB);
      decoded.argC = static_cast<std::int16_t>((word >> kPosC) & kMaxC);
      break;
    case kModeABx:
      decoded.argBx = static_cast<std::int32_t>(word >> kPosBx);
      break;
    case kModeAsBx:
      decoded.argBx = static_cast<std::int32_t>(word >> kPosBx) - kBiasSBx;
      break;
  }
  return decoded;
}

inline DecodedInstruction DecodeInstruction(std::uint32_t word) {
  return DecodeInstructionFields(word);
}

// "MOVE,1,2,0" for mode A B C, "LOADK,0,1" or "JMP,0,-1" for the others; ASCII.
std::string FormatInstruction(const DecodedInstruction& instruction);

// Each returns the word with one field replaced; a value that does not fit is cut to the
// field's low bits. SetInstructionB sets B, Bx or sBx by the mode of the word's opcode.
constexpr std::uint32_t SetInstructionOpcode(std::uint32_t word, std::int32_t opcode) {
  return (word & ~kMaxOp) | (static_cast<std::uint32_t>(opcode) & kMaxOp);
}
constexpr std::uint32_t SetInstructionA(std::uint32_t word, std::int32_t value) {
  return (word & ~(kMaxA << kPosA)) | ((static_cast<std::uint32_t>(value) & kMaxA) << kPosA);
}
constexpr std::uint32_t SetInstructionB(std::uint32_t word, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  switch (OpcodeMode(word & kMaxOp)) {
    case kModeABx:
      return (word & ((1u << kPosBx) - 1)) | ((v & kMaxBx) << kPosBx);
    case kModeAsBx:
      return (word & ((1u << kPosBx) - 1)) |
             (((v + static_cast<std::uint32_t>(kBiasSBx)) & kMaxBx) << kPosBx);
    case kModeABC:
      break;
  }
  return (word & ((1u << kPosB) - 1)) | ((v & kMaxB) << kPosB);
}
constexpr std::uint32_t SetInstructionC(std::uint32_t word, std::int32_t value) {
  return (word & ~(kMaxC << kPosC)) | ((static_cast<std::uint32_t>(value) & kMaxC) << kPosC);
}

}  // namespace veskor::instructions
