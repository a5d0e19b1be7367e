// Windows code-page conversion over ICU: MultiByteToWideChar, WideCharToMultiByte and the
// thread's ANSI code page, plus the few byte/text helpers the core and the CLI build on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veskor::platform {

// Code-page identifiers that stand for "the thread's ANSI code page".
inline constexpr std::uint32_t CP_ACP = 0;
inline constexpr std::uint32_t CP_THREAD_ACP = 3;
inline constexpr std::uint32_t CP_UTF8 = 65001;

// The display code page: what SetThreadAnsiCodePage set, else VESKOR_ANSI_CODEPAGE (a Windows
// code-page number such as 936), else 65001.
std::uint32_t GetThreadAnsiCodePage();
// Sets the display code page for the whole process; 0 goes back to the default.
void SetThreadAnsiCodePage(std::uint32_t codePage);
// VESKOR_ANSI_CODEPAGE as a number, when it is set to one.
std::optional<std::uint32_t> AnsiCodePageFromEnvironment();

// The ICU converter name for a Windows code page, or an empty string when ICU has no table.
std::string IcuConverterName(std::uint32_t codePage);

// Same contract as the Windows functions: a source length of -1 means "up to and including the
// terminating zero"; a destination length of 0 asks for the needed size; the result is the
// number of units written (or needed), 0 on failure. Flags are accepted and ignored. Nothing is
// ever substituted: a byte sequence or character the code page cannot map makes the call fail,
// and so does a destination that is too small.
int MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* source,
                        int sourceLength, char16_t* destination, int destinationLength);
int WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* source,
                        int sourceLength, char* destination, int destinationLength,
                        const char* defaultChar, bool* usedDefaultChar);

// Converters of the code pages whose characters are one or two bytes answer from per-character
// tables once they have converted a few kilobytes, filled from the converter itself as characters
// are seen; false makes every conversion go through the converter (the tests compare the two).
void AllowCharacterTables(bool allowed);

// One open converter for many small conversions (the re-encoding worker converts pair by pair).
class CodePageConverter {
 public:
  // Fails (IsOpen() false) for a code page ICU has no table for.
  explicit CodePageConverter(std::uint32_t codePage);
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  bool IsOpen() const { return converter_ != nullptr; }
  std::uint32_t CodePage() const { return codePage_; }

  // Both return the number of units written, or 0 when the input does not convert completely or
  // the output does not fit.
  std::size_t ToUnicode(const char* source, std::size_t sourceLength, char16_t* destination,
                        std::size_t destinationCapacity);
  std::size_t FromUnicode(const char16_t* source, std::size_t sourceLength, char* destination,
                          std::size_t destinationCapacity);

 private:
  std::uint32_t codePage_;
  void* converter_;  // UConverter*, kept out of the header so users need no ICU includes
};

// Whole-buffer conveniences over the functions above (CP_ACP / CP_THREAD_ACP accepted).
std::optional<std::u16string> BytesToText(std::string_view bytes, std::uint32_t codePage);
std::optional<std::string> TextToBytes(std::u16string_view text, std::uint32_t codePage);
std::string TextToUtf8(std::u16string_view text);

// Bytes of the given code page as UTF-8 for terminal output. Bytes that do not decode as a whole
// are written with every byte from 0x80 up as \xNN, never part as letters; the append says
// whether they decoded.
std::string BytesToUtf8Escaped(std::string_view bytes, std::uint32_t codePage);
bool AppendBytesAsUtf8Escaped(std::string& out, std::string_view bytes, std::uint32_t codePage);
// The bytes decoded and appended as UTF-8; false, with `out` as it was, when they do not decode.
bool AppendBytesAsUtf8(std::string& out, std::string_view bytes, std::uint32_t codePage);

// Which bytes start a character of more than one byte: those that, decoded alone, leave the
// character incomplete. Bytes below 0x80 never do.
std::array<bool, 256> LeadByteTable(std::uint32_t codePage);

// The length of the character that starts at `position` (at most four bytes), or 0 when none
// decodes there.
std::size_t CharacterLengthAt(std::uint32_t codePage, std::string_view bytes, std::size_t position);

// The largest length <= limit at which `bytes` can be cut without splitting a character of
// the code page. Bytes that form no character count as single characters.
std::size_t CharacterBoundaryAtOrBefore(std::string_view bytes, std::size_t limit,
                                        std::uint32_t codePage);

}  // namespace veskor::platform
