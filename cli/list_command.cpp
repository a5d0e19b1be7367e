// veskor-cli list: the four cells of the code page per instruction, tab-separated.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "analysis/function_names.h"
#include "cli/commands.h"
#include "instructions/annotator.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

// One MiB: rows gather in memory and go out in large pieces instead of one write per row.
constexpr std::size_t kFlushBytes = 1 << 20;

void Flush(std::string& out) {
  std::fwrite(out.data(), 1, out.size(), stdout);
  out.clear();
}

// "[%04d]" and a tab.
void AppendPosition(std::string& out, std::uint32_t row) {
  // A 32-bit number has at most 10 digits, so to_chars cannot run out of room.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
  out += '[';
  // Row 7 gets three zeros and becomes [0007]. Row 12345 would need -1, which the signed maximum
  // turns into no padding.
  out.append(std::max<std::ptrdiff_t>(0, 4 - (end - digits)), '0');
  out.append(digits, end);
  out += "]\t";
}

// "0x%08X" and a tab.
void AppendCode(std::string& out, std::uint32_t word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Exactly 11 characters: prefix, eight digits and tab. There is no terminating zero, hence the
  // append by size.
  char text[11] = {'0', 'x'};
  for (int i = 0; i < 8; ++i) text[2 + i] = kHex[(word >> (28 - 4 * i)) & 0xF];
  text[10] = '\t';
  out.append(text, sizeof text);
}

void AppendRows(const chunk::FunctionProto& proto, const chunk::ChunkHeader& header,
                std::string& out) {
  instructions::Annotator annotator(proto, header);
  std::string comment;
  // The smaller of the stated count and the rows held, so the index never passes the end of the
  // code.
  const std::uint32_t count = std::min<std::size_t>(proto.codeCount, proto.code.size());
  for (std::uint32_t pc = 0; pc < count; ++pc) {
    const instructions::DecodedInstruction decoded = instructions::DecodeInstruction(proto.code[pc]);
    AppendPosition(out, pc + 1);
    AppendCode(out, decoded.raw);
    out += instructions::FormatInstruction(decoded);
    out += '\t';
    // The tab is already written, so a row without a comment still has its four cells.
    if (annotator.Annotate(decoded, pc, comment)) AppendUtf8(out, comment);
    out += '\n';
    if (out.size() >= kFlushBytes) Flush(out);
  }
}

}  // namespace

int RunList(const chunk::Chunk& chunk, std::optional<std::uint32_t> only, analysis::Naming naming) {
  const auto functions = analysis::ListFunctions(chunk.root, platform::GetThreadAnsiCodePage(), naming);
  if (only && *only >= functions.size()) {
    return ReportError("there is no function " + std::to_string(*only) + " (the chunk has " +
                       std::to_string(functions.size()) + ")");
  }
  std::string out;
  // The spare 4096 bytes leave room for the row that crosses the flush limit.
  out.reserve(kFlushBytes + 4096);
  for (std::uint32_t i = 0; i < functions.size(); ++i) {
    if (only && *only != i) continue;
    out += "function\t" + std::to_string(i) + '\t';
    // The root's label is already UTF-8; the others are chunk bytes and need converting.
    out += i == 0 ? std::string(kRootLabel) : ToUtf8(functions[i].label);
    out += '\n';
    AppendRows(*functions[i].proto, chunk.header, out);
  }
  // Writes the rest that never reached the flush limit.
  Flush(out);
  return 0;
}

}  // namespace veskor::cli
