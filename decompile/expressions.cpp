// Instructions read back into expressions: each one takes its operands from the registers (a
// pending value is consumed, a local is read) and delivers its value to a new register, into a
// local (an assignment), or stores it (SETGLOBAL, SETUPVAL, SETTABLE).
#include <algorithm>

#include "decompile/builder.h"
#include "decompile/literals.h"

namespace veskor::decompile {

using namespace instructions;

namespace {

// The inverse of the compiler's luaO_int2fb: the size a NEWTABLE operand asks for.
std::uint32_t FloatingByteValue(std::uint32_t x) {
  const std::uint32_t e = (x >> 3) & 31;
  return e == 0 ? x : ((x & 7) + 8) << (e - 1);
}

}  // namespace

std::uint32_t FunctionBuilder::LowestTemp(std::initializer_list<std::uint32_t> regs) const {
  std::uint32_t lowest = kNone;
  for (const std::uint32_t reg : regs) {
    if (reg < 256 && IsTemp(reg) && !slots_[reg].forced) lowest = std::min(lowest, reg);
  }
  return lowest;
}

bool FunctionBuilder::Store(std::uint32_t pc, ExprId target, std::uint32_t valueReg, ExprId direct, std::uint32_t lowest) {
  if (!Ok() || target == kNone) return false;
  // A value with a local's value pending above it is a local's too: locals fill the bottom.
  if (direct == kNone && valueReg < 256 && IsTemp(valueReg) && ForcedFrom(valueReg) && !CommitForcedLocals(pc)) return false;
  PendingStore store{target, kNone, kNone};
  if (direct != kNone) {
    store.value = direct;
  } else if (valueReg < nactvar_) {
    store.value = LocalRef(valueReg);
  } else if (IsTemp(valueReg) && slots_[valueReg].kind == SlotKind::Continuation) {
    store.reg = valueReg;
    slots_[valueReg] = Slot{};
    RecomputeTop();
  } else if (IsTemp(valueReg) && !slots_[valueReg].forced && !slots_[valueReg].open) {
    store.reg = valueReg;
    store.value = FinishValue(valueReg);
    if (slots_[valueReg].values > 1) {
      // The first register of several values: the others were stored before it.
      for (std::uint32_t r = valueReg + 1; r < valueReg + slots_[valueReg].values; ++r) {
        if (slots_[r].kind != SlotKind::Free) return Fail("the values of a call are stored out of order at " + std::to_string(pc + 1));
      }
    }
    Free(valueReg);
  } else {
    store.value = Operand(valueReg, pc, false);
    if (store.value == kNone) return false;
  }
  if (stores_.empty()) assignPc_ = stmtStart_;
  assignLastPc_ = pc;
  stores_.push_back(store);
  if (store.reg != kNone) lowest = std::min(lowest, store.reg);
  storeLowest_ = std::min(storeLowest_, lowest);
  return true;
}

bool FunctionBuilder::NextStoreContinues(std::uint32_t pc) const {
  const std::uint32_t topmost = TopmostPending();
  if (stores_.empty() || topmost == kNone || pc >= code_.size() || code_.IsOperandWord(pc)) return false;
  const Instruction in = code_.at(pc);
  switch (in.op) {
    case kOpSetGlobal: case kOpSetUpval: return in.a == topmost;
    case kOpSetTable: return in.c == topmost;
    // A move onto a value pending below: that value is a local's, declared before the statement.
    case kOpMove: return (in.a < nactvar_ || (!useDebugLocals_ && in.a < in.b && IsTemp(in.a))) && in.b == topmost;
    default: return false;
  }
}

bool FunctionBuilder::FinishAssignment() {
  if (stores_.empty() || !Ok()) return Ok();
  // Values left above the lowest register the statement used are extra values it evaluated.
  // (The lists are the builder's, kept for their room: no assignment finishes inside another.)
  auto& inRegisters = assignValues_;
  inRegisters.clear();
  for (const PendingStore& store : stores_) {
    if (store.reg != kNone) inRegisters.emplace_back(store.reg, store.value);
  }
  // A value left pending between the registers the statement used was there before it: the
  // lowest of them held a local.
  std::uint32_t highest = 0;
  for (const PendingStore& store : stores_) {
    if (store.reg != kNone) highest = std::max(highest, store.reg);
  }
  // A last value stored straight from its instruction leaves no extra values, and a value known
  // to be a local's is none: whatever is left pending above the lowest register was there before.
  if (stores_.front().reg == kNone || (storeLowest_ != kNone && ForcedFrom(storeLowest_))) highest = std::max(highest, top_);
  if (storeLowest_ != kNone) {
    for (std::uint32_t r = std::max(storeLowest_, nactvar_) + 1; r < highest && r < top_; ++r) {
      if (slots_[r].kind != SlotKind::Temp) continue;
      if (useDebugLocals_) return Fail("an assignment at " + std::to_string(assignPc_ + 1) + " stores around a pending value");
      // The statement's latest store is the last instruction that read it.
      return LearnLocalAt(storeLowest_, std::max(assignPc_ + 1, assignLastPc_));
    }
  }
  if (storeLowest_ != kNone) {
    for (std::uint32_t r = std::max(storeLowest_, nactvar_); r < top_; ++r) {
      if (slots_[r].kind != SlotKind::Temp) continue;
      inRegisters.emplace_back(r, FinishValue(r));
      Free(r);
    }
  }
  if (!useDebugLocals_ && stores_.size() == 1 && inRegisters.size() == 1 && stores_.front().reg != kNone &&
      ast_.expr(stores_.front().target).kind == ExprKind::Local && LearnMovedLocal(stores_.front().reg, assignLastPc_)) {
    return false;
  }
  std::sort(inRegisters.begin(), inRegisters.end());
  auto& list = assignList_;
  list.clear();
  for (std::size_t i = stores_.size(); i-- > 0;) list.push_back(stores_[i].target);
  for (const auto& [reg, value] : inRegisters) {
    if (value != kNone) list.push_back(value);
  }
  if (stores_.front().reg == kNone) list.push_back(stores_.front().value);
  if (list.size() - stores_.size() < stores_.size()) list.back() = OneValue(list.back());
  const std::uint32_t pc = assignPc_;
  const auto targets = static_cast<std::uint32_t>(stores_.size());
  if (list.size() == targets) return Fail("an assignment at " + std::to_string(pc + 1) + " stores values that are not there");
  stores_.clear();
  storeLowest_ = kNone;
  // What is still pending below the statement is locals' values.
  if (top_ > nactvar_ && !CommitLocals(top_ - 1, pc)) return false;
  Stmt stmt;
  stmt.kind = StmtKind::Assign;
  stmt.pc = pc;
  stmt.b = targets;
  stmt.first = ast_.AddList(list);
  stmt.count = static_cast<std::uint32_t>(list.size());
  Emit(ast_.AddStmt(stmt));
  return true;
}

ExprId FunctionBuilder::FinishValue(std::uint32_t reg) {
  Slot& slot = slots_[reg];
  if (slot.table != kNone) FinishTable(reg);
  return slot.expr;
}

void FunctionBuilder::FinishTable(std::uint32_t reg) {
  Slot& slot = slots_[reg];
  if (slot.table == kNone) return;
  TableBuild& table = tables_[slot.table];
  // List values in order, each record field where it came among them.
  std::vector<std::uint32_t> items;
  std::size_t hash = 0;
  for (std::size_t i = 0; i <= table.list.size(); ++i) {
    while (hash < table.hash.size() && table.hash[hash].position == i) {
      items.push_back(table.hash[hash].key);
      items.push_back(table.hash[hash].value);
      ++hash;
    }
    if (i < table.list.size()) {
      items.push_back(kNone);
      items.push_back(table.list[i]);
    }
  }
  // The last item of the list, cut to one value, would otherwise give all its values.
  if (items.size() >= 2 && items[items.size() - 2] == kNone && !table.openEnd) items.back() = OneValue(items.back());
  Expr& expr = ast_.expr(slot.expr);
  expr.first = ast_.AddList(items);
  expr.count = static_cast<std::uint32_t>(items.size());
  ast_.Recount(slot.expr);
  slot.table = kNone;
  if (slot.table + 1 == tables_.size()) tables_.pop_back();
}

bool FunctionBuilder::SetTableItem(std::uint32_t pc, const Instruction& in) {
  // A record field of a constructor: the table is pending with room for fields, and its key and
  // value (or constants) sit above it.
  if (!IsTemp(in.a) || slots_[in.a].table == kNone) return false;
  TableBuild& table = tables_[slots_[in.a].table];
  if (table.hashUsed >= table.hashSize) return false;
  std::uint32_t lowest = LowestTemp({in.b, in.c});
  if (lowest != kNone && lowest < in.a) {
    // A value waiting below the table is none the constructor made (`f(x, {k = v})` with v in a
    // register below f): it is a local's.
    if (!CommitLocals(lowest, pc)) {
      if (Ok()) speculationFailed_ = true;
      return true;
    }
    lowest = LowestTemp({in.b, in.c});
  }
  if (lowest != kNone && lowest <= in.a) return false;
  std::uint32_t pendingItems = 0;
  for (std::uint32_t r = in.a + 1; r < std::min(lowest, top_); ++r) {
    if (slots_[r].kind == SlotKind::Temp) ++pendingItems;
  }
  const ExprId value = OperandRK(in.c, pc);
  const ExprId key = OperandRK(in.b, pc);
  if (value == kNone || key == kNone) return true;
  // Reading an operand can finish the table itself (hand-made code that stores a table into
  // itself); then there is no constructor left to add the field to.
  if (slots_[in.a].table == kNone || slots_[in.a].table >= tables_.size()) {
    Fail("SETTABLE at " + std::to_string(pc + 1) + " reads the table it fills");
    return true;
  }
  TableBuild& again = tables_[slots_[in.a].table];
  again.hash.push_back({again.list.size() + pendingItems, key, value});
  ++again.hashUsed;
  return true;
}

bool FunctionBuilder::ExecSetList(std::uint32_t pc, const Instruction& in) {
  if (!IsTemp(in.a) || slots_[in.a].table == kNone) return Fail("SETLIST at " + std::to_string(pc + 1) + " fills no table");
  std::uint32_t last = in.b == 0 ? top_ : in.a + in.b + 1u;
  if (last > top_) return Fail("SETLIST at " + std::to_string(pc + 1) + " stores values that are not there");
  std::vector<ExprId> values;
  for (std::uint32_t r = last; r-- > in.a + 1u;) {
    const Slot& slot = slots_[r];
    if (slot.kind != SlotKind::Temp) return Fail("SETLIST at " + std::to_string(pc + 1) + " stores a value that is not there");
    if (slot.open && (in.b != 0 || r + 1 != last)) return Fail("an open value in a table's list at " + std::to_string(pc + 1));
    values.push_back(FinishValue(r));
    Free(r);
  }
  if (slots_[in.a].table == kNone || slots_[in.a].table >= tables_.size()) {
    return Fail("SETLIST at " + std::to_string(pc + 1) + " stores the table it fills");
  }
  TableBuild& table = tables_[slots_[in.a].table];
  for (std::size_t i = values.size(); i-- > 0;) table.list.push_back(values[i]);
  table.openEnd = in.b == 0;
  return true;
}

ExprId FunctionBuilder::OneValue(ExprId value) {
  if (value == kNone || (ast_.expr(value).flags & kOneValue) == 0) return value;
  Expr paren;
  paren.kind = ExprKind::Paren;
  paren.a = value;
  return ast_.Add(paren);
}

ExprId FunctionBuilder::MakeCall(std::uint32_t base, std::uint32_t argCount, bool openArgs, std::uint32_t pc) {
  if (!openArgs && argCount > 0) FillStartNils(base + argCount, pc);
  std::uint32_t last = openArgs ? top_ : base + argCount + 1;
  if (base < nactvar_ && !useDebugLocals_) {
    // The function goes into a new register: the local there has gone out of scope.
    LearnScopeEnd(base, pc);
    return kNone;
  }
  if (!IsTemp(base) || last > top_ || last <= base) {
    Fail("a call at " + std::to_string(pc + 1) + " has no function");
    return kNone;
  }
  std::vector<ExprId> args;
  for (std::uint32_t r = last; r-- > base + 1;) {
    const Slot& slot = slots_[r];
    if (slot.kind == SlotKind::Continuation && r == base + 1 && slots_[base].values == 2) break;  // a method's object
    if (slot.kind != SlotKind::Temp) {
      Fail("a call at " + std::to_string(pc + 1) + " takes an argument that is not there");
      return kNone;
    }
    if (slot.open && (!openArgs || r + 1 != last)) {
      Fail("an open value among a call's arguments at " + std::to_string(pc + 1));
      return kNone;
    }
    if (slot.forced) {
      LearnLocalAt(r, pc);
      return kNone;
    }
    args.push_back(FinishValue(r));
    Free(r);
  }
  std::reverse(args.begin(), args.end());
  if (!openArgs && !args.empty()) args.back() = OneValue(args.back());
  const Slot function = slots_[base];
  if (function.forced) {
    Fail("a call's function is a local at " + std::to_string(pc + 1));
    return kNone;
  }
  Expr call = ast_.expr(FinishValue(base));
  Free(base);
  if (call.kind == ExprKind::Method && call.count == kMethodPending) {
    call.first = ast_.AddList(args);
    call.count = static_cast<std::uint32_t>(args.size());
    return ast_.Add(call);
  }
  if (function.values != 1) {
    Fail("a call at " + std::to_string(pc + 1) + " takes several values as its function");
    return kNone;
  }
  Expr made;
  made.kind = ExprKind::Call;
  made.a = function.expr;
  made.first = ast_.AddList(args);
  made.count = static_cast<std::uint32_t>(args.size());
  return ast_.Add(made);
}

bool FunctionBuilder::ExecCall(std::uint32_t pc, const Instruction& in) {
  const ExprId call = MakeCall(in.a, in.b == 0 ? 0 : in.b - 1u, in.b == 0, pc);
  if (call == kNone) return false;
  if (in.c == 0) return Push(in.a, call, pc, 1, true);
  if (in.c == 2) ast_.expr(call).flags |= kOneValue;
  if (in.c >= 2) return Push(in.a, call, pc, static_cast<std::uint8_t>(in.c - 1));
  // Names starting right after a call that gives nothing, over values pending below it: the call
  // is the last of the local statement's extra values (`local a = b, f()`), asked for none.
  if (useDebugLocals_ && top_ > nactvar_ && in.a == top_ && nextDebugLocal_ < debugLocals_.size()) {
    const DebugLocal& next = debugLocals_[nextDebugLocal_];
    if (!next.handled && next.startPc == pc + 1 && next.reg == nactvar_ && next.reg < in.a) return Push(in.a, call, pc);
  }
  // A call statement: what is pending below it is locals' values.
  if (top_ > nactvar_ && !CommitLocals(top_ - 1, pc)) return false;
  Stmt stmt;
  stmt.kind = StmtKind::CallStmt;
  stmt.pc = stmtStart_;
  stmt.endPc = pc;
  stmt.a = call;
  Emit(ast_.AddStmt(stmt));
  return true;
}

bool FunctionBuilder::ExecClosure(std::uint32_t& pc, const Instruction& in) {
  const std::uint32_t at = pc - 1;
  if (static_cast<std::uint32_t>(in.bx) >= proto_.childCount) return Fail("CLOSURE at " + std::to_string(at + 1) + " names no function");
  const chunk::FunctionProto& child = proto_.children[static_cast<std::uint32_t>(in.bx)];
  std::vector<std::uint32_t> captures;
  bool self = false;
  for (std::uint32_t i = 0; i < child.upvalueCount; ++i) {
    const Instruction capture = code_.at(pc++);
    if (capture.op == kOpGetUpval) {
      if (capture.b >= proto_.upvalueCount) return Fail("a closure captures an upvalue the function does not have");
      captures.push_back(kCaptureUpvalueBit | capture.b);
    } else if (capture.op == kOpMove) {
      if (capture.b == in.a && in.a >= nactvar_) {
        self = true;
        captures.push_back(kCaptureSelf);
        continue;
      }
      if (capture.b >= nactvar_) {
        // A captured register is a local's.
        if (!IsTemp(capture.b)) return useDebugLocals_ ? Fail("a closure captures a register that holds no local") : LearnLocalAt(capture.b, at);
        if (!CommitLocals(capture.b, at)) return false;
      }
      captures.push_back(slots_[capture.b].local);
    } else {
      return Fail("a closure's upvalue operand at " + std::to_string(pc) + " is neither MOVE nor GETUPVAL");
    }
  }
  Expr function;
  function.kind = ExprKind::Function;
  function.a = static_cast<std::uint32_t>(in.bx);
  function.b = at;
  function.flags = self ? kFunctionSelf : 0;
  function.first = ast_.AddList(captures);
  function.count = static_cast<std::uint32_t>(captures.size());
  if (!Deliver(in.a, ast_.Add(function), at)) return false;
  // `local function f`: the function sees its own local.
  if (self && !useDebugLocals_) return CommitLocals(in.a, at);
  return true;
}

FunctionBuilder::Step FunctionBuilder::Exec(std::uint32_t& pc) {
  const std::uint32_t at = pc;
  const Instruction in = code_.at(pc++);
  const auto leaf = [&](ExprKind kind, std::uint32_t a = kNone) { return ast_.Leaf(kind, a); };
  const auto constant = [&](std::uint32_t k) -> ExprId {
    if (k >= proto_.constantCount) {
      Fail("constant " + std::to_string(k) + " does not exist");
      return kNone;
    }
    return leaf(ExprKind::Constant, k);
  };
  // A global's or method's name must read as a name.
  const auto name = [&](std::uint32_t k) -> bool {
    if (k >= proto_.constantCount || proto_.constantTags[k] != chunk::kTagString) return false;
    const std::string_view text = proto_.ConstantText(k);
    return !text.empty() && text.back() == '\0' && IsName(WithoutTerminator(text));
  };
  const std::size_t before = statements_.size();
  bool ok = true;
  switch (in.op) {
    case kOpMove:
      if (in.a == captureReg_ && exprOnly_ > 0) {
        captured_ = Operand(in.b, at);
        ok = captured_ != kNone;
      } else if (in.a < nactvar_) {
        ok = Store(at, LocalRef(in.a), in.b, kNone, LowestTemp({in.b}));
      } else if (in.a < in.b && IsTemp(in.a) && IsTemp(in.b) && in.b == TopmostPending() && !useDebugLocals_) {
        // The newest value moved down onto a pending one: an assignment, to the local that the
        // pending value is (nils the function started with: locals declared before the first
        // instruction, without values).
        if (StartNilsBelow(in.a)) return Step::Stop;
        if (!CommitLocals(in.a, at)) return Step::Stop;
        ok = Store(at, LocalRef(in.a), in.b, kNone, LowestTemp({in.b}));
      } else {
        // A copy into a new register is a read of a local.
        if (in.b >= nactvar_ && !CommitLocals(in.b, at)) return Step::Stop;
        ok = Deliver(in.a, LocalRef(in.b), at);
        // Not where the jumps of a value's tests join: its value must stand in that register.
        if (ok && in.a >= nactvar_ && in.a < top_ && slots_[in.a].kind == SlotKind::Temp) slots_[in.a].copy = in.a != joinReg_;
      }
      break;
    case kOpLoadK: ok = Deliver(in.a, constant(static_cast<std::uint32_t>(in.bx)), at); break;
    case kOpLoadBool:
      if (in.c != 0) return Fail("LOADBOOL at " + std::to_string(at + 1) + " skips an instruction outside a condition"), Step::Stop;
      ok = Deliver(in.a, leaf(in.b != 0 ? ExprKind::True : ExprKind::False), at);
      break;
    case kOpLoadNil:
      // One LOADNIL may hold several statements: the compiler joins `x = nil` to the one before.
      for (std::uint32_t r = in.a; r <= in.b && ok; ++r) {
        const bool local = r < nactvar_ && r != captureReg_;
        ok = Deliver(r, leaf(ExprKind::Nil), at);
        if (ok && local && exprOnly_ == 0 && r < in.b) ok = FinishAssignment();
      }
      break;
    case kOpGetUpval:
      if (in.b >= proto_.upvalueCount) return Fail("GETUPVAL at " + std::to_string(at + 1) + " names no upvalue"), Step::Stop;
      ok = Deliver(in.a, leaf(ExprKind::Upvalue, in.b), at);
      break;
    case kOpGetGlobal:
      if (!name(static_cast<std::uint32_t>(in.bx))) return Fail("GETGLOBAL at " + std::to_string(at + 1) + " names no string"), Step::Stop;
      ok = Deliver(in.a, leaf(ExprKind::Global, static_cast<std::uint32_t>(in.bx)), at);
      break;
    case kOpGetTable: {
      ExprId object = kNone, key = kNone;
      if (!OperandPair(in.b, in.c, at, object, key, false)) return Step::Stop;
      Expr index;
      index.kind = ExprKind::Index;
      index.a = object;
      index.b = key;
      ok = Deliver(in.a, ast_.Add(index), at);
      break;
    }
    case kOpSetGlobal:
      if (!name(static_cast<std::uint32_t>(in.bx))) return Fail("SETGLOBAL at " + std::to_string(at + 1) + " names no string"), Step::Stop;
      ok = Store(at, leaf(ExprKind::Global, static_cast<std::uint32_t>(in.bx)), in.a, kNone, LowestTemp({in.a}));
      break;
    case kOpSetUpval:
      if (in.b >= proto_.upvalueCount) return Fail("SETUPVAL at " + std::to_string(at + 1) + " names no upvalue"), Step::Stop;
      ok = Store(at, leaf(ExprKind::Upvalue, in.b), in.a, kNone, LowestTemp({in.a}));
      break;
    case kOpSetTable: {
      if (SetTableItem(at, in)) break;
      if (!Ok()) return Step::Stop;
      const std::uint32_t lowest = LowestTemp({in.a, in.b, in.c});
      // The value first: it is the newest of the three.
      std::uint32_t valueReg = kNone;
      ExprId direct = kNone;
      if (IsConstantOperand(in.c)) {
        direct = constant(ConstantOfOperand(in.c));
      } else {
        valueReg = in.c;
        // The target's table and key are made before the value: a value below them was there
        // before the statement, a local's.
        const auto above = [&](std::uint32_t operand) { return !IsConstantOperand(operand) && IsTemp(operand) && operand > in.c; };
        if (!useDebugLocals_ && IsTemp(in.c) && slots_[in.c].kind == SlotKind::Temp && (above(in.a) || above(in.b)) &&
            !CommitLocals(in.c, at)) {
          return Step::Stop;
        }
        // A value known to be a local's: it and everything below it are declared before the
        // target's table and key are read.
        if (!useDebugLocals_ && IsTemp(in.c) && ForcedFrom(in.c) && !CommitForcedLocals(at)) return Step::Stop;
      }
      // The target's key and table, which a store leaves allocated until the statement ends.
      const ExprId key = OperandRK(in.b, at, false);
      if (IsTemp(in.a) && slots_[in.a].table != kNone) FinishTable(in.a);
      const ExprId object = Operand(in.a, at, false);
      if (key == kNone || object == kNone) return Step::Stop;
      Expr index;
      index.kind = ExprKind::Index;
      index.a = object;
      index.b = key;
      ok = Store(at, ast_.Add(index), valueReg, direct, lowest);
      break;
    }
    case kOpNewTable: {
      Expr table;
      table.kind = ExprKind::Table;
      const ExprId id = ast_.Add(table);
      ok = Deliver(in.a, id, at);
      if (ok && in.a < top_ && slots_[in.a].kind == SlotKind::Temp && slots_[in.a].expr == id) {
        tables_.push_back({FloatingByteValue(in.c), 0, {}, {}});
        slots_[in.a].table = static_cast<std::uint32_t>(tables_.size() - 1);
      } else if (ok) {
        return Fail("NEWTABLE at " + std::to_string(at + 1) + " does not make a new value"), Step::Stop;
      }
      break;
    }
    case kOpSelf: {
      // The method's name is a constant operand, or past the 256 an operand reaches, loaded into
      // the register above the two SELF takes.
      std::uint32_t methodName = IsConstantOperand(in.c) ? ConstantOfOperand(in.c) : kNone;
      const bool loaded = !IsConstantOperand(in.c) && in.c == in.a + 2u && in.c + 1u == top_ && IsTemp(in.c) &&
                          ast_.expr(slots_[in.c].expr).kind == ExprKind::Constant && !slots_[in.c].forced;
      if (loaded) methodName = ast_.expr(slots_[in.c].expr).a;
      if (methodName == kNone || !name(methodName)) return Fail("SELF at " + std::to_string(at + 1) + " names no method"), Step::Stop;
      if (loaded) Free(in.c);
      const ExprId object = Operand(in.b, at);
      if (object == kNone) return Step::Stop;
      if (in.a != top_) {
        if (useDebugLocals_ || in.a < top_) return Fail("SELF at " + std::to_string(at + 1) + " is not at the top"), Step::Stop;
        LearnLocalAt(in.a - 1, at);
        return Step::Stop;
      }
      Expr method;
      method.kind = ExprKind::Method;
      method.a = object;
      method.b = methodName;
      method.count = kMethodPending;
      ok = Push(in.a, ast_.Add(method), at, 2);
      break;
    }
    case kOpAdd: case kOpSub: case kOpMul: case kOpDiv: case kOpMod: case kOpPow: {
      // Two numerals would have been folded by the compiler: a numeral in a register is a local's.
      if (!useDebugLocals_) {
        const auto numeral = [&](std::uint32_t operand) {
          if (IsConstantOperand(operand)) {
            const std::uint32_t k = ConstantOfOperand(operand);
            return k < proto_.constantCount && proto_.constantTags[k] == chunk::kTagNumber;
          }
          if (!IsTemp(operand) || slots_[operand].kind != SlotKind::Temp) return false;
          const Expr& value = ast_.expr(slots_[operand].expr);
          return value.kind == ExprKind::Constant && proto_.constantTags[value.a] == chunk::kTagNumber;
        };
        if (numeral(in.b) && numeral(in.c) && in.op != kOpDiv && in.op != kOpMod) {
          const std::uint32_t reg = !IsConstantOperand(in.b) ? in.b : in.c;
          if (!CommitLocals(reg, at)) return Step::Stop;
        }
      }
      ExprId left = kNone, right = kNone;
      if (!OperandPair(in.b, in.c, at, left, right)) return Step::Stop;
      Expr binary;
      binary.kind = ExprKind::Binary;
      binary.op = in.op;
      binary.a = left;
      binary.b = right;
      ok = Deliver(in.a, ast_.Add(binary), at);
      break;
    }
    case kOpUnm: case kOpNot: case kOpLen: {
      const ExprId operand = Operand(in.b, at);
      if (operand == kNone) return Step::Stop;
      Expr unary;
      unary.kind = ExprKind::Unary;
      unary.op = in.op;
      unary.a = operand;
      ok = Deliver(in.a, ast_.Add(unary), at);
      break;
    }
    case kOpConcat: {
      if (in.c <= in.b) return Fail("CONCAT at " + std::to_string(at + 1) + " joins fewer than two values"), Step::Stop;
      std::vector<ExprId> operands;
      for (std::uint32_t r = in.c + 1u; r-- > in.b;) {
        if (r < nactvar_ || !IsTemp(r)) {
          if (useDebugLocals_) return Fail("CONCAT at " + std::to_string(at + 1) + " joins a register that holds no new value"), Step::Stop;
          if (r < nactvar_) return LearnScopeEnd(r, at), Step::Stop;
          LearnLocalAt(r, at);
          return Step::Stop;
        }
        operands.push_back(Operand(r, at, true, true));
        if (operands.back() == kNone) return Step::Stop;
      }
      std::reverse(operands.begin(), operands.end());
      Expr concat;
      concat.kind = ExprKind::Concat;
      concat.first = ast_.AddList(operands);
      concat.count = static_cast<std::uint32_t>(operands.size());
      ok = Deliver(in.a, ast_.Add(concat), at);
      break;
    }
    case kOpCall: ok = ExecCall(at, in); break;
    case kOpVararg:
      if (!useDebugLocals_ && exprOnly_ == 0 && in.b != 2 && IsTemp(in.a) && slots_[in.a].kind == SlotKind::Temp) {
        // Values put over one never read: that one was a local's, whose scope ended here.
        if (CommitLocals(in.a, at)) LearnScopeEnd(in.a, at + 1);
        return Step::Stop;
      }
      if (in.b == 0) {
        ok = Push(in.a, leaf(ExprKind::Vararg), at, 1, true);
      } else if (in.b == 2) {
        const ExprId vararg = leaf(ExprKind::Vararg);
        ast_.expr(vararg).flags |= kOneValue;
        ok = Deliver(in.a, vararg, at);
      } else if (in.b > 2) {
        ok = in.a == top_ ? Push(in.a, leaf(ExprKind::Vararg), at, static_cast<std::uint8_t>(in.b - 1)) : Fail("VARARG at " + std::to_string(at + 1) + " is not at the top");
      } else {
        return Fail("VARARG at " + std::to_string(at + 1) + " takes no value"), Step::Stop;
      }
      break;
    case kOpClosure: ok = ExecClosure(pc, in); break;
    case kOpSetList:
      ok = ExecSetList(at, in);
      if (in.c == 0) ++pc;
      break;
    default:
      pc = at;
      return Step::Stop;
  }
  if (!ok || !Ok()) return Step::Stop;
  return statements_.size() != before ? Step::Statement : Step::Next;
}

}  // namespace veskor::decompile
