// File access for chunks: a read-only mapping for loading (a chunk is read once, front to back)
// and write-to-temporary-then-rename for saving.
#include "chunk/chunk_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "chunk/writer.h"

namespace veskor::chunk {
namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int Close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

class FileMapping {
 public:
  FileMapping(void* data, std::size_t size) : data_(data), size_(size) {}
  ~FileMapping() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
  std::string_view bytes() const {
    return data_ == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(data_), size_);
  }

 private:
  void* data_;
  std::size_t size_;
};

LoadResult CannotRead(const std::filesystem::path& path, const std::string& problem) {
  return {LoadStatus::CannotRead, path.string() + ": " + problem, 0};
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

LoadResult LoadChunkFile(const std::filesystem::path& path, Chunk& chunk,
                         const UnknownTagHandler& onUnknownTag) {
  chunk = Chunk{};
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return CannotRead(path, ErrnoText(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return CannotRead(path, ErrnoText(errno));
  if (!S_ISREG(info.st_mode)) return CannotRead(path, "not a regular file");
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = nullptr;
  if (size > 0) {
    data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED) return CannotRead(path, ErrnoText(errno));
    ::madvise(data, size, MADV_SEQUENTIAL);
  }
  const FileMapping mapping(data, size);
  LoadResult result = LoadChunk(mapping.bytes(), chunk.header, chunk.root, onUnknownTag);
  if (!result.ok()) {
    ReleaseFunctionProto(&chunk.root);
    chunk = Chunk{};
  }
  return result;
}

SaveResult SaveChunkFile(const std::filesystem::path& requested, const ChunkHeader& header,
                         const FunctionProto& root) {
  std::error_code error;
  std::filesystem::path target = requested;
  if (std::filesystem::is_symlink(requested, error)) {
    target = std::filesystem::weakly_canonical(requested, error);
    if (error) return {false, requested.string() + ": " + error.message()};
  }
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();

  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return {false, target.string() + ": " + ErrnoText(errno)};

  const auto fail = [&](int savedErrno) {
    ::unlink(temporary.c_str());
    return SaveResult{false, target.string() + ": " + ErrnoText(savedErrno)};
  };
  struct stat existing {};
  const mode_t mode =
      ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
  int writeError = 0;
  const bool written = WriteChunk(header, root, [&](std::string_view piece) {
    if (WriteAll(fd.get(), piece.data(), piece.size())) return true;
    writeError = errno;
    return false;
  });
  if (!written) return fail(writeError);
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  if (::fdatasync(fd.get()) != 0) return fail(errno);
  if (fd.Close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());  // makes the rename itself durable
  return {};
}

}  // namespace veskor::chunk
