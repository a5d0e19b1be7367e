// What the opcode-map dialog shows and changes, over the map and the chunk alone: the numbers it
// lists, how often the chunk uses each, the one edit (a swap), and a map file read from disk.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcode_map.h"

namespace veskor::views {

// The field values the dialog lists, in order: 0-37 always (one the map leaves out reads as
// unknown), then any from 38 on that the map gives an opcode.
std::vector<std::uint32_t> ListedOpcodeFields(const instructions::OpcodeMap& map);

// How many instructions of `root` and its children carry each field value, read under `map`: the
// word after a SETLIST with C = 0 is its block number, data, and counts for nothing.
std::array<std::uint64_t, instructions::kMaxOp + 1> CountOpcodeFields(const chunk::FunctionProto& root,
                                                                       const instructions::OpcodeMap& map);

// Exchanges what two field values stand for (either may stand for nothing). The user decided
// both entries: they become Stated.
void SwapOpcodeFields(instructions::NotedOpcodeMap& noted, std::uint32_t first, std::uint32_t second);

// Lua's own numbering, every entry Stated.
instructions::NotedOpcodeMap StockNotedOpcodeMap();

// A map file's entries, or why there are none: the system's words for a file that cannot be
// read, else the first errors by line ("2: MOVE is given twice (first on line 1)"), a line each.
struct OpcodeMapFile {
  std::optional<instructions::NotedOpcodeMap> noted;
  std::string problem;
};
OpcodeMapFile ReadOpcodeMapFile(const std::filesystem::path& path);

// The errors of a refused map shown, at most.
inline constexpr std::size_t kOpcodeMapErrorsShown = 5;

// The files beside `chunkFile` that may be chunks sharing its numbering: regular files of its
// folder other than itself, by name, none larger than a chunk can sensibly be.
std::vector<std::filesystem::path> OtherFilesOfFolder(const std::filesystem::path& chunkFile);

inline constexpr std::uintmax_t kMaxFolderChunkBytes = 64u << 20;

}  // namespace veskor::views
