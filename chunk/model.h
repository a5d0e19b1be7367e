// The in-memory form of one compiled Lua 5.1 chunk. It mirrors the file: every count, length and
// byte stays as read, so an unchanged model writes back to the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veskor::chunk {

// Raw bytes as the chunk holds them, in whatever code page the script was written in.
using ByteString = std::string;

inline constexpr std::array<std::uint8_t, 4> kChunkSignature{0x1B, 0x4C, 0x75, 0x61};

// The 12 header bytes, held verbatim and written back verbatim.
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
};

inline constexpr std::size_t kChunkHeaderSize = 12;
inline constexpr std::size_t kMaxNumberSize = 8;

enum ConstantTag : std::uint8_t {
  kTagNil = 0,
  kTagBoolean = 1,
  kTagNumber = 3,
  kTagString = 4,
};

// One constant. An entry with a tag other than the four above holds nothing but its tag: it was
// kept when the user went on past an unknown tag while reading.
struct ConstantEntry {
  std::uint8_t tag = kTagNil;
  std::uint8_t boolValue = 0;
  // The number's raw bytes in file order; the header's sizeOfNumber (4 or 8) says how many count.
  std::array<std::uint8_t, kMaxNumberSize> numberBytes{};
  // A length counts the terminating zero; no bytes are held when it is 0.
  std::uint32_t stringLength = 0;
  ByteString stringBytes;
};

struct LocalVarEntry {
  std::uint32_t nameLength = 0;  // counts the terminating zero; 0 means no name
  ByteString name;
  std::uint32_t startPc = 0;
  std::uint32_t endPc = 0;
};

struct UpvalueNameEntry {
  std::uint32_t nameLength = 0;
  ByteString name;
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

// One function prototype. Each array holds exactly its count of elements in a loaded model; a
// load that failed part-way leaves the arrays shorter, and releasing copes with that.
struct FunctionProto {
  std::uint32_t sourceNameLength = 0;
  ByteString sourceName;
  std::uint32_t lineDefined = 0;
  std::uint32_t lastLineDefined = 0;
  std::uint8_t upvalueCount = 0;
  std::uint8_t parameterCount = 0;
  std::uint8_t is_vararg = 0;
  std::uint8_t maxStackSize = 0;
  std::uint32_t codeCount = 0;
  std::vector<std::uint32_t> code;
  std::uint32_t constantCount = 0;
  std::vector<std::uint8_t> constantTags;
  std::vector<ConstantEntry> constants;
  std::uint32_t childCount = 0;
  std::vector<ClosureBinding> closureBindings;
  std::vector<FunctionProto> children;
  std::uint32_t lineInfoCount = 0;
  std::vector<std::uint32_t> lineInfo;
  std::uint32_t localCount = 0;
  std::vector<LocalVarEntry> locals;
  std::uint32_t upvalueNameCount = 0;
  std::vector<UpvalueNameEntry> upvalueNames;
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
