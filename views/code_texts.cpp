/*
 * Gives the code page and the instruction editor their texts, and turns typed text back into
 * numbers. Each function works from its arguments alone and keeps no state. Formatting and parsing
 * of instructions are left to the instructions module, with typed text passed through Utf16Text
 * first, and the refusal messages come from string resources.
 */
#include "views/code_texts.h"

#include <cstdio>

#include "instructions/editor_rules.h"
#include "platform/codepage/codepage.h"
#include "res/resources.h"
#include "views/data_texts.h"

namespace veskor::views {

std::string PositionText(std::uint32_t row) {
  char text[16];
  // Four digits are a minimum: row 7 gives "[0007]" and row 12345 gives "[12345]". Ten digits with
  // brackets and terminator need 13 bytes, so every row fits.
  std::snprintf(text, sizeof text, "[%04u]", static_cast<unsigned>(row));
  return text;
}

std::string CodeText(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(word));
  return text;
}

std::string InstructionText(const instructions::DecodedInstruction& instruction) {
  return instructions::FormatInstruction(instruction);
}

std::string CommentText(const std::string& comment) {
  std::string text;
  // The clear drops whatever a failed conversion may have appended, so a caller gets the whole
  // comment or nothing.
  if (!comment.empty() && !platform::AppendBytesAsUtf8(text, comment, platform::CP_THREAD_ACP)) text.clear();
  return text;
}

std::uint32_t ReadHexCode(std::string_view text) { return instructions::ReadHexCode(Utf16Text(text)); }

std::int32_t ReadOperand(std::string_view text) { return instructions::ReadOperand(Utf16Text(text)); }

std::string InstructionProblemText(const textform::InstructionProblem& problem) {
  using What = textform::InstructionProblem::What;
  if (problem.what == What::Opcode) return res::FormatString(res::IDS_OPERAND_OPCODE, {std::to_string(problem.value)});
  // A kind not named here falls through to the jump text.
  const int id = problem.what == What::Register   ? res::IDS_OPERAND_REGISTER
                 : problem.what == What::Constant ? res::IDS_OPERAND_CONSTANT
                 : problem.what == What::Upvalue  ? res::IDS_OPERAND_UPVALUE
                 : problem.what == What::Child    ? res::IDS_OPERAND_CHILD
                                                  : res::IDS_OPERAND_JUMP;
  return res::FormatString(id, {textform::FieldName(problem.operand.field), std::to_string(problem.value),
                               std::to_string(problem.limit)});
}

}  // namespace veskor::views
