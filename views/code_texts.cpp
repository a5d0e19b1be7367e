#include "views/code_texts.h"

#include "platform/codepage/codepage.h"
#include "platform/ui/controls.h"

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

std::uint32_t ReadHexCode(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  const auto hexDigit = [&text](qsizetype at) -> int {
    if (at >= text.size()) return -1;
    const char16_t c = text[at].unicode();
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
      hexDigit(i + 2) >= 0) {
    i += 2;
  }
  std::uint64_t value = 0;
  bool any = false;
  for (int digit = hexDigit(i); digit >= 0; digit = hexDigit(++i)) {
    any = true;
    value = value * 16 + static_cast<unsigned>(digit);
    if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  if (!any) return 0;
  const auto result = static_cast<std::uint32_t>(value);
  return negative ? static_cast<std::uint32_t>(0u - result) : result;
}

std::int32_t ReadOperand(const QString& text) {
  return static_cast<std::int32_t>(ui::ParseDialogInt(text, true).value_or(0));
}

}  // namespace veskor::views
