// A folder of the running test's own under the system's temporary folder, empty at the start and
// gone at the end; its name holds the process and the test, so that runs in parallel share none.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/files.h"

namespace veskor::test {

class ScratchFolder {
 public:
  // "veskor-KIND-PROCESS-TEST".
  explicit ScratchFolder(const std::string& kind)
      : path_(std::filesystem::temp_directory_path() /
              ("veskor-" + kind + "-" + std::to_string(ProcessId()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace veskor::test
