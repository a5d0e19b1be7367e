// Number and string literals that read back exactly.
#include "decompile/literals.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "chunk/number.h"
#include "platform/codepage/codepage.h"

namespace veskor::decompile {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A byte the lexer does not take as it stands in a string: the quote, the escape character,
// a newline and the other control bytes.
void AppendEscapedByte(std::string& out, unsigned char byte, bool digitFollows) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    default: break;
  }
  char text[8];
  // Three digits where a digit follows, which the lexer would read as part of the escape.
  const int length = digitFollows ? std::snprintf(text, sizeof text, "\\%03u", byte)
                                  : std::snprintf(text, sizeof text, "\\%u", byte);
  out.append(text, static_cast<std::size_t>(length));
}

bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\'; }

// `digitFollows`: the text written after these bytes starts with a digit.
void AppendBytes(std::string& out, std::string_view bytes, bool digitFollows = false) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (NeedsEscape(byte)) {
      AppendEscapedByte(out, byte, i + 1 < bytes.size() ? IsDigit(bytes[i + 1]) : digitFollows);
    } else {
      out += static_cast<char>(byte);
    }
  }
}

// Decoded characters as UTF-8 with the lexer's escapes; bytes that form no character as \ddd.
void AppendDecoded(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  if (const auto text = platform::BytesToText(bytes, codePage)) {
    AppendBytes(out, platform::TextToUtf8(*text));
    return;
  }
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : platform::CharacterLengthAt(codePage, bytes, i);
    const auto text = length > 0 ? platform::BytesToText(bytes.substr(i, length), codePage) : std::nullopt;
    if (text) {
      // A character written alone still has what follows it: a control character before a digit.
      AppendBytes(out, platform::TextToUtf8(*text), i + length < bytes.size() && IsDigit(bytes[i + length]));
      i += length;
    } else {
      AppendEscapedByte(out, static_cast<unsigned char>(bytes[i]), i + 1 < bytes.size() && IsDigit(bytes[i + 1]));
      ++i;
    }
  }
}

}  // namespace

NumberLiteral AppendNumberLiteral(std::string& out, const chunk::NumberBytes& number,
                                  const chunk::ChunkHeader& header) {
  const std::optional<chunk::Number> decoded = chunk::DecodeNumber(number, header);
  if (decoded && decoded->integral()) {
    // An integer chunk's numbers are written with all their digits; the sign stands apart, as
    // the compiler folds a minus into the constant.
    const std::int64_t integer = decoded->integer;
    const std::uint64_t magnitude = integer < 0 ? 0 - static_cast<std::uint64_t>(integer) : static_cast<std::uint64_t>(integer);
    if (integer < 0) out += '-';
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, magnitude);
    out.append(text, static_cast<std::size_t>(result.ptr - text));
    return integer < 0 ? NumberLiteral::Negative : NumberLiteral::Plain;
  }
  const double value = decoded ? decoded->real : 0.0;
  if (std::isnan(value)) {
    // The compiler never folds to NaN, and a NaN cannot key the constant table: no source makes it.
    out += "(0/0) --[[ NaN: no literal compiles to it ]]";
    return NumberLiteral::NaN;
  }
  const bool negative = std::signbit(value);
  if (negative) out += '-';
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    out += "1e999";
  } else {
    char text[40];
    // The shortest digits that read back to the same bits, in the width the chunk holds.
    char* end = std::to_chars(text, text + sizeof text, magnitude).ptr;
    if (header.sizeOfNumber == 4) {
      // The compiler reads a numeral into a double and rounds that to 4 bytes, and a float's own
      // shortest digits can round twice onto its neighbour (7.038531e-26): the double's digits
      // of the same value are kept where they would.
      const float single = static_cast<float>(magnitude);
      char shortest[40];
      char* const shortestEnd = std::to_chars(shortest, shortest + sizeof shortest, single).ptr;
      double read = 0;
      std::from_chars(shortest, shortestEnd, read);
      if (static_cast<float>(read) == single) end = std::copy(shortest, shortestEnd, text);
    }
    out.append(text, static_cast<std::size_t>(end - text));
  }
  return negative ? NumberLiteral::Negative : NumberLiteral::Plain;
}

void AppendStringLiteral(std::string& out, std::string_view bytes, StringForm form, std::uint32_t codePage) {
  out += '"';
  if (form == StringForm::Utf8) {
    AppendDecoded(out, bytes, codePage);
  } else {
    AppendBytes(out, bytes);
  }
  out += '"';
}

bool IsKeyword(std::string_view name) {
  // Keywords are two to eight lower-case letters.
  if (name.size() < 2 || name.size() > 8 || name[0] < 'a' || name[0] > 'w' || IsDigit(name.back())) return false;
  static constexpr std::string_view kKeywords[] = {
      "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in",
      "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};
  for (const std::string_view keyword : kKeywords) {
    if (name == keyword) return true;
  }
  return false;
}

bool IsName(std::string_view text) {
  if (text.empty() || IsDigit(text[0])) return false;
  for (const char c : text) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !IsDigit(c)) return false;
  }
  return !IsKeyword(text);
}

}  // namespace veskor::decompile
