// Hand-made chunk bytes for tests: any header layout, any field value, including the ones the
// compiler never writes (unknown tags, impossible counts, 4-byte numbers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veskor::test {

struct Layout {
  bool bigEndian = false;
  unsigned intSize = 4;
  unsigned sizeTSize = 4;
  unsigned numberSize = 8;
  bool integral = false;  // numbers are signed integers of numberSize bytes
};

struct ConstantSpec {
  std::uint8_t tag = 0;
  std::uint8_t boolValue = 0;
  double number = 0;
  std::string stringBytes;  // as stored: the terminating zero is part of the bytes
};

ConstantSpec Nil();
ConstantSpec Bool(std::uint8_t value);
ConstantSpec Num(double value);
ConstantSpec Str(std::string_view text);  // appends the terminating zero
ConstantSpec RawString(std::string bytes);  // stored exactly, length = bytes.size()
ConstantSpec Tag(std::uint8_t tag);  // a tag with no payload

struct LocalSpec {
  std::string name;  // as stored, terminating zero included; empty means length 0
  std::uint32_t startPc = 0;
  std::uint32_t endPc = 0;
};

struct ProtoSpec {
  std::string sourceName;  // as stored
  std::uint32_t lineDefined = 0;
  std::uint32_t lastLineDefined = 0;
  std::uint8_t upvalueCount = 0, parameterCount = 0, isVararg = 2, maxStackSize = 2;
  std::vector<std::uint32_t> code{0x0080001E};  // RETURN 0 1
  std::vector<ConstantSpec> constants;
  std::vector<ProtoSpec> children;
  std::vector<std::uint32_t> lineInfo;
  std::vector<LocalSpec> locals;
  std::vector<std::string> upvalueNames;  // as stored
};

// Low-level emitter, for chunks that no ProtoSpec can describe.
class ChunkBytes {
 public:
  explicit ChunkBytes(Layout layout = {}) : layout_(layout) {}
  ChunkBytes& Header(std::uint8_t version = 0x51);
  ChunkBytes& Byte(std::uint8_t value);
  ChunkBytes& Int(std::uint64_t value);
  ChunkBytes& Size(std::uint64_t value);
  ChunkBytes& Word(std::uint32_t value);
  ChunkBytes& Raw(std::string_view bytes);
  ChunkBytes& String(std::string_view storedBytes);  // length then bytes
  ChunkBytes& Proto(const ProtoSpec& proto);
  const std::string& bytes() const { return bytes_; }

 private:
  ChunkBytes& Wide(std::uint64_t value, unsigned width);
  Layout layout_;
  std::string bytes_;
};

// Header and root prototype.
std::string BuildChunk(const ProtoSpec& root, Layout layout = {});

// Instruction words.
std::uint32_t Abc(std::uint32_t op, std::uint32_t a, std::uint32_t b, std::uint32_t c);
std::uint32_t ABx(std::uint32_t op, std::uint32_t a, std::uint32_t bx);

}  // namespace veskor::test
