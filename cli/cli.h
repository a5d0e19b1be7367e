// What the commands of veskor-cli share: the parsed command line, loading a chunk from a file
// or standard input, and writing output safely (no raw control bytes, every byte checked).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/function_names.h"
#include "chunk/model.h"
#include "instructions/opcodes.h"
#include "container/open.h"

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
  bool jsonLines = false;  // --json-lines: one document a line
  bool withLocals = false;
  bool withUpvalues = false;
  bool fuzzy = false;
  bool allStrings = false;   // strings: every string constant, names too
  bool places = false;       // strings export: one entry per place
  bool mixed = false;        // strings import: into a chunk of another code page all the same
  bool traditional = false;  // reencode, strings import: simplified Chinese to traditional
  bool utf8 = false;         // decompile: strings decoded in the display code page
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
  std::optional<std::string> opcodeMapFile;  // --opmap FILE
  instructions::OpcodeMap opcodeMap;         // read from it; Lua's own numbering without it
  // How the input is wrapped; the key is held for this run only.
  std::optional<std::string> xxteaKey;
  std::optional<std::string> xxteaSign;
  std::optional<std::uint64_t> offset;
  std::optional<std::array<std::uint8_t, 4>> signature;
  // A command that writes a chunk was given -o OUT in place of OUT: the chunk goes out alone,
  // without the wrapper it came in.
  bool bareOutput = false;

  // The wrapper a command that writes the chunk of `input` puts around it again.
  const container::Wrapping* WrappingFor(const struct Input& input) const;

  analysis::Naming Naming() const {
    return lineHeuristic ? analysis::Naming::LineHeuristic : analysis::Naming::DataFlow;
  }
};

// A path from a name as the command line gave it (UTF-8 on every system).
std::filesystem::path PathOf(const std::string& name);
// std::fopen for such a name.
std::FILE* OpenFile(const std::string& name, const char* mode);

// Writes the lines to standard error in one piece, each escaped for a terminal.
void WriteErrorLines(const std::vector<std::string>& lines);
// Prints "veskor-cli: problem" to stderr and returns kExitError.
int ReportError(const std::string& problem);
// Prints "veskor-cli: problem" and the hint to the help to stderr and returns kExitUsage.
int UsageError(const std::string& problem);
// A value for a message, between double quotes and cut after a few hundred bytes (then with its
// size): a message never holds a whole 100 MB string.
std::string Quoted(std::string_view value);
// The same cut without the quotes.
std::string ShortForMessage(std::string_view value);
// A file name for JSON: AppendReversibleText's text of its UTF-8 bytes.
void AppendJsonFileName(std::string& out, std::string_view name);
// UTF-8 text (a file name, say) with its control characters escaped.
std::string TerminalText(std::string_view text);

// A loaded chunk, the name it came by ("-" for standard input) and what it was wrapped in.
struct Input {
  std::string name;
  chunk::Chunk chunk;
  container::Wrapping wrapping;
};

// Reads --opmap's file into options.opcodeMap; prints every problem by line and returns
// kExitError when it does not read, else 0.
int ReadOpcodeMapOption(Options& options);
inline const container::Wrapping* Options::WrappingFor(const Input& input) const {
  return bareOutput ? nullptr : &input.wrapping;
}

// Loads FILE ("-": standard input) and sets the display code page for it; on failure prints the
// reason and sets `status`. Under --opmap a chunk the map does not fit is refused with the first
// place it fails; without it, a chunk that does not fit Lua's own numbering is loaded with a
// warning that its opcodes look renumbered.
std::optional<Input> LoadInput(const std::string& name, const Options& options, int& status);

// Writes a chunk to OUT ("-": standard output), wrapped again as `wrapping` says (`-o OUT`
// in place of OUT writes the chunk alone); prints the reason of a failure.
int SaveOutput(const chunk::Chunk& chunk, const std::string& target, const container::Wrapping* wrapping = nullptr);

using ByteSink = std::function<bool(std::string_view)>;

// Standard output, written whole: into a pipe, other veskor-cli instances wait for it.
bool WriteToStandardOutput(std::string_view bytes);

// Text for standard output (or a file), in pieces, with every line prefixed by `prefix` when
// several files are shown. Each write ends where a line does, so that no line is ever split
// between writes; a failed write is reported by Finish.
class Output {
 public:
  Output();                          // standard output
  explicit Output(ByteSink sink);    // anywhere else

  const std::string& problem() const { return problem_; }
  void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
  // One JSON document a line: what is pending is held until Flush(true), then written as one
  // line in one piece.
  void SetDocumentLines(bool on) { documentLines_ = on; }
  std::string& text() { return pending_; }  // append to this, then call Flush now and then
  // Writes the whole lines pending once there are enough of them; `all`: everything pending.
  void Flush(bool all = false);
  // A large piece of whole lines: written as it stands when nothing waits before it.
  void Write(std::string_view piece);
  // Flushes everything; false (with problem()) when a write did not reach its target.
  bool Finish();

 private:
  void Send(std::string_view bytes);

  ByteSink sink_;
  bool toStandardOutput_;
  bool documentLines_ = false;
  std::string pending_;
  std::string prefix_;
  std::string prefixed_;
  bool atLineStart_ = true;
  bool failed_ = false;
  int error_ = 0;
  std::string problem_;
};

// What `produce` writes into an Output, to OUT as a save writes a chunk (a temporary file beside
// it, renamed over it at the end; on any failure the old file stays as it was), or to standard
// output for none or "-". Returns the exit status; a failure has been reported.
int WriteOutput(const std::optional<std::string>& target, const std::function<bool(Output&)>& produce);

// Chunk bytes (of the display code page) as UTF-8 for line-oriented output: undecodable bytes
// as \xNN, and no control character raw (newline and tab as \n and \t, the others as \xNN).
std::string ToUtf8(std::string_view bytes);
void AppendUtf8(std::string& out, std::string_view bytes);
// Escapes the control characters of `out` from `from` on, as AppendUtf8 does.
void EscapeControls(std::string& out, std::size_t from);

// Chunk bytes as text that gives the bytes back: decoded in the code page when the whole string
// decodes, else every byte from 0x80 up as \xNN; either way a backslash doubled, so that \xNN
// always stands for a byte.
void AppendReversibleText(std::string& out, std::string_view bytes, std::uint32_t codePage);

// Chunk bytes between double quotes, exactly: quotes, backslashes and controls escaped, bytes
// that do not decode as \xNN.
void AppendQuotedBytes(std::string& out, std::string_view bytes);

// JSON: a string value in quotes, from UTF-8 text.
void AppendJsonString(std::string& out, std::string_view utf8);
// A string value from chunk bytes: AppendReversibleText's text in the display code page.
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
int RunDecompile(const Options& options);
int RunOpmapInfer(const Options& options);

}  // namespace veskor::cli
