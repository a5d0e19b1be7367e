// The chunk as Lua 5.1 source that compiles back to the same code: the decompiler's entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"
#include "instructions/opcodes.h"
#include "decompile/literals.h"

namespace veskor::decompile {

class LineMap;

struct DecompileOptions {
  StringForm strings = StringForm::ChunkBytes;
  std::uint32_t codePage = 65001;          // the display code page, for StringForm::Utf8
  std::optional<std::uint32_t> function;   // function N (pre-order) and its children alone
  instructions::OpcodeMap opcodeMap;        // the numbering the chunk writes its opcodes in
  LineMap* lineMap = nullptr;               // told where each line's text was made from
};

struct DecompileReport {
  std::size_t functions = 0;  // written
  std::size_t failed = 0;     // written as a comment and a call that errors
  bool found = true;          // false when -f named no function
};

// Receives the text in pieces; false stops the writing.
using TextSink = std::function<bool(std::string_view)>;

DecompileReport DecompileChunk(const chunk::Chunk& chunk, const DecompileOptions& options, const TextSink& sink);

// The whole text at once (tests, the window's page).
std::string DecompileToString(const chunk::Chunk& chunk, const DecompileOptions& options = {},
                              DecompileReport* report = nullptr);

}  // namespace veskor::decompile
