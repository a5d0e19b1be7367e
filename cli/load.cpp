// Loading the chunk a command works on, from a file or standard input, and writing one out.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "chunk/chunk_file.h"
#include "chunk/writer.h"
#include "cli/cli.h"
#include "encoding/detect.h"
#include "instructions/opcode_map.h"
#include "textform/code_check.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

// Text that reads like Lua source rather than a chunk: printable, with a line of code in it.
bool LooksLikeLuaSource(std::string_view start) {
  // The Lua signature rules the hint out at once, so a damaged chunk is not called source.
  if (start.empty() || start.substr(0, 4) == "\x1bLua") return false;
  // Bytes from 0x80 up count as printable, so source with comments in UTF-8 or another code page
  // still qualifies. A single other control character, such as a zero byte, disqualifies the text.
  const std::size_t printable = static_cast<std::size_t>(std::count_if(start.begin(), start.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 || c == '\n' || c == '\r' || c == '\t';
  }));
  if (printable < start.size()) return false;
  // One match is enough, even a lone "=" as in x=1. That is loose, but the answer only adds a hint
  // to an error that is reported anyway.
  for (const char* word : {"--", "local ", "function", "return", "print", "require", "=", "#!"}) {
    if (start.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::string ReadStandardInput() {
  std::string bytes;
  char buffer[1 << 16];
  // Reads until fread returns 0, so short reads from a pipe do not end the input early.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
  return bytes;
}

// The first bytes of a file, for the hint about source.
std::string FileStart(const std::string& path) {
  std::FILE* file = OpenFile(path, "rb");
  // An empty result makes LooksLikeLuaSource answer false, so a file that cannot be opened gets no
  // hint.
  if (file == nullptr) return {};
  char buffer[512];
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return std::string(buffer, n);
}

}  // namespace

// On failure the message is already printed, `status` holds the exit status and nothing is
// returned; on success `status` is left alone. Loading also sets the thread's display code page,
// so a command must load first and ask GetThreadAnsiCodePage afterwards.
std::optional<Input> LoadInput(const std::string& name, const Options& options, int& status) {
  Input input;
  input.name = name;
  // Stays empty unless --keep-unknown-tags was given.
  chunk::UnknownTagHandler handler;
  if (options.keepUnknownTags) {
    handler = [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
  }
  chunk::LoadResult result;
  std::string start;
  if (name == "-") {
    const std::string bytes = ReadStandardInput();
    // Kept because standard input cannot be read a second time; a file is opened again by
    // FileStart instead.
    start = bytes.substr(0, 512);
    result = chunk::LoadChunk(bytes, input.chunk.header, input.chunk.root, handler);
    if (!result.ok()) {
      // LoadChunk writes straight into the header and root, so a failed load can leave parts of a
      // tree. They are released before the chunk is reset to an empty one.
      chunk::ReleaseFunctionProto(&input.chunk.root);
      input.chunk = chunk::Chunk{};
    }
  } else {
    result = chunk::LoadChunkFile(PathOf(name), input.chunk, handler);
    if (result.status == chunk::LoadStatus::NotAChunk) start = FileStart(name);
  }
  if (!result.ok()) {
    // A CannotRead reason is printed as it stands; the other reasons get the input's name in
    // front.
    const bool named = result.status == chunk::LoadStatus::CannotRead;
    std::string problem = named ? result.reason : name + ": " + result.reason;
    if (result.status == chunk::LoadStatus::NotAChunk && LooksLikeLuaSource(start)) {
      problem += "; this looks like Lua source; compile it with luac5.1 first";
    }
    status = ReportError(problem);
    return std::nullopt;
  }
  if (!result.notice.empty()) WriteErrorLines({"veskor-cli: " + name + ": " + result.notice});
  // With a map given, a misfit is an error, since the user said which numbering applies. Without
  // one, the last branch only warns and loading goes on.
  if (options.opcodeMapFile) {
    if (const auto misfit = textform::FindCodeMisfit(input.chunk.root, options.opcodeMap)) {
      status = ReportError(name + ": the opcode map " + *options.opcodeMapFile + " does not fit the chunk: " +
                           textform::DescribeMisfit(*misfit));
      return std::nullopt;
    }
    // Comes after the fit check, so the map is applied only to code it fits.
    instructions::RebindClosureNames(input.chunk.root, options.opcodeMap);
  } else if (options.command == "opmap infer") {
    // The chunks are renumbered: that is why the map is asked for.
  } else if (const auto misfit = textform::FindCodeMisfit(input.chunk.root, instructions::kStockOpcodeMap,
                                                           textform::kLoadCheckInstructions)) {
    WriteErrorLines({"veskor-cli: " + name + ": the opcodes look renumbered (" + textform::DescribeMisfit(*misfit) +
                     "); try veskor-cli opmap infer"});
  }
  // The display code page: the one asked for, else VESKOR_ANSI_CODEPAGE's, else the file's own.
  if (options.displayCodePage) {
    // Each of the three branches sets the code page, so the choice made for one file does not
    // carry over to the next.
    platform::SetThreadAnsiCodePage(*options.displayCodePage);
  } else if (!platform::AnsiCodePageFromEnvironment()) {
    platform::SetThreadAnsiCodePage(encoding::DetectCodePage(input.chunk.root));
  } else {
    platform::SetThreadAnsiCodePage(0);
  }
  return input;
}

int SaveOutput(const chunk::Chunk& chunk, const std::string& target) {
  // A target of "-" is standard output; any other name goes through SaveChunkFile, whose reason is
  // printed if it fails.
  if (target == "-") {
    // Bytes, not lines: each piece goes as it is.
    if (chunk::WriteChunk(chunk.header, chunk.root, WriteToStandardOutput)) return 0;
    return ReportError("cannot write to standard output: " + std::generic_category().message(errno));
  }
  const auto saved = chunk::SaveChunkFile(PathOf(target), chunk.header, chunk.root);
  return saved.ok ? 0 : ReportError(saved.reason);
}

}  // namespace veskor::cli
