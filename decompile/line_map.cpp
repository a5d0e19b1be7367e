// The marks of a decompiled text, and the two ways of reading them.
#include "decompile/line_map.h"

#include <algorithm>

namespace veskor::decompile {
namespace {

void Number(const chunk::FunctionProto& proto, std::unordered_map<const chunk::FunctionProto*, std::uint32_t>& numbers,
            std::vector<std::uint32_t>& codeCounts) {
  numbers.emplace(&proto, static_cast<std::uint32_t>(codeCounts.size()));
  codeCounts.push_back(std::min<std::size_t>(proto.codeCount, proto.code.size()));
  for (std::uint32_t i = 0; i < proto.childCount && i < proto.children.size(); ++i) Number(proto.children[i], numbers, codeCounts);
}

}  // namespace

LineMap::LineMap(const chunk::FunctionProto& root) { Number(root, numbers_, codeCounts_); }

void LineMap::Mark(std::uint32_t line, const chunk::FunctionProto* proto, std::uint32_t pc) {
  if (proto != lastProto_) {
    const auto found = numbers_.find(proto);
    if (found == numbers_.end()) return;
    lastProto_ = proto;
    lastNumber_ = found->second;
  }
  Add({line, lastNumber_, pc});
}

void LineMap::Add(const LineMark& mark) {
  if (mark.function >= codeCounts_.size()) return;
  marks_.push_back(mark);
  byPc_.clear();
}

void LineMap::DropFrom(std::size_t count) {
  if (count >= marks_.size()) return;
  marks_.resize(count);
  byPc_.clear();
}

std::uint32_t LineMap::LastPc(std::uint32_t function) const {
  return codeCounts_[function] > 0 ? codeCounts_[function] - 1 : 0;
}

bool LineMap::PcOrder(std::uint32_t a, std::uint32_t b) const {
  const LineMark &x = marks_[a], &y = marks_[b];
  if (x.function != y.function) return x.function < y.function;
  if (x.pc != y.pc) return x.pc < y.pc;
  return a < b;
}

const std::vector<std::uint32_t>& LineMap::ByPc() const {
  if (byPc_.size() == marks_.size()) return byPc_;
  // Grouped by function in output order, then each group sorted by pc where it is not already:
  // statements come in the order of their instructions, so a million marks cost a pass or two.
  std::vector<std::uint32_t> next(codeCounts_.size() + 1, 0);
  for (const LineMark& mark : marks_) ++next[mark.function + 1];
  for (std::size_t f = 1; f < next.size(); ++f) next[f] += next[f - 1];
  const std::vector<std::uint32_t> starts = next;
  byPc_.resize(marks_.size());
  for (std::uint32_t i = 0; i < marks_.size(); ++i) byPc_[next[marks_[i].function]++] = i;
  const auto order = [this](std::uint32_t a, std::uint32_t b) { return PcOrder(a, b); };
  for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
    const auto first = byPc_.begin() + starts[f], last = byPc_.begin() + starts[f + 1];
    if (!std::is_sorted(first, last, order)) std::sort(first, last, order);
  }
  return byPc_;
}

std::vector<InstructionSpan> LineMap::InstructionsOn(std::uint32_t line) const {
  std::vector<InstructionSpan> spans;
  const auto first = std::lower_bound(marks_.begin(), marks_.end(), line,
                                      [](const LineMark& mark, std::uint32_t wanted) { return mark.line < wanted; });
  if (first == marks_.end() || first->line != line) return spans;
  const std::vector<std::uint32_t>& byPc = ByPc();
  for (auto mark = first; mark != marks_.end() && mark->line == line; ++mark) {
    const auto index = static_cast<std::uint32_t>(mark - marks_.begin());
    // Its place among the function's marks: the next one ends its span; one at the same pc
    // made later takes the instruction over.
    const auto at = std::lower_bound(byPc.begin(), byPc.end(), index, [this](std::uint32_t a, std::uint32_t b) { return PcOrder(a, b); });
    std::uint32_t last = LastPc(mark->function);
    if (at + 1 != byPc.end() && marks_[*(at + 1)].function == mark->function) {
      const std::uint32_t next = marks_[*(at + 1)].pc;
      if (next == mark->pc) continue;
      last = next - 1;
    }
    if (mark->pc > last) continue;
    spans.push_back({mark->function, mark->pc, last});
  }
  return spans;
}

std::optional<std::uint32_t> LineMap::LineOf(std::uint32_t function, std::uint32_t pc) const {
  const std::vector<std::uint32_t>& byPc = ByPc();
  // The first mark past (function, pc); the one before it is the instruction's, if it is the function's.
  const auto after = std::upper_bound(byPc.begin(), byPc.end(), std::pair{function, pc},
                                      [this](const std::pair<std::uint32_t, std::uint32_t>& wanted, std::uint32_t b) {
                                        const LineMark& y = marks_[b];
                                        return wanted.first != y.function ? wanted.first < y.function : wanted.second < y.pc;
                                      });
  if (after != byPc.begin() && marks_[*(after - 1)].function == function) return marks_[*(after - 1)].line;
  // Before the function's first mark: that mark's line.
  if (after != byPc.end() && marks_[*after].function == function) return marks_[*after].line;
  return std::nullopt;
}

}  // namespace veskor::decompile
