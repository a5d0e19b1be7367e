/*
 * Replaces control characters and malformed bytes in UTF-8 text with visible escapes, by finding
 * the next place that needs one, copying everything before it unchanged and writing the escape.
 * Both public escapers start with the same scan, so text with nothing to escape costs a single
 * pass. Utf8SequenceAt decides what counts as one well-formed character, for the scan and for the
 * writer alike, so the two agree on where each escape starts. No state is kept between calls.
 */
#include "platform/codepage/terminal_text.h"

#include <cstdint>
#include <cstring>

namespace veskor::platform {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool IsPlainAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Where the first character that needs an escape starts, or the text's size.
std::size_t FirstToEscape(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    // Eight plain ASCII bytes at a time: no byte below 0x20, none from 0x7F up.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      // Borrows and carries between bytes can only start at a byte that is itself a hit, so
      // testing the whole word for zero is exact, though the bits do not say which byte it was.
      const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;  // a byte < 0x20
      const std::uint64_t highOrDel = (word | (word + kOnes)) & kHigh;    // a byte >= 0x7F
      if ((below | highOrDel) != 0) break;
      i += 8;
    }
    if (i == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (IsPlainAscii(byte)) {
      ++i;
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(text, i, codePoint);
    // Length 0 is a malformed byte, and 1 is a control or DEL, since plain ASCII was passed above.
    if (length <= 1 || (codePoint >= 0x80 && codePoint <= 0x9F)) return i;
    i += length;
  }
  return text.size();
}

void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Appends text[i..] escaped, from a place that needs an escape on.
void AppendEscapedFrom(std::string& out, std::string_view text, std::size_t i) {
  while (i < text.size()) {
    const std::size_t plain = FirstToEscape(text, i);
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) return;
    const auto byte = static_cast<unsigned char>(text[i]);
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(text, i, codePoint);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (length == 2) {  // a C1 control
      out += "\\u{";
      out += kHex[codePoint >> 4];
      out += kHex[codePoint & 0xF];
      out += '}';
      i += 2;
      continue;
    } else {
      // One byte only, then the scan resumes behind it: E2 82 41 comes out as \xE2\x82A.
      AppendHexByte(out, byte);
    }
    ++i;
  }
}

}  // namespace

// The position must lie inside the text. codePoint is meaningful only when the result is not 0,
// because a failure may leave it half built.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i, char32_t& codePoint) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;  // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size() || at(1) < low || at(1) > high) return 0;
  codePoint = (codePoint << 6) | (at(1) & 0x3F);
  for (std::size_t k = 2; k < length; ++k) {
    if (at(k) < 0x80 || at(k) > 0xBF) return 0;
    codePoint = (codePoint << 6) | (at(k) & 0x3F);
  }
  return length;
}

void EscapeControls(std::string& text, std::size_t from) {
  const std::size_t first = FirstToEscape(text, from);
  if (first == text.size()) return;  // the usual case: nothing to escape
  // The tail is copied first, because the escapes are longer than what they replace and would
  // overwrite text not yet read.
  const std::string rest = text.substr(first);
  text.resize(first);
  AppendEscapedFrom(text, rest, 0);
}

void AppendEscapedControls(std::string& out, std::string_view text) {
  const std::size_t first = FirstToEscape(text, 0);
  out.append(text.data(), first);
  if (first < text.size()) AppendEscapedFrom(out, text, first);
}

}  // namespace veskor::platform
