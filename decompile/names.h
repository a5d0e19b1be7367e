// Names for locals: the chunk's own where they are Lua names, else short made-up ones that
// no global, no name of the chunk and no keyword of the language uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::decompile {

class NameSource {
 public:
  // Takes every global, local and upvalue name of the chunk as used.
  NameSource(const chunk::FunctionProto& root, const instructions::OpcodeMap& map);
  // The next made-up name: a, b, ..., z, a1, ..., z1, a2, ...
  std::string Next();
  // Where the made-up names stand, and back there: a function's names are free again once it is
  // written, for the functions after it (its names were never in their scopes).
  std::uint64_t Position() const { return counter_; }
  void Rewind(std::uint64_t position) { counter_ = position; }

 private:
  void Collect(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map);
  std::unordered_set<std::string> taken_;
  std::uint64_t counter_ = 0;
};

}  // namespace veskor::decompile
