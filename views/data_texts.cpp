#include "views/data_texts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "chunk/number.h"
#include "platform/codepage/codepage.h"

namespace veskor::views {
QString ConstantTypeText(std::uint8_t tag) {
  switch (tag) {
    case chunk::kTagNil:
      return QStringLiteral("LUA_TNIL");
    case chunk::kTagBoolean:
      return QStringLiteral("LUA_TBOOLEAN");
    case chunk::kTagNumber:
      return QStringLiteral("LUA_TNUMBER");
    case chunk::kTagString:
      return QStringLiteral("LUA_TSTRING");
    default:
      return {};
  }
}

bool HasNumberText(const chunk::ChunkHeader& header) {
  return header.sizeOfNumber == 4 || header.sizeOfNumber == 8;
}

QString NumberText(const chunk::NumberBytes& number, const chunk::ChunkHeader& header) {
  char text[40];
  const std::size_t length = chunk::FormatNumberConstant(number, header, text, sizeof text);
  if (length == 0) {
    QString hex;
    for (std::size_t i = 0; i < std::min<std::size_t>(header.sizeOfNumber, chunk::kMaxNumberSize); ++i) {
      if (i > 0) hex += u' ';
      hex += QStringLiteral("%1").arg(number[i], 2, 16, QChar(u'0')).toUpper();
    }
    return hex;
  }
  return QString::fromLatin1(text, static_cast<qsizetype>(length));
}

QString BooleanText(std::uint8_t value) { return value == 1 ? QStringLiteral("True") : QStringLiteral("False"); }

QString StoredText(std::string_view held) {
  held = held.substr(0, held.find('\0'));
  if (held.empty()) return {};
  const auto text = platform::BytesToText(held, platform::CP_THREAD_ACP);
  return text ? QString::fromStdU16String(*text) : QString();
}

std::optional<chunk::NumberBytes> ReadNumberText(const QString& text, const chunk::ChunkHeader& header,
                                                 std::string* problem) {
  const QByteArray bytes = text.toUtf8();
  return chunk::ParseNumberText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), header,
                                chunk::NumberTextRule::Lenient, problem);
}

std::optional<chunk::ByteString> StoredBytes(const QString& text) {
  chunk::ByteString bytes;
  if (!text.isEmpty()) {
    const auto encoded = platform::TextToBytes(text.toStdU16String(), platform::CP_THREAD_ACP);
    if (!encoded) return std::nullopt;
    bytes = *encoded;
  }
  bytes.push_back('\0');
  return bytes;
}

}  // namespace veskor::views
