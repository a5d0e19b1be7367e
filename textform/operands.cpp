/*
 * Holds a table that says, for each opcode, which fields of the instruction word are written and
 * what each one names, and answers questions about words from it. At start-up the short shapes are
 * expanded into full shapes, and the two are compared to give a mask of the fields the short form
 * leaves out. CheckInstruction walks the full shape, tests each operand with OperandFits and has
 * OperandFault describe those that fail; ProblemText then turns that record into a sentence.
 * WithField is the inverse of FieldValue in the header. The tables are indexed without a bounds
 * check, so an opcode must be known to have a row before its shape is asked for.
 */
#include "textform/operands.h"

namespace veskor::textform {
namespace {

using instructions::kBiasSBx;
using instructions::kMaxA;
using instructions::kMaxB;
using instructions::kMaxBx;
using instructions::kMaxC;
using instructions::kPosA;
using instructions::kPosB;
using instructions::kPosBx;
using instructions::kPosC;
using K = OperandKind;

constexpr Operand A(K kind) { return {Field::A, kind}; }
constexpr Operand B(K kind) { return {Field::B, kind}; }
constexpr Operand C(K kind) { return {Field::C, kind}; }
// Slots past the count are value-initialised and so look like a plain A operand; loops over a
// shape must stop at count.
constexpr OperandShape Shape(Operand first) { return {1, {first, {}, {}}}; }
constexpr OperandShape Shape(Operand first, Operand second) { return {2, {first, second, {}}}; }
constexpr OperandShape Shape(Operand first, Operand second, Operand third) { return {3, {first, second, third}}; }

constexpr OperandShape kArith = Shape(A(K::Register), B(K::RK), C(K::RK));
constexpr OperandShape kUnary = Shape(A(K::Register), B(K::Register));
// A is plain because a comparison holds it as the expected outcome, not as a register.
constexpr OperandShape kCompare = Shape(A(K::Plain), B(K::RK), C(K::RK));
// Shared by opcodes whose B and C are counts or flags, so only A is checked against the function.
constexpr OperandShape kCall = Shape(A(K::Register), B(K::Plain), C(K::Plain));
constexpr OperandShape kLoop = Shape(A(K::Register), {Field::SBx, K::Jump});

// Indexed by opcode number, in the order of the opcode table.
constexpr std::array<OperandShape, 38> kShapes{{
    kUnary,                                                    // MOVE
    Shape(A(K::Register), {Field::Bx, K::Constant}),           // LOADK
    kCall,                                                     // LOADBOOL
    Shape(A(K::Register), B(K::Register)),                     // LOADNIL
    Shape(A(K::Register), B(K::Upvalue)),                      // GETUPVAL
    Shape(A(K::Register), {Field::Bx, K::Constant}),           // GETGLOBAL
    Shape(A(K::Register), B(K::Register), C(K::RK)),           // GETTABLE
    Shape(A(K::Register), {Field::Bx, K::Constant}),           // SETGLOBAL
    Shape(A(K::Register), B(K::Upvalue)),                      // SETUPVAL
    kArith,                                                    // SETTABLE
    kCall,                                                     // NEWTABLE
    Shape(A(K::Register), B(K::Register), C(K::RK)),           // SELF
    kArith, kArith, kArith, kArith, kArith, kArith,            // ADD SUB MUL DIV MOD POW
    kUnary, kUnary, kUnary,                                    // UNM NOT LEN
    Shape(A(K::Register), B(K::Register), C(K::Register)),     // CONCAT
    Shape({Field::SBx, K::Jump}),                              // JMP
    kCompare, kCompare, kCompare,                              // EQ LT LE
    Shape(A(K::Register), C(K::Plain)),                        // TEST
    Shape(A(K::Register), B(K::Register), C(K::Plain)),        // TESTSET
    kCall, kCall,                                              // CALL TAILCALL
    Shape(A(K::Register), B(K::Plain)),                        // RETURN
    kLoop, kLoop,                                              // FORLOOP FORPREP
    Shape(A(K::Register), C(K::Plain)),                        // TFORLOOP
    kCall,                                                     // SETLIST
    Shape(A(K::Register)),                                     // CLOSE
    Shape(A(K::Register), {Field::Bx, K::Child}),              // CLOSURE
    Shape(A(K::Register), B(K::Plain)),                        // VARARG
}};

}  // namespace

// No bounds check: the opcode must be 0 to 37.
const OperandShape& ShortShape(std::uint32_t opcode) { return kShapes[opcode]; }

namespace {

// Starts with every field of the mode as plain, then copies in the kinds the short form knows.
// TEST is written as A, C: its full shape is A register, B plain, C plain, so B is shown but never
// fails a check.
OperandShape MakeFullShape(std::uint32_t opcode) {
  OperandShape full;
  switch (instructions::OpcodeMode(opcode)) {
    case instructions::kModeABC:
      full = Shape(A(K::Plain), B(K::Plain), C(K::Plain));
      break;
    case instructions::kModeABx:
      full = Shape(A(K::Plain), {Field::Bx, K::Plain});
      break;
    case instructions::kModeAsBx:
      full = Shape(A(K::Plain), {Field::SBx, K::Plain});
      break;
  }
  const OperandShape& shape = ShortShape(opcode);
  for (std::uint8_t i = 0; i < full.count; ++i) {
    for (std::uint8_t j = 0; j < shape.count; ++j) {
      if (shape.operands[j].field == full.operands[i].field) full.operands[i].kind = shape.operands[j].kind;
    }
  }
  return full;
}

// Bx and sBx cover the same bits and differ only in how the value is read, so they share a mask.
std::uint32_t FieldBits(Field field) {
  switch (field) {
    case Field::A: return kMaxA << kPosA;
    case Field::B: return kMaxB << kPosB;
    case Field::C: return kMaxC << kPosC;
    case Field::Bx:
    case Field::SBx: return kMaxBx << kPosBx;
  }
  return 0;
}

// An unwritten sBx would read back as its bias, not as zero: no short form leaves one out.
std::uint32_t MakeUnwrittenBits(std::uint32_t opcode) {
  // For MOVE the full shape is A, B, C and the short one A, B, so the result is the bits of C; a
  // MOVE with a non-zero C then fails FitsShortShape.
  std::uint32_t bits = 0;
  const OperandShape full = MakeFullShape(opcode);
  const OperandShape& shape = ShortShape(opcode);
  for (std::uint8_t i = 0; i < full.count; ++i) {
    bool written = false;
    for (std::uint8_t j = 0; j < shape.count; ++j) written |= shape.operands[j].field == full.operands[i].field;
    if (!written) bits |= FieldBits(full.operands[i].field);
  }
  return bits;
}

// Calls make once for each opcode from 0 to 37, so make must accept all of them.
template <typename T, typename Make>
std::array<T, 38> Tabulate(Make make) {
  std::array<T, 38> table{};
  for (std::uint32_t op = 0; op < table.size(); ++op) table[op] = make(op);
  return table;
}

// Built once, so FullShape can return a reference that stays valid instead of a temporary.
const std::array<OperandShape, 38> kFullShapes = Tabulate<OperandShape>(MakeFullShape);

}  // namespace

// Stands outside the unnamed namespace because the header declares it extern for the inline
// FitsShortShape.
const std::array<std::uint32_t, 38> kUnwrittenBits = Tabulate<std::uint32_t>(MakeUnwrittenBits);

const OperandShape& FullShape(std::uint32_t opcode) { return kFullShapes[opcode]; }


// Clears the field, then puts the value in; the other bits, the opcode among them, stay as they
// were. A value too wide is cut to the field's width without notice, so test it against
// FieldMinimum and FieldMaximum first.
std::uint32_t WithField(std::uint32_t word, Field field, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  switch (field) {
    case Field::A: return (word & ~(kMaxA << kPosA)) | ((v & kMaxA) << kPosA);
    case Field::B: return (word & ~(kMaxB << kPosB)) | ((v & kMaxB) << kPosB);
    case Field::C: return (word & ~(kMaxC << kPosC)) | ((v & kMaxC) << kPosC);
    case Field::Bx: return (word & ((1u << kPosBx) - 1)) | ((v & kMaxBx) << kPosBx);
    case Field::SBx:
      // The bias is added in unsigned arithmetic, where a negative value wraps in a defined way:
      // -1 is stored as the bias less 1, and FieldValue subtracts the bias again.
      return (word & ((1u << kPosBx) - 1)) | (((v + static_cast<std::uint32_t>(kBiasSBx)) & kMaxBx) << kPosBx);
  }
  return word;
}

std::int32_t FieldMinimum(Field field) { return field == Field::SBx ? -kBiasSBx : 0; }

std::int32_t FieldMaximum(Field field) {
  switch (field) {
    case Field::A: return static_cast<std::int32_t>(kMaxA);
    case Field::B: return static_cast<std::int32_t>(kMaxB);
    case Field::C: return static_cast<std::int32_t>(kMaxC);
    case Field::Bx: return static_cast<std::int32_t>(kMaxBx);
    case Field::SBx: return static_cast<std::int32_t>(kMaxBx) - kBiasSBx;
  }
  return 0;
}

const char* FieldName(Field field) {
  switch (field) {
    case Field::A: return "A";
    case Field::B: return "B";
    case Field::C: return "C";
    case Field::Bx: return "Bx";
    case Field::SBx: return "sBx";
  }
  return "";
}

namespace {

// Expects an operand that OperandFits has already refused; it picks the wording and the limit and
// does not test again.
InstructionProblem OperandFault(const chunk::FunctionProto& proto, std::uint32_t pc, std::int32_t value, const Operand& operand) {
  using What = InstructionProblem::What;
  switch (operand.kind) {
    case OperandKind::RK:
      // With the constant base at 256, a value of 260 is reported as constant 4, while 200 is
      // reported as register 200.
      if (value >= instructions::kConstantOperandBase) {
        return {What::Constant, operand, value - instructions::kConstantOperandBase, proto.constantCount};
      }
      return {What::Register, operand, value, proto.maxStackSize};
    case OperandKind::Constant:
      return {What::Constant, operand, value, proto.constantCount};
    case OperandKind::Upvalue:
      return {What::Upvalue, operand, value, proto.upvalueCount};
    case OperandKind::Child:
      return {What::Child, operand, value, proto.childCount};
    case OperandKind::Jump:
      // The target counted from 0 is pc + 1 + value, and one more makes it a row counted from 1.
      // At pc 4 a jump of 3 reaches position 8, reported as row 9; with 8 words of code that is
      // outside rows 1 to 8.
      return {What::Jump, operand, static_cast<std::int64_t>(pc) + 2 + value, proto.codeCount};
    case OperandKind::Register:
    case OperandKind::Plain:
      break;
  }
  // Register operands arrive here; plain ones always pass OperandFits, so CheckInstruction never
  // sends one.
  return {What::Register, operand, value, proto.maxStackSize};
}

}  // namespace

WordKind KindOfWord(const chunk::FunctionProto& proto, std::uint32_t pc, const instructions::OpcodeMap& map) {
  // Counts the unbroken run of open SETLIST words just before pc. If words 3 and 4 both look like
  // one and word 2 does not, word 4 has a run of 1 and is a block number, while word 5 has a run
  // of 2 and is an instruction. The size test ends the count when pc lies beyond the code held so
  // far.
  std::uint32_t run = 0;
  while (run < pc && pc - run - 1 < proto.code.size() && IsOpenSetList(proto.code[pc - run - 1], map)) ++run;
  return run % 2 == 1 ? WordKind::BlockNumber : WordKind::Instruction;
}

std::vector<InstructionProblem> CheckInstruction(const chunk::FunctionProto& proto, std::uint32_t pc,
                                                 const instructions::DecodedInstruction& instruction,
                                                 const instructions::OpcodeMap& map) {
  // The map serves only to find the word's kind; the opcode in the instruction is already decoded.
  return CheckInstruction(proto, pc, instruction, KindOfWord(proto, pc, map));
}

std::vector<InstructionProblem> CheckInstruction(const chunk::FunctionProto& proto, std::uint32_t pc,
                                                 const instructions::DecodedInstruction& instruction, WordKind kind) {
  std::vector<InstructionProblem> problems;
  if (kind == WordKind::BlockNumber) return problems;
  // Must come before FullShape, which would read past its table for such an opcode. Without a
  // shape no operand can be judged, so this is the only problem returned.
  if (!instructions::HasOpcodeRow(instruction.opcode)) {
    problems.push_back({InstructionProblem::What::Opcode, {}, instruction.opcode, instructions::OpcodeTable.size()});
    return problems;
  }
  // The full shape gives every field the short form names its kind, and the others none.
  const OperandShape& shape = FullShape(instruction.opcode);
  // Faults are gathered in field order without stopping at the first. The shape comes from
  // instruction.opcode but the values from instruction.raw, so a caller that changes one must keep
  // the other in step.
  for (std::uint8_t i = 0; i < shape.count; ++i) {
    const Operand& operand = shape.operands[i];
    if (OperandFits(proto, pc, instruction.raw, operand)) continue;
    problems.push_back(OperandFault(proto, pc, FieldValue(instruction.raw, operand.field), operand));
  }
  return problems;
}

std::string ProblemText(const InstructionProblem& problem) {
  using What = InstructionProblem::What;
  // Only exactly 1 takes the singular, so an empty array reads "0 constants".
  const auto count = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  const std::string value = std::to_string(problem.value);
  switch (problem.what) {
    case What::Opcode:
      // The limit is the number of opcodes, so the highest valid one is a step lower: 38 gives "0
      // to 37".
      return "opcode " + value + " names no instruction (opcodes go from 0 to " + std::to_string(problem.limit - 1) + ")";
    case What::Register:
      return "register " + value + " is not below the stack size " + std::to_string(problem.limit);
    case What::Constant:
      return "constant k" + value + " does not exist: the function has " + count(problem.limit, "constant", "constants");
    case What::Upvalue:
      return "upvalue " + value + " is not below the upvalue count " + std::to_string(problem.limit);
    case What::Child:
      return "function " + value + " does not exist: the function has " +
             count(problem.limit, "child function", "child functions");
    case What::Jump:
      return "the jump lands on row " + value + ", outside the code (rows 1 to " + std::to_string(problem.limit) + ")";
  }
  return {};
}

// Names the fields only, not their kinds, so it suits a short or a full shape: TEST gives "TEST A,
// C" or "TEST A, B, C".
std::string ShapeText(std::uint32_t opcode, const OperandShape& shape) {
  std::string text = instructions::OpcodeMnemonic(opcode);
  for (std::uint8_t i = 0; i < shape.count; ++i) {
    text += i == 0 ? " " : ", ";
    text += FieldName(shape.operands[i].field);
  }
  return text;
}

}  // namespace veskor::textform
