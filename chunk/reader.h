// Reading a compiled chunk into the model. Every count and length is checked against what
// remains of the input before it is used; a failure names what was being read and where.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

enum class LoadStatus {
  Loaded,
  NotAChunk,           // bad signature, or a header layout we cannot read
  Damaged,             // short read, impossible count or length, nesting too deep
  StoppedAtUnknownTag, // the caller chose to stop at an unknown constant tag
  CannotRead,          // the file could not be opened or read, or changed while it was read
  OutOfMemory,         // the model did not fit in memory
};

struct LoadResult {
  LoadStatus status = LoadStatus::Loaded;
  std::string reason;        // empty when loaded
  std::uint64_t offset = 0;  // byte offset of the fault
  // What a reader should know of a chunk that loaded, in one line: the layout it was read in
  // when the header's did not read, a version or format byte that is not Lua 5.1's, a
  // signature that is not ESC "Lua". Empty when there is nothing to say.
  std::string notice;
  // The system's error number when the file could not be opened or read; 0 otherwise.
  int systemError = 0;
  // A failure's field ("instructions").
  std::string reading = {};
  // The file ends before what it declares: the header, a field, or a count or length's bytes
  // (a count or length far beyond any file of this size is damage instead).
  bool cutShort = false;

  bool ok() const { return status == LoadStatus::Loaded; }
};

// The question asked when a constant's tag is not 0, 1, 3 or 4.
enum class UnknownTagAnswer {
  Stop,  // end the load as a failure
  Keep,  // keep a tag-only entry and go on with the next constant
};
using UnknownTagHandler = std::function<UnknownTagAnswer(std::uint8_t tag, std::uint64_t offset)>;

// Prototypes nested deeper than this (the main function is level 0) make the file damaged.
inline constexpr unsigned kMaxNestingDepth = 200;

// An alternative layout counts as reading the whole chunk when it leaves at most this many
// bytes after the root function.
inline constexpr std::size_t kMaxTrailingForOtherLayout = 16;

// Where the reader takes bytes from when they are not all in memory: a file read piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The number of bytes the source holds.
  virtual std::uint64_t Size() const = 0;
  // Copies exactly `length` bytes starting at `offset` into `out`. On false, `problem` says why
  // (a read error, or a file that shrank while it was read).
  virtual bool ReadAt(std::uint64_t offset, char* out, std::size_t length, std::string& problem) = 0;
};

// What a load may be told beyond the bytes.
struct LoadOptions {
  // Without a handler an unknown tag stops the load.
  UnknownTagHandler onUnknownTag;
  // Four bytes to take as the signature, whatever they are: games change it. A signature that
  // is neither these nor ESC "Lua" is still taken when the rest reads as Lua 5.1 (version
  // 0x51, sizes of 4 or 8, the whole chunk read), with a notice.
  std::optional<std::array<std::uint8_t, 4>> signature;
};

// Reads the header, the root prototype and the bytes after it (kept in header.trailingBytes).
// Without a handler an unknown tag stops the load. When the header's own layout does not read,
// the other byte orders and int and size_t widths are tried; if exactly one reads the whole
// chunk it is used and `notice` says so, the header bytes staying as they were.
// On failure header and root may hold a partial tree; ReleaseFunctionProto accepts it.
LoadResult LoadChunk(std::string_view bytes, ChunkHeader& header, FunctionProto& root,
                     const UnknownTagHandler& onUnknownTag = {});
LoadResult LoadChunk(ByteSource& source, ChunkHeader& header, FunctionProto& root,
                     const UnknownTagHandler& onUnknownTag = {});
LoadResult LoadChunk(std::string_view bytes, ChunkHeader& header, FunctionProto& root, const LoadOptions& options);
LoadResult LoadChunk(ByteSource& source, ChunkHeader& header, FunctionProto& root, const LoadOptions& options);

// Whether the header describes a layout the reader and writer handle: endianness 0 or 1,
// int and size_t of 4 or 8 bytes, 4-byte instructions, numbers of 4 or 8 bytes. On false,
// `problem` says which byte is out of range.
bool IsSupportedLayout(const ChunkHeader& header, std::string* problem = nullptr);

// "little-endian, int 4, size_t 8": the layout a header describes, in words.
std::string DescribeLayout(const ChunkHeader& header);

}  // namespace veskor::chunk
