#include "views/code_texts.h"

#include "instructions/editor_rules.h"
#include "platform/codepage/codepage.h"
#include "res/resources.h"

namespace veskor::views {

QString PositionText(std::uint32_t row) {
  return u'[' + QStringLiteral("%1").arg(row, 4, 10, QChar(u'0')) + u']';
}

QString CodeText(std::uint32_t word) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(word, 8, 16, QChar(u'0')).toUpper();
}

QString InstructionText(const instructions::DecodedInstruction& instruction) {
  return QString::fromLatin1(instructions::FormatInstruction(instruction));
}

QString CommentText(const std::string& comment) {
  if (comment.empty()) return {};
  const auto text = platform::BytesToText(comment, platform::CP_THREAD_ACP);
  return text ? QString::fromStdU16String(*text) : QString();
}

std::uint32_t ReadHexCode(const QString& text) { return instructions::ReadHexCode(text.toStdU16String()); }

std::int32_t ReadOperand(const QString& text) { return instructions::ReadOperand(text.toStdU16String()); }

QString InstructionProblemText(const textform::InstructionProblem& problem) {
  using What = textform::InstructionProblem::What;
  if (problem.what == What::Opcode) return res::StringResource(res::IDS_OPERAND_OPCODE).arg(problem.value);
  const int id = problem.what == What::Register   ? res::IDS_OPERAND_REGISTER
                 : problem.what == What::Constant ? res::IDS_OPERAND_CONSTANT
                 : problem.what == What::Upvalue  ? res::IDS_OPERAND_UPVALUE
                 : problem.what == What::Child    ? res::IDS_OPERAND_CHILD
                                                  : res::IDS_OPERAND_JUMP;
  return res::StringResource(id)
      .arg(QString::fromLatin1(textform::FieldName(problem.operand.field)))
      .arg(problem.value)
      .arg(problem.limit);
}

}  // namespace veskor::views
