// The comment of each instruction: the constant a LOADK loads, the name a GETGLOBAL reads, the
// key of a table access, the row a jump lands on, the two sides of a comparison. Comments are
// bytes of the chunk's own code page; rows count from 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::instructions {

// Newline, tab and backslash become \n, \t and \\; the text ends at the first zero byte.
std::string EscapeText(const char* bytes, std::size_t length);

// The text of constant k: "nil", "True"/"False", the number as "%g" (empty for a width other
// than 4 or 8), or the escaped string without quotes. None for an index not below constantCount
// or a tag without text.
std::optional<std::string> ConstantText(const chunk::FunctionProto& proto, std::uint32_t k,
                                        const chunk::ChunkHeader& header);

// How a comment names a row: "[12]" as the code page numbers its rows, or "L12" as the text
// form names the label there.
enum class RowStyle : std::uint8_t { Bracket, Label };

// Reuses its buffers from one instruction to the next.
class Annotator {
 public:
  Annotator(const chunk::FunctionProto& proto, const chunk::ChunkHeader& header, const OpcodeMap& map,
            RowStyle style = RowStyle::Bracket)
      : proto_(proto), header_(header), map_(map), style_(style) {}

  // Writes the comment of the instruction at index pc into `out` (replacing what it held);
  // false, with `out` empty, when the instruction has none.
  bool Annotate(const DecodedInstruction& instruction, std::uint32_t pc, std::string& out);

 private:
  struct Operand {
    bool present = false;
    bool isString = false;
  };
  Operand OperandText(std::int32_t value, std::string& text);
  bool AppendConstant(std::uint32_t k, std::string& out);
  void Compare(const DecodedInstruction& instruction, std::uint32_t pc, const char* relation,
               std::string& out);
  void AppendRow(std::string& out, long long row) const;
  // Whether the word at pc is the block number of a SETLIST with C = 0 just before it.
  bool IsSetListBlockNumber(std::uint32_t pc);

  const chunk::FunctionProto& proto_;
  const chunk::ChunkHeader& header_;
  const OpcodeMap& map_;
  RowStyle style_;
  std::string left_;
  std::string right_;
  // The "%g" texts of the numbers used last, by constant index modulo the size: a constant used
  // by many instructions is formatted once, and a chunk of many constants costs no more memory.
  struct CachedNumber {
    std::uint32_t k = UINT32_MAX;
    std::uint8_t length = 0;
    char text[27];  // its first `length` bytes; set when k is
  };
  std::array<CachedNumber, 16> numberTexts_;
  bool blockNumbersFound_ = false;
  std::vector<bool> blockNumbers_;  // by pc; empty when the function has none
};

// The row (counting from 1) that the instruction's comment names: a jump's or loop's target,
// the row after a comparison's jump, the row a LOADBOOL with C skips to. Nothing for other
// instructions.
std::optional<long long> CommentTargetRow(const DecodedInstruction& instruction, std::uint32_t pc);

std::optional<std::string> AnnotateInstruction(const chunk::FunctionProto& proto,
                                               const DecodedInstruction& instruction,
                                               const chunk::ChunkHeader& header, std::uint32_t pc,
                                               const OpcodeMap& map);

// Every instruction of the prototype decoded under `map`, in order, each with its comment.
std::vector<DecodedInstruction> DecodeFunctionCode(const chunk::FunctionProto& proto,
                                                   const chunk::ChunkHeader& header, const OpcodeMap& map);

}  // namespace veskor::instructions
