// Loading hostile files in a child process: each ends in a result with its reason, never in a
// signal, and the child's peak memory stays below eight times the file's size plus 32 MB.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "chunk/chunk_file.h"
#include "tests/support/hostile_files.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

// The sanitizers' own bookkeeping multiplies memory: the peaks are measured without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

struct ChildLoad {
  int exitCode = -1;  // the LoadStatus, or 100 when the reason was missing
  int signal = 0;
  long peakKiB = 0;
};

// `addressLimit` (bytes), when set, caps the child's address space.
ChildLoad LoadInChild(const fs::path& path, rlim_t addressLimit = 0) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (addressLimit != 0) {
      const rlimit limit{addressLimit, addressLimit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    Chunk chunk;
    const LoadResult result = LoadChunkFile(path, chunk);
    ::_exit(result.ok() || !result.reason.empty() ? static_cast<int>(result.status) : 100);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ChildLoad load;
  if (WIFEXITED(status)) load.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) load.signal = WTERMSIG(status);
  load.peakKiB = usage.ru_maxrss;
  return load;
}

TEST(HostileFilesTest, EachEndsInAResultWithinTheMemoryGoal) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("veskor-hostile-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  constexpr std::uint64_t kSize = 32ull << 20;
  for (const test::HostileFile& file : test::HostileFiles(kSize)) {
    SCOPED_TRACE(file.name);
    const fs::path path = folder / file.name;
    if (!file.make(path)) continue;
    const ChildLoad load = LoadInChild(path);
    EXPECT_EQ(load.signal, 0);
    const auto expected = file.loads ? LoadStatus::Loaded : LoadStatus::Damaged;
    if (fs::is_regular_file(path) && fs::file_size(path) >= kSize) {
      EXPECT_EQ(load.exitCode, static_cast<int>(expected));
    } else {
      EXPECT_NE(load.exitCode, static_cast<int>(LoadStatus::Loaded));
      EXPECT_NE(load.exitCode, 100) << "a failure without a reason";
    }
    const std::uint64_t size = fs::is_regular_file(path) ? fs::file_size(path) : 0;
    const std::uint64_t goalKiB = (8 * size + (32ull << 20)) / 1024;
    if (kMeasuresMemory) {
      EXPECT_LE(static_cast<std::uint64_t>(load.peakKiB), goalKiB);
    }
    std::printf("%-24s status %d, peak %6.1f MiB, goal %7.1f MiB\n", file.name.c_str(), load.exitCode,
                static_cast<double>(load.peakKiB) / 1024, static_cast<double>(goalKiB) / 1024);
    fs::remove_all(path);
  }
  fs::remove_all(folder);
}

// Running out of memory while the model is built is a load failure, not an abort.
TEST(HostileFilesTest, OutOfMemoryEndsTheLoadWithItsReason) {
  if (!kMeasuresMemory) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  const fs::path path = fs::path(::testing::TempDir()) / ("veskor-oom-" + std::to_string(::getpid()) + ".luac");
  for (const test::HostileFile& file : test::HostileFiles(64ull << 20)) {
    if (file.name != "constants-then-tail") continue;
    file.make(path);
    const ChildLoad load = LoadInChild(path, 96ull << 20);
    EXPECT_EQ(load.signal, 0);
    EXPECT_EQ(load.exitCode, static_cast<int>(LoadStatus::OutOfMemory));
  }
  fs::remove(path);
}

// A file that shrinks while it is read: the reads after the cut find nothing, and the load
// says so instead of dying of SIGBUS.
TEST(HostileFilesTest, AFileThatShrinksWhileItIsReadIsRefused) {
  const fs::path path = fs::path(::testing::TempDir()) / ("veskor-shrinks-" + std::to_string(::getpid()) + ".luac");
  test::ProtoSpec proto;
  proto.constants = {test::Tag(2), test::Str(std::string(1 << 20, 'x'))};
  std::ofstream(path, std::ios::binary) << test::BuildChunk(proto);
  Chunk chunk;
  const LoadResult result = LoadChunkFile(path, chunk, [&](std::uint8_t, std::uint64_t) {
    fs::resize_file(path, 200);
    return UnknownTagAnswer::Keep;
  });
  EXPECT_EQ(result.status, LoadStatus::CannotRead);
  EXPECT_NE(result.reason.find("the file changed while it was read"), std::string::npos) << result.reason;
  EXPECT_TRUE(chunk.root.constantTags.empty()) << "no half-built model";
  fs::remove(path);
}

TEST(HostileFilesTest, AFileThatChangesWhileItIsReadIsRefused) {
  const fs::path path = fs::path(::testing::TempDir()) / ("veskor-grows-" + std::to_string(::getpid()) + ".luac");
  test::ProtoSpec proto;
  proto.constants = {test::Tag(2), test::Str("x")};
  std::ofstream(path, std::ios::binary) << test::BuildChunk(proto);
  Chunk chunk;
  const LoadResult result = LoadChunkFile(path, chunk, [&](std::uint8_t, std::uint64_t) {
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    return UnknownTagAnswer::Keep;
  });
  EXPECT_EQ(result.status, LoadStatus::CannotRead);
  EXPECT_NE(result.reason.find("the file changed while it was read"), std::string::npos) << result.reason;
  fs::remove(path);
}

}  // namespace
}  // namespace veskor::chunk
