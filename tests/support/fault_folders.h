// Folders whose file system refuses a save: read-only, or full. As root they are small tmpfs
// mounts made for the test (root writes through permissions); otherwise the read-only one uses
// permissions and the full one is not available.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace veskor::test {

class FaultFolder {
 public:
  enum class Kind { ReadOnly, Full };

  // Makes the folder with `name` holding `bytes`, then turns it read-only or fills it.
  FaultFolder(Kind kind, const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
      : folder_(folder) {
    std::filesystem::create_directories(folder_);
    const bool root = ::geteuid() == 0;
    if (root) {
      mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m") == 0;
      if (!mounted_) return;
    } else if (kind == Kind::Full) {
      return;
    }
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    if (kind == Kind::Full) {
      std::ofstream filler(folder_ / "filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        filler.flush();
      }
      ready_ = true;
      return;
    }
    if (mounted_) {
      ready_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    } else {
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
      ready_ = true;
    }
  }
  ~FaultFolder() {
    if (mounted_) {
      ::umount2(folder_.c_str(), MNT_DETACH);
    } else {
      std::error_code ignored;
      std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    }
  }
  FaultFolder(const FaultFolder&) = delete;
  FaultFolder& operator=(const FaultFolder&) = delete;

  // False when this machine cannot make such a folder (a full one needs root).
  bool ready() const { return ready_; }
  std::filesystem::path path() const { return folder_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool ready_ = false;
};

}  // namespace veskor::test
