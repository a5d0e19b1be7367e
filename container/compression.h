// gzip and zlib streams around a chunk: recognising them, inflating with a bound on the output,
// and deflating the content again behind the same header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veskor::container {

enum class Compression { Gzip, Zlib };

// The stream the bytes start with: gzip's 1F 8B 08, or a zlib header (deflate, a window of at
// most 32 KiB, the check bits right, no preset dictionary).
std::optional<Compression> CompressionOf(std::string_view bytes);

// "gzip" or "zlib".
const char* CompressionName(Compression kind);

struct Inflated {
  std::string content;   // the inflated bytes
  std::string head;      // the stream's header as it stands (gzip: up to the deflate data)
  std::string tail;      // bytes after the stream's end, kept as they are
  int level = 6;         // the deflate level the header suggests, to write it again alike
  std::string problem;   // why it did not inflate; empty on success
  bool ok() const { return problem.empty(); }
};

// Inflates one stream. More than `limit` bytes of output are refused, so a small file cannot
// make a huge one; a stream whose check value does not match is refused too.
Inflated Inflate(std::string_view bytes, Compression kind, std::uint64_t limit);

// The content deflated behind `head` (and followed by `tail`), with the check values it needs.
std::string Deflate(std::string_view content, Compression kind, std::string_view head, std::string_view tail,
                    int level);

// The bound on what one file may inflate to: 8 times its size plus 32 MB, or 256 MB, whichever
// is larger.
std::uint64_t InflateLimit(std::uint64_t fileSize);

}  // namespace veskor::container
