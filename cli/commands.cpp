// veskor-cli info and tree, and the output helpers the commands share.
#include "cli/commands.h"

#include <cstdio>
#include <iostream>

#include "analysis/function_names.h"
#include "platform/codepage/codepage.h"

namespace veskor::cli {
namespace {

// Prints a chunk's header and root function, or the list of its functions, to standard output, and
// turns chunk bytes into printable text. Names from the chunk go through ToUtf8 to AppendUtf8,
// which decodes them and then has EscapeControls rewrite control characters, so a name cannot
// break a row or send a raw escape to the terminal.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

// Returns the exit status so that a caller can report and leave in one statement.
int ReportError(const std::string& problem) {
  std::cerr << "veskor-cli: " << problem << "\n";
  return kExitError;
}

std::string ToUtf8(std::string_view bytes) {
  std::string out;
  AppendUtf8(out, bytes);
  return out;
}

void AppendUtf8(std::string& out, std::string_view bytes) {
  // Asked for on the first call and kept for all later ones.
  static const std::uint32_t ansiCodePage = platform::GetThreadAnsiCodePage();
  // Marks where the new text begins, so that line breaks a caller already put in out stay as they
  // are.
  const std::size_t start = out.size();
  platform::AppendBytesAsUtf8Escaped(out, bytes, ansiCodePage);
  EscapeControls(out, start);
}

void EscapeControls(std::string& out, std::size_t from) {
  // 1 for a C0 control or DEL, 2 for a C1 control (U+0080 to U+009F: C2 80 to C2 9F), else 0.
  const auto controlLength = [](std::string_view text, std::size_t i) -> std::size_t {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return 2;
    return 0;
  };
  std::size_t i = from;
  while (i < out.size() && controlLength(out, i) == 0) ++i;
  if (i == out.size()) return;  // the usual case: nothing to escape
  // An escape is longer than what it replaces (1B grows from one byte to the four of \x1B), so the
  // tail is read from a copy while out is rebuilt.
  const std::string rest = out.substr(i);
  out.resize(i);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t j = 0; j < rest.size();) {
    const std::size_t length = controlLength(rest, j);
    if (length == 0) {
      out += rest[j++];
      continue;
    }
    if (rest[j] == '\n') {
      out += "\\n";
    } else if (rest[j] == '\t') {
      out += "\\t";
    } else {
      for (std::size_t k = j; k < j + length; ++k) {
        const auto byte = static_cast<unsigned char>(rest[k]);
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    }
    j += length;
  }
}

int RunInfo(const chunk::Chunk& chunk) {
  const auto& h = chunk.header;
  // Hex takes an unsigned, so a byte of 4 prints as 0x04; sent straight to the stream, a
  // std::uint8_t would appear as a character.
  const std::pair<const char*, std::uint8_t> headerRows[] = {
      {"文件版本：", h.version},            {"文件格式：", h.format},
      {"Endian：", h.endianness},           {"Size of int：", h.sizeOfInt},
      {"Size of size_t：", h.sizeOfSizeT},   {"Size of Instruction：", h.sizeOfInstruction},
      {"Size of number：", h.sizeOfNumber},  {"Integral：", h.integral},
  };
  std::cout << "头部标识：\t\\x1BLua\n";
  for (const auto& [label, value] : headerRows) std::cout << label << '\t' << Hex(value, 2) << '\n';

  const chunk::FunctionProto& root = chunk.root;
  const std::string_view name = root.Text(root.sourceName);
  // The name is cut at its first NUL; without one, find gives npos and substr keeps the whole
  // name.
  std::cout << "源文件名：\t" << ToUtf8(name.substr(0, name.find('\0'))) << '\n';
  // The pair's 32-bit second member widens byte-sized counts, so that they print as numbers.
  const std::pair<const char*, std::uint32_t> countRows[] = {
      {"函数定义行：", root.lineDefined},  {"函数最后定义行：", root.lastLineDefined},
      {"Nup：", root.upvalueCount},        {"参数个数：", root.parameterCount},
      {"is_vararg：", root.is_vararg},     {"最大堆尺寸：", root.maxStackSize},
      {"代码长度：", root.codeCount},      {"上下文长：", root.constantCount},
      {"函数个数：", root.childCount},     {"指令行长度：", root.lineInfoCount},
      {"局部量长：", root.localCount},     {"upvalue：", root.upvalueNameCount},
  };
  for (const auto& [label, value] : countRows) std::cout << label << '\t' << value << '\n';
  std::cout << "尾部字节：\t" << h.trailingBytes.size() << '\n';
  return 0;
}

int RunTree(const chunk::Chunk& chunk, analysis::Naming naming) {
  const auto functions = analysis::ListFunctions(chunk.root, platform::GetThreadAnsiCodePage(), naming);
  std::string out;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    out += std::to_string(i);
    out += '\t';
    // Two spaces per level: entry 3 at depth 2 gives "3", a tab, four spaces and its label.
    out.append(2 * functions[i].depth, ' ');
    // Entry 0 is the root, which gets the fixed label; the others come from the chunk and need
    // escaping.
    out += i == 0 ? std::string(kRootLabel) : ToUtf8(functions[i].label);
    out += '\n';
  }
  std::cout << out;
  return 0;
}

}  // namespace veskor::cli
