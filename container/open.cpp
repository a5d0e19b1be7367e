// The opener peels wrappers from the outside in (an offset, XXTEA, then gzip or zlib streams)
// and hands what is left to the chunk reader; a plain file goes to the reader straight from
// disk, so the usual memory bound holds for it. A load that fails is identified.
#include "container/open.h"

#include <fstream>
#include <system_error>

#include "chunk/writer.h"
#include "container/compression.h"
#include "container/identify.h"
#include "container/xxtea.h"

namespace veskor::container {
namespace {

namespace fs = std::filesystem;

// Streams inside streams: more than this many wrappers is not a file anyone makes.
constexpr int kMaxLayers = 4;

chunk::LoadResult Failure(chunk::LoadStatus status, std::string reason) {
  chunk::LoadResult result;
  result.status = status;
  result.reason = std::move(reason);
  return result;
}

// The values are matched by position, so their order has to follow the order of the fields in
// LoadOptions.
chunk::LoadOptions ReaderOptions(const OpenOptions& options) { return {options.onUnknownTag, options.signature}; }

// The file's bytes, or its first `limit` bytes. Only a regular file is opened: a FIFO or a
// device could block.
bool ReadFileBytes(const fs::path& path, std::uint64_t limit, std::string& bytes, chunk::LoadResult& failure) {
  std::error_code error;
  // The error_code form reports a missing path through `error` rather than by an exception, so it
  // becomes a CannotRead failure.
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::is_regular_file(status)) {
    failure = Failure(chunk::LoadStatus::CannotRead,
                      path.string() + ": " + (error ? error.message() : std::string("not a regular file")));
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  const std::uint64_t size = fs::file_size(path, error);
  if (!in || error) {
    failure = Failure(chunk::LoadStatus::CannotRead, path.string() + ": cannot be opened");
    return false;
  }
  // The size was taken before reading, so a limit of UINT64_MAX means the whole file, as it was at
  // that moment.
  bytes.resize(static_cast<std::size_t>(std::min(size, limit)));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short read means the file no longer has the bytes its size promised; a partial buffer is not
  // passed on as if it were complete.
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
    failure = Failure(chunk::LoadStatus::CannotRead, path.string() + ": the file changed while it was read");
    return false;
  }
  return true;
}

// Keeps a sign of arbitrary bytes readable on one line: a newline becomes \x0A, and a quote \x22,
// so it cannot be taken for the closing one.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string LayerName(const Layer& layer) {
  switch (layer.kind) {
    case LayerKind::Offset:
      return "offset " + std::to_string(layer.offset);
    case LayerKind::Xxtea:
      return layer.sign.empty() ? "XXTEA without a sign" : "XXTEA with the sign " + Quoted(layer.sign);
    case LayerKind::Gzip:
      return "gzip";
    case LayerKind::Zlib:
      break;
  }
  return "zlib";
}

// The reader's failure, said in the user's terms first.
void Explain(chunk::LoadResult& result, std::string_view bytes, std::uint64_t fileSize,
             std::optional<std::string>* encryptedSign = nullptr) {
  // Only the first 16 MiB are looked at, but the full size goes along, so that identification can
  // tell a whole file from a beginning.
  const std::string what = IdentifyFile(bytes.substr(0, kIdentifyBytes), fileSize, result, encryptedSign);
  // The reader's own reason stays in parentheses; when identification has nothing to add, it stays
  // as it was.
  if (!what.empty()) result.reason = what + " (" + result.reason + ")";
}

// Peels the wrappers off `bytes` and reads the chunk inside.
OpenResult OpenInMemory(std::string_view bytes, const OpenOptions& options, chunk::Chunk& chunk) {
  OpenResult opened;
  Wrapping& wrapping = opened.wrapping;
  std::string_view content = bytes;
  std::string holder;  // the bytes of the last layer peeled
  // A failure keeps no wrapper, and says which were peeled before it.
  const auto fail = [&](std::string reason) {
    // The description has to be built before `wrapping` is cleared below.
    if (!wrapping.empty()) reason = "unwrapped from " + wrapping.Describe() + ": " + reason;
    opened.load = Failure(chunk::LoadStatus::NotAChunk, std::move(reason));
    wrapping = {};
    return opened;
  };
  if (options.offset) {
    // An offset equal to the size is refused as well, so at least one byte is left to read.
    if (*options.offset >= bytes.size()) {
      return fail("--offset " + std::to_string(*options.offset) + " is not inside the file, which has " +
                  std::to_string(bytes.size()) + " bytes");
    }
    Layer layer;
    layer.kind = LayerKind::Offset;
    layer.offset = *options.offset;
    // The bytes in front are kept because WrapChunk puts them back before the changed chunk.
    layer.head = std::string(bytes.substr(0, static_cast<std::size_t>(*options.offset)));
    wrapping.layers.push_back(std::move(layer));
    content = content.substr(static_cast<std::size_t>(*options.offset));
  }
  if (options.xxteaKey) {
    const std::string sign = options.xxteaSign.value_or("");
    // A missing sign counts as an empty one and matches any content. Content shorter than the sign
    // fails here, so the substr below stays in range.
    if (content.substr(0, sign.size()) != sign) return fail("the file does not start with the sign " + Quoted(sign));
    auto plain = XxteaDecrypt(content.substr(sign.size()), *options.xxteaKey);
    if (!plain) return fail("the key does not decrypt this file");
    Layer layer;
    layer.kind = LayerKind::Xxtea;
    layer.sign = sign;
    layer.key = *options.xxteaKey;
    wrapping.layers.push_back(std::move(layer));
    // `content` is a view, so the decrypted bytes need an owner that outlives this block; `holder`
    // is that owner.
    holder = std::move(*plain);
    content = holder;
  }
  while (const auto kind = CompressionOf(content)) {
    // Offset and XXTEA layers count too: with both present, two streams can still be peeled.
    // Whatever is left at the limit goes to the reader as it is.
    if (wrapping.layers.size() >= kMaxLayers) break;
    // The limit comes from the size of the outermost bytes, not of this layer, so nested streams
    // cannot raise it from one layer to the next.
    Inflated inflated = Inflate(content, *kind, InflateLimit(bytes.size()));
    if (!inflated.ok()) return fail(std::string("a ") + CompressionName(*kind) + " stream that does not inflate: " + inflated.problem);
    Layer layer;
    layer.kind = *kind == Compression::Gzip ? LayerKind::Gzip : LayerKind::Zlib;
    layer.head = std::move(inflated.head);
    layer.tail = std::move(inflated.tail);
    layer.level = inflated.level;
    wrapping.layers.push_back(std::move(layer));
    // Until here `content` may still point into `holder`, so the old bytes are replaced only after
    // Inflate has finished with them, and the view is set anew right after.
    holder = std::move(inflated.content);
    content = holder;
  }
  opened.load = chunk::LoadChunk(content, chunk.header, chunk.root, ReaderOptions(options));
  if (!opened.load.ok()) {
    // A failed load may leave part of a function tree behind; it is released before the chunk is
    // reset, as the reset would lose the pointers to it.
    chunk::ReleaseFunctionProto(&chunk.root);
    chunk = chunk::Chunk{};
    // A sign is reported only when nothing was peeled, since it would describe the inner bytes and
    // not the file the user named.
    Explain(opened.load, content, content.size(), wrapping.empty() ? &opened.encryptedSign : nullptr);
    if (!wrapping.empty()) {
      // When decryption was the last step, a wrong key is the likely cause, so the message names
      // the key instead of the layers.
      const bool decrypted = wrapping.layers.back().kind == LayerKind::Xxtea;
      opened.load.reason = (decrypted ? std::string("the key does not decrypt this file: what it gives is no chunk; ")
                                      : "unwrapped from " + wrapping.Describe() + ": ") + opened.load.reason;
    }
    wrapping = {};
    return opened;
  }
  // All the input bytes are kept, the prefix before an offset included: an unchanged save returns
  // them, and WrapChunk takes the old length from them.
  if (!wrapping.empty()) wrapping.original = std::string(bytes);
  return opened;
}

// The wrappers peeled off the original bytes again, for the comparison of an unchanged save.
std::optional<std::string> Unwrapped(const Wrapping& wrapping) {
  // Works on a copy, and goes through the layers in the order they were peeled, outermost first.
  std::string content = wrapping.original;
  for (const Layer& layer : wrapping.layers) {
    switch (layer.kind) {
      case LayerKind::Offset:
        content.erase(0, static_cast<std::size_t>(layer.offset));
        break;
      case LayerKind::Xxtea: {
        auto plain = XxteaDecrypt(std::string_view(content).substr(layer.sign.size()), layer.key);
        if (!plain) return std::nullopt;
        content = std::move(*plain);
        break;
      }
      case LayerKind::Gzip:
      case LayerKind::Zlib: {
        // `original` has the size of the bytes first opened, so the limit is the same as then and
        // a stream that passed it passes again.
        Inflated inflated = Inflate(content, layer.kind == LayerKind::Gzip ? Compression::Gzip : Compression::Zlib,
                                    InflateLimit(wrapping.original.size()));
        if (!inflated.ok()) return std::nullopt;
        content = std::move(inflated.content);
        break;
      }
    }
  }
  return content;
}

}  // namespace

// Lists the layers from the outside in, as in "offset 128, then gzip".
std::string Wrapping::Describe() const {
  std::string text;
  for (const Layer& layer : layers) text += (text.empty() ? "" : ", then ") + LayerName(layer);
  return text;
}

OpenResult OpenChunkFile(const fs::path& path, const OpenOptions& options, chunk::Chunk& chunk) {
  chunk = chunk::Chunk{};
  OpenResult opened;
  std::string bytes;
  if (!options.offset && !options.xxteaKey) {
    // A plain chunk is read from the file piece by piece; the rest needs the bytes at hand.
    opened.load = chunk::LoadChunkFile(path, chunk, ReaderOptions(options));
    // Only "not a chunk" and "damaged" can mean a wrapper; success and other failures, such as an
    // unreadable file, are returned as they are.
    if (opened.load.ok() || (opened.load.status != chunk::LoadStatus::NotAChunk &&
                             opened.load.status != chunk::LoadStatus::Damaged)) {
      return opened;
    }
    // The beginning is enough to recognise a compressed stream or to identify the file, so a large
    // file that is neither is not loaded whole.
    if (!ReadFileBytes(path, kIdentifyBytes, bytes, opened.load)) return opened;
    if (!CompressionOf(bytes)) {
      std::error_code error;
      const std::uint64_t size = fs::file_size(path, error);
      // If the size cannot be had, the number of bytes read stands in for it.
      Explain(opened.load, bytes, error ? bytes.size() : size, &opened.encryptedSign);
      opened.load.reason = path.string() + ": " + opened.load.reason;
      return opened;
    }
  }
  // Reached with an offset, a key or a compressed file; it reads from the start again and replaces
  // the beginning read above.
  if (!ReadFileBytes(path, UINT64_MAX, bytes, opened.load)) return opened;
  opened = OpenInMemory(bytes, options, chunk);
  // OpenInMemory knows no path, so it is put in front here; a CannotRead reason is left alone.
  if (!opened.load.ok() && opened.load.status != chunk::LoadStatus::CannotRead) {
    opened.load.reason = path.string() + ": " + opened.load.reason;
  }
  return opened;
}

OpenResult OpenChunkBytes(std::string_view bytes, const OpenOptions& options, chunk::Chunk& chunk) {
  chunk = chunk::Chunk{};
  return OpenInMemory(bytes, options, chunk);
}

// Serializes the chunk and puts the layers back around it. On failure `problem` is set and `bytes`
// stays empty.
Wrapped WrapChunk(const chunk::Chunk& chunk, const Wrapping& wrapping) {
  Wrapped wrapped;
  std::string content = chunk::SerializeChunk(chunk.header, chunk.root);
  if (wrapping.empty()) {
    wrapped.bytes = std::move(content);
    return wrapped;
  }
  // Deflating again can give other bytes for the same content, so an unchanged chunk gets the
  // original file back byte for byte. If the original cannot be unwrapped, the layers are built
  // anew.
  if (const auto before = Unwrapped(wrapping); before && *before == content) {
    wrapped.bytes = wrapping.original;
    return wrapped;
  }
  // Layers are stored outermost first, so wrapping runs backwards: for an offset and then gzip,
  // the content is deflated first and the prefix added last.
  for (auto layer = wrapping.layers.rbegin(); layer != wrapping.layers.rend(); ++layer) {
    switch (layer->kind) {
      case LayerKind::Gzip:
      case LayerKind::Zlib:
        content = Deflate(content, layer->kind == LayerKind::Gzip ? Compression::Gzip : Compression::Zlib, layer->head,
                          layer->tail, layer->level);
        break;
      case LayerKind::Xxtea:
        content = layer->sign + XxteaEncrypt(content, layer->key);
        break;
      case LayerKind::Offset: {
        // All bytes from the offset to the end belonged to the wrapped content: with 5000 bytes
        // and offset 1000, the new content must be exactly 4000 long, neither more nor less.
        const std::uint64_t before = wrapping.original.size() - layer->offset;
        if (content.size() != before) {
          wrapped.problem = "the chunk at offset " + std::to_string(layer->offset) + " is " +
                            std::to_string(content.size()) + " bytes now and was " + std::to_string(before) +
                            ": it no longer fits its place in the file";
          return wrapped;
        }
        content = layer->head + content;
        break;
      }
    }
  }
  wrapped.bytes = std::move(content);
  return wrapped;
}

chunk::SaveResult SaveWrappedChunkFile(const fs::path& path, const chunk::Chunk& chunk, const Wrapping& wrapping) {
  if (wrapping.empty()) return chunk::SaveChunkFile(path, chunk.header, chunk.root);
  const Wrapped wrapped = WrapChunk(chunk, wrapping);
  // Returns before SaveFile is called, so a chunk that no longer fits leaves the file at `path` as
  // it was.
  if (!wrapped.ok()) return {false, path.string() + ": " + wrapped.problem, 0};
  // The wrapped bytes are already complete in memory, so the sink gets them in a single call and
  // its result is passed on.
  return chunk::SaveFile(path, [&](const std::function<bool(std::string_view)>& sink) { return sink(wrapped.bytes); });
}

}  // namespace veskor::container
