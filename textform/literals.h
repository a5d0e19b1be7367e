// The literals of the text form: strings exactly as the chunk stores them, and numbers that read
// back bit for bit.
//
// A string is written "text" when its stored bytes end in the terminating zero (the zero is not
// written), raw"bytes" when they do not, and none when nothing is stored (a length of 0). Inside
// the quotes \" \\ \n \r \t and \xNN stand for one byte each; bytes from 0x80 up appear as
// letters where they decode in the code page and encode back to the same bytes, else as \xNN.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "chunk/model.h"
#include "platform/codepage/codepage.h"

namespace veskor::textform {

// Writes and reads the letters of one code page; keeps its converter open between strings.
class StringCodec {
 public:
  explicit StringCodec(std::uint32_t codePage);
  std::uint32_t CodePage() const { return codePage_; }

  // The stored bytes as none, "text" or raw"bytes".
  void AppendStored(std::string& out, std::string_view stored);
  // The bytes between quotes, escaped (without the quotes).
  void AppendEscaped(std::string& out, std::string_view bytes);

  // UTF-8 letters of the text as bytes of the code page; false when one has no form there
  // (`problem` names it).
  bool EncodeLetters(std::string_view utf8, std::string& out, std::string& problem);

 private:
  void AppendLetters(std::string& out, std::string_view bytes);
  void AppendCharacterByCharacter(std::string& out, std::string_view bytes);

  std::uint32_t codePage_;
  std::unique_ptr<platform::CodePageConverter> converter_;  // none for UTF-8 and HZ
  std::u16string units_;
  std::string bytes_;
};

// What ReadStringLiteral made of the text at a position.
struct StringLiteral {
  bool none = false;         // the word none: nothing stored
  bool raw = false;          // raw"...": the bytes are stored as they stand
  std::string bytes;         // without the terminating zero of a "text" literal
  std::size_t end = 0;       // the position after the literal
  std::string problem;       // set when the literal does not read
  std::size_t problemAt = 0; // the position the problem names

  // The stored bytes: a "text" literal gains its terminating zero.
  std::string Stored() const { return none ? std::string() : raw ? bytes : bytes + '\0'; }
};

// Reads the literal that starts at `position` of `line`: none, "..." or raw"...".
StringLiteral ReadStringLiteral(std::string_view line, std::size_t position, StringCodec& codec);

// A number constant's bytes as text: the value in the shortest form that reads back exactly, or
// "bits 0x..." (the bytes as an integer in the chunk's byte order) for a NaN or a width that is
// not 4 or 8.
void AppendNumber(std::string& out, const chunk::NumberBytes& bytes, const chunk::ChunkHeader& header);

// The bits of a "bits 0x..." number back as the chunk's bytes.
chunk::NumberBytes NumberFromBits(std::uint64_t bits, const chunk::ChunkHeader& header);

// Appends the code point as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace veskor::textform
