// Opcode map files: one line per opcode, "N NAME" (also ".op N NAME" and ".opmap N NAME"), with
// '#' comments. After an entry, a comment of one word says how sure the map is of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::instructions {

enum class EntryCertainty : std::uint8_t {
  Stated,   // written so, without saying how it was found
  Certain,  // what the compiler always writes decides it
  Likely,   // statistics of the code decide it
  Unused,   // no file it was made from uses the number
};

// "certain", "likely", "unused", or empty for Stated.
const char* CertaintyWord(EntryCertainty certainty);

// A map with each entry's certainty, by field value.
struct NotedOpcodeMap {
  OpcodeMap map = OpcodeMap::Empty();
  std::array<EntryCertainty, kMaxOp + 1> certainty{};
};

struct OpcodeMapError {
  std::uint32_t line = 0;  // from 1
  std::string message;
};

struct OpcodeMapReading {
  NotedOpcodeMap noted;
  std::vector<OpcodeMapError> errors;  // in line order; empty when the map was read
  bool ok() const { return errors.empty(); }
};

// Reads a map file. Numbers are 0-63 in decimal (or 0x hex), names the 38 mnemonics in any case,
// with or without "OP_". A number or a name given twice, anything else on a line, and a file
// without entries are errors by line.
OpcodeMapReading ReadOpcodeMap(std::string_view text);

// The map file: a comment line, then "N NAME" for every numbered field in field order, each
// followed by its certainty's comment.
std::string WriteOpcodeMap(const NotedOpcodeMap& noted);

// Finds again how every prototype under `root` stores its children's closures (the bindings
// the reader found in Lua's own numbering), reading the code under `map`.
void RebindClosureNames(chunk::FunctionProto& root, const OpcodeMap& map);

}  // namespace veskor::instructions
