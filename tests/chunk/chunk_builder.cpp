// Emits chunk bytes field by field in the layout asked for.
#include "tests/chunk/chunk_builder.h"

#include <cstring>

namespace veskor::test {

ConstantSpec Nil() { return {}; }
ConstantSpec Bool(std::uint8_t value) { return {1, value, 0, {}}; }
ConstantSpec Num(double value) { return {3, 0, value, {}}; }
// The stored length counts the zero: Str("abc") is written as length 4 plus four bytes, and
// Str("") as length 1, while RawString("") gives length 0.
ConstantSpec Str(std::string_view text) { return {4, 0, 0, std::string(text) + '\0'}; }
ConstantSpec RawString(std::string bytes) { return {4, 0, 0, std::move(bytes)}; }
ConstantSpec Tag(std::uint8_t tag) { return {tag, 0, 0, {}}; }

// States the same layout_ that Wide uses for the fields after it. Byte order lands at offset 6,
// int width at 7 and size_t width at 8 of the twelve bytes.
ChunkBytes& ChunkBytes::Header(std::uint8_t version) {
  Raw("\x1BLua");
  Byte(version).Byte(0).Byte(layout_.bigEndian ? 0 : 1);
  Byte(static_cast<std::uint8_t>(layout_.intSize));
  Byte(static_cast<std::uint8_t>(layout_.sizeTSize));
  Byte(4).Byte(static_cast<std::uint8_t>(layout_.numberSize)).Byte(layout_.integral ? 1 : 0);
  return *this;
}

ChunkBytes& ChunkBytes::Byte(std::uint8_t value) {
  bytes_.push_back(static_cast<char>(value));
  return *this;
}

ChunkBytes& ChunkBytes::Wide(std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
    // For width 4 the shifts run 0, 8, 16, 24 in little-endian and 24, 16, 8, 0 in big-endian,
    // whatever the host's own order.
    const unsigned shift = 8 * (layout_.bigEndian ? width - 1 - i : i);
    // Shifting a 64-bit value by 64 or more is undefined, so fields wider than 8 bytes are padded
    // with zeros instead.
    Byte(static_cast<std::uint8_t>(shift < 64 ? value >> shift : 0));
  }
  return *this;
}

ChunkBytes& ChunkBytes::Int(std::uint64_t value) { return Wide(value, layout_.intSize); }
ChunkBytes& ChunkBytes::Size(std::uint64_t value) { return Wide(value, layout_.sizeTSize); }
ChunkBytes& ChunkBytes::Word(std::uint32_t value) { return Wide(value, 4); }

ChunkBytes& ChunkBytes::Raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

ChunkBytes& ChunkBytes::String(std::string_view storedBytes) {
  Size(storedBytes.size());
  return Raw(storedBytes);
}

// Counts come from the vector sizes, so a count that disagrees with its array has to be emitted
// through the low-level calls. Recurses for children, which sit between the constants and the line
// info.
ChunkBytes& ChunkBytes::Proto(const ProtoSpec& proto) {
  String(proto.sourceName);
  Int(proto.lineDefined).Int(proto.lastLineDefined);
  Byte(proto.upvalueCount).Byte(proto.parameterCount).Byte(proto.isVararg).Byte(proto.maxStackSize);
  Int(proto.code.size());
  for (std::uint32_t word : proto.code) Word(word);
  Int(proto.constants.size());
  for (const ConstantSpec& constant : proto.constants) {
    Byte(constant.tag);
    if (constant.tag == 1) Byte(constant.boolValue);
    if (constant.tag == 3) {
      std::uint64_t bits = 0;
      if (layout_.integral) {
        // The fraction is dropped and the sign extended, so -1 stays all ones when Wide keeps only
        // the low numberSize bytes.
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(constant.number));
      } else if (layout_.numberSize == 4) {
        const auto single = static_cast<float>(constant.number);
        std::uint32_t singleBits = 0;
        // Going through a 32-bit integer puts the float's bits in the low half of bits on any
        // host; 1.5 gives 0x3FC00000.
        std::memcpy(&singleBits, &single, 4);
        bits = singleBits;
      } else {
        std::memcpy(&bits, &constant.number, 8);
      }
      Wide(bits, layout_.numberSize);
    }
    if (constant.tag == 4) String(constant.stringBytes);
  }
  Int(proto.children.size());
  for (const ProtoSpec& child : proto.children) Proto(child);
  Int(proto.lineInfo.size());
  for (std::uint32_t line : proto.lineInfo) Int(line);
  Int(proto.locals.size());
  for (const LocalSpec& local : proto.locals) String(local.name).Int(local.startPc).Int(local.endPc);
  Int(proto.upvalueNames.size());
  for (const std::string& name : proto.upvalueNames) String(name);
  return *this;
}

std::string BuildChunk(const ProtoSpec& root, Layout layout) {
  // bytes() refers into the temporary builder; returning by value copies it before the builder is
  // destroyed.
  return ChunkBytes(layout).Header().Proto(root).bytes();
}

// Places op at bit 0, a at 6, c at 14 and b at 23, unmasked, so an oversized operand spills into
// its neighbour. Abc(30, 0, 1, 0) gives 0x0080001E.
std::uint32_t Abc(std::uint32_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return op | (a << 6) | (c << 14) | (b << 23);
}

std::uint32_t ABx(std::uint32_t op, std::uint32_t a, std::uint32_t bx) {
  return op | (a << 6) | (bx << 14);
}

}  // namespace veskor::test
