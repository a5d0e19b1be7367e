// Names and text among the string constants. Constant operands are judged where they stand; a
// LOADK's register is followed forward along every path (jumps, tests, loops) until it is written
// again, and each instruction that reads it on the way decides: a key operand makes a name, any
// other read makes text. Scans are bounded per function, so hostile code stays cheap.
#include "analysis/string_uses.h"

#include <algorithm>

#include "analysis/code_fields.h"
#include "instructions/opcodes.h"

namespace veskor::analysis {
namespace {

using chunk::FunctionProto;
using namespace instructions;

constexpr std::uint8_t kNameUse = 1;
constexpr std::uint8_t kTextUse = 2;
// Steps all the scans of one function may take together, per instruction.
constexpr std::uint64_t kStepsPerInstruction = 64;
constexpr std::uint64_t kStepsAtLeast = 1u << 20;
// How many MOVEs deep a value is followed into the registers it is copied to.
constexpr unsigned kMaxCopies = 4;

bool IsConstantOperand(std::uint32_t rk) { return rk >= static_cast<std::uint32_t>(kConstantOperandBase); }

bool IsArithmeticOrComparison(std::uint32_t op) { return (op >= kOpAdd && op <= kOpPow) || (op >= kOpEq && op <= kOpLe); }

// What the B and C operands make of the value they name (a register, or a constant where the
// operand may be one): a key is a name, a table, an operand or a tested value is text.
std::uint8_t UseOfB(std::uint32_t op) {
  if (op == kOpSetTable) return kNameUse;
  const bool value = op == kOpGetTable || op == kOpSelf || op == kOpUnm || op == kOpNot || op == kOpLen ||
                     op == kOpTestSet || IsArithmeticOrComparison(op);
  return value ? kTextUse : 0;
}
std::uint8_t UseOfC(std::uint32_t op) {
  if (op == kOpGetTable || op == kOpSelf) return kNameUse;
  return op == kOpSetTable || IsArithmeticOrComparison(op) ? kTextUse : 0;
}
bool BMayBeConstant(std::uint32_t op) { return op == kOpSetTable || IsArithmeticOrComparison(op); }
bool CMayBeConstant(std::uint32_t op) { return op == kOpGetTable || op == kOpSelf || BMayBeConstant(op); }

// How the instruction reads register `reg`: as a key (name), as a value (text), or not at all.
// MOVE is left to the caller, which follows the copy.
std::uint8_t ReadOf(const Word& w, std::uint32_t reg) {
  if (w.op >= OpcodeTable.size()) return kTextUse;  // an opcode without a row: nothing says what it reads
  std::uint8_t use = (w.b == reg ? UseOfB(w.op) : 0) | (w.c == reg ? UseOfC(w.op) : 0);
  const auto in = [&](std::uint64_t low, std::uint64_t high) { return reg >= low && reg <= high; };
  const std::uint64_t a = w.a;
  switch (w.op) {
    case kOpSetTable:
    case kOpTest:
    case kOpSetGlobal:
    case kOpSetUpval:
      if (w.a == reg) use |= kTextUse;
      break;
    case kOpConcat:
      if (in(w.b, w.c)) use |= kTextUse;
      break;
    case kOpCall:
    case kOpTailCall:
      if (reg >= a && (w.b == 0 || reg < a + w.b)) use |= kTextUse;
      break;
    case kOpReturn:
      if (reg >= a && (w.b == 0 || reg + 1 < a + w.b)) use |= kTextUse;
      break;
    case kOpSetList:
      if (reg >= a && (w.b == 0 || reg <= a + w.b)) use |= kTextUse;
      break;
    case kOpForLoop:
    case kOpForPrep:
    case kOpTForLoop:
      if (in(a, a + 2)) use |= kTextUse;
      break;
    default:
      break;
  }
  return use;
}

class UseFinder {
 public:
  UseFinder(const FunctionProto& proto, const OpcodeMap& map)
      : proto_(proto),
        map_(map),
        count_(CodeCount(proto)),
        constants_(static_cast<std::uint32_t>(std::min<std::size_t>(proto.constantCount, proto.constantTags.size()))),
        budget_(kStepsAtLeast + kStepsPerInstruction * count_),
        uses_(constants_, 0),
        operand_(ClosureOperands(proto, map)),
        seen_(kMaxCopies + 1),
        work_(kMaxCopies + 1) {}

  std::vector<StringUse> Run() {
    for (std::uint32_t pc = 0; pc < count_; ++pc) {
      if (operand_[pc]) continue;
      const Word w = Fields(proto_.code[pc], map_);
      switch (w.op) {
        case kOpGetGlobal:
        case kOpSetGlobal:
          Mark(w.bx, kNameUse);
          break;
        case kOpLoadK:
          if (IsString(w.bx) && (uses_[w.bx] & kTextUse) == 0) Mark(w.bx, Follow(w.a, pc + 1, 0));
          break;
        default:
          if (BMayBeConstant(w.op)) MarkOperand(w.b, UseOfB(w.op));
          if (CMayBeConstant(w.op)) MarkOperand(w.c, UseOfC(w.op));
      }
    }
    std::vector<StringUse> result(constants_, StringUse::Unused);
    for (std::uint32_t k = 0; k < constants_; ++k) {
      if (!IsString(k)) continue;
      result[k] = (uses_[k] & kTextUse) != 0 ? StringUse::Text : (uses_[k] & kNameUse) != 0 ? StringUse::Name : StringUse::Unused;
    }
    return result;
  }

 private:
  bool IsString(std::uint32_t k) const { return k < constants_ && proto_.constantTags[k] == chunk::kTagString; }

  void Mark(std::uint32_t k, std::uint8_t use) {
    if (k < constants_) uses_[k] |= use;
  }
  void MarkOperand(std::uint32_t rk, std::uint8_t use) {
    if (IsConstantOperand(rk)) Mark(rk - kConstantOperandBase, use);
  }

  // Where control can go after the instruction at `pc`.
  template <typename Push>
  static void Successors(const Word& w, std::uint32_t pc, Push push) {
    const std::int64_t next = std::int64_t{pc} + 1;
    switch (w.op) {
      case kOpJmp:
      case kOpForPrep:
        push(next + w.sbx);
        break;
      case kOpForLoop:
        push(next + w.sbx);
        push(next);
        break;
      case kOpEq:
      case kOpLt:
      case kOpLe:
      case kOpTest:
      case kOpTestSet:
      case kOpTForLoop:
        push(next);
        push(next + 1);
        break;
      case kOpLoadBool:
        push(w.c != 0 ? next + 1 : next);
        break;
      case kOpSetList:
        push(w.c == 0 ? next + 1 : next);  // C 0: the next word is the block number
        break;
      case kOpReturn:
      case kOpTailCall:
        break;
      default:
        push(next);
    }
  }

  // What the instructions reached from `start` do with the value in `reg`.
  std::uint8_t Follow(std::uint32_t reg, std::uint32_t start, unsigned copies) {
    if (copies > kMaxCopies) return kTextUse;
    std::vector<std::uint32_t>& seen = seen_[copies];
    if (seen.empty()) seen.assign(count_, 0);
    const std::uint32_t scan = ++scan_;
    std::vector<std::uint32_t>& work = work_[copies];  // kept between scans: most end in a step or two
    work.assign(1, start);
    std::uint8_t found = 0;
    const auto push = [&](std::int64_t pc) {
      if (pc >= 0 && pc < count_ && seen[static_cast<std::size_t>(pc)] != scan) work.push_back(static_cast<std::uint32_t>(pc));
    };
    while (!work.empty()) {
      const std::uint32_t pc = work.back();
      work.pop_back();
      if (seen[pc] == scan) continue;
      seen[pc] = scan;
      if (budget_ == 0) return kTextUse;
      --budget_;
      const Word w = Fields(proto_.code[pc], map_);
      if (operand_[pc]) {
        if (w.op == kOpMove && w.b == reg) return kTextUse;  // captured as the child's upvalue
        push(std::int64_t{pc} + 1);
        continue;
      }
      if (w.op == kOpMove && w.b == reg && w.a != reg) found |= Follow(w.a, pc + 1, copies + 1);
      found |= ReadOf(w, reg);
      if ((found & kTextUse) != 0) return found;  // nothing further changes the answer
      if (Writes(w, reg)) continue;
      Successors(w, pc, push);
    }
    return found;
  }

  const FunctionProto& proto_;
  const OpcodeMap& map_;
  std::uint32_t count_;
  std::uint32_t constants_;
  std::uint64_t budget_;
  std::vector<std::uint8_t> uses_;
  std::vector<bool> operand_;
  // Per depth of copies, the scan that last reached each instruction.
  std::vector<std::vector<std::uint32_t>> seen_;
  std::vector<std::vector<std::uint32_t>> work_;  // per depth of copies, the instructions still to visit
  std::uint32_t scan_ = 0;
};

}  // namespace

std::vector<StringUse> FindStringUses(const FunctionProto& proto, const OpcodeMap& map) { return UseFinder(proto, map).Run(); }

}  // namespace veskor::analysis
