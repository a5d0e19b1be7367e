// The code-page functions every backend shares: the display code page, the whole-buffer
// conveniences, and the texts that show chunk bytes on a terminal.
#include "platform/codepage/codepage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/codepage/codepage_backend.h"
#include "platform/codepage/terminal_text.h"

namespace veskor::platform {

std::optional<std::uint32_t> AnsiCodePageFromEnvironment() {
  const char* value = std::getenv("VESKOR_ANSI_CODEPAGE");
  if (value == nullptr || *value == '\0') return std::nullopt;
  char* end = nullptr;
  const unsigned long number = std::strtoul(value, &end, 10);
  if (*end != '\0' || number == 0 || number > 0xFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

namespace {
std::atomic<std::uint32_t> displayCodePage{0};
}  // namespace

void SetThreadAnsiCodePage(std::uint32_t codePage) { displayCodePage.store(codePage); }

std::uint32_t GetThreadAnsiCodePage() {
  if (const std::uint32_t set = displayCodePage.load(); set != 0) return set;
  return AnsiCodePageFromEnvironment().value_or(backend::SystemAnsiCodePage());
}


int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t /*flags*/, const char* source,
                        int sourceLength, char16_t* destination, int destinationLength) {
  if (source == nullptr || sourceLength < -1 || sourceLength == 0 || destinationLength < 0) {
    return 0;
  }
  const std::size_t length = sourceLength == -1 ? std::strlen(source) + 1
                                                : static_cast<std::size_t>(sourceLength);
  const auto text = backend::DecodeAll(ResolveCodePage(codePage), std::string_view(source, length));
  if (!text || text->empty() || text->size() > 0x7FFFFFFF) return 0;
  const int needed = static_cast<int>(text->size());
  if (destinationLength == 0) return needed;
  if (destination == nullptr || needed > destinationLength) return 0;
  std::memcpy(destination, text->data(), text->size() * sizeof(char16_t));
  return needed;
}

int WideCharToMultiByte(std::uint32_t codePage, std::uint32_t /*flags*/, const char16_t* source,
                        int sourceLength, char* destination, int destinationLength,
                        const char* /*defaultChar*/, bool* usedDefaultChar) {
  if (usedDefaultChar != nullptr) *usedDefaultChar = false;
  if (source == nullptr || sourceLength < -1 || sourceLength == 0 || destinationLength < 0) {
    return 0;
  }
  std::size_t length = 0;
  if (sourceLength == -1) {
    while (source[length] != u'\0') ++length;
    ++length;
  } else {
    length = static_cast<std::size_t>(sourceLength);
  }
  const auto bytes = backend::EncodeAll(ResolveCodePage(codePage), std::u16string_view(source, length));
  if (!bytes || bytes->empty() || bytes->size() > 0x7FFFFFFF) return 0;
  const int needed = static_cast<int>(bytes->size());
  if (destinationLength == 0) return needed;
  if (destination == nullptr || needed > destinationLength) return 0;
  std::memcpy(destination, bytes->data(), bytes->size());
  return needed;
}

std::optional<std::u16string> BytesToText(std::string_view bytes, std::uint32_t codePage) {
  return backend::DecodeAll(ResolveCodePage(codePage), bytes);
}

std::optional<std::string> TextToBytes(std::u16string_view text, std::uint32_t codePage) {
  return backend::EncodeAll(ResolveCodePage(codePage), text);
}

namespace {

// Appends the units as UTF-8, written straight into the string; false, with `out` as it was, at
// a lone surrogate.
bool AppendTextAsUtf8(std::string& out, std::u16string_view text) {
  const std::size_t before = out.size();
  out.resize(before + text.size() * 3);
  char* const begin = out.data() + before;
  char* to = begin;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t point = text[i];
    if (point < 0x80) {
      *to++ = static_cast<char>(point);
      continue;
    }
    if (point >= 0xD800 && point <= 0xDFFF) {
      // A pair of surrogates is one code point; a lone one has no UTF-8 form.
      if (point > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        out.resize(before);
        return false;
      }
      point = 0x10000 + ((point - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (point < 0x800) {
      *to++ = static_cast<char>(0xC0 | (point >> 6));
      *to++ = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      *to++ = static_cast<char>(0xE0 | (point >> 12));
      *to++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (point & 0x3F));
    } else {  // two units became four bytes: within the room of six
      *to++ = static_cast<char>(0xF0 | (point >> 18));
      *to++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      *to++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      *to++ = static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  out.resize(before + static_cast<std::size_t>(to - begin));
  return true;
}

}  // namespace

std::string TextToUtf8(std::u16string_view text) {
  std::string out;
  if (!AppendTextAsUtf8(out, text)) return {};
  return out;
}

std::string BytesToUtf8Escaped(std::string_view bytes, std::uint32_t codePage) {
  std::string out;
  AppendBytesAsUtf8Escaped(out, bytes, codePage);
  return out;
}

namespace {

void AppendEscapedByte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

namespace {

bool IsWellFormedUtf8(std::string_view bytes) {
  for (std::size_t position = 0; position < bytes.size();) {
    if ((bytes[position] & 0x80) == 0) {
      ++position;
      continue;
    }
    char32_t codePoint = 0;
    const std::size_t length = Utf8SequenceAt(bytes, position, codePoint);
    if (length == 0) return false;
    position += length;
  }
  return true;
}

}  // namespace

namespace {

// The bytes decoded and appended as UTF-8, through one converter and buffer per thread: listings
// show hundreds of thousands of short strings. False, with `out` as it was, when they do not decode.
bool DecodeAsUtf8(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  struct Decoder {
    std::uint32_t codePage = 0;
    std::unique_ptr<CodePageConverter> converter;
    std::u16string units;
  };
  thread_local Decoder decoder;
  if (decoder.converter == nullptr || decoder.codePage != codePage) {
    decoder.converter = std::make_unique<CodePageConverter>(codePage);
    decoder.codePage = codePage;
  }
  if (!decoder.converter->IsOpen()) return false;
  decoder.units.resize(bytes.size() + 8);
  const std::size_t count = decoder.converter->ToUnicode(bytes.data(), bytes.size(), decoder.units.data(), decoder.units.size());
  if (count == 0) return false;
  return AppendTextAsUtf8(out, std::u16string_view(decoder.units.data(), count));
}

}  // namespace

bool AppendBytesAsUtf8(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  codePage = ResolveCodePage(codePage);
  // ASCII reads the same in every table but HZ, whose '~' starts an escape.
  if ((codePage != 52936 || bytes.find('~') == std::string_view::npos) &&
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; })) {
    out += bytes;
    return true;
  }
  if (codePage == CP_UTF8) {  // UTF-8 to UTF-8 needs no table
    if (!IsWellFormedUtf8(bytes)) return false;
    out += bytes;
    return true;
  }
  return DecodeAsUtf8(out, bytes, codePage);
}

bool AppendBytesAsUtf8Escaped(std::string& out, std::string_view bytes, std::uint32_t codePage) {
  if (AppendBytesAsUtf8(out, bytes, codePage)) return true;
  // Bytes that do not decode as a whole are all shown as bytes, never half as letters: a
  // wrong code page would make false letters of the rest.
  for (const char c : bytes) {
    if ((c & 0x80) == 0) {
      out += c;
    } else {
      AppendEscapedByte(out, static_cast<unsigned char>(c));
    }
  }
  return false;
}

std::size_t CharacterBoundaryAtOrBefore(std::string_view bytes, std::size_t limit,
                                        std::uint32_t codePage) {
  if (bytes.size() <= limit) return bytes.size();
  codePage = ResolveCodePage(codePage);
  std::size_t position = 0;
  while (position < limit) {
    const std::size_t length = std::max<std::size_t>(1, CharacterLengthAt(codePage, bytes, position));
    if (position + length > limit) break;
    position += length;
  }
  return position;
}

}  // namespace veskor::platform
