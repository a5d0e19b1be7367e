// The chunk writer mirrors the reader: one Write function per Read, in the same order, over
// primitives that alone know widths and byte order.
#include "chunk/writer.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>

namespace veskor::chunk {
namespace {

// Serializes a prototype tree depth first into the byte layout its header names and hands the
// bytes to a sink in pieces. SerializeChunk and SaveChunk both go through WriteChunk, which runs
// one ChunkWriter over header, root and trailing bytes, then calls Flush to deliver what is still
// buffered. The field writers reduce every value to WriteBlock, which empties the buffer when the
// next block does not fit. A refused piece sets ok_ to false for good: the walk goes on, but
// nothing more reaches the sink.
constexpr std::size_t kPieceBytes = 1 << 20;

class ChunkWriter {
 public:
  // swap_ compares two flags: a big-endian chunk on a little-endian machine gives true != false,
  // so values are swapped; when both agree they are copied as they stand.
  ChunkWriter(const ChunkLayout& layout, const std::function<bool(std::string_view)>& sink)
      : sink_(sink),
        buffer_(new char[kPieceBytes]),
        swap_(layout.bigEndian != (std::endian::native == std::endian::big)),
        intSize_(layout.intSize),
        sizeTSize_(layout.sizeTSize),
        numberSize_(layout.numberSize) {}

  // These fields are single bytes, so swap_ plays no part: 4 signature bytes and 8 more go out as
  // held.
  void WriteHeader(const ChunkHeader& header) {
    WriteBlock(header.signature.data(), 4);
    for (std::uint8_t byte : {header.version, header.format, header.endianness, header.sizeOfInt,
                              header.sizeOfSizeT, header.sizeOfInstruction, header.sizeOfNumber,
                              header.integral}) {
      WriteByte(byte);
    }
  }

  void WriteTrailingBytes(const ChunkHeader& header) {
    WriteBlock(header.trailingBytes.data(), header.trailingBytes.size());
  }

  void WriteFunctionProto(const FunctionProto& proto);

  // Hands what is buffered to the sink; failure is sticky and checked once at the end.
  bool Flush() {
    // With nothing buffered the sink is not called, and once ok_ is false it is not asked again.
    if (ok_ && used_ > 0) ok_ = sink_(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return ok_;
  }

 private:
  // Every byte passes through here.
  void WriteBlock(const void* data, std::size_t length) {
    if (length == 0) return;
    // A block is not split between pieces: with 10 bytes of room left, a 12-byte block empties the
    // buffer first and starts the next piece.
    if (length > kPieceBytes - used_) {
      // The buffered bytes come before this block in the chunk, so they must leave before a large
      // block bypasses the buffer.
      Flush();
      if (length >= kPieceBytes) {  // a large block goes to the sink as it is
        if (ok_) ok_ = sink_(std::string_view(static_cast<const char*>(data), length));
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, data, length);
    used_ += length;
  }

  void WriteByte(std::uint8_t value) { WriteBlock(&value, 1); }

  // A 32-bit value in a field of 4 or 8 bytes (zero-extended), in the chunk's byte order.
  void WriteWide(std::uint32_t value, std::size_t width) {
    char block[8] = {};
    if (width == 4) {
      const std::uint32_t ordered = swap_ ? __builtin_bswap32(value) : value;
      std::memcpy(block, &ordered, 4);
    } else {
      const std::uint64_t wide = value;
      // Widening comes before swapping so that the zeros land on the high-order side: 0x01020304
      // in a big-endian 8-byte field is 00 00 00 00 01 02 03 04.
      const std::uint64_t ordered = swap_ ? __builtin_bswap64(wide) : wide;
      std::memcpy(block, &ordered, 8);
    }
    WriteBlock(block, width);
  }

  void WriteInt(std::uint32_t value) { WriteWide(value, intSize_); }
  void WriteSize(std::uint32_t value) { WriteWide(value, sizeTSize_); }

  // A stored length with its bytes from the function's pool.
  void WriteString(const FunctionProto& proto, StoredBytes stored) {
    WriteSize(stored.length);
    WriteBlock(proto.Text(stored).data(), stored.length);
  }

  void WriteWords(const Array<std::uint32_t>& values, std::uint32_t count,
                  std::size_t width) {
    // The count field has already gone out, while the loop below follows the array; if the two
    // differed, the file would declare another number of entries than it holds.
    assert(values.size() == count);
    if (count == 0) return;
    // Here the array in memory already matches the file and can go out as one block; a wider field
    // or the other byte order needs each value converted.
    if (width == 4 && !swap_) {
      WriteBlock(values.data(), static_cast<std::size_t>(count) * 4);
      return;
    }
    for (std::uint32_t value : values) WriteWide(value, width);
  }

  void WriteCode(const FunctionProto& proto) {
    WriteInt(proto.codeCount);
    // Instructions take 4 bytes whatever the int width, which only the count follows: 3
    // instructions with an 8-byte int make 8 + 12 = 20 bytes.
    WriteWords(proto.code, proto.codeCount, 4);
  }

  void WriteConstants(const FunctionProto& proto) {
    WriteInt(proto.constantCount);
    assert(proto.constantTags.size() == proto.constantCount);
    for (std::uint32_t k = 0; k < proto.constantCount; ++k) {
      const std::uint8_t tag = proto.constantTags[k];
      WriteByte(tag);
      switch (tag) {
        case kTagBoolean:
          WriteByte(proto.ConstantBool(k));
          break;
        case kTagNumber:
          // No swap is applied, so the model must hold a number's bytes in the chunk's own byte
          // order.
          WriteBlock(proto.ConstantNumber(k).data(), numberSize_);
          break;
        case kTagString:
          WriteString(proto, proto.ConstantString(k));
          break;
        default:  // nil, and tags kept past the unknown-tag question: the tag byte alone
          break;
      }
    }
  }

  void WriteChildren(const FunctionProto& proto) {
    WriteInt(proto.childCount);
    assert(proto.children.size() == proto.childCount);
    // Recursion goes one call deeper per nesting level, and each child is written whole before the
    // parent's line info starts.
    for (const FunctionProto& child : proto.children) WriteFunctionProto(child);
  }

  void WriteLineInfo(const FunctionProto& proto) {
    WriteInt(proto.lineInfoCount);
    // Unlike instructions, line entries have the int width: 3 of them with an 8-byte int take 24
    // bytes after the count.
    WriteWords(proto.lineInfo, proto.lineInfoCount, intSize_);
  }

  void WriteLocals(const FunctionProto& proto) {
    WriteInt(proto.localCount);
    assert(proto.locals.size() == proto.localCount);
    for (const LocalVarEntry& local : proto.locals) {
      WriteString(proto, local.name);
      WriteInt(local.startPc);
      WriteInt(local.endPc);
    }
  }

  void WriteUpvalueNames(const FunctionProto& proto) {
    WriteInt(proto.upvalueNameCount);
    assert(proto.upvalueNames.size() == proto.upvalueNameCount);
    for (const UpvalueNameEntry& upvalue : proto.upvalueNames) {
      WriteString(proto, upvalue.name);
    }
  }

  // Held by reference, so the std::function must outlive the writer.
  const std::function<bool(std::string_view)>& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
  bool swap_;  // the chunk's byte order is not this machine's
  std::size_t intSize_;
  std::size_t sizeTSize_;
  std::size_t numberSize_;
};

// The fields carry no names or markers, so this order is the format itself; moving one call makes
// everything after it read as something else.
void ChunkWriter::WriteFunctionProto(const FunctionProto& proto) {
  WriteString(proto, proto.sourceName);
  WriteInt(proto.lineDefined);
  WriteInt(proto.lastLineDefined);
  WriteByte(proto.upvalueCount);
  WriteByte(proto.parameterCount);
  WriteByte(proto.is_vararg);
  WriteByte(proto.maxStackSize);
  WriteCode(proto);
  WriteConstants(proto);
  WriteChildren(proto);
  WriteLineInfo(proto);
  WriteLocals(proto);
  WriteUpvalueNames(proto);
}

}  // namespace

bool WriteChunk(const ChunkHeader& header, const FunctionProto& root,
                const std::function<bool(std::string_view)>& sink) {
  ChunkWriter writer(LayoutOf(header), sink);
  writer.WriteHeader(header);
  writer.WriteFunctionProto(root);
  writer.WriteTrailingBytes(header);
  return writer.Flush();
}

ByteString SerializeChunk(const ChunkHeader& header, const FunctionProto& root) {
  ByteString out;
  // This sink accepts every piece, so WriteChunk's result carries no news and is dropped.
  WriteChunk(header, root, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

bool SaveChunk(std::ostream& out, const ChunkHeader& header, const FunctionProto& root) {
  const bool written = WriteChunk(header, root, [&out](std::string_view piece) {
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return static_cast<bool>(out);
  });
  // The stream may hold bytes back and fail only when they are pushed out, so its state is tested
  // again after the flush.
  out.flush();
  return written && static_cast<bool>(out);
}

}  // namespace veskor::chunk
