// veskor-cli decompile: the chunk (or one function and its children) as Lua 5.1 source that
// compiles back to the same code.

#include "cli/cli.h"
#include "decompile/decompile.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

// Counts the function itself and all its descendants, so the result is one past the highest
// function number: a root with two children, one of which has a child of its own, gives 4, and -f
// may then be 0 to 3.
std::size_t CountFunctions(const chunk::FunctionProto& proto) {
  std::size_t count = 1;
  for (std::uint32_t i = 0; i < proto.childCount; ++i) count += CountFunctions(proto.children[i]);
  return count;
}

}  // namespace

int RunDecompile(const Options& options) {
  int status = 0;
  const auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  // Refused before WriteOutput is called, so a wrong number never touches the output.
  if (options.function && *options.function >= CountFunctions(input->chunk.root)) {
    return ReportError(input->name + ": there is no function " + std::to_string(*options.function));
  }
  decompile::DecompileOptions settings;
  settings.strings = options.utf8 ? decompile::StringForm::Utf8 : decompile::StringForm::ChunkBytes;
  settings.codePage = platform::GetThreadAnsiCodePage();
  settings.function = options.function;
  settings.opcodeMap = options.opcodeMap;
  // Declared outside the callback because it is filled while WriteOutput runs and read after it
  // returns.
  decompile::DecompileReport report;
  status = WriteOutput(options.output, [&](Output& out) {
    report = decompile::DecompileChunk(input->chunk, settings, [&](std::string_view piece) {
      out.Write(piece);
      return true;
    });
    return true;
  });
  // Functions that failed leave the status at 0: they are only counted on stderr. A failed write
  // skips this line and returns its own status.
  if (status == 0 && report.failed > 0) {
    WriteErrorLines({"veskor-cli: " + input->name + ": " + std::to_string(report.failed) + " of " +
                     std::to_string(report.functions) +
                     " functions could not be decompiled; each is written as a comment and a call that errors"});
  }
  return status;
}

}  // namespace veskor::cli
