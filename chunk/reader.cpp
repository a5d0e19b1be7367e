// The chunk reader: one cursor over the input that alone knows widths, byte order and what a
// short read means, and one Read function per record in file order. The input is either all in
// memory or a ByteSource read through a window of kWindowBytes, so a large file is never held
// beside its model.
#include "chunk/reader.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "chunk/closure_binding.h"

namespace veskor::chunk {
namespace {

// Turns the bytes of a Lua chunk into a header and a tree of FunctionProto. Load checks the header
// first, then ReadIn builds one ChunkReader per attempt, and ReadFunctionProto recurses through
// the children, copying strings and arrays into memory that belongs to the root. A read that fails
// records its reason in result_ and returns false, which every caller passes straight up, so
// nothing is read after the first failure. When the layout the header states ends in damage,
// TryOtherLayouts repeats the whole reading with other widths and byte orders.
constexpr std::size_t kWindowBytes = 1 << 16;
// A block at least this long goes from the source straight into its array.
constexpr std::size_t kDirectReadBytes = kWindowBytes / 2;

std::string Describe(const char* what, std::uint64_t offset, const std::string& problem) {
  return std::string(what) + " at offset " + std::to_string(offset) + ": " + problem;
}

// Which header byte sets a field's width, for messages about a layout that does not read.
enum class Width { Byte, Int, SizeT, Instruction, Number };

// Serves one attempt in one layout, starting just behind the header. Bytes from cursor_ to end_
// are at hand, and base_ always stands for file offset baseOffset_, so any code that moves base_
// must move baseOffset_ with it or every later offset is wrong. The arena and the unknown-tag
// handler are held by reference and must outlive the reader.
class ChunkReader {
 public:
  // The layout must already have passed IsSupportedLayout, and the input must hold a full header,
  // because the cursor is placed behind it unchecked. swap_ compares the two byte orders: a
  // big-endian chunk on a little-endian machine gives true != false, so its words are swapped.
  ChunkReader(std::string_view bytes, ByteSource* source, const ChunkLayout& layout,
              const UnknownTagHandler& onUnknownTag, Arena& arena)
      : arena_(arena),
        source_(source),
        size_(source != nullptr ? source->Size() : bytes.size()),
        bigEndian_(layout.bigEndian),
        swap_(layout.bigEndian != (std::endian::native == std::endian::big)),
        intSize_(layout.intSize),
        sizeTSize_(layout.sizeTSize),
        numberSize_(layout.numberSize),
        onUnknownTag_(onUnknownTag) {
    // Input in memory acts as one window over the whole file: baseOffset_ stays 0, and what is
    // buffered equals what remains.
    if (source_ == nullptr) {
      base_ = bytes.data();
      cursor_ = base_ + kChunkHeaderSize;
      end_ = base_ + bytes.size();
    } else {
      // A source starts with an empty window placed just after the header, so the first field read
      // triggers Refill.
      window_ = std::make_unique<char[]>(kWindowBytes);
      base_ = cursor_ = end_ = window_.get();
      baseOffset_ = kChunkHeaderSize;
    }
  }

  bool ReadFunctionProto(FunctionProto& proto, unsigned depth);
  bool ReadTrailingBytes(ByteString& trailing);

  const LoadResult& Result() const { return result_; }
  std::uint64_t Remaining() const { return size_ - Position(); }

 private:
  // Holds for both kinds of input: with a window, baseOffset_ is the file offset of the window's
  // first byte, not of the file's start.
  std::uint64_t Position() const { return baseOffset_ + static_cast<std::uint64_t>(cursor_ - base_); }
  std::size_t Buffered() const { return static_cast<std::size_t>(end_ - cursor_); }

  // Returns false so that a reader can record the failure and leave in one statement. A second
  // call would replace the first reason, which is why callers must stop at once.
  [[gnu::cold]] bool Fail(LoadStatus status, const char* what, std::uint64_t offset,
                          const std::string& problem) {
    result_.status = status;
    result_.offset = offset;
    result_.reason = Describe(what, offset, problem);
    result_.reading = what;
    return false;
  }

  // A field that needs `needed` bytes from `offset` on, past the end of the file. It was cut
  // short unless the need is far beyond any file of this size: then the count or length itself
  // is damaged.
  [[gnu::cold]] bool PastTheEnd(std::uint64_t offset, std::uint64_t needed, const char* what, const std::string& problem) {
    Fail(LoadStatus::Damaged, what, offset, problem);
    // For a 100-byte file the limit is 16 * 100 + 4096 = 5696: a field needing 5000 bytes counts
    // as cut short, one needing 4 billion as a damaged count.
    result_.cutShort = needed <= 16 * size_ + 4096;
    return false;
  }

  // "(a 4-byte little-endian int: header bytes 6 and 7)": how the stated layout read a field.
  std::string HowRead(Width width) const {
    // Describes the layout of this attempt. A single byte yields no text, since no header byte
    // sets its width.
    const char* order = bigEndian_ ? "big-endian" : "little-endian";
    switch (width) {
      case Width::Int:
        return " (a " + std::to_string(intSize_) + "-byte " + order + " int: header bytes 6 and 7)";
      case Width::SizeT:
        return " (a " + std::to_string(sizeTSize_) + "-byte " + order +
               " size_t: header bytes 6 and 8)";
      case Width::Instruction:
        return " (4-byte instructions: header byte 9)";
      case Width::Number:
        return " (" + std::to_string(numberSize_) + "-byte numbers: header byte 10)";
      case Width::Byte:
        break;
    }
    return {};
  }

  // Must run before the cursor moves, because both the offset and the number of bytes left are
  // taken from its current position.
  [[gnu::cold, gnu::noinline]] bool ShortRead(std::size_t length, const char* what, Width width) {
    return PastTheEnd(Position(), length, what,
                      "the file ends after " + std::to_string(Remaining()) + " of " +
                          std::to_string(length) + " bytes" + HowRead(width));
  }

  // Gives CannotRead rather than Damaged, so a failing source does not make Load try other
  // layouts.
  [[gnu::cold, gnu::noinline]] bool SourceFailed(const char* what, const std::string& problem) {
    return Fail(LoadStatus::CannotRead, what, Position(), problem);
  }

  // Makes at least `length` (at most kWindowBytes) bytes available at the cursor.
  bool Refill(std::size_t length, const char* what) {
    // Not reached with input in memory: there Buffered equals Remaining, and callers have already
    // compared their length with Remaining.
    if (source_ == nullptr) return false;
    const std::size_t kept = Buffered();
    // Taken before base_ moves, since Position depends on it. The unread tail then slides to the
    // front of the window; memmove is needed because the two ranges may overlap.
    const std::uint64_t keptOffset = Position();
    std::memmove(window_.get(), cursor_, kept);
    base_ = cursor_ = window_.get();
    baseOffset_ = keptOffset;
    end_ = window_.get() + kept;
    const std::uint64_t fileEnd = keptOffset + kept;
    // Fills all the free room, not just `length`, so that following small fields need no read of
    // their own. With 10 bytes kept and 200000 more in the file it asks for 65526; near the end of
    // the file it asks for what is left.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(kWindowBytes - kept, size_ - fileEnd));
    std::string problem;
    if (wanted > 0 && !source_->ReadAt(fileEnd, window_.get() + kept, wanted, problem)) {
      return SourceFailed(what, problem);
    }
    // Moved only after the read succeeded, so end_ never covers bytes that were not delivered.
    end_ += wanted;
    return Buffered() >= length;
  }

  // Every small field passes through here; `length` is at most kWindowBytes.
  const char* ReadBlock(std::size_t length, const char* what, Width width) {
    if (Buffered() < length) [[unlikely]] {
      if (length > Remaining()) {
        ShortRead(length, what, width);
        return nullptr;
      }
      if (!Refill(length, what)) return nullptr;
    }
    const char* block = cursor_;
    cursor_ += length;
    return block;
  }

  // `length` bytes copied into `out`; large blocks bypass the window.
  bool ReadInto(char* out, std::size_t length, const char* what, Width width) {
    // Checked for the whole length before anything is copied, so a short file is reported at the
    // start of the block.
    if (length > Remaining()) return ShortRead(length, what, width);
    const std::size_t buffered = std::min(Buffered(), length);
    std::memcpy(out, cursor_, buffered);
    cursor_ += buffered;
    out += buffered;
    length -= buffered;
    // Input in memory always ends here, as the first copy covers the full length; below this line
    // source_ is not null.
    if (length == 0) return true;
    // The test is on what is left after the buffered part: of a 40000-byte block with 1000 bytes
    // buffered, 39000 remain, at least 32768, and go directly to `out`. A smaller rest fits the
    // window and goes through Refill, which also fetches the fields behind it.
    if (length >= kDirectReadBytes) {
      std::string problem;
      const std::uint64_t at = Position();
      if (!source_->ReadAt(at, out, length, problem)) return SourceFailed(what, problem);
      // The window was skipped, so it is emptied and re-based behind the block; otherwise Position
      // would still name the block's start and the same bytes would be read again.
      base_ = cursor_ = end_ = window_.get();
      baseOffset_ = at + length;
      return true;
    }
    if (!Refill(length, what)) return false;
    std::memcpy(out, cursor_, length);
    cursor_ += length;
    return true;
  }

  // Often the sign of a wrong width: the 4-byte little-endian ints 5 and 1 read as one 8-byte int
  // give 4294967301. The Damaged status lets Load try the other layouts.
  [[gnu::cold, gnu::noinline]] bool TooWide(std::uint64_t value, std::uint64_t offset,
                                            const char* what) {
    return Fail(LoadStatus::Damaged, what, offset,
                "the value " + std::to_string(value) + " does not fit 32 bits");
  }

  // Width must be 4 or 8, since anything but 4 is read as 8. The copy through memcpy allows a
  // block at any alignment. Big-endian 00 00 00 05 loads as 0x05000000 on a little-endian machine
  // and is swapped to 5.
  std::uint64_t DecodeUnsigned(const char* block, std::size_t width) const {
    if (width == 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, block, 4);
      return swap_ ? __builtin_bswap32(value) : value;
    }
    std::uint64_t value = 0;
    std::memcpy(&value, block, 8);
    return swap_ ? __builtin_bswap64(value) : value;
  }

  bool ReadByte(std::uint8_t& value, const char* what) {
    const char* block = ReadBlock(1, what, Width::Byte);
    if (block == nullptr) return false;
    value = static_cast<std::uint8_t>(*block);
    return true;
  }

  // An int or size_t of 8 bytes must still fit 32 bits: the model holds 32-bit values.
  bool ReadWide(std::uint32_t& value, std::size_t width, Width kind, const char* what) {
    // Kept from before the read, so a value that is too wide is reported where its field starts.
    const std::uint64_t offset = Position();
    const char* block = ReadBlock(width, what, kind);
    if (block == nullptr) return false;
    const std::uint64_t wide = DecodeUnsigned(block, width);
    if (wide > 0xFFFFFFFFu) [[unlikely]] return TooWide(wide, offset, what);
    value = static_cast<std::uint32_t>(wide);
    return true;
  }

  bool ReadInt(std::uint32_t& value, const char* what) {
    return ReadWide(value, intSize_, Width::Int, what);
  }
  bool ReadSize(std::uint32_t& value, const char* what) {
    return ReadWide(value, sizeTSize_, Width::SizeT, what);
  }

  // A count of records that each take at least minimumBytes of what is left of the file, so
  // that reserving `count` records never reserves more than the file can hold.
  bool ReadCount(std::uint32_t& count, std::size_t minimumBytes, const char* what) {
    const std::uint64_t offset = Position();
    if (!ReadInt(count, what)) return false;
    // The product is formed in 64 bits, so a huge count cannot wrap to a small one. With 3000
    // bytes left, 1000 instructions of 4 bytes need 4000 and fail here, before any array is
    // allocated. The error carries the offset of the count itself, as that is the suspect field.
    if (static_cast<std::uint64_t>(count) * minimumBytes > Remaining()) {
      return PastTheEnd(offset, static_cast<std::uint64_t>(count) * minimumBytes, what,
                        std::to_string(count) + " entries cannot fit in the " +
                            std::to_string(Remaining()) + " bytes left" + HowRead(Width::Int));
    }
    return true;
  }

  // A length-prefixed string into the function's pool; the length counts the terminating zero.
  bool ReadString(FunctionProto& proto, StoredBytes& stored, const char* what) {
    const std::uint64_t offset = Position();
    std::uint32_t length = 0;
    if (!ReadSize(length, what)) return false;
    // A length of 0 means no string at all, whereas an empty string has length 1 for its
    // terminating zero. The two stay distinct in the model.
    if (length == 0) {
      stored = {};
      return true;
    }
    // Comes before the pool grows, so a damaged length cannot cause a large allocation.
    if (length > Remaining()) {
      return PastTheEnd(offset, length, what,
                        "a length of " + std::to_string(length) + " exceeds the " +
                            std::to_string(Remaining()) + " bytes left" + HowRead(Width::SizeT));
    }
    if (static_cast<std::uint64_t>(proto.bytes.size()) + length > 0xFFFFFFFFu) {
      return Fail(LoadStatus::Damaged, what, offset,
                  "one function's strings would exceed 4 GiB");
    }
    if (proto.bytes.size() + std::size_t{length} > proto.bytes.capacity()) GrowPool(proto.bytes, length);
    // Holds a position in the pool instead of a pointer, because growing may move the pool. It has
    // to be set before extend: with 12 bytes in the pool, a string of 5 is stored as {5, 12} and
    // the pool then holds 17.
    stored = {length, proto.bytes.size()};
    return ReadInto(proto.bytes.extend(length), length, what, Width::SizeT);
  }

  // Room for `capacity` elements of an array, in the arena.
  template <typename T>
  void Place(Array<T>& values, std::size_t capacity) {
    // Only ever enlarges, and a capacity of 0 allocates nothing. Pointers and references into the
    // array do not survive a move, so callers place the full count before they fill it.
    if (capacity > values.capacity()) values.MoveTo(arena_.Allocate<T>(capacity), capacity);
  }

  // Room in a function's byte pool for `length` more bytes: exactly at first (most functions
  // hold a few short strings), then doubling, but never past what the rest of the file could
  // still hold; it grows in place where it was the arena's last block.
  void GrowPool(Array<char>& pool, std::size_t length) {
    const std::size_t need = pool.size() + length;
    // Remaining still includes the string about to be read, as only its length has been consumed.
    const std::size_t bound = static_cast<std::size_t>(std::min<std::uint64_t>(pool.size() + Remaining(), 0x7FFFFFFF));
    // A pool of capacity 100 holding 90 bytes that needs 20 more has a need of 110 and doubles to
    // 200. If only 30 bytes of the file remain, the bound is 90 + 30 = 120 and the pool gets 120.
    // A new pool with capacity 0 gets exactly its need.
    const std::size_t capacity = std::max(need, std::min(bound, 2 * std::size_t{pool.capacity()}));
    if (pool.borrowed() && arena_.Extend(pool.data(), pool.capacity(), capacity)) {
      // The data stays where it is; the call with the same pointer only records the larger
      // capacity.
      pool.MoveTo(pool.data(), capacity);
    } else {
      pool.MoveTo(arena_.Allocate<char>(capacity), capacity);
    }
  }

  // `count` integers of `width` bytes (4 or 8) into `values`.
  bool ReadWords(Array<std::uint32_t>& values, std::uint32_t count, std::size_t width,
                 Width kind, const char* what) {
    if (count == 0) return true;
    const std::uint64_t offset = Position();
    Place(values, count);
    // Sized before reading because the words are written straight into the array's storage.
    values.resize(count);
    if (width == 4) {
      if (!ReadInto(reinterpret_cast<char*>(values.data()), std::size_t{count} * 4, what, kind)) {
        return false;
      }
      if (swap_) {
        // Swapped in place after the bulk copy, so a chunk in the machine's own byte order pays
        // nothing per element.
        for (std::uint32_t& value : values) value = __builtin_bswap32(value);
      }
      return true;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const char* block = ReadBlock(8, what, kind);
      if (block == nullptr) return false;
      const std::uint64_t wide = DecodeUnsigned(block, 8);
      // Names the faulty element, not the start of the array: with the array at offset 200,
      // element 3 is reported at 224.
      if (wide > 0xFFFFFFFFu) [[unlikely]] return TooWide(wide, offset + std::uint64_t{i} * 8, what);
      values[i] = static_cast<std::uint32_t>(wide);
    }
    return true;
  }

  // The smallest function: the length of its source name, eight ints (two line numbers and six
  // counts) and four single bytes. With 4-byte ints and an 8-byte size_t that is 8 + 32 + 4 = 44.
  // A field added to ReadFunctionProto should be added here too.
  std::size_t MinimumProtoBytes() const { return sizeTSize_ + 8u * intSize_ + 4u; }

  bool ReadCode(FunctionProto& proto);
  bool ReadConstants(FunctionProto& proto);
  bool ReadChildren(FunctionProto& proto, unsigned depth);
  bool ReadLineInfo(FunctionProto& proto);
  bool ReadLocals(FunctionProto& proto);
  bool ReadUpvalueNames(FunctionProto& proto);

  Arena& arena_;
  ByteSource* source_;
  // Null when the input is in memory.
  std::unique_ptr<char[]> window_;
  const char* base_ = nullptr;    // the byte at baseOffset_
  const char* cursor_ = nullptr;  // the next byte to read
  const char* end_ = nullptr;     // the end of what is at hand
  std::uint64_t baseOffset_ = 0;
  // Size of the whole input with its header, asked once at construction; every bounds check relies
  // on it.
  std::uint64_t size_;
  bool bigEndian_;
  bool swap_;  // the chunk's byte order is not this machine's
  std::size_t intSize_;
  std::size_t sizeTSize_;
  std::size_t numberSize_;
  const UnknownTagHandler& onUnknownTag_;
  LoadResult result_;
};

bool ChunkReader::ReadFunctionProto(FunctionProto& proto, unsigned depth) {
  // Bounds the recursion through ReadChildren, so a damaged file cannot exhaust the stack. The
  // root has depth 0, and depth kMaxNestingDepth itself is still accepted.
  if (depth > kMaxNestingDepth) {
    return Fail(LoadStatus::Damaged, "function", Position(),
                "functions nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
  }
  if (!ReadString(proto, proto.sourceName, "source name")) return false;
  // The file has no field names or markers, so the order of these calls is the format; swapping
  // two of them would misread everything after.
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
  // Runs once this function's code, constants, children and names are all loaded. Each child has
  // already been through the same step in its own call. After a failure it is skipped and the
  // proto stays partly filled.
  BindClosureNames(proto);
  return true;
}

bool ChunkReader::ReadCode(FunctionProto& proto) {
  // A function without instructions is kept: Lua refuses to run it, showing it is still useful.
  if (!ReadCount(proto.codeCount, 4, "instruction count")) return false;
  return ReadWords(proto.code, proto.codeCount, 4, Width::Instruction, "instructions");
}

bool ChunkReader::ReadConstants(FunctionProto& proto) {
  // One byte is the least a constant takes, as nil is a tag with nothing behind it.
  if (!ReadCount(proto.constantCount, 1, "constant count")) return false;
  // All three arrays get room for the full count, because the mix of types is not known until the
  // tags are read.
  Place(proto.constantTags, proto.constantCount);
  Place(proto.constantSlots, proto.constantCount);
  Place(proto.constantValues, proto.constantCount);
  for (std::uint32_t i = 0; i < proto.constantCount; ++i) {
    const std::uint64_t offset = Position();
    std::uint8_t tag = 0;
    if (!ReadByte(tag, "constant tag")) return false;
    switch (tag) {
      case kTagNil:
        proto.AddConstantTag(tag);
        break;
      case kTagBoolean: {
        std::uint8_t value = 0;
        if (!ReadByte(value, "boolean constant")) return false;
        proto.AddConstantBool(value);
        break;
      }
      case kTagNumber: {
        const char* block = ReadBlock(numberSize_, "number constant", Width::Number);
        if (block == nullptr) return false;
        // Starts zeroed so that a 4-byte number leaves the unused bytes 0. The bytes keep the
        // chunk's own order; swap_ is not applied here.
        NumberBytes value{};
        std::memcpy(value.data(), block, numberSize_);
        proto.AddConstantNumber(value);
        break;
      }
      case kTagString: {
        StoredBytes stored;
        if (!ReadString(proto, stored, "string constant")) return false;
        proto.AddConstantString(stored);
        break;
      }
      default:
        // With no handler an unknown tag ends the load, which is how the trial readings reject a
        // layout. If the handler lets it continue, only the tag is kept and the next byte is taken
        // as the next constant's tag, so no payload is skipped.
        if (!onUnknownTag_ || onUnknownTag_(tag, offset) == UnknownTagAnswer::Stop) {
          return Fail(LoadStatus::StoppedAtUnknownTag, "constant tag", offset,
                      "unknown constant type " + std::to_string(tag));
        }
        proto.AddConstantTag(tag);
        break;
    }
  }
  return true;
}

bool ChunkReader::ReadChildren(FunctionProto& proto, unsigned depth) {
  if (!ReadCount(proto.childCount, MinimumProtoBytes(), "function count")) return false;
  // Bounded by the check on MinimumProtoBytes above: with 4-byte widths each child needs 40 bytes,
  // so 400 remaining bytes allow at most 10. Reserving also keeps loaded children from being moved
  // as others are added.
  proto.children.reserve(proto.childCount);
  Place(proto.closureBindings, proto.childCount);
  proto.closureBindings.resize(proto.childCount);
  for (std::uint32_t i = 0; i < proto.childCount; ++i) {
    proto.children.emplace_back();
    if (!ReadFunctionProto(proto.children.back(), depth + 1)) return false;
    // Every binding starts as not found, before ReadFunctionProto gets to BindClosureNames for
    // this parent.
    proto.closureBindings[i].found = 0;
  }
  return true;
}

bool ChunkReader::ReadLineInfo(FunctionProto& proto) {
  // The count is the file's own and is not compared with codeCount; a function stripped of debug
  // data has 0 entries here.
  if (!ReadCount(proto.lineInfoCount, intSize_, "line info count")) return false;
  return ReadWords(proto.lineInfo, proto.lineInfoCount, intSize_, Width::Int, "line info");
}

bool ChunkReader::ReadLocals(FunctionProto& proto) {
  // A local takes at least an empty name's length and two ints, 12 bytes when all widths are 4.
  if (!ReadCount(proto.localCount, sizeTSize_ + 2 * intSize_, "local count")) return false;
  Place(proto.locals, proto.localCount);
  for (std::uint32_t i = 0; i < proto.localCount; ++i) {
    // The reference stays valid during the reads below: the array already has its full capacity,
    // and ReadString grows only the byte pool.
    LocalVarEntry& local = proto.locals.emplace_back();
    if (!ReadString(proto, local.name, "local name") || !ReadInt(local.startPc, "local start") ||
        !ReadInt(local.endPc, "local end")) {
      return false;
    }
  }
  return true;
}

bool ChunkReader::ReadUpvalueNames(FunctionProto& proto) {
  // A separate count from the upvalueCount byte read earlier; the two are not compared here.
  if (!ReadCount(proto.upvalueNameCount, sizeTSize_, "upvalue name count")) return false;
  Place(proto.upvalueNames, proto.upvalueNameCount);
  for (std::uint32_t i = 0; i < proto.upvalueNameCount; ++i) {
    UpvalueNameEntry& upvalue = proto.upvalueNames.emplace_back();
    if (!ReadString(proto, upvalue.name, "upvalue name")) return false;
  }
  return true;
}

// Takes everything from the cursor to the end of the input, so it belongs after the root has been
// read successfully.
bool ChunkReader::ReadTrailingBytes(ByteString& trailing) {
  const auto length = static_cast<std::size_t>(Remaining());
  trailing.resize(length);
  return ReadInto(trailing.data(), length, "bytes after the main function", Width::Byte);
}

// The input of one load: either all of it in memory, or a source.
struct Input {
  std::string_view bytes;
  // When set, this is the input and `bytes` is ignored.
  ByteSource* source = nullptr;

  std::uint64_t Size() const { return source != nullptr ? source->Size() : bytes.size(); }
};

struct Attempt {
  LoadResult result;
  // How many bytes followed the root, also when they were too many to be read into the buffer.
  std::size_t trailing = 0;
};

// One reading of the root in `layout`, into a fresh root and trailing buffer. The bytes after
// the root are read only when there are at most `maxTrailing` of them.
Attempt ReadIn(const Input& input, const ChunkLayout& layout, FunctionProto& root,
               ByteString& trailing, const UnknownTagHandler& onUnknownTag,
               std::uint64_t maxTrailing = UINT64_MAX) {
  Attempt attempt;
  // Allocations anywhere in the recursion may throw; they become an OutOfMemory result here, and
  // the root may then be partly filled.
  try {
    ChunkReader reader(input.bytes, input.source, layout, onUnknownTag, root.arena.Make());
    if (reader.ReadFunctionProto(root, 0)) {
      // Counted first, because ReadTrailingBytes moves the cursor to the end and leaves 0
      // remaining.
      attempt.trailing = static_cast<std::size_t>(reader.Remaining());
      if (reader.Remaining() <= maxTrailing) reader.ReadTrailingBytes(trailing);
    }
    // Fetched after the trailing bytes, so a source that fails while reading them fails the
    // attempt as well, although the return value above is not used.
    attempt.result = reader.Result();
  } catch (const std::bad_alloc&) {
    attempt.result = {LoadStatus::OutOfMemory, "not enough memory to hold the chunk", 0, {}};
  }
  return attempt;
}

// How the header's signature was taken.
enum class Signature { Standard, Chosen, Other };

// Returns false with `result` filled when the input cannot be a chunk. On true the header is
// complete, but a signature of Other is only provisional: Load still has to read the whole chunk
// to accept it.
bool ReadHeader(const Input& input, ChunkHeader& header, LoadResult& result, const LoadOptions& options,
                Signature& signature) {
  char bytes[kChunkHeaderSize];
  if (input.Size() < kChunkHeaderSize) {
    result = {LoadStatus::NotAChunk,
              Describe("header", 0,
                       "the file has " + std::to_string(input.Size()) + " of 12 header bytes"),
              0, {}};
    // A signature and part of a header: a chunk whose end is missing.
    char start[4];
    std::string problem;
    if (input.Size() >= 4) {
      bool read = true;
      if (input.source != nullptr) {
        read = input.source->ReadAt(0, start, 4, problem);
      } else {
        std::memcpy(start, input.bytes.data(), 4);
      }
      // A 7-byte file that starts with the Lua signature is reported as cut short; one of 3 bytes,
      // or with another start, is just not a chunk.
      result.cutShort = read && std::memcmp(start, kChunkSignature.data(), 4) == 0;
    }
    result.reading = "the header";
    return false;
  }
  if (input.source != nullptr) {
    std::string problem;
    if (!input.source->ReadAt(0, bytes, kChunkHeaderSize, problem)) {
      result = {LoadStatus::CannotRead, Describe("header", 0, problem), 0, {}};
      return false;
    }
  } else {
    std::memcpy(bytes, input.bytes.data(), kChunkHeaderSize);
  }
  std::memcpy(header.signature.data(), bytes, 4);
  // Each remaining field is a single byte, so all can be taken before the byte order is known.
  header.version = static_cast<std::uint8_t>(bytes[4]);
  header.format = static_cast<std::uint8_t>(bytes[5]);
  header.endianness = static_cast<std::uint8_t>(bytes[6]);
  header.sizeOfInt = static_cast<std::uint8_t>(bytes[7]);
  header.sizeOfSizeT = static_cast<std::uint8_t>(bytes[8]);
  header.sizeOfInstruction = static_cast<std::uint8_t>(bytes[9]);
  header.sizeOfNumber = static_cast<std::uint8_t>(bytes[10]);
  header.integral = static_cast<std::uint8_t>(bytes[11]);
  // The standard signature wins even when the caller has chosen one of its own.
  signature = header.signature == kChunkSignature                        ? Signature::Standard
              : options.signature && header.signature == *options.signature ? Signature::Chosen
                                                                            : Signature::Other;
  std::string problem;
  // A foreign signature is worth a full reading only if the version is 0x51 and the layout can be
  // read. For a standard or chosen signature another version passes, and NoteHeaderVariants
  // mentions it later.
  if (signature == Signature::Other && (header.version != 0x51 || !IsSupportedLayout(header))) {
    result = {LoadStatus::NotAChunk, Describe("signature", 0, "not ESC \"Lua\""), 0, {}};
    return false;
  }
  if (!IsSupportedLayout(header, &problem)) {
    // Offset 6 is where the layout fields begin; it is reported whichever of them is refused.
    result = {LoadStatus::NotAChunk, Describe("header", 6, "unsupported " + problem), 6, {}};
    return false;
  }
  return true;
}

// Gives, for example, "little-endian, int 4, size_t 8". The number size is left out, as
// TryOtherLayouts never varies it.
std::string Words(const ChunkLayout& layout) {
  return std::string(layout.bigEndian ? "big-endian" : "little-endian") + ", int " +
         std::to_string(layout.intSize) + ", size_t " + std::to_string(layout.sizeTSize);
}

// The header's layout failed with `stated`: tries the seven others. Only a layout that reads
// without a fault and leaves almost nothing after the root counts; it is used when it is the
// only one.
LoadResult TryOtherLayouts(const Input& input, ChunkHeader& header, FunctionProto& root,
                           const LoadResult& stated) {
  // Drops whatever the failed attempt had loaded, so the root is empty if no other layout is
  // accepted.
  ReleaseFunctionProto(&root);
  root = FunctionProto{};
  const ChunkLayout statedLayout = LayoutOf(header);
  std::optional<ChunkLayout> found;
  ByteString trailing;
  for (const bool bigEndian : {false, true}) {
    for (const std::uint8_t intSize : {4, 8}) {
      for (const std::uint8_t sizeTSize : {4, 8}) {
        const ChunkLayout layout{bigEndian, intSize, sizeTSize, statedLayout.numberSize};
        if (layout == statedLayout) continue;
        FunctionProto probe;
        ByteString probeTrailing;
        // Runs without the caller's handler, so it is not asked about tags that exist only because
        // of a wrong layout; such a tag rejects the layout.
        const Attempt attempt =
            ReadIn(input, layout, probe, probeTrailing, {}, kMaxTrailingForOtherLayout);
        if (!attempt.result.ok() || attempt.trailing > kMaxTrailingForOtherLayout) continue;
        if (found) {  // two layouts read it: neither is trusted
          ReleaseFunctionProto(&root);
          root = FunctionProto{};
          return stated;
        }
        // Kept aside while the loop goes on, because a later layout that also reads must cancel
        // this one. The trailing bytes reach the header only after the loop.
        found = layout;
        root = std::move(probe);
        trailing = std::move(probeTrailing);
      }
    }
  }
  if (!found) return stated;
  // The header's own fields keep what the file says; the layout actually used is recorded beside
  // them.
  header.readLayout = found;
  header.trailingBytes = std::move(trailing);
  LoadResult result;
  result.notice = "read as " + Words(*found) + "; the header says " + Words(statedLayout);
  return result;
}

// The byte 0x1B becomes "1B": the high half picks the first digit, the low half the second.
std::string Hex(std::uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[byte >> 4], kHex[byte & 0xF]};
}

// Joins notices with "; ", so a note about the layout used is kept when header notes follow.
void AddNotice(LoadResult& result, const std::string& notice) {
  if (!result.notice.empty()) result.notice += "; ";
  result.notice += notice;
}

// What a chunk that loaded has that Lua 5.1's own loader would refuse.
void NoteHeaderVariants(const ChunkHeader& header, Signature signature, LoadResult& result) {
  if (signature != Signature::Standard) {
    std::string bytes;
    for (const std::uint8_t byte : header.signature) bytes += (bytes.empty() ? "" : " ") + Hex(byte);
    AddNotice(result, "the signature is " + bytes + ", not ESC \"Lua\"" +
                          (signature == Signature::Chosen ? " (as asked)" : "; the rest reads as Lua 5.1") +
                          "; it is kept on save");
  }
  if (header.version != 0x51) AddNotice(result, "the version byte is 0x" + Hex(header.version) + ", not 0x51");
  if (header.format != 0) AddNotice(result, "the format byte is 0x" + Hex(header.format) + ", not 0 (the official format)");
}

LoadResult Load(const Input& input, ChunkHeader& header, FunctionProto& root, const LoadOptions& options) {
  LoadResult result;
  Signature signature = Signature::Standard;
  if (!ReadHeader(input, header, result, options, signature)) return result;
  if (signature == Signature::Other) {
    // Only a whole Lua 5.1 chunk makes another signature acceptable.
    Attempt attempt = ReadIn(input, LayoutOf(header), root, header.trailingBytes, {}, kMaxTrailingForOtherLayout);
    if (!attempt.result.ok() || attempt.trailing > kMaxTrailingForOtherLayout) {
      ReleaseFunctionProto(&root);
      root = FunctionProto{};
      header.trailingBytes.clear();
      return {LoadStatus::NotAChunk, Describe("signature", 0, "not ESC \"Lua\""), 0, {}};
    }
    NoteHeaderVariants(header, signature, attempt.result);
    return attempt.result;
  }
  Attempt attempt = ReadIn(input, LayoutOf(header), root, header.trailingBytes, options.onUnknownTag);
  // Only Damaged leads to a retry, which can cost seven more readings of the input. If none is
  // accepted, the first failure is returned and the root is empty; after the other failures the
  // root keeps what was read so far.
  if (attempt.result.status == LoadStatus::Damaged) attempt.result = TryOtherLayouts(input, header, root, attempt.result);
  if (attempt.result.ok()) NoteHeaderVariants(header, signature, attempt.result);
  return attempt.result;
}

}  // namespace

// Reports the first field refused, such as "size of int 2", and leaves `problem` untouched when
// the layout is supported. The reader depends on these limits: DecodeUnsigned handles only widths
// 4 and 8, and ReadCode assumes 4-byte instructions.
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

std::string DescribeLayout(const ChunkHeader& header) { return Words(LayoutOf(header)); }

// The view needs to live only for the call, as ReadInto copies strings and arrays out of it. No
// signature is chosen here, so one other than Lua's must pass the strict reading in Load.
LoadResult LoadChunk(std::string_view bytes, ChunkHeader& header, FunctionProto& root,
                     const UnknownTagHandler& onUnknownTag) {
  return Load({bytes, nullptr}, header, root, LoadOptions{onUnknownTag, std::nullopt});
}

LoadResult LoadChunk(ByteSource& source, ChunkHeader& header, FunctionProto& root,
                     const UnknownTagHandler& onUnknownTag) {
  return Load({{}, &source}, header, root, LoadOptions{onUnknownTag, std::nullopt});
}

LoadResult LoadChunk(std::string_view bytes, ChunkHeader& header, FunctionProto& root, const LoadOptions& options) {
  return Load({bytes, nullptr}, header, root, options);
}

LoadResult LoadChunk(ByteSource& source, ChunkHeader& header, FunctionProto& root, const LoadOptions& options) {
  return Load({{}, &source}, header, root, options);
}

}  // namespace veskor::chunk
