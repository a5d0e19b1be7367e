// Inferring the opcode numbering that renumbered chunks share, from their code alone: what the
// compiler always writes decides most opcodes for certain, statistics of operands, neighbours and
// frequencies decide the rest, and the whole assignment is resolved at once.
#pragma once

#include <array>
#include <span>

#include "analysis/opmap_habits.h"
#include "chunk/model.h"
#include "instructions/opcode_map.h"

namespace veskor::analysis {

// The map under which the chunks read as the Lua 5.1 compiler writes them. Every field value 0-37
// gets an opcode (the ones no chunk uses by elimination, marked Unused); an entry marked Certain
// is the only one the compiler's rules allow.
instructions::NotedOpcodeMap InferOpcodeMap(std::span<const chunk::Chunk* const> chunks);

// The same, judged by the habits of other code than real code's table: to see how inference does
// on code its statistics were not counted on.
instructions::NotedOpcodeMap InferOpcodeMap(std::span<const chunk::Chunk* const> chunks, const opmap::HabitCounts& habits);

// Gives the opcodes `noted` leaves without a number the numbers 0-37 no chunk uses (`used`, by
// field value), marked Unused: where most of the numbers found follow one plain rule (every opcode
// moved on by the same amount, counted backwards, by sevens, ...), the numbers the rule gives
// them, and the rest in order. Nothing else in the chunks tells them apart.
void NumberUnusedOpcodes(instructions::NotedOpcodeMap& noted, const std::array<bool, instructions::kMaxOp + 1>& used);

}  // namespace veskor::analysis
