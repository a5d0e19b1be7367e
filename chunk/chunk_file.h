// Loading a chunk from a file and saving one without ever destroying the previous file.
#pragma once

#include <filesystem>
#include <string>

#include "chunk/model.h"
#include "chunk/reader.h"

namespace veskor::chunk {

// Loads the file into `chunk`, reading it piece by piece. Anything but a regular file (a
// folder, a FIFO, a device) is refused before it is opened, so nothing blocks. A file that
// changes while it is read is refused too. On any failure `chunk` is left empty: no half-built
// model.
LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk,
                         const UnknownTagHandler& onUnknownTag = {});

struct SaveResult {
  bool ok = true;
  std::string reason;  // empty on success
  int systemError = 0;  // the system's error number of a failure
};

// Saves the chunk as a careful editor does:
// - normally into a temporary file beside the target, flushed to disk and renamed over it, with
//   the target's owner, group, mode and extended attributes (ACLs among them) carried over, so a
//   failed save leaves the old file as it was; the temporary file goes on SIGINT, SIGTERM and
//   SIGHUP;
// - in place, with the old bytes put back if the write fails, when a rename would lose
//   something: other hard links, an owner or attribute that cannot be kept, a folder that may
//   not be written while the file may;
// - straight into a target that is not a regular file (a FIFO, a device);
// - never over a file the user may not write.
// A symbolic link is followed, also to a file that does not exist yet; the link stays.
SaveResult SaveChunkFile(const std::filesystem::path& path, const ChunkHeader& header,
                         const FunctionProto& root);

}  // namespace veskor::chunk
