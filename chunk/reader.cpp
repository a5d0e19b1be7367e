// The chunk reader: one cursor over the input that alone knows widths, byte order and what a
// short read means, and one Read function per record in file order.
#include "chunk/reader.h"

#include <bit>
#include <cstring>
#include <optional>

#include "chunk/closure_binding.h"

namespace veskor::chunk {
namespace {

std::string Describe(const char* what, std::uint64_t offset, const std::string& problem) {
  return std::string(what) + " at offset " + std::to_string(offset) + ": " + problem;
}

class ChunkReader {
 public:
  ChunkReader(std::string_view bytes, const ChunkHeader& header,
              const UnknownTagHandler& onUnknownTag)
      : bytes_(bytes),
        position_(kChunkHeaderSize),
        bigEndian_(header.endianness == 0),
        intSize_(header.sizeOfInt),
        sizeTSize_(header.sizeOfSizeT),
        numberSize_(header.sizeOfNumber),
        onUnknownTag_(onUnknownTag) {}

  bool ReadFunctionProto(FunctionProto& proto, unsigned depth);

  const LoadResult& Result() const { return result_; }

 private:
  std::size_t Remaining() const { return bytes_.size() - position_; }

  [[gnu::cold]] bool Fail(LoadStatus status, const char* what, std::uint64_t offset, const std::string& problem) {
    result_.status = status;
    result_.offset = offset;
    result_.reason = Describe(what, offset, problem);
    return false;
  }

  // Every byte of the input passes through here.
  const char* ReadBlock(std::size_t length, const char* what) {
    if (length > Remaining()) [[unlikely]] {
      ShortRead(length, what);
      return nullptr;
    }
    const char* block = bytes_.data() + position_;
    position_ += length;
    return block;
  }

  [[gnu::cold, gnu::noinline]] void ShortRead(std::size_t length, const char* what) {
    Fail(LoadStatus::Damaged, what, position_,
         "the file ends after " + std::to_string(Remaining()) + " of " + std::to_string(length) +
             " bytes");
  }

  [[gnu::cold, gnu::noinline]] bool TooWide(std::uint64_t value, std::uint64_t offset,
                                            const char* what) {
    return Fail(LoadStatus::Damaged, what, offset,
                "the value " + std::to_string(value) + " does not fit 32 bits");
  }

  std::uint64_t DecodeUnsigned(const char* block, std::size_t width) const {
    const bool swap = bigEndian_ != (std::endian::native == std::endian::big);
    if (width == 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, block, 4);
      return swap ? __builtin_bswap32(value) : value;
    }
    std::uint64_t value = 0;
    std::memcpy(&value, block, 8);
    return swap ? __builtin_bswap64(value) : value;
  }

  bool ReadByte(std::uint8_t& value, const char* what) {
    const char* block = ReadBlock(1, what);
    if (block == nullptr) return false;
    value = static_cast<std::uint8_t>(*block);
    return true;
  }

  // An int or size_t of 8 bytes must still fit 32 bits: the model holds 32-bit values.
  bool ReadWide(std::uint32_t& value, std::size_t width, const char* what) {
    const std::uint64_t offset = position_;
    const char* block = ReadBlock(width, what);
    if (block == nullptr) return false;
    const std::uint64_t wide = DecodeUnsigned(block, width);
    if (wide > 0xFFFFFFFFu) [[unlikely]] return TooWide(wide, offset, what);
    value = static_cast<std::uint32_t>(wide);
    return true;
  }

  bool ReadInt(std::uint32_t& value, const char* what) { return ReadWide(value, intSize_, what); }
  bool ReadSize(std::uint32_t& value, const char* what) {
    return ReadWide(value, sizeTSize_, what);
  }

  // A count of records that each take at least minimumBytes of what is left of the file.
  bool ReadCount(std::uint32_t& count, std::size_t minimumBytes, const char* what) {
    const std::uint64_t offset = position_;
    if (!ReadInt(count, what)) return false;
    if (static_cast<std::uint64_t>(count) * minimumBytes > Remaining()) {
      return Fail(LoadStatus::Damaged, what, offset,
                  std::to_string(count) + " entries cannot fit in the " +
                      std::to_string(Remaining()) + " bytes left");
    }
    return true;
  }

  // A length-prefixed string; the length counts the terminating zero.
  bool ReadString(std::uint32_t& length, ByteString& bytes, const char* what) {
    const std::uint64_t offset = position_;
    if (!ReadSize(length, what)) return false;
    if (length == 0) return true;
    if (length > Remaining()) {
      return Fail(LoadStatus::Damaged, what, offset,
                  "a length of " + std::to_string(length) + " exceeds the " +
                      std::to_string(Remaining()) + " bytes left");
    }
    const char* block = ReadBlock(length, what);
    bytes.assign(block, length);
    return true;
  }

  // `count` integers of intSize_ (or 4-byte instructions) into `values`.
  bool ReadWords(std::vector<std::uint32_t>& values, std::uint32_t count, std::size_t width,
                 const char* what) {
    if (count == 0) return true;
    const std::uint64_t offset = position_;
    const char* block = ReadBlock(static_cast<std::size_t>(count) * width, what);
    if (block == nullptr) return false;
    values.resize(count);
    if (width == 4 && bigEndian_ == (std::endian::native == std::endian::big)) {
      std::memcpy(values.data(), block, static_cast<std::size_t>(count) * 4);
      return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t wide = DecodeUnsigned(block + static_cast<std::size_t>(i) * width, width);
      if (wide > 0xFFFFFFFFu) [[unlikely]] {
        return TooWide(wide, offset + static_cast<std::uint64_t>(i) * width, what);
      }
      values[i] = static_cast<std::uint32_t>(wide);
    }
    return true;
  }

  std::size_t MinimumProtoBytes() const { return sizeTSize_ + 8u * intSize_ + 4u; }

  bool ReadCode(FunctionProto& proto);
  bool ReadConstants(FunctionProto& proto);
  bool ReadChildren(FunctionProto& proto, unsigned depth);
  bool ReadLineInfo(FunctionProto& proto);
  bool ReadLocals(FunctionProto& proto);
  bool ReadUpvalueNames(FunctionProto& proto);

  std::string_view bytes_;
  std::size_t position_;
  bool bigEndian_;
  std::size_t intSize_;
  std::size_t sizeTSize_;
  std::size_t numberSize_;
  const UnknownTagHandler& onUnknownTag_;
  LoadResult result_;
};

bool ChunkReader::ReadFunctionProto(FunctionProto& proto, unsigned depth) {
  if (depth > kMaxNestingDepth) {
    return Fail(LoadStatus::Damaged, "function", position_,
                "functions nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  }
  if (!ReadString(proto.sourceNameLength, proto.sourceName, "source name")) return false;
  if (!ReadInt(proto.lineDefined, "line defined") ||
      !ReadInt(proto.lastLineDefined, "last line defined") ||
      !ReadByte(proto.upvalueCount, "upvalue count") ||
      !ReadByte(proto.parameterCount, "parameter count") ||
      !ReadByte(proto.is_vararg, "vararg flags") ||
      !ReadByte(proto.maxStackSize, "maximum stack size")) {
    return false;
  }
  if (!ReadCode(proto) || !ReadConstants(proto) || !ReadChildren(proto, depth) ||
      !ReadLineInfo(proto) || !ReadLocals(proto) || !ReadUpvalueNames(proto)) {
    return false;
  }
  BindClosureNames(proto);
  return true;
}

bool ChunkReader::ReadCode(FunctionProto& proto) {
  const std::uint64_t offset = position_;
  if (!ReadCount(proto.codeCount, 4, "instruction count")) return false;
  // Every function the compiler writes ends in RETURN, and Lua's own loader refuses one
  // without instructions: a count of 0 is a damaged file (a run of zero bytes reads as one).
  if (proto.codeCount == 0) {
    return Fail(LoadStatus::Damaged, "instruction count", offset, "a function has no instructions");
  }
  return ReadWords(proto.code, proto.codeCount, 4, "instructions");
}

bool ChunkReader::ReadConstants(FunctionProto& proto) {
  if (!ReadCount(proto.constantCount, 1, "constant count")) return false;
  proto.constantTags.reserve(proto.constantCount);
  proto.constants.reserve(proto.constantCount);
  for (std::uint32_t i = 0; i < proto.constantCount; ++i) {
    const std::uint64_t offset = position_;
    std::uint8_t tag = 0;
    if (!ReadByte(tag, "constant tag")) return false;
    ConstantEntry entry;
    entry.tag = tag;
    switch (tag) {
      case kTagNil:
        break;
      case kTagBoolean:
        if (!ReadByte(entry.boolValue, "boolean constant")) return false;
        break;
      case kTagNumber: {
        const char* block = ReadBlock(numberSize_, "number constant");
        if (block == nullptr) return false;
        std::memcpy(entry.numberBytes.data(), block, numberSize_);
        break;
      }
      case kTagString:
        if (!ReadString(entry.stringLength, entry.stringBytes, "string constant")) return false;
        break;
      default:
        if (!onUnknownTag_ || onUnknownTag_(tag, offset) == UnknownTagAnswer::Stop) {
          return Fail(LoadStatus::StoppedAtUnknownTag, "constant tag", offset,
                      "unknown constant type " + std::to_string(tag));
        }
        break;
    }
    proto.constantTags.push_back(tag);
    proto.constants.push_back(std::move(entry));
  }
  return true;
}

bool ChunkReader::ReadChildren(FunctionProto& proto, unsigned depth) {
  if (!ReadCount(proto.childCount, MinimumProtoBytes(), "function count")) return false;
  proto.children.reserve(proto.childCount);
  proto.closureBindings.resize(proto.childCount);
  for (std::uint32_t i = 0; i < proto.childCount; ++i) {
    proto.children.emplace_back();
    if (!ReadFunctionProto(proto.children.back(), depth + 1)) return false;
    proto.closureBindings[i].found = 0;
  }
  return true;
}

bool ChunkReader::ReadLineInfo(FunctionProto& proto) {
  if (!ReadCount(proto.lineInfoCount, intSize_, "line info count")) return false;
  return ReadWords(proto.lineInfo, proto.lineInfoCount, intSize_, "line info");
}

bool ChunkReader::ReadLocals(FunctionProto& proto) {
  if (!ReadCount(proto.localCount, sizeTSize_ + 2 * intSize_, "local count")) return false;
  proto.locals.reserve(proto.localCount);
  for (std::uint32_t i = 0; i < proto.localCount; ++i) {
    LocalVarEntry& local = proto.locals.emplace_back();
    if (!ReadString(local.nameLength, local.name, "local name") ||
        !ReadInt(local.startPc, "local start") || !ReadInt(local.endPc, "local end")) {
      return false;
    }
  }
  return true;
}

bool ChunkReader::ReadUpvalueNames(FunctionProto& proto) {
  if (!ReadCount(proto.upvalueNameCount, sizeTSize_, "upvalue name count")) return false;
  proto.upvalueNames.reserve(proto.upvalueNameCount);
  for (std::uint32_t i = 0; i < proto.upvalueNameCount; ++i) {
    UpvalueNameEntry& upvalue = proto.upvalueNames.emplace_back();
    if (!ReadString(upvalue.nameLength, upvalue.name, "upvalue name")) return false;
  }
  return true;
}

}  // namespace

bool IsSupportedLayout(const ChunkHeader& header, std::string* problem) {
  const auto refuse = [problem](const char* field, unsigned value) {
    if (problem != nullptr) *problem = std::string(field) + " " + std::to_string(value);
    return false;
  };
  if (header.endianness > 1) return refuse("endianness", header.endianness);
  if (header.sizeOfInt != 4 && header.sizeOfInt != 8) {
    return refuse("size of int", header.sizeOfInt);
  }
  if (header.sizeOfSizeT != 4 && header.sizeOfSizeT != 8) {
    return refuse("size of size_t", header.sizeOfSizeT);
  }
  if (header.sizeOfInstruction != 4) return refuse("size of instruction", header.sizeOfInstruction);
  if (header.sizeOfNumber != 4 && header.sizeOfNumber != 8) {
    return refuse("size of number", header.sizeOfNumber);
  }
  return true;
}

LoadResult LoadChunk(std::string_view bytes, ChunkHeader& header, FunctionProto& root,
                     const UnknownTagHandler& onUnknownTag) {
  if (bytes.size() < kChunkHeaderSize) {
    return {LoadStatus::NotAChunk,
            Describe("header", 0,
                     "the file has " + std::to_string(bytes.size()) + " of 12 header bytes"),
            0};
  }
  std::memcpy(header.signature.data(), bytes.data(), 4);
  header.version = static_cast<std::uint8_t>(bytes[4]);
  header.format = static_cast<std::uint8_t>(bytes[5]);
  header.endianness = static_cast<std::uint8_t>(bytes[6]);
  header.sizeOfInt = static_cast<std::uint8_t>(bytes[7]);
  header.sizeOfSizeT = static_cast<std::uint8_t>(bytes[8]);
  header.sizeOfInstruction = static_cast<std::uint8_t>(bytes[9]);
  header.sizeOfNumber = static_cast<std::uint8_t>(bytes[10]);
  header.integral = static_cast<std::uint8_t>(bytes[11]);
  if (header.signature != kChunkSignature) {
    return {LoadStatus::NotAChunk, Describe("signature", 0, "not ESC \"Lua\""), 0};
  }
  std::string problem;
  if (!IsSupportedLayout(header, &problem)) {
    return {LoadStatus::NotAChunk, Describe("header", 6, "unsupported " + problem), 6};
  }
  ChunkReader reader(bytes, header, onUnknownTag);
  reader.ReadFunctionProto(root, 0);
  return reader.Result();
}

}  // namespace veskor::chunk
