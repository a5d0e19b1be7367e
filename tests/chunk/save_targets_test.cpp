// Where a save goes: what is on disk afterwards, by name, content, owner and mode, for every kind
// of target a user can point it at.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "chunk/chunk_file.h"
#include "chunk/writer.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/files.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

// Serves as user id and as group id.
constexpr uid_t kNobody = 65534;
const std::string kOld = "the previous bytes of the file";

// Uses EXPECT_TRUE because the ASSERT macros return from the function without a value, which does
// not compile in one that returns a Chunk.
Chunk SampleChunk() {
  test::ProtoSpec proto;
  proto.constants = {test::Str("saved")};
  Chunk chunk;
  EXPECT_TRUE(LoadChunk(test::BuildChunk(proto), chunk.header, chunk.root).ok());
  return chunk;
}

// lstat describes a symbolic link itself and not the file it points to. The struct starts zeroed,
// so the type checks on a path that is not there come out false.
struct stat StatOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

// Runs `save` in a child process as the user nobody when we are root (as ourselves otherwise);
// true when the save reported success.
bool SaveAsAnotherUser(const std::function<bool()>& save) {
  const pid_t pid = ::fork();
  // The child works on a copy of this process, so nothing but its exit status comes back. It
  // leaves through _exit, which runs no exit handlers and does not flush stdio buffers inherited
  // from the parent a second time.
  if (pid == 0) {
    // The order matters: supplementary groups, then group, then user. Once setuid has given up
    // root, the process may no longer change its groups.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(3);
    }
    ::_exit(save() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code and counts as a failed save.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives each test a folder of its own and one sample chunk. saved_ holds the bytes a successful
// save must leave, kOld what an untouched target still holds, and the entry count shows whether a
// temporary file was left beside the target.
class SaveTargetsTest : public testing::Test {
 protected:
  // The process id and the test name keep parallel runs apart. The permissions are set in a
  // separate step because the umask trims those given at creation, and the user nobody must be
  // able to create files here.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("veskor-save-targets-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms::all);
    chunk_ = SampleChunk();
    saved_ = SerializeChunk(chunk_.header, chunk_.root);
  }
  // Write permission comes back first, since a test that ended early may leave the folder
  // read-only and its entries could then not be removed. The error_code overloads keep the
  // clean-up from throwing.
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::all, ignored);
    fs::remove_all(folder_, ignored);
  }
  fs::path Old(const std::string& name) const {
    const fs::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << kOld;
    return path;
  }
  SaveResult Save(const fs::path& target) const { return SaveChunkFile(target, chunk_.header, chunk_.root); }
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), {})); }

  fs::path folder_;
  Chunk chunk_;
  std::string saved_;
};

TEST_F(SaveTargetsTest, AFifoIsWrittenIntoAndStaysAFifo) {
  const fs::path fifo = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread;
  // on one thread, reading and saving would wait for each other forever.
  std::thread reader([&] { received = test::ReadFile(fifo); });
  const SaveResult result = Save(fifo);
  // The reader ends when the save closes the pipe. Joining before the checks also makes it valid
  // to look at received from this thread.
  reader.join();
  EXPECT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(received, saved_);
  EXPECT_TRUE(S_ISFIFO(StatOf(fifo).st_mode));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(SaveTargetsTest, ADeviceNodeIsWrittenIntoAndStaysADevice) {
  // On Linux, character device 1:3 discards what is written and 1:7 fails each write with "no
  // space left". The pair covers a save that succeeds and one whose write error must reach the
  // reason text.
  const fs::path null = folder_ / "null";
  const fs::path full = folder_ / "full";
  if (::mknod(null.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
      ::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
    GTEST_SKIP() << "making device nodes needs root";
  }
  EXPECT_TRUE(Save(null).ok);
  EXPECT_TRUE(S_ISCHR(StatOf(null).st_mode));
  const SaveResult result = Save(full);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.reason.find("No space left on device"), std::string::npos) << result.reason;
  EXPECT_TRUE(S_ISCHR(StatOf(full).st_mode));
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(SaveTargetsTest, AFileTheUserMayNotWriteIsRefused) {
  const fs::path target = Old("readonly.luac");
  ::chmod(target.c_str(), 0444);
  // The file goes to the very user who saves, so the refusal below comes from mode 0444 and not
  // from foreign ownership.
  if (::geteuid() == 0 && ::chown(target.c_str(), kNobody, kNobody) != 0) GTEST_SKIP();
  // As a user other than root, who could rename over it since the folder is writable.
  if (::geteuid() == 0) ::chown(folder_.c_str(), kNobody, kNobody);
  EXPECT_FALSE(SaveAsAnotherUser([&] { return Save(target).ok; }));
  EXPECT_EQ(test::ReadFile(target), kOld);
  EXPECT_EQ(StatOf(target).st_mode & 07777, 0444u);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(SaveTargetsTest, AForeignOwnerGroupAndModeAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  const fs::path target = Old("foreign.luac");
  ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // The inode number tells the two ways of saving apart: a rename puts a new inode under the name,
  // writing in place keeps the old one.
  const ino_t before = StatOf(target).st_ino;
  ASSERT_TRUE(Save(target).ok);
  const struct stat after = StatOf(target);
  EXPECT_EQ(test::ReadFile(target), saved_);
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_gid, kNobody);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before) << "replaced by rename";
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(SaveTargetsTest, AnOwnerThatCannotBeKeptMeansWritingInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another owner that we may write";
  // Root's file, writable by all, saved by nobody in nobody's folder: a new file would be
  // nobody's, so the old one is written over.
  const fs::path target = Old("shared.luac");
  // Set explicitly, because the umask normally takes the write permission for others from a new
  // file.
  ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
  ::chown(folder_.c_str(), kNobody, kNobody);
  const ino_t before = StatOf(target).st_ino;
  EXPECT_TRUE(SaveAsAnotherUser([&] { return Save(target).ok; }));
  const struct stat after = StatOf(target);
  EXPECT_EQ(after.st_ino, before);
  EXPECT_EQ(after.st_uid, 0u);
  EXPECT_EQ(test::ReadFile(target), saved_);
  EXPECT_EQ(Entries(), 1u) << "no temporary file is left";
}

TEST_F(SaveTargetsTest, ExtendedAttributesAreKept) {
  const fs::path target = Old("tagged.luac");
  if (::setxattr(target.c_str(), "user.veskor", "kept", 4, 0) != 0) GTEST_SKIP() << "no user xattrs here";
  ASSERT_TRUE(Save(target).ok);
  // The attribute is stored as 4 bytes without a terminator; the zeroed buffer supplies the one
  // EXPECT_STREQ needs.
  char value[16] = {};
  EXPECT_EQ(::getxattr(target.c_str(), "user.veskor", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(test::ReadFile(target), saved_);
}

TEST_F(SaveTargetsTest, AFileWithOtherHardLinksIsWrittenInPlace) {
  const fs::path target = Old("linked.luac");
  const fs::path other = folder_ / "other-name.luac";
  fs::create_hard_link(target, other);
  // Both names lead to one inode. A rename over the first would leave the second with the old
  // bytes.
  const ino_t before = StatOf(target).st_ino;
  ASSERT_TRUE(Save(target).ok);
  EXPECT_EQ(StatOf(target).st_ino, before);
  EXPECT_EQ(StatOf(other).st_ino, before);
  EXPECT_EQ(test::ReadFile(other), saved_) << "every name sees the new chunk";
  EXPECT_EQ(Entries(), 2u);
}

TEST_F(SaveTargetsTest, ALinkToAFileNotYetThereCreatesItAndStays) {
  const fs::path link = folder_ / "link.luac";
  // A relative link target counts from the link's own folder, so the save has to create
  // folder_/sub/target.luac, wherever the test was started.
  fs::create_symlink("sub/target.luac", link);
  fs::create_directories(folder_ / "sub");
  ASSERT_TRUE(Save(link).ok);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test::ReadFile(folder_ / "sub/target.luac"), saved_);
}

TEST_F(SaveTargetsTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  const fs::path target = Old("game.luac");
  ::chmod(target.c_str(), 0666);
  if (::geteuid() == 0) {
    ::chown(folder_.c_str(), kNobody, kNobody);
    ::chown(target.c_str(), kNobody, kNobody);
  }
  ::chmod(folder_.c_str(), 0555);
  // With mode 0555 on the folder nobody can neither create a temporary file nor rename one into
  // it, which leaves writing into the existing inode. Root would pass over these permission bits,
  // hence the save as another user.
  const ino_t before = StatOf(target).st_ino;
  EXPECT_TRUE(SaveAsAnotherUser([&] { return Save(target).ok; }));
  ::chmod(folder_.c_str(), 0777);
  EXPECT_EQ(test::ReadFile(target), saved_);
  EXPECT_EQ(StatOf(target).st_ino, before);
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(SaveTargetsTest, ALongNameStillGetsATemporaryFile) {
  // 246 letters and ".luac" make 251 bytes. With the usual limit of 255 bytes for a name, only 4
  // are left, so a temporary name cannot simply be the target's name with a longer suffix.
  const fs::path target = Old(std::string(246, 'n') + ".luac");
  ASSERT_EQ(target.filename().string().size(), 251u);
  const SaveResult result = Save(target);
  ASSERT_TRUE(result.ok) << result.reason;
  EXPECT_EQ(test::ReadFile(target), saved_);
  EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace veskor::chunk
