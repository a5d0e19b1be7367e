// The in-memory form of one compiled Lua 5.1 chunk. It mirrors the file: every count, length and
// byte stays as read, so an unchanged model writes back to the same bytes.
//
// The records are compact because a chunk's smallest records are tiny in the file (a nil
// constant is one byte): a constant costs a tag byte and a 4-byte slot, and every string of a
// function lives in that function's byte pool, reached by length and offset.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chunk/arena.h"
#include "chunk/array.h"

namespace veskor::chunk {

// Raw bytes as the chunk holds them, in whatever code page the script was written in.
using ByteString = std::string;

inline constexpr std::array<std::uint8_t, 4> kChunkSignature{0x1B, 0x4C, 0x75, 0x61};

// The widths and byte order that a chunk's fields are read and written in.
struct ChunkLayout {
  bool bigEndian = false;
  std::uint8_t intSize = 4;
  std::uint8_t sizeTSize = 4;
  std::uint8_t numberSize = 8;
  friend bool operator==(const ChunkLayout&, const ChunkLayout&) = default;
};

// The 12 header bytes, held verbatim and written back verbatim, and the bytes that followed the
// root function in the file (padding that games often carry), written back after it.
struct ChunkHeader {
  std::array<std::uint8_t, 4> signature{};
  std::uint8_t version = 0;
  std::uint8_t format = 0;
  std::uint8_t endianness = 0;  // 1 little-endian, 0 big-endian
  std::uint8_t sizeOfInt = 0;
  std::uint8_t sizeOfSizeT = 0;
  std::uint8_t sizeOfInstruction = 0;
  std::uint8_t sizeOfNumber = 0;  // width of every number constant of the chunk
  std::uint8_t integral = 0;
  ByteString trailingBytes;
  // Set when the header's own layout did not read and this one did: the chunk is read, shown
  // and written in it, while the header bytes stay as they were.
  std::optional<ChunkLayout> readLayout;
};

// The layout the chunk's fields are in: the one it was read in, else the one its header states.
inline ChunkLayout LayoutOf(const ChunkHeader& header) {
  if (header.readLayout) return *header.readLayout;
  return {header.endianness == 0, header.sizeOfInt, header.sizeOfSizeT, header.sizeOfNumber};
}

inline constexpr std::size_t kChunkHeaderSize = 12;
inline constexpr std::size_t kMaxNumberSize = 8;

enum ConstantTag : std::uint8_t {
  kTagNil = 0,
  kTagBoolean = 1,
  kTagNumber = 3,
  kTagString = 4,
};

// A number's raw bytes in file order; the header's sizeOfNumber (4 or 8) says how many count.
using NumberBytes = std::array<std::uint8_t, kMaxNumberSize>;

// A string or name of a function: its stored length, which counts the terminating zero, and
// where its bytes start in the function's byte pool. A length of 0 holds no bytes.
struct StoredBytes {
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
};

struct LocalVarEntry {
  StoredBytes name;  // length 0 means no name
  std::uint32_t startPc = 0;
  std::uint32_t endPc = 0;
};

struct UpvalueNameEntry {
  StoredBytes name;
};

// How a parent stores the closure of one child; derived after reading, never in the file.
// Indices are not validated: consumers check them against the arrays and tags they index.
struct ClosureBinding {
  std::uint32_t nameIndex = 0;
  std::uint8_t hasKey = 0;
  std::uint32_t keyIndex = 0;
  std::uint8_t nameIsConstant = 0;
  std::uint8_t found = 0;
};

// The value of a number or string constant: the number's bytes, or the string's StoredBytes.
struct ConstantValue {
  NumberBytes raw{};

  const NumberBytes& number() const { return raw; }
  StoredBytes string() const { return std::bit_cast<StoredBytes>(raw); }
  void SetNumber(const NumberBytes& value) { raw = value; }
  void SetString(StoredBytes value) { raw = std::bit_cast<NumberBytes>(value); }
};
static_assert(sizeof(StoredBytes) == sizeof(NumberBytes));

// One function prototype. Each array holds exactly its count of elements in a loaded model; a
// load that failed part-way leaves the arrays shorter, and releasing copes with that.
struct FunctionProto {
  StoredBytes sourceName;
  std::uint32_t lineDefined = 0;
  std::uint32_t lastLineDefined = 0;
  std::uint8_t upvalueCount = 0;
  std::uint8_t parameterCount = 0;
  std::uint8_t is_vararg = 0;
  std::uint8_t maxStackSize = 0;
  std::uint32_t codeCount = 0;
  Array<std::uint32_t> code;
  std::uint32_t constantCount = 0;
  Array<std::uint8_t> constantTags;
  // Per constant: a boolean's byte as stored, or for a number or string the index of its
  // value in constantValues; 0 for nil and for a tag kept past the unknown-tag question.
  Array<std::uint32_t> constantSlots;
  Array<ConstantValue> constantValues;
  std::uint32_t childCount = 0;
  Array<ClosureBinding> closureBindings;
  Array<FunctionProto> children;
  std::uint32_t lineInfoCount = 0;
  Array<std::uint32_t> lineInfo;
  std::uint32_t localCount = 0;
  Array<LocalVarEntry> locals;
  std::uint32_t upvalueNameCount = 0;
  Array<UpvalueNameEntry> upvalueNames;
  // The bytes of the source name, the string constants and the names, reached by StoredBytes.
  Array<char> bytes;
  // Where a loaded chunk's arrays live: held by the main function alone. The children arrays
  // (whose records have destructors) never live there, so releasing the tree in any order is safe.
  ArenaHandle arena;

  std::string_view Text(StoredBytes stored) const {
    return {bytes.data() + stored.offset, stored.length};
  }
  char* MutableText(StoredBytes stored) { return bytes.data() + stored.offset; }

  // New bytes for a string: written over the old ones when they fit, else added to the pool.
  StoredBytes Replace(StoredBytes old, std::string_view text);
  // Bytes added to the pool; their length must fit 32 bits.
  StoredBytes Store(std::string_view text);

  std::uint8_t ConstantBool(std::uint32_t k) const {
    return static_cast<std::uint8_t>(constantSlots[k]);
  }
  const NumberBytes& ConstantNumber(std::uint32_t k) const {
    return constantValues[constantSlots[k]].number();
  }
  StoredBytes ConstantString(std::uint32_t k) const {
    return constantValues[constantSlots[k]].string();
  }
  std::string_view ConstantText(std::uint32_t k) const { return Text(ConstantString(k)); }
  std::string_view LocalName(std::uint32_t i) const { return Text(locals[i].name); }
  std::string_view UpvalueName(std::uint32_t i) const { return Text(upvalueNames[i].name); }

  // Editors change a value in place; a constant's tag never changes.
  void SetConstantBool(std::uint32_t k, std::uint8_t value) { constantSlots[k] = value; }
  void SetConstantNumber(std::uint32_t k, const NumberBytes& value) {
    constantValues[constantSlots[k]].SetNumber(value);
  }
  void SetConstantString(std::uint32_t k, std::string_view text) {
    ConstantValue& value = constantValues[constantSlots[k]];
    value.SetString(Replace(value.string(), text));
  }
  void SetLocalName(std::uint32_t i, std::string_view text) {
    locals[i].name = Replace(locals[i].name, text);
  }
  void SetUpvalueName(std::uint32_t i, std::string_view text) {
    upvalueNames[i].name = Replace(upvalueNames[i].name, text);
  }

  // Builders for the reader and the assembler: each adds one constant and returns its index.
  // The counts are the builder's to set.
  std::uint32_t AddConstantTag(std::uint8_t tag);  // nil, or a tag with no payload
  std::uint32_t AddConstantBool(std::uint8_t value);
  std::uint32_t AddConstantNumber(const NumberBytes& value);
  std::uint32_t AddConstantString(StoredBytes stored);
};

// Frees everything the prototype owns, recursively, but not the record itself. Counts are left
// as they were. A null pointer is accepted.
void ReleaseFunctionProto(FunctionProto* proto);

// A header and its root prototype: what a successful load yields.
struct Chunk {
  ChunkHeader header;
  FunctionProto root;
};

}  // namespace veskor::chunk
