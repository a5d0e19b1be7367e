// Saving a chunk. The normal path writes a temporary file beside the target and renames it
// over the target; where a rename would lose something the file is written in place, and a
// target that is not a regular file is written into directly.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include "chunk/chunk_file.h"
#include "chunk/file_util.h"
#include "chunk/writer.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

// Room for the name of the temporary file: a dot, the target's name cut to this many bytes, a
// dot and six random characters stay below the usual limit of 255 bytes.
constexpr std::size_t kTemporaryNameBytes = 200;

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

bool WriteAllAt(int fd, const char* data, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t written = ::pwrite(fd, data, length, offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    offset += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ReadAll(int fd, std::string& out, std::size_t length) {
  out.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  out.resize(done);
  return true;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

SaveResult Failed(const fs::path& path, int error) {
  return {false, path.string() + ": " + ErrnoText(error), error};
}

// Follows symbolic links to the path they finally name, which need not exist yet.
bool ResolveLinks(fs::path path, fs::path& resolved, int& error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      resolved = path;
      return true;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      error = errno;
      return false;
    }
    target.resize(static_cast<std::size_t>(length));
    const fs::path next(target);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  error = ELOOP;
  return false;
}

// Creates the temporary file from a mkostemp pattern and removes it when the process is ended by
// SIGINT, SIGTERM or SIGHUP while it exists. Only signals whose action is the default are
// caught; the default then runs. The signals wait while the file is made and the handlers set,
// so none can fall between the two.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    for (const int signal : kSignals) sigaddset(&blocked, signal);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask);
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    error_ = errno;
    if (fd_ >= 0 && path_.size() < sizeof pending_) {
      std::memcpy(pending_, path_.c_str(), path_.size() + 1);
      armed_.store(true);
      for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction current {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    armed_.store(false);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  int error() const { return error_; }  // why it could not be made
  const std::string& path() const { return path_; }
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  static void OnSignal(int signal) {
    if (armed_.load()) ::unlink(pending_);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
  }

  static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
  static inline char pending_[PATH_MAX];
  static inline std::atomic<bool> armed_{false};
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  std::array<struct sigaction, 3> previous_{};
  std::array<bool, 3> installed_{};
};

std::string TemporaryPattern(const fs::path& folder, const fs::path& target) {
  std::string name = target.filename().string();
  if (name.size() > kTemporaryNameBytes) name.resize(kTemporaryNameBytes);
  return (folder / ("." + name + ".XXXXXX")).string();
}

// The owner, group, mode and extended attributes of `from` given to the open file `fd`; false
// when one of them cannot be kept.
bool CopyMetadata(const fs::path& from, const struct stat& info, int fd) {
  if ((info.st_uid != ::geteuid() || info.st_gid != ::getegid()) &&
      ::fchown(fd, info.st_uid, info.st_gid) != 0) {
    return false;
  }
  if (::fchmod(fd, info.st_mode & 07777) != 0) return false;
  const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
  if (listed < 0) return errno == ENOTSUP;
  std::vector<char> names(static_cast<std::size_t>(listed));
  const ssize_t length = ::listxattr(from.c_str(), names.data(), names.size());
  if (length < 0) return false;
  for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
    if (got < 0 || ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
      return false;
    }
  }
  return true;
}

// Runs the writer into the descriptor; false with the error when a piece did not go.
bool WriteContent(int fd, const ContentWriter& write, int& error) {
  error = 0;
  const bool written = write([&](std::string_view piece) {
    if (WriteAll(fd, piece.data(), piece.size())) return true;
    error = errno;
    return false;
  });
  if (!written && error == 0) error = EIO;
  return written;
}

// A FIFO or a device: the bytes go into it as they are.
SaveResult WriteInto(const fs::path& target, const ContentWriter& write) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(target, errno);
  int writeError = 0;
  if (!WriteContent(fd.get(), write, writeError)) return Failed(target, writeError);
  if (fd.Close() != 0) return Failed(target, errno);
  return {};
}

// Over the old bytes of the same file, so every name of it sees the new bytes; the old bytes go
// back if the write fails. The whole content is made before the file is touched, and the file is
// locked while it is read and written: two saves never write into each other.
SaveResult WriteInPlace(const fs::path& target, const ContentWriter& write) {
  std::string bytes;
  if (!write([&](std::string_view piece) {
        bytes += piece;
        return true;
      })) {
    return Failed(target, EIO);
  }
  FileDescriptor fd(::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Failed(target, errno);
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return Failed(target, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Failed(target, errno);
  std::string old;
  if (!ReadAll(fd.get(), old, static_cast<std::size_t>(info.st_size))) return Failed(target, errno);
  if (WriteAllAt(fd.get(), bytes.data(), bytes.size(), 0) &&
      ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd.get()) == 0) {
    return fd.Close() == 0 ? SaveResult{} : Failed(target, errno);
  }
  const int error = errno;
  WriteAllAt(fd.get(), old.data(), old.size(), 0);
  if (::ftruncate(fd.get(), static_cast<off_t>(old.size())) == 0) ::fsync(fd.get());
  return Failed(target, error);
}

enum class Outcome { Saved, Failed, WriteInPlace };

// The temporary file and the rename. `existing` describes the target when it exists.
Outcome ReplaceByRename(const fs::path& target, const struct stat* existing, const ContentWriter& write,
                        SaveResult& result) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  TemporaryFile file(TemporaryPattern(folder, target));
  if (file.fd() < 0) {
    if (existing != nullptr && file.error() == EACCES) return Outcome::WriteInPlace;
    result = Failed(target, file.error());
    return Outcome::Failed;
  }
  const std::string& temporary = file.path();
  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    result = Failed(target, error);
    return Outcome::Failed;
  };
  if (existing != nullptr) {
    if (!CopyMetadata(target, *existing, file.fd())) {
      ::unlink(temporary.c_str());
      return Outcome::WriteInPlace;
    }
  } else if (::fchmod(file.fd(), NewFileMode()) != 0) {
    return fail(errno);
  }
  int writeError = 0;
  if (!WriteContent(file.fd(), write, writeError)) return fail(writeError);
  if (::fdatasync(file.fd()) != 0) return fail(errno);
  if (file.Close() != 0) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());  // makes the rename itself durable
  return Outcome::Saved;
}

}  // namespace

SaveResult SaveFile(const fs::path& requested, const ContentWriter& write) {
  // The kernel follows every link here, including /dev/stdout's.
  struct stat info {};
  const bool exists = ::stat(requested.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return Failed(requested, EISDIR);
  if (exists && !S_ISREG(info.st_mode)) return WriteInto(requested, write);
  if (exists && ::euidaccess(requested.c_str(), W_OK) != 0) return Failed(requested, errno);

  fs::path target;
  int error = 0;
  if (!ResolveLinks(requested, target, error)) return Failed(requested, error);
  if (exists && info.st_nlink > 1) return WriteInPlace(target, write);
  SaveResult result;
  switch (ReplaceByRename(target, exists ? &info : nullptr, write, result)) {
    case Outcome::Saved:
      return {};
    case Outcome::Failed:
      return result;
    case Outcome::WriteInPlace:
      break;
  }
  return WriteInPlace(target, write);
}

SaveResult SaveChunkFile(const fs::path& path, const ChunkHeader& header, const FunctionProto& root) {
  return SaveFile(path, [&](const ByteSink& sink) { return WriteChunk(header, root, sink); });
}

}  // namespace veskor::chunk
