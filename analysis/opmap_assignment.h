// The assignment side of opcode inference: which opcodes each field value may still stand for
// under the compiler's rules (narrowed until nothing changes, the opcodes all different), and the
// best assignment of opcodes to fields by score among those allowed.
#pragma once

#include <array>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <vector>

#include "analysis/opmap_code.h"

namespace veskor::analysis::opmap {

// Which opcodes each field may stand for.
class Candidates {
 public:
  bool Allows(std::uint32_t field, std::uint32_t opcode) const { return (allowed_[field] >> opcode) & 1; }
  void Forbid(std::uint32_t field, std::uint32_t opcode) { allowed_[field] &= ~(std::uint64_t{1} << opcode); }
  void Allow(std::uint32_t field, std::uint32_t opcode) { allowed_[field] |= std::uint64_t{1} << opcode; }
  // The opcodes the field may stand for, opcode n as bit n.
  std::uint64_t OpcodesFor(std::uint32_t field) const { return allowed_[field]; }
  std::uint32_t CountFor(std::uint32_t field) const;
  // The one opcode left for the field, or kOpcodeCount.
  std::uint32_t OnlyOpcode(std::uint32_t field) const;

 private:
  std::array<std::uint64_t, kFieldCount> allowed_{};
};

// The fields the chunks use.
std::vector<std::uint32_t> UsedFields(const CodeView& view);

struct Narrowed {
  Candidates candidates;
  // False when no assignment can follow every rule: the chunks are not all the compiler's output
  // under one numbering. The candidates then hold only what each word allows alone.
  bool consistent = false;
};

// Every opcode each used field may stand for in some assignment that follows all the rules: what
// no such assignment gives a field is taken away, until nothing more is.
Narrowed NarrowCandidates(const CodeView& view);

// What the rules cost an assignment: the number of instructions (and fields) that break them.
std::uint64_t CountBrokenRules(const CodeView& view, const std::array<std::uint8_t, kFieldCount>& opcodeOf);

// The assignment of distinct opcodes to `fields` with the highest total of score[field][opcode]
// among those that `allowed` permits (an opcode of kNoOpcode for fields left without one, when
// there is none). Opcodes no field takes are not given out.
std::array<std::uint8_t, kFieldCount> BestAssignment(const std::vector<std::uint32_t>& fields,
                                                      const std::array<std::array<double, kOpcodeCount>, kFieldCount>& score,
                                                      const Candidates& allowed);

// The assignments of BestAssignment in order of falling total, one after another, until `accept`
// takes one or `limit` have been tried (Murty's partitioning of what is left); the first of all
// when none is taken.
template <typename Accept>
std::array<std::uint8_t, kFieldCount> FirstAcceptedAssignment(
    const std::vector<std::uint32_t>& fields, const std::array<std::array<double, kOpcodeCount>, kFieldCount>& score,
    const Candidates& allowed, std::size_t limit, const Accept& accept);

namespace detail {
struct RankedAssignment {
  double total = 0;
  Candidates allowed;
  std::array<std::uint8_t, kFieldCount> opcodeOf{};
  std::size_t fixed = 0;  // fields[0, fixed) have their opcode forced
  bool operator<(const RankedAssignment& other) const { return total < other.total; }
};
// The best assignment under `allowed` with its total, or nothing when every one breaks `allowed`.
std::optional<RankedAssignment> Ranked(const std::vector<std::uint32_t>& fields,
                                       const std::array<std::array<double, kOpcodeCount>, kFieldCount>& score,
                                       const Candidates& allowed, std::size_t fixed);
}  // namespace detail

template <typename Accept>
std::array<std::uint8_t, kFieldCount> FirstAcceptedAssignment(
    const std::vector<std::uint32_t>& fields, const std::array<std::array<double, kOpcodeCount>, kFieldCount>& score,
    const Candidates& allowed, std::size_t limit, const Accept& accept) {
  std::vector<detail::RankedAssignment> queue;
  const std::array<std::uint8_t, kFieldCount> first = BestAssignment(fields, score, allowed);
  if (auto root = detail::Ranked(fields, score, allowed, 0)) queue.push_back(std::move(*root));
  for (std::size_t tried = 0; tried < limit && !queue.empty(); ++tried) {
    std::pop_heap(queue.begin(), queue.end());
    const detail::RankedAssignment node = std::move(queue.back());
    queue.pop_back();
    if (accept(node.opcodeOf)) return node.opcodeOf;
    // What is left of the node's part: the same opcodes for fields before i, another for field i.
    Candidates narrowed = node.allowed;
    for (std::size_t i = node.fixed; i < fields.size(); ++i) {
      const std::uint32_t field = fields[i];
      const std::uint32_t opcode = node.opcodeOf[field];
      if (opcode >= kOpcodeCount) break;
      Candidates other = narrowed;
      other.Forbid(field, opcode);
      if (auto child = detail::Ranked(fields, score, other, i)) {
        queue.push_back(std::move(*child));
        std::push_heap(queue.begin(), queue.end());
      }
      for (std::uint32_t o = 0; o < kOpcodeCount; ++o) {
        if (o != opcode) narrowed.Forbid(field, o);
      }
      for (const std::uint32_t rest : fields) {
        if (rest != field) narrowed.Forbid(rest, opcode);
      }
    }
  }
  return first;
}

}  // namespace veskor::analysis::opmap
