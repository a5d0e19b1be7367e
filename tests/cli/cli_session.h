// Running veskor-cli from tests as a user does, in a shell, in a scratch folder of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_shell.h"
#include "tests/support/files.h"
#include "tests/support/lua_source.h"

namespace veskor::test {

using Outcome = ShellOutcome;

inline std::string Fixture(const std::string& relative) { return (std::filesystem::path(VESKOR_FIXTURES) / relative).string(); }

// Fills every msgstr whose msgid is in `translations` (msgids on one line, as the export writes
// short texts).
inline std::string Translate(std::string po, const std::vector<std::pair<std::string, std::string>>& translations) {
  for (const auto& [from, to] : translations) {
    const std::string entry = "msgid \"" + from + "\"\nmsgstr \"\"";
    const std::string filled = "msgid \"" + from + "\"\nmsgstr \"" + to + "\"";
    for (std::size_t at = 0; (at = po.find(entry, at)) != std::string::npos; at += filled.size()) po.replace(at, entry.size(), filled);
  }
  return po;
}

// A test with a folder of its own, removed afterwards.
class ScratchFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("veskor-batch-" + std::to_string(::getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // A chunk compiled from `source`, in the folder.
  std::string Compiled(const std::string& name, const std::string& source) const {
    std::ofstream(Path(name), std::ios::binary) << CompileLua(source);
    return Path(name);
  }
  void Write(const std::string& name, const std::string& bytes) const { std::ofstream(Path(name), std::ios::binary) << bytes; }
  std::filesystem::path folder_;
};

}  // namespace veskor::test
