// gzip (RFC 1952) and zlib (RFC 1950) through zlib's raw deflate: the header is read and kept by
// hand, so writing the stream again keeps its name, time and flags as they were.
#include "container/compression.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace veskor::container {
namespace {

// Input and output both move through zlib in pieces of 64 KiB, because its counters are uInt and a
// size_t length may not fit in one.
constexpr std::size_t kPiece = 1 << 16;

// The length of a gzip header (RFC 1952, 2.3.1), or 0 when it is not a whole one.
std::size_t GzipHeaderLength(std::string_view bytes) {
  // The fixed part takes 10 bytes, so the flags at index 3 can be read after this check.
  if (bytes.size() < 10) return 0;
  const auto flags = static_cast<unsigned char>(bytes[3]);
  if ((flags & 0xE0) != 0) return 0;  // reserved bits
  std::size_t at = 10;
  if (flags & 0x04) {  // FEXTRA
    if (bytes.size() < at + 2) return 0;
    // The two length bytes are little-endian and not counted in the length itself: 05 01 means 261
    // bytes, so `at` goes from 10 to 273. That may lie past the end, which the checks below catch.
    at += 2 + (static_cast<unsigned char>(bytes[at]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
  }
  // The order matters: when both flags are set, the name comes before the comment.
  for (const unsigned flag : {0x08u, 0x10u}) {  // FNAME, FCOMMENT: zero-terminated
    if ((flags & flag) == 0) continue;
    const std::size_t end = at < bytes.size() ? bytes.find('\0', at) : std::string_view::npos;
    if (end == std::string_view::npos) return 0;
    at = end + 1;
  }
  // The header's own checksum is stepped over, not compared.
  if (flags & 0x02) at += 2;  // FHCRC
  return at <= bytes.size() ? at : 0;
}

// The caller makes sure that four bytes follow `at`. Bytes 78 56 34 12 give 0x12345678, the order
// gzip uses for its trailer.
std::uint32_t LittleWord(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Without the unsigned char step, a byte from 0x80 up would be sign-extended where char is
  // signed and set the higher bits too.
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// The opposite order, which zlib uses for its Adler-32: bytes 12 34 56 78 give 0x12345678.
std::uint32_t BigWord(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void PutLittle(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void PutBig(std::string& out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
}

// The checksum zlib computes, over a piece that may exceed uInt.
template <typename Update>
std::uint32_t Checksum(Update update, std::uint32_t start, std::string_view bytes) {
  auto sum = static_cast<uLong>(start);
  // Each round continues from the sum of the last. Empty input returns `start`, so it has to be
  // the checksum of nothing: 0 for crc32, 1 for adler32.
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, bytes.size() - at);
    sum = update(sum, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(length));
  }
  return static_cast<std::uint32_t>(sum);
}

}  // namespace

std::optional<Compression> CompressionOf(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\x1f\x8b\x08") return Compression::Gzip;
  if (bytes.size() >= 2) {
    const auto cmf = static_cast<unsigned char>(bytes[0]);
    const auto flg = static_cast<unsigned char>(bytes[1]);
    // The two bytes read as a big-endian number must divide by 31: 78 9C is 30876, or 31 * 996.
    if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0) {
      return Compression::Zlib;
    }
  }
  return std::nullopt;
}

const char* CompressionName(Compression kind) { return kind == Compression::Gzip ? "gzip" : "zlib"; }

std::uint64_t InflateLimit(std::uint64_t fileSize) {
  constexpr std::uint64_t kMegabyte = 1000 * 1000;
  // The two bounds meet at 28 MB (8 * 28 + 32 = 256): a 1 MB file may give 256 MB, a 100 MB file
  // 832 MB.
  return std::max(8 * fileSize + 32 * kMegabyte, 256 * kMegabyte);
}

// Each failure returns with `problem` set and `content` empty, so no partly inflated bytes get
// out; `tail` is filled on success only.
Inflated Inflate(std::string_view bytes, Compression kind, std::uint64_t limit) {
  Inflated result;
  const std::size_t headLength = kind == Compression::Gzip ? GzipHeaderLength(bytes) : 2;
  if (headLength == 0 || headLength > bytes.size()) {
    result.problem = "the gzip header is incomplete";
    return result;
  }
  result.head = std::string(bytes.substr(0, headLength));
  if (kind == Compression::Gzip) {
    const auto extraFlags = static_cast<unsigned char>(bytes[8]);
    // Byte 8 of a gzip header is 2 for the slowest, best compression and 4 for the fastest; other
    // values get zlib's usual level 6.
    result.level = extraFlags == 2 ? 9 : extraFlags == 4 ? 1 : 6;
  } else {
    static constexpr int kLevels[] = {1, 5, 6, 9};
    // The top two bits of the second byte hold the level class: 0x9C >> 6 is 2, which gives level
    // 6, and 0xDA >> 6 is 3, which gives 9.
    result.level = kLevels[static_cast<unsigned char>(bytes[1]) >> 6];
  }
  z_stream stream{};
  // Negative window bits select raw deflate: zlib then expects no header and checks no trailer, so
  // both are handled here.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    result.problem = "zlib could not start";
    return result;
  }
  std::size_t at = headLength;
  int status = Z_OK;
  char piece[kPiece];
  while (status != Z_STREAM_END) {
    // New input is handed over only when the last piece is used up; a full output piece can leave
    // some of it unread.
    if (stream.avail_in == 0) {
      const std::size_t length = std::min(kPiece, bytes.size() - at);
      if (length == 0) break;
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
      stream.avail_in = static_cast<uInt>(length);
      at += length;
    }
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t produced = sizeof piece - stream.avail_out;
    // The check comes before the append, so `content` does not grow past the limit even for a
    // moment.
    if (result.content.size() + produced > limit) {
      inflateEnd(&stream);
      result.content.clear();
      result.problem = "it inflates to more than " + std::to_string(limit) + " bytes; refused";
      return result;
    }
    result.content.append(piece, produced);
  }
  // `at` counts the bytes handed to zlib, and avail_in those it did not use. With 100 bytes handed
  // over and 8 unused, the deflate data ends at 92.
  const std::size_t end = at - stream.avail_in;  // the first byte after the deflate data
  inflateEnd(&stream);
  if (status != Z_STREAM_END) {
    result.content.clear();
    // Z_OK here means that the loop ran out of input before the stream's last block ended.
    result.problem = status == Z_OK || status == Z_BUF_ERROR ? "the stream ends early: the file was cut short"
                                                             : std::string("the deflate data is damaged");
    return result;
  }
  // gzip ends with a CRC-32 and a size, four bytes each; zlib with one Adler-32.
  const std::size_t trailer = kind == Compression::Gzip ? 8 : 4;
  if (bytes.size() - end < trailer) {
    result.content.clear();
    result.problem = "the stream's check value is missing: the file was cut short";
    return result;
  }
  // The gzip size field holds the length modulo 2^32, hence the cast before the comparison.
  const bool checked =
      kind == Compression::Gzip
          ? LittleWord(bytes, end) == Checksum(crc32, 0, result.content) &&
                LittleWord(bytes, end + 4) == static_cast<std::uint32_t>(result.content.size())
          : BigWord(bytes, end) == Checksum(adler32, 1, result.content);
  if (!checked) {
    result.content.clear();
    result.problem = "the check value does not match the content";
    return result;
  }
  result.tail = std::string(bytes.substr(end + trailer));
  return result;
}

// The reverse of Inflate: `head` is copied as it is, the deflate data and fresh check values
// follow, then `tail`.
std::string Deflate(std::string_view content, Compression kind, std::string_view head, std::string_view tail,
                    int level) {
  std::string out(head);
  z_stream stream{};
  deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  char piece[kPiece];
  std::size_t at = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && at < content.size()) {
      const std::size_t length = std::min(kPiece, content.size() - at);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data() + at));
      stream.avail_in = static_cast<uInt>(length);
      at += length;
    }
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    // Z_FINISH is passed once the last input is handed over, and again on each later round until
    // zlib reports the end, since the remaining output may fill several pieces. Empty content
    // starts with Z_FINISH at once.
    status = deflate(&stream, at == content.size() ? Z_FINISH : Z_NO_FLUSH);
    out.append(piece, sizeof piece - stream.avail_out);
  }
  deflateEnd(&stream);
  if (kind == Compression::Gzip) {
    PutLittle(out, Checksum(crc32, 0, content));
    PutLittle(out, static_cast<std::uint32_t>(content.size()));
  } else {
    PutBig(out, Checksum(adler32, 1, content));
  }
  out += tail;
  return out;
}

}  // namespace veskor::container
