// The questions asked of every instruction, and the counts of their answers on real code.
#include "analysis/opmap_habits.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace veskor::analysis::opmap {
namespace {

// B or C: a register by where it stands to A, or a constant by its kind.
std::uint16_t OperandAnswer(const CodeView& view, const FunctionView& function, std::uint32_t x, std::uint32_t a) {
  if (!IsConstantOperand(x)) {
    if (x == a) return 0;
    if (x == a + 1) return 1;
    if (x <= 2) return static_cast<std::uint16_t>(2 + x);
    if (x < a) return 5;
    return x < function.maxStack ? 6 : 7;
  }
  const std::uint32_t k = x - instructions::kConstantOperandBase;
  if (!view.HasConstant(function, k)) return 8;
  const ConstantInfo constant = view.Constant(function, k);
  switch (constant.kind) {
    case ConstantKind::Nil:
    case ConstantKind::Boolean: return 9;
    case ConstantKind::Number: return 10;
    case ConstantKind::String: return constant.detail == static_cast<std::uint8_t>(StringClass::Text) ? 12 : 11;
    case ConstantKind::Other: break;
  }
  return 8;
}

std::uint16_t NumberAnswer(const CodeView& view, const FunctionView& function, std::uint32_t x) {
  if (!IsConstantOperand(x)) return kNumberClassCount;
  const ConstantInfo constant = view.Constant(function, x - instructions::kConstantOperandBase);
  return constant.kind == ConstantKind::Number ? constant.detail : kNumberClassCount;
}

std::uint16_t BxAnswer(const CodeView& view, const FunctionView& function, std::uint32_t bx) {
  if (!view.HasConstant(function, bx)) return 0;
  const ConstantInfo constant = view.Constant(function, bx);
  switch (constant.kind) {
    case ConstantKind::Nil: return 1;
    case ConstantKind::Boolean: return 2;
    case ConstantKind::Number: return 3;
    case ConstantKind::String: return static_cast<std::uint16_t>(4 + constant.detail);
    case ConstantKind::Other: break;
  }
  return 0;
}

std::uint16_t JumpAnswer(const FunctionView& function, std::uint32_t pc, std::int32_t sbx) {
  const std::int64_t target = static_cast<std::int64_t>(pc) + 1 + sbx;
  if (target < 0 || target >= function.count) return 0;
  if (sbx < -1) return 1;
  if (sbx == -1) return 2;
  if (sbx == 0) return 3;
  return sbx <= 8 ? 4 : 5;
}

// How far data flow looks for where a register's value comes from and goes.
constexpr std::uint32_t kFlowReach = 8;

// Which registers an instruction of `opcode` reads and writes: [first, last] ranges, at most three.
struct Registers {
  std::uint32_t first[3] = {1, 1, 1};
  std::uint32_t last[3] = {0, 0, 0};
  bool Has(std::uint32_t r) const {
    return (r >= first[0] && r <= last[0]) || (r >= first[1] && r <= last[1]) || (r >= first[2] && r <= last[2]);
  }
};

Registers Range(std::uint32_t first, std::uint32_t last) {
  Registers registers;
  registers.first[0] = first;
  registers.last[0] = last;
  return registers;
}

Registers Reads(std::uint32_t opcode, std::uint32_t word) {
  using namespace instructions;
  const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word);
  const auto rk = [](std::uint32_t x, Registers& registers, int slot) {
    if (!IsConstantOperand(x)) {
      registers.first[slot] = x;
      registers.last[slot] = x;
    }
  };
  Registers registers;
  if (IsArithmetic(opcode)) opcode = kOpEq;  // the same RK operands
  switch (opcode) {
    case kOpMove:
    case kOpUnm:
    case kOpNot:
    case kOpLen:
    case kOpTestSet: return Range(b, b);
    case kOpSetGlobal:
    case kOpSetUpval:
    case kOpTest: return Range(a, a);
    case kOpGetTable:
    case kOpSelf:
      registers = Range(b, b);
      rk(c, registers, 1);
      return registers;
    case kOpSetTable:
      registers = Range(a, a);
      rk(b, registers, 1);
      rk(c, registers, 2);
      return registers;
    case kOpEq:
    case kOpLt:
    case kOpLe:
      rk(b, registers, 0);
      rk(c, registers, 1);
      return registers;
    case kOpConcat: return Range(b, c);
    case kOpCall:
    case kOpTailCall: return Range(a, b == 0 ? 255 : a + b - 1);
    case kOpReturn: return b == 0 ? Range(a, 255) : Range(a, a + b - 2);
    case kOpForLoop:
    case kOpForPrep:
    case kOpTForLoop: return Range(a, a + 2);
    case kOpSetList: return Range(a, b == 0 ? 255 : a + b);
    default: return registers;
  }
}

Registers Writes(std::uint32_t opcode, std::uint32_t word) {
  using namespace instructions;
  const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word);
  if (IsArithmetic(opcode)) return Range(a, a);
  switch (opcode) {
    case kOpMove:
    case kOpLoadK:
    case kOpLoadBool:
    case kOpGetUpval:
    case kOpGetGlobal:
    case kOpGetTable:
    case kOpNewTable:
    case kOpUnm:
    case kOpNot:
    case kOpLen:
    case kOpConcat:
    case kOpTestSet:
    case kOpClosure:
    case kOpForPrep: return Range(a, a);
    case kOpSelf: return Range(a, a + 1);
    case kOpLoadNil: return Range(a, b);
    case kOpCall: return c == 0 ? Range(a, 255) : Range(a, a + c - 2);
    case kOpVararg: return b == 0 ? Range(a, 255) : Range(a, a + b - 2);
    case kOpForLoop: {
      Registers registers = Range(a, a);
      registers.first[1] = registers.last[1] = a + 3;
      return registers;
    }
    case kOpTForLoop: return Range(a + 3, a + 2 + c);
    default: return Registers{};
  }
}

std::uint32_t OpcodeAt(const FunctionView& function, std::uint32_t pc, const FieldOpcodes& opcodeOf) {
  return opcodeOf[FieldOf(function.code[pc])];
}

// An instruction found by data flow: its opcode and row; no opcode (kOpcodeCount) when none is
// within reach, and `overwritten` when the register is written again before anything reads it.
struct Flow {
  std::uint32_t opcode = kOpcodeCount;
  std::uint32_t pc = 0;
  bool overwritten = false;
};

// The last instruction before `pc` that writes register `r`, within reach.
Flow SourceOf(const FunctionView& function, std::uint32_t pc, std::uint32_t r, const FieldOpcodes& opcodeOf) {
  if (IsConstantOperand(r)) return {};
  for (std::uint32_t back = 1; back <= kFlowReach && back <= pc; ++back) {
    const std::uint32_t opcode = OpcodeAt(function, pc - back, opcodeOf);
    if (opcode < kOpcodeCount && Writes(opcode, function.code[pc - back]).Has(r)) return {opcode, pc - back, false};
  }
  return {};
}

// The next instruction after `pc` that reads register `r`, within reach.
Flow UseOf(const FunctionView& function, std::uint32_t pc, std::uint32_t r, const FieldOpcodes& opcodeOf) {
  for (std::uint32_t on = pc + 1; on < function.count && on <= pc + kFlowReach; ++on) {
    const std::uint32_t opcode = OpcodeAt(function, on, opcodeOf);
    if (opcode >= kOpcodeCount) continue;
    const std::uint32_t word = function.code[on];
    if (Reads(opcode, word).Has(r)) return {opcode, on, false};
    if (Writes(opcode, word).Has(r)) return {kOpcodeCount, on, true};
  }
  return {};
}

// What kind of value an instruction leaves in the register: nothing known, a number, a string, a
// boolean, a table, a function, nil, or whatever a call, a table or a variable held.
std::uint16_t ValueKind(const CodeView& view, const FunctionView& function, const Flow& source) {
  using namespace instructions;
  if (IsArithmetic(source.opcode)) return 1;
  switch (source.opcode) {
    case kOpUnm:
    case kOpLen:
    case kOpForLoop:
    case kOpForPrep: return 1;
    case kOpConcat: return 2;
    case kOpNot:
    case kOpLoadBool:
    case kOpTestSet: return 3;
    case kOpNewTable: return 4;
    case kOpClosure: return 5;
    case kOpLoadNil: return 6;
    case kOpLoadK: {
      const ConstantInfo constant = view.Constant(function, ArgBx(function.code[source.pc]));
      return constant.kind == ConstantKind::Number ? 1 : constant.kind == ConstantKind::String ? 2 : 6;
    }
    case kOpcodeCount: return 0;
    default: return 7;
  }
}

// What the reader does with register `r`: nothing within reach, nothing before it is written
// again, arithmetic, a comparison, a test, calls it, passes it to a call, stores it, indexes it,
// returns it, concatenates it, takes its length or negation, counts a loop with it, compares it
// with 0, with another number, with true, false or nil, or indexes a table with it.
std::uint16_t UseKind(const CodeView& view, const FunctionView& function, const Flow& use, std::uint32_t r) {
  using namespace instructions;
  if (use.overwritten) return 1;
  const std::uint32_t word = use.opcode < kOpcodeCount ? function.code[use.pc] : 0;
  // What a comparison compares the register with: a register, 0, another number, true, false or
  // nil, or a string.
  const auto compared = [&](std::uint32_t x) -> std::uint16_t {
    if (!IsConstantOperand(x)) return 3;
    const ConstantInfo constant = view.Constant(function, x - kConstantOperandBase);
    if (constant.kind == ConstantKind::Number) return constant.detail == static_cast<std::uint8_t>(NumberClass::Zero) ? 13 : 14;
    return constant.kind == ConstantKind::Boolean || constant.kind == ConstantKind::Nil ? 15 : 3;
  };
  if (IsArithmetic(use.opcode)) return 2;
  switch (use.opcode) {
    case kOpUnm: return 2;
    case kOpEq:
    case kOpLt:
    case kOpLe: return compared(ArgB(word) == r ? ArgC(word) : ArgB(word));
    case kOpTest:
    case kOpTestSet: return 4;
    case kOpCall:
    case kOpTailCall: return ArgA(word) == r ? 5 : 6;
    case kOpGetTable: return ArgB(word) == r ? 8 : 16;
    case kOpSetTable: return ArgA(word) == r ? 8 : ArgB(word) == r ? 16 : 7;
    case kOpSetGlobal:
    case kOpSetUpval:
    case kOpSetList:
    case kOpMove: return 7;
    case kOpSelf: return 8;
    case kOpReturn: return 9;
    case kOpConcat: return 10;
    case kOpLen:
    case kOpNot: return 11;
    case kOpForLoop:
    case kOpForPrep:
    case kOpTForLoop: return 12;
    default: return 0;
  }
}

// The name an instruction read a value under: a global's, or a field's named by a constant; no
// string (kind Other) for any other instruction or none.
ConstantInfo NameRead(const CodeView& view, const FunctionView& function, const Flow& loaded) {
  using namespace instructions;
  if (loaded.opcode >= kOpcodeCount) return {};
  const std::uint32_t word = function.code[loaded.pc];
  std::uint32_t name = kMaxBx + 1;
  if (loaded.opcode == kOpGetGlobal) name = ArgBx(word);
  if ((loaded.opcode == kOpGetTable || loaded.opcode == kOpSelf) && IsConstantOperand(ArgC(word))) name = ArgC(word) - kConstantOperandBase;
  return view.Constant(function, name);
}

// For a register passed to a call: the class of the called function's name (1 + CalleeClass), or
// kCalleeClassCount + 1 when the function has no name the code shows; 0 when it is not passed.
std::uint16_t CalleeAnswer(const CodeView& view, const FunctionView& function, const Flow& use, std::uint32_t r,
                           const FieldOpcodes& opcodeOf) {
  using namespace instructions;
  if (use.overwritten || (use.opcode != kOpCall && use.opcode != kOpTailCall)) return 0;
  const std::uint32_t call = function.code[use.pc];
  if (ArgA(call) == r) return 0;
  const ConstantInfo constant = NameRead(view, function, SourceOf(function, use.pc, ArgA(call), opcodeOf));
  if (constant.kind != ConstantKind::String) return kCalleeClassCount + 1;
  return static_cast<std::uint16_t>(1 + constant.callee);
}

// The name a register's value was read under, by what `source` (the instruction that wrote it)
// says: nothing known (0); a field or global named neither, a truth or a quantity (1-3); the result
// of a call to a function so named (4-6).
std::uint16_t NamedAnswer(const CodeView& view, const FunctionView& function, const Flow& source, const FieldOpcodes& opcodeOf) {
  if (source.opcode >= kOpcodeCount) return 0;
  const bool called = source.opcode == instructions::kOpCall;
  const Flow loaded = called ? SourceOf(function, source.pc, ArgA(function.code[source.pc]), opcodeOf) : source;
  const ConstantInfo constant = NameRead(view, function, loaded);
  if (constant.kind != ConstantKind::String) return 0;
  return static_cast<std::uint16_t>((called ? 1 + kValueNameCount : 1) + constant.valueName);
}

// How far, either way, the rest of a function is read for what a register holds.
constexpr std::uint32_t kTypeReach = 24;

// Calls `visit(opcode, word)` for every instruction of a known opcode within kTypeReach of `pc`
// either way (or only after it), `pc` itself left out.
template <typename Visit>
void VisitNear(const FunctionView& function, std::uint32_t pc, const FieldOpcodes& opcodeOf, bool onlyAfter, Visit&& visit) {
  const std::uint32_t first = onlyAfter ? pc + 1 : pc > kTypeReach ? pc - kTypeReach : 0;
  const std::uint32_t end = std::min(function.count, pc + kTypeReach + 1);
  for (std::uint32_t at = first; at < end; ++at) {
    const std::uint32_t opcode = OpcodeAt(function, at, opcodeOf);
    if (at != pc && opcode < kOpcodeCount) visit(opcode, function.code[at]);
  }
}

// What the other instructions near `pc` (or only those after it) do with register `r`, as three
// marks: 1 when they compute or order with it or write a number into it, 2 when they test it or
// write a truth into it, 4 when they index it. A local keeps its one variable, so the marks say
// what kind of value it holds: a negation's operand and result are numbers, a `not`'s result is a
// truth, a length's operand a table. The unary operators themselves mark nothing: they are what
// the marks judge, and read under a wrong assignment they would confirm it.
std::uint16_t TypeAnswer(const CodeView& view, const FunctionView& function, std::uint32_t pc, std::uint32_t r,
                         const FieldOpcodes& opcodeOf, bool onlyAfter) {
  using namespace instructions;
  if (IsConstantOperand(r)) return 0;
  std::uint16_t marks = 0;
  VisitNear(function, pc, opcodeOf, onlyAfter, [&](std::uint32_t opcode, std::uint32_t word) {
    const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word);
    if (IsArithmetic(opcode)) {
      if (b == r || c == r || a == r) marks |= 1;
      return;
    }
    switch (opcode) {
      case kOpLt:
      case kOpLe:
        if (b == r || c == r) marks |= 1;
        break;
      case kOpEq:
        if (b == r || c == r) {
          const std::uint32_t other = b == r ? c : b;
          if (IsConstantOperand(other)) {
            const ConstantInfo constant = view.Constant(function, other - kConstantOperandBase);
            if (constant.kind == ConstantKind::Boolean) marks |= 2;
            if (constant.kind == ConstantKind::Number) marks |= 1;
          }
        }
        break;
      case kOpTest:
      case kOpLoadBool:
        if (a == r) marks |= 2;
        break;
      case kOpTestSet:
        if (b == r) marks |= 2;
        break;
      case kOpLoadK:
        if (a == r && view.Constant(function, ArgBx(word)).kind == ConstantKind::Number) marks |= 1;
        break;
      case kOpGetTable:
      case kOpSelf:
        if (b == r) marks |= 4;
        break;
      case kOpSetTable:
        if (a == r) marks |= 4;
        break;
      default: break;
    }
  });
  return marks;
}

// An arithmetic operand as the idioms of arithmetic see it: a register, 1, 2, 0.5, a power of ten,
// or another constant.
constexpr std::uint32_t kOperandClassCount = 6;
std::uint16_t OperandClass(const CodeView& view, const FunctionView& function, std::uint32_t x) {
  if (!IsConstantOperand(x)) return 0;
  const ConstantInfo constant = view.Constant(function, x - instructions::kConstantOperandBase);
  if (constant.kind != ConstantKind::Number) return 5;
  switch (static_cast<NumberClass>(constant.detail)) {
    case NumberClass::One: return 1;
    case NumberClass::Two: return 2;
    case NumberClass::Half: return 3;
    case NumberClass::PowerOfTen: return 4;
    default: return 5;
  }
}

// Which of the six arithmetic operators an opcode is, or none (6).
std::uint32_t ArithmeticIndex(std::uint32_t opcode) {
  return IsArithmetic(opcode) ? opcode - instructions::kOpAdd : 6;
}

// How A's value is computed with next: 0 when no arithmetic reads it; else by the reader's operator,
// whether A is its first or second operand, and the class of its other one (`x * k + 0.5`,
// `a / b * 100`, `(i - 1) % n + 1`, `x - x % 1`).
std::uint16_t ReaderAnswer(const CodeView& view, const FunctionView& function, const Flow& use, std::uint32_t a) {
  const std::uint32_t op = ArithmeticIndex(use.opcode);
  if (use.overwritten || op == 6) return 0;
  const std::uint32_t word = function.code[use.pc];
  const bool second = ArgB(word) != a;
  const std::uint32_t other = second ? ArgB(word) : ArgC(word);
  return static_cast<std::uint16_t>(1 + (op * 2 + (second ? 1 : 0)) * kOperandClassCount + OperandClass(view, function, other));
}

// How B's value (or else C's) was computed: 0 when no arithmetic wrote either; else by which
// operand, the writer's operator and the class of the writer's second operand (`(w - tw) / 2`).
std::uint16_t WriterAnswer(const CodeView& view, const FunctionView& function, const Flow& sourceB, const Flow& sourceC) {
  for (const auto& [source, slot] : {std::pair{&sourceB, 0u}, std::pair{&sourceC, 1u}}) {
    const std::uint32_t op = ArithmeticIndex(source->opcode);
    if (op == 6) continue;
    const std::uint32_t c = ArgC(function.code[source->pc]);
    return static_cast<std::uint16_t>(1 + (slot * 6 + op) * kOperandClassCount + OperandClass(view, function, c));
  }
  return 0;
}

// A number C together with what wrote B: 0 when C is not a number; else by the number's class and
// the writer: none known, one of the six operators, a length, a call, a table or anything else.
std::uint16_t ScaleAnswer(const CodeView& view, const FunctionView& function, std::uint32_t c, const Flow& sourceB) {
  using namespace instructions;
  const std::uint16_t number = NumberAnswer(view, function, c);
  if (number == kNumberClassCount) return 0;
  std::uint32_t writer = 9;
  if (sourceB.opcode >= kOpcodeCount) writer = 0;
  else if (IsArithmetic(sourceB.opcode)) writer = 1 + ArithmeticIndex(sourceB.opcode);
  else if (sourceB.opcode == kOpLen) writer = 7;
  else if (sourceB.opcode == kOpCall) writer = 8;
  return static_cast<std::uint16_t>(1 + number * 10 + writer);
}

// What the rows after `pc` do with register `r` until it is written again, as marks: 1 pass it to a
// function that rounds (`math.floor(x / 2)`), 2 to one of text (`string.format`,
// `string.rep`), 4 index a table with it, 8 compare it. A quotient is rounded before it counts or
// indexes; a product of whole numbers is not. The answer is 1 + the marks, or 0 when nothing
// within reach reads it. `use` is the first reader, where the rows start to matter.
std::uint16_t FateAnswer(const CodeView& view, const FunctionView& function, std::uint32_t pc, const Flow& use,
                         std::uint32_t r, const FieldOpcodes& opcodeOf) {
  using namespace instructions;
  if (use.overwritten || use.opcode >= kOpcodeCount) return 0;
  std::uint16_t marks = 0;
  bool read = false;
  const std::uint32_t end = std::min(function.count, pc + kFlowReach + 1);
  for (std::uint32_t at = use.pc; at < end; ++at) {
    const std::uint32_t opcode = OpcodeAt(function, at, opcodeOf);
    if (opcode >= kOpcodeCount) continue;
    const std::uint32_t word = function.code[at];
    if (Reads(opcode, word).Has(r)) {
      read = true;
      switch (opcode) {
        case kOpCall:
        case kOpTailCall: {
          if (ArgA(word) == r) break;
          const ConstantInfo name = NameRead(view, function, SourceOf(function, at, ArgA(word), opcodeOf));
          if (name.kind != ConstantKind::String) break;
          if (name.callee == static_cast<std::uint8_t>(CalleeClass::Rounding)) marks |= 1;
          if (name.callee == static_cast<std::uint8_t>(CalleeClass::Text)) marks |= 2;
          break;
        }
        case kOpGetTable:
          if (ArgC(word) == r) marks |= 4;
          break;
        case kOpSetTable:
          if (ArgB(word) == r) marks |= 4;
          break;
        case kOpEq:
        case kOpLt:
        case kOpLe: marks |= 8; break;
        default: break;
      }
    }
    if (Writes(opcode, word).Has(r)) break;
  }
  return read ? static_cast<std::uint16_t>(1 + marks) : 0;
}

// The constant a value was read under (a global's or a field's name), or none (kMaxBx + 1). One
// function keeps one constant of each value, so two reads under one name share it.
std::uint32_t NameConstant(const FunctionView& function, const Flow& loaded) {
  using namespace instructions;
  if (loaded.opcode >= kOpcodeCount) return kMaxBx + 1;
  const std::uint32_t word = function.code[loaded.pc];
  if (loaded.opcode == kOpGetGlobal) return ArgBx(word);
  if ((loaded.opcode == kOpGetTable || loaded.opcode == kOpSelf) && IsConstantOperand(ArgC(word))) return ArgC(word) - kConstantOperandBase;
  return kMaxBx + 1;
}

// Whether an instruction computes with one value twice: B and C the same register (`d * d`) or read
// under one name by two reads (`v.x * v.x`, `a.w * b.w`) (1, 2); its constant C again as the other
// operand of the arithmetic that reads A (`x / k * k`) or of the one that wrote B (`x * k / k`)
// (3, 4); else 0.
std::uint16_t SameAnswer(const FunctionView& function, std::uint32_t word, const Flow& sourceB, const Flow& sourceC,
                         const Flow& useA) {
  using namespace instructions;
  const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word);
  if (b == c) return 1;
  const std::uint32_t nameB = NameConstant(function, sourceB);
  if (nameB <= kMaxBx && nameB == NameConstant(function, sourceC) && sourceB.pc != sourceC.pc) return 2;
  if (!useA.overwritten && IsArithmetic(useA.opcode)) {
    const std::uint32_t reader = function.code[useA.pc];
    const std::uint32_t other = ArgB(reader) == a ? ArgC(reader) : ArgB(reader);
    if (other == c && (IsConstantOperand(c) || c != a)) return 3;
  }
  if (IsArithmetic(sourceB.opcode) && IsConstantOperand(c) && ArgC(function.code[sourceB.pc]) == c) return 4;
  return 0;
}

// A counter among a comparison's operands: 0 none; B or C (1 or 3) counted up by one, or down
// (2 or 4), by an instruction near it (`i = i + 1`, `n = n - 1`).
std::uint16_t CounterOf(const CodeView& view, const FunctionView& function, std::uint32_t pc, std::uint32_t b, std::uint32_t c,
                        const FieldOpcodes& opcodeOf) {
  using namespace instructions;
  std::uint16_t counter = 0;
  VisitNear(function, pc, opcodeOf, false, [&](std::uint32_t opcode, std::uint32_t word) {
    const std::uint32_t a = ArgA(word);
    if (counter != 0 || (opcode != kOpAdd && opcode != kOpSub)) return;
    if (ArgB(word) != a || !IsConstantOperand(ArgC(word)) || (a != b && a != c)) return;
    const ConstantInfo step = view.Constant(function, ArgC(word) - kConstantOperandBase);
    if (step.kind != ConstantKind::Number || !step.known || (step.value != 1 && step.value != -1)) return;
    const bool up = (opcode == kOpAdd) == (step.value == 1);
    counter = static_cast<std::uint16_t>((a == b ? 1 : 3) + (up ? 0 : 1));
  });
  return counter;
}

// The target of the JMP after `pc`, if the next instruction is one and lands inside the code.
std::optional<std::uint32_t> GuardedTarget(const FunctionView& function, std::uint32_t pc, const FieldOpcodes& opcodeOf) {
  if (pc + 1 >= function.count || OpcodeAt(function, pc + 1, opcodeOf) != instructions::kOpJmp) return std::nullopt;
  const std::int64_t target = static_cast<std::int64_t>(pc) + 2 + ArgSBx(function.code[pc + 1]);
  if (target < 0 || target > function.count) return std::nullopt;
  return static_cast<std::uint32_t>(target);
}

// The block a test guards, by where the JMP after it lands: 0 back (`repeat ... until`), 1 just
// after a JMP back to the test or before it (a `while` loop's head), 2 just after a JMP on (an
// `if` with an `else`), 3 elsewhere; with the counter among B and C.
std::uint16_t LoopAnswer(const CodeView& view, const FunctionView& function, std::uint32_t pc, std::uint32_t target,
                         const FieldOpcodes& opcodeOf) {
  const std::uint32_t word = function.code[pc];
  std::uint32_t shape = 3;
  if (target <= pc) {
    shape = 0;
  } else if (target - 1 > pc + 1 && OpcodeAt(function, target - 1, opcodeOf) == instructions::kOpJmp) {
    shape = ArgSBx(function.code[target - 1]) < 0 && static_cast<std::int64_t>(target) + ArgSBx(function.code[target - 1]) <= pc ? 1 : 2;
  }
  return static_cast<std::uint16_t>(1 + shape * 5 + CounterOf(view, function, pc, ArgB(word), ArgC(word), opcodeOf));
}

// What a compared operand holds, as two marks: 1 a whole number (a constant one, or a register
// that indexes a table, is a length, is counted by one or loaded with a whole constant near the
// comparison), 2 a fraction (a constant one, or a register divided, raised or computed with a
// fraction, or loaded with one).
std::uint16_t WholeMarks(const CodeView& view, const FunctionView& function, std::uint32_t pc, std::uint32_t x,
                         const FieldOpcodes& opcodeOf) {
  using namespace instructions;
  const auto numberMark = [&](std::uint32_t k) -> std::uint16_t {
    const ConstantInfo constant = view.Constant(function, k);
    if (constant.kind != ConstantKind::Number) return 0;
    const bool whole = constant.known ? constant.value == std::floor(constant.value) : constant.detail != static_cast<std::uint8_t>(NumberClass::Fraction);
    return whole ? 1 : 2;
  };
  if (IsConstantOperand(x)) return numberMark(x - kConstantOperandBase);
  std::uint16_t marks = 0;
  VisitNear(function, pc, opcodeOf, false, [&](std::uint32_t opcode, std::uint32_t word) {
    const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word);
    if (IsArithmetic(opcode)) {
      if (b != x && c != x && a != x) return;
      if (opcode == kOpDiv || opcode == kOpPow) marks |= 2;
      for (const std::uint32_t operand : {b, c}) {
        if (IsConstantOperand(operand) && numberMark(operand - kConstantOperandBase) == 2) marks |= 2;
      }
      if ((opcode == kOpAdd || opcode == kOpSub) && a == x && b == x && IsConstantOperand(c)) {
        const ConstantInfo step = view.Constant(function, c - kConstantOperandBase);
        if (step.known && (step.value == 1 || step.value == -1)) marks |= 1;
      }
      return;
    }
    switch (opcode) {
      case kOpGetTable:
        if (c == x) marks |= 1;
        break;
      case kOpSetTable:
        if (b == x) marks |= 1;
        break;
      case kOpLen:
        if (a == x) marks |= 1;
        break;
      case kOpLoadK:
        if (a == x) marks |= numberMark(ArgBx(word));
        break;
      default: break;
    }
  });
  return marks;
}

// Which of the first two registers (a function's first two parameters) an operand is read from:
// 0 or 1 itself or a field of it; 2 for neither.
std::uint32_t ParameterOf(const FunctionView& function, std::uint32_t pc, std::uint32_t x, const FieldOpcodes& opcodeOf) {
  if (IsConstantOperand(x)) return 2;
  if (x <= 1) return x;
  const Flow source = SourceOf(function, pc, x, opcodeOf);
  if (source.opcode != instructions::kOpGetTable) return 2;
  const std::uint32_t table = ArgB(function.code[source.pc]);
  return table <= 1 ? table : 2;
}

// A test whose truth is made into a value (JMP over a LOADBOOL of false that skips the LOADBOOL
// of true) and returned, as `function(a, b) return a.rank < b.rank end` orders a sort: 1 returned
// with B and C read from the two first registers, one each; 2 returned otherwise; 3 kept; 4 not
// made into a value, with B and C read so; 5 neither.
std::uint16_t OrderingAnswer(const FunctionView& function, std::uint32_t pc, std::uint32_t target, const FieldOpcodes& opcodeOf) {
  using namespace instructions;
  const std::uint32_t word = function.code[pc];
  const std::uint32_t b = ParameterOf(function, pc, ArgB(word), opcodeOf), c = ParameterOf(function, pc, ArgC(word), opcodeOf);
  const bool apart = b != 2 && c != 2 && b != c;
  const bool made = target == pc + 3 && pc + 3 < function.count && OpcodeAt(function, pc + 2, opcodeOf) == kOpLoadBool &&
                    ArgC(function.code[pc + 2]) != 0;
  if (!made) return apart ? 4 : 5;
  const std::uint32_t r = ArgA(function.code[pc + 2]);
  const Flow use = UseOf(function, pc + 3, r, opcodeOf);
  if (use.overwritten || use.opcode != kOpReturn) return 3;
  return apart ? 1 : 2;
}

}  // namespace

std::array<std::uint16_t, kNeighbourGroupCount> NeighbourAnswers(const CodeView& view, std::uint32_t site,
                                                                const FieldOpcodes& opcodeOf) {
  const FunctionView& function = view.FunctionOf(site);
  const std::uint32_t pc = site - function.firstSite;
  const std::uint32_t word = function.code[pc];
  const auto known = [](std::uint32_t opcode) { return static_cast<std::uint16_t>(opcode < kOpcodeCount ? opcode : kOpcodeCount); };
  std::array<std::uint16_t, kNeighbourGroupCount> answers{};
  answers[kGroupNext - kOwnGroupCount] = pc + 1 < function.count ? known(OpcodeAt(function, pc + 1, opcodeOf)) : kOpcodeCount;
  answers[kGroupPrevious - kOwnGroupCount] = pc > 0 ? known(OpcodeAt(function, pc - 1, opcodeOf)) : kOpcodeCount;
  const Flow sourceB = SourceOf(function, pc, ArgB(word), opcodeOf);
  const Flow sourceC = SourceOf(function, pc, ArgC(word), opcodeOf);
  const Flow useA = UseOf(function, pc, ArgA(word), opcodeOf);
  answers[kGroupSourceB - kOwnGroupCount] = static_cast<std::uint16_t>(sourceB.opcode);
  answers[kGroupSourceC - kOwnGroupCount] = static_cast<std::uint16_t>(sourceC.opcode);
  answers[kGroupUseA - kOwnGroupCount] = static_cast<std::uint16_t>(useA.overwritten ? kOpcodeCount + 1 : useA.opcode);
  answers[kGroupKindB - kOwnGroupCount] = ValueKind(view, function, sourceB);
  answers[kGroupKindC - kOwnGroupCount] = ValueKind(view, function, sourceC);
  answers[kGroupUseKind - kOwnGroupCount] = UseKind(view, function, useA, ArgA(word));
  answers[kGroupCallee - kOwnGroupCount] = CalleeAnswer(view, function, useA, ArgA(word), opcodeOf);
  answers[kGroupNamedB - kOwnGroupCount] = NamedAnswer(view, function, sourceB, opcodeOf);
  answers[kGroupNamedC - kOwnGroupCount] = NamedAnswer(view, function, sourceC, opcodeOf);
  answers[kGroupReader - kOwnGroupCount] = ReaderAnswer(view, function, useA, ArgA(word));
  answers[kGroupWriter - kOwnGroupCount] = WriterAnswer(view, function, sourceB, sourceC);
  answers[kGroupScale - kOwnGroupCount] = ScaleAnswer(view, function, ArgC(word), sourceB);
  answers[kGroupScaleUse - kOwnGroupCount] = static_cast<std::uint16_t>(
      NumberAnswer(view, function, ArgC(word)) * kGroupSizes[kGroupUseKind] + answers[kGroupUseKind - kOwnGroupCount]);
  // Asked of the unary shape only (no C): of the others B's kind is known by their opcode.
  answers[kGroupTypeB - kOwnGroupCount] = ArgC(word) == 0 ? TypeAnswer(view, function, pc, ArgB(word), opcodeOf, false) : 0;
  answers[kGroupTypeA - kOwnGroupCount] = ArgC(word) == 0 ? TypeAnswer(view, function, pc, ArgA(word), opcodeOf, true) : 0;
  answers[kGroupFate - kOwnGroupCount] = FateAnswer(view, function, pc, useA, ArgA(word), opcodeOf);
  answers[kGroupSame - kOwnGroupCount] = SameAnswer(function, word, sourceB, sourceC, useA);
  if (const auto target = GuardedTarget(function, pc, opcodeOf)) {
    answers[kGroupLoop - kOwnGroupCount] = LoopAnswer(view, function, pc, *target, opcodeOf);
    answers[kGroupOrdering - kOwnGroupCount] = OrderingAnswer(function, pc, *target, opcodeOf);
    answers[kGroupWhole - kOwnGroupCount] = static_cast<std::uint16_t>(
        1 + 4 * WholeMarks(view, function, pc, ArgB(word), opcodeOf) + WholeMarks(view, function, pc, ArgC(word), opcodeOf));
  }
  for (std::size_t g = 0; g < kNeighbourGroupCount; ++g) {
    answers[g] = static_cast<std::uint16_t>(answers[g] + kGroupStarts[kOwnGroupCount + g]);
  }
  return answers;
}

std::array<std::uint16_t, kOwnGroupCount> OwnAnswers(const CodeView& view, std::uint32_t site) {
  const FunctionView& function = view.FunctionOf(site);
  const std::uint32_t pc = site - function.firstSite;
  const std::uint32_t word = function.code[pc];
  const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word);
  std::array<std::uint16_t, kOwnGroupCount> answers{};
  answers[kGroupA] = a == 0 ? 0 : a == 1 ? 1 : a < function.maxStack ? 2 : 3;
  answers[kGroupB] = OperandAnswer(view, function, b, a);
  answers[kGroupC] = OperandAnswer(view, function, c, a);
  answers[kGroupBx] = BxAnswer(view, function, ArgBx(word));
  answers[kGroupNumberB] = NumberAnswer(view, function, b);
  answers[kGroupNumberC] = NumberAnswer(view, function, c);
  answers[kGroupJump] = JumpAnswer(function, pc, ArgSBx(word));
  const std::uint16_t place = pc == 0 ? 0 : pc + 2 == function.count ? 1 : 2;
  answers[kGroupPlace] = static_cast<std::uint16_t>(place + (function.main ? 0 : 3));
  answers[kGroupName] = function.nameClass;
  for (std::size_t g = 0; g < kOwnGroupCount; ++g) answers[g] = static_cast<std::uint16_t>(answers[g] + kGroupStarts[g]);
  return answers;
}

HabitCounts CountHabits(std::span<const chunk::Chunk* const> chunks) {
  constexpr double kCap = 30;
  std::vector<std::array<double, kAnswerCount>> weighted(kOpcodeCount);
  FieldOpcodes lua{};
  for (std::uint32_t field = 0; field < kFieldCount; ++field) lua[field] = static_cast<std::uint8_t>(field < kOpcodeCount ? field : kNoOpcode);
  for (const chunk::Chunk* one : chunks) {
    const CodeView view = MakeCodeView(std::span<const chunk::Chunk* const>(&one, 1));
    std::vector<std::array<std::uint32_t, kAnswerCount>> counts(kOpcodeCount);
    std::array<std::uint32_t, kOpcodeCount> sites{};
    for (std::uint32_t site = 0; site < view.SiteCount(); ++site) {
      const std::uint32_t opcode = FieldOf(view.Word(site));
      if (opcode >= kOpcodeCount) continue;
      ++sites[opcode];
      for (const std::uint16_t answer : OwnAnswers(view, site)) ++counts[opcode][answer];
      for (const std::uint16_t answer : NeighbourAnswers(view, site, lua)) ++counts[opcode][answer];
    }
    for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
      const double weight = sites[opcode] > kCap ? kCap / sites[opcode] : 1.0;
      for (std::size_t v = 0; v < kAnswerCount; ++v) weighted[opcode][v] += weight * counts[opcode][v];
    }
  }
  HabitCounts counts{};
  for (std::uint32_t opcode = 0; opcode < kOpcodeCount; ++opcode) {
    for (std::size_t v = 0; v < kAnswerCount; ++v) counts[opcode][v] = static_cast<std::uint32_t>(std::lround(10 * weighted[opcode][v]));
  }
  return counts;
}

const HabitCounts& RealCodeHabits() {
  static const HabitCounts counts = {{
#include "analysis/opmap_habits_table.inc"
  }};
  return counts;
}

}  // namespace veskor::analysis::opmap
