/*
 * Exercises loading and saving chunk files on a POSIX system, with real files in a temporary
 * folder made anew for each test. Saves start from a small chunk that is built as bytes and loaded
 * into a model, then the target, its permissions and the number of entries in the folder are
 * checked. Load tests feed a missing path, a folder, an empty file and a truncated chunk, and
 * expect a distinct status or system error along with an empty model after damage.
 */
#include "chunk/chunk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/chunk/chunk_builder.h"
#include "tests/support/files.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

class ChunkFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests apart even when they run in parallel processes; a
    // leftover folder with the same name is cleared first.
    folder_ = fs::temp_directory_path() /
              ("veskor-chunk-file-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // Entries cannot be removed from a folder its owner may not write to, so the rights are
    // restored before the removal.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const fs::path& path) { return test::ReadFile(path); }
  Chunk LoadedChunk() const {
    test::ProtoSpec proto;
    proto.constants = {test::Str("saved")};
    Chunk chunk;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok());
    return chunk;
  }
  std::size_t EntriesInFolder() const {
    // Counts direct entries only; what lies inside a subfolder does not add to it.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {}));
  }

  fs::path folder_;
};

TEST_F(ChunkFileTest, SaveReplacesTheTargetAndKeepsItsPermissions) {
  const fs::path target = folder_ / "game.luac";
  Write(target, "old bytes");
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a save that
  // does not carry the mode over is noticed.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const Chunk chunk = LoadedChunk();
  const SaveResult result = SaveChunkFile(target, chunk.header, chunk.root);
  ASSERT_TRUE(result.ok) << result.reason;
  Chunk reread;
  EXPECT_TRUE(LoadChunkFile(target, reread).ok());
  EXPECT_EQ(reread.root.ConstantText(0), std::string("saved") + '\0');
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(EntriesInFolder(), 1u) << "no temporary file is left";
}

TEST_F(ChunkFileTest, SaveThroughALinkReplacesTheFileItNames) {
  const fs::path real = folder_ / "real.luac";
  const fs::path link = folder_ / "link.luac";
  Write(real, "old");
  fs::create_symlink(real, link);
  const Chunk chunk = LoadedChunk();
  ASSERT_TRUE(SaveChunkFile(link, chunk.header, chunk.root).ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(Read(real), "old");
}

TEST_F(ChunkFileTest, AFailedSaveLeavesEverythingAsItWas) {
  const Chunk chunk = LoadedChunk();
  const fs::path directory = folder_ / "is-a-folder";
  // The inner folder makes the target non-empty, so its survival shows that the contents were left
  // alone too.
  fs::create_directories(directory / "inside");
  SaveResult result = SaveChunkFile(directory, chunk.header, chunk.root);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find("is-a-folder"), std::string::npos) << result.reason;
  EXPECT_TRUE(fs::is_directory(directory / "inside"));
  EXPECT_EQ(EntriesInFolder(), 1u) << "the temporary file is removed";

  result = SaveChunkFile(folder_ / "missing-folder" / "x.luac", chunk.header, chunk.root);
  EXPECT_FALSE(result.ok);
}

TEST_F(ChunkFileTest, LoadFailuresLeaveNoModel) {
  Chunk chunk;
  LoadResult result = LoadChunkFile(folder_ / "absent.luac", chunk);
  EXPECT_EQ(result.status, LoadStatus::CannotRead);
  EXPECT_NE(result.reason.find("absent.luac"), std::string::npos);

  result = LoadChunkFile(folder_, chunk);
  EXPECT_EQ(result.status, LoadStatus::CannotRead);
  EXPECT_EQ(result.systemError, EISDIR) << "a folder has the system's words";

  const fs::path empty = folder_ / "empty.luac";
  Write(empty, "");
  EXPECT_EQ(LoadChunkFile(empty, chunk).status, LoadStatus::NotAChunk);

  test::ProtoSpec proto;
  proto.constants = {test::Str("abc")};
  proto.children = {test::ProtoSpec{}};
  const std::string bytes = test::BuildChunk(proto);
  const fs::path cut = folder_ / "cut.luac";
  // The last four bytes are the root's upvalue name count, and the cut leaves one of them. The
  // constant and the child lie wholly before it, so the empty model below means that parts already
  // readable were dropped.
  Write(cut, bytes.substr(0, bytes.size() - 3));
  result = LoadChunkFile(cut, chunk);
  EXPECT_EQ(result.status, LoadStatus::Damaged);
  EXPECT_TRUE(result.cutShort);
  EXPECT_EQ(chunk.root.constantCount, 0u);
  EXPECT_EQ(chunk.root.childCount, 0u);
  EXPECT_TRUE(chunk.root.constantTags.empty());
  EXPECT_TRUE(chunk.root.children.empty());
}

}  // namespace
}  // namespace veskor::chunk
