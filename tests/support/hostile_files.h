// Files a loader must survive: declared counts and lengths at, just above and far above what
// the rest of the file can hold (the rest being a sparse run of zeros), and things that are not
// regular files. Shared by the loader's test and the window's.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/chunk/chunk_builder.h"

namespace veskor::test {

struct HostileFile {
  std::string name;
  // Makes the file at `path`; false when this machine cannot (then the case is skipped).
  std::function<bool(const std::filesystem::path& path)> make;
  bool loads = false;  // a valid chunk after all (the zeros read as empty records)
};

// `bytes`, then zeros up to `size` bytes, as a sparse file.
inline bool MakeSparse(const std::filesystem::path& path, const std::string& bytes, std::uint64_t size) {
  std::ofstream(path, std::ios::binary) << bytes;
  std::filesystem::resize_file(path, size);
  return true;
}

inline std::vector<HostileFile> HostileFiles(std::uint64_t size) {
  // Header, empty source name, the two lines and four bytes: 28 bytes, then the instruction count.
  const auto head = [] { return ChunkBytes().Header().Size(0).Int(0).Int(0).Raw(std::string("\0\0\2\2", 4)); };
  const auto code = [&] { return head().Int(1).Word(0x0080001E); };          // up to the constant count (36)
  const auto constants = [&] { return code().Int(0); };                    // up to the child count (40)
  const auto children = [&] { return constants().Int(0); };                // up to the line info count (44)
  const auto debug = [&] { return children().Int(0); };                    // up to the local count (48)
  const auto rest = [size](std::uint64_t at) { return size - at; };        // bytes left after a field at `at`
  struct Count {
    std::string name;
    std::string before;  // the bytes up to the count
    std::uint64_t fit;   // the largest count the rest can hold
    bool loads;          // whether a count that fits gives a whole chunk
  };
  const std::uint64_t afterCount = 4;
  const std::vector<Count> counts = {
      {"instructions", head().bytes(), rest(28 + afterCount) / 4, false},
      {"constants", code().bytes(), rest(36 + afterCount), false},
      // What the last empty function leaves may hold the main function's last three counts.
      {"functions", constants().bytes(), rest(40 + afterCount) / 40, rest(40 + afterCount) % 40 >= 12},
      {"line-info", children().bytes(), rest(44 + afterCount) / 4, false},
      {"locals", debug().bytes(), rest(48 + afterCount) / 12, rest(48 + afterCount) % 12 >= 4},
      {"upvalue-names", debug().Int(0).bytes(), rest(52 + afterCount) / 4, true},
      {"source-name", ChunkBytes().Header().bytes(), rest(12 + afterCount), false},
      {"string-constant", code().Int(1).Byte(4).bytes(), rest(41 + afterCount), false},
      {"local-name", debug().Int(1).bytes(), rest(52 + afterCount), false},
  };
  std::vector<HostileFile> files;
  for (const Count& c : counts) {
    for (const auto& [suffix, value, loads] :
         {std::tuple{"-fit", c.fit, c.loads}, std::tuple{"-fit+1", c.fit + 1, false},
          std::tuple{"-max", std::uint64_t{0xFFFFFFFF}, false}}) {
      const std::string bytes = c.before + ChunkBytes().Int(value).bytes();
      files.push_back({c.name + suffix, [bytes, size](const auto& path) { return MakeSparse(path, bytes, size); }, loads});
    }
  }
  // Room left for the tail of the main function: the zeros read as a whole chunk.
  files.push_back({"constants-then-tail",
                   [=](const auto& path) {
                     return MakeSparse(path, code().Int(rest(40 + 16)).bytes(), size);
                   },
                   true});
  files.push_back({"functions-then-tail",
                   [=](const auto& path) {
                     return MakeSparse(path, constants().Int(rest(44 + 12) / 40).bytes(), size);
                   },
                   true});
  const auto special = [](std::string name, std::function<bool(const std::filesystem::path&)> make) {
    return HostileFile{std::move(name), std::move(make), false};
  };
  files.push_back(special("fifo", [](const auto& path) { return ::mkfifo(path.c_str(), 0600) == 0; }));
  files.push_back(special("folder", [](const auto& path) { return std::filesystem::create_directory(path); }));
  files.push_back(special("device", [](const auto& path) {
    std::error_code error;
    std::filesystem::create_symlink("/dev/zero", path, error);
    return !error;
  }));
  files.push_back(special("socket", [](const auto& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    if (name.size() >= sizeof address.sun_path) return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
  }));
  files.push_back(special("empty", [](const auto& path) { return MakeSparse(path, "", 0); }));
  // A size_t of 8 bytes that does not fit 32 bits, in a 6 GB sparse file.
  files.push_back(special("giant-wide-length", [](const auto& path) {
    return MakeSparse(path, ChunkBytes(Layout{false, 8, 8, 8}).Header().Size(1ull << 33).bytes(), 6ull << 30);
  }));
  return files;
}

}  // namespace veskor::test
