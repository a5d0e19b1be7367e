// Loading a chunk from a file and saving one without ever destroying the previous file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "chunk/model.h"
#include "chunk/reader.h"

namespace veskor::chunk {

// Loads the file into `chunk`, reading it piece by piece. Anything but a regular file (a
// folder, a FIFO, a device) is refused before it is opened, so nothing blocks. A file that
// changes while it is read is refused too. On any failure `chunk` is left empty: no half-built
// model.
LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk,
                         const UnknownTagHandler& onUnknownTag = {});
LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk, const LoadOptions& options);

struct SaveResult {
  bool ok = true;
  std::string reason;  // empty on success
  int systemError = 0;  // the system's error number of a failure
};

// Where a save puts the bytes: false when a piece did not arrive (errno says why).
using ByteSink = std::function<bool(std::string_view)>;
// Writes a file's bytes into the sink in pieces; false when the sink refused one. Called once.
using ContentWriter = std::function<bool(const ByteSink&)>;

// Saves the bytes `write` gives as a careful editor does:
// - normally into a temporary file beside the target, flushed to disk and renamed over it, with
//   the target's owner, group, mode and extended attributes (ACLs among them) carried over, so a
//   failed save leaves the old file as it was; the temporary file goes on SIGINT, SIGTERM and
//   SIGHUP;
// - in place, with the old bytes put back if the write fails, when a rename would lose
//   something: other hard links, an owner or attribute that cannot be kept, a folder that may
//   not be written while the file may;
// - straight into a target that is not a regular file (a FIFO, a device);
// - never over a file the user may not write.
// A symbolic link is followed, also to a file that does not exist yet; the link stays. A save in
// place holds a lock on the file while it writes, so that saves at the same time from other
// programs come one after the other and the file ends as one of them wrote it.
SaveResult SaveFile(const std::filesystem::path& path, const ContentWriter& write);

// SaveFile with the chunk's bytes.
SaveResult SaveChunkFile(const std::filesystem::path& path, const ChunkHeader& header,
                         const FunctionProto& root);

}  // namespace veskor::chunk
