#include "views/code_texts.h"

#include "platform/codepage/codepage.h"
#include "instructions/editor_rules.h"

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

}  // namespace veskor::views
