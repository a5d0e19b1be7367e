// Small helpers shared by loading and saving: a file descriptor that closes itself, errno texts
// and what kind of file a mode names.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace veskor::chunk {

inline std::string ErrnoText(int error) { return std::generic_category().message(error); }

// "not a regular file (a FIFO)"
inline std::string NotARegularFile(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return std::string("not a regular file (") + kind + ")";
}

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

}  // namespace veskor::chunk
