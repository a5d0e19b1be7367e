// What the commands of veskor-cli share: the parsed command line, loading a chunk from a file
// or standard input, and writing output safely (no raw control bytes, every byte checked).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/function_names.h"
#include "chunk/model.h"

namespace veskor::cli {

inline constexpr int kExitUsage = 1;
inline constexpr int kExitError = 2;

// The main function's label, a fixed text of the program.
inline constexpr const char* kRootLabel = "全局";

// One edit of `set`.
struct EditRequest {
  enum class Kind { Constant, Local, Upvalue, Instruction };
  Kind kind;
  std::string option;  // as typed: "--constant 3"
  std::uint32_t index;
  std::string value;
};

struct Options {
  std::string command;                // "info", "strings export", ...
  std::vector<std::string> operands;  // files
  bool keepUnknownTags = false;
  bool lineHeuristic = false;
  bool strict = false;
  bool json = false;
  bool withLocals = false;
  bool withUpvalues = false;
  bool fuzzy = false;
  bool allStrings = false;   // strings: every string constant, names too
  bool places = false;       // strings export: one entry per place
  bool mixed = false;        // strings import: into a chunk of another code page all the same
  bool traditional = false;  // reencode, strings import: simplified Chinese to traditional
  std::string format = "po";                     // strings export and import: po, tsv or json
  std::optional<std::string> language;           // strings export: the PO header's Language
  std::optional<std::string> report;             // strings import: where the report goes
  std::optional<std::string> directory;          // strings import -d DIR
  std::optional<std::uint32_t> displayCodePage;  // none: auto
  std::optional<std::uint32_t> function;
  std::optional<std::uint32_t> sourceCodePage;
  std::optional<std::uint32_t> targetCodePage;
  std::optional<std::string> output;  // -o OUT
  std::optional<std::string> layout;  // convert --layout
  std::vector<EditRequest> edits;

  analysis::Naming Naming() const {
    return lineHeuristic ? analysis::Naming::LineHeuristic : analysis::Naming::DataFlow;
  }
};

// A path from a name as the command line gave it (UTF-8 on every system).
std::filesystem::path PathOf(const std::string& name);
// std::fopen for such a name.
std::FILE* OpenFile(const std::string& name, const char* mode);

// Prints "veskor-cli: problem" to stderr and returns kExitError.
int ReportError(const std::string& problem);
// Prints "veskor-cli: problem" and the hint to the help to stderr and returns kExitUsage.
int UsageError(const std::string& problem);

// A loaded chunk and the name it came by ("-" for standard input).
struct Input {
  std::string name;
  chunk::Chunk chunk;
};

// Loads FILE ("-": standard input) and sets the display code page for it; on failure prints the
// reason and sets `status`.
std::optional<Input> LoadInput(const std::string& name, const Options& options, int& status);

// Writes a chunk to OUT ("-": standard output); prints the reason of a failure.
int SaveOutput(const chunk::Chunk& chunk, const std::string& target);

// Text for standard output (or a file), in pieces, with every line prefixed by `prefix` when
// several files are shown. Each write is checked at the end.
class Output {
 public:
  // Standard output, or the file `path` when it is given and not "-".
  explicit Output(const std::optional<std::string>& path = std::nullopt);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& problem() const { return problem_; }
  void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  std::string& text() { return pending_; }  // append to this, then call Flush now and then
  void Flush(bool all = false);
  // Writes a large piece as it stands, after what is pending (no prefix is added to it).
  void Write(std::string_view piece);
  // Flushes everything; false (with problem()) when a write did not reach its target.
  bool Finish();

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string pending_;
  std::string prefix_;
  bool atLineStart_ = true;
  std::string problem_;
};

// Chunk bytes (of the display code page) as UTF-8 for line-oriented output: undecodable bytes
// as \xNN, and no control character raw (newline and tab as \n and \t, the others as \xNN).
std::string ToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, std::string_view bytes);
// Escapes the control characters of `out` from `from` on, as AppendUtf8 does.
void EscapeControls(std::string& out, std::size_t from);

// Chunk bytes between double quotes, exactly: quotes, backslashes and controls escaped, bytes
// that do not decode as \xNN.
void AppendQuotedBytes(std::string& out, std::string_view bytes);

// JSON: a string value in quotes, from UTF-8 text.
void AppendJsonString(std::string& out, std::string_view utf8);
// A string value from chunk bytes: decoded in the display code page, undecodable bytes as \xNN.
void AppendJsonBytes(std::string& out, std::string_view bytes);
// A number exactly: what %.17g writes, or "nan", "inf" and "-inf" as strings.
void AppendJsonNumber(std::string& out, double value);

// The label of function `index` of a pre-order list: the root's fixed text, else its label.
std::string LabelOf(const std::vector<chunk::FunctionListEntry>& functions, std::size_t index);

// The commands.
int RunInfo(const Options& options);
int RunTree(const Options& options);
int RunList(const Options& options);
int RunData(const Options& options);
int RunSave(const Options& options);
int RunReencode(const Options& options);
int RunStringsExport(const Options& options);
int RunStringsImport(const Options& options);
int RunSet(const Options& options);
int RunConvert(const Options& options);
int RunDisasm(const Options& options);
int RunAsm(const Options& options);

}  // namespace veskor::cli
