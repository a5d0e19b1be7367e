// Writing the model back in the layout its header describes. Nothing is recomputed: counts,
// lengths and bytes are written as the model holds them.
#pragma once

#include <functional>
#include <ostream>
#include <string_view>

#include "chunk/model.h"

namespace veskor::chunk {

// The chunk's bytes: the 12 header bytes, the root prototype and its subtree, then the bytes
// that followed the root in the file.
ByteString SerializeChunk(const ChunkHeader& header, const FunctionProto& root);

// The same bytes handed to `sink` in pieces of about a megabyte, so a large chunk is never
// held twice. Writing stops at the first piece the sink refuses; returns whether all went.
bool WriteChunk(const ChunkHeader& header, const FunctionProto& root,
                const std::function<bool(std::string_view)>& sink);

// Writes SerializeChunk's bytes to a binary stream; false when the stream failed.
bool SaveChunk(std::ostream& out, const ChunkHeader& header, const FunctionProto& root);

}  // namespace veskor::chunk
