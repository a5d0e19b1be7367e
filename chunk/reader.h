// Reading a compiled chunk into the model. Every count and length is checked against what
// remains of the input before it is used; a failure names what was being read and where.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

enum class LoadStatus {
  Loaded,
  NotAChunk,           // bad signature, or a header layout we cannot read
  Damaged,             // short read, impossible count or length, a function without
                       // instructions, nesting too deep
  StoppedAtUnknownTag, // the caller chose to stop at an unknown constant tag
  CannotRead,          // the file could not be opened or read
};

struct LoadResult {
  LoadStatus status = LoadStatus::Loaded;
  std::string reason;        // empty when loaded
  std::uint64_t offset = 0;  // byte offset of the fault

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

// Reads the header and the root prototype from `bytes`. Without a handler an unknown tag stops
// the load. On failure header and root may hold a partial tree; ReleaseFunctionProto accepts it.
// Bytes after the root prototype are ignored.
LoadResult LoadChunk(std::string_view bytes, ChunkHeader& header, FunctionProto& root,
                     const UnknownTagHandler& onUnknownTag = {});

// Whether the header describes a layout the reader and writer handle: endianness 0 or 1,
// int and size_t of 4 or 8 bytes, 4-byte instructions, numbers of 4 or 8 bytes. On false,
// `problem` says which byte is out of range.
bool IsSupportedLayout(const ChunkHeader& header, std::string* problem = nullptr);

}  // namespace veskor::chunk
