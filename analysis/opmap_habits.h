// The statistics of opcode inference: what each opcode's instructions look like in real code (the
// shapes of their operands, the values of their constants, their neighbours) and how often each
// opcode is written, counted once on the Lua libraries of Debian's packages. Where the compiler's
// rules leave a choice, these say which assignment of opcodes is likely.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "analysis/opmap_code.h"
#include "chunk/model.h"

namespace veskor::analysis::opmap {

// What is counted of an instruction: each group is one question with a few answers.
enum Group : std::uint8_t {
  kGroupA,        // A: 0, 1, a register, beyond the stack
  kGroupB,        // B as a register (beside A, below it, ...) or a constant (by kind)
  kGroupC,        // C, likewise
  kGroupBx,       // the constant Bx names: none, nil, boolean, number, a standard name, a name, text
  kGroupNumberB,  // B as a number constant: the kind of value, or not one
  kGroupNumberC,  // C, likewise
  kGroupJump,     // sBx: where it lands
  kGroupPlace,    // first, last but one or other instruction, in the main function or another
  kGroupName,     // what the name its function is stored under says: `__add`, `div`, ...
  kGroupNext,     // the opcode of the next instruction
  kGroupPrevious, // the opcode of the one before
  kGroupSourceB,  // the opcode of the instruction that last wrote register B, a few rows back
  kGroupSourceC,  // the same for C
  kGroupUseA,     // the opcode of the next instruction that reads register A, a few rows on
  kGroupKindB,    // what kind of value register B holds, by what wrote it
  kGroupKindC,    // the same for C
  kGroupUseKind,  // what the next reader does with register A: calls it, computes with it, ...
  kGroupCallee,   // passed to a call: what the called function's name says of its arguments
  kGroupNamedB,   // what the name B's value was read under says: a field or global, a call's function
  kGroupNamedC,   // the same for C
  kGroupReader,   // an arithmetic reader of A: its opcode, whether A is its B or C, and its other operand
  kGroupWriter,   // an arithmetic writer of B (or else of C): its opcode and its C operand
  kGroupScale,    // C as a number constant, together with what wrote B
  kGroupScaleUse, // C as a number constant (or not one), together with what A's reader does with it
  kGroupTypeB,    // what the rest of the function does with register B: a number, a truth, a table
  kGroupTypeA,    // the same for A, from the rows after it: what its result is taken for
  kGroupFate,     // what the rows after it do with A until it is written again: round it, print it, index, compare
  kGroupSame,     // one value twice: B and C alike or read under one name, or C again in A's reader or B's writer
  kGroupLoop,     // before a JMP: the block it guards (a loop's head, ...) and a counter among B and C
  kGroupWhole,    // before a JMP: B and C as whole numbers (indices, counts) or fractions
  kGroupOrdering, // before a JMP: its truth made a value and returned, B and C from the first two registers
  kGroupCount,
};

// The answers of each group; the neighbours' groups answer with an opcode, or kOpcodeCount for
// none (the function's start or end, nothing within reach, or not known); the use of A also
// with kOpcodeCount + 1 when A is written again before it is read.
inline constexpr std::array<std::uint8_t, kGroupCount> kGroupSizes{4, 13, 13, 7, 11, 11, 6, 6, 14, 39, 39, 39, 39, 40, 8, 8, 17, 8, 7, 7, 73, 73, 101, 187, 8, 8, 17, 5, 21, 17, 6};
static_assert(kGroupSizes[kGroupName] == kOperatorNameCount);
static_assert(kGroupSizes[kGroupNamedB] == 1 + 2 * kValueNameCount && kGroupSizes[kGroupNamedC] == kGroupSizes[kGroupNamedB]);
static_assert(kGroupSizes[kGroupScale] == 1 + 10 * kNumberClassCount);
static_assert(kGroupSizes[kGroupScaleUse] == (kNumberClassCount + 1) * kGroupSizes[kGroupUseKind]);
// Where each group's answers start in a row of counts.
inline constexpr std::array<std::uint16_t, kGroupCount + 1> kGroupStarts = [] {
  std::array<std::uint16_t, kGroupCount + 1> starts{};
  for (std::size_t g = 0; g < kGroupCount; ++g) starts[g + 1] = static_cast<std::uint16_t>(starts[g] + kGroupSizes[g]);
  return starts;
}();
inline constexpr std::size_t kAnswerCount = kGroupStarts[kGroupCount];
// The groups that look at the instruction alone; the others look at its neighbours' opcodes.
inline constexpr std::size_t kOwnGroupCount = kGroupNext;

inline constexpr std::size_t kNeighbourGroupCount = kGroupCount - kOwnGroupCount;

// The answers of the groups that look at the instruction alone, each as an index into a row.
std::array<std::uint16_t, kOwnGroupCount> OwnAnswers(const CodeView& view, std::uint32_t site);

// The answers of the groups that look at its neighbours, whose opcodes are read under
// `opcodeOf` (by field; kNoOpcode where not known).
std::array<std::uint16_t, kNeighbourGroupCount> NeighbourAnswers(const CodeView& view, std::uint32_t site,
                                                                const FieldOpcodes& opcodeOf);

// The counts, by opcode, of every answer on the code they were counted on.
using HabitCounts = std::array<std::array<std::uint32_t, kAnswerCount>, kOpcodeCount>;
const HabitCounts& RealCodeHabits();

// The counts of chunks in Lua's own numbering, in tenths: each file's instructions of one opcode
// weigh at most as much as a few dozen, so that a package full of one idiom says no more about
// real code than one with a few.
HabitCounts CountHabits(std::span<const chunk::Chunk* const> chunks);

}  // namespace veskor::analysis::opmap
