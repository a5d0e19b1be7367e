// Loading and saving chunk files on Windows. A load reads the file through the reader's window
// with positioned ReadFile calls and refuses a file that changed meanwhile. A save writes a
// temporary file beside the target, flushes it, and puts it in the target's place with
// ReplaceFileW (which keeps the target's attributes and security) or, for a new file,
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH; a failed save leaves the
// old file as it was. A target that is not a disk file (NUL, a pipe) is written into.
#include "chunk/chunk_file.h"

#include <windows.h>

#include <new>
#include <random>
#include <system_error>

#include "chunk/writer.h"

namespace veskor::chunk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChangedWhileRead = "the file changed while it was read";

// System messages on Windows end in a period and a line break, so "Access is denied.\r\n" becomes
// "Access is denied" and can be placed inside a longer message.
std::string ErrorText(DWORD error) {
  std::string text = std::system_category().message(static_cast<int>(error));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// Sole owner of one Win32 handle. INVALID_HANDLE_VALUE means empty, and Close puts that value
// back, so the destructor does nothing after an explicit Close.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  // An empty handle counts as closed. The result matters to SaveFile, which must not put a file in
  // place when closing it failed.
  bool Close() {
    bool closed = true;
    if (valid()) closed = ::CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Borrows the handle without closing it, so the Handle in LoadChunkFile has to outlive it. The
// size is the one taken at opening and is not refreshed.
class FileSource final : public ByteSource {
 public:
  FileSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t Size() const override { return size_; }

  bool ReadAt(std::uint64_t offset, char* out, std::size_t length, std::string& problem) override {
    while (length > 0) {
      // The OVERLAPPED structure carries the position, so no file pointer has to be moved first.
      // Offset 0x100000005 is split into Offset 5 and OffsetHigh 1.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB and a 3 GiB request
      // needs at least three rounds.
      const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
      if (!::ReadFile(file_, out, wanted, &got, &at)) {
        const DWORD error = ::GetLastError();
        // A positioned read at the end of the file fails with ERROR_HANDLE_EOF. Bytes are still
        // wanted here, so the file is shorter than the caller expected.
        problem = error == ERROR_HANDLE_EOF ? kChangedWhileRead : ErrorText(error);
        return false;
      }
      // Without this exit a read that succeeds with no bytes would repeat forever.
      if (got == 0) {
        problem = kChangedWhileRead;
        return false;
      }
      out += got;
      offset += got;
      length -= got;
    }
    return true;
  }

 private:
  HANDLE file_;
  std::uint64_t size_;
};

// The error stays 0 for refusals that have no system code behind them, such as a folder, a device
// or a changed file.
LoadResult CannotRead(const fs::path& path, const std::string& problem, int error = 0) {
  return {LoadStatus::CannotRead, path.string() + ": " + problem, 0, {}, error};
}

// Compares size, last write time and file index, so a rewrite that keeps the length still shows
// through its time.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
         a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// A given text replaces the system's message, but the error code is returned either way.
SaveResult Failed(const fs::path& path, DWORD error, const std::string& what = {}) {
  return {false, path.string() + ": " + (what.empty() ? ErrorText(error) : what), static_cast<int>(error)};
}

// An empty piece succeeds without a call. A write that takes no bytes counts as failure, since the
// loop could not advance.
bool WriteAll(HANDLE file, std::string_view piece) {
  while (!piece.empty()) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
    if (!::WriteFile(file, piece.data(), wanted, &written, nullptr) || written == 0) return false;
    piece.remove_prefix(written);
  }
  return true;
}

}  // namespace

LoadResult LoadChunkFile(const fs::path& path, Chunk& chunk, const UnknownTagHandler& onUnknownTag) {
  return LoadChunkFile(path, chunk, LoadOptions{onUnknownTag, std::nullopt});
}

LoadResult LoadChunkFile(const fs::path& path, Chunk& chunk, const LoadOptions& options) {
  // Emptied before the first check, so every early return leaves an empty chunk and not the
  // caller's old contents.
  chunk = Chunk{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return CannotRead(path, ErrorText(error), static_cast<int>(error));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return CannotRead(path, "not a regular file (a folder)");
  // Sharing is fully open, so other programs may write, rename or delete the file during the load.
  // That is why its details are compared again afterwards.
  Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    return CannotRead(path, ErrorText(error), static_cast<int>(error));
  }
  // A console, a pipe or a device is refused before anything is read from it: it could block.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return CannotRead(path, "not a regular file (a device)");
  BY_HANDLE_FILE_INFORMATION opened{};
  if (!::GetFileInformationByHandle(file.get(), &opened)) {
    const DWORD error = ::GetLastError();
    return CannotRead(path, ErrorText(error), static_cast<int>(error));
  }
  // The size arrives in two 32-bit halves: high 1 and low 0 give 4294967296. The cast must come
  // before the shift, which would otherwise be done in 32 bits.
  const std::uint64_t size = (static_cast<std::uint64_t>(opened.nFileSizeHigh) << 32) | opened.nFileSizeLow;
  FileSource source(file.get(), size);
  LoadResult result = LoadChunk(source, chunk.header, chunk.root, options);
  BY_HANDLE_FILE_INFORMATION after{};
  // Only a successful load is compared again; a failed one keeps its own reason.
  if (result.ok() && (!::GetFileInformationByHandle(file.get(), &after) || !SameFile(opened, after))) {
    result = CannotRead(path, kChangedWhileRead);
  } else if (result.status == LoadStatus::CannotRead) {
    // The source reports problems without a path, so it is added here. Results with other statuses
    // keep their reason unchanged.
    result.reason = path.string() + ": " + result.reason;
  }
  // A failed load may have filled part of the chunk. The prototype tree is released before the
  // assignment resets the whole chunk.
  if (!result.ok()) {
    ReleaseFunctionProto(&chunk.root);
    chunk = Chunk{};
  }
  return result;
}

SaveResult SaveFile(const fs::path& target, const ContentWriter& write) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return Failed(target, ERROR_DIRECTORY, "is a folder");
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return Failed(target, ERROR_ACCESS_DENIED, "the file is read-only");
  if (exists) {
    // NUL, a pipe or a device: there is nothing to replace, the bytes go straight in.
    Handle existing(::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // A disk file only passes through this probe, and its handle closes with the block, before the
    // replacement. If the probe cannot be opened, the save goes on to the temporary file.
    if (existing.valid() && ::GetFileType(existing.get()) != FILE_TYPE_DISK) {
      const bool written = write([&](std::string_view piece) { return WriteAll(existing.get(), piece); });
      if (!written) return Failed(target, ::GetLastError());
      return {};
    }
  }
  // A bare name such as "a.out" has no parent path, so the current folder is used. Staying in the
  // target's folder lets the last step be a rename.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
  std::random_device random;
  fs::path temporary;
  Handle file;
  // Only a name already taken is worth another random number; another error, such as a missing
  // folder, ends the loop at once.
  for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
    temporary = folder / (L"." + target.filename().wstring() + L"." + std::to_wstring(random() % 1000000) + L".tmp");
    // CREATE_NEW never opens an existing file, and share mode 0 keeps others out until the handle
    // is closed.
    file.Reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file.valid()) return Failed(target, ::GetLastError());
  // The handle is closed first because an unshared open file cannot be deleted. The error is
  // passed in by value, so these two calls cannot overwrite it.
  const auto discard = [&](DWORD error) {
    file.Close();
    ::DeleteFileW(temporary.c_str());
    return Failed(target, error);
  };
  bool written = false;
  try {
    written = write([&](std::string_view piece) { return WriteAll(file.get(), piece); });
  } catch (const std::bad_alloc&) {
    // Running out of memory while the content is made becomes an ordinary failed save, with the
    // temporary file removed.
    return discard(ERROR_NOT_ENOUGH_MEMORY);
  }
  if (!written || !::FlushFileBuffers(file.get())) return discard(::GetLastError());
  // The close has to come before the replacement, which could not open the file while this
  // unshared handle exists.
  if (!file.Close()) return discard(::GetLastError());
  if (exists &&
      ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    return {};
  }
  // Reached for a new file, and also when ReplaceFileW fails on an existing one.
  if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD error = ::GetLastError();
  ::DeleteFileW(temporary.c_str());
  return Failed(target, error);
}

SaveResult SaveChunkFile(const fs::path& path, const ChunkHeader& header, const FunctionProto& root) {
  return SaveFile(path, [&](const ByteSink& sink) { return WriteChunk(header, root, sink); });
}

}  // namespace veskor::chunk
