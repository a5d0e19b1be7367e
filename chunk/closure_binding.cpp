// Closure name binding: with line info, the first instruction on the child's first line tells
// where the closure goes; without it, the instructions after each CLOSURE do.
#include "chunk/closure_binding.h"

#include <algorithm>
#include <vector>
#include <utility>

namespace veskor::chunk {
namespace {

constexpr std::uint32_t kOpMove = 0;
constexpr std::uint32_t kOpGetGlobal = 5;
constexpr std::uint32_t kOpSetGlobal = 7;
constexpr std::uint32_t kOpSetTable = 9;
constexpr std::uint32_t kOpClosure = 36;

// Reads opcode fields in a chunk's numbering.
class OpcodeReader {
 public:
  explicit OpcodeReader(const OpcodeNumbering* numbering) : numbering_(numbering) {}
  std::uint32_t operator()(std::uint32_t word) const {
    return numbering_ != nullptr ? (*numbering_)[word & 0x3F] : word & 0x3F;
  }

 private:
  const OpcodeNumbering* numbering_;
};
constexpr std::uint32_t FieldB(std::uint32_t word) { return word >> 23; }
constexpr std::uint32_t FieldBx(std::uint32_t word) { return word >> 14; }

// Answers "lowest index whose value equals v" for one array. A prototype with many children
// asks once per child, so beyond a few children the answers come from a sorted copy instead of
// a scan each.
class FirstIndexFinder {
 public:
  FirstIndexFinder(const std::uint32_t* values, std::uint32_t count,
                   std::uint32_t queries)
      : values_(values), count_(count) {
    if (static_cast<std::uint64_t>(count) * queries <= kScanBudget) return;
    std::uint32_t largest = 0;
    for (std::uint32_t i = 0; i < count; ++i) largest = std::max(largest, values[i]);
    if (largest <= 4ull * count + 1024) {
      // Line numbers are small: a table indexed by value, filled from the back so the lowest
      // index wins.
      table_.assign(static_cast<std::size_t>(largest) + 1, count);
      for (std::uint32_t i = count; i-- > 0;) table_[values[i]] = i;
      return;
    }
    sorted_.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) sorted_.push_back({values[i], i});
    std::sort(sorted_.begin(), sorted_.end());
  }

  // The index, or count when no value matches.
  std::uint32_t Find(std::uint32_t value) const {
    if (!table_.empty()) return value < table_.size() ? table_[value] : count_;
    if (sorted_.empty()) {
      for (std::uint32_t i = 0; i < count_; ++i) {
        if (values_[i] == value) return i;
      }
      return count_;
    }
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::pair{value, 0u});
    return it != sorted_.end() && it->first == value ? it->second : count_;
  }

 private:
  static constexpr std::uint64_t kScanBudget = 1u << 16;
  const std::uint32_t* values_;
  std::uint32_t count_;
  std::vector<std::uint32_t> table_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted_;
};

// For each index, the first SETTABLE at or after it (codeCount when none follows).
std::vector<std::uint32_t> NextSetTable(const FunctionProto& proto, const OpcodeReader& opcodeOf) {
  std::vector<std::uint32_t> next(proto.codeCount);
  std::uint32_t following = proto.codeCount;
  for (std::uint32_t pc = proto.codeCount; pc-- > 0;) {
    if (opcodeOf(proto.code[pc]) == kOpSetTable) following = pc;
    next[pc] = following;
  }
  return next;
}

void BindFromLineInfo(FunctionProto& proto, const OpcodeReader& opcodeOf) {
  if (proto.childCount == 0) return;
  const FirstIndexFinder lines(proto.lineInfo.data(), proto.lineInfoCount, proto.childCount);
  std::vector<std::uint32_t> startPcs;
  startPcs.reserve(proto.localCount);
  for (const LocalVarEntry& local : proto.locals) startPcs.push_back(local.startPc);
  const FirstIndexFinder locals(startPcs.data(), proto.localCount, proto.childCount);
  std::vector<std::uint32_t> nextSetTable;  // made on first need

  for (std::uint32_t i = 0; i < proto.childCount; ++i) {
    ClosureBinding& binding = proto.closureBindings[i];
    const FunctionProto& child = proto.children[i];
    binding.found = 0;
    std::uint32_t pc = lines.Find(child.lineDefined);
    if (pc < proto.lineInfoCount) {
      if (pc >= proto.codeCount) continue;  // line info longer than the code
      const std::uint32_t word = proto.code[pc];
      binding.nameIndex = FieldBx(word);
      binding.nameIsConstant = 1;
      binding.found = 1;
      binding.hasKey = 0;
      if (opcodeOf(word) != kOpGetGlobal) continue;
      if (nextSetTable.empty()) nextSetTable = NextSetTable(proto, opcodeOf);
      const std::uint32_t at = nextSetTable[pc];
      if (at < proto.codeCount) {
        binding.hasKey = 1;
        binding.keyIndex = FieldB(proto.code[at]) - 256u;  // wraps for a register key
      }
      continue;
    }
    pc = lines.Find(child.lastLineDefined);
    if (pc >= proto.lineInfoCount || pc >= proto.codeCount) continue;
    binding.nameIndex = locals.Find(pc + 1);
    binding.nameIsConstant = 0;
    binding.hasKey = 0;
    binding.found = 1;
  }
}

void BindFromCodeScan(FunctionProto& proto, const OpcodeReader& opcodeOf) {
  if (proto.childCount == 0 || proto.codeCount == 0) return;
  std::uint32_t k = 0;
  std::uint32_t pc = 0;
  while (pc < proto.codeCount) {
    if (opcodeOf(proto.code[pc]) != kOpClosure) {
      ++pc;
      continue;
    }
    while (pc + 1 < proto.codeCount && opcodeOf(proto.code[pc + 1]) == kOpMove) ++pc;
    const std::uint32_t n = pc + 1;
    if (n >= proto.codeCount) return;  // the code ends after the closure: nothing stores it
    ClosureBinding& binding = proto.closureBindings[k];
    const std::uint32_t word = proto.code[n];
    if (opcodeOf(word) == kOpSetGlobal) {
      binding.nameIndex = FieldBx(word);
      binding.nameIsConstant = 1;
      binding.found = 1;
      binding.hasKey = 0;
    } else if (opcodeOf(word) == kOpSetTable) {
      const std::uint32_t key = FieldB(word);
      binding.hasKey = 1;
      binding.keyIndex = key >= 256 ? key - 256 : key;
      std::uint32_t at = n;
      while (at < proto.codeCount && opcodeOf(proto.code[at]) != kOpGetGlobal &&
             opcodeOf(proto.code[at]) != kOpClosure) {
        ++at;
      }
      if (at == proto.codeCount) {
        // No closure remains after n, so no later binding could be filled.
        binding.nameIsConstant = 0;
        binding.found = 1;
        return;
      }
      if (opcodeOf(proto.code[at]) == kOpGetGlobal) {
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

void BindClosureNames(FunctionProto& proto, const OpcodeNumbering* numbering) {
  if (proto.closureBindings.size() < proto.childCount ||
      proto.children.size() < proto.childCount) {
    return;  // only a fully read prototype is analysed
  }
  if (proto.lineInfoCount != 0) {
    BindFromLineInfo(proto, OpcodeReader(numbering));
  } else {
    BindFromCodeScan(proto, OpcodeReader(numbering));
  }
}

}  // namespace veskor::chunk
