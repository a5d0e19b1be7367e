// The code-page backend over ICU converters that stop at the first unmappable sequence, with
// Windows 932's rule that bytes below 0x80 are plain ASCII and Windows' way of writing HZ.
#include "platform/codepage/codepage.h"
#include "platform/codepage/codepage_backend.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace veskor::platform {
namespace {

struct NamedCodePage {
  std::uint32_t codePage;
  const char* icuName;
};

// cp949, cp950 and cp874 name IBM tables in ICU; the windows-NNN names are Microsoft's own.
// Debian's ICU has no windows-51932 or EUC-TW table of Microsoft's, so the nearest ones stand in.
constexpr std::array kKnownCodePages{
    NamedCodePage{932, "windows-932"},    NamedCodePage{936, "windows-936"},
    NamedCodePage{949, "windows-949"},    NamedCodePage{950, "windows-950"},
    NamedCodePage{874, "windows-874"},    NamedCodePage{51932, "EUC-JP"},
    NamedCodePage{51936, "EUC-CN"},       NamedCodePage{51949, "windows-51949"},
    NamedCodePage{51950, "EUC-TW"},       NamedCodePage{52936, "HZ-GB-2312"},
    NamedCodePage{54936, "windows-54936"}, NamedCodePage{65001, "UTF-8"},
};

// ICU's windows-932 rotates 1A, 1C and 7F among themselves; Windows keeps all of 00-7F ASCII.
bool PassesAsciiThrough(std::uint32_t codePage) { return codePage == 932; }

UConverter* OpenStrictConverter(std::uint32_t codePage) {
  const std::string name = IcuConverterName(codePage);
  if (name.empty()) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
  ucnv_setFallback(converter, false);
  if (U_FAILURE(status)) {
    ucnv_close(converter);
    return nullptr;
  }
  return converter;
}

// One converter per code page and thread, opened on first use and closed at thread exit.
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& [codePage, converter] : converters_) {
      if (converter != nullptr) ucnv_close(converter);
    }
  }
  UConverter* Get(std::uint32_t codePage) {
    auto [it, inserted] = converters_.try_emplace(codePage, nullptr);
    if (inserted) it->second = OpenStrictConverter(codePage);
    return it->second;
  }

 private:
  std::unordered_map<std::uint32_t, UConverter*> converters_;
};

UConverter* CachedConverter(std::uint32_t codePage) {
  thread_local ConverterCache cache;
  return cache.Get(codePage);
}

// Decodes all of source into destination; false when a sequence does not map, the input ends
// inside a character, or the output does not fit (overflow is reported through *overflowed).
bool DecodeInto(UConverter* converter, std::uint32_t codePage, const char* source,
                std::size_t sourceLength, char16_t* destination, std::size_t capacity,
                std::size_t& written, bool* overflowed) {
  ucnv_resetToUnicode(converter);
  const bool asciiPassThrough = PassesAsciiThrough(codePage);
  std::array<std::int32_t, 64> smallOffsets{};
  std::vector<std::int32_t> largeOffsets;
  std::int32_t* offsets = nullptr;
  if (asciiPassThrough) {
    if (capacity <= smallOffsets.size()) {
      offsets = smallOffsets.data();
    } else {
      largeOffsets.resize(capacity);
      offsets = largeOffsets.data();
    }
  }
  const char* in = source;
  UChar* out = destination;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_toUnicode(converter, &out, destination + capacity, &in, source + sourceLength, offsets,
                 true, &status);
  if (overflowed != nullptr) *overflowed = status == U_BUFFER_OVERFLOW_ERROR;
  if (U_FAILURE(status)) return false;
  written = static_cast<std::size_t>(out - destination);
  if (asciiPassThrough) {
    for (std::size_t i = 0; i < written; ++i) {
      if (offsets[i] < 0) continue;
      const auto byte = static_cast<unsigned char>(source[offsets[i]]);
      if (byte < 0x80) destination[i] = byte;
    }
  }
  return true;
}

bool EncodeRun(UConverter* converter, const char16_t* source, std::size_t sourceLength,
               char* destination, std::size_t capacity, std::size_t& written, bool* overflowed) {
  ucnv_resetFromUnicode(converter);
  const UChar* in = source;
  char* out = destination;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUnicode(converter, &out, destination + capacity, &in, source + sourceLength, nullptr,
                   true, &status);
  if (overflowed != nullptr) *overflowed = status == U_BUFFER_OVERFLOW_ERROR;
  if (U_FAILURE(status)) return false;
  written = static_cast<std::size_t>(out - destination);
  return true;
}

// ICU's HZ encoder opens every run with a needless "~}" and leaves a run that ends in GB mode
// open; Windows writes neither way. The output is put right in place.
bool MendHz(char* destination, std::size_t capacity, std::size_t& written, bool* overflowed) {
  if (written >= 2 && destination[0] == '~' && destination[1] == '}') {
    std::memmove(destination, destination + 2, written - 2);
    written -= 2;
  }
  bool gb = false;
  for (std::size_t i = 0; i + 1 < written; ++i) {
    if (destination[i] != '~') continue;
    if (destination[i + 1] == '{') gb = true;
    if (destination[i + 1] == '}') gb = false;
    ++i;  // "~~", "~\n" and the escapes take two bytes
  }
  if (!gb) return true;
  if (capacity - written < 2) {
    if (overflowed != nullptr) *overflowed = true;
    return false;
  }
  destination[written++] = '~';
  destination[written++] = '}';
  return true;
}

bool EncodeInto(UConverter* converter, std::uint32_t codePage, const char16_t* source,
                std::size_t sourceLength, char* destination, std::size_t capacity,
                std::size_t& written, bool* overflowed) {
  if (overflowed != nullptr) *overflowed = false;
  if (codePage == 52936) {
    return EncodeRun(converter, source, sourceLength, destination, capacity, written, overflowed) &&
           MendHz(destination, capacity, written, overflowed);
  }
  if (!PassesAsciiThrough(codePage)) {
    return EncodeRun(converter, source, sourceLength, destination, capacity, written, overflowed);
  }
  // Runs of ASCII are copied; the rest goes through the table (932 is stateless, so the runs
  // convert independently).
  written = 0;
  std::size_t i = 0;
  while (i < sourceLength) {
    std::size_t end = i;
    const bool ascii = source[i] < 0x80;
    while (end < sourceLength && (source[end] < 0x80) == ascii) ++end;
    if (ascii) {
      if (capacity - written < end - i) {
        if (overflowed != nullptr) *overflowed = true;
        return false;
      }
      for (std::size_t k = i; k < end; ++k) destination[written++] = static_cast<char>(source[k]);
    } else {
      std::size_t runWritten = 0;
      if (!EncodeRun(converter, source + i, end - i, destination + written, capacity - written,
                     runWritten, overflowed)) {
        return false;
      }
      written += runWritten;
    }
    i = end;
  }
  return true;
}

}  // namespace

namespace {

std::atomic<bool> characterTablesAllowed{true};

// Per-character tables for the code pages whose characters are one byte, or a lead byte and a
// trail byte, each one UTF-16 unit: converting a string is then one look-up a character. Each
// entry is filled from the converter the first time its character is seen, so the tables give
// exactly what the converter gives, and a thread's tables serve all of its converters.
class CharacterTables {
 public:
  // Only after this many bytes through the converter: a few short strings do not pay for the
  // tables' set-up.
  static constexpr std::size_t kBytesBeforeTables = 1 << 12;

  static CharacterTables* For(std::uint32_t codePage, UConverter* converter) {
    thread_local std::unordered_map<std::uint32_t, std::unique_ptr<CharacterTables>> tables;
    thread_local std::uint32_t lastCodePage = 0;
    thread_local CharacterTables* last = nullptr;
    if (last != nullptr && lastCodePage == codePage) return last;
    auto [it, inserted] = tables.try_emplace(codePage);
    if (inserted) it->second = std::make_unique<CharacterTables>(codePage, Suits(converter));
    lastCodePage = codePage;
    last = it->second.get();
    return last;
  }

  CharacterTables(std::uint32_t codePage, bool suits) : codePage_(codePage), suits_(suits) {}

  enum class Outcome { Done, Unmapped, NoRoom, NeedsConverter };

  // Whether the tables answer for this call; false means the converter does it. `length` counts
  // towards the set-up threshold.
  bool Ready(UConverter* converter, std::size_t length) {
    if (!suits_ || !characterTablesAllowed.load(std::memory_order_relaxed)) return false;
    if (built_) return true;
    seen_ += length;
    if (seen_ < kBytesBeforeTables) return false;
    Build(converter);
    return built_;
  }

  // As DecodeInto; NeedsConverter when a character is more than the tables hold (never for the
  // code pages they take).
  Outcome Decode(UConverter* converter, const char* source, std::size_t length, char16_t* destination,
                 std::size_t capacity, std::size_t& written) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < length;) {
      const auto byte = static_cast<unsigned char>(source[i]);
      std::uint32_t entry = single_[byte];
      std::size_t taken = 1;
      if (entry == kLead) {
        if (i + 1 == length) return Outcome::Unmapped;  // the input ends inside a character
        const auto trail = static_cast<unsigned char>(source[i + 1]);
        std::uint32_t& pair = pairs_[static_cast<std::size_t>(leadIndex_[byte]) * 256 + trail];
        if (pair == kUnknown) pair = FillPair(converter, source + i);
        entry = pair;
        taken = 2;
      }
      if (entry == kNone) return Outcome::Unmapped;
      if (entry == kComplex) return Outcome::NeedsConverter;
      if (out == capacity) return Outcome::NoRoom;
      destination[out++] = static_cast<char16_t>(entry & 0xFFFF);
      i += taken;
    }
    written = out;
    return Outcome::Done;
  }

  // As EncodeInto for these code pages, unit by unit.
  Outcome Encode(UConverter* converter, const char16_t* source, std::size_t length, char* destination,
                 std::size_t capacity, std::size_t& written) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const char16_t unit = source[i];
      if (unit >= 0xD800 && unit <= 0xDFFF) return Outcome::NeedsConverter;  // pairs of units
      std::uint32_t& entry = encoded_[unit];
      if (entry == kUnknown) entry = FillUnit(converter, unit);
      if (entry == kNone) return Outcome::Unmapped;
      if (entry == kComplex) return Outcome::NeedsConverter;
      const std::size_t bytes = (entry & kTwoBytes) != 0 ? 2 : 1;
      if (capacity - out < bytes) return Outcome::NoRoom;
      if (bytes == 2) destination[out++] = static_cast<char>((entry >> 8) & 0xFF);
      destination[out++] = static_cast<char>(entry & 0xFF);
    }
    written = out;
    return Outcome::Done;
  }

 private:
  static constexpr std::uint32_t kUnknown = 0;
  static constexpr std::uint32_t kValue = 1u << 16;  // set in every entry that holds a value
  static constexpr std::uint32_t kTwoBytes = 1u << 17;
  static constexpr std::uint32_t kLead = 1u << 20;
  static constexpr std::uint32_t kNone = 1u << 21;
  static constexpr std::uint32_t kComplex = 1u << 22;

  // Stateless tables of at most two bytes a character.
  static bool Suits(UConverter* converter) {
    if (converter == nullptr || ucnv_getMaxCharSize(converter) > 2) return false;
    const UConverterType type = ucnv_getType(converter);
    return type == UCNV_SBCS || type == UCNV_DBCS || type == UCNV_MBCS;
  }

  void Build(UConverter* converter) {
    const std::array<bool, 256> leads = LeadByteTable(codePage_);
    for (int byte = 0; byte < 256; ++byte) {
      if (leads[static_cast<std::size_t>(byte)]) {
        leadIndex_[byte] = static_cast<std::uint16_t>(leads_++);
        single_[byte] = kLead;
        continue;
      }
      const char input = static_cast<char>(byte);
      char16_t units[4];
      std::size_t written = 0;
      if (!DecodeInto(converter, codePage_, &input, 1, units, 4, written, nullptr)) {
        single_[byte] = kNone;
      } else {
        single_[byte] = written == 1 ? kValue | units[0] : kComplex;
      }
    }
    pairs_.assign(static_cast<std::size_t>(leads_) * 256, kUnknown);
    encoded_.assign(0x10000, kUnknown);
    built_ = true;
  }

  std::uint32_t FillPair(UConverter* converter, const char* pair) {
    char16_t units[4];
    std::size_t written = 0;
    if (!DecodeInto(converter, codePage_, pair, 2, units, 4, written, nullptr)) return kNone;
    return written == 1 ? kValue | units[0] : kComplex;
  }

  std::uint32_t FillUnit(UConverter* converter, char16_t unit) {
    char bytes[8];
    std::size_t written = 0;
    if (!EncodeInto(converter, codePage_, &unit, 1, bytes, sizeof bytes, written, nullptr)) return kNone;
    if (written == 1) return kValue | static_cast<unsigned char>(bytes[0]);
    if (written == 2) {
      return kValue | kTwoBytes | (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 8) |
             static_cast<unsigned char>(bytes[1]);
    }
    return kComplex;
  }

  std::uint32_t codePage_;
  bool suits_;
  bool built_ = false;
  std::size_t seen_ = 0;
  std::array<std::uint32_t, 256> single_{};
  std::array<std::uint16_t, 256> leadIndex_{};
  int leads_ = 0;
  std::vector<std::uint32_t> pairs_;    // by lead index and trail byte
  std::vector<std::uint32_t> encoded_;  // by UTF-16 unit
};

// DecodeInto and EncodeInto through the thread's character tables where they serve.
bool Decode(UConverter* converter, std::uint32_t codePage, const char* source, std::size_t length,
            char16_t* destination, std::size_t capacity, std::size_t& written, bool* overflowed) {
  using Outcome = CharacterTables::Outcome;
  if (CharacterTables* tables = CharacterTables::For(codePage, converter); tables->Ready(converter, length)) {
    const Outcome outcome = tables->Decode(converter, source, length, destination, capacity, written);
    if (overflowed != nullptr) *overflowed = outcome == Outcome::NoRoom;
    if (outcome != Outcome::NeedsConverter) return outcome == Outcome::Done;
  }
  return DecodeInto(converter, codePage, source, length, destination, capacity, written, overflowed);
}

bool Encode(UConverter* converter, std::uint32_t codePage, const char16_t* source, std::size_t length,
            char* destination, std::size_t capacity, std::size_t& written, bool* overflowed) {
  using Outcome = CharacterTables::Outcome;
  if (CharacterTables* tables = CharacterTables::For(codePage, converter); tables->Ready(converter, length)) {
    const Outcome outcome = tables->Encode(converter, source, length, destination, capacity, written);
    if (overflowed != nullptr) *overflowed = outcome == Outcome::NoRoom;
    if (outcome != Outcome::NeedsConverter) return outcome == Outcome::Done;
  }
  return EncodeInto(converter, codePage, source, length, destination, capacity, written, overflowed);
}

}  // namespace

namespace backend {

std::optional<std::u16string> DecodeAll(std::uint32_t codePage, std::string_view bytes) {
  UConverter* converter = CachedConverter(codePage);
  if (converter == nullptr) return std::nullopt;
  std::u16string text(bytes.size() + 8, u'\0');
  for (;;) {
    std::size_t written = 0;
    bool overflowed = false;
    if (Decode(converter, codePage, bytes.data(), bytes.size(), text.data(), text.size(),
                   written, &overflowed)) {
      text.resize(written);
      return text;
    }
    if (!overflowed) return std::nullopt;
    text.resize(text.size() * 2);
  }
}

std::optional<std::string> EncodeAll(std::uint32_t codePage, std::u16string_view text) {
  UConverter* converter = CachedConverter(codePage);
  if (converter == nullptr) return std::nullopt;
  std::string bytes(text.size() * 4 + 8, '\0');
  for (;;) {
    std::size_t written = 0;
    bool overflowed = false;
    if (Encode(converter, codePage, text.data(), text.size(), bytes.data(), bytes.size(),
                   written, &overflowed)) {
      bytes.resize(written);
      return bytes;
    }
    if (!overflowed) return std::nullopt;
    bytes.resize(bytes.size() * 2);
  }
}

std::uint32_t SystemAnsiCodePage() { return CP_UTF8; }

}  // namespace backend

using backend::DecodeAll;
using backend::EncodeAll;

std::size_t CharacterLengthAt(std::uint32_t codePage, std::string_view bytes, std::size_t position) {
  codePage = ResolveCodePage(codePage);
  UConverter* converter = CachedConverter(codePage);
  if (converter == nullptr) return 0;
  for (std::size_t length = 1; length <= 4 && position + length <= bytes.size(); ++length) {
    std::array<char16_t, 8> units{};
    std::size_t written = 0;
    if (DecodeInto(converter, codePage, bytes.data() + position, length, units.data(),
                   units.size(), written, nullptr) &&
        written > 0) {
      return length;
    }
  }
  return 0;
}

std::array<bool, 256> LeadByteTable(std::uint32_t codePage) {
  std::array<bool, 256> leads{};
  UConverter* converter = CachedConverter(ResolveCodePage(codePage));
  if (converter == nullptr) return leads;
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    ucnv_resetToUnicode(converter);
    const char input = static_cast<char>(byte);
    const char* in = &input;
    std::array<UChar, 4> units{};
    UChar* out = units.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &out, out + units.size(), &in, in + 1, nullptr, true, &status);
    leads[static_cast<std::size_t>(byte)] = status == U_TRUNCATED_CHAR_FOUND;
  }
  ucnv_resetToUnicode(converter);
  return leads;
}

std::string IcuConverterName(std::uint32_t codePage) {
  for (const auto& known : kKnownCodePages) {
    if (known.codePage == codePage) return known.icuName;
  }
  // Other Windows code pages (1250-1258, ...) by their Microsoft names, where ICU has them.
  std::string name = "windows-" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  if (ucnv_countAliases(name.c_str(), &status) == 0 || U_FAILURE(status)) return {};
  return name;
}


void AllowCharacterTables(bool allowed) { characterTablesAllowed.store(allowed); }

CodePageConverter::CodePageConverter(std::uint32_t codePage)
    : codePage_(ResolveCodePage(codePage)), converter_(OpenStrictConverter(codePage_)) {}

CodePageConverter::~CodePageConverter() {
  if (converter_ != nullptr) ucnv_close(static_cast<UConverter*>(converter_));
}

std::size_t CodePageConverter::ToUnicode(const char* source, std::size_t sourceLength,
                                         char16_t* destination, std::size_t destinationCapacity) {
  if (converter_ == nullptr || sourceLength == 0) return 0;
  std::size_t written = 0;
  if (!Decode(static_cast<UConverter*>(converter_), codePage_, source, sourceLength, destination,
              destinationCapacity, written, nullptr)) {
    return 0;
  }
  return written;
}

std::size_t CodePageConverter::FromUnicode(const char16_t* source, std::size_t sourceLength,
                                           char* destination, std::size_t destinationCapacity) {
  if (converter_ == nullptr || sourceLength == 0) return 0;
  std::size_t written = 0;
  if (!Encode(static_cast<UConverter*>(converter_), codePage_, source, sourceLength, destination,
              destinationCapacity, written, nullptr)) {
    return 0;
  }
  return written;
}

}  // namespace veskor::platform
