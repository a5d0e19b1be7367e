// Paths as the window holds them (UTF-8 text) and as the file system takes them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veskor::views {

// On Linux the bytes as they are; on Windows UTF-8 read as UTF-8, whatever the ANSI code page.
std::filesystem::path FileSystemPath(std::string_view path);
std::string PathText(const std::filesystem::path& path);
// The last part of a path ("game.luac").
std::string FileNameOf(std::string_view path);
// The name less its last suffix ("game.en" of "game.en.luac").
std::string BaseNameOf(std::string_view path);
// The path made absolute (from the current folder), "." and ".." taken out; links stay.
std::string AbsolutePathOf(std::string_view path);
// The absolute folder a path lies in.
std::string FolderOf(std::string_view path);

// The file's first `limit` bytes; nothing when it cannot be read, and `problem` says why.
std::optional<std::string> ReadFileStart(std::string_view path, std::size_t limit, std::string& problem);

}  // namespace veskor::views
