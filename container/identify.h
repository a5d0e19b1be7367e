// What a file is when it does not read as a Lua 5.1 chunk, said in a user's terms: another Lua's
// chunk, LuaJIT bytecode, a wrapper, a chunk further in, damage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chunk/reader.h"

namespace veskor::container {

// How much of a file identification looks at.
inline constexpr std::size_t kIdentifyBytes = std::size_t{16} << 20;

// One line for a file whose load failed with `failure`: `bytes` are the file's first bytes (at
// most kIdentifyBytes), `fileSize` its whole size. Empty when there is nothing to add to the
// failure's own reason (the file could not be read, or the user stopped the load).
// When the file looks encrypted, `encryptedSign` gets the printable sign in front (maybe empty).
std::string IdentifyFile(std::string_view bytes, std::uint64_t fileSize, const chunk::LoadResult& failure,
                         std::optional<std::string>* encryptedSign = nullptr);

// Text that reads like Lua source rather than a chunk: printable, with a line of code in it.
bool LooksLikeLuaSource(std::string_view start);

// Where ESC "Lua" and a plausible Lua 5.1 header start after offset 0; 0 when nowhere.
std::uint64_t FindChunkStart(std::string_view bytes);

}  // namespace veskor::container
