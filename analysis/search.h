// Finding a text everywhere in a chunk: string constants, local and upvalue names, function
// labels and instruction rows (text form and comment), or an instruction by its code word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chunk/function_label.h"
#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::analysis {

// Source: a line of the source page (index: the row), which the window finds in what it shows.
enum class HitPlace { Label, Instruction, Constant, Local, Upvalue, Source };

struct SearchHit {
  std::uint32_t function = 0;  // index into the pre-order list of functions
  HitPlace place = HitPlace::Label;
  std::uint32_t index = 0;     // the pc, the constant, local or upvalue index, or the source row
  std::u16string text;         // what matched, as the pages show it
};

struct SearchQuery {
  std::u16string text;  // found as typed, case and all
  bool codeWord = false;  // text is a code word in hex ("0x0080001E" or "80001e")
};

// The code word a query in hex stands for; nothing when it is not one.
std::optional<std::uint32_t> ParseCodeWord(std::u16string_view text);

// Every place that holds the text, function by function in pre-order, each function's label
// first, then its instructions, constants, locals and upvalue names; at most `limit` hits.
// `functions` is the pre-order list with the labels the tree shows; instructions are read under
// `map`, strings in `codePage`.
std::vector<SearchHit> FindInChunk(const std::vector<chunk::FunctionListEntry>& functions,
                                   const chunk::ChunkHeader& header, const instructions::OpcodeMap& map,
                                   const SearchQuery& query, std::uint32_t codePage,
                                   std::size_t limit = 10000);

}  // namespace veskor::analysis
