// Loading a chunk from a file: the file is checked to be a regular one before it is opened, then
// read with pread through the reader's window, so a file that shrinks meanwhile ends the load
// with a message instead of a signal.
#include "chunk/chunk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "chunk/file_util.h"

namespace veskor::chunk {
namespace {

constexpr const char* kChangedWhileRead = "the file changed while it was read";

class FileSource final : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  std::uint64_t Size() const override { return size_; }

  bool ReadAt(std::uint64_t offset, char* out, std::size_t length, std::string& problem) override {
    while (length > 0) {
      const ssize_t got = ::pread(fd_, out, std::min<std::size_t>(length, 1 << 30),
                                  static_cast<off_t>(offset));
      if (got < 0) {
        if (errno == EINTR) continue;
        problem = ErrnoText(errno);
        return false;
      }
      if (got == 0) {
        problem = kChangedWhileRead;
        return false;
      }
      out += got;
      offset += static_cast<std::uint64_t>(got);
      length -= static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  std::uint64_t size_;
};

LoadResult CannotRead(const std::filesystem::path& path, const std::string& problem, int error = 0) {
  return {LoadStatus::CannotRead, path.string() + ": " + problem, 0, {}, error};
}

LoadResult CannotRead(const std::filesystem::path& path, int error) {
  return CannotRead(path, ErrnoText(error), error);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk, const UnknownTagHandler& onUnknownTag) {
  return LoadChunkFile(path, chunk, LoadOptions{onUnknownTag, std::nullopt});
}

LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk, const LoadOptions& options) {
  chunk = Chunk{};
  // Looked at before it is opened: opening a device or a FIFO can block or have effects.
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) return CannotRead(path, errno);
  // A folder has the system's own words (EISDIR); other kinds have only ours.
  if (!S_ISREG(before.st_mode)) return CannotRead(path, NotARegularFile(before.st_mode), S_ISDIR(before.st_mode) ? EISDIR : 0);
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return CannotRead(path, errno);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return CannotRead(path, errno);
  if (!S_ISREG(opened.st_mode)) return CannotRead(path, NotARegularFile(opened.st_mode));

  FileSource source(fd.get(), static_cast<std::uint64_t>(opened.st_size));
  LoadResult result = LoadChunk(source, chunk.header, chunk.root, options);
  struct stat after {};
  if (result.ok() && (::fstat(fd.get(), &after) != 0 || !SameFile(opened, after))) {
    result = CannotRead(path, kChangedWhileRead);
  } else if (result.status == LoadStatus::CannotRead) {
    result.reason = path.string() + ": " + result.reason;
  }
  if (!result.ok()) {
    ReleaseFunctionProto(&chunk.root);
    chunk = Chunk{};
  }
  return result;
}

}  // namespace veskor::chunk
