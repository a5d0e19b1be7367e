// Conditions: the compiler's jump lists read back into and/or/not. Each test and its JMP is a
// node that jumps to a target when its value is true or false; a node's operands are computed
// by the code just before it (its segment). Where every jump lands decides the tree: the left
// operand of an `and` jumps to the false exit and falls into the right one, an `or`'s left
// operand jumps to the true exit. A value (`x = a and b or c`) is the same tree over a last
// operand whose value the register receives, with the LOADBOOL pair where a comparison gives it.
#include <algorithm>

#include "decompile/builder.h"

namespace veskor::decompile {

using namespace instructions;

namespace {

bool IsLoadBoolPair(const FunctionCode& code, std::uint32_t pc) {
  if (pc + 1 >= code.size() || code.IsOperandWord(pc) || code.IsOperandWord(pc + 1)) return false;
  const Instruction first = code.at(pc), second = code.at(pc + 1);
  return first.op == kOpLoadBool && first.b == 0 && first.c == 1 && second.op == kOpLoadBool &&
         second.b == 1 && second.c == 0 && first.a == second.a;
}

// Whether the instruction at pc takes `reg` as an operand: what a value's code goes on with.
bool ReadsRegister(const FunctionCode& code, std::uint32_t pc, std::uint32_t reg) {
  if (pc >= code.size() || code.IsOperandWord(pc)) return false;
  const Instruction in = code.at(pc);
  const auto rk = [&](std::uint32_t operand) { return !IsConstantOperand(operand) && operand == reg; };
  switch (in.op) {
    case kOpMove: case kOpUnm: case kOpNot: case kOpLen: case kOpSelf: return in.b == reg;
    case kOpGetTable: return in.b == reg || rk(in.c);
    case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpPow: case kOpEq: case kOpLt: case kOpLe:
      return rk(in.b) || rk(in.c);
    case kOpConcat: return reg >= in.b && reg <= in.c;
    case kOpSetTable: return in.a == reg || rk(in.b) || rk(in.c);
    case kOpSetGlobal: case kOpSetUpval: return in.a == reg;
    default: return false;
  }
}

}  // namespace

bool FunctionBuilder::MakeNode(std::uint32_t testPc, std::uint32_t segStart, CondNode& node) {
  const Instruction in = code_.at(testPc);
  node.segStart = segStart;
  node.jumpPc = testPc + 1;
  node.target = code_.JumpTarget(testPc + 1);
  switch (in.op) {
    case kOpEq: case kOpLt: case kOpLe: {
      // A comparison written with > or >= evaluates its operands the other way round.
      const bool bTemp = !IsConstantOperand(in.b) && IsTemp(in.b);
      const bool cTemp = !IsConstantOperand(in.c) && IsTemp(in.c);
      const bool swapped = in.op != kOpEq && ((bTemp && cTemp && in.b > in.c) ||
                                              (IsConstantOperand(in.b) && !IsConstantOperand(in.c)));
      ExprId left = kNone, right = kNone;
      if (!OperandPair(in.b, in.c, testPc, left, right)) return false;
      Expr compare;
      compare.kind = ExprKind::Compare;
      if (in.op == kOpEq) {
        compare.op = static_cast<std::uint8_t>(CompareOp::Eq);
      } else if (in.op == kOpLt) {
        compare.op = static_cast<std::uint8_t>(swapped ? CompareOp::Gt : CompareOp::Lt);
      } else {
        compare.op = static_cast<std::uint8_t>(swapped ? CompareOp::Ge : CompareOp::Le);
      }
      compare.a = swapped ? right : left;
      compare.b = swapped ? left : right;
      node.expr = ast_.Add(compare);
      node.jumpWhen = in.a != 0;
      return true;
    }
    case kOpTest:
      node.isTest = true;
      node.valueReg = in.a;
      node.jumpWhen = in.c != 0;
      node.expr = Operand(in.a, testPc);
      return node.expr != kNone;
    case kOpTestSet:
      // A value tested into the register above its own was a local's (a temporary is tested
      // where it is).
      if (!useDebugLocals_ && IsTemp(in.b) && in.a > in.b && !CommitLocals(in.b, testPc)) return false;
      node.isTest = true;
      node.valueReg = in.a;
      node.carriesValue = true;
      node.jumpWhen = in.c != 0;
      node.expr = Operand(in.b, testPc);
      return node.expr != kNone;
    default:
      return false;
  }
}

ExprId FunctionBuilder::Leaf(const CondNode& node, bool jumpIsTrue) {
  // The node's expression holds when the jump goes to the true exit.
  const bool holdsWhenTested = jumpIsTrue == node.jumpWhen;
  if (holdsWhenTested && strictValue_ && node.isTest && !node.carriesValue &&
      (node.exit == kTrueExit || node.exit == kFalseExit)) {
    return kNone;
  }
  if (holdsWhenTested) return node.expr;
  if (node.carriesValue) return kNone;
  const Expr& tested = ast_.expr(node.expr);
  if (tested.kind == ExprKind::Compare && (tested.op == static_cast<std::uint8_t>(CompareOp::Eq) ||
                                           tested.op == static_cast<std::uint8_t>(CompareOp::Ne))) {
    Expr flipped = tested;
    flipped.op = static_cast<std::uint8_t>(tested.op == static_cast<std::uint8_t>(CompareOp::Eq) ? CompareOp::Ne : CompareOp::Eq);
    return ast_.Add(flipped);
  }
  Expr negated;
  negated.kind = ExprKind::Unary;
  negated.op = kOpNot;
  negated.a = node.expr;
  return ast_.Add(negated);
}

template <typename BuildRight>
ExprId FunctionBuilder::JoinAt(std::span<CondNode> nodes, std::size_t i, std::size_t m, std::uint32_t middle, std::uint32_t t,
                               std::uint32_t f, BuildRight buildRight) {
  // Split after node m: the left operand of an `and` jumps to the false exit, an `or`'s to the
  // true one, and both fall into the right operand, which starts at `middle`.
  const bool isAnd = nodes[m].exit == f, isOr = nodes[m].exit == t;
  if (!isAnd && !isOr) return kNone;
  const Ast::Mark mark = ast_.Position();
  const ExprId left = isAnd ? BuildTree(nodes, i, m, middle, f) : BuildTree(nodes, i, m, t, middle);
  const ExprId right = left == kNone ? kNone : buildRight();
  if (right == kNone) {
    ast_.Truncate(mark);
    return kNone;
  }
  Expr joined;
  joined.kind = isAnd ? ExprKind::And : ExprKind::Or;
  joined.a = left;
  joined.b = right;
  return ast_.Add(joined);
}

ExprId FunctionBuilder::BuildTree(std::span<CondNode> nodes, std::size_t i, std::size_t j, std::uint32_t t, std::uint32_t f) {
  if (++treeSteps_ > 200000) return kNone;
  if (i == j) {
    if (nodes[i].exit == t) return Leaf(nodes[i], true);
    if (nodes[i].exit == f) return Leaf(nodes[i], false);
    return kNone;
  }
  for (std::size_t m = j; m-- > i;) {
    const ExprId joined = JoinAt(nodes, i, m, nodes[m + 1].segStart, t, f, [&] { return BuildTree(nodes, m + 1, j, t, f); });
    if (joined != kNone) return joined;
  }
  return kNone;
}

ExprId FunctionBuilder::BuildValueTree(std::span<CondNode> nodes, std::size_t i, ExprId value, std::uint32_t valueStart) {
  if (i == nodes.size()) return value;
  for (std::size_t m = nodes.size(); m-- > i;) {
    const std::uint32_t middle = m + 1 < nodes.size() ? nodes[m + 1].segStart : valueStart;
    const ExprId joined = JoinAt(nodes, i, m, middle, kTrueExit, kFalseExit, [&] { return BuildValueTree(nodes, m + 1, value, valueStart); });
    if (joined != kNone) return joined;
  }
  return kNone;
}

bool FunctionBuilder::EvalSegment(std::uint32_t& pc, std::uint32_t stop, std::uint32_t& testPc) {
  // Expression code only: no statement, no local starting, no loop entered.
  const std::uint32_t base = top_;
  const std::uint32_t outerBase = segmentBase_;
  segmentBase_ = base;
  ++exprOnly_;
  bool found = false, broken = false;
  while (Ok() && pc < code_.size() && pc != stop) {
    // The value of the last operand goes to its local with the segment's last instruction.
    if (captured_ != kNone) {
      broken = true;
      break;
    }
    if (pc != loopHead_ && code_.IsLoopTarget(pc)) break;
    if (useDebugLocals_) {
      std::size_t next = nextDebugLocal_;
      while (next < debugLocals_.size() && debugLocals_[next].handled) ++next;
      if (next < debugLocals_.size() && debugLocals_[next].startPc <= pc) break;
    }
    if (code_.IsConditionalJump(pc)) {
      // A test whose operands leave nothing above the segment's start ends the segment; one
      // that leaves a value below it is a value of its own, an operand of what follows.
      const bool inner = std::find(innerValueTests_.begin(), innerValueTests_.end(), pc) != innerValueTests_.end();
      if (TestLeavesBase(pc, base) && !inner) {
        // A TEST whose jump lands where the code reads the tested register still holding its
        // value is a value's `and`/`or`, `(a or {}).x`: a condition has freed that register.
        const Instruction test = code_.at(pc);
        const std::uint32_t target = code_.JumpTarget(pc + 1);
        if (useDebugLocals_ && exprOnly_ == conditionLevel_ && test.op == kOpTest && IsTemp(test.a) && target != kNoPc && target > pc + 2 &&
            WritesRegisterAt(target - 1, test.a) && ReadsRegister(code_, target, test.a)) {
          if (TryValueConditional(pc)) continue;
          if (!Ok()) break;
        }
        testPc = pc;
        found = true;
        break;
      }
      if (!TryValueConditional(pc)) break;
      continue;
    }
    const std::size_t stores = stores_.size();
    const Step step = Exec(pc);
    if (step != Step::Next || stores_.size() != stores || speculationFailed_) {
      broken = true;
      break;
    }
  }
  --exprOnly_;
  segmentBase_ = outerBase;
  const bool failed = speculationFailed_ || broken;
  if (exprOnly_ == 0) speculationFailed_ = false;
  return Ok() && !failed && (found || pc == stop);
}

bool FunctionBuilder::TestLeavesBase(std::uint32_t pc, std::uint32_t base) const {
  const Instruction in = code_.at(pc);
  std::uint32_t lowest = top_;
  const auto consider = [&](std::uint32_t operand) {
    if (!IsConstantOperand(operand) && operand >= nactvar_ && operand < top_) lowest = std::min(lowest, operand);
  };
  switch (in.op) {
    case kOpEq: case kOpLt: case kOpLe: consider(in.b); consider(in.c); break;
    case kOpTest: consider(in.a); break;
    case kOpTestSet: consider(in.b); break;
    default: break;
  }
  return lowest <= base || top_ <= base;
}

std::size_t FunctionBuilder::InnerValueStart(std::span<const CondNode> nodes, std::uint32_t final) {
  // The earliest test after which no jump leaves for the whole value's end.
  std::size_t first = nodes.size();
  while (first > 1 && nodes[first - 1].target < final && nodes[first - 1].target > nodes[first - 1].jumpPc) --first;
  while (first < nodes.size() && !nodes[first].isTest) ++first;
  return first;
}

bool FunctionBuilder::RetryWithInnerValue(std::uint32_t& pc, std::uint32_t segStart, const Snapshot& snapshot, std::uint32_t testPc) {
  Restore(snapshot);
  innerValueTests_.push_back(testPc);
  std::uint32_t again = pc;
  const bool read = TryValueConditional(again, segStart);
  innerValueTests_.pop_back();
  if (read) pc = again;
  return read;
}

bool FunctionBuilder::TryValueConditional(std::uint32_t& pc, std::uint32_t segStart) {
  if (!CommitForcedLocals(pc)) return false;
  const Snapshot snapshot = Save();
  const auto fail = [&]() {
    if (Ok()) Restore(snapshot);
    return false;
  };
  std::vector<CondNode> nodes(1);
  if (!MakeNode(pc, segStart, nodes[0])) return fail();
  const std::uint32_t base = top_;
  std::uint32_t farthest = nodes[0].target;
  if (farthest == kNoPc || farthest <= nodes[0].jumpPc) return fail();
  std::uint32_t reg = kNone;
  std::uint32_t final = kNoPc, falsePc = kNoPc, truePc = kNoPc;
  ExprId value = kNone;
  std::uint32_t valueStart = kNoPc;
  std::uint32_t cur = nodes[0].jumpPc + 1;
  for (;;) {
    // The farthest jump lands on the pair's false load, its true load, or after both.
    if (IsLoadBoolPair(code_, farthest)) {
      falsePc = farthest;
    } else if (farthest > 0 && IsLoadBoolPair(code_, farthest - 1)) {
      falsePc = farthest - 1;
    } else if (farthest > 1 && IsLoadBoolPair(code_, farthest - 2)) {
      falsePc = farthest - 2;
    } else {
      falsePc = kNoPc;
    }
    if (falsePc != kNoPc) {
      truePc = falsePc + 1;
      final = falsePc + 2;
    } else {
      final = farthest;
    }
    // Where the last operand's code ends: before the pair (and the JMP over it), or at the end.
    std::uint32_t valueEnd = final;
    if (falsePc != kNoPc) {
      valueEnd = falsePc;
      if (falsePc > cur && code_.OpAt(falsePc - 1) == kOpJmp && code_.JumpTarget(falsePc - 1) == final) valueEnd = falsePc - 1;
    }
    // The register the value goes to: the pair's, or a value-carrying test's.
    reg = falsePc != kNoPc ? code_.at(falsePc).a : kNone;
    for (const CondNode& node : nodes) {
      if (reg == kNone && node.target == final && node.valueReg != kNone) reg = node.valueReg;
    }
    if (cur == falsePc) break;  // the last operand was a comparison
    if (cur > valueEnd) return fail();
    if (cur == valueEnd) {
      // No code for the last operand: it is the local the value goes to. A lone TEST of that
      // local is `if a then end` as well as `a = a and a`: the first reads as what it is.
      if (reg == kNone || reg >= nactvar_) return fail();
      if (nodes.size() == 1 && code_.OpAt(nodes[0].jumpPc - 1) == kOpTest && nodes[0].valueReg == reg) return fail();
      value = LocalRef(reg);
      valueStart = cur;
      if (valueEnd != final) cur = valueEnd + 1;
      break;
    }
    std::uint32_t start = cur, testPc = kNoPc;
    const std::uint32_t saveCapture = captureReg_, saveJoin = joinReg_;
    captureReg_ = reg != kNone && reg < base ? reg : kNone;
    joinReg_ = reg;
    captured_ = kNone;
    const std::uint32_t topBefore = top_;
    neededLocal_ = {kNone, kNoPc};
    const bool segment = EvalSegment(cur, valueEnd, testPc);
    captureReg_ = saveCapture;
    joinReg_ = saveJoin;
    // The captured value is this operand's: the next piece of code starts without one.
    const ExprId captured = captured_;
    captured_ = kNone;
    if (!segment) {
      // The code after a test that jumps into it, `a or (b or c) + 1`: that test is a value of
      // its own inside the last operand, read again as such.
      const std::size_t first = InnerValueStart(nodes, final);
      if (first < nodes.size() && nodes.back().target > start && innerValueTests_.size() < 16 && Ok() &&
          std::find(innerValueTests_.begin(), innerValueTests_.end(), nodes[first].jumpPc - 1) == innerValueTests_.end()) {
        return RetryWithInnerValue(pc, segStart, snapshot, nodes[first].jumpPc - 1);
      }
      // An operand's code that needs the registers below the value's: they held locals.
      if (reg != kNone && reg > base && reg >= topBefore && Ok() && LearnLocalsBelowValue(base, reg, nodes[0].jumpPc - 1)) return false;
      if (LearnNeededLocal(base)) return false;
      return fail();
    }
    if (testPc != kNoPc) {
      nodes.emplace_back();
      if (!MakeNode(testPc, start, nodes.back())) return fail();
      if (nodes.back().target == kNoPc || nodes.back().target <= nodes.back().jumpPc) return fail();
      farthest = std::max(farthest, nodes.back().target);
      cur = nodes.back().jumpPc + 1;
      continue;
    }
    // The last operand: its value is in the register the whole value goes to.
    valueStart = start;
    if (captured != kNone) {
      value = captured;
    } else if (top_ == topBefore + 1 && IsTemp(topBefore) && slots_[topBefore].kind == SlotKind::Temp && !slots_[topBefore].open) {
      if (reg != topBefore) return fail();
      value = FinishValue(topBefore);
      Free(topBefore);
    } else {
      return fail();
    }
    if (valueEnd != final && valueEnd != falsePc) cur = valueEnd + 1;
    break;
  }
  if (reg == kNone) return fail();
  // Every jump goes to an exit or to the start of a later operand.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    CondNode& node = nodes[i];
    if (node.target == final) {
      const bool carries = node.carriesValue ? node.valueReg == reg : (code_.OpAt(node.jumpPc - 1) == kOpTest && node.valueReg == reg);
      if (!carries) return fail();
      node.carriesValue = true;
      node.exit = node.jumpWhen ? kTrueExit : kFalseExit;
    } else if (node.target == truePc) {
      node.exit = kTrueExit;
    } else if (node.target == falsePc) {
      node.exit = kFalseExit;
    } else {
      bool internal = node.target == valueStart;
      for (std::size_t k = i + 1; k < nodes.size() && !internal; ++k) internal = nodes[k].segStart == node.target;
      if (!internal && i > 0 && node.isTest && node.target < final && innerValueTests_.size() < 16 && Ok()) {
        // A test that jumps into the middle of the last operand is a value of its own inside it,
        // `a or (b or c).x`: read again, with that test read as such a value. The value may
        // start at an earlier test that jumps inside it too, `a or #(b and b.y or c)`.
        const std::size_t first = InnerValueStart(nodes, final);
        if (first < i && innerValueTests_.size() < 4 && RetryWithInnerValue(pc, segStart, snapshot, nodes[first].jumpPc - 1)) return true;
        if (!Ok()) return false;
        return RetryWithInnerValue(pc, segStart, snapshot, node.jumpPc - 1);
      }
      if (!internal) return fail();
      node.exit = node.target;
    }
    if (node.carriesValue && node.exit != kTrueExit && node.exit != kFalseExit) return fail();
  }
  treeSteps_ = 0;
  strictValue_ = true;
  ExprId tree = value != kNone ? BuildValueTree(nodes, 0, value, valueStart)
                               : BuildTree(nodes, 0, nodes.size() - 1, kTrueExit, kFalseExit);
  strictValue_ = false;
  const bool carries = std::any_of(nodes.begin(), nodes.end(), [](const CondNode& node) { return node.carriesValue; });
  if (tree == kNone && !carries && (value == kNone || (ast_.expr(value).kind == ExprKind::Unary && ast_.expr(value).op == kOpNot))) {
    // not (...): its jumps swapped their exits and lost their values, and its last operand
    // took the NOT.
    for (CondNode& node : nodes) {
      if (node.exit == kTrueExit || node.exit == kFalseExit) node.exit = node.exit == kTrueExit ? kFalseExit : kTrueExit;
    }
    const ExprId inner = value == kNone ? kNone : ast_.expr(value).a;
    const ExprId negated = inner != kNone ? BuildValueTree(nodes, 0, inner, valueStart)
                                          : BuildTree(nodes, 0, nodes.size() - 1, kTrueExit, kFalseExit);
    if (negated != kNone) {
      Expr unary;
      unary.kind = ExprKind::Unary;
      unary.op = kOpNot;
      unary.a = negated;
      tree = ast_.Add(unary);
    }
  }
  if (tree == kNone) return fail();
  pc = final;
  std::uint32_t def = final - 1;
  while (def > snapshot.top && !WritesRegisterAt(def, reg)) --def;
  if (reg == base) return Push(reg, tree, def) || fail();
  if (reg < nactvar_) return Store(def, LocalRef(reg), kNone, tree, kNone) || fail();
  if (reg > base && reg >= top_ && LearnLocalsBelowValue(base, reg, nodes[0].jumpPc - 1)) return false;
  if (exprOnly_ > 0 || useDebugLocals_) return fail();
  if (!CommitLocals(reg, def)) return fail();
  return Store(def, LocalRef(reg), kNone, tree, kNone) || fail();
}

bool FunctionBuilder::ParseCondition(std::uint32_t testPc, std::uint32_t segStart, Condition& condition, std::size_t maxNodes,
                                     std::uint32_t end) {
  if (!CommitForcedLocals(testPc)) return false;
  std::vector<CondNode> nodes(1);
  if (!MakeNode(testPc, segStart, nodes[0]) || nodes[0].target == kNoPc) return false;
  struct Stop {
    std::size_t count;
    std::uint32_t falseTarget;
    Snapshot state;
  };
  std::vector<Stop> stops;
  const auto onwardOf = [&](std::uint32_t pc) {
    return pc < code_.size() && !code_.IsOperandWord(pc) && code_.OpAt(pc) == kOpJmp ? code_.JumpTarget(pc) : kNoPc;
  };
  for (;;) {
    const std::uint32_t cur = nodes.back().jumpPc + 1;
    // Stopping here: every target is the next pc, a later segment's start, or one false target.
    // A then block that is a JMP (a break) took the jumps to it on to where it goes.
    const std::uint32_t onward = onwardOf(cur);
    std::uint32_t falseTarget = kNoPc;
    bool valid = true, wentOn = false;
    for (std::size_t i = 0; i < nodes.size() && valid; ++i) {
      const std::uint32_t target = nodes[i].target;
      if (target == cur) continue;
      if (target == onward) {
        wentOn = true;
        continue;
      }
      bool internal = false;
      for (std::size_t k = i + 1; k < nodes.size() && !internal; ++k) internal = nodes[k].segStart == target;
      if (internal) continue;
      if (falseTarget == kNoPc) {
        falseTarget = target;
      } else if (target != falseTarget) {
        valid = false;
      }
    }
    // Every jump landing on the next pc: the then block is empty, and the tests an and of them.
    if (valid && falseTarget == kNoPc) {
      falseTarget = cur;
      valid = !wentOn;
    }
    // A condition's last test jumps to its false exit; one that jumps to the next pc while the
    // others leave for elsewhere ends an empty if of its own, `if a then if b then end end`.
    if (valid && nodes.size() > 1 && nodes.back().target == cur && falseTarget != cur) valid = false;
    if (valid) stops.push_back({nodes.size(), falseTarget, Save()});
    if (cur >= code_.size() || cur >= end || code_.IsLoopTarget(cur) || nodes.size() >= maxNodes) break;
    const Snapshot before = Save();
    std::uint32_t pc = cur, next = kNoPc;
    const std::uint32_t outerLevel = conditionLevel_;
    conditionLevel_ = exprOnly_ + 1;
    const bool segment = EvalSegment(pc, kNoPc, next);
    conditionLevel_ = outerLevel;
    // A segment whose value is a local's starts a statement of its own: no condition declares one.
    // A TESTSET leaves its value in a register, `b = f() or b`: no condition's test.
    if (!segment || next == kNoPc || ForcedFrom(before.top) || code_.OpAt(next) == kOpTestSet) {
      if (!Ok()) return false;
      Restore(before);
      break;
    }
    nodes.emplace_back();
    // A later test's operands are the condition's own: one that must be a local's (no condition
    // declares one) ends the condition before its segment.
    ++exprOnly_;
    const bool made = MakeNode(next, cur, nodes.back());
    --exprOnly_;
    const bool needsLocal = speculationFailed_;
    if (exprOnly_ == 0) speculationFailed_ = false;
    if (!made || needsLocal || nodes.back().target == kNoPc) {
      if (!Ok()) return false;
      nodes.pop_back();
      Restore(before);
      break;
    }
  }
  while (!stops.empty()) {
    const Stop& stop = stops.back();
    const std::span<CondNode> used(nodes.data(), stop.count);
    const std::uint32_t trueTarget = used.back().jumpPc + 1;
    Restore(stop.state);
    for (std::size_t i = 0; i < used.size(); ++i) {
      CondNode& node = used[i];
      const bool toTrue = node.target == trueTarget || (node.target == onwardOf(trueTarget) && node.target != stop.falseTarget);
      node.exit = node.target == stop.falseTarget ? kFalseExit : toTrue ? kTrueExit : node.target;
    }
    treeSteps_ = 0;
    const ExprId tree = BuildTree(used, 0, used.size() - 1, kTrueExit, kFalseExit);
    if (tree != kNone) {
      condition.expr = tree;
      condition.trueTarget = trueTarget;
      condition.falseTarget = stop.falseTarget;
      condition.nodes = stop.count;
      return true;
    }
    stops.pop_back();
  }
  return false;
}

}  // namespace veskor::decompile
