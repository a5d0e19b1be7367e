// Loading and saving through the Windows calls: a save replaces the target through a temporary
// file, keeps nothing half-written when it fails, and refuses a read-only file.
#include "chunk/chunk_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "chunk/writer.h"
#include "tests/support/files.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

// Each test starts with the fixture both as raw bytes and as a loaded model, so a saved file can
// be compared with fixture_ byte for byte. The folder name depends on the process alone, so tests
// in one process share it and TearDown has to empty it for the next.
class ChunkFileWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("veskor-chunk-file-" + std::to_string(test::ProcessId()));
    fs::create_directories(folder_);
    fixture_ = test::ReadFile(fs::path(VESKOR_FIXTURES) / "luac/amd64/module.luac");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(LoadChunk(fixture_, chunk_.header, chunk_.root).ok());
  }
  void TearDown() override {
    ReleaseFunctionProto(&chunk_.root);
    // DeleteFile refuses read-only files, and locked.luac still has that attribute when its test
    // ends.
    for (const auto& entry : fs::directory_iterator(folder_)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(folder_);
  }
  std::size_t Files() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
  }

  fs::path folder_;
  std::string fixture_;
  Chunk chunk_;
};

TEST_F(ChunkFileWin32Test, SaveWritesANewFileAndReplacesAnOldOne) {
  const fs::path target = folder_ / "out.luac";
  ASSERT_TRUE(SaveChunkFile(target, chunk_.header, chunk_.root).ok);
  EXPECT_EQ(test::ReadFile(target), fixture_);
  // Opening truncates the saved file, so the second save meets different content; the stream
  // closes at once and holds no handle on the target.
  std::ofstream(target, std::ios::binary) << "old bytes";
  const SaveResult saved = SaveChunkFile(target, chunk_.header, chunk_.root);
  ASSERT_TRUE(saved.ok) << saved.reason;
  EXPECT_EQ(test::ReadFile(target), fixture_);
  // The count covers both saves, the one that created the file and the one that replaced it.
  EXPECT_EQ(Files(), 1u) << "a temporary file stayed";
  Chunk loaded;
  ASSERT_TRUE(LoadChunkFile(target, loaded).ok());
  EXPECT_EQ(SerializeChunk(loaded.header, loaded.root), fixture_);
  // TearDown releases only chunk_, so a model loaded inside a test is released by the test.
  ReleaseFunctionProto(&loaded.root);
}

TEST_F(ChunkFileWin32Test, ReadOnlyFilesAndMissingFoldersAreRefusedAndLeftAsTheyWere) {
  const fs::path target = folder_ / "locked.luac";
  std::ofstream(target, std::ios::binary) << "keep me";
  // Set after the content is written, since a read-only file cannot be opened for writing.
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  const SaveResult locked = SaveChunkFile(target, chunk_.header, chunk_.root);
  EXPECT_FALSE(locked.ok);
  EXPECT_NE(locked.reason.find("read-only"), std::string::npos) << locked.reason;
  EXPECT_EQ(test::ReadFile(target), "keep me");
  const SaveResult missing = SaveChunkFile(folder_ / "no such folder" / "x.luac", chunk_.header, chunk_.root);
  EXPECT_FALSE(missing.ok);
  EXPECT_FALSE(missing.reason.empty());
  // Only locked.luac may remain: neither refused save leaves a temporary file.
  EXPECT_EQ(Files(), 1u);
}

TEST_F(ChunkFileWin32Test, LoadRefusesFoldersDevicesAndDamageWithoutAModel) {
  Chunk chunk;
  EXPECT_EQ(LoadChunkFile(folder_, chunk).status, LoadStatus::CannotRead);
  // NUL reads as empty, which for a plain file would mean NotAChunk; CannotRead shows that the
  // device is refused before its content counts.
  EXPECT_EQ(LoadChunkFile("NUL", chunk).status, LoadStatus::CannotRead);
  const fs::path cut = folder_ / "cut.luac";
  // Half the file still contains the whole header, so the result is Damaged and not NotAChunk.
  std::ofstream(cut, std::ios::binary) << fixture_.substr(0, fixture_.size() / 2);
  const LoadResult result = LoadChunkFile(cut, chunk);
  EXPECT_EQ(result.status, LoadStatus::Damaged);
  EXPECT_TRUE(chunk.root.code.empty() && chunk.root.children.empty());
  // A save into NUL writes into the device.
  EXPECT_TRUE(SaveChunkFile("NUL", chunk_.header, chunk_.root).ok);
}

}  // namespace
}  // namespace veskor::chunk
