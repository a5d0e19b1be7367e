// veskor-cli: the chunk core without a window. Output is UTF-8, converted from the ANSI code
// page; errors go to stderr with status 2, usage errors with status 1.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "platform/codepage/codepage.h"

namespace {

using veskor::chunk::ByteString;
using veskor::chunk::Chunk;
using veskor::chunk::FunctionProto;

constexpr int kExitUsage = 1;
constexpr int kExitError = 2;

constexpr const char* kUsage =
    "usage: veskor-cli [--keep-unknown-tags] COMMAND ...\n"
    "\n"
    "commands:\n"
    "  info FILE        the header fields and the main function's counts\n"
    "  tree FILE        one line per function in pre-order: index, indented label\n"
    "  save IN OUT      read IN and write the chunk to OUT\n"
    "\n"
    "options:\n"
    "  --keep-unknown-tags  keep a constant of unknown type as its tag alone and go on\n"
    "                       (without it such a constant stops the load)\n"
    "  -h, --help           show this text\n"
    "\n"
    "Strings of the chunk are read in the code page VESKOR_ANSI_CODEPAGE names (default 65001).\n";

constexpr const char* kRootLabel = "全局";

struct Options {
  bool keepUnknownTags = false;
  std::vector<std::string> words;  // the command and its operands
};

int UsageError(const std::string& problem) {
  std::cerr << "veskor-cli: " << problem << "\n" << kUsage;
  return kExitUsage;
}

int Error(const std::string& problem) {
  std::cerr << "veskor-cli: " << problem << "\n";
  return kExitError;
}

std::string Utf8(std::string_view bytes) {
  return veskor::platform::BytesToUtf8Escaped(bytes, veskor::platform::CP_THREAD_ACP);
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::optional<Chunk> Load(const std::string& path, const Options& options, int& status) {
  Chunk chunk;
  veskor::chunk::UnknownTagHandler handler;
  if (options.keepUnknownTags) {
    handler = [](std::uint8_t, std::uint64_t) { return veskor::chunk::UnknownTagAnswer::Keep; };
  }
  const auto result = veskor::chunk::LoadChunkFile(path, chunk, handler);
  if (!result.ok()) {
    const bool prefixed = result.status == veskor::chunk::LoadStatus::CannotRead;
    status = Error(prefixed ? result.reason : path + ": " + result.reason);
    return std::nullopt;
  }
  return chunk;
}

int RunInfo(const Chunk& chunk) {
  const auto& h = chunk.header;
  const std::pair<const char*, std::uint8_t> headerRows[] = {
      {"文件版本：", h.version},          {"文件格式：", h.format},
      {"Endian：", h.endianness},         {"Size of int：", h.sizeOfInt},
      {"Size of size_t：", h.sizeOfSizeT}, {"Size of Instruction：", h.sizeOfInstruction},
      {"Size of number：", h.sizeOfNumber}, {"Integral：", h.integral},
  };
  std::cout << "头部标识：\t\\x1BLua\n";
  for (const auto& [label, value] : headerRows) std::cout << label << '\t' << Hex(value, 2) << '\n';

  const FunctionProto& root = chunk.root;
  const std::string_view name(root.sourceName.data(), root.sourceName.size());
  std::cout << "源文件名：\t" << Utf8(name.substr(0, name.find('\0'))) << '\n';
  const std::pair<const char*, std::uint32_t> countRows[] = {
      {"函数定义行：", root.lineDefined},      {"函数最后定义行：", root.lastLineDefined},
      {"Nup：", root.upvalueCount},            {"参数个数：", root.parameterCount},
      {"is_vararg：", root.is_vararg},         {"最大堆尺寸：", root.maxStackSize},
      {"代码长度：", root.codeCount},          {"上下文长：", root.constantCount},
      {"函数个数：", root.childCount},         {"指令行长度：", root.lineInfoCount},
      {"局部量长：", root.localCount},         {"upvalue：", root.upvalueNameCount},
  };
  for (const auto& [label, value] : countRows) std::cout << label << '\t' << value << '\n';
  return 0;
}

int RunTree(const Chunk& chunk) {
  const auto functions =
      veskor::chunk::ListFunctions(chunk.root, veskor::platform::GetThreadAnsiCodePage());
  std::string out;
  for (std::size_t i = 0; i < functions.size(); ++i) {
    out += std::to_string(i);
    out += '\t';
    out.append(2 * functions[i].depth, ' ');
    out += i == 0 ? std::string(kRootLabel) : Utf8(functions[i].label);
    out += '\n';
  }
  std::cout << out;
  return 0;
}

int RunSave(const Chunk& chunk, const std::string& target) {
  const auto result = veskor::chunk::SaveChunkFile(target, chunk.header, chunk.root);
  return result.ok ? 0 : Error(result.reason);
}

int Run(const Options& options) {
  if (options.words.empty()) return UsageError("no command given");
  const std::string& command = options.words[0];
  const std::size_t operands = options.words.size() - 1;
  const auto expect = [&](std::size_t count) {
    return operands == count ? std::optional<int>()
                             : std::optional<int>(UsageError(command + " takes " +
                                                             std::to_string(count) +
                                                             (count == 1 ? " file" : " files")));
  };
  if (command != "info" && command != "tree" && command != "save") {
    return UsageError("unknown command " + command);
  }
  if (auto usage = expect(command == "save" ? 2 : 1)) return *usage;
  int status = 0;
  const auto chunk = Load(options.words[1], options, status);
  if (!chunk) return status;
  if (command == "info") return RunInfo(*chunk);
  if (command == "tree") return RunTree(*chunk);
  return RunSave(*chunk, options.words[2]);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (word == "--keep-unknown-tags") {
      options.keepUnknownTags = true;
    } else if (word.size() > 1 && word[0] == '-') {
      return UsageError("unknown option " + std::string(word));
    } else {
      options.words.emplace_back(word);
    }
  }
  return Run(options);
}
