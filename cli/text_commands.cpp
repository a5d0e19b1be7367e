// disasm and asm: the whole chunk as text, and the text back as a chunk.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "chunk/chunk_file.h"
#include "chunk/large_blocks.h"
#include "cli/cli.h"
#include "platform/codepage/codepage.h"
#include "textform/text_form.h"

namespace veskor::cli {
namespace {

// A text read whole into one block: a large one in huge pages, since the assembler reads every
// byte of it, and without the zero fill that a string's resize would write first.
class TextBlock {
 public:
  bool Grow(std::size_t capacity) {
    char* grown = static_cast<char*>(chunk::AllocateBlock(capacity));
    if (grown == nullptr) return false;
    if (size_ > 0) std::memcpy(grown, data_.get(), size_);
    data_.reset(grown);
    capacity_ = capacity;
    return true;
  }
  char* end() { return data_.get() + size_; }
  std::size_t room() const { return capacity_ - size_; }
  std::size_t capacity() const { return capacity_; }
  void Added(std::size_t count) { size_ += count; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  struct Free {
    void operator()(char* block) const { std::free(block); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The whole text of FILE ("-": standard input); nothing, with the reason, when it cannot be read.
std::optional<TextBlock> ReadText(const std::string& name, std::string& problem) {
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
  // Read straight into the block, which grows when the file was larger than it said.
  TextBlock text;
  std::size_t size = 1 << 16;
  if (name != "-") size = std::max<std::size_t>(size, static_cast<std::size_t>(std::filesystem::file_size(PathOf(name), error)) + 1);
  bool failed = !text.Grow(size);
  int code = ENOMEM;
  while (!failed) {
    if (text.room() == 0 && !text.Grow(text.capacity() * 2)) {
      failed = true;
      break;
    }
    const std::size_t n = std::fread(text.end(), 1, text.room(), file);
    text.Added(n);
    if (n == 0) {
      failed = std::ferror(file) != 0;
      code = errno;
      break;
    }
  }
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
  textform::DisassembleOptions settings;
  settings.codePage = platform::GetThreadAnsiCodePage();
  settings.naming = options.Naming();
  settings.rootLabel = kRootLabel;
  settings.opcodeMap = options.opcodeMap;
  return WriteOutput(options.output, [&](Output& out) {
    return textform::Disassemble(input->chunk, settings, [&](std::string_view piece) {
      out.Write(piece);
      return true;
    });
  });
}

int RunAsm(const Options& options) {
  const std::string& name = options.operands[0];
  std::string problem;
  auto text = ReadText(name, problem);
  if (!text) return ReportError(problem);
  textform::AssembleOptions settings;
  if (options.displayCodePage) settings.codePage = *options.displayCodePage;
  settings.opcodeMap = options.opcodeMap;
  chunk::Chunk chunk;
  const textform::AssembleResult result = textform::Assemble(text->view(), chunk, settings);
  text.reset();  // the text is not needed beside the chunk while it is written
  if (!result.ok()) {
    std::vector<std::string> report;
    for (const textform::AssemblyError& error : result.errors) {
      report.push_back(name + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message);
    }
    if (result.stopped) report.push_back(name + ": more errors follow; these are the first " + std::to_string(result.errors.size()));
    report.push_back("veskor-cli: " + name + ": nothing written: the text has " +
                     (result.errors.size() == 1 && !result.stopped ? std::string("an error") : std::string("errors")));
    WriteErrorLines(report);
    return kExitError;
  }
  const int saved = SaveOutput(chunk, options.operands[1]);
  chunk::ReleaseFunctionProto(&chunk.root);
  return saved;
}

}  // namespace veskor::cli
