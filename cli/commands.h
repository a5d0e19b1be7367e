// The commands of veskor-cli, each over a loaded chunk, writing UTF-8 to standard output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/function_names.h"
#include "chunk/model.h"

namespace veskor::cli {

inline constexpr int kExitUsage = 1;
inline constexpr int kExitError = 2;

// The main function's label, a fixed text of the program.
inline constexpr const char* kRootLabel = "全局";

// Prints "veskor-cli: problem" to stderr and returns kExitError.
int ReportError(const std::string& problem);

// Chunk bytes (of the ANSI code page) as UTF-8 for line-oriented output: undecodable bytes as
// \xNN, and no control character raw (newline and tab as \n and \t, the others as \xNN).
std::string ToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, std::string_view bytes);
// Escapes the control characters of `out` from `from` on, as AppendUtf8 does.
void EscapeControls(std::string& out, std::size_t from);

int RunInfo(const chunk::Chunk& chunk);
int RunTree(const chunk::Chunk& chunk, analysis::Naming naming);
// Every function's instruction rows, or function `only`'s (an index into the pre-order list).
int RunList(const chunk::Chunk& chunk, std::optional<std::uint32_t> only, analysis::Naming naming);
// Re-encodes the strings of every function (or function `only`) and saves to `target`.
// Prints what changed and what did not convert to stderr; with `strict`, a character that did
// not convert is an error and nothing is saved.
int RunReencode(chunk::Chunk& chunk, std::uint32_t sourceCodePage, std::uint32_t targetCodePage,
                std::optional<std::uint32_t> only, bool strict, const std::string& target);

}  // namespace veskor::cli
