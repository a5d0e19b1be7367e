// The code check under an opcode map.
#include "textform/code_check.h"

#include <algorithm>
#include <vector>

#include "textform/operands.h"

namespace veskor::textform {
namespace {

std::optional<std::string> FunctionMisfit(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map,
                                          std::uint64_t& operandBudget, std::uint32_t& at) {
  using namespace instructions;
  const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(proto.codeCount, proto.code.size()));
  const std::uint32_t checked = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, operandBudget));
  operandBudget -= checked;
  WordKind kind = WordKind::Instruction;
  for (std::uint32_t pc = 0; pc < checked; ++pc) {
    const std::uint32_t word = proto.code[pc];
    const WordKind here = kind;
    kind = here == WordKind::Instruction && IsOpenSetList(word, map) ? WordKind::BlockNumber : WordKind::Instruction;
    const DecodedInstruction decoded = DecodeInstruction(word, map);
    // A number the map leaves out is shown as unknown, not refused.
    if (here == WordKind::BlockNumber || !HasOpcodeRow(decoded.opcode)) continue;
    const auto problems = CheckInstruction(proto, pc, decoded, here);
    if (problems.empty()) continue;
    at = pc;
    return std::string(OpcodeMnemonic(decoded.opcode)) + "'s " + FieldName(problems.front().operand.field) + ": " +
           ProblemText(problems.front());
  }
  // A function without code says nothing of the numbering; one with code ends in RETURN.
  if (count > 0 && OpcodeOfWord(proto.code[count - 1], map) != kOpReturn) {
    at = count - 1;
    return std::string("the function does not end in RETURN");
  }
  return std::nullopt;
}

}  // namespace

std::optional<CodeMisfit> FindCodeMisfit(const chunk::FunctionProto& root, const instructions::OpcodeMap& map,
                                         std::uint64_t operandLimit) {
  // Pre-order with an explicit stack: nesting is as deep as the reader allows.
  std::vector<const chunk::FunctionProto*> pending{&root};
  std::uint32_t index = 0;
  while (!pending.empty()) {
    const chunk::FunctionProto* proto = pending.back();
    pending.pop_back();
    std::uint32_t pc = 0;
    if (auto problem = FunctionMisfit(*proto, map, operandLimit, pc)) return CodeMisfit{index, pc, std::move(*problem)};
    ++index;
    for (std::size_t i = proto->children.size(); i-- > 0;) pending.push_back(&proto->children[i]);
  }
  return std::nullopt;
}

std::string DescribeMisfit(const CodeMisfit& misfit) {
  return "function " + std::to_string(misfit.function) + ", row " + std::to_string(misfit.pc + 1) + ": " + misfit.problem;
}

}  // namespace veskor::textform
