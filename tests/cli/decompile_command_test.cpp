// veskor-cli decompile as a user runs it: the source it writes compiles back to the chunk.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/cli_shell.h"
#include "tests/support/files.h"
#include "tests/support/lua_source.h"

namespace {

namespace fs = std::filesystem;

using Outcome = veskor::test::MergedOutcome;
using veskor::test::RunCliMerged;

Outcome RunCli(const std::string& arguments) { return RunCliMerged(arguments); }

std::string Fixture(const std::string& relative) { return (fs::path(VESKOR_FIXTURES) / relative).string(); }

TEST(DecompileCommandTest, TheSourceCompilesBackToTheSameChunk) {
  const fs::path out = fs::temp_directory_path() / ("veskor-decompile-" + std::to_string(::getpid()) + ".lua");
  for (const char* name : {"module", "sjis"}) {
    for (const char* variant : {".luac", ".s.luac"}) {
      const Outcome outcome = RunCli("decompile -o " + out.string() + " " + Fixture(std::string("luac/amd64/") + name + variant));
      // Stops the test here, since after a failed run the file could still hold the source of the
      // previous chunk and the comparison would judge that instead.
      ASSERT_EQ(outcome.status, 0) << outcome.out;
      // Both variants are held to the .s.luac bytes: module.luac and module.s.luac must each give
      // source that compiles to module.s.luac.
      EXPECT_EQ(veskor::test::CompileLua(veskor::test::ReadFile(out), true),
                veskor::test::ReadFile(Fixture(std::string("luac/amd64/") + name + ".s.luac")))
          << name << variant;
    }
  }
  fs::remove(out);
}

TEST(DecompileCommandTest, Utf8DecodesStringsInTheDisplayCodePage) {
  const Outcome bytes = RunCli("decompile " + Fixture("luac/amd64/sjis.luac"));
  const Outcome decoded = RunCli("decompile --utf8 --codepage 932 " + Fixture("luac/amd64/sjis.luac"));
  ASSERT_EQ(decoded.status, 0) << decoded.out;
  EXPECT_NE(decoded.out.find("\"日本テスト\""), std::string::npos) << decoded.out;
  EXPECT_EQ(bytes.out.find("日本"), std::string::npos);  // the chunk's own Shift-JIS bytes
}

TEST(DecompileCommandTest, OneFunctionAndAMissingOne) {
  const Outcome one = RunCli("decompile -f 1 " + Fixture("luac/amd64/module.luac"));
  ASSERT_EQ(one.status, 0) << one.out;
  EXPECT_NE(one.out.find("return"), std::string::npos);
  EXPECT_NE(one.out.find("function"), std::string::npos);
  // A non-empty result shows that the text written for a single function compiles on its own, not
  // just inside its module.
  EXPECT_FALSE(veskor::test::CompileLua(one.out).empty()) << one.out;
  const Outcome missing = RunCli("decompile -f 999 " + Fixture("luac/amd64/module.luac"));
  // Status 2 is for a function the chunk lacks, status 1 for a command line without a file.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.out.find("there is no function 999"), std::string::npos) << missing.out;
  EXPECT_EQ(RunCli("decompile").status, 1);
}

}  // namespace
