// What the Lua 5.1 compiler always writes, as tests of where an instruction word could stand for
// an opcode: its operands inside the stack, the constants, the upvalues, the children and the
// code; the fields the opcode leaves unused at zero; a JMP after every comparison and test (one
// that jumps forward after a TESTSET); the pair of LOADBOOLs after a JMP that makes a comparison
// a value; FORPREP and FORLOOP in mirrored pairs; a call whose results are all returned made a
// tail call; each CLOSURE followed by one MOVE or GETUPVAL per upvalue of its child and the
// CLOSUREs of a function counting its children once each, in order; RETURN last in every
// function. Rules a real chunk breaks would make inference wrong for certain, so each is one the
// compiler cannot break.
#pragma once

#include <cstdint>

#include "analysis/opmap_code.h"

namespace veskor::analysis::opmap {

// Gives each function the OperatorName of the name its CLOSURE stores it under (`t.__add =
// function ...`, `function M.div(a, b) ... end`, a global), where one field alone can be CLOSURE.
void NameFunctions(CodeView& view);

// The rules that look at the word alone (and its function's counts).
bool FitsAlone(const CodeView& view, std::uint32_t site, std::uint32_t opcode);
// The same for every opcode at once, opcode n as bit n (what CodeView::fitsAlone keeps).
std::uint64_t OpcodesFittingAlone(const CodeView& view, std::uint32_t site);

// The rules of a whole field: RETURN is the field every function ends with, and the CLOSUREs of
// every function count its children.
bool FieldFits(const CodeView& view, std::uint32_t field, std::uint32_t opcode);

// The rules that look at the neighbours, given what each field may still be.
template <typename CanBe>
bool FitsAmongNeighbours(const CodeView& view, std::uint32_t site, std::uint32_t opcode, const CanBe& canBe);

// Whether the word may be the block number after a SETLIST with C = 0 rather than an instruction.
template <typename CanBe>
bool MayBeBlockNumber(const CodeView& view, std::uint32_t site, const CanBe& canBe) {
  const FunctionView& function = view.FunctionOf(site);
  if (site == function.firstSite) return false;
  const std::uint32_t before = site - 1;
  const std::uint32_t word = view.Word(before);
  return ArgC(word) == 0 && canBe(FieldOf(word), instructions::kOpSetList) && view.FitsAloneAt(before, instructions::kOpSetList);
}

template <typename CanBe>
bool FitsAmongNeighbours(const CodeView& view, std::uint32_t site, std::uint32_t opcode, const CanBe& canBe) {
  using namespace instructions;
  const FunctionView& function = view.FunctionOf(site);
  const std::uint32_t pc = site - function.firstSite;
  const std::uint32_t word = function.code[pc];
  const auto at = [&](std::int64_t target) { return function.code[static_cast<std::uint32_t>(target)]; };
  const auto inCode = [&](std::int64_t target) { return target >= 0 && target < function.count; };
  switch (opcode) {
    case kOpEq:
    case kOpLt:
    case kOpLe:
    case kOpTest:
      return pc + 1 < function.count && canBe(FieldOf(at(pc + 1)), kOpJmp);
    case kOpTestSet:
      // Only an `and` or `or` whose value goes to a register keeps a TESTSET, and its jump goes
      // forward, to where the value is made.
      return pc + 1 < function.count && canBe(FieldOf(at(pc + 1)), kOpJmp) && ArgSBx(at(pc + 1)) >= 0;
    case kOpTForLoop: {
      // The JMP after it goes back to the loop's body, after the JMP that went to it.
      if (pc + 1 >= function.count) return false;
      const std::uint32_t next = at(pc + 1);
      const std::int64_t entry = static_cast<std::int64_t>(pc) + 1 + ArgSBx(next);
      if (!canBe(FieldOf(next), kOpJmp) || ArgSBx(next) >= 0 || !inCode(entry)) return false;
      const std::uint32_t prep = at(entry);
      return canBe(FieldOf(prep), kOpJmp) && entry + 1 + ArgSBx(prep) == pc;
    }
    case kOpLoadBool: {
      // A comparison's value: its JMP (or one that jumps past the pair), LOADBOOL A 0 1, then
      // LOADBOOL A 1 0.
      if (ArgC(word) == 0) return true;
      if (pc == 0 || pc + 1 >= function.count || !canBe(FieldOf(at(pc - 1)), kOpJmp)) return false;
      const std::uint32_t next = at(pc + 1);
      return canBe(FieldOf(next), kOpLoadBool) && ArgA(next) == ArgA(word) && ArgB(next) == 1 && ArgC(next) == 0;
    }
    case kOpTailCall: {
      if (pc + 1 >= function.count) return false;
      const std::uint32_t next = at(pc + 1);
      return canBe(FieldOf(next), kOpReturn) && ArgA(next) == ArgA(word) && ArgB(next) == 0;
    }
    case kOpCall: {
      // `return f(x)` is always a tail call: a CALL that keeps every result is never followed by
      // the RETURN of exactly those results.
      if (ArgC(word) != 0 || pc + 1 >= function.count) return true;
      const std::uint32_t next = at(pc + 1);
      if (ArgA(next) != ArgA(word) || ArgB(next) != 0) return true;
      for (std::uint32_t other = 0; other < kOpcodeCount; ++other) {
        if (other != kOpReturn && canBe(FieldOf(next), other)) return true;
      }
      return false;
    }
    case kOpForPrep: {
      const std::int64_t target = static_cast<std::int64_t>(pc) + 1 + ArgSBx(word);
      if (!inCode(target)) return false;
      const std::uint32_t loop = at(target);
      return canBe(FieldOf(loop), kOpForLoop) && ArgA(loop) == ArgA(word) && ArgSBx(loop) == -(ArgSBx(word) + 1);
    }
    case kOpForLoop: {
      const std::int64_t prepAt = static_cast<std::int64_t>(pc) + ArgSBx(word);
      if (!inCode(prepAt)) return false;
      const std::uint32_t prep = at(prepAt);
      return canBe(FieldOf(prep), kOpForPrep) && ArgA(prep) == ArgA(word) && ArgSBx(prep) == -(ArgSBx(word) + 1);
    }
    case kOpClosure: {
      if (ArgBx(word) >= function.childCount) return false;
      const std::uint32_t upvalues = view.ChildUpvalues(function, ArgBx(word));
      if (pc + upvalues >= function.count) return false;
      for (std::uint32_t i = 1; i <= upvalues; ++i) {
        const std::uint32_t operand = at(pc + i);
        if (ArgA(operand) != 0 || ArgC(operand) != 0) return false;
        const bool local = canBe(FieldOf(operand), kOpMove) && ArgB(operand) < function.maxStack;
        const bool upvalue = canBe(FieldOf(operand), kOpGetUpval) && ArgB(operand) < function.upvalues;
        if (!local && !upvalue) return false;
      }
      return true;
    }
    case kOpNewTable: {
      // A table with record fields is filled by SETTABLEs of its register, one with list items by
      // a SETLIST of it.
      const std::uint32_t a = ArgA(word);
      bool records = ArgC(word) == 0, items = ArgB(word) == 0;
      for (std::uint32_t later = pc + 1; later < function.count && !(records && items); ++later) {
        const std::uint32_t other = at(later);
        if (ArgA(other) != a) continue;
        records = records || canBe(FieldOf(other), kOpSetTable);
        items = items || canBe(FieldOf(other), kOpSetList);
      }
      return records && items;
    }
    default:
      return true;
  }
}

// Whether the rules of `opcode` look at other instructions at all.
constexpr bool LooksAtNeighbours(std::uint32_t opcode) {
  using namespace instructions;
  switch (opcode) {
    case kOpEq:
    case kOpLt:
    case kOpLe:
    case kOpTest:
    case kOpTestSet:
    case kOpTForLoop:
    case kOpLoadBool:
    case kOpTailCall:
    case kOpCall:
    case kOpForPrep:
    case kOpForLoop:
    case kOpClosure:
    case kOpNewTable:
      return true;
    default:
      return false;
  }
}

// Whether the rules of `opcode` look at other instructions for this word: a CALL's only when it
// keeps every result, a LOADBOOL's only when it skips the next word.
constexpr bool LooksAtNeighbours(std::uint32_t opcode, std::uint32_t word) {
  using namespace instructions;
  if (opcode == kOpCall) return ArgC(word) == 0;
  if (opcode == kOpLoadBool) return ArgC(word) != 0;
  return LooksAtNeighbours(opcode);
}

}  // namespace veskor::analysis::opmap
