// Writing the model back in the layout its header describes. Nothing is recomputed: counts,
// lengths and bytes are written as the model holds them.
#pragma once

#include <ostream>

#include "chunk/model.h"

namespace veskor::chunk {

// The chunk's bytes: the 12 header bytes, then the root prototype and its subtree.
ByteString SerializeChunk(const ChunkHeader& header, const FunctionProto& root);

// Writes SerializeChunk's bytes to a binary stream; false when the stream failed.
bool SaveChunk(std::ostream& out, const ChunkHeader& header, const FunctionProto& root);

}  // namespace veskor::chunk
