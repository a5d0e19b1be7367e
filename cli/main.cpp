// veskor-cli: the chunk core without a window. Parses the command line and runs one command.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chunk/chunk_file.h"
#include "cli/commands.h"
#include "encoding/code_page_table.h"
#include "encoding/detect.h"
#include "platform/codepage/codepage.h"

namespace {

using namespace veskor;

constexpr const char* kUsage =
    "usage: veskor-cli [--keep-unknown-tags] COMMAND ...\n"
    "\n"
    "commands:\n"
    "  info FILE            the header fields and the main function's counts\n"
    "  tree FILE            one line per function in pre-order: index, indented label\n"
    "  list FILE [-f N]     every function's (or function N's) instructions: position, code,\n"
    "                       text and comment, tab-separated\n"
    "  save IN OUT          read IN and write the chunk to OUT\n"
    "  reencode --from CP --to CP [-f N] [--strict] IN OUT\n"
    "                       re-encode the strings of every function (or function N) from one\n"
    "                       code page to another and save; with --strict a character that does\n"
    "                       not convert is an error and nothing is written\n"
    "\n"
    "options:\n"
    "  --codepage CP        read the chunk's strings in CP (default: auto, detected per file;\n"
    "                       VESKOR_ANSI_CODEPAGE, a number, stands in for auto)\n"
    "  -f N                 only function N, an index into the tree's pre-order (0 = main)\n"
    "  --keep-unknown-tags  keep a constant of unknown type as its tag alone and go on\n"
    "                       (without it such a constant stops the load)\n"
    "  --line-heuristic     name functions by line numbers and instruction patterns instead\n"
    "                       of by following each closure to where it is stored\n"
    "  -h, --help           show this text\n"
    "\n"
    "CP is a number (51932 51936 51949 51950 52936 54936 65001 874 932 936 949 950) or a name:\n"
    "utf-8 gbk cp936 gb2312 gb18030 shift_jis sjis cp932 big5 cp950 euc-kr cp949 euc-jp euc-cn\n"
    "euc-tw hz cp874.\n";

struct Options {
  bool keepUnknownTags = false;
  bool lineHeuristic = false;
  bool strict = false;
  std::optional<std::uint32_t> displayCodePage;  // none: auto
  std::optional<std::uint32_t> function;
  std::optional<std::uint32_t> sourceCodePage;
  std::optional<std::uint32_t> targetCodePage;
  std::vector<std::string> words;  // the command and its operands
};

struct Command {
  const char* name;
  std::size_t files;
  bool takesFunction;
  bool takesCodePages;
};

constexpr Command kCommands[] = {
    {"info", 1, false, false},
    {"tree", 1, false, false},
    {"list", 1, true, false},
    {"save", 2, false, false},
    {"reencode", 2, true, true},
};

int UsageError(const std::string& problem) {
  std::cerr << "veskor-cli: " << problem << "\n" << kUsage;
  return cli::kExitUsage;
}

std::optional<chunk::Chunk> Load(const std::string& path, const Options& options, int& status) {
  chunk::Chunk chunk;
  chunk::UnknownTagHandler handler;
  if (options.keepUnknownTags) {
    handler = [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
  }
  const auto result = chunk::LoadChunkFile(path, chunk, handler);
  if (!result.ok()) {
    const bool named = result.status == chunk::LoadStatus::CannotRead;
    status = cli::ReportError(named ? result.reason : path + ": " + result.reason);
    return std::nullopt;
  }
  if (!result.notice.empty()) std::cerr << "veskor-cli: " << path << ": " << result.notice << "\n";
  // The display code page: the one asked for, else VESKOR_ANSI_CODEPAGE's, else the file's own.
  if (options.displayCodePage) {
    platform::SetThreadAnsiCodePage(*options.displayCodePage);
  } else if (!platform::AnsiCodePageFromEnvironment()) {
    platform::SetThreadAnsiCodePage(encoding::DetectCodePage(chunk.root));
  }
  return chunk;
}

int Run(const Options& options) {
  if (options.words.empty()) return UsageError("no command given");
  const std::string& name = options.words[0];
  const Command* command = nullptr;
  for (const Command& candidate : kCommands) {
    if (name == candidate.name) command = &candidate;
  }
  if (command == nullptr) return UsageError("unknown command " + name);
  if (options.words.size() - 1 != command->files) {
    return UsageError(name + " takes " + std::to_string(command->files) +
                      (command->files == 1 ? " file" : " files"));
  }
  if (options.function && !command->takesFunction) return UsageError(name + " takes no -f");
  const bool codePages = options.sourceCodePage || options.targetCodePage;
  if (codePages && !command->takesCodePages) return UsageError(name + " takes no code pages");
  if (command->takesCodePages && !(options.sourceCodePage && options.targetCodePage)) {
    return UsageError(name + " needs --from CP and --to CP");
  }
  if (options.strict && !command->takesCodePages) return UsageError(name + " takes no --strict");

  int status = 0;
  auto chunk = Load(options.words[1], options, status);
  if (!chunk) return status;
  if (name == "info") return cli::RunInfo(*chunk);
  const auto naming = options.lineHeuristic ? analysis::Naming::LineHeuristic : analysis::Naming::DataFlow;
  if (name == "tree") return cli::RunTree(*chunk, naming);
  if (name == "list") return cli::RunList(*chunk, options.function, naming);
  if (name == "reencode") {
    return cli::RunReencode(*chunk, *options.sourceCodePage, *options.targetCodePage,
                            options.function, options.strict, options.words[2]);
  }
  const auto saved = chunk::SaveChunkFile(options.words[2], chunk->header, chunk->root);
  return saved.ok ? 0 : cli::ReportError(saved.reason);
}

std::optional<std::uint32_t> ParseIndex(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}



}  // namespace

// Every byte meant for standard output must have reached it.
int FinishOutput(int status) {
  std::cout.flush();
  const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout);
  if (!failed) return status;
  const int error = errno;
  std::cerr << "veskor-cli: cannot write to standard output"
            << (error != 0 ? ": " + std::generic_category().message(error) : std::string()) << "\n";
  return cli::kExitError;
}

int ParseAndRun(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (word == "--keep-unknown-tags") {
      options.keepUnknownTags = true;
    } else if (word == "--line-heuristic") {
      options.lineHeuristic = true;
    } else if (word == "--strict") {
      options.strict = true;
    } else if (word == "--codepage") {
      if (i + 1 == argc) return UsageError("--codepage needs a code page");
      const std::string_view value = argv[++i];
      if (value == "auto") {
        options.displayCodePage.reset();
        continue;
      }
      options.displayCodePage = encoding::ParseCodePageName(value);
      if (!options.displayCodePage) {
        return UsageError("unknown code page " + std::string(value) + "; use auto, a number of 51932 51936 51949 "
                          "51950 52936 54936 65001 874 932 936 949 950, or one of " + encoding::kCodePageNames);
      }
    } else if (word == "-f") {
      if (i + 1 == argc) return UsageError("-f needs a function number");
      options.function = ParseIndex(argv[++i]);
      if (!options.function) return UsageError("-f needs a function number, not " + std::string(argv[i]));
    } else if (word == "--from" || word == "--to") {
      if (i + 1 == argc) return UsageError(std::string(word) + " needs a code page");
      const auto codePage = encoding::ParseCodePageName(argv[++i]);
      if (!codePage) return UsageError("no conversion for code page " + std::string(argv[i]));
      (word == "--from" ? options.sourceCodePage : options.targetCodePage) = codePage;
    } else if (word.size() > 1 && word[0] == '-') {
      return UsageError("unknown option " + std::string(word));
    } else {
      options.words.emplace_back(word);
    }
  }
  return Run(options);
}

int main(int argc, char** argv) { return FinishOutput(ParseAndRun(argc, argv)); }
