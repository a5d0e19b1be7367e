// The register state of the function being rebuilt: locals at the bottom, the values of the
// statement being built above them, as lcode.c allocates them; and which registers are locals,
// from the chunk's names or from what the code does with them.
#include <algorithm>

#include "decompile/builder.h"

namespace veskor::decompile {

using namespace instructions;

namespace {

// Whether the instruction at pc writes `reg` (the last write before a read is the value read).
bool WritesRegister(const FunctionCode& code, std::uint32_t pc, std::uint32_t reg) {
  if (code.IsOperandWord(pc)) return false;
  const Instruction in = code.at(pc);
  switch (in.op) {
    case kOpLoadNil: return reg >= in.a && reg <= in.b;
    case kOpSelf: return reg == in.a || reg == in.a + 1u;
    case kOpCall: return reg >= in.a && (in.c == 0 || reg < in.a + in.c - 1u);
    case kOpVararg: return reg >= in.a && (in.b == 0 || reg < in.a + in.b - 1u);
    case kOpForLoop: return reg == in.a || reg == in.a + 3u;
    case kOpForPrep: return reg == in.a;
    case kOpTForLoop: return reg >= in.a + 2u && reg <= in.a + 2u + in.c;
    case kOpSetGlobal: case kOpSetUpval: case kOpSetTable: case kOpJmp: case kOpEq: case kOpLt:
    case kOpLe: case kOpTest: case kOpTailCall: case kOpReturn: case kOpSetList: case kOpClose:
      return false;
    default: return in.op < OpcodeTable.size() && reg == in.a;
  }
}

}  // namespace

FunctionBuilder::FunctionBuilder(const chunk::FunctionProto& proto, const FunctionCode& code, Facts& facts,
                                 FunctionAst& out, TopStatementSink sink)
    : proto_(proto), code_(code), facts_(facts), out_(out), ast_(out.ast), sink_(std::move(sink)) {}

bool FunctionBuilder::WritesRegisterAt(std::uint32_t pc, std::uint32_t reg) const { return WritesRegister(code_, pc, reg); }

FunctionBuilder::Snapshot FunctionBuilder::Save() const {
  Snapshot snapshot{ast_.Position(), out_.locals.size(), nactvar_, top_, {}, statements_.size(), stores_.size(),
                    declared_.size(), tables_, doEnd_};
  snapshot.slots.assign(slots_ + nactvar_, slots_ + std::min<std::uint32_t>(std::max(top_, nactvar_) + 4, 256));
  return snapshot;
}

void FunctionBuilder::Restore(const Snapshot& snapshot) {
  ast_.Truncate(snapshot.ast);
  out_.locals.resize(snapshot.locals);
  const std::uint32_t clearTo = std::min<std::uint32_t>(std::max(top_, snapshot.top) + 4, 256);
  for (std::uint32_t r = snapshot.nactvar; r < clearTo; ++r) {
    const std::size_t i = r - snapshot.nactvar;
    slots_[r] = i < snapshot.slots.size() ? snapshot.slots[i] : Slot{};
  }
  nactvar_ = snapshot.nactvar;
  top_ = snapshot.top;
  statements_.resize(snapshot.statements);
  stores_.resize(snapshot.stores);
  declared_.resize(snapshot.declared);
  tables_ = snapshot.tables;
  doEnd_ = snapshot.doEnd;
}

bool FunctionBuilder::Fail(const std::string& reason) {
  if (exprOnly_ > 0) {
    // A piece tried as an expression is not one: the try fails, not the build.
    speculationFailed_ = true;
    return false;
  }
  if (status_ == Outcome::Built) {
    status_ = Outcome::Failed;
    out_.failure = reason;
  }
  return false;
}

bool FunctionBuilder::Contradiction() {
  if (status_ == Outcome::Built) status_ = Outcome::Restart;
  return false;
}

ExprId FunctionBuilder::LocalRef(std::uint32_t reg) { return ast_.Leaf(ExprKind::Local, slots_[reg].local); }

void FunctionBuilder::RecomputeTop() {
  while (top_ > nactvar_ && slots_[top_ - 1].kind == SlotKind::Free) --top_;
}

void FunctionBuilder::Free(std::uint32_t reg) {
  const std::uint32_t values = slots_[reg].kind == SlotKind::Temp ? slots_[reg].values : 1u;
  for (std::uint32_t r = reg; r < reg + values && r < 256; ++r) slots_[r] = Slot{};
  RecomputeTop();
}

std::uint32_t FunctionBuilder::TopmostPending() const { return top_ > nactvar_ ? top_ - 1 : kNone; }

bool FunctionBuilder::ForcedFrom(std::uint32_t reg) const {
  for (std::uint32_t r = std::max(reg, nactvar_); r < top_; ++r) {
    if (slots_[r].kind == SlotKind::Temp && slots_[r].forced) return true;
  }
  return false;
}

bool FunctionBuilder::CommitForcedLocals(std::uint32_t pc) {
  if (useDebugLocals_ || exprOnly_ > 0) return Ok();
  for (std::uint32_t r = top_; r-- > nactvar_;) {
    if (slots_[r].kind == SlotKind::Temp && slots_[r].forced) return CommitLocals(r, pc);
  }
  return Ok();
}

bool FunctionBuilder::LearnLocalsBelowValue(std::uint32_t base, std::uint32_t reg, std::uint32_t testPc) {
  if (exprOnly_ > 0 || useDebugLocals_) return false;
  bool learned = false;
  for (std::uint32_t r = std::max(base, nactvar_); r < reg; ++r) {
    std::uint32_t write = kNoPc;
    for (std::uint32_t p = testPc; p-- > 0;) {
      if (WritesRegister(code_, p, r)) {
        write = p;
        break;
      }
    }
    if (write != kNoPc && AddLocalDef(write)) learned = true;
  }
  if (learned) Contradiction();
  return learned;
}

bool FunctionBuilder::LearnNeededLocal(std::uint32_t base) {
  const auto [reg, def] = neededLocal_;
  neededLocal_ = {kNone, kNoPc};
  // Only a value an instruction wrote: the nils a function starts with are learnt otherwise.
  if (exprOnly_ > 0 || useDebugLocals_ || !Ok() || reg == kNone || reg >= base || def == kNoPc ||
      !WritesRegister(code_, def, reg) || !AddLocalDef(def)) {
    return false;
  }
  Contradiction();
  return true;
}

bool FunctionBuilder::LearnMovedLocal(std::uint32_t reg, std::uint32_t pc) {
  if (exprOnly_ > 0 || pc == kNoPc || pc >= code_.size()) return false;
  std::uint32_t def = pc;
  while (def > 0 && !WritesRegister(code_, def - 1, reg)) --def;
  if (def == 0) return false;
  const Instruction made = code_.at(def - 1);
  if (code_.IsOperandWord(def - 1) || made.a != reg) return false;
  switch (made.op) {
    case kOpMove: case kOpGetUpval: case kOpGetGlobal: case kOpGetTable: case kOpLoadK: case kOpAdd: case kOpSub: case kOpMul:
    case kOpDiv: case kOpMod: case kOpPow: case kOpUnm: case kOpNot: case kOpLen: case kOpConcat: case kOpClosure:
      break;
    default:
      return false;  // a call's, a constructor's and a test's values stand in their own registers
  }
  if (!AddLocalDef(def - 1)) return false;
  Contradiction();
  return true;
}

bool FunctionBuilder::AddLocalDef(std::uint32_t pc) {
  const auto at = std::lower_bound(facts_.localDefs.begin(), facts_.localDefs.end(), pc);
  if (at != facts_.localDefs.end() && *at == pc) return false;
  facts_.localDefs.insert(at, pc);
  return true;
}

void FunctionBuilder::FillStartNils(std::uint32_t last, std::uint32_t pc) {
  if (last >= 250 || pc > 64) return;
  for (std::uint32_t r = nactvar_; r <= last; ++r) {
    if (slots_[r].kind != SlotKind::Free && r < top_) continue;
    for (std::uint32_t q = 0; q < pc; ++q) {
      if (WritesRegister(code_, q, r)) return;
    }
    // Everything from the function's start on went above it: it was loaded (not) at pc 0.
    for (std::uint32_t q = 0; q < pc; ++q) {
      if (!code_.IsOperandWord(q) && code_.at(q).op != kOpGetUpval && code_.at(q).op != kOpGetGlobal &&
          code_.at(q).op != kOpLoadK && code_.at(q).op != kOpMove && code_.at(q).op != kOpGetTable && code_.at(q).op != kOpClosure &&
          code_.at(q).op != kOpLoadBool && code_.at(q).op != kOpNewTable) {
        return;
      }
    }
    Push(r, ast_.Leaf(ExprKind::Nil), 0);
  }
}

ExprId FunctionBuilder::Operand(std::uint32_t reg, std::uint32_t pc, bool inOrder, bool freshRegister) {
  if (!Ok()) return kNone;
  if (reg < nactvar_) return LocalRef(reg);
  if (useDebugLocals_ && (reg >= top_ || slots_[reg].kind == SlotKind::Free)) FillStartNils(reg, pc);
  if (reg >= top_ || slots_[reg].kind == SlotKind::Free) {
    if (useDebugLocals_) {
      Fail("register " + std::to_string(reg) + " is read at " + std::to_string(pc + 1) + " before it holds a value");
    } else {
      LearnLocalAt(reg, pc);
    }
    return kNone;
  }
  Slot& slot = slots_[reg];
  // A segment of a condition takes no value pending from before it: such a value is a local's.
  if (exprOnly_ > 0 && reg < segmentBase_ && slot.kind == SlotKind::Temp && !useDebugLocals_) {
    CommitLocals(reg, pc);
    return kNone;
  }
  if (slot.open || (useDebugLocals_ && (slot.kind == SlotKind::Continuation || slot.values > 1))) {
    Fail("a value of several is read alone at " + std::to_string(pc + 1));
    return kNone;
  }
  // A value read while newer ones wait above it is a local's, and so is one of several values
  // read alone, and a copy of a local read where the local itself would have done.
  const bool below = inOrder && reg + slot.values < top_;
  const bool several = slot.kind == SlotKind::Continuation || slot.values > 1;
  if (slot.forced || below || several || (slot.copy && !freshRegister && !useDebugLocals_)) {
    if (!CommitLocals(reg, pc)) return kNone;
    return LocalRef(reg);
  }
  const ExprId value = FinishValue(reg);
  Free(reg);
  return value;
}

ExprId FunctionBuilder::OperandRK(std::uint32_t operand, std::uint32_t pc, bool inOrder) {
  if (!IsConstantOperand(operand)) {
    if (!useDebugLocals_ && IsTemp(operand) && slots_[operand].kind == SlotKind::Temp && !slots_[operand].open) {
      const Expr& value = ast_.expr(slots_[operand].expr);
      // A string names itself up to the 256th constant; a number only while the function has
      // fewer constants than that (the compiler adds it when it is read).
      const bool named = value.kind == ExprKind::Constant && value.a < proto_.constantCount &&
                         (proto_.constantTags[value.a] == chunk::kTagString ? value.a < 256 : proto_.constantCount <= 256);
      if (named && !CommitLocals(operand, pc)) return kNone;
    }
    return Operand(operand, pc, inOrder);
  }
  const std::uint32_t k = ConstantOfOperand(operand);
  if (k >= proto_.constantCount) {
    Fail("constant " + std::to_string(k) + " does not exist");
    return kNone;
  }
  return ast_.Leaf(ExprKind::Constant, k);
}

bool FunctionBuilder::OperandPair(std::uint32_t b, std::uint32_t c, std::uint32_t pc, ExprId& left, ExprId& right, bool bIsRK) {
  const std::uint32_t bReg = IsConstantOperand(b) ? 0 : b, cReg = IsConstantOperand(c) ? 0 : c;
  const auto readB = [&] { return bIsRK ? OperandRK(b, pc) : Operand(b, pc); };
  if (bReg > cReg) {
    left = readB();
    right = OperandRK(c, pc);
  } else {
    right = OperandRK(c, pc);
    left = readB();
  }
  return left != kNone && right != kNone;
}

constexpr std::uint32_t kMaxExpressionNest = 200;

bool FunctionBuilder::Push(std::uint32_t reg, ExprId value, std::uint32_t pc, std::uint8_t values, bool open) {
  if (value == kNone || !Ok()) return false;
  // Well inside the parser's 200 levels, with the blocks around it.
  if (ast_.expr(value).depth > 90) return Fail("an expression nests deeper than Lua compiles");
  // A chain of fields or calls costs the parser nothing, but the printer a level each.
  if (ast_.expr(value).nest > kMaxExpressionNest) return Fail("an expression is a longer chain than is written out");
  if (reg + values > 250) return Fail("a value is written past the registers a function may have");
  Slot& slot = slots_[reg];
  slot = Slot{};
  slot.kind = SlotKind::Temp;
  slot.expr = value;
  slot.defPc = pc;
  slot.values = values;
  slot.open = open;
  slot.forced = std::binary_search(facts_.localDefs.begin(), facts_.localDefs.end(), pc);
  for (std::uint32_t r = reg + 1; r < reg + values; ++r) {
    slots_[r] = Slot{};
    slots_[r].kind = SlotKind::Continuation;
    slots_[r].defPc = pc;
  }
  top_ = std::max(top_, reg + values);
  return true;
}

bool FunctionBuilder::StartNilsBelow(std::uint32_t reg) {
  const auto startNil = [&](std::uint32_t r) {
    const Slot& slot = slots_[r];
    return r >= nactvar_ && r < top_ && slot.kind == SlotKind::Temp && slot.defPc == 0 && slot.expr != kNone &&
           ast_.expr(slot.expr).kind == ExprKind::Nil && !WritesRegister(code_, 0, r);
  };
  if (!startNil(reg)) return false;
  std::uint32_t last = reg;
  while (startNil(last + 1)) ++last;
  const std::uint32_t needed = last + 1 - std::min(last + 1, fixedLocals_);
  if (needed <= facts_.startLocals) return false;
  facts_.startLocals = needed;
  Contradiction();
  return true;
}

bool FunctionBuilder::Deliver(std::uint32_t reg, ExprId value, std::uint32_t pc) {
  if (!Ok() || value == kNone) return false;
  if (ast_.expr(value).depth > 90) return Fail("an expression nests deeper than Lua compiles");
  // A chain of fields or calls costs the parser nothing, but the printer a level each.
  if (ast_.expr(value).nest > kMaxExpressionNest) return Fail("an expression is a longer chain than is written out");
  if (reg == captureReg_ && exprOnly_ > 0) {
    captured_ = value;
    return true;
  }
  if (reg < nactvar_) return Store(pc, LocalRef(reg), kNone, value, kNone);
  // SELF takes its two registers first, then loads a method name that no operand can name (past
  // the 256 constants an operand reaches) above them.
  if (reg == top_ + 2 && pc + 1 < code_.size() && !code_.IsOperandWord(pc + 1)) {
    const Instruction next = code_.at(pc + 1);
    if (next.op == kOpSelf && next.a == top_ && next.c == reg) return Push(reg, value, pc);
  }
  if (reg > top_ && pc < 64 && (useDebugLocals_ || facts_.startLocals == 0)) FillStartNils(reg - 1, pc + 1);
  if (reg == top_) return Push(reg, value, pc);
  if (useDebugLocals_) return Fail("a value is written at " + std::to_string(pc + 1) + " where the code holds another");
  if (reg > top_) return LearnLocalAt(reg - 1, pc);
  if (slots_[reg].kind == SlotKind::Free) return Fail("a value is written below one still pending at " + std::to_string(pc + 1));
  // Writing over a pending value without reading it: the register is a local's.
  if (!CommitLocals(reg, pc)) return false;
  return Store(pc, LocalRef(reg), kNone, value, kNone);
}

bool FunctionBuilder::CommitLocals(std::uint32_t reg, std::uint32_t pc) {
  if (!Ok()) return false;
  if (reg >= std::size(slots_)) return Fail("the code at " + std::to_string(pc + 1) + " reads a register past the function's");
  if (useDebugLocals_) return Fail("the code at " + std::to_string(pc + 1) + " needs a local the names do not have");
  if (exprOnly_ > 0) {
    // Remembered for the try's caller: a value pending before the piece began is a local's (a
    // constructor with room for items may still be filling, and is not yet anyone's value).
    if (reg >= top_ || neededLocal_.first != kNone) return false;
    const Slot& slot = slots_[reg];
    const bool filling = slot.table != kNone && slot.defPc < code_.size() && code_.OpAt(slot.defPc) == kOpNewTable &&
                         (code_.at(slot.defPc).b != 0 || code_.at(slot.defPc).c != 0);
    if (slot.kind == SlotKind::Temp && !filling) neededLocal_ = {reg, slot.defPc};
    return false;
  }
  if (reg >= top_) return LearnLocalAt(reg, pc);
  // The value may as well be one of a do block's local that ends right after it: the reading a
  // failed build tries next.
  const std::uint32_t after = slots_[reg].kind == SlotKind::Temp ? slots_[reg].defPc + 1 : kNoPc;
  while (nactvar_ <= reg) {
    const std::uint32_t first = nactvar_;
    const Slot& slot = slots_[first];
    if (slot.kind != SlotKind::Temp || slot.open) return Fail("a local's value is missing at " + std::to_string(pc + 1));
    if (!EmitDeclaration(first, slot.values, pc)) return false;
  }
  const Facts::ScopeEnd end{ScopeEndBefore(reg, pc).declPc, after};
  if (end.declPc != kNone && after <= pc && std::none_of(facts_.scopeEnds.begin(), facts_.scopeEnds.end(), [&](const Facts::ScopeEnd& known) {
        return known.declPc == end.declPc;
      })) {
    overwritten_ = end;
  }
  return true;
}

bool FunctionBuilder::LearnLocalAt(std::uint32_t reg, std::uint32_t pc) {
  if (!Ok()) return false;
  if (exprOnly_ > 0) {
    // Inside a piece that is tried as an expression: the try fails, not the build.
    speculationFailed_ = true;
    return false;
  }
  const auto declaredAtStart = [&] {
    const std::uint32_t needed = reg + 1 - std::min(reg + 1, fixedLocals_);
    if (needed <= facts_.startLocals || reg + 1 > 250) return Fail("register " + std::to_string(reg) + " is read before any value");
    facts_.startLocals = needed;
    return Contradiction();
  };
  std::uint32_t def = pc;
  while (def > 0 && !WritesRegister(code_, def - 1, reg)) --def;
  // Never written before: a local declared before the first instruction.
  if (def == 0) return declaredAtStart();
  // A value already taken as a local's that is still gone where it is read was stored in a local
  // declared before it (an assignment in a block, read after the block): an earlier value of the
  // register is the local's.
  for (std::uint32_t write = def - 1;;) {
    const auto at = std::lower_bound(facts_.localDefs.begin(), facts_.localDefs.end(), write);
    if (at == facts_.localDefs.end() || *at != write) {
      facts_.localDefs.insert(at, write);
      return Contradiction();
    }
    while (write > 0 && !WritesRegister(code_, write - 1, reg)) --write;
    // No earlier value: the local held nil from before the first instruction.
    if (write == 0) return declaredAtStart();
    --write;
  }
}

bool FunctionBuilder::LearnScopeEnd(std::uint32_t reg, std::uint32_t pc) {
  if (!Ok()) return false;
  if (useDebugLocals_) return Fail("the code at " + std::to_string(pc + 1) + " needs register " + std::to_string(reg) + " that a local holds");
  if (exprOnly_ > 0) {
    speculationFailed_ = true;
    return false;
  }
  const Facts::ScopeEnd end = ScopeEndBefore(reg, pc);
  if (end.declPc == kNone) return Fail("register " + std::to_string(reg) + " holds a parameter where the code at " + std::to_string(pc + 1) + " needs a new value");
  for (const Facts::ScopeEnd& known : facts_.scopeEnds) {
    if (known.declPc == end.declPc && known.endPc == end.endPc) return Fail("a local's scope cannot end before " + std::to_string(end.endPc + 1));
  }
  facts_.scopeEnds.push_back(end);
  return Contradiction();
}

Facts::ScopeEnd FunctionBuilder::ScopeEndBefore(std::uint32_t reg, std::uint32_t pc) const {
  // The local declared last that holds the register ends where the new value starts.
  for (std::size_t i = declared_.size(); i-- > 0;) {
    const Declared& declared = declared_[i];
    if (declared.firstReg > reg || reg >= declared.firstReg + declared.count) continue;
    std::uint32_t start = pc;
    while (start > 0 && !WritesRegister(code_, start - 1, reg)) --start;
    return {declared.key, start > 0 ? start - 1 : pc};
  }
  return {kNone, kNone};
}

LocalId FunctionBuilder::NewLocal(std::uint32_t reg, LocalRole role, std::uint32_t debugIndex) {
  // Lua compiles at most 199 active locals; past them the build has failed, and no register of
  // the state is touched (hand-made code names registers past the state's end).
  const bool fits = reg < 199;
  if (!fits) Fail("more locals than Lua compiles");
  LocalInfo info;
  info.reg = static_cast<std::uint8_t>(reg);
  info.role = role;
  info.debugIndex = debugIndex;
  out_.locals.push_back(info);
  const auto id = static_cast<LocalId>(out_.locals.size() - 1);
  if (!fits) return id;
  slots_[reg] = Slot{};
  slots_[reg].kind = SlotKind::Local;
  slots_[reg].local = id;
  nactvar_ = std::max(nactvar_, reg + 1);
  top_ = std::max(top_, nactvar_);
  return id;
}

bool FunctionBuilder::EmitDeclaration(std::uint32_t firstReg, std::uint32_t count, std::uint32_t pc) {
  std::vector<std::uint32_t> values;
  bool ended = false;
  std::uint32_t key = kNone;
  for (std::uint32_t r = firstReg; r < firstReg + count; ++r) {
    Slot& slot = slots_[r];
    if (r < top_ && slot.kind == SlotKind::Temp) {
      if (ended || slot.open) return Fail("a local's value is missing at " + std::to_string(pc + 1));
      if (key == kNone) key = slot.defPc;
      values.push_back(FinishValue(r));
    } else if (r >= top_ || slot.kind == SlotKind::Free) {
      ended = true;
    }
  }
  // Fewer values than names: the last would give all its values.
  if (!values.empty() && values.size() < count) values.back() = OneValue(values.back());
  if (useDebugLocals_ && values.size() == count) {
    // Values pending above the names where they start are extra ones the statement evaluated
    // and dropped (`local a = b, c`): the compiler frees every temporary at a statement's end.
    for (std::uint32_t r = firstReg + count; r < top_ && slots_[r].kind == SlotKind::Temp && !slots_[r].open;) {
      const std::uint32_t next = r + slots_[r].values;
      values.push_back(FinishValue(r));
      for (std::uint32_t q = r; q < next && q < 256; ++q) slots_[q] = Slot{};
      r = next;
    }
  }
  Stmt stmt;
  stmt.kind = StmtKind::Local;
  stmt.pc = std::min(stmtStart_, pc);
  stmt.endPc = pc;
  stmt.b = count;
  stmt.first = ast_.AddList(values);
  stmt.count = static_cast<std::uint32_t>(values.size());
  std::uint32_t endPc = kNoPc;
  for (std::uint32_t r = firstReg; r < firstReg + count; ++r) {
    std::uint32_t debugIndex = kNone;
    if (useDebugLocals_) {
      for (DebugLocal& local : debugLocals_) {
        if (!local.handled && local.startPc == pc && local.reg == r) {
          local.handled = true;
          debugIndex = local.index;
          if (r == firstReg) endPc = local.endPc;
          break;
        }
      }
    }
    const LocalId id = NewLocal(r, LocalRole::Declared, debugIndex);
    if (r == firstReg) stmt.a = id;
  }
  nactvar_ = firstReg + count;
  RecomputeTop();
  const StmtId id = ast_.AddStmt(stmt);
  declared_.push_back({id, firstReg, count, key});
  if (!useDebugLocals_) {
    for (const Facts::ScopeEnd& scope : facts_.scopeEnds) {
      if (scope.declPc == key && key != kNone) endPc = scope.endPc;
    }
  }
  if (endPc != kNoPc && doEnd_ == kNoPc && endPc >= pc) {
    // Its scope ends before its block does: a do block holds it (decided by the caller).
    doEnd_ = endPc;
    doMark_ = statements_.size();
    doBase_ = firstReg;
  }
  Emit(id);
  return true;
}

void FunctionBuilder::ComputeDebugLocals() {
  useDebugLocals_ = false;
  debugLocals_.clear();
  if (facts_.inferLocals || proto_.localCount == 0) return;
  std::vector<std::uint32_t> active;  // indices into debugLocals_, a stack
  std::uint32_t lastStart = 0;
  for (std::uint32_t i = 0; i < proto_.localCount; ++i) {
    const chunk::LocalVarEntry& entry = proto_.locals[i];
    if (entry.startPc < lastStart || entry.startPc > entry.endPc || entry.endPc > proto_.codeCount) return;
    lastStart = entry.startPc;
    // A local whose scope is empty starts where its block ends, with the block's others still
    // holding their registers: `local x = a or b` last in a function.
    const auto ended = [&](const DebugLocal& outer) {
      return outer.endPc < entry.startPc || (outer.endPc == entry.startPc && entry.endPc > entry.startPc);
    };
    while (!active.empty() && ended(debugLocals_[active.back()])) active.pop_back();
    if (!active.empty() && debugLocals_[active.back()].endPc < entry.endPc) return;  // not nested
    if (active.size() >= 250) return;
    DebugLocal local;
    local.startPc = entry.startPc;
    local.endPc = entry.endPc;
    local.reg = static_cast<std::uint8_t>(active.size());
    local.index = i;
    active.push_back(static_cast<std::uint32_t>(debugLocals_.size()));
    debugLocals_.push_back(local);
  }
  // The parameters and arg come first and start with the function.
  for (std::uint32_t i = 0; i < fixedLocals_; ++i) {
    if (i >= debugLocals_.size() || debugLocals_[i].startPc != 0 || debugLocals_[i].reg != i) {
      debugLocals_.clear();
      return;
    }
  }
  useDebugLocals_ = true;
}

bool FunctionBuilder::DeclareDebugLocals(std::uint32_t pc, const BlockContext& context) {
  while (nextDebugLocal_ < debugLocals_.size() && debugLocals_[nextDebugLocal_].handled) ++nextDebugLocal_;
  if (nextDebugLocal_ >= debugLocals_.size()) return true;
  const DebugLocal& next = debugLocals_[nextDebugLocal_];
  if (next.startPc < pc) return Fail("a local's name starts inside a statement at " + std::to_string(next.startPc + 1));
  if (next.startPc > pc) return true;
  // Locals of one statement end together; one starting at the same pc that ends sooner was
  // declared after them, in a do block (`local a do local b ... end`: their nils are one LOADNIL).
  std::uint32_t count = 0;
  for (std::size_t i = nextDebugLocal_; i < debugLocals_.size() && debugLocals_[i].startPc == pc && !debugLocals_[i].handled &&
                                        debugLocals_[i].endPc == next.endPc;
       ++i) {
    if (debugLocals_[i].reg != nactvar_ + count) return Fail("a local's register does not follow the others at " + std::to_string(pc + 1));
    ++count;
  }
  if (count == 0) return true;
  if (!EmitDeclaration(nactvar_, count, pc)) return false;
  // A do block only where the locals end before the block does.
  if (doEnd_ != kNoPc && doEnd_ >= DoLimit(context)) doEnd_ = kNoPc;
  if (doEnd_ == kNoPc) return DeclareDebugLocals(pc, context);
  return true;
}

FunctionBuilder::Outcome FunctionBuilder::Build() {
  const bool vararg = (proto_.is_vararg & 2) != 0;
  // A vararg function of Lua 5.1 holds `arg` in the register after its parameters.
  fixedLocals_ = proto_.parameterCount + ((proto_.is_vararg & 1) != 0 && vararg ? 1u : 0u);
  if (fixedLocals_ > 200) return Fail("the function has more parameters than Lua compiles"), status_;
  ComputeDebugLocals();
  for (std::uint32_t r = 0; r < fixedLocals_; ++r) {
    const std::uint32_t debugIndex = useDebugLocals_ ? debugLocals_[r].index : kNone;
    if (useDebugLocals_) debugLocals_[r].handled = true;
    NewLocal(r, r < proto_.parameterCount ? LocalRole::Parameter : LocalRole::Arg, debugIndex);
  }
  BlockContext context;
  context.top = true;
  context.end = proto_.codeCount;
  if (context.end > 0 && code_.OpAt(context.end - 1) == kOpReturn && !code_.IsOperandWord(context.end - 1)) --context.end;
  context.base = fixedLocals_;
  AddExit(context.exits, context.end);
  if (!useDebugLocals_ && facts_.startLocals > 0) {
    if (fixedLocals_ + facts_.startLocals > 200) return Fail("too many locals"), status_;
    stmtStart_ = 0;
    if (!EmitDeclaration(fixedLocals_, facts_.startLocals, 0)) return status_;
  }
  const BlockId body = ParseBlock(0, context, 0);
  if (Ok()) out_.body = body;
  if (status_ == Outcome::Failed && overwritten_.declPc != kNone) {
    // `do local x = a.b end y = a` writes over x's register as `x = a` does: the other reading.
    facts_.scopeEnds.push_back(overwritten_);
    status_ = Outcome::Restart;
  }
  return status_;
}

}  // namespace veskor::decompile
