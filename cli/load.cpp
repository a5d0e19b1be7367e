// Loading the chunk a command works on, from a file or standard input, and writing one out.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "chunk/chunk_file.h"
#include "chunk/writer.h"
#include "cli/cli.h"
#include "container/open.h"
#include "encoding/detect.h"
#include "instructions/opcode_map.h"
#include "textform/code_check.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

std::string ReadStandardInput() {
  std::string bytes;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

std::optional<Input> LoadInput(const std::string& name, const Options& options, int& status) {
  Input input;
  input.name = name;
  container::OpenOptions opening;
  if (options.keepUnknownTags) {
    opening.onUnknownTag = [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
  }
  opening.signature = options.signature;
  opening.xxteaKey = options.xxteaKey;
  opening.xxteaSign = options.xxteaSign;
  opening.offset = options.offset;
  container::OpenResult opened;
  if (name == "-") {
    opened = container::OpenChunkBytes(ReadStandardInput(), opening, input.chunk);
  } else {
    opened = container::OpenChunkFile(PathOf(name), opening, input.chunk);
  }
  const chunk::LoadResult& result = opened.load;
  if (!result.ok()) {
    // A file that could not be read is named by its reason already.
    const bool named = result.status == chunk::LoadStatus::CannotRead || name != "-";
    status = ReportError(named ? result.reason : name + ": " + result.reason);
    return std::nullopt;
  }
  input.wrapping = std::move(opened.wrapping);
  std::vector<std::string> told;
  if (!input.wrapping.empty()) told.push_back("veskor-cli: " + name + ": unwrapped from " + input.wrapping.Describe());
  if (!result.notice.empty()) told.push_back("veskor-cli: " + name + ": " + result.notice);
  if (!told.empty()) WriteErrorLines(told);
  if (options.opcodeMapFile) {
    if (const auto misfit = textform::FindCodeMisfit(input.chunk.root, options.opcodeMap)) {
      status = ReportError(name + ": the opcode map " + *options.opcodeMapFile + " does not fit the chunk: " +
                           textform::DescribeMisfit(*misfit));
      return std::nullopt;
    }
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
    platform::SetThreadAnsiCodePage(*options.displayCodePage);
  } else if (!platform::AnsiCodePageFromEnvironment()) {
    platform::SetThreadAnsiCodePage(encoding::DetectCodePage(input.chunk.root));
  } else {
    platform::SetThreadAnsiCodePage(0);
  }
  return input;
}

int SaveOutput(const chunk::Chunk& chunk, const std::string& target, const container::Wrapping* wrapping) {
  if (wrapping != nullptr && !wrapping->empty()) {
    const container::Wrapped wrapped = container::WrapChunk(chunk, *wrapping);
    if (!wrapped.ok()) {
      return ReportError(target + ": " + wrapped.problem + "; save it as a chunk of its own with -o OUT; nothing written");
    }
    if (target == "-") {
      if (WriteToStandardOutput(wrapped.bytes)) return 0;
      return ReportError("cannot write to standard output: " + std::generic_category().message(errno));
    }
    const auto saved = chunk::SaveFile(PathOf(target), [&](const chunk::ByteSink& sink) { return sink(wrapped.bytes); });
    return saved.ok ? 0 : ReportError(saved.reason);
  }
  if (target == "-") {
    // Bytes, not lines: each piece goes as it is.
    if (chunk::WriteChunk(chunk.header, chunk.root, WriteToStandardOutput)) return 0;
    return ReportError("cannot write to standard output: " + std::generic_category().message(errno));
  }
  const auto saved = chunk::SaveChunkFile(PathOf(target), chunk.header, chunk.root);
  return saved.ok ? 0 : ReportError(saved.reason);
}

}  // namespace veskor::cli
