// The files from the wild that scripts/wild-files makes with Debian's compilers, Python's zlib
// and gzip and its own XXTEA: each loads, or its message says what it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "chunk/writer.h"
#include "container/open.h"
#include "tests/support/files.h"

namespace veskor::container {
namespace {

namespace fs = std::filesystem;

// The files, made once per test process in a folder of its own.
const fs::path& WildFiles() {
  static const fs::path folder = [] {
    const fs::path made = fs::temp_directory_path() / ("veskor-wild-" + std::to_string(test::ProcessId()));
    fs::remove_all(made);
    const std::string command = "python3 " VESKOR_SOURCE_DIR "/scripts/wild-files " + made.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("veskor-wild-" + std::to_string(test::ProcessId()))); });
    return made;
  }();
  return folder;
}

struct Opened {
  OpenResult result;
  chunk::Chunk chunk;
  ~Opened() { chunk::ReleaseFunctionProto(&chunk.root); }
};

std::unique_ptr<Opened> Open(const std::string& name, const OpenOptions& options = {}) {
  auto opened = std::make_unique<Opened>();
  opened->result = OpenChunkFile(WildFiles() / name, options, opened->chunk);
  return opened;
}

OpenOptions Xxtea(const char* key, const char* sign) {
  OpenOptions options;
  options.xxteaKey = key;
  options.xxteaSign = sign;
  return options;
}

OpenOptions At(std::uint64_t offset) {
  OpenOptions options;
  options.offset = offset;
  return options;
}

TEST(WildFilesTest, EachFileLoadsOrSaysWhatItIs) {
  struct Case {
    const char* file;
    OpenOptions options;
    bool loads;
    const char* says;  // the start of the message, or a part of the notice of a load
  };
  const Case cases[] = {
      {"plain.luac", {}, true, ""},
      {"lua50.luac", {}, false, "a Lua 5.0 chunk; Veskor opens Lua 5.1 chunks only (header at offset 6"},
      {"lua52.luac", {}, false, "a Lua 5.2 chunk; Veskor opens Lua 5.1 chunks only (source name at offset 12"},
      {"lua53.luac", {}, false, "a Lua 5.3 chunk; Veskor opens Lua 5.1 chunks only (header at offset 6"},
      {"lua54.luac", {}, false, "a Lua 5.4 chunk; Veskor opens Lua 5.1 chunks only (header at offset 6"},
      {"luajit.out", {}, false, "LuaJIT 2.1 bytecode (version 2, stripped); Veskor opens"},
      {"luajit-debug.out", {}, false, "LuaJIT 2.1 bytecode (version 2); Veskor opens"},
      {"luajit-ffi.out", {}, false, "LuaJIT 2.1 bytecode (version 2, stripped, FFI); Veskor opens"},
      {"luajit-be.out", {}, false, "LuaJIT 2.1 bytecode (version 2, stripped, big-endian); Veskor opens"},
      {"luajit-magic.out", {}, false, "LuaJIT bytecode (stripped) under Lua's signature; Veskor opens"},
      {"luajit.c", {}, false, "C source that luajit -b wrote"},
      {"luajit.o", {}, false, "an object file that luajit -b wrote"},
      {"plain.gz", {}, true, ""},
      {"plain.zlib", {}, true, ""},
      {"gzip-cut.gz", {}, false, "a gzip stream that does not inflate: the stream ends early: the file was cut short"},
      {"plain.xxtea", {}, false,
       "probably encrypted: it starts with the sign \"XXTEA\" and the rest looks random; if it is XXTEA, --xxtea-key KEY "
       "--xxtea-sign XXTEA decrypts it"},
      {"nosign.xxtea", {}, false, "probably encrypted: the bytes look random; if it is XXTEA without a sign, --xxtea-key"},
      {"plain.xxtea", Xxtea("secret", "XXTEA"), true, ""},
      {"plain.xxtea", Xxtea("Secret", "XXTEA"), false, "the key does not decrypt this file"},
      {"plain.xxtea", Xxtea("secret", "XXTEB"), false, "the file does not start with the sign \"XXTEB\""},
      {"nosign.xxtea", Xxtea("0123456789abcdefEXTRA", ""), true, ""},
      {"nosign.xxtea", Xxtea("0123456789abcdef", ""), true, ""},  // a key is cut to 16 bytes
      {"gzip.xxtea", Xxtea("key", "SIGN"), true, ""},
      {"container.bin", {}, false, "a chunk starts at byte 16; --offset 16 opens it there"},
      {"container.bin", At(16), true, ""},
      {"container.bin", At(15), false, "unwrapped from offset 15: "},
      {"container.bin", At(4000), false, "--offset 4000 is not inside the file"},
      {"signature.luac", {}, true, "the signature is 1B 4C 75 42, not ESC \"Lua\"; the rest reads as Lua 5.1"},
      {"version.luac", {}, true, "the version byte is 0x52, not 0x51"},
      {"format.luac", {}, true, "the format byte is 0x01, not 0"},
      {"editor.luac", {}, false, "damaged by a text editor: "},
      {"cut.luac", {}, false, "the file ends at byte "},
      {"cut-header.luac", {}, false, "the file ends at byte 9 while reading the header; it was cut short"},
      {"source.lua", {}, false, "this looks like Lua source; compile it with luac5.1 first"},
      {"text.txt", {}, false, "not a Lua 5.1 chunk, nor a wrapper of one that Veskor knows"},
  };
  for (const Case& c : cases) {
    const auto opened = Open(c.file, c.options);
    const chunk::LoadResult& result = opened->result.load;
    const std::string row = std::string(c.file) + (c.options.xxteaKey ? " key " + *c.options.xxteaKey : "") +
                            (c.options.offset ? " offset " + std::to_string(*c.options.offset) : "");
    ASSERT_EQ(result.ok(), c.loads) << row << ": " << result.reason;
    if (c.loads) {
      EXPECT_NE(result.notice.find(c.says), std::string::npos) << row << ": " << result.notice;
      EXPECT_GT(opened->chunk.root.constantCount, 0u) << row;
      continue;
    }
    const std::string prefix = (WildFiles() / c.file).string() + ": ";
    ASSERT_EQ(result.reason.rfind(prefix, 0), 0u) << row << ": " << result.reason;
    EXPECT_EQ(result.reason.substr(prefix.size(), std::string_view(c.says).size()), c.says) << row;
    EXPECT_EQ(opened->chunk.root.constantCount, 0u) << row << ": no half-built model";
    EXPECT_TRUE(opened->result.wrapping.empty()) << row;
  }
}

TEST(WildFilesTest, CutShortNamesTheEndAndTheField) {
  const std::string plain = test::ReadFile(WildFiles() / "plain.luac");
  // Every cut after the header: a field is named, and the end is the file's size.
  for (std::size_t length = 12; length < plain.size(); length += 7) {
    const fs::path path = WildFiles() / "cut-here.luac";
    std::ofstream(path, std::ios::binary) << plain.substr(0, length);
    chunk::Chunk chunk;
    const OpenResult opened = OpenChunkFile(path, {}, chunk);
    const std::string expected = path.string() + ": the file ends at byte " + std::to_string(length) + " while reading ";
    EXPECT_EQ(opened.load.reason.rfind(expected, 0), 0u) << opened.load.reason;
    EXPECT_NE(opened.load.reason.find("; it was cut short ("), std::string::npos) << opened.load.reason;
  }
}

struct Wrapped {
  const char* file;
  OpenOptions options;
  const char* described;
};

std::vector<Wrapped> WrappedFiles() {
  return {{"plain.gz", {}, "gzip"},
          {"plain.zlib", {}, "zlib"},
          {"plain.xxtea", Xxtea("secret", "XXTEA"), "XXTEA with the sign \"XXTEA\""},
          {"gzip.xxtea", Xxtea("key", "SIGN"), "XXTEA with the sign \"SIGN\", then gzip"},
          {"container.bin", At(16), "offset 16"}};
}

TEST(WildFilesTest, AnUnchangedWrappedChunkSavesToTheBytesItCameFrom) {
  for (const Wrapped& w : WrappedFiles()) {
    const auto opened = Open(w.file, w.options);
    ASSERT_TRUE(opened->result.load.ok()) << w.file << ": " << opened->result.load.reason;
    EXPECT_EQ(opened->result.wrapping.Describe(), w.described);
    const fs::path copy = WildFiles() / (std::string("copy-") + w.file);
    ASSERT_TRUE(SaveWrappedChunkFile(copy, opened->chunk, opened->result.wrapping).ok) << w.file;
    EXPECT_EQ(test::ReadFile(copy), test::ReadFile(WildFiles() / w.file)) << w.file;
  }
}

TEST(WildFilesTest, AnEditedWrappedChunkUnwrapsToTheEditedChunk) {
  for (const Wrapped& w : WrappedFiles()) {
    if (w.options.offset) continue;  // below: its length must stay
    const auto opened = Open(w.file, w.options);
    ASSERT_TRUE(opened->result.load.ok()) << w.file;
    chunk::FunctionProto& root = opened->chunk.root;
    ASSERT_EQ(root.ConstantText(0), std::string_view("hello", 6));
    root.SetConstantString(0, std::string_view("bonjour tout le monde", 22));
    const fs::path edited = WildFiles() / (std::string("edited-") + w.file);
    ASSERT_TRUE(SaveWrappedChunkFile(edited, opened->chunk, opened->result.wrapping).ok) << w.file;
    // Unwrapped by another implementation: Python's zlib and gzip, and the script's own XXTEA.
    const fs::path unwrapped = edited.string() + ".luac";
    std::string command = "python3 " VESKOR_SOURCE_DIR "/scripts/wild-files --unwrap " + edited.string() + " " + unwrapped.string();
    if (w.options.xxteaKey) command += " " + *w.options.xxteaKey + " " + *w.options.xxteaSign;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(test::ReadFile(unwrapped), chunk::SerializeChunk(opened->chunk.header, root)) << w.file;
    const std::string listing = "luac5.1 -p -l " + unwrapped.string() + " | grep -q 'bonjour tout le monde'";
    EXPECT_EQ(std::system(listing.c_str()), 0) << w.file;
  }
}

TEST(WildFilesTest, AChunkAtAnOffsetIsReplacedInPlaceOnlyWhenItKeepsItsLength) {
  const std::string original = test::ReadFile(WildFiles() / "container.bin");
  const auto opened = Open("container.bin", At(16));
  ASSERT_TRUE(opened->result.load.ok());
  chunk::FunctionProto& root = opened->chunk.root;
  root.SetConstantString(0, std::string_view("HELLO", 6));
  const container::Wrapped same = WrapChunk(opened->chunk, opened->result.wrapping);
  ASSERT_TRUE(same.ok()) << same.problem;
  std::string expected = original;
  expected.replace(expected.find("hello"), 5, "HELLO");
  EXPECT_EQ(same.bytes, expected) << "the bytes around the chunk stay";
  root.SetConstantString(0, std::string_view("hello, longer", 14));
  const container::Wrapped longer = WrapChunk(opened->chunk, opened->result.wrapping);
  EXPECT_FALSE(longer.ok());
  EXPECT_NE(longer.problem.find("bytes now and was 511: it no longer fits its place in the file"), std::string::npos)
      << longer.problem;
  const fs::path target = WildFiles() / "container-copy.bin";
  std::ofstream(target, std::ios::binary) << "old";
  EXPECT_FALSE(SaveWrappedChunkFile(target, opened->chunk, opened->result.wrapping).ok);
  EXPECT_EQ(test::ReadFile(target), "old") << "nothing written";
}

}  // namespace
}  // namespace veskor::container
