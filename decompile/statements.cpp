// The statement loop, as lparser.c's grammar reads a block: each statement is recognised by the
// instruction that starts it and by where its jumps land. An if's false jump ends its then
// block, a JMP there skips its else block; a jump back to a pc closes a while or a repeat loop;
// FORPREP and a JMP to TFORLOOP start the for loops. A jump that lands where the block ends
// may land further on, where the compiler sent the jumps pending at that point.
#include <algorithm>

#include "decompile/builder.h"

namespace veskor::decompile {

using namespace instructions;

bool FunctionBuilder::Contains(const std::uint32_t (&set)[4], std::uint32_t pc) {
  return pc != kNoPc && std::find(std::begin(set), std::end(set), pc) != std::end(set);
}

void FunctionBuilder::AddExit(std::uint32_t (&set)[4], std::uint32_t pc) {
  if (pc == kNoPc || Contains(set, pc)) return;
  for (std::uint32_t& slot : set) {
    if (slot == kNoPc) {
      slot = pc;
      return;
    }
  }
}

FunctionBuilder::BlockContext FunctionBuilder::Nested(const BlockContext& outer, std::uint32_t end) const {
  BlockContext inner;
  inner.end = end;
  inner.base = nactvar_;
  inner.breaks[0] = outer.breaks[0];
  inner.breaks[1] = outer.breaks[1];
  AddExit(inner.exits, end);
  // Jumps pending where the block ends go where the JMP there goes.
  if (end < code_.size() && !code_.IsOperandWord(end) && code_.OpAt(end) == kOpJmp) AddExit(inner.exits, code_.JumpTarget(end));
  if (end == outer.end) {
    for (const std::uint32_t exit : outer.exits) AddExit(inner.exits, exit);
  }
  return inner;
}

void FunctionBuilder::Emit(StmtId stmt) { statements_.push_back(stmt); }

StmtId FunctionBuilder::MakeStmt(StmtKind kind, std::uint32_t pc) {
  Stmt stmt;
  stmt.kind = kind;
  stmt.pc = pc;
  return ast_.AddStmt(stmt);
}

bool FunctionBuilder::SettleStatement() {
  if (!stores_.empty() && !FinishAssignment()) return false;
  if (top_ > nactvar_) {
    if (useDebugLocals_) return Fail("a value is left unused before " + std::to_string(stmtStart_ + 1));
    if (!CommitLocals(top_ - 1, stmtStart_)) return false;
  }
  return Ok();
}

void FunctionBuilder::CloseBlockLocals(std::uint32_t base) {
  for (std::uint32_t r = base; r < std::max(top_, nactvar_) + 1 && r < 256; ++r) slots_[r] = Slot{};
  nactvar_ = std::min(nactvar_, base);
  top_ = nactvar_;
}

// A for loop's variables and the locals of its body are closed apart: a CLOSE of either is the
// body's own.
bool FunctionBuilder::OwnClose(const BlockContext& context, std::uint32_t reg) const {
  return reg == context.base || reg == context.bodyBase;
}

std::uint32_t FunctionBuilder::DoLimit(const BlockContext& context) const {
  if (context.doLimit != kNoPc) return context.doLimit;
  // The block's own CLOSE comes after its locals have ended.
  if (context.end > 0 && !code_.IsOperandWord(context.end - 1) && code_.OpAt(context.end - 1) == kOpClose &&
      OwnClose(context, code_.at(context.end - 1).a)) {
    return context.end - 1;
  }
  return context.end;
}

bool FunctionBuilder::ParseDoBlock(std::uint32_t& pc, BlockContext& context) {
  const std::uint32_t end = doEnd_;
  const std::size_t mark = doMark_;
  const std::uint32_t base = doBase_;
  doEnd_ = kNoPc;
  if (end > context.end || end < pc) return Fail("a local's scope ends outside its block at " + std::to_string(end + 1));
  // The block's CLOSE, when its locals are captured, is the last of it.
  const bool closes = end < context.end && !code_.IsOperandWord(end) && code_.OpAt(end) == kOpClose && code_.at(end).a == base;
  BlockContext inner = Nested(context, closes ? end + 1 : end);
  inner.base = base;
  const StmtId first = statements_[mark];
  const BlockId block = ParseBlock(pc, inner, mark);
  if (block == kNone) return false;
  const StmtId stmt = MakeStmt(StmtKind::Do, ast_.stmt(first).pc);
  ast_.stmt(stmt).b = block;
  ast_.stmt(stmt).endPc = inner.end;
  Emit(stmt);
  pc = inner.stoppedAt;
  return true;
}

bool FunctionBuilder::CloseWithoutBlock(std::uint32_t pc, std::uint32_t reg, const BlockContext& context) {
  static_cast<void>(context);
  if (useDebugLocals_) return Fail("CLOSE at " + std::to_string(pc + 1) + " ends no block");
  // The end of a do block whose locals start at `reg`.
  for (std::size_t i = declared_.size(); i-- > 0;) {
    const Declared& declared = declared_[i];
    if (declared.firstReg != reg) continue;
    for (const Facts::ScopeEnd& known : facts_.scopeEnds) {
      if (known.declPc == declared.key && known.endPc == pc) return Fail("CLOSE at " + std::to_string(pc + 1) + " ends no block");
    }
    facts_.scopeEnds.push_back({declared.key, pc});
    return Contradiction();
  }
  return Fail("CLOSE at " + std::to_string(pc + 1) + " ends no block");
}

bool FunctionBuilder::EmptyLocalStartsAt(std::uint32_t pc) const {
  for (std::size_t i = nextDebugLocal_; i < debugLocals_.size() && debugLocals_[i].startPc <= pc; ++i) {
    if (!debugLocals_[i].handled) return debugLocals_[i].startPc == pc && debugLocals_[i].endPc == pc;
  }
  return false;
}

BlockId FunctionBuilder::ParseBlock(std::uint32_t begin, BlockContext& context, std::size_t mark) {
  if (++depth_ > kMaxDepth) {
    Fail("the code nests deeper than Lua allows");
    return kNone;
  }
  if (mark == kNone) mark = statements_.size();
  if (mark > statements_.size()) return Fail("a block starts before its statements"), kNone;
  if (context.top) topMark_ = ast_.Position();
  std::uint32_t pc = begin;
  bool ended = false;
  while (Ok() && pc < context.end && !ended) {
    if (context.stopAtJumpTo != kNoPc && top_ == nactvar_ && stores_.empty() && !code_.IsOperandWord(pc) &&
        code_.OpAt(pc) == kOpJmp && code_.JumpTarget(pc) == context.stopAtJumpTo) {
      break;
    }
    if (!ParseStatement(pc, context, ended)) break;
    if (sink_ && context.top && statements_.size() > mark && top_ == nactvar_ && stores_.empty() && doEnd_ == kNoPc &&
        tables_.empty() && Ok()) {
      // Nothing can change these statements any more: they go out, and their nodes with them.
      for (std::size_t i = mark; i < statements_.size(); ++i) sink_(out_, statements_[i]);
      statements_.resize(mark);
      ast_.Truncate(topMark_);
    }
  }
  if (Ok() && pc > context.end) Fail("a statement runs past its block at " + std::to_string(context.end + 1));
  // A local of the block's last statement whose scope is empty starts where the block ends,
  // `local x = a or b` last in a function or a then block.
  if (Ok() && useDebugLocals_ && pc == context.end && !ended && EmptyLocalStartsAt(pc)) DeclareDebugLocals(pc, context);
  --depth_;
  if (!Ok() || !SettleStatement()) return kNone;
  if (mark > statements_.size()) return Fail("a block lost its statements"), kNone;
  context.stoppedAt = pc;
  CloseBlockLocals(context.base);
  const BlockId block = ast_.AddBlock(std::span<const StmtId>(statements_.data() + mark, statements_.size() - mark));
  statements_.resize(mark);
  return block;
}

bool FunctionBuilder::ParseStatement(std::uint32_t& pc, BlockContext& context, bool& ended) {
  if (top_ == nactvar_ && stores_.empty()) stmtStart_ = pc;
  const Instruction in = code_.at(pc);
  const bool forStart = in.op == kOpForPrep || (in.op == kOpJmp && IsGenericForJump(pc));
  if (useDebugLocals_ && !forStart) {
    if (!DeclareDebugLocals(pc, context)) return false;
    if (doEnd_ != kNoPc) return ParseDoBlock(pc, context);
    if (top_ == nactvar_ && stores_.empty()) stmtStart_ = pc;
  }
  if (!useDebugLocals_ && !facts_.scopeEnds.empty() && top_ > nactvar_ && stores_.empty()) {
    // A value pending here whose local's scope ends here: declared now, in its do block.
    for (std::uint32_t r = nactvar_; r < top_; ++r) {
      if (slots_[r].kind != SlotKind::Temp) continue;
      for (const Facts::ScopeEnd& scope : facts_.scopeEnds) {
        if (scope.declPc == slots_[r].defPc && scope.endPc == pc && !CommitLocals(r, pc)) return false;
      }
    }
  }
  if (!useDebugLocals_ && doEnd_ != kNoPc) return ParseDoBlock(pc, context);
  std::uint32_t closer = code_.LoopCloserBefore(pc, pc == context.loopStart ? context.loopCloser : context.end);
  if (closer != kNoPc && pc == context.loopStart && (EscapesToLoopStart(pc, closer) || JumpsPastLoop(pc, closer, context) ||
                                                      LocalOutlivesLoop(pc, closer) || UntilGoesOn(pc, closer, context))) {
    closer = kNoPc;
  }
  if (closer != kNoPc && closer >= pc) {
    if (!SettleStatement()) return false;
    return ParseLoop(pc, closer, context);
  }
  if (code_.IsConditionalJump(pc)) {
    if (!stores_.empty() && !FinishAssignment()) return false;
    if (TryValueConditional(pc, stmtStart_)) {
      if (!stores_.empty() && !NextStoreContinues(pc)) return FinishAssignment();
      return Ok();
    }
    if (!Ok()) return false;
    const std::uint32_t start = stmtStart_;
    Condition condition;
    const Snapshot before = Save();
    for (std::size_t maxNodes = kNone;;) {
      if (!ParseCondition(pc, start, condition, maxNodes, context.end)) return Ok() && Fail("a condition at " + std::to_string(pc + 1) + " does not read as and/or/not");
      // `if a then if b then ... else break end else break end`: b's jumps go where a's do; read
      // with b in the condition, the then block would hold the inner if's else break alone.
      if (condition.nodes < 2 || !HoldsDanglingElseBreak(condition.trueTarget, condition.falseTarget, context)) break;
      Restore(before);
      maxNodes = condition.nodes - 1;
    }
    if (!SettleStatement()) return false;
    if (context.untilLoop != kNoPc && condition.falseTarget == context.untilLoop && condition.trueTarget == context.untilExit) {
      context.untilCondition = condition.expr;
      pc = condition.trueTarget;
      ended = true;
      return true;
    }
    pc = condition.trueTarget;
    return ParseIf(pc, condition, start, context);
  }
  switch (in.op) {
    case kOpJmp: {
      if (IsGenericForJump(pc)) return ParseGenericFor(pc, context);
      const std::uint32_t target = code_.JumpTarget(pc);
      if (target != kNoPc && (target == context.breaks[0] || target == context.breaks[1])) {
        if (!SettleStatement()) return false;
        const StmtId stmt = MakeStmt(StmtKind::Break, pc);
        ++pc;
        EmitLast(stmt, pc, context);
        return true;
      }
      return Fail("a jump at " + std::to_string(pc + 1) + " is no Lua statement");
    }
    case kOpForPrep: return ParseNumericFor(pc, context);
    case kOpReturn: case kOpTailCall: return ParseReturn(pc, context);
    case kOpClose: {
      if (!SettleStatement()) return false;
      if (pc + 1 == context.end && OwnClose(context, in.a)) {
        ++pc;  // the block's own: its locals are captured
        return true;
      }
      if (pc + 2 == context.end && in.a == context.bodyBase && !code_.IsOperandWord(pc + 1) && code_.OpAt(pc + 1) == kOpClose && code_.at(pc + 1).a == context.base) {
        pc += 2;  // the body's locals and the loop's variables, both captured
        return true;
      }
      const std::uint32_t next = pc + 1;
      if (next < context.end && code_.OpAt(next) == kOpJmp) {
        const std::uint32_t target = code_.JumpTarget(next);
        if (target == context.breaks[0] || target == context.breaks[1]) {
          const StmtId stmt = MakeStmt(StmtKind::Break, pc);
          pc += 2;
          EmitLast(stmt, pc, context);
          return true;
        }
      }
      return CloseWithoutBlock(pc, in.a, context);
    }
    case kOpForLoop: case kOpTForLoop:
      return Fail("a loop's end at " + std::to_string(pc + 1) + " has no start");
    default: {
      const Step step = Exec(pc);
      if (step == Step::Stop) return Ok() && Fail("the instruction at " + std::to_string(pc + 1) + " does not start a statement");
      if (!stores_.empty() && !NextStoreContinues(pc)) return FinishAssignment();
      return Ok();
    }
  }
}

void FunctionBuilder::EmitLast(StmtId stmt, std::uint32_t pc, const BlockContext& context) {
  // return and break end their block: one in the middle stands in a do block of its own.
  if (pc < context.end && !(pc + 1 == context.end && code_.OpAt(pc) == kOpClose)) {
    std::vector<StmtId> inner{stmt};
    const BlockId block = ast_.AddBlock(inner);
    const StmtId wrapped = MakeStmt(StmtKind::Do, ast_.stmt(stmt).pc);
    ast_.stmt(wrapped).b = block;
    Emit(wrapped);
    return;
  }
  Emit(stmt);
}

bool FunctionBuilder::ParseIf(std::uint32_t& pc, const Condition& condition, std::uint32_t start, BlockContext& context) {
  const std::uint32_t t = condition.trueTarget, f = condition.falseTarget;
  std::uint32_t thenEnd = kNoPc, elseStart = f, elseEnd = kNoPc, stopJump = kNoPc;
  const std::uint32_t breakPc = ElseBreak(t, f, context);
  if (breakPc != kNoPc) {
    // `else break end`: the false jump went on where the break goes.
    elseStart = breakPc;
    elseEnd = breakPc + 1;
  } else if (f > t && f <= context.end) {
    thenEnd = f;
    if (!code_.IsOperandWord(f - 1) && code_.OpAt(f - 1) == kOpJmp) {
      const std::uint32_t x = code_.JumpTarget(f - 1);
      const bool isBreak = x == context.breaks[0] || x == context.breaks[1];
      // A jump to where the block ends that is its loop's break (a repeat body ends at its
      // loop's exit) is the then block's break, not the jump over an else.
      if (x == f && !isBreak && !(f >= 2 && code_.IsConditionalJump(f - 2))) {
        elseEnd = f;  // an empty else block: the jump over it goes to the next instruction
      } else if (x > f && x <= context.end && !(isBreak && x == context.end)) {
        elseEnd = x;
      } else if (Contains(context.exits, x) && !isBreak) {
        elseEnd = context.end;
      }
    }
  } else if (f == t) {
    thenEnd = t;
  } else if (Contains(context.exits, f)) {
    thenEnd = context.end;
    // An empty else block at the block's end: the jump over it went on with the block's.
    const std::uint32_t last = context.end - 1;
    if (last > t && !code_.IsOperandWord(last) && code_.OpAt(last) == kOpJmp && !code_.IsConditionalJump(last - 1)) {
      const std::uint32_t x = code_.JumpTarget(last);
      if (x != kNoPc && (x < t || x > last) && Contains(context.exits, x) && x != context.breaks[0] && x != context.breaks[1]) {
        elseStart = context.end;
        elseEnd = context.end;
      }
    }
  } else {
    // The false jump went on through a JMP that ends the then block (a break after the if).
    thenEnd = context.end;
    stopJump = f;
  }
  BlockContext thenContext = Nested(context, elseEnd != kNoPc ? elseStart - 1 : thenEnd);
  if (elseEnd != kNoPc) {
    AddExit(thenContext.exits, code_.JumpTarget(elseStart - 1));
    if (elseEnd == context.end) {
      for (const std::uint32_t exit : context.exits) AddExit(thenContext.exits, exit);
    }
  }
  thenContext.stopAtJumpTo = stopJump;
  const BlockId thenBlock = ParseBlock(t, thenContext);
  if (thenBlock == kNone) return false;
  std::uint32_t after = elseEnd != kNoPc ? elseStart : thenContext.stoppedAt;
  BlockId elseBlock = kNone;
  if (elseEnd != kNoPc) {
    BlockContext elseContext = Nested(context, elseEnd);
    elseBlock = ParseBlock(elseStart, elseContext);
    if (elseBlock == kNone) return false;
    after = elseEnd;
  }
  const StmtId stmt = MakeStmt(StmtKind::If, start);
  Stmt& made = ast_.stmt(stmt);
  made.a = condition.expr;
  made.b = thenBlock;
  made.c = elseBlock;
  made.endPc = after;
  Emit(stmt);
  pc = after;
  return true;
}

std::uint32_t FunctionBuilder::ElseBreak(std::uint32_t t, std::uint32_t f, const BlockContext& context) const {
  // The then block ends with the JMP over the else block, which is the break's JMP alone; the
  // first JMP goes on after it, or where the jumps pending at the block's end go.
  if (f != context.breaks[0] && f != context.breaks[1]) return kNoPc;
  for (std::uint32_t pc = t + 1; pc < context.end; ++pc) {
    if (code_.IsOperandWord(pc) || code_.OpAt(pc) != kOpJmp || code_.JumpTarget(pc) != f) continue;
    const std::uint32_t over = pc - 1;
    if (code_.IsOperandWord(over) || code_.OpAt(over) != kOpJmp || (over > 0 && code_.IsConditionalJump(over - 1))) continue;
    const std::uint32_t x = code_.JumpTarget(over);
    if (x == pc + 1 || (pc + 1 == context.end && Contains(context.exits, x))) return pc;
  }
  return kNoPc;
}

bool FunctionBuilder::MoreElseBreaksThanTests(std::uint32_t from, std::uint32_t end, std::uint32_t f, const BlockContext& context) const {
  // Each `else break end` is a JMP over the else block (on after it, or where the block's end
  // goes) and the break's JMP to f; its if has a test that jumps to f too. One without such a
  // test left in the code is the sign that a condition took the if's tests.
  if (f != context.breaks[0] && f != context.breaks[1]) return false;
  std::size_t elseBreaks = 0, tests = 0;
  for (std::uint32_t pc = from; pc < end && pc < code_.size(); ++pc) {
    if (code_.IsConditionalJump(pc)) {
      if (code_.JumpTarget(pc + 1) == f) ++tests;
      ++pc;
      continue;
    }
    if (pc + 1 >= end || code_.IsOperandWord(pc) || code_.IsOperandWord(pc + 1) || code_.OpAt(pc) != kOpJmp ||
        code_.OpAt(pc + 1) != kOpJmp || code_.JumpTarget(pc + 1) != f) {
      continue;
    }
    const std::uint32_t over = code_.JumpTarget(pc);
    if (over != kNoPc && (over > pc + 1 || Contains(context.exits, over))) ++elseBreaks;
  }
  return elseBreaks > tests;
}

bool FunctionBuilder::HoldsDanglingElseBreak(std::uint32_t t, std::uint32_t f, const BlockContext& context) const {
  // An if's then block: up to its own else break, or to the block's end.
  const std::uint32_t own = ElseBreak(t, f, context);
  return MoreElseBreaksThanTests(t, own != kNoPc ? own - 1 : context.end, f, context);
}

bool FunctionBuilder::ParseLoop(std::uint32_t& pc, std::uint32_t closer, BlockContext& context) {
  const std::uint32_t start = pc;
  const std::uint32_t exit = closer + 1;
  BlockContext body;
  body.base = nactvar_;
  body.breaks[0] = exit;
  body.breaks[1] = exit < code_.size() && code_.OpAt(exit) == kOpJmp ? code_.JumpTarget(exit) : kNoPc;
  if (exit == context.end) {
    for (const std::uint32_t e : context.exits) {
      if (body.breaks[1] == kNoPc && e != exit) body.breaks[1] = e;
    }
  }
  const bool conditional = closer > 0 && code_.IsConditionalJump(closer - 1);
  const bool closesUpvalues = closer >= 4 && code_.OpAt(closer - 1) == kOpClose && code_.OpAt(closer - 2) == kOpJmp &&
                              code_.JumpTarget(closer - 2) == exit && code_.OpAt(closer - 3) == kOpClose &&
                              code_.at(closer - 1).a == code_.at(closer - 3).a;
  if (conditional || closesUpvalues) {
    // repeat ... until: the body runs to the condition, whose false jump goes back.
    body.end = exit;
    body.untilLoop = conditional ? start : closer - 1;
    body.untilExit = conditional ? exit : closer - 3;
    body.doLimit = conditional ? exit : closer - 1;
    body.loopStart = start;
    body.loopCloser = conditional ? closer : closer - 2;
    const BlockId block = ParseBlock(start, body);
    if (block == kNone) return false;
    if (body.untilCondition == kNone) return Fail("a loop closed at " + std::to_string(closer + 1) + " has no until condition");
    const StmtId stmt = MakeStmt(StmtKind::Repeat, start);
    ast_.stmt(stmt).a = block;
    ast_.stmt(stmt).b = body.untilCondition;
    ast_.stmt(stmt).endPc = closer;
    Emit(stmt);
    pc = exit;
    return true;
  }
  // while: a condition at the start whose false jump leaves the loop, or none (while true).
  body.end = closer;
  AddExit(body.exits, closer);
  AddExit(body.exits, start);
  ExprId condition = kNone;
  std::uint32_t bodyStart = start;
  for (std::size_t maxNodes = kNone;;) {
    const Snapshot before = Save();
    std::uint32_t at = start, test = kNoPc;
    Condition parsed;
    loopHead_ = start;
    const bool segment = EvalSegment(at, closer, test);
    loopHead_ = kNoPc;
    if (segment && test != kNoPc && ParseCondition(test, start, parsed, maxNodes) &&
        (parsed.falseTarget == body.breaks[0] || parsed.falseTarget == body.breaks[1]) && parsed.trueTarget <= closer &&
        top_ == nactvar_) {
      // `while a do if b then ... else break end end`: b's jumps go where a's do; read with b
      // in the condition, the body would hold that if's else break without its test.
      if (parsed.nodes > 1 && MoreElseBreaksThanTests(parsed.trueTarget, closer + 1, parsed.falseTarget, body)) {
        Restore(before);
        maxNodes = parsed.nodes - 1;
        continue;
      }
      condition = parsed.expr;
      bodyStart = parsed.trueTarget;
    } else {
      if (!Ok()) return false;
      Restore(before);
    }
    break;
  }
  if (bodyStart == start) {
    body.loopStart = start;
    body.loopCloser = closer;
  }
  body.doLimit = closer > 0 && code_.OpAt(closer - 1) == kOpClose && code_.at(closer - 1).a == body.base ? closer - 1 : closer;
  const BlockId block = ParseBlock(bodyStart, body);
  if (block == kNone) return false;
  const StmtId stmt = MakeStmt(StmtKind::While, start);
  ast_.stmt(stmt).a = condition;
  ast_.stmt(stmt).b = block;
  ast_.stmt(stmt).endPc = closer;
  Emit(stmt);
  pc = exit;
  return true;
}

bool FunctionBuilder::EscapesToLoopStart(std::uint32_t start, std::uint32_t closer) const {
  // A body that starts where its loop does may hold a jump back there that is no loop of its
  // own: an if's escape over its else block, which went on where the loop's closing jump goes.
  // An if's false jump lands after such a JMP; a loop's condition may too, and reading the
  // inner loop as that if gives the same code.
  // With `else break end`, the false jumps went on where the break goes (unless a break of the
  // inner loop's own went there too).
  if (code_.OpAt(closer) != kOpJmp || code_.IsConditionalJump(closer - 1)) return false;
  const std::uint32_t after = closer + 1;
  std::uint32_t onward = after < code_.size() && !code_.IsOperandWord(after) && code_.OpAt(after) == kOpJmp ? code_.JumpTarget(after) : kNoPc;
  for (std::uint32_t pc = start; pc < closer && onward != kNoPc; ++pc) {
    if (!code_.IsOperandWord(pc) && code_.OpAt(pc) == kOpJmp && !(pc > 0 && code_.IsConditionalJump(pc - 1)) && code_.JumpTarget(pc) == onward) {
      onward = kNoPc;
    }
  }
  for (std::uint32_t pc = start; pc + 1 < closer; ++pc) {
    if (!code_.IsConditionalJump(pc)) continue;
    const std::uint32_t target = code_.JumpTarget(pc + 1);
    if (target == after || (onward != kNoPc && target == onward)) return true;
  }
  return false;
}

bool FunctionBuilder::JumpsPastLoop(std::uint32_t start, std::uint32_t closer, const BlockContext& context) const {
  // A loop that starts where the enclosing one does may be no loop of its own: the enclosing
  // body's last if, whose false jump went on to the loop's start. A jump from inside that lands
  // past the would-be loop's exit (where no break of it goes) is the enclosing loop's break.
  const std::uint32_t exit = closer + 1;
  const std::uint32_t onward = exit < code_.size() && !code_.IsOperandWord(exit) && code_.OpAt(exit) == kOpJmp ? code_.JumpTarget(exit) : kNoPc;
  for (std::uint32_t pc = start; pc < closer; ++pc) {
    if (code_.IsOperandWord(pc) || code_.OpAt(pc) != kOpJmp) continue;
    const std::uint32_t target = code_.JumpTarget(pc);
    if (target == kNoPc || target <= exit || target == onward) continue;
    if (exit == context.end && Contains(context.exits, target)) continue;
    return true;
  }
  return false;
}

bool FunctionBuilder::LocalOutlivesLoop(std::uint32_t start, std::uint32_t closer) const {
  // The same question answered by the names: a local declared inside the would-be loop that
  // lives on after its exit belongs to the enclosing body.
  if (!useDebugLocals_) return false;
  for (const DebugLocal& local : debugLocals_) {
    if (local.startPc > start && local.startPc <= closer && local.endPc > closer + 1) return true;
  }
  return false;
}

bool FunctionBuilder::UntilGoesOn(std::uint32_t start, std::uint32_t closer, const BlockContext& context) const {
  // `repeat ... until a and b`: the first test's jump back reads as a repeat inside the repeat,
  // which makes the same code. Where what follows it up to the loop's own closer is only more
  // of the condition, it is one loop.
  if (context.untilLoop != start || context.loopCloser == kNoPc || closer >= context.loopCloser || !code_.IsConditionalJump(closer - 1)) {
    return false;
  }
  for (std::uint32_t pc = closer + 1; pc <= context.loopCloser; ++pc) {
    if (code_.IsOperandWord(pc)) return false;
    if (code_.IsConditionalJump(pc)) {
      const std::uint32_t target = code_.JumpTarget(pc + 1);
      if (target != start && target != context.untilExit && (target <= pc + 1 || target > context.loopCloser)) return false;
      ++pc;
      continue;
    }
    switch (code_.OpAt(pc)) {
      case kOpMove: case kOpLoadK: case kOpLoadBool: case kOpLoadNil: case kOpGetUpval: case kOpGetGlobal: case kOpGetTable:
      case kOpSelf: case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpPow: case kOpUnm: case kOpNot:
      case kOpLen: case kOpConcat:
        break;
      case kOpCall:
        if (code_.at(pc).c == 1) return false;  // a call statement
        break;
      default: return false;
    }
  }
  if (useDebugLocals_) {
    for (const DebugLocal& local : debugLocals_) {
      if (local.startPc > closer && local.startPc <= context.loopCloser) return false;
    }
  }
  return true;
}

bool FunctionBuilder::IsGenericForJump(std::uint32_t pc) const {
  if (code_.OpAt(pc) != kOpJmp) return false;
  const std::uint32_t target = code_.JumpTarget(pc);
  return target != kNoPc && target > pc && target + 1 < code_.size() && code_.OpAt(target) == kOpTForLoop &&
         code_.OpAt(target + 1) == kOpJmp && code_.JumpTarget(target + 1) == pc + 1 && code_.at(target).c > 0;
}

bool FunctionBuilder::ForLocals(std::uint32_t base, std::uint32_t variables, std::uint32_t pc) {
  // The loop's own three registers and its variables; with names, the chunk's entries for them.
  const auto debugEntry = [&](std::uint32_t startPc, std::uint32_t reg) -> std::uint32_t {
    if (!useDebugLocals_) return kNone;
    for (DebugLocal& local : debugLocals_) {
      if (!local.handled && local.startPc == startPc && local.reg == reg) {
        local.handled = true;
        return local.index;
      }
    }
    Fail("the names do not have the for loop's locals at " + std::to_string(pc + 1));
    return kNone;
  };
  for (std::uint32_t i = 0; i < 3; ++i) NewLocal(base + i, LocalRole::ForHidden, debugEntry(pc, base + i));
  for (std::uint32_t i = 0; i < variables; ++i) NewLocal(base + 3 + i, LocalRole::ForVariable, debugEntry(pc + 1, base + 3 + i));
  return Ok();
}

bool FunctionBuilder::TakeForValues(std::uint32_t base, std::uint32_t pc, std::vector<std::uint32_t>& values) {
  // The loop's three values are pending at base; what is pending below them is locals'.
  if (base > top_ || base + 3 > 250) return Fail("a for loop at " + std::to_string(pc + 1) + " has no values");
  if (base > nactvar_) {
    if (useDebugLocals_) return Fail("a for loop at " + std::to_string(pc + 1) + " starts above the locals");
    if (!CommitLocals(base - 1, pc)) return false;
  }
  if (base < nactvar_) {
    if (useDebugLocals_) return Fail("a for loop at " + std::to_string(pc + 1) + " starts among the locals");
    return LearnScopeEnd(base, pc);
  }
  for (std::uint32_t r = base; r < base + 3;) {
    if (r >= top_ || slots_[r].kind != SlotKind::Temp || slots_[r].open) {
      return Fail("a for loop at " + std::to_string(pc + 1) + " lacks its values");
    }
    const std::uint32_t next = r + slots_[r].values;
    values.push_back(FinishValue(r));
    r = next;
  }
  if (top_ > base + 3) return Fail("a for loop at " + std::to_string(pc + 1) + " has values left over");
  if (values.size() < 3) values.back() = OneValue(values.back());
  for (std::uint32_t r = base; r < base + 3; ++r) slots_[r] = Slot{};
  top_ = nactvar_;
  return true;
}

bool FunctionBuilder::ParseNumericFor(std::uint32_t& pc, BlockContext& context) {
  if (!stores_.empty() && !FinishAssignment()) return false;
  const Instruction in = code_.at(pc);
  const std::uint32_t loop = code_.JumpTarget(pc);
  if (loop == kNoPc || loop <= pc || code_.OpAt(loop) != kOpForLoop || code_.at(loop).a != in.a || code_.JumpTarget(loop) != pc + 1 ||
      loop > context.end) {
    return Fail("FORPREP at " + std::to_string(pc + 1) + " has no FORLOOP");
  }
  std::vector<std::uint32_t> values;
  if (!TakeForValues(in.a, pc, values)) return false;
  const std::uint32_t start = stmtStart_;
  if (!ForLocals(in.a, 1, pc)) return false;
  const LocalId variable = slots_[in.a + 3u].local;
  BlockContext body = Nested(context, loop);
  body.base = in.a + 3u;
  body.bodyBase = in.a + 4u;
  body.breaks[0] = loop + 1;
  body.breaks[1] = loop + 1 < code_.size() && code_.OpAt(loop + 1) == kOpJmp ? code_.JumpTarget(loop + 1) : kNoPc;
  body.exits[0] = loop;
  body.exits[1] = body.exits[2] = body.exits[3] = kNoPc;
  const BlockId block = ParseBlock(pc + 1, body);
  if (block == kNone) return false;
  CloseBlockLocals(in.a);
  const StmtId stmt = MakeStmt(StmtKind::NumericFor, start);
  Stmt& made = ast_.stmt(stmt);
  made.a = variable;
  made.b = block;
  made.first = ast_.AddList(values);
  made.count = static_cast<std::uint32_t>(values.size());
  made.endPc = loop;
  Emit(stmt);
  pc = loop + 1;
  return true;
}

bool FunctionBuilder::ParseGenericFor(std::uint32_t& pc, BlockContext& context) {
  if (!stores_.empty() && !FinishAssignment()) return false;
  const std::uint32_t loop = code_.JumpTarget(pc);
  const Instruction tfor = code_.at(loop);
  if (loop > context.end) return Fail("a for loop at " + std::to_string(pc + 1) + " ends outside its block");
  std::vector<std::uint32_t> values;
  if (!TakeForValues(tfor.a, pc, values)) return false;
  const std::uint32_t start = stmtStart_;
  if (!ForLocals(tfor.a, tfor.c, pc)) return false;
  const LocalId first = slots_[tfor.a + 3u].local;
  BlockContext body = Nested(context, loop);
  body.base = tfor.a + 3u;
  body.bodyBase = tfor.a + 3u + tfor.c;
  body.breaks[0] = loop + 2;
  body.breaks[1] = loop + 2 < code_.size() && code_.OpAt(loop + 2) == kOpJmp ? code_.JumpTarget(loop + 2) : kNoPc;
  body.exits[0] = loop;
  body.exits[1] = body.exits[2] = body.exits[3] = kNoPc;
  const BlockId block = ParseBlock(pc + 1, body);
  if (block == kNone) return false;
  CloseBlockLocals(tfor.a);
  const StmtId stmt = MakeStmt(StmtKind::GenericFor, start);
  Stmt& made = ast_.stmt(stmt);
  made.a = first;
  made.c = tfor.c;
  made.b = block;
  made.first = ast_.AddList(values);
  made.count = static_cast<std::uint32_t>(values.size());
  made.endPc = loop + 1;
  Emit(stmt);
  pc = loop + 2;
  return true;
}

bool FunctionBuilder::ParseReturn(std::uint32_t& pc, BlockContext& context) {
  if (!stores_.empty() && !FinishAssignment()) return false;
  const Instruction in = code_.at(pc);
  std::vector<std::uint32_t> values;
  std::uint32_t next = pc + 1;
  if (in.op == kOpTailCall) {
    if (in.a > nactvar_ && !useDebugLocals_ && !CommitLocals(in.a - 1, pc)) return false;
    const ExprId call = MakeCall(in.a, in.b == 0 ? 0 : in.b - 1u, in.b == 0, pc);
    if (call == kNone) return false;
    values.push_back(call);
    if (next < code_.size() && code_.OpAt(next) == kOpReturn && code_.at(next).a == in.a && code_.at(next).b == 0) ++next;
  } else if (in.b == 2) {
    const ExprId value = Operand(in.a, pc);
    if (value == kNone) return false;
    values.push_back(OneValue(value));
  } else if (in.b != 1) {
    // Several values, or all of them: they were evaluated above the locals.
    if (in.a > nactvar_ && !useDebugLocals_ && !CommitLocals(in.a - 1, pc)) return false;
    if (!Ok()) return false;
    if (in.b != 0 && in.b > 1) FillStartNils(in.a + in.b - 2u, pc);
    const std::uint32_t last = in.b == 0 ? top_ : in.a + in.b - 1u;
    // Values from a local's register on: the local's scope ended before them.
    if (in.a < nactvar_ && !useDebugLocals_) return LearnScopeEnd(in.a, pc);
    if (last > top_ || in.a != nactvar_) return Fail("RETURN at " + std::to_string(pc + 1) + " returns values that are not there");
    for (std::uint32_t r = in.a; r < last;) {
      if (slots_[r].kind != SlotKind::Temp || (slots_[r].open && (in.b != 0 || r + 1 != last))) {
        return Fail("RETURN at " + std::to_string(pc + 1) + " returns a value that is not there");
      }
      const std::uint32_t step = slots_[r].values;
      values.push_back(FinishValue(r));
      r += step;
    }
    for (std::uint32_t r = in.a; r < last; ++r) slots_[r] = Slot{};
    top_ = nactvar_;
    if (in.b != 0 && !values.empty()) values.back() = OneValue(values.back());
  }
  if (!SettleStatement()) return false;
  const StmtId stmt = MakeStmt(StmtKind::Return, stmtStart_);
  ast_.stmt(stmt).first = ast_.AddList(values);
  ast_.stmt(stmt).count = static_cast<std::uint32_t>(values.size());
  ast_.stmt(stmt).endPc = pc;
  pc = next;
  EmitLast(stmt, pc, context);
  return true;
}

}  // namespace veskor::decompile
