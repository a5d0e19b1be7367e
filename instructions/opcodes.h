// The 38 opcodes of the Lua 5.1 virtual machine, the layout of a 32-bit instruction word and
// the per-field encoders the instruction editor rebuilds words with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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
inline constexpr std::uint32_t kOpcodeCount = OpcodeTable.size();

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

// The numbering a chunk writes its opcodes in: Lua's own (field value i is opcode i), or the one
// a game renumbered them to. Every opcode field is decoded and encoded through one.
class OpcodeMap {
 public:
  // Returned by FieldOf for an opcode the map gives no number.
  static constexpr std::uint8_t kNoField = 0xFF;
  // What OpcodeOf gives a field value below 38 that the map leaves out: a number without a row.
  static constexpr std::uint8_t kNoOpcode = kMaxOp;

  // Lua's own numbering.
  constexpr OpcodeMap() {
    for (std::uint32_t field = 0; field <= kMaxOp; ++field) opcodeOf_[field] = static_cast<std::uint8_t>(field);
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) fieldOf_[opcode] = static_cast<std::uint8_t>(opcode);
  }
  // A map that numbers nothing yet.
  static constexpr OpcodeMap Empty() {
    OpcodeMap map;
    for (std::uint32_t field = 0; field <= kMaxOp; ++field) map.opcodeOf_[field] = UnnumberedOpcode(field);
    for (std::uint8_t& field : map.fieldOf_) field = kNoField;
    return map;
  }

  // The opcode (0-37) a field value stands for; 38 or more when the map gives it none (the value
  // itself where it is 38-63).
  constexpr std::uint32_t OpcodeOf(std::uint32_t field) const { return opcodeOf_[field & kMaxOp]; }
  // The field value that writes `opcode`, or kNoField.
  constexpr std::uint32_t FieldOf(std::uint32_t opcode) const {
    return opcode < kOpcodeCount ? fieldOf_[opcode] : kNoField;
  }
  constexpr bool Numbers(std::uint32_t opcode) const { return FieldOf(opcode) != kNoField; }

  // Gives `field` (0-63) to `opcode` (0-37); false, changing nothing, when either has one already.
  constexpr bool Assign(std::uint32_t field, std::uint32_t opcode) {
    if (field > kMaxOp || opcode >= kOpcodeCount) return false;
    if (fieldOf_[opcode] != kNoField || opcodeOf_[field] < kOpcodeCount) return false;
    fieldOf_[opcode] = static_cast<std::uint8_t>(field);
    opcodeOf_[field] = static_cast<std::uint8_t>(opcode);
    return true;
  }
  // Takes the number of `opcode` away.
  constexpr void Unassign(std::uint32_t opcode) {
    if (opcode >= kOpcodeCount || fieldOf_[opcode] == kNoField) return;
    opcodeOf_[fieldOf_[opcode]] = UnnumberedOpcode(fieldOf_[opcode]);
    fieldOf_[opcode] = kNoField;
  }
  // Exchanges the numbers of two opcodes (either may have none).
  constexpr void Swap(std::uint32_t first, std::uint32_t second) {
    if (first >= kOpcodeCount || second >= kOpcodeCount || first == second) return;
    const std::uint32_t firstField = fieldOf_[first], secondField = fieldOf_[second];
    Unassign(first);
    Unassign(second);
    if (secondField != kNoField) Assign(secondField, first);
    if (firstField != kNoField) Assign(firstField, second);
  }

  constexpr bool IsStock() const { return *this == OpcodeMap(); }
  // The opcode of every field value, as OpcodeOf gives it.
  constexpr const std::array<std::uint8_t, kMaxOp + 1>& Numbering() const { return opcodeOf_; }
  // The lowest field value without an opcode (38 in Lua's own numbering), or kNoField.
  constexpr std::uint32_t FirstUnnumberedField() const {
    for (std::uint32_t field = 0; field <= kMaxOp; ++field) {
      if (opcodeOf_[field] >= kOpcodeCount) return field;
    }
    return kNoField;
  }
  // How many of the 38 opcodes have a number.
  constexpr std::uint32_t NumberedCount() const {
    std::uint32_t count = 0;
    for (const std::uint8_t field : fieldOf_) count += field != kNoField;
    return count;
  }
  constexpr bool operator==(const OpcodeMap&) const = default;

 private:
  static constexpr std::uint8_t UnnumberedOpcode(std::uint32_t field) {
    return static_cast<std::uint8_t>(field >= kOpcodeCount ? field : kNoOpcode);
  }

  std::array<std::uint8_t, kMaxOp + 1> opcodeOf_{};
  std::array<std::uint8_t, kOpcodeCount> fieldOf_{};
};

// Lua's own numbering, for what is not read from a chunk.
inline constexpr OpcodeMap kStockOpcodeMap{};

// The opcode of a word under `map`.
constexpr std::uint32_t OpcodeOfWord(std::uint32_t word, const OpcodeMap& map) { return map.OpcodeOf(word & kMaxOp); }

// One decoded instruction. Fields its mode does not use carry no meaning. The comment is the
// annotator's, in the chunk's own code page; empty when the instruction has none.
struct DecodedInstruction {
  std::uint32_t raw = 0;
  std::uint8_t opcode = 0;  // under the chunk's opcode map: 0-37, or 38-63 for none
  std::uint8_t argA = 0;
  std::int16_t argB = 0;   // mode A B C: 0-511
  std::int16_t argC = 0;   // mode A B C: 0-511
  std::int32_t argBx = 0;  // mode A Bx: 0-262143; mode A sBx: -131071 to 131072
  std::string comment;
};

constexpr DecodedInstruction DecodeInstruction(std::uint32_t word, const OpcodeMap& map) {
  DecodedInstruction decoded;
  decoded.raw = word;
  decoded.opcode = static_cast<std::uint8_t>(OpcodeOfWord(word, map));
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

// "MOVE,1,2,0" for mode A B C, "LOADK,0,1" or "JMP,0,-1" for the others; ASCII.
std::string FormatInstruction(const DecodedInstruction& instruction);

// Each returns the word with one field replaced; a value that does not fit is cut to the
// field's low bits. SetInstructionOpcode writes a field value as it stands; SetInstructionB sets
// B, Bx or sBx by the mode of the word's opcode under `map`.
constexpr std::uint32_t SetInstructionOpcode(std::uint32_t word, std::int32_t field) {
  return (word & ~kMaxOp) | (static_cast<std::uint32_t>(field) & kMaxOp);
}
// The word with opcode `opcode` (0-37) written in `map`'s numbering; nothing when the map gives
// it no number.
constexpr std::optional<std::uint32_t> EncodeOpcode(std::uint32_t word, std::uint32_t opcode, const OpcodeMap& map) {
  const std::uint32_t field = map.FieldOf(opcode);
  if (field == OpcodeMap::kNoField) return std::nullopt;
  return SetInstructionOpcode(word, static_cast<std::int32_t>(field));
}
constexpr std::uint32_t SetInstructionA(std::uint32_t word, std::int32_t value) {
  return (word & ~(kMaxA << kPosA)) | ((static_cast<std::uint32_t>(value) & kMaxA) << kPosA);
}
constexpr std::uint32_t SetInstructionB(std::uint32_t word, std::int32_t value, const OpcodeMap& map) {
  const auto v = static_cast<std::uint32_t>(value);
  switch (OpcodeMode(OpcodeOfWord(word, map))) {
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
