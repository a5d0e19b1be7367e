// The compiler's rules for single words and whole fields.
#include "analysis/opmap_rules.h"

#include <cmath>
#include <vector>

namespace veskor::analysis::opmap {
namespace {

// Whether the compiler works out `x op y` itself when both are number literals: it does, unless
// the divisor is zero or the result is not a number, and only then writes the instruction.
bool CompilerFolds(std::uint32_t opcode, double x, double y) {
  using namespace instructions;
  double result = 0;
  switch (opcode) {
    case kOpAdd: result = x + y; break;
    case kOpSub: result = x - y; break;
    case kOpMul: result = x * y; break;
    case kOpDiv:
      if (y == 0) return false;
      result = x / y;
      break;
    case kOpMod:
      if (y == 0) return false;
      result = x - std::floor(x / y) * y;
      break;
    case kOpPow: result = std::pow(x, y); break;
    default: return false;
  }
  return !std::isnan(result);
}

// Whether the arithmetic of `opcode` on B and C is one the compiler would have folded: both number
// constants whose result it works out.
bool FoldedAway(const CodeView& view, const FunctionView& function, std::uint32_t opcode, std::uint32_t b, std::uint32_t c) {
  if (!IsConstantOperand(b) || !IsConstantOperand(c)) return false;
  const ConstantInfo x = view.Constant(function, b - instructions::kConstantOperandBase);
  const ConstantInfo y = view.Constant(function, c - instructions::kConstantOperandBase);
  return x.kind == ConstantKind::Number && y.kind == ConstantKind::Number && x.known && y.known &&
         CompilerFolds(opcode, x.value, y.value);
}

// The opcode's bit in a set of opcodes, when `yes`.
constexpr std::uint64_t Bit(std::uint32_t opcode, bool yes) { return std::uint64_t{yes} << opcode; }

}  // namespace

std::uint64_t OpcodesFittingAlone(const CodeView& view, std::uint32_t site) {
  using namespace instructions;
  // The tests are comparisons joined with & rather than &&, so that a word costs few branches;
  // only what reads further (a constant, a child, the blocks) waits for the tests before it.
  const FunctionView& function = view.FunctionOf(site);
  const std::uint32_t pc = site - function.firstSite;
  const std::uint32_t word = view.Word(site);
  const std::uint32_t a = ArgA(word), b = ArgB(word), c = ArgC(word), bx = ArgBx(word);
  const std::int64_t sbx = ArgSBx(word);
  const std::uint32_t stack = function.maxStack;
  const auto reg = [&](std::uint32_t r) { return r < stack; };
  const auto rk = [&](std::uint32_t x) {
    return IsConstantOperand(x) ? x - kConstantOperandBase < function.constantCount : x < stack;
  };
  const auto inCode = [&](std::int64_t target) { return (target >= 0) & (target < function.count); };
  const bool hasNext = pc + 1 < function.count;
  // The operands most opcodes share, read once.
  const bool regA = reg(a), regB = reg(b), rkB = rk(b), rkC = rk(c), cZero = c == 0;
  std::uint64_t fits = 0;
  // MOVE and the unary operators: two registers.
  const bool registers = regA & regB & cZero;
  fits |= Bit(kOpMove, registers) | Bit(kOpUnm, registers) | Bit(kOpNot, registers) | Bit(kOpLen, registers);
  fits |= Bit(kOpLoadK, regA & (bx < function.constantCount));
  // A LOADBOOL that skips the next word loads false: the pair that makes a comparison a value.
  fits |= Bit(kOpLoadBool, regA & (b <= 1) & (c <= 1) & (cZero | ((b == 0) & (pc > 0) & (pc + 2 < function.count))));
  fits |= Bit(kOpLoadNil, regA & regB & (a <= b) & cZero);
  const bool upvalue = regA & (b < function.upvalues) & cZero;
  fits |= Bit(kOpGetUpval, upvalue) | Bit(kOpSetUpval, upvalue);
  if (regA) {
    const ConstantInfo name = view.Constant(function, bx);
    const bool global = (name.kind == ConstantKind::String) & (name.detail != static_cast<std::uint8_t>(StringClass::Text));
    fits |= Bit(kOpGetGlobal, global) | Bit(kOpSetGlobal, global);
  }
  fits |= Bit(kOpGetTable, regA & regB & rkC);
  fits |= Bit(kOpSetTable, regA & rkB & rkC);
  // B and C are table sizes as "floating point bytes": at most 239 for any size that fits 32 bits.
  fits |= Bit(kOpNewTable, regA & (b <= 239) & (c <= 239));
  // The key is the method's name, a string constant unless the constants are too many for RK.
  fits |= Bit(kOpSelf, (a + 1 < stack) & regB & rkC &&
                   (!IsConstantOperand(c) || view.Constant(function, c - kConstantOperandBase).kind == ConstantKind::String));
  if (regA & rkB & rkC) {
    for (std::uint32_t opcode = kOpAdd; opcode <= kOpPow; ++opcode) fits |= Bit(opcode, !FoldedAway(view, function, opcode, b, c));
  }
  fits |= Bit(kOpConcat, regA & (b < c) & reg(c));
  fits |= Bit(kOpJmp, (a == 0) & inCode(pc + 1 + sbx));
  const bool comparison = (a <= 1) & rkB & rkC & hasNext;
  fits |= Bit(kOpEq, comparison) | Bit(kOpLt, comparison) | Bit(kOpLe, comparison);
  fits |= Bit(kOpTest, regA & (b == 0) & (c <= 1) & hasNext);
  fits |= Bit(kOpTestSet, regA & regB & (a != b) & (c <= 1) & hasNext);
  const bool arguments = regA & ((b == 0) | (a + b - 1 < stack));
  fits |= Bit(kOpCall, arguments & ((c <= 1) | (a + c - 2 < stack)));
  fits |= Bit(kOpTailCall, arguments & cZero & hasNext);
  fits |= Bit(kOpReturn, regA & ((b <= 1) | (a + b - 2 < stack)) & cZero);
  fits |= Bit(kOpForLoop, (a + 3 < stack) & (sbx < 0) & inCode(pc + 1 + sbx));
  fits |= Bit(kOpForPrep, (a + 3 < stack) & (sbx >= 0) & inCode(pc + 1 + sbx));
  fits |= Bit(kOpTForLoop, (a + 2 + c < stack) & (b == 0) & (c >= 1) & hasNext);
  fits |= Bit(kOpSetList, regA & (b <= kFieldsPerFlush) & ((b == 0) | (a + b < stack)) &&
                      (!cZero || (hasNext && view.FollowsLastBlock(site))));
  fits |= Bit(kOpClose, regA & (b == 0) & cZero);
  fits |= Bit(kOpClosure, regA & (bx < function.childCount) && pc + view.ChildUpvalues(function, bx) < function.count);
  fits |= Bit(kOpVararg, function.vararg & regA & cZero & ((b <= 1) | (a + b - 2 < stack)));
  return fits;
}

bool FitsAlone(const CodeView& view, std::uint32_t site, std::uint32_t opcode) {
  return opcode < kOpcodeCount && ((OpcodesFittingAlone(view, site) >> opcode) & 1) != 0;
}

void NameFunctions(CodeView& view) {
  using namespace instructions;
  std::uint32_t closures = kFieldCount;
  for (std::uint32_t field = 0; field < kFieldCount; ++field) {
    if (view.sitesOf[field].empty() || !FieldFits(view, field, kOpClosure)) continue;
    if (closures != kFieldCount) return;  // more than one: nothing is plain
    closures = field;
  }
  if (closures == kFieldCount) return;
  std::vector<std::uint32_t> childFunction(view.childUpvalues.size(), 0);
  for (std::uint32_t index = 0; index < view.functions.size(); ++index) {
    const FunctionView& function = view.functions[index];
    if (!function.main) childFunction[view.functions[function.parent].firstChild + function.childIndex] = index;
  }
  for (const std::uint32_t site : view.sitesOf[closures]) {
    const FunctionView& parent = view.FunctionOf(site);
    const std::uint32_t pc = site - parent.firstSite;
    const std::uint32_t word = parent.code[pc];
    const std::uint32_t child = ArgBx(word);
    if (child >= parent.childCount) continue;
    const std::uint32_t after = pc + 1 + view.ChildUpvalues(parent, child);
    if (after >= parent.count) continue;
    // The word that stores the new function: SETTABLE t "name" f, or SETGLOBAL f "name".
    const std::uint32_t next = parent.code[after];
    std::uint8_t name = kNoOperatorName;
    if (ArgC(next) == ArgA(word) && IsConstantOperand(ArgB(next))) {
      name = view.Constant(parent, ArgB(next) - kConstantOperandBase).operatorName;
    } else if (ArgA(next) == ArgA(word)) {
      name = view.Constant(parent, ArgBx(next)).operatorName;
    }
    view.functions[childFunction[parent.firstChild + child]].nameClass = name;
  }
}

bool FieldFits(const CodeView& view, std::uint32_t field, std::uint32_t opcode) {
  using namespace instructions;
  if (view.lastField != kFieldCount && (field == view.lastField) != (opcode == kOpReturn)) return false;
  if (opcode != kOpClosure) return true;
  // Each function's CLOSUREs name its children 0, 1, 2, ... in order, every child once.
  const std::vector<std::uint32_t>& sites = view.sitesOf[field];
  std::size_t next = 0;
  for (std::uint32_t index = 0; index < view.functions.size(); ++index) {
    const FunctionView& function = view.functions[index];
    for (std::uint32_t child = 0; child < function.childCount; ++child, ++next) {
      if (next == sites.size() || view.functionOf[sites[next]] != index || ArgBx(view.Word(sites[next])) != child) return false;
    }
    if (next < sites.size() && view.functionOf[sites[next]] == index) return false;
  }
  return next == sites.size();
}

}  // namespace veskor::analysis::opmap
