// Loading a chunk from a file and saving one without ever destroying the previous file.
#pragma once

#include <filesystem>
#include <string>

#include "chunk/model.h"
#include "chunk/reader.h"

namespace veskor::chunk {

// Loads the file into `chunk`. On any failure `chunk` is left empty: no half-built model.
LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk,
                         const UnknownTagHandler& onUnknownTag = {});

struct SaveResult {
  bool ok = true;
  std::string reason;  // empty on success
};

// Writes a temporary file beside the target, flushes it to disk and renames it over the target,
// so a failed save leaves the old file as it was. An existing target keeps its permissions; a
// symbolic link is followed and the file it names is replaced.
SaveResult SaveChunkFile(const std::filesystem::path& path, const ChunkHeader& header,
                         const FunctionProto& root);

}  // namespace veskor::chunk
