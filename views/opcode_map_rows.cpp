// The opcode-map dialog's plain parts: rows, counts, the swap and the files it reads.
#include "views/opcode_map_rows.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/ui/seam/system_text.h"

namespace veskor::views {
namespace {

using instructions::kMaxOp;
using instructions::kOpcodeCount;

// Map files are a few hundred bytes; more than this is no map.
constexpr std::streamsize kMaxMapFileBytes = 1 << 22;

// Counts, edits and loads the data behind the dialog without touching its controls. Counting walks
// a function and its children recursively and reads each word's opcode field through the map, so
// counts taken under one map may not hold under another. The swap edits a map in place, and the
// file reader returns either entries or a problem text.
void CountFields(const chunk::FunctionProto& proto, const instructions::OpcodeMap& map,
                 std::array<std::uint64_t, kMaxOp + 1>& counts) {
  for (std::size_t pc = 0; pc < proto.code.size(); ++pc) {
    const std::uint32_t word = proto.code[pc];
    ++counts[word & kMaxOp];
    // With C = 0 the next word is data, so the extra step keeps its low bits from being counted as
    // an opcode.
    if (map.OpcodeOf(word & kMaxOp) == instructions::kOpSetList && ((word >> instructions::kPosC) & instructions::kMaxC) == 0) {
      ++pc;
    }
  }
  for (const chunk::FunctionProto& child : proto.children) CountFields(child, map, counts);
}

}  // namespace

std::vector<std::uint32_t> ListedOpcodeFields(const instructions::OpcodeMap& map) {
  std::vector<std::uint32_t> fields;
  for (std::uint32_t field = 0; field <= kMaxOp; ++field) {
    // Row and field can differ past 37: if 45 is the only higher field with an opcode, it sits at
    // index 38.
    if (field < kOpcodeCount || map.OpcodeOf(field) < kOpcodeCount) fields.push_back(field);
  }
  return fields;
}

std::array<std::uint64_t, kMaxOp + 1> CountOpcodeFields(const chunk::FunctionProto& root, const instructions::OpcodeMap& map) {
  // Must start at zero, since the recursion only adds to it.
  std::array<std::uint64_t, kMaxOp + 1> counts{};
  CountFields(root, map, counts);
  return counts;
}

void SwapOpcodeFields(instructions::NotedOpcodeMap& noted, std::uint32_t first, std::uint32_t second) {
  if (first > kMaxOp || second > kMaxOp || first == second) return;
  // Both opcodes are read before either is unassigned. If field 3 stands for 5 and field 7 for 9,
  // then 7 ends with 5 and 3 with 9.
  const std::uint32_t firstOpcode = noted.map.OpcodeOf(first), secondOpcode = noted.map.OpcodeOf(second);
  noted.map.Unassign(firstOpcode);
  noted.map.Unassign(secondOpcode);
  noted.map.Assign(second, firstOpcode);  // refused, changing nothing, for a field without an opcode
  noted.map.Assign(first, secondOpcode);
  noted.certainty[first] = noted.certainty[second] = instructions::EntryCertainty::Stated;
}

instructions::NotedOpcodeMap StockNotedOpcodeMap() {
  instructions::NotedOpcodeMap noted;
  noted.map = instructions::kStockOpcodeMap;
  noted.certainty.fill(instructions::EntryCertainty::Stated);
  return noted;
}

OpcodeMapFile ReadOpcodeMapFile(const std::filesystem::path& path) {
  OpcodeMapFile result;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    result.problem = ui::SystemErrorText(errno != 0 ? errno : ENOENT);
    return result;
  }
  std::string bytes(static_cast<std::size_t>(kMaxMapFileBytes), '\0');
  in.read(bytes.data(), kMaxMapFileBytes);
  // A file shorter than the buffer sets the eof and fail bits but not bad, so it passes here.
  if (in.bad()) {
    result.problem = ui::SystemErrorText(errno != 0 ? errno : EIO);
    return result;
  }
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const instructions::OpcodeMapReading reading = instructions::ReadOpcodeMap(bytes);
  if (!reading.ok()) {
    for (std::size_t i = 0; i < reading.errors.size() && i < kOpcodeMapErrorsShown; ++i) {
      if (i > 0) result.problem += '\n';
      result.problem += std::to_string(reading.errors[i].line) + ": " + reading.errors[i].message;
    }
    return result;
  }
  result.noted = reading.noted;
  return result;
}

std::vector<std::filesystem::path> OtherFilesOfFolder(const std::filesystem::path& chunkFile) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  std::error_code error;
  // A bare name such as "game.luac" has no parent path and means the current folder.
  const fs::path folder = chunkFile.has_parent_path() ? chunkFile.parent_path() : fs::path(".");
  fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
  // An error ends the walk but keeps the files already found.
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::error_code ignored;
    // A failed size query returns the largest value, so that entry is skipped too.
    if (!entry.is_regular_file(ignored) || entry.file_size(ignored) > kMaxFolderChunkBytes) continue;
    // Compares the files themselves, not their spelling, so a link to the chunk is left out as
    // well.
    if (fs::equivalent(entry.path(), chunkFile, ignored)) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace veskor::views
