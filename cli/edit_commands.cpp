// veskor-cli save, set and convert: a chunk written again, with single edits that follow the
// window's editors' rules, or in another layout. Nothing is written when anything is refused.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "chunk/convert_layout.h"
#include "chunk/number.h"
#include "cli/cli.h"
#include "instructions/opcodes.h"
#include "platform/codepage/codepage.h"
#include "textform/instruction_text.h"
#include "textform/operands.h"

namespace veskor::cli {
namespace {

// The lambda takes its character as unsigned char because std::tolower is undefined for negative
// values, which a plain char from a non-ASCII byte can be.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// Text typed for a string or a name: encoded in the display code page, with its terminating
// zero; nothing when the code page cannot hold it.
std::optional<std::string> StoredText(const std::string& utf8) {
  // Goes from UTF-8 to decoded text and from there to the display code page; a failure in either
  // step refuses the whole value. Empty input skips both steps and is stored as the single
  // terminating zero, while "ab" is stored as three bytes.
  std::string bytes;
  if (!utf8.empty()) {
    const auto text = platform::BytesToText(utf8, platform::CP_UTF8);
    if (!text) return std::nullopt;
    const auto encoded = platform::TextToBytes(*text, platform::GetThreadAnsiCodePage());
    if (!encoded) return std::nullopt;
    bytes = *encoded;
  }
  bytes.push_back('\0');
  return bytes;
}

// One edit applied to `proto`; a problem (an operand that does not fit) names the option.
std::optional<std::string> Apply(chunk::FunctionProto& proto, const chunk::ChunkHeader& header,
                                 const instructions::OpcodeMap& map, const EditRequest& edit) {
  // Both helpers begin with edit.option, which already holds the option and its index as typed,
  // such as "--constant 3", so a message shows which of several edits was refused.
  const auto outOfRange = [&](std::uint32_t count) {
    return edit.option + ": there is no " + std::to_string(edit.index) + " (the function has " + std::to_string(count) + ")";
  };
  const auto cannotHold = [&] {
    return edit.option + ": the code page " + std::to_string(platform::GetThreadAnsiCodePage()) + " cannot hold " +
           Quoted(edit.value);
  };
  switch (edit.kind) {
    case EditRequest::Kind::Constant: {
      // Constants count from 0, so with three of them 0 to 2 pass and 3 is refused.
      if (edit.index >= proto.constantTags.size()) return outOfRange(proto.constantCount);
      // The tag already in the chunk decides how the typed value is read: 12 becomes the text "12"
      // for a string constant and a number for a numeric one. An edit gives a constant a new value
      // of the type it has.
      switch (proto.constantTags[edit.index]) {
        case chunk::kTagString: {
          const auto bytes = StoredText(edit.value);
          if (!bytes) return cannotHold();
          proto.SetConstantString(edit.index, *bytes);
          return std::nullopt;
        }
        case chunk::kTagNumber: {
          if (header.sizeOfNumber != 4 && header.sizeOfNumber != 8) {
            return edit.option + ": numbers of " + std::to_string(header.sizeOfNumber) + " bytes cannot be edited";
          }
          const auto value = chunk::ParseNumberText(edit.value);
          if (!value) {
            return edit.option + ": a number is a number text such as 12, -0.5, 1e3, 0x10 or inf, not " + Quoted(edit.value);
          }
          const chunk::NumberBytes bytes = chunk::EncodeNumber(*value, header);
          // Catches a finite value that became infinite when it was narrowed: 1e39 is beyond the
          // largest 4-byte float, about 3.4e38. A typed inf is not finite to begin with and so
          // passes. When NumberValue gives nothing, the 0 keeps this test from refusing.
          if (std::isfinite(*value) && !std::isfinite(chunk::NumberValue(bytes, header).value_or(0))) {
            return edit.option + ": " + Quoted(edit.value) + " is too large for a number of 4 bytes";
          }
          proto.SetConstantNumber(edit.index, bytes);
          return std::nullopt;
        }
        case chunk::kTagBoolean: {
          // Case does not matter: TRUE and True are taken as true.
          const std::string value = Lower(edit.value);
          if (value != "true" && value != "false") return edit.option + ": a boolean is true or false, not " + Quoted(edit.value);
          proto.SetConstantBool(edit.index, value == "true" ? 1 : 0);
          return std::nullopt;
        }
        default:
          return edit.option + ": constant " + std::to_string(edit.index) + " is nil or of an unknown type and has no value to set";
      }
    }
    case EditRequest::Kind::Local: {
      // Locals and upvalue names follow the same steps as a string constant: range first, then
      // encoding, then the store, so a refused name changes nothing.
      if (edit.index >= proto.locals.size()) return outOfRange(proto.localCount);
      const auto bytes = StoredText(edit.value);
      if (!bytes) return cannotHold();
      proto.SetLocalName(edit.index, *bytes);
      return std::nullopt;
    }
    case EditRequest::Kind::Upvalue: {
      if (edit.index >= proto.upvalueNames.size()) return outOfRange(proto.upvalueNameCount);
      const auto bytes = StoredText(edit.value);
      if (!bytes) return cannotHold();
      proto.SetUpvalueName(edit.index, *bytes);
      return std::nullopt;
    }
    case EditRequest::Kind::Instruction: {
      // Rows count from 1, as list shows them.
      const std::size_t rows = proto.code.size();
      // Row 0 has to be refused here because the index is unsigned: taking 1 from it below would
      // wrap round to 4294967295.
      if (edit.index == 0 || edit.index > rows) {
        return edit.option + ": there is no row " + std::to_string(edit.index) + "; rows count from 1 and the function has " +
               std::to_string(rows) + (rows == 1 ? " row" : " rows");
      }
      const std::uint32_t pc = edit.index - 1;
      const textform::TypedInstruction typed = textform::ReadInstruction(edit.value, pc, map);
      if (!typed.word) return edit.option + ": " + typed.problem;
      // The check sees `proto` as the earlier edits of the same command left it, so the order of
      // the options can decide whether an instruction fits.
      const auto problems = textform::CheckInstruction(proto, pc, instructions::DecodeInstruction(*typed.word, map), map);
      if (!problems.empty()) {
        std::string text;
        for (const textform::InstructionProblem& problem : problems) {
          text += text.empty() ? "" : "; ";
          // A problem with the opcode itself belongs to no operand, so it gets no field name in
          // front. Several problems are joined with "; " into one message.
          if (problem.what != textform::InstructionProblem::What::Opcode) text += std::string(textform::FieldName(problem.operand.field)) + ": ";
          text += textform::ProblemText(problem);
        }
        return edit.option + ": " + text;
      }
      // Reached only when the word was read and no problem was found, so a refused row keeps its
      // old word.
      proto.code[pc] = *typed.word;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

// Nothing happens between loading and saving, but the checks of LoadInput still apply: an opcode
// map that does not fit stops the save.
int RunSave(const Options& options) {
  int status = 0;
  const auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  return SaveOutput(input->chunk, options.operands[1]);
}

int RunSet(const Options& options) {
  int status = 0;
  auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  const auto functions = analysis::ListFunctions(input->chunk.root, platform::GetThreadAnsiCodePage(), options.Naming(), options.opcodeMap);
  // The function number is read without a test because main's Check refuses set without -f.
  if (*options.function >= functions.size()) {
    return UsageError("-f " + std::to_string(*options.function) + ": there is no such function (the chunk has " +
                      std::to_string(functions.size()) + ")");
  }
  // The list hands out const pointers into the tree of `input`. That object is a non-const local,
  // so writing through the cast is allowed, and SaveOutput below then sees the edit.
  auto& proto = const_cast<chunk::FunctionProto&>(*functions[*options.function].proto);
  // Every edit is tried on a copy first: one refused edit writes nothing.
  chunk::FunctionProto edited = proto;
  // Edits run in the order of the command line, each on the result of the one before. When two
  // edits name the same place, the last one stands.
  for (const EditRequest& edit : options.edits) {
    if (const auto problem = Apply(edited, input->chunk.header, options.opcodeMap, edit)) return UsageError(*problem);
  }
  // Happens only after the last edit has passed; until then the loaded chunk is unchanged.
  proto = std::move(edited);
  return SaveOutput(input->chunk, options.operands[1]);
}

int RunConvert(const Options& options) {
  // The layout name is parsed before the input is loaded, so a misspelt one is reported without
  // reading the file. It is always set here because Check refuses convert without --layout.
  const auto layout = chunk::ParseLayoutName(*options.layout);
  if (!layout) return UsageError("--layout " + ShortForMessage(*options.layout) + ": use le32, le64, be32 or be64, optionally with ,int8 or ,number4");
  int status = 0;
  auto input = LoadInput(options.operands[0], options, status);
  if (!input) return status;
  // The conversion works on the loaded chunk in place. Returning here before SaveOutput keeps a
  // chunk that was refused partway from being written.
  if (const auto problem = chunk::ConvertLayout(input->chunk, *layout)) {
    return ReportError(options.operands[0] + ": " + *problem + "; nothing written");
  }
  return SaveOutput(input->chunk, options.operands[1]);
}

}  // namespace veskor::cli
