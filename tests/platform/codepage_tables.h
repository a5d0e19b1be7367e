// What a code-page backend makes of one byte sequence, as a line "CODEPAGE BYTES TEXT BACK": TEXT
// the UTF-16 units in hex joined by dots or - when the bytes do not decode, BACK the bytes the text
// encodes to, or -.
#pragma once

#include <string>

#include "platform/codepage/codepage.h"

namespace veskor::test {


inline void AppendHex(std::string& out, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int digit = digits - 1; digit >= 0; --digit) out += kHex[(value >> (4 * digit)) & 0xF];
}

inline void TableLine(std::string& out, std::uint32_t codePage, const std::string& bytes) {
  out += std::to_string(codePage) + ' ';
  for (const char c : bytes) AppendHex(out, static_cast<unsigned char>(c), 2);
  out += ' ';
  const auto text = veskor::platform::BytesToText(bytes, codePage);
  if (!text) {
    out += "- -\n";
    return;
  }
  for (std::size_t i = 0; i < text->size(); ++i) {
    if (i > 0) out += '.';
    AppendHex(out, (*text)[i], 4);
  }
  out += ' ';
  const auto back = veskor::platform::TextToBytes(*text, codePage);
  if (!back) {
    out += "-\n";
    return;
  }
  for (const char c : *back) AppendHex(out, static_cast<unsigned char>(c), 2);
  out += '\n';
}


// Every byte from 0x80 up and every pair of bytes that starts with one, in order.
template <typename Visit>
void ForEachTableSequence(Visit visit) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    visit(std::string(1, static_cast<char>(lead)));
    for (int trail = 0x00; trail <= 0xFF; ++trail) visit(std::string{static_cast<char>(lead), static_cast<char>(trail)});
  }
}

}  // namespace veskor::test
