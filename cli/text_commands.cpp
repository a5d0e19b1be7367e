// disasm and asm: the whole chunk as text, and the text back as a chunk.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <system_error>

#include "chunk/chunk_file.h"
#include "cli/cli.h"
#include "platform/codepage/codepage.h"
#include "textform/text_form.h"

namespace veskor::cli {
namespace {

// The whole text of FILE ("-": standard input); nothing, with the reason, when it cannot be read.
std::optional<std::string> ReadText(const std::string& name, std::string& problem) {
  std::error_code error;
  if (name != "-" && std::filesystem::is_directory(PathOf(name), error)) {
    problem = name + ": is a folder, not a text";
    return std::nullopt;
  }
  std::FILE* file = name == "-" ? stdin : OpenFile(name, "rb");
  if (file == nullptr) {
    problem = name + ": " + std::generic_category().message(errno);
    return std::nullopt;
  }
  // Read straight into the text, in pieces that grow with it.
  std::string text;
  std::size_t size = 1 << 16;
  if (name != "-") size = std::max<std::size_t>(size, static_cast<std::size_t>(std::filesystem::file_size(PathOf(name), error)) + 1);
  while (true) {
    if (text.size() == size) size *= 2;
    const std::size_t used = text.size();
    text.resize(size);
    const std::size_t n = std::fread(text.data() + used, 1, size - used, file);
    text.resize(used + n);
    if (n == 0) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int code = errno;
  if (file != stdin) std::fclose(file);
  if (failed) {
    problem = name + ": " + std::generic_category().message(code);
    return std::nullopt;
  }
  return text;
}

}  // namespace

int RunDisasm(const Options& options) {
  int status = 0;
  const auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  Output out(options.output);
  if (!out.ok()) return ReportError(out.problem());
  textform::DisassembleOptions settings;
  settings.codePage = platform::GetThreadAnsiCodePage();
  settings.naming = options.Naming();
  settings.rootLabel = kRootLabel;
  textform::Disassemble(input->chunk, settings, [&](std::string_view piece) {
    out.Write(piece);
    return true;
  });
  return out.Finish() ? 0 : ReportError(out.problem());
}

int RunAsm(const Options& options) {
  const std::string& name = options.operands[0];
  std::string problem;
  auto text = ReadText(name, problem);
  if (!text) return ReportError(problem);
  textform::AssembleOptions settings;
  if (options.displayCodePage) settings.codePage = *options.displayCodePage;
  chunk::Chunk chunk;
  const textform::AssembleResult result = textform::Assemble(*text, chunk, settings);
  text.reset();  // the text is not needed beside the chunk while it is written
  if (!result.ok()) {
    std::string report;
    for (const textform::AssemblyError& error : result.errors) {
      report += name + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message + "\n";
    }
    if (result.stopped) report += name + ": more errors follow; these are the first " + std::to_string(result.errors.size()) + "\n";
    report += "veskor-cli: " + name + ": nothing written: the text has " +
              (result.errors.size() == 1 && !result.stopped ? std::string("an error") : std::string("errors")) + "\n";
    std::cerr << report;
    return kExitError;
  }
  const int saved = SaveOutput(chunk, options.operands[1]);
  chunk::ReleaseFunctionProto(&chunk.root);
  return saved;
}

}  // namespace veskor::cli
