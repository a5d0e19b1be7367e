// The decompiler's entry: each function rebuilt (again, with what each contradiction showed,
// until it reads), then written.
#include "decompile/decompile.h"

#include "decompile/builder.h"
#include "decompile/printer.h"

namespace veskor::decompile {

bool BuildFunction(const chunk::FunctionProto& proto, const FunctionCode& code, FunctionAst& out,
                   const TopStatementSink& sink, const std::function<void(const FunctionAst&)>& ready) {
  if (code.Problem() != nullptr) {
    out.failure = code.Problem();
    return false;
  }
  if (proto.upvalueCount > 60) {
    out.failure = "more upvalues than Lua compiles";
    return false;
  }
  Facts facts;
  std::string named;  // why the build with the chunk's names failed
  for (unsigned attempt = 0; attempt < 400; ++attempt) {
    out = FunctionAst{};
    // A large function is first built to learn its facts, each statement dropped when done; then
    // built again with the same facts, each statement written as soon as it is done.
    FunctionBuilder builder(proto, code, facts, out, sink ? [](const FunctionAst&, StmtId) {} : TopStatementSink{});
    switch (builder.Build()) {
      case FunctionBuilder::Outcome::Built: {
        if (!sink) return true;
        if (ready) ready(out);
        out = FunctionAst{};
        Facts settled = facts;
        FunctionBuilder writer(proto, code, settled, out, sink);
        if (writer.Build() == FunctionBuilder::Outcome::Built) return true;
        if (out.failure.empty()) out.failure = "a second build did not read as the first";
        return false;
      }
      case FunctionBuilder::Outcome::Restart: continue;
      case FunctionBuilder::Outcome::Failed:
        // Names that do not fit the code: infer the locals instead.
        if (!facts.inferLocals && proto.localCount > 0) {
          named = out.failure;
          facts = Facts{};
          facts.inferLocals = true;
          continue;
        }
        if (!named.empty()) out.failure = named;
        return false;
    }
  }
  out.failure = "its locals could not be told from its temporaries";
  return false;
}

DecompileReport DecompileChunk(const chunk::Chunk& chunk, const DecompileOptions& options, const TextSink& sink) {
  Printer printer(chunk, options, sink);
  return printer.WriteChunk();
}

std::string DecompileToString(const chunk::Chunk& chunk, const DecompileOptions& options, DecompileReport* report) {
  std::string text;
  const DecompileReport made = DecompileChunk(chunk, options, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  if (report != nullptr) *report = made;
  return text;
}

}  // namespace veskor::decompile
