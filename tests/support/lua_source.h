// Reading Lua sources in tests: compiling a snippet with luac5.1, and the name a function's
// definition line writes, so that labels can be checked against real code.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"

// luac5.1 and lua5.1 are Linux programs: a test that compiles or runs Lua skips elsewhere.
#ifdef _WIN32
#define VESKOR_REQUIRE_LUA() GTEST_SKIP() << "luac5.1 and lua5.1 run on Linux only"
#else
#define VESKOR_REQUIRE_LUA() static_cast<void>(0)
#endif

namespace veskor::test {

// The chunk luac5.1 makes of `source` (stripped when asked); empty when it does not compile.
inline std::string CompileLua(const std::string& source, bool stripped = false) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("veskor-luac-" + std::to_string(ProcessId()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path in = folder / "snippet.lua", out = folder / "snippet.luac";
  std::ofstream(in, std::ios::binary) << source;
  std::filesystem::remove(out);
  const std::string command = std::string("cd ") + folder.string() + " && luac5.1 " +
                              (stripped ? "-s " : "") + "-o snippet.luac snippet.lua 2>/dev/null";
  const bool compiled = std::system(command.c_str()) == 0;
  std::string bytes = compiled ? ReadFile(out) : std::string();
  std::filesystem::remove_all(folder);
  return bytes;
}

// A Lua string literal holding exactly `bytes`: bytes from 0x80 up, quotes and backslashes as
// decimal escapes, so that no second byte of a double-byte character is read as an escape.
inline std::string LuaLiteral(const std::string& bytes) {
  std::string literal = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte < 0x20 || c == '"' || c == '\\') {
      literal += "\\" + std::to_string(byte);
    } else {
      literal += c;
    }
  }
  return literal + "\"";
}

#ifndef _WIN32
// What lua5.1 prints running `source`.
inline std::string RunLua(const std::string& source) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("veskor-lua-" + std::to_string(ProcessId()) + ".lua");
  std::ofstream(file, std::ios::binary) << source;
  FILE* pipe = ::popen(("lua5.1 " + file.string() + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  std::filesystem::remove(file);
  return out;
}
#else
inline std::string RunLua(const std::string&) { return {}; }
#endif

// For each line of a Lua source (index 0 is line 1), how many '{' are open where it starts;
// comments and strings do not count.
inline std::vector<int> BraceDepthAtLineStarts(const std::string& source) {
  std::vector<int> depths{0};
  int depth = 0;
  const auto longBracket = [&](std::size_t at) -> int {  // level of "[==[" at `at`, or -1
    if (at >= source.size() || source[at] != '[') return -1;
    std::size_t i = at + 1;
    while (i < source.size() && source[i] == '=') ++i;
    return i < source.size() && source[i] == '[' ? static_cast<int>(i - at - 1) : -1;
  };
  const auto newline = [&](std::size_t i) {
    if (source[i] == '\n') depths.push_back(depth);
  };
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    int level = -1;
    const bool comment = c == '-' && i + 1 < source.size() && source[i + 1] == '-';
    if (comment) level = longBracket(i + 2);
    if (!comment) level = longBracket(i);
    if (level >= 0) {  // a long string or long comment
      const std::string close = "]" + std::string(static_cast<std::size_t>(level), '=') + "]";
      const std::size_t end = source.find(close, i);
      const std::size_t stop = end == std::string::npos ? source.size() : end + close.size();
      for (; i < stop; ++i) newline(i);
      --i;
    } else if (comment) {
      while (i < source.size() && source[i] != '\n') ++i;
      if (i < source.size()) newline(i);
    } else if (c == '"' || c == '\'') {
      for (++i; i < source.size() && source[i] != c; ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) ++i;
        newline(i);
      }
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    } else {
      newline(i);
    }
  }
  return depths;
}

// The name written where a function is defined, as a label: "a.b:c" for `function a.b.c(`,
// "T:m" for `function T:m(` and `T.m = function(`, "f" for `function f(`, `local function f(`,
// `local f = function(` and `f = function(`. Nothing for other lines, and for a line inside a
// table constructor (`depth` > 0), whose table the line does not name.
struct WrittenName {
  std::string label;
  std::string root;  // the first part: a global, or a local or upvalue of the parent
};

inline std::optional<WrittenName> NameWrittenAt(const std::string& line, int depth) {
  static const std::regex statement(R"(^\s*function\s+([A-Za-z_][\w.:]*)\s*\()");
  static const std::regex local(R"(^\s*local\s+function\s+([A-Za-z_]\w*)\s*\()");
  static const std::regex localAssigned(R"(^\s*local\s+([A-Za-z_]\w*)\s*=\s*function\s*\()");
  static const std::regex assigned(R"(^\s*([A-Za-z_][\w.]*)\s*=\s*function\s*\()");
  std::smatch match;
  std::string path;
  if (std::regex_search(line, match, statement) || std::regex_search(line, match, local) ||
      std::regex_search(line, match, localAssigned)) {
    path = match[1];
  } else if (depth == 0 && std::regex_search(line, match, assigned)) {
    path = match[1];
  } else {
    return std::nullopt;
  }
  WrittenName name;
  name.root = path.substr(0, path.find_first_of(".:"));
  const std::size_t method = path.find(':');
  const std::size_t last = method != std::string::npos ? method : path.rfind('.');
  name.label = last == std::string::npos ? path : path.substr(0, last) + ":" + path.substr(last + 1);
  return name;
}

}  // namespace veskor::test
