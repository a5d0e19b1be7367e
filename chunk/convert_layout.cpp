/*
 * Parses layout names and converts a chunk's model in memory to another layout. ConvertLayout
 * flattens the prototype tree, converts each number constant into a side list, and stores the
 * numbers and the new header only once all have succeeded. The list holds pointers into the chunk,
 * so the tree and its constant arrays must not be resized in between.
 */
#include "chunk/convert_layout.h"

#include <bit>
#include <cstring>
#include <vector>

#include "chunk/number.h"

namespace veskor::chunk {
namespace {

// Parents come before their children, which sets the function numbers in messages: a root with
// children A and C, where A has child B, gives root 0, A 1, B 2, C 3.
void Collect(FunctionProto& proto, std::vector<FunctionProto*>& out) {
  out.push_back(&proto);
  for (FunctionProto& child : proto.children) Collect(child, out);
}

}  // namespace

// The base name must come first; options may follow in any order. `kind` is written only when
// "integer" or "real" appears, so the caller sets its starting value.
std::optional<ChunkLayout> ParseLayoutName(std::string_view text, NumberKindChoice* kind) {
  ChunkLayout layout;
  const std::size_t comma = text.find(',');
  const std::string_view base = text.substr(0, comma);
  if (base == "le32" || base == "le64" || base == "be32" || base == "be64") {
    layout.bigEndian = base[0] == 'b';
    // "be64" leaves "64" after the byte order, giving an 8-byte size_t.
    layout.sizeTSize = base.substr(2) == "64" ? 8 : 4;
  } else {
    return std::nullopt;
  }
  std::string_view rest = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  while (!rest.empty()) {
    const std::size_t next = rest.find(',');
    const std::string_view option = rest.substr(0, next);
    if (option == "int8") {
      layout.intSize = 8;
    } else if (option == "number4") {
      layout.numberSize = 4;
    } else if (kind != nullptr && (option == "integer" || option == "real")) {
      *kind = option == "integer" ? NumberKindChoice::Integer : NumberKindChoice::Real;
    } else {
      return std::nullopt;
    }
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
  }
  return layout;
}

std::optional<std::string> ConvertLayout(Chunk& chunk, const ChunkLayout& target, NumberKindChoice kind) {
  const ChunkHeader from = chunk.header;
  ChunkHeader to = from;
  to.endianness = target.bigEndian ? 0 : 1;
  to.sizeOfInt = target.intSize;
  to.sizeOfSizeT = target.sizeTSize;
  to.sizeOfNumber = target.numberSize;
  // Keep leaves the integral byte copied from the old header.
  if (kind != NumberKindChoice::Keep) to.integral = kind == NumberKindChoice::Integer ? 1 : 0;
  to.readLayout.reset();
  std::vector<FunctionProto*> functions;
  Collect(chunk.root, functions);
  // Every number is checked before any is changed: a refusal leaves the chunk as it was.
  std::vector<std::pair<ConstantValue*, NumberBytes>> numbers;
  for (std::size_t f = 0; f < functions.size(); ++f) {
    FunctionProto& proto = *functions[f];
    for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) {
      if (proto.constantTags[k] != kTagNumber) continue;
      // Exact means the same bits come back: this keeps -0, refuses a NaN payload that a float
      // cannot carry, and an integer that does not fit its new width.
      std::string problem;
      const auto converted = ConvertNumber(proto.ConstantNumber(k), from, to, &problem);
      if (!converted) return "function " + std::to_string(f) + " constant " + std::to_string(k) + ": " + problem;
      // The slot table leads from a constant's index to its place in constantValues.
      numbers.emplace_back(&proto.constantValues[proto.constantSlots[k]], *converted);
    }
  }
  // Nothing can be refused from here on, so numbers and header change together.
  for (auto& [slot, bytes] : numbers) slot->SetNumber(bytes);
  chunk.header = to;
  return std::nullopt;
}

}  // namespace veskor::chunk
