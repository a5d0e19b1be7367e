// veskor-cli run from a shell command line, as a user runs it, with its output and errors apart.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace veskor::test {

struct ShellOutcome {
  int status;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Runs a shell command line with the CLI as $CLI.
inline ShellOutcome Shell(const std::string& line) {
  static int runs = 0;
  const std::filesystem::path err = std::filesystem::temp_directory_path() /
                                    ("veskor-cli-err-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
  const std::string command = "CLI=" + std::string(VESKOR_CLI) + "; " + line + " 2>" + err.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  ShellOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ReadFile(err)};
  std::filesystem::remove(err);
  return outcome;
}

// The CLI's output and errors together, as a terminal shows them.
struct MergedOutcome {
  int status;
  std::string out;  // stdout and stderr
};

inline MergedOutcome RunCliMerged(const std::string& arguments) {
  const std::string command = std::string(VESKOR_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace veskor::test
