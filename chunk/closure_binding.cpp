// Closure name binding: with line info, the first instruction on the child's first line tells
// where the closure goes; without it, the instructions after each CLOSURE do.
#include "chunk/closure_binding.h"

namespace veskor::chunk {
namespace {

constexpr std::uint32_t kOpMove = 0;
constexpr std::uint32_t kOpGetGlobal = 5;
constexpr std::uint32_t kOpSetGlobal = 7;
constexpr std::uint32_t kOpSetTable = 9;
constexpr std::uint32_t kOpClosure = 36;

constexpr std::uint32_t Opcode(std::uint32_t word) { return word & 0x3F; }
constexpr std::uint32_t FieldB(std::uint32_t word) { return word >> 23; }
constexpr std::uint32_t FieldBx(std::uint32_t word) { return word >> 14; }

// Lowest index whose line equals `line`, or lineInfoCount when none does.
std::uint32_t FirstInstructionOnLine(const FunctionProto& proto, std::uint32_t line) {
  for (std::uint32_t pc = 0; pc < proto.lineInfoCount; ++pc) {
    if (proto.lineInfo[pc] == line) return pc;
  }
  return proto.lineInfoCount;
}

void BindFromLineInfo(FunctionProto& proto) {
  for (std::uint32_t i = 0; i < proto.childCount; ++i) {
    ClosureBinding& binding = proto.closureBindings[i];
    const FunctionProto& child = proto.children[i];
    binding.found = 0;
    std::uint32_t pc = FirstInstructionOnLine(proto, child.lineDefined);
    if (pc < proto.lineInfoCount) {
      if (pc >= proto.codeCount) continue;  // line info longer than the code
      const std::uint32_t word = proto.code[pc];
      binding.nameIndex = FieldBx(word);
      binding.nameIsConstant = 1;
      binding.found = 1;
      binding.hasKey = 0;
      if (Opcode(word) != kOpGetGlobal) continue;
      for (std::uint32_t at = pc; at < proto.codeCount; ++at) {
        if (Opcode(proto.code[at]) == kOpSetTable) {
          binding.hasKey = 1;
          binding.keyIndex = FieldB(proto.code[at]) - 256u;  // wraps for a register key
          break;
        }
      }
      continue;
    }
    pc = FirstInstructionOnLine(proto, child.lastLineDefined);
    if (pc >= proto.lineInfoCount || pc >= proto.codeCount) continue;
    std::uint32_t local = 0;
    while (local < proto.localCount && proto.locals[local].startPc != pc + 1) ++local;
    binding.nameIndex = local;
    binding.nameIsConstant = 0;
    binding.hasKey = 0;
    binding.found = 1;
  }
}

void BindFromCodeScan(FunctionProto& proto) {
  if (proto.childCount == 0 || proto.codeCount == 0) return;
  std::uint32_t k = 0;
  std::uint32_t pc = 0;
  while (pc < proto.codeCount) {
    if (Opcode(proto.code[pc]) != kOpClosure) {
      ++pc;
      continue;
    }
    while (pc + 1 < proto.codeCount && Opcode(proto.code[pc + 1]) == kOpMove) ++pc;
    const std::uint32_t n = pc + 1;
    if (n >= proto.codeCount) return;  // the code ends after the closure: nothing stores it
    ClosureBinding& binding = proto.closureBindings[k];
    const std::uint32_t word = proto.code[n];
    if (Opcode(word) == kOpSetGlobal) {
      binding.nameIndex = FieldBx(word);
      binding.nameIsConstant = 1;
      binding.found = 1;
      binding.hasKey = 0;
    } else if (Opcode(word) == kOpSetTable) {
      const std::uint32_t key = FieldB(word);
      binding.hasKey = 1;
      binding.keyIndex = key >= 256 ? key - 256 : key;
      std::uint32_t at = n;
      while (at < proto.codeCount && Opcode(proto.code[at]) != kOpGetGlobal &&
             Opcode(proto.code[at]) != kOpClosure) {
        ++at;
      }
      if (at == proto.codeCount) {
        // No closure remains after n, so no later binding could be filled.
        binding.nameIsConstant = 0;
        binding.found = 1;
        return;
      }
      if (Opcode(proto.code[at]) == kOpGetGlobal) {
        binding.nameIndex = FieldBx(proto.code[at]);
        binding.nameIsConstant = 1;
        binding.found = 1;
      }
    }
    if (++k == proto.childCount) return;
    pc = n;
  }
}

}  // namespace

void BindClosureNames(FunctionProto& proto) {
  if (proto.closureBindings.size() < proto.childCount ||
      proto.children.size() < proto.childCount) {
    return;  // only a fully read prototype is analysed
  }
  if (proto.lineInfoCount != 0) {
    BindFromLineInfo(proto);
  } else {
    BindFromCodeScan(proto);
  }
}

}  // namespace veskor::chunk
