// --opmap's map file, and opmap infer: the numbering renumbered chunks share, found from them.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "analysis/opmap_infer.h"
#include "cli/cli.h"
#include "instructions/opcode_map.h"
#include "textform/code_check.h"

namespace veskor::cli {
namespace {

// Map files are small: a few hundred bytes, a few megabytes at the very most.
constexpr std::size_t kMaxMapFileBytes = 1u << 22;

// Reads the file, or standard input for "-", whole into memory. `problem` must come in empty,
// because it also decides the result: text in it at the end means nullopt.
std::optional<std::string> ReadSmallFile(const std::string& name, std::string& problem) {
  std::FILE* file = name == "-" ? stdin : OpenFile(name, "rb");
  if (file == nullptr) {
    problem = name + ": " + std::generic_category().message(errno);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[1 << 14];
  // The size is checked after each piece of at most 16 KiB, so an endless input is given up soon
  // after 4 MiB (4194304 bytes) instead of filling memory; exactly 4 MiB still passes.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.append(buffer, n);
    if (bytes.size() > kMaxMapFileBytes) {
      problem = name + ": too large for an opcode map";
      break;
    }
  }
  // The stream is asked for its error before fclose ends it, and a size problem found above is
  // kept.
  if (problem.empty() && std::ferror(file)) problem = name + ": " + std::generic_category().message(errno);
  if (file != stdin) std::fclose(file);
  if (!problem.empty()) return std::nullopt;
  return bytes;
}

}  // namespace

int ReadOpcodeMapOption(Options& options) {
  const std::string& name = *options.opcodeMapFile;
  std::string problem;
  const auto text = ReadSmallFile(name, problem);
  if (!text) return ReportError(problem);
  const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(*text);
  if (!reading.ok()) {
    std::string report;
    for (const instructions::OpcodeMapError& error : reading.errors) {
      report += ToUtf8(name) + ":" + std::to_string(error.line) + ": " + error.message;
      // Only the message just appended is escaped: the offset is the report's size less the
      // message's, which leaves the earlier lines and their breaks alone.
      EscapeControls(report, report.size() - error.message.size());
      report += '\n';
    }
    std::cerr << report;
    return ReportError(name + ": not an opcode map: nothing done");
  }
  options.opcodeMap = reading.noted.map;
  return 0;
}

int RunOpmapInfer(const Options& options) {
  std::vector<Input> inputs;
  int status = 0;
  for (const std::string& name : options.operands) {
    auto input = LoadInput(name, options, status);
    if (!input) return status;
    inputs.push_back(std::move(*input));
  }
  std::vector<const chunk::Chunk*> chunks;
  // These pointers go into `inputs`, so it must not grow from here on: a reallocation would leave
  // them dangling.
  for (const Input& input : inputs) chunks.push_back(&input.chunk);
  const instructions::NotedOpcodeMap noted = analysis::InferOpcodeMap(chunks);
  // The map is checked by reading every file under it.
  for (const Input& input : inputs) {
    // A misfit sets the exit status but stops nothing: the other files are checked too, and the
    // map is still written.
    if (const auto misfit = textform::FindCodeMisfit(input.chunk.root, noted.map)) {
      status = ReportError(input.name + ": does not fit the map found (" + textform::DescribeMisfit(*misfit) +
                           "): the files may not share one numbering");
    }
  }
  for (Input& input : inputs) chunk::ReleaseFunctionProto(&input.chunk.root);
  const int written = WriteOutput(options.output, [&](Output& out) {
    out.text() += instructions::WriteOpcodeMap(noted);
    return true;
  });
  // A failed write outranks a misfit.
  return written != 0 ? written : status;
}

}  // namespace veskor::cli
