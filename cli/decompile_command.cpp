// veskor-cli decompile: the chunk (or one function and its children) as Lua 5.1 source that
// compiles back to the same code.
#include <iostream>

#include "cli/cli.h"
#include "decompile/decompile.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {

int RunDecompile(const Options& options) {
  int status = 0;
  const auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  Output out(options.output);
  if (!out.ok()) return ReportError(out.problem());
  decompile::DecompileOptions settings;
  settings.strings = options.utf8 ? decompile::StringForm::Utf8 : decompile::StringForm::ChunkBytes;
  settings.codePage = platform::GetThreadAnsiCodePage();
  settings.function = options.function;
  const decompile::DecompileReport report = decompile::DecompileChunk(input->chunk, settings, [&](std::string_view piece) {
    out.Write(piece);
    return true;
  });
  if (!report.found) return ReportError(input->name + ": there is no function " + std::to_string(*options.function));
  if (!out.Finish()) return ReportError(out.problem());
  if (report.failed > 0) {
    std::cerr << "veskor-cli: " << input->name << ": " << report.failed << " of " << report.functions
              << " functions could not be decompiled; each is written as a comment and a call that errors\n";
  }
  return 0;
}

}  // namespace veskor::cli
