// Identification looks only at bytes: the header fields of each Lua version, the structure of
// LuaJIT's dump (a walk over its prototype lengths that must end at the file's last byte), the
// marks of compilers' and editors' output, and how random the bytes look.
#include "container/identify.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "container/compression.h"

namespace veskor::container {
namespace {

constexpr std::string_view kLuaSignature = "\x1bLua";
constexpr std::string_view kLuaJitSignature = "\x1bLJ";
constexpr std::string_view kLuacData = "\x19\x93\r\n\x1a\n";  // Lua 5.2's tail, 5.3's and 5.4's data
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";     // U+FFFD in UTF-8
constexpr const char* kOnly51 = "; Veskor opens Lua 5.1 chunks only";

std::string Hex(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[byte >> 4], kHex[byte & 0xF]};
}

unsigned char At(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

std::optional<std::uint64_t> ReadUleb(std::string_view bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 35 && at < bytes.size(); shift += 7) {
    const unsigned char byte = At(bytes, at++);
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

struct LuaJitDump {
  std::optional<unsigned> version;
  std::uint64_t flags = 0;
};

constexpr unsigned kLuaJitBigEndian = 1, kLuaJitStripped = 2, kLuaJitFfi = 4;

// LuaJIT's dump read from its flags on: flags, the chunk name unless stripped, then prototypes,
// each its length and that many bytes, up to a zero length that must be the file's last byte.
// `whole` says the bytes are the whole file.
std::optional<LuaJitDump> WalkLuaJit(std::string_view bytes, bool whole, std::optional<std::size_t> versionAt,
                                     std::size_t flagsAt) {
  LuaJitDump dump;
  if (versionAt) {
    if (*versionAt >= bytes.size() || At(bytes, *versionAt) < 1 || At(bytes, *versionAt) > 2) return std::nullopt;
    dump.version = At(bytes, *versionAt);
  }
  std::size_t at = flagsAt;
  const auto flags = ReadUleb(bytes, at);
  if (!flags || *flags > 15) return std::nullopt;
  dump.flags = *flags;
  if ((*flags & kLuaJitStripped) == 0) {
    const auto nameLength = ReadUleb(bytes, at);
    if (!nameLength || *nameLength == 0 || *nameLength > 4096) return std::nullopt;
    at += static_cast<std::size_t>(*nameLength);
  }
  for (unsigned prototypes = 0;; ++prototypes) {
    if (at >= bytes.size()) return whole || prototypes == 0 ? std::nullopt : std::optional(dump);
    const auto length = ReadUleb(bytes, at);
    if (!length) return std::nullopt;
    if (*length == 0) {
      if (prototypes == 0 || (whole && at != bytes.size())) return std::nullopt;
      return dump;
    }
    // A prototype holds at least its flags, parameter, frame and upvalue counts.
    if (*length < 4) return std::nullopt;
    at += static_cast<std::size_t>(std::min<std::uint64_t>(*length, bytes.size()));
  }
}

std::string DescribeLuaJit(const LuaJitDump& dump) {
  std::string text = "LuaJIT";
  if (dump.version) text += *dump.version == 1 ? " 2.0" : " 2.1";
  text += " bytecode";
  std::string details;
  if (dump.version) details = "version " + std::to_string(*dump.version);
  for (const auto& [flag, name] : {std::pair{kLuaJitStripped, "stripped"}, std::pair{kLuaJitBigEndian, "big-endian"},
                                   std::pair{kLuaJitFfi, "FFI"}}) {
    if (dump.flags & flag) details += (details.empty() ? "" : ", ") + std::string(name);
  }
  if (!details.empty()) text += " (" + details + ")";
  return text;
}

// LuaJIT's dump under a magic changed by hand: the version after three bytes, or a four-byte
// magic over the version or in front of it.
std::optional<LuaJitDump> FindLuaJitUnderOtherMagic(std::string_view bytes, bool whole) {
  if (auto dump = WalkLuaJit(bytes, whole, 3, 4)) return dump;
  if (auto dump = WalkLuaJit(bytes, whole, 4, 5)) return dump;
  return WalkLuaJit(bytes, whole, std::nullopt, 4);
}

// A Lua 5.1 header after the signature: version 0x51, sizes of 4 or 8, 4-byte instructions.
bool Looks51(std::string_view bytes, std::size_t at) {
  if (bytes.size() < at + 12) return false;
  const auto byte = [&](std::size_t i) { return At(bytes, at + i); };
  const auto width = [](unsigned char value) { return value == 4 || value == 8; };
  return byte(4) == 0x51 && byte(6) <= 1 && width(byte(7)) && width(byte(8)) && byte(9) == 4 && width(byte(10)) &&
         byte(11) <= 1;
}

std::string LuaVersionName(unsigned char version) {
  return std::to_string(version >> 4) + "." + std::to_string(version & 0xF);
}

// Another Lua's chunk, told by its version byte and the fields that version writes.
std::string IdentifyLuaVersion(std::string_view bytes) {
  const unsigned char version = bytes.size() > 4 ? At(bytes, 4) : 0;
  if (version == 0x50) return "a Lua 5.0 chunk" + std::string(kOnly51);
  const bool withData = (version == 0x52 && bytes.substr(std::min<std::size_t>(12, bytes.size()), 6) == kLuacData) ||
                        ((version == 0x53 || version == 0x54) && bytes.substr(std::min<std::size_t>(6, bytes.size()), 6) == kLuacData);
  if (version >= 0x52 && version <= 0x54) {
    return (withData ? "a Lua " + LuaVersionName(version) + " chunk" : "a chunk whose header says Lua " + LuaVersionName(version)) +
           kOnly51;
  }
  return {};
}

double Entropy(std::string_view bytes) {
  std::array<std::size_t, 256> counts{};
  for (const char c : bytes) ++counts[static_cast<unsigned char>(c)];
  double bits = 0;
  for (const std::size_t count : counts) {
    if (count == 0) continue;
    const double p = static_cast<double>(count) / static_cast<double>(bytes.size());
    bits -= p * std::log2(p);
  }
  return bits;
}

// Bytes that look random: nearly as many distinct values, as evenly spread, as random bytes of
// that length would have.
bool LooksRandom(std::string_view bytes) {
  if (bytes.size() < 64) return false;
  bytes = bytes.substr(0, 1 << 16);
  const double best = std::min(8.0, std::log2(static_cast<double>(bytes.size())));
  return Entropy(bytes) >= 0.88 * best;
}

bool Printable(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// A short printable sign in front of random bytes: the longest printable start of at most 32
// bytes that leaves a whole number of 32-bit words after it (as XXTEA writes), else the longest.
std::optional<std::string> EncryptedSign(std::string_view bytes, std::uint64_t fileSize) {
  std::size_t run = 0;
  while (run < bytes.size() && run < 33 && Printable(At(bytes, run))) ++run;
  if (run > 32) return std::nullopt;
  // Random bytes after a sign may start with printable ones too: at most three of them are
  // taken back, to leave whole words.
  std::size_t sign = run;
  while (sign > 0 && run - sign < 3 && (fileSize - sign) % 4 != 0) --sign;
  if ((fileSize - sign) % 4 != 0) sign = run;
  if (!LooksRandom(bytes.substr(sign))) return std::nullopt;
  return std::string(bytes.substr(0, sign));
}

bool IsObjectFile(std::string_view bytes) {
  return bytes.substr(0, 4) == "\x7f" "ELF" || bytes.substr(0, 2) == "\x64\x86" || bytes.substr(0, 2) == "\x4c\x01" ||
         bytes.substr(0, 4) == "\xcf\xfa\xed\xfe";
}

std::string IdentifyLuaSignature(std::string_view bytes, std::uint64_t fileSize, const chunk::LoadResult& failure) {
  if (std::string text = IdentifyLuaVersion(bytes); !text.empty()) return text;
  const bool whole = bytes.size() == fileSize;
  if (!Looks51(bytes, 0)) {
    if (const auto dump = FindLuaJitUnderOtherMagic(bytes, whole)) {
      return DescribeLuaJit(*dump) + " under Lua's signature" + kOnly51;
    }
  }
  if (const std::size_t damaged = [&] {
        std::size_t count = 0;
        for (std::size_t at = bytes.find(kReplacement); at != std::string_view::npos; at = bytes.find(kReplacement, at + 3)) ++count;
        return count;
      }();
      damaged > 0) {
    return "damaged by a text editor: " + std::to_string(damaged) +
           " places hold EF BF BD (the replacement character) where bytes from 0x80 up were; those bytes are lost";
  }
  if (failure.cutShort) {
    return "the file ends at byte " + std::to_string(fileSize) + " while reading " + failure.reading + "; it was cut short";
  }
  if (bytes.size() > 4 && At(bytes, 4) != 0x51) {
    return "a chunk of an unknown Lua version (version byte 0x" + Hex(At(bytes, 4)) + ")" + kOnly51;
  }
  return "a damaged Lua 5.1 chunk";
}

}  // namespace

bool LooksLikeLuaSource(std::string_view start) {
  start = start.substr(0, 512);
  if (start.empty() || start.substr(0, 4) == kLuaSignature) return false;
  const bool printable = std::all_of(start.begin(), start.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 || c == '\n' || c == '\r' || c == '\t';
  });
  if (!printable) return false;
  for (const char* word : {"--", "local ", "function", "return", "print", "require", "=", "#!"}) {
    if (start.find(word) != std::string_view::npos) return true;
  }
  return false;
}

std::uint64_t FindChunkStart(std::string_view bytes) {
  for (std::size_t at = bytes.find(kLuaSignature, 1); at != std::string_view::npos; at = bytes.find(kLuaSignature, at + 1)) {
    if (bytes.size() > at + 4 && At(bytes, at + 4) >= 0x50 && At(bytes, at + 4) <= 0x54) return at;
  }
  return 0;
}

std::string IdentifyFile(std::string_view bytes, std::uint64_t fileSize, const chunk::LoadResult& failure,
                         std::optional<std::string>* encryptedSign) {
  if (failure.status != chunk::LoadStatus::NotAChunk && failure.status != chunk::LoadStatus::Damaged) return {};
  if (fileSize == 0) return "the file is empty";
  const bool whole = bytes.size() == fileSize;
  if (bytes.substr(0, 4) == kLuaSignature) return IdentifyLuaSignature(bytes, fileSize, failure);
  if (bytes.substr(0, 3) == kLuaJitSignature) {
    if (const auto dump = WalkLuaJit(bytes, whole, 3, 4)) return DescribeLuaJit(*dump) + kOnly51;
    return "LuaJIT bytecode, damaged" + std::string(kOnly51);
  }
  if (const auto kind = CompressionOf(bytes)) return std::string("a ") + CompressionName(*kind) + " stream";
  if (Looks51(bytes, 0)) {
    std::string signature;
    for (std::size_t i = 0; i < 4; ++i) signature += Hex(At(bytes, i));
    return "a Lua 5.1 chunk under the signature " + signature +
           " that does not read whole as one; --signature " + signature + " reads it anyway";
  }
  if (const auto dump = FindLuaJitUnderOtherMagic(bytes, whole)) return DescribeLuaJit(*dump) + " under another signature" + kOnly51;
  const bool fromLuaJit = bytes.find("luaJIT_BC_") != std::string_view::npos;
  if (fromLuaJit && IsObjectFile(bytes)) return "an object file that luajit -b wrote, with LuaJIT bytecode in it" + std::string(kOnly51);
  if (fromLuaJit && bytes.find("unsigned char") != std::string_view::npos) {
    return "C source that luajit -b wrote, with LuaJIT bytecode as an array" + std::string(kOnly51);
  }
  if (const std::uint64_t start = FindChunkStart(bytes)) {
    return "a chunk starts at byte " + std::to_string(start) + "; --offset " + std::to_string(start) + " opens it there";
  }
  if (LooksLikeLuaSource(bytes)) return "this looks like Lua source; compile it with luac5.1 first";
  if (const auto sign = EncryptedSign(bytes, fileSize)) {
    if (encryptedSign != nullptr) *encryptedSign = sign;
    if (sign->empty()) return "probably encrypted: the bytes look random; if it is XXTEA without a sign, --xxtea-key KEY decrypts it";
    return "probably encrypted: it starts with the sign \"" + *sign +
           "\" and the rest looks random; if it is XXTEA, --xxtea-key KEY --xxtea-sign " + *sign + " decrypts it";
  }
  return "not a Lua 5.1 chunk, nor a wrapper of one that Veskor knows";
}

}  // namespace veskor::container
