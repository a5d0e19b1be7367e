// The text form of a whole chunk: every byte of it as lines a person can read and edit, and back.
// docs/text-form.md describes the lines; an unedited text assembles to the very bytes it was
// made from.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/function_names.h"
#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::textform {

struct DisassembleOptions {
  // The code page the strings are shown in; the text records it for the assembler.
  std::uint32_t codePage = 65001;
  // How the functions are named in the comments.
  analysis::Naming naming = analysis::Naming::DataFlow;
  // The label the comment of the main function shows.
  std::string rootLabel = "main";
  // The numbering the chunk's opcodes are in; a renumbered one is written as .opmap lines.
  instructions::OpcodeMap opcodeMap;
};

// Writes the text to `sink` in pieces of about a megabyte; stops at the first piece the sink
// refuses and returns whether all went.
bool Disassemble(const chunk::Chunk& chunk, const DisassembleOptions& options,
                 const std::function<bool(std::string_view)>& sink);
std::string DisassembleToString(const chunk::Chunk& chunk, const DisassembleOptions& options);

struct AssemblyError {
  std::uint32_t line = 0;    // from 1
  std::uint32_t column = 0;  // from 1, in bytes
  std::string message;       // "expected ..., found ..."
};

// The errors listed before the assembler gives up.
inline constexpr std::size_t kMaxAssemblyErrors = 25;

struct AssembleOptions {
  // Encode the strings in this code page instead of the one the text names (0: the text's).
  std::uint32_t codePage = 0;
  // The numbering to write the opcodes in when the text has no .opmap lines.
  instructions::OpcodeMap opcodeMap;
};

struct AssembleResult {
  std::vector<AssemblyError> errors;  // empty when the chunk was made
  bool stopped = false;               // more errors followed the last one listed
  std::uint32_t codePage = 65001;     // the code page the strings were encoded in
  instructions::OpcodeMap opcodeMap;  // the numbering the opcodes were written in
  bool ok() const { return errors.empty(); }
};

// Reads the text into `chunk`. On any error `chunk` is left empty and every error found (up to
// kMaxAssemblyErrors) is listed.
AssembleResult Assemble(std::string_view text, chunk::Chunk& chunk, const AssembleOptions& options = {});

}  // namespace veskor::textform
