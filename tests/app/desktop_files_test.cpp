// The MIME type and desktop entry that `cmake --install` puts in place, as the desktop's own
// tools read them: which files are chunks, and which window class the entry names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// Builds a private MIME database from the project's chunk definition and asks gio what type it
// gives to files that differ in content and name; a second test reads the desktop entry as plain
// text. The helper here runs a shell command and collects its standard output in pieces of up to
// 512 bytes until a read gives nothing, so that a tool's whole answer can be searched as one
// string. The command's exit status is not passed on.
std::string Output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(DesktopFilesTest, ChunksAreKnownByContentAndByName) {
  if (Output("command -v gio; command -v update-mime-database").empty()) GTEST_SKIP() << "needs gio and update-mime-database";
  const fs::path root = fs::temp_directory_path() / ("veskor-mime-" + std::to_string(::getpid()));
  fs::create_directories(root / "share/mime/packages");
  fs::copy_file(fs::path(VESKOR_SOURCE_DIR) / "app/veskor-chunk.xml", root / "share/mime/packages/veskor-chunk.xml");
  ASSERT_EQ(std::system(("update-mime-database " + (root / "share/mime").string()).c_str()), 0);
  const std::string chunk = veskor::test::ReadFile(fs::path(VESKOR_FIXTURES) / "luac/amd64/tiny.luac");
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  const Case cases[] = {
      {"game.luac", chunk, "application/x-lua-bytecode"},
      {"luac.out", chunk, "application/x-lua-bytecode"},
      {"saved-as-source.lua", chunk, "application/x-lua-bytecode"},
      {"source.lua", "print('hello')\n", "text/x-lua"},
      {"nohup.out", "some output\n", "text/plain"},
      {"a.out", std::string("\x7F" "ELF\x02\x01\x01", 7) + std::string(64, '\0'), "application/x-executable"},
  };
  for (const Case& c : cases) {
    std::ofstream(root / c.name, std::ios::binary) << c.bytes;
    // The private share folder stands first in the search path; /usr/share after it brings the
    // system's definitions for types such as text/plain.
    const std::string info = Output("XDG_DATA_DIRS=" + (root / "share").string() + ":/usr/share gio info -a standard::content-type " +
                                 (root / c.name).string() + " 2>/dev/null");
    // The newline after the type makes it match whole: a longer type that merely begins with it
    // does not pass.
    EXPECT_NE(info.find(std::string("standard::content-type: ") + c.type + "\n"), std::string::npos) << c.name << "\n" << info;
  }
  fs::remove_all(root);
}

TEST(DesktopFilesTest, TheEntryNamesTheWindowsClass) {
  const std::string entry = veskor::test::ReadFile(fs::path(VESKOR_SOURCE_DIR) / "app/veskor.desktop");
  // Newlines on both sides tie the match to a whole line of the entry.
  EXPECT_NE(entry.find("\nStartupWMClass=Veskor\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=application/x-lua-bytecode;\n"), std::string::npos);
}

}  // namespace
