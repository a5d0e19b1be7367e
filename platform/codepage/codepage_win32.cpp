// The code-page backend on Windows: kernel32's MultiByteToWideChar and WideCharToMultiByte,
// asked never to substitute. Where a code page takes no flags (HZ, GB18030, the ISO-2022 ones)
// the result is checked by converting it back instead.
#include "platform/codepage/codepage.h"
#include "platform/codepage/codepage_backend.h"

#include <windows.h>

#include <map>
#include <mutex>

namespace veskor::platform {
namespace {

// The code pages whose conversions refuse MB_ERR_INVALID_CHARS, WC_NO_BEST_FIT_CHARS and a
// default character.
bool TakesNoFlags(std::uint32_t codePage) {
  return (codePage >= 50220 && codePage <= 50229) || codePage == 52936 || codePage == 54936 ||
         (codePage >= 57002 && codePage <= 57011) || codePage == 65000 || codePage == 42;
}

std::optional<std::u16string> Decode(std::uint32_t codePage, std::string_view bytes, DWORD flags) {
  // A zero length makes the API fail, so empty input is answered here and the test for needed <= 0
  // can mean failure alone.
  if (bytes.empty()) return std::u16string();
  // The API counts in int. A larger size would come out negative after the cast, and -1 means a
  // null-terminated string.
  if (bytes.size() > 0x7FFFFFFF) return std::nullopt;
  const int length = static_cast<int>(bytes.size());
  // With no buffer the call only measures. Given an explicit length it counts no terminator, so
  // needed is exactly the text's size, and the second call must write that many units.
  const int needed = ::MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::u16string text(static_cast<std::size_t>(needed), u'\0');
  if (::MultiByteToWideChar(codePage, flags, bytes.data(), length, reinterpret_cast<wchar_t*>(text.data()), needed) !=
      needed) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> Encode(std::uint32_t codePage, std::u16string_view text, DWORD flags, bool askDefault) {
  if (text.empty()) return std::string();
  if (text.size() > 0x7FFFFFFF) return std::nullopt;
  const int length = static_cast<int>(text.size());
  const auto* source = reinterpret_cast<const wchar_t*>(text.data());
  // Stays FALSE when askDefault is false. The API refuses this pointer for UTF-8 and for the code
  // pages that take no flags, so callers ask for it only elsewhere.
  BOOL usedDefault = FALSE;
  const int needed = ::WideCharToMultiByte(codePage, flags, source, length, nullptr, 0, nullptr,
                                           askDefault ? &usedDefault : nullptr);
  if (needed <= 0 || usedDefault) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (::WideCharToMultiByte(codePage, flags, source, length, bytes.data(), needed, nullptr,
                            askDefault ? &usedDefault : nullptr) != needed ||
      usedDefault) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

namespace backend {

std::optional<std::u16string> DecodeAll(std::uint32_t codePage, std::string_view bytes) {
  if (!TakesNoFlags(codePage)) {
    auto text = Decode(codePage, bytes, MB_ERR_INVALID_CHARS);
    if (text || ::GetLastError() != ERROR_INVALID_FLAGS) return text;
  }
  // Without the flag a bad sequence would become a replacement character: the text must give
  // the same bytes back.
  auto text = Decode(codePage, bytes, 0);
  if (!text) return std::nullopt;
  const auto back = Encode(codePage, *text, 0, false);
  if (!back || *back != bytes) return std::nullopt;
  return text;
}

std::optional<std::string> EncodeAll(std::uint32_t codePage, std::u16string_view text) {
  // UTF-8 can hold every code point, so no default character comes into play; the flag makes an
  // unpaired surrogate fail.
  if (codePage == CP_UTF8) return Encode(codePage, text, WC_ERR_INVALID_CHARS, false);
  if (!TakesNoFlags(codePage)) {
    auto bytes = Encode(codePage, text, WC_NO_BEST_FIT_CHARS, true);
    if (bytes || ::GetLastError() != ERROR_INVALID_FLAGS) return bytes;
  }
  // Without flags a character the code page lacks may turn into a default or similar one. Decoding
  // then gives another text, and the comparison below refuses it.
  auto bytes = Encode(codePage, text, 0, false);
  if (!bytes) return std::nullopt;
  const auto back = Decode(codePage, *bytes, 0);
  if (!back || *back != text) return std::nullopt;
  return bytes;
}

std::uint32_t SystemAnsiCodePage() { return ::GetACP(); }

}  // namespace backend

// Tries one to four bytes and returns the shortest run that decodes whole. For the UTF-8 bytes E2
// 82 AC one and two bytes fail and three give U+20AC, so the result is 3. It is 0 at the end of
// the bytes or when no run decodes.
std::size_t CharacterLengthAt(std::uint32_t codePage, std::string_view bytes, std::size_t position) {
  codePage = ResolveCodePage(codePage);
  for (std::size_t length = 1; length <= 4 && position + length <= bytes.size(); ++length) {
    const auto text = backend::DecodeAll(codePage, bytes.substr(position, length));
    if (text && !text->empty()) return length;
  }
  return 0;
}

std::array<bool, 256> LeadByteTable(std::uint32_t codePage) {
  codePage = ResolveCodePage(codePage);
  static std::mutex mutex;
  static std::map<std::uint32_t, std::array<bool, 256>> tables;
  // Held while a table is built, so two threads asking for the same code page do not both probe
  // it. The result is returned by value and needs no lock afterwards.
  const std::lock_guard lock(mutex);
  if (const auto found = tables.find(codePage); found != tables.end()) return found->second;
  std::array<bool, 256> leads{};
  if (codePage == CP_UTF8) {
    for (int byte = 0xC2; byte <= 0xF4; ++byte) leads[static_cast<std::size_t>(byte)] = true;
  } else {
    // A byte that does not decode alone but starts a character of two bytes (or, in GB18030,
    // of four) leads one.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const char lead = static_cast<char>(byte);
      // A byte that is a character alone leads nothing. In code page 932, 0x81 fails here but
      // decodes as the pair 81 40, so it is marked.
      if (backend::DecodeAll(codePage, std::string_view(&lead, 1))) continue;
      for (int trail = 0x21; trail <= 0xFF && !leads[static_cast<std::size_t>(byte)]; ++trail) {
        const char pair[2] = {lead, static_cast<char>(trail)};
        leads[static_cast<std::size_t>(byte)] = backend::DecodeAll(codePage, std::string_view(pair, 2)).has_value();
      }
      if (!leads[static_cast<std::size_t>(byte)] && codePage == 54936) {
        const char four[4] = {lead, '\x30', '\x81', '\x30'};
        leads[static_cast<std::size_t>(byte)] = backend::DecodeAll(codePage, std::string_view(four, 4)).has_value();
      }
    }
  }
  tables.emplace(codePage, leads);
  return leads;
}

std::string IcuConverterName(std::uint32_t /*codePage*/) { return {}; }

// kernel32 converts every call itself.
void AllowCharacterTables(bool /*allowed*/) {}

// converter_ is no object, just the code page number in pointer form, null when Windows does not
// know the code page; there is nothing to release. Its initialiser reads codePage_, which
// therefore has to be declared first.
CodePageConverter::CodePageConverter(std::uint32_t codePage)
    : codePage_(ResolveCodePage(codePage)),
      converter_(::IsValidCodePage(codePage_) ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(codePage_)) : nullptr) {}

CodePageConverter::~CodePageConverter() = default;

// All or nothing: 0 means empty input, an unknown code page, a sequence that does not decode or
// too little room, and the destination is then untouched. No state passes from call to call, so a
// character split between two buffers fails.
std::size_t CodePageConverter::ToUnicode(const char* source, std::size_t sourceLength, char16_t* destination,
                                         std::size_t destinationCapacity) {
  if (converter_ == nullptr || sourceLength == 0) return 0;
  const auto text = backend::DecodeAll(codePage_, std::string_view(source, sourceLength));
  if (!text || text->size() > destinationCapacity) return 0;
  std::copy(text->begin(), text->end(), destination);
  return text->size();
}

std::size_t CodePageConverter::FromUnicode(const char16_t* source, std::size_t sourceLength, char* destination,
                                           std::size_t destinationCapacity) {
  if (converter_ == nullptr || sourceLength == 0) return 0;
  const auto bytes = backend::EncodeAll(codePage_, std::u16string_view(source, sourceLength));
  if (!bytes || bytes->size() > destinationCapacity) return 0;
  std::copy(bytes->begin(), bytes->end(), destination);
  return bytes->size();
}

}  // namespace veskor::platform
