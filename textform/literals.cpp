/*
 * Converts string and number constants between the bytes a chunk stores and the literals of the
 * text form. AppendStored writes a string, showing letters of the code page as UTF-8 where they
 * convert back to the same bytes and writing other bytes as \xNN; ReadStringLiteral undoes this,
 * with EncodeLetters turning the letters back into code page bytes. AppendNumber and
 * NumberFromBits do the same for numbers, through their bit pattern when no exact decimal text
 * exists. A StringCodec reuses its scratch buffers units_ and bytes_ between calls, so one object
 * must not serve two threads at once.
 */
#include "textform/literals.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "chunk/number.h"
#include "platform/codepage/terminal_text.h"

namespace veskor::textform {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::uint32_t kHz = 52936;

bool IsAscii(std::string_view bytes) {
  // Masking the top bit gives the same answer whether char is signed or not.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

void AppendAsciiEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      if (byte < 0x20 || byte == 0x7F) {
        AppendHexByte(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
  }
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    out += static_cast<char16_t>(codePoint);
  } else {
    // Splits a code point above the 16-bit range into a surrogate pair: U+1F600 leaves 0xF600,
    // whose top part 0x3D gives D83D and whose low ten bits 0x200 give DE00.
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
  }
}

// The code point of the UTF-16 units at `i` and how many units it takes (0 for a lone surrogate).
std::size_t CodePointAt(std::u16string_view units, std::size_t i, char32_t& codePoint) {
  const char16_t unit = units[i];
  if (unit < 0xD800 || unit > 0xDFFF) {
    codePoint = unit;
    return 1;
  }
  // A high surrogate counts only with a low one right after it. A low one on its own, or a high
  // one at the end of the text, falls through to 0.
  if (unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
    codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
    return 2;
  }
  return 0;
}

// A letter the text may show: not a control of either set and not ASCII (ASCII bytes are
// written as themselves), and a whole code point.
bool IsShownLetter(char32_t codePoint) { return codePoint >= 0xA0; }

// Lets ReadStringLiteral tell the word none from a longer word that merely begins with it, such as
// "nonesuch".
bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Expects a real code point up to 0x10FFFF; neither that limit nor surrogates are checked. U+00E9
// takes the two-byte branch and becomes C3 A9.
void AppendUtf8(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

StringCodec::StringCodec(std::uint32_t codePage) : codePage_(codePage) {
  if (codePage_ != platform::CP_UTF8) {
    converter_ = std::make_unique<platform::CodePageConverter>(codePage_);
    // A null converter_ stands for a code page that can't be converted. AppendLetters then writes
    // the bytes from 0x80 up as \xNN, and EncodeLetters refuses letters outside the quoted ASCII.
    if (!converter_->IsOpen()) converter_.reset();
  }
}

void StringCodec::AppendStored(std::string& out, std::string_view stored) {
  // Lua 5.1 stores a string with its closing NUL, so no bytes at all means there is no string. An
  // empty string is a single NUL and is written as "".
  if (stored.empty()) {
    out += "none";
    return;
  }
  // The closing NUL is implied by plain quotes and left out; raw marks bytes that lack it. Only
  // the last NUL is dropped, so one inside the string still appears as \x00.
  const bool terminated = stored.back() == '\0';
  out += terminated ? "\"" : "raw\"";
  AppendEscaped(out, terminated ? stored.substr(0, stored.size() - 1) : stored);
  out += '"';
}

void StringCodec::AppendEscaped(std::string& out, std::string_view bytes) {
  if (IsAscii(bytes)) {
    // The usual case: plain text with nothing to escape goes out in one piece.
    const auto plain = [](char c) { return c >= 0x20 && c != 0x7F && c != '"' && c != '\\'; };
    if (std::all_of(bytes.begin(), bytes.end(), plain)) {
      out += bytes;
      return;
    }
    for (const char c : bytes) AppendAsciiEscaped(out, static_cast<unsigned char>(c));
    return;
  }
  AppendLetters(out, bytes);
}

void StringCodec::AppendLetters(std::string& out, std::string_view bytes) {
  if (codePage_ == platform::CP_UTF8) {
    for (std::size_t i = 0; i < bytes.size();) {
      char32_t codePoint = 0;
      const std::size_t length = platform::Utf8SequenceAt(bytes, i, codePoint);
      if (length == 1) {
        // A length of 1 is an ASCII byte, which may still need an escape.
        AppendAsciiEscaped(out, static_cast<unsigned char>(bytes[i]));
      } else if (length > 1 && IsShownLetter(codePoint)) {
        out.append(bytes.substr(i, length));
      } else {
        // Covers both bytes that are not UTF-8 and code points that may not be shown. One byte is
        // written and the scan resumes at the next, so U+0085 comes out as \xC2\x85.
        AppendHexByte(out, static_cast<unsigned char>(bytes[i]));
        i += 1;
        continue;
      }
      i += length;
    }
    return;
  }
  if (converter_ == nullptr || codePage_ == kHz) {
    // No table, or a code page whose text is ASCII: every byte from 0x80 up is a byte.
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80) {
        AppendHexByte(out, byte);
      } else {
        AppendAsciiEscaped(out, byte);
      }
    }
    return;
  }
  // The whole string at once: it decodes and encodes back to the same bytes, so each letter does
  // too (the code pages here map character by character).
  units_.resize(bytes.size() * 2 + 4);
  const std::size_t count = converter_->ToUnicode(bytes.data(), bytes.size(), units_.data(), units_.size());
  bool whole = count > 0;
  if (whole) {
    bytes_.resize(bytes.size() + 8);
    const std::size_t back = converter_->FromUnicode(units_.data(), count, bytes_.data(), bytes_.size());
    // Converting there and back must give the very same bytes. Where two byte sequences stand for
    // one letter, showing the letter would lose which of them was stored.
    whole = back == bytes.size() && std::memcmp(bytes_.data(), bytes.data(), back) == 0;
  }
  if (whole) {
    // Written straight into `out`, and taken back if a letter may not be shown.
    const std::size_t before = out.size();
    const std::u16string_view units(units_.data(), count);
    for (std::size_t i = 0; i < units.size() && whole;) {
      // A run of plain ASCII in one piece.
      std::size_t end = i;
      while (end < units.size() && units[end] >= 0x20 && units[end] < 0x7F && units[end] != '"' && units[end] != '\\') ++end;
      if (end > i) {
        const std::size_t at = out.size();
        out.resize(at + (end - i));
        for (std::size_t k = i; k < end; ++k) out[at + k - i] = static_cast<char>(units[k]);
        i = end;
        continue;
      }
      char32_t codePoint = 0;
      const std::size_t length = CodePointAt(units, i, codePoint);
      // A lone surrogate or a control from 0x80 to 0x9F ends the attempt. Whatever this turn still
      // appends is cut off again below.
      if (length == 0 || (codePoint >= 0x80 && !IsShownLetter(codePoint))) whole = false;
      if (codePoint < 0x80) {
        AppendAsciiEscaped(out, static_cast<unsigned char>(codePoint));
      } else {
        AppendUtf8(out, codePoint);
      }
      // CodePointAt returns 0 for a lone surrogate, so at least one unit is stepped over.
      i += std::max<std::size_t>(length, 1);
    }
    if (whole) return;
    out.resize(before);
  }
  // One bad byte is enough to fail the whole-string attempt; going character by character keeps
  // the remaining letters readable and escapes only what doesn't convert.
  AppendCharacterByCharacter(out, bytes);
}

// Needs an open converter_, which AppendLetters has made sure of before calling.
void StringCodec::AppendCharacterByCharacter(std::string& out, std::string_view bytes) {
  char16_t units[8];
  char back[8];
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      AppendAsciiEscaped(out, byte);
      ++i;
      continue;
    }
    std::size_t taken = 0;
    // Tries 1 to 4 bytes and settles on the shortest length that converts at all. That one must be
    // a single shown letter that encodes back to the same bytes; if not, longer lengths aren't
    // tried and the first byte is escaped.
    for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
      const std::size_t count = converter_->ToUnicode(bytes.data() + i, length, units, 8);
      if (count == 0) continue;
      char32_t codePoint = 0;
      if (CodePointAt({units, count}, 0, codePoint) == count && IsShownLetter(codePoint) &&
          converter_->FromUnicode(units, count, back, sizeof back) == length &&
          std::memcmp(back, bytes.data() + i, length) == 0) {
        AppendUtf8(out, codePoint);
        taken = length;
      }
      break;
    }
    if (taken == 0) {
      AppendHexByte(out, byte);
      // Just one byte is given up, so a letter that starts at the next byte is still found.
      taken = 1;
    }
    i += taken;
  }
}

bool StringCodec::EncodeLetters(std::string_view utf8, std::string& out, std::string& problem) {
  units_.clear();
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t codePoint = 0;
    const std::size_t length = platform::Utf8SequenceAt(utf8, i, codePoint);
    // This check runs for the UTF-8 code page too, so malformed input is refused there rather than
    // copied through.
    if (length == 0) {
      problem = "bytes that are not UTF-8";
      return false;
    }
    AppendUtf16(units_, codePoint);
    i += length;
  }
  if (codePage_ == platform::CP_UTF8) {
    out += utf8;
    return true;
  }
  if (converter_ != nullptr) {
    bytes_.resize(units_.size() * 4 + 8);
    // A count of 0 is taken as failure, so the text must not be empty. ReadStringLiteral calls
    // this with at least one byte. `out` is appended to only on success.
    const std::size_t count = converter_->FromUnicode(units_.data(), units_.size(), bytes_.data(), bytes_.size());
    if (count > 0) {
      out.append(bytes_.data(), count);
      return true;
    }
  }
  // Name the first letter without a form.
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t codePoint = 0;
    const std::size_t length = platform::Utf8SequenceAt(utf8, i, codePoint);
    std::u16string one;
    AppendUtf16(one, codePoint);
    char bytes[16];
    // Converts the letters one at a time just to find which one to blame, so this cost is paid
    // only after the whole text has failed.
    if (converter_ == nullptr || converter_->FromUnicode(one.data(), one.size(), bytes, sizeof bytes) == 0) {
      problem = "\"" + std::string(utf8.substr(i, length)) + "\", which code page " + std::to_string(codePage_) +
                " has no form for";
      return false;
    }
    i += length;
  }
  // Reached when each letter converts alone although the whole text did not, so no single letter
  // can be named.
  problem = "letters that code page " + std::to_string(codePage_) + " has no form for";
  return false;
}

// `position` must not lie past the end of the line, or substr throws. On success `end` is the
// index just after the literal; on failure problemAt is where the trouble was found.
StringLiteral ReadStringLiteral(std::string_view line, std::size_t position, StringCodec& codec) {
  StringLiteral literal;
  const auto fail = [&](std::size_t at, std::string problem) {
    literal.problem = std::move(problem);
    literal.problemAt = at;
    return literal;
  };
  std::size_t i = position;
  if (line.substr(i, 4) == "none" && (i + 4 == line.size() || !IsIdentifierByte(line[i + 4]))) {
    literal.none = true;
    literal.end = i + 4;
    return literal;
  }
  if (line.substr(i, 4) == "raw\"") {
    literal.raw = true;
    // Steps over the three letters and stops on the quote, so both spellings share the check
    // below.
    i += 3;
  }
  if (i >= line.size() || line[i] != '"') return fail(i, "expected a string in double quotes, raw\"...\" or none");
  ++i;
  while (true) {
    if (i >= line.size()) return fail(i, "expected the closing \" of the string before the end of the line");
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == '"') {
      literal.end = i + 1;
      return literal;
    }
    if (byte == '\\') {
      if (i + 1 >= line.size()) return fail(i, "expected an escape after \\");
      const char kind = line[i + 1];
      switch (kind) {
        case '"': literal.bytes += '"'; break;
        case '\\': literal.bytes += '\\'; break;
        case 'n': literal.bytes += '\n'; break;
        case 'r': literal.bytes += '\r'; break;
        case 't': literal.bytes += '\t'; break;
        case 'x': {
          // Digits past the end of the line count as bad ones. \x4A is 4 * 16 + 10 = 74, added as
          // a byte as it stands, without passing through the code page.
          const int high = i + 2 < line.size() ? HexDigit(line[i + 2]) : -1;
          const int low = i + 3 < line.size() ? HexDigit(line[i + 3]) : -1;
          if (high < 0 || low < 0) return fail(i, "expected two hex digits after \\x");
          literal.bytes += static_cast<char>(high * 16 + low);
          i += 4;
          continue;
        }
        default:
          return fail(i, std::string("expected one of \\\" \\\\ \\n \\r \\t \\xNN, found \\") +
                             (static_cast<unsigned char>(kind) < 0x80 ? std::string(1, kind) : "(a letter)"));
      }
      i += 2;
      continue;
    }
    if (byte < 0x80) {
      // A raw tab is the one control byte below 0x20 that is let through, though the writer itself
      // escapes tabs as \t.
      if (byte < 0x20 && byte != '\t') return fail(i, "expected a control byte written as \\xNN, found it raw");
      literal.bytes += static_cast<char>(byte);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0x80) != 0) ++end;
    std::string problem;
    // The whole run of bytes from 0x80 up goes to the codec together, so no UTF-8 sequence is cut
    // in two. A problem is reported at the start of the run.
    if (!codec.EncodeLetters(line.substr(i, end - i), literal.bytes, problem)) return fail(i, "found " + problem);
    i = end;
  }
}

void AppendNumber(std::string& out, const chunk::NumberBytes& bytes, const chunk::ChunkHeader& header) {
  char text[40];
  // A length of 0 means there is no exact text for this number, and the bits are written instead.
  if (const std::size_t length = chunk::FormatExactNumber(bytes, header, text, sizeof text)) {
    out.append(text, length);
    return;
  }
  const std::size_t width = header.sizeOfNumber == 4 ? 4 : 8;
  const bool bigEndian = chunk::LayoutOf(header).bigEndian;
  std::uint64_t bits = 0;
  for (std::size_t b = 0; b < width; ++b) {
    const std::uint64_t byte = bytes[b];
    // Puts the bytes in order of weight: in a little-endian 8-byte number the byte at index 7 is
    // shifted by 56, in a big-endian one the byte at index 0 is.
    bits |= byte << (8 * (bigEndian ? width - 1 - b : b));
  }
  out += "bits 0x";
  // Leading zeros are kept, giving 8 digits for a 4-byte number and 16 otherwise. The test comes
  // before the decrement, so the unsigned counter ends the loop after digit 0.
  for (std::size_t digit = 2 * width; digit-- > 0;) out += kHex[(bits >> (4 * digit)) & 0xF];
}

chunk::NumberBytes NumberFromBits(std::uint64_t bits, const chunk::ChunkHeader& header) {
  chunk::NumberBytes bytes{};
  const std::size_t width = header.sizeOfNumber == 4 ? 4 : 8;
  const bool bigEndian = chunk::LayoutOf(header).bigEndian;
  for (std::size_t b = 0; b < width; ++b) {
    // The reverse of the loop in AppendNumber. With a width of 4 the upper half of `bits` is
    // dropped and the remaining bytes stay zero.
    bytes[b] = static_cast<std::uint8_t>(bits >> (8 * (bigEndian ? width - 1 - b : b)));
  }
  return bytes;
}

}  // namespace veskor::textform
