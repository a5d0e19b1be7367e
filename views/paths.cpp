// Path texts through std::filesystem, which knows each system's separators.
#include "views/paths.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace veskor::views {

// Converts between UTF-8 text and file system paths, and the other functions here go through this
// pair. Building from a u8string makes the library read the bytes as UTF-8 instead of the system's
// narrow encoding.
std::filesystem::path FileSystemPath(std::string_view path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string FileNameOf(std::string_view path) { return PathText(FileSystemPath(path).filename()); }

std::string BaseNameOf(std::string_view path) { return PathText(FileSystemPath(path).stem()); }

std::string AbsolutePathOf(std::string_view path) {
  // Empty stays empty instead of becoming the current folder.
  if (path.empty()) return {};
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(FileSystemPath(path), error);
  if (error) absolute = FileSystemPath(path);
  // Works on the text alone, without the disk: "/a/b/../c" becomes "/a/c".
  return PathText(absolute.lexically_normal());
}

std::string FolderOf(std::string_view path) {
  if (path.empty()) return {};
  // Made absolute first, so a bare file name still yields a folder.
  return PathText(FileSystemPath(AbsolutePathOf(path)).parent_path());
}

std::optional<std::string> ReadFileStart(std::string_view path, std::size_t limit, std::string& problem) {
  // Cleared so that an error left by an earlier call is not reported as this one's.
  errno = 0;
  std::ifstream file(FileSystemPath(path), std::ios::binary);
  if (!file) {
    problem = std::generic_category().message(errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(limit));
  if (file.bad()) {
    problem = std::generic_category().message(errno != 0 ? errno : EIO);
    return std::nullopt;
  }
  // Trims the unread tail: a 5-byte file with a limit of 16 gives 5 bytes.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

}  // namespace veskor::views
