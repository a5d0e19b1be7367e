// veskor-cli: the chunk core without a window. Parses the command line and runs one command.
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/po_export.h"
#include "encoding/code_page_table.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

using namespace veskor;
using cli::Options;

constexpr const char* kVersion = VESKOR_VERSION;

// Printed after the help of a single command and at the end of the full help. CodePageChoices
// repeats the numbers for error messages, so a change to the list has to be made in both places.
constexpr const char* kCodePageHelp =
    "CP is a number (51932 51936 51949 51950 52936 54936 65001 874 932 936 949 950) or a name:\n"
    "utf-8 gbk cp936 gb2312 gb18030 shift_jis sjis cp932 big5 cp950 euc-kr cp949 euc-jp euc-cn\n"
    "euc-tw hz cp874. FILE may be - for standard input, OUT - for standard output.\n";

// Printed only for --help without a command, followed by the help of each entry in kCommands. The
// command list here is plain text and does not follow that table by itself.
constexpr const char* kUsage =
    "usage: veskor-cli [OPTIONS] COMMAND ...\n"
    "\n"
    "commands (veskor-cli COMMAND --help tells more):\n"
    "  info FILE...          the header fields and the main function's counts (-f N: function N)\n"
    "  tree FILE...          one line per function in pre-order: index, indented label\n"
    "  list FILE...          the instructions of every function (-f N: of function N)\n"
    "  data FILE...          the constants, locals and upvalue names of every function (or -f N)\n"
    "  save IN OUT           read IN and write the chunk to OUT\n"
    "  reencode --from CP --to CP IN OUT\n"
    "                        re-encode the strings from one code page to another\n"
    "  strings export FILE...\n"
    "                        the texts as one gettext PO file (or --format tsv, json)\n"
    "  strings import FILE TRANSLATIONS OUT | -d DIR TRANSLATIONS FILE...\n"
    "                        write a PO file's translations into the chunks, by text\n"
    "  set FILE OUT -f N --constant K VALUE | --local K NAME | --upvalue K NAME |\n"
    "                        --instruction ROW WORD ...  single edits, each checked before anything is written\n"
    "  convert --layout L IN OUT\n"
    "                        the chunk in another layout: le32, le64, be32, be64 [,int8] [,number4]\n"
    "                        [,integer | ,real]\n"
    "  disasm FILE [-o OUT]  the whole chunk as text to edit (docs/text-form.md)\n"
    "  asm TEXT OUT          the chunk a text (of disasm, edited or not) describes\n"
    "  decompile FILE [-f N] [-o OUT] [--utf8]\n"
    "                        the chunk as Lua 5.1 source that compiles back to the same code\n"
    "  opmap infer FILE...   the opcode numbering that renumbered chunks share, as a map file\n"
    "\n"
    "options for every command:\n"
    "  --codepage CP         read the chunk's strings in CP (default auto: detected per file;\n"
    "                        VESKOR_ANSI_CODEPAGE, a number, stands in for auto)\n"
    "  --keep-unknown-tags   keep a constant of unknown type as its tag alone and go on\n"
    "  --line-heuristic      name functions by line numbers and instruction patterns\n"
    "  --json                one JSON document (info, tree, list, data, strings export); an array\n"
    "                        of them for several files\n"
    "  --json-lines          one JSON document a file, each on one line (for batches)\n"
    "  --opmap MAP           read and write the opcodes in the numbering of the map file MAP\n"
    "  --offset N            read the chunk that starts at byte N of FILE; saving writes FILE\n"
    "                        back with the chunk replaced (its length must stay)\n"
    "  --xxtea-key KEY       decrypt FILE with XXTEA (KEY padded with zeros to 16 bytes) after\n"
    "  --xxtea-sign SIGN     the sign in front of it; saving encrypts again with both\n"
    "  --signature HEX       take these four bytes (8 hex digits) as the chunk's signature\n"
    "                        A gzip or zlib stream is inflated, and deflated again on saving;\n"
    "                        a command that writes a chunk takes -o OUT in place of OUT to\n"
    "                        write the chunk alone, without its wrapper.\n"
    "  -h, --help            this text;  --version  the version\n"
    "\n";

// One row per command. Parse uses it to recognise the name and print the help, and Check uses it
// to test the options and the operand count, so most rules about a command's form need no code of
// their own.
struct Command {
  const char* name;
  // For a command with a fixed count this equals maxOperands in the table below; it matters by
  // itself when maxOperands is 0.
  std::size_t minOperands;
  std::size_t maxOperands;  // 0: any number from minOperands on
  const char* allowed;      // the options it takes besides the common ones, as " -f --json ..."
  // Has to end with a newline, because kCodePageHelp is printed straight after it.
  const char* help;
};

// Names of two words, such as "strings export", match because Parse joins the first two words
// before the lookup. A new row also needs its own branch in Run, where any name without one ends
// up in RunConvert.
constexpr Command kCommands[] = {
    {"info", 1, 0, " -f --json --json-lines",
     "usage: veskor-cli info [-f N] [--json | --json-lines] FILE...\n"
     "The header bytes, the main function's counts and the number of bytes after it; with -f N\n"
     "the head fields of function N. With several files each line starts with FILE:.\n"},
    {"tree", 1, 0, " --json --json-lines",
     "usage: veskor-cli tree [--line-heuristic] [--json | --json-lines] FILE...\n"
     "One line per function in pre-order: its index, then its label indented by its depth.\n"},
    {"list", 1, 0, " -f --json --json-lines",
     "usage: veskor-cli list [-f N] [--json | --json-lines] FILE...\n"
     "Every function's (or function N's) instructions: position, code, text form and comment,\n"
     "tab-separated, after a line naming the function.\n"},
    {"data", 1, 0, " -f --json --json-lines",
     "usage: veskor-cli data [-f N] [--json | --json-lines] FILE...\n"
     "Every function's (or function N's) constants, locals and upvalue names as the data page\n"
     "shows them; strings in double quotes, escaped.\n"},
    {"save", 2, 2, "", "usage: veskor-cli save IN OUT\nRead IN and write it to OUT: an unchanged chunk comes out byte for byte.\n"},
    {"reencode", 2, 2, " --from --to -f --strict --hant",
     "usage: veskor-cli reencode --from CP --to CP [-f N] [--strict] [--hant] IN OUT\n"
     "Re-encode the strings and names of every function (or function N) and save. What did not\n"
     "convert is counted on stderr; with --strict it is an error and nothing is written. --hant\n"
     "turns simplified Chinese characters into traditional ones on the way (for Big5, say).\n"},
    {"strings export", 1, 0, " -o --format --json --json-lines --locals --upvalues --all --places --language",
     "usage: veskor-cli strings export [-o OUT] [--format po|tsv|json] [--all] [--places] [--locals]\n"
     "                                [--upvalues] [--language LL_CC] [--json-lines] FILE...\n"
     "The strings that the code uses as text (--all: every string constant; --locals, --upvalues:\n"
     "those names too) as one gettext PO file for all the files: one entry per text, each place it\n"
     "stands as a reference (3:k12: function 3, constant 12; l a local, u an upvalue name), or with\n"
     "--places one entry per place, its msgctxt naming it. --language fills the header's Language.\n"
     "OUT is written as a save writes a chunk: the old file stays until the new one is whole.\n"},
    {"strings import", 2, 0, " --fuzzy --format --json --all --locals --upvalues --report -d --mixed --hant",
     "usage: veskor-cli strings import [--codepage CP] [--format po|tsv|json] [--fuzzy] [--report FILE]\n"
     "                                [--mixed] [--hant] FILE TRANSLATIONS OUT\n"
     "       veskor-cli strings import [OPTIONS] -d DIR TRANSLATIONS FILE...\n"
     "Give every place whose text is an entry's msgid that entry's msgstr (an entry whose msgctxt\n"
     "names a place: that place), encoded in CP (default: the code page the export read the strings\n"
     "in). Fuzzy entries wait for --fuzzy. A chunk whose strings are in another code page than CP is\n"
     "refused unless --mixed; --hant turns simplified Chinese into traditional. Nothing is written\n"
     "into a file when any entry does not fit it; every problem is listed as TRANSLATIONS:LINE: what.\n"
     "-d writes each FILE into DIR under its own name. --report lists the texts left without\n"
     "translation and the entries that matched nothing. TSV and JSON name no string set: --all,\n"
     "--locals and --upvalues say it.\n"},
    {"set", 2, 2, " -f --constant --local --upvalue --instruction",
     "usage: veskor-cli set FILE OUT -f N [--constant K VALUE] [--local K NAME] [--upvalue K NAME]\n"
     "                                    [--instruction ROW WORD] ...\n"
     "Edits of function N. A string constant takes VALUE as text, a number a whole number text (12,\n"
     "-0.5, 1e3, 0x10, inf; in an integer chunk a whole number that fits), a boolean true or false. ROW is the row list shows ([0001] is 1); WORD\n"
     "is a code word (0x and 1 to 8 hex digits), the listing's form (LOADK,0,1) or the text form's\n"
     "(LOADK 0, k1; a jump as JMP L12, L and the row it lands on). Every operand must fit its field\n"
     "and its function: registers below the stack size, constants, upvalues and child functions\n"
     "that exist, jumps inside the code. Any edit that does not fit writes nothing.\n"},
    {"convert", 2, 2, " --layout",
     "usage: veskor-cli convert --layout L IN OUT\n"
     "Write the chunk in the layout L: le32, le64, be32 or be64 (byte order and size_t), optionally\n"
     "with ,int8 and ,number4, and ,integer or ,real for the kind of the numbers (default: kept).\n"
     "A number without an exact form in the new width and kind is refused by name.\n"},
    {"disasm", 1, 1, " -o",
     "usage: veskor-cli disasm [--codepage CP] [-o OUT] FILE\n"
     "The whole chunk as text: header, trailing bytes, every function with its head fields, typed\n"
     "constants, instructions with labels and comments, line info, locals and upvalue names.\n"
     "Strings are shown in CP (default: detected); asm turns the text back into the same bytes.\n"
     "OUT is written as a save writes a chunk: the old file stays until the new one is whole.\n"},
    {"asm", 2, 2, "",
     "usage: veskor-cli asm [--codepage CP] TEXT OUT\n"
     "The chunk the text describes. Labels are resolved, every operand is checked, constants given\n"
     "by value are added or reused, left-out line info is filled. Every error is listed as\n"
     "TEXT:LINE:COLUMN: what, and nothing is written. --codepage encodes the strings in CP instead\n"
     "of the text's .codepage. The opcodes are numbered as the text's .opmap lines say, else as\n"
     "--opmap's map, else as Lua numbers them.\n"},
    {"decompile", 1, 1, " -f -o --utf8",
     "usage: veskor-cli decompile [-f N] [-o OUT] [--utf8] FILE\n"
     "The chunk (with -f N function N and its children) as Lua 5.1 source that compiles back to the\n"
     "same code. Strings keep the chunk's bytes (the source is in the chunk's code page); --utf8\n"
     "writes them decoded in the display code page, for reading. A function that cannot be rebuilt\n"
     "is written as a comment and a call that errors, and named on stderr.\n"},
    {"opmap infer", 1, 0, " -o",
     "usage: veskor-cli opmap infer [-o MAP] FILE...\n"
     "The opcode numbering the chunks share, found from their code alone: one line per number,\n"
     "N NAME, each followed by # certain (what the compiler always writes decides it), # likely\n"
     "(statistics of the code decide it) or # unused (no file uses the number). Use the map with\n"
     "--opmap MAP on the other commands. The chunks must fit the map found: each is checked.\n"},
};

// The commands whose last operand is the chunk they write.
bool WritesChunk(const Command& command) {
  // Wrapped in a string_view so that the characters are compared; two const char pointers would
  // compare by address.
  for (const char* name : {"save", "reencode", "strings import", "set", "convert"}) {
    if (std::string_view(command.name) == name) return true;
  }
  return false;
}

// Wants the exact name and returns null for an unknown one. The pointer leads into the constant
// table, so it stays valid for the whole run.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Takes decimal digits only and wants the whole text used up. "12x" stops before the end, "-1" and
// "+1" do not start with a digit, and 4294967296 does not fit 32 bits; each of these gives
// nothing, as does an empty text.
std::optional<std::uint32_t> ParseIndex(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Four bytes as 8 hex digits; spaces between them are allowed.
std::optional<std::array<std::uint8_t, 4>> ParseSignature(std::string_view text) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == ' ') continue;
    // Upper and lower case hex digits are both taken; -1 marks any other character.
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    // The count is tested before the store, so a ninth digit is refused instead of being written
    // past the four bytes.
    if (value < 0 || digits == 8) return std::nullopt;
    // Two digits share a byte, the first ending up in the high half. For "1B" the byte is first 1,
    // then 1 << 4 | 11, which is 0x1B.
    bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] << 4 | value);
    ++digits;
  }
  // Fewer than eight digits would leave the last bytes at zero, so a short text is refused too.
  if (digits != 8) return std::nullopt;
  return bytes;
}

// The ending of the messages about an unknown code page; the names come from the encoding table,
// the numbers are written out here.
std::string CodePageChoices() {
  return std::string("use auto, a number of 51932 51936 51949 51950 52936 54936 65001 874 932 936 949 950, or one of ") +
         encoding::kCodePageNames;
}

// Parses the command line into `options`; returns an exit status when it is done already
// (help, version, a usage error), else nothing.
std::optional<int> Parse(int argc, char** argv, Options& options, std::vector<std::string>& given) {
  // Collects the command and its operands in order, while `given` collects the options as typed.
  // Options may therefore stand before, between or after the operands, and whether the command
  // takes them is left to Check.
  std::vector<std::string> words;
  // Only remembered here, because the command whose help is wanted may come later on the line.
  bool help = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Takes the next argument and moves the loop past it, so that it is not read again as an
    // option or operand. It is taken whatever it looks like: "-o -" names standard output, and "-o
    // --json" names a file called --json. Nothing is returned when the option is the last
    // argument.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 == argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    // A lone "-" stands for a standard stream and an empty argument is an operand as well. After
    // "--" everything is an operand, which is how a file whose name starts with a dash can be
    // given.
    if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
      words.push_back(word);
      continue;
    }
    given.push_back(word);
    if (word == "--") {
      optionsEnded = true;
      // Taken out again because no command lists "--" among its options, and Check would refuse
      // it.
      given.pop_back();
    } else if (word == "-h" || word == "--help") {
      help = true;
    } else if (word == "--version") {
      std::cout << "veskor-cli " << kVersion << "\n";
      // Ends the parsing at once, so whatever follows on the line is not looked at.
      return 0;
    } else if (word == "--keep-unknown-tags") {
      options.keepUnknownTags = true;
    } else if (word == "--line-heuristic") {
      options.lineHeuristic = true;
    } else if (word == "--strict") {
      options.strict = true;
    } else if (word == "--json" || word == "--json-lines") {
      options.json = true;
      // Once --json-lines has been seen it stays in force: a later --json does not turn it off.
      options.jsonLines = options.jsonLines || word == "--json-lines";
      // Sets the same field as --format, so the later of the two wins. Check refuses the
      // combination of --json-lines and a format other than json.
      options.format = "json";
    } else if (word == "--locals") {
      options.withLocals = true;
    } else if (word == "--upvalues") {
      options.withUpvalues = true;
    } else if (word == "--fuzzy") {
      options.fuzzy = true;
    } else if (word == "--all") {
      options.allStrings = true;
    } else if (word == "--places") {
      options.places = true;
    } else if (word == "--mixed") {
      options.mixed = true;
    } else if (word == "--hant") {
      options.traditional = true;
    } else if (word == "--language" || word == "--report" || word == "-d") {
      const auto text = value();
      if (!text) return cli::UsageError(word + (word == "--language" ? " needs a language such as zh_CN" : word == "-d" ? " needs a folder" : " needs a file"));
      if (word == "--language") {
        // Refused while parsing, before any file has been read.
        if (!po::IsLanguageCode(*text)) return cli::UsageError("--language needs a language such as zh_CN or pt_BR, not " + *text);
        options.language = *text;
      } else {
        (word == "-d" ? options.directory : options.report) = *text;
      }
    } else if (word == "--utf8") {
      options.utf8 = true;
    } else if (word == "--codepage") {
      const auto text = value();
      if (!text) return cli::UsageError("--codepage needs a code page");
      // Clears the choice, so a later auto undoes an earlier --codepage and the code page is
      // chosen per file again.
      if (*text == "auto") {
        options.displayCodePage.reset();
        continue;
      }
      options.displayCodePage = encoding::ParseCodePageName(*text);
      if (!options.displayCodePage) return cli::UsageError("unknown code page " + cli::ShortForMessage(*text) + "; " + CodePageChoices());
    } else if (word == "--from" || word == "--to") {
      const auto text = value();
      if (!text) return cli::UsageError(word + " needs a code page");
      // There is no auto here: both ends of a conversion have to be named.
      const auto codePage = encoding::ParseCodePageName(*text);
      if (!codePage) return cli::UsageError("no conversion for code page " + cli::ShortForMessage(*text) + "; " + CodePageChoices());
      (word == "--from" ? options.sourceCodePage : options.targetCodePage) = codePage;
    } else if (word == "-f") {
      const auto text = value();
      if (!text) return cli::UsageError("-f needs a function number");
      // Only the form of the number is tested here. Whether the function exists is known once the
      // chunk is loaded, so the commands test that themselves.
      options.function = ParseIndex(*text);
      if (!options.function) return cli::UsageError("-f needs a function number, not " + cli::ShortForMessage(*text));
    } else if (word == "-o") {
      const auto text = value();
      if (!text) return cli::UsageError("-o needs a file");
      options.output = *text;
    } else if (word == "--format") {
      const auto text = value();
      if (!text || (*text != "po" && *text != "tsv" && *text != "json")) return cli::UsageError("--format is po, tsv or json");
      options.format = *text;
    } else if (word == "--opmap") {
      const auto text = value();
      if (!text) return cli::UsageError("--opmap needs a map file");
      // Only the path is kept; main reads the map after Check has accepted the whole command line.
      options.opcodeMapFile = *text;
    } else if (word == "--xxtea-key" || word == "--xxtea-sign") {
      const auto text = value();
      if (!text) return cli::UsageError(word + " needs a text");
      (word == "--xxtea-key" ? options.xxteaKey : options.xxteaSign) = *text;
    } else if (word == "--offset") {
      const auto text = value();
      std::uint64_t offset = 0;
      // The structured binding needs a result even when no argument follows, so an invalid one
      // stands in and the missing text is not dereferenced. The test below asks for the text first
      // for the same reason.
      const auto [end, error] = text ? std::from_chars(text->data(), text->data() + text->size(), offset)
                                     : std::from_chars_result{nullptr, std::errc::invalid_argument};
      if (!text || text->empty() || error != std::errc() || end != text->data() + text->size()) {
        return cli::UsageError("--offset needs a byte offset, a whole number");
      }
      options.offset = offset;
    } else if (word == "--signature") {
      const auto text = value();
      // A missing argument and a malformed one both end up as an empty result and share one
      // message.
      const auto signature = text ? ParseSignature(*text) : std::nullopt;
      if (!signature) return cli::UsageError("--signature needs four bytes as 8 hex digits, such as 1B4C7561");
      options.signature = signature;
    } else if (word == "--layout") {
      const auto text = value();
      if (!text) return cli::UsageError("--layout needs a layout");
      options.layout = *text;
    } else if (word == "--constant" || word == "--local" || word == "--upvalue" || word == "--instruction") {
      // Two more arguments have to follow, so the last index that may be read is i + 2. Both are
      // taken without looking for a dash, which lets "--constant 0 -0.5" set a negative number.
      if (i + 2 >= argc) return cli::UsageError(word + " needs an index and a value");
      const std::string indexText = argv[++i];
      const auto index = ParseIndex(indexText);
      if (!index) return cli::UsageError(word + " needs an index, not " + cli::ShortForMessage(indexText));
      const auto kind = word == "--constant" ? cli::EditRequest::Kind::Constant
                        : word == "--local"   ? cli::EditRequest::Kind::Local
                        : word == "--upvalue" ? cli::EditRequest::Kind::Upvalue
                                              : cli::EditRequest::Kind::Instruction;
      // The second field becomes the start of any message about this edit, such as "--constant 3".
      // The values in the braces are evaluated from left to right, so the index is in place before
      // the last one moves on to the value. Edits are appended, so the option can be repeated and
      // keeps its order.
      options.edits.push_back({kind, word + " " + indexText, *index, argv[++i]});
    } else {
      return cli::UsageError("unknown option " + cli::ShortForMessage(word));
    }
  }
  // "strings" and "opmap" take their subcommand as their first word.
  if (!words.empty() && words[0] == "strings") {
    // Without a valid second word there is no single command to explain, so --help prints the help
    // of both subcommands.
    if (words.size() < 2 || (words[1] != "export" && words[1] != "import")) {
      if (help) {
        std::cout << FindCommand("strings export")->help << "\n" << FindCommand("strings import")->help;
        return 0;
      }
      return cli::UsageError("strings needs export or import");
    }
    // Turns "strings", "export", "a.luac" into "strings export", "a.luac". The second word is read
    // before it is erased, and from here on the joined name is treated like any other command.
    words[0] += " " + words[1];
    words.erase(words.begin() + 1);
  }
  if (!words.empty() && words[0] == "opmap") {
    // Works as for strings, with infer as the one subcommand.
    if (words.size() < 2 || words[1] != "infer") {
      if (help) {
        std::cout << FindCommand("opmap infer")->help;
        return 0;
      }
      return cli::UsageError("opmap needs infer");
    }
    words[0] += " " + words[1];
    words.erase(words.begin() + 1);
  }
  // With --help this prints everything: the usage, the help of each command in the table and the
  // code page list.
  if (words.empty()) {
    if (help) {
      std::cout << kUsage;
      for (const Command& command : kCommands) std::cout << command.help << "\n";
      std::cout << kCodePageHelp;
      return 0;
    }
    return cli::UsageError("no command given");
  }
  options.command = words[0];
  // The first word was the command, so the operands start at the second.
  options.operands.assign(words.begin() + 1, words.end());
  const Command* command = FindCommand(options.command);
  if (command == nullptr) return cli::UsageError("unknown command " + cli::ShortForMessage(options.command));
  // A command that writes a chunk to OUT takes -o OUT in its place: the chunk alone.
  if (options.output && WritesChunk(*command) && options.operands.size() + 1 == command->maxOperands) {
    options.operands.push_back(*options.output);
    options.output.reset();
    options.bareOutput = true;
    // Removes -o from the options to be checked, since it has become an operand and the table does
    // not list it for these commands. A repeated -o is removed with it.
    std::erase(given, std::string("-o"));
  }
  // Comes after the command is recognised but before Check, so "save --help" works without any
  // files.
  if (help) {
    std::cout << command->help << kCodePageHelp;
    return 0;
  }
  return std::nullopt;
}

// What a command needs of its options and operands.
std::optional<int> Check(const Options& options, const std::vector<std::string>& given) {
  // FindCommand cannot return null here, because Parse has already refused unknown names.
  const Command& command = *FindCommand(options.command);
  const std::string& name = options.command;
  // Begins and ends with a space, so that each option in it can be found with a space on both
  // sides.
  static constexpr const char* kCommon =
      " --codepage --keep-unknown-tags --line-heuristic --opmap -h --help --xxtea-key --xxtea-sign --offset --signature ";
  for (const std::string& option : given) {
    // The spaces make the search match whole options only. Without them -f would be found inside
    // --from, and reading one list would let options through that only look alike.
    const std::string padded = " " + option + " ";
    if (std::strstr(kCommon, padded.c_str()) != nullptr) continue;
    // The lists in the table start with a space but do not end with one, so it is added here;
    // otherwise the last option of each list would not match.
    if (std::strstr((std::string(command.allowed) + " ").c_str(), padded.c_str()) == nullptr) {
      return cli::UsageError(name + " takes no " + option);
    }
  }
  const std::size_t count = options.operands.size();
  // A maximum of 0 means an open end, so only the minimum is tested here and the fixed counts are
  // left to the next test.
  if (command.maxOperands == 0 && count < command.minOperands) {
    return cli::UsageError(name + " takes at least " + std::to_string(command.minOperands) + " file");
  }
  if (command.maxOperands != 0 && (count < command.minOperands || count > command.maxOperands)) {
    return cli::UsageError(name + " takes " + std::to_string(command.maxOperands) +
                           (command.maxOperands == 1 ? " file" : " files"));
  }
  // The commands that follow may take the sign to come with a key, so it is refused on its own.
  if (options.xxteaSign && !options.xxteaKey) return cli::UsageError("--xxtea-sign needs --xxtea-key KEY");
  if (name == "reencode" && !(options.sourceCodePage && options.targetCodePage)) {
    return cli::UsageError("reencode needs --from CP and --to CP");
  }
  // RunSet reads the function number and RunConvert the layout without testing them, so these
  // refusals have to come before Run.
  if (name == "set" && !options.function) return cli::UsageError("set needs -f N, the function to edit");
  if (name == "set" && options.edits.empty()) return cli::UsageError("set needs an edit: --constant, --local, --upvalue or --instruction");
  if (name == "convert" && !options.layout) return cli::UsageError("convert needs --layout L");
  // The table only asks for two or more operands, because the form with -d takes any number of
  // files. The form without it needs exactly three.
  if (name == "strings import" && !options.directory && count != 3) {
    return cli::UsageError("strings import takes FILE TRANSLATIONS OUT, or -d DIR TRANSLATIONS FILE...");
  }
  if (name == "strings import" && options.directory) {
    std::set<std::string> seen;
    // Starts at 1 because operand 0 is the translations file, which is not written into the
    // folder.
    for (std::size_t i = 1; i < count; ++i) {
      const std::string& file = options.operands[i];
      if (file == "-") return cli::UsageError("-d writes files under their own names; standard input has none");
      // Only the last part of the path counts, as the files are written under their own names:
      // a/x.luac and b/x.luac would both become x.luac. The name comes as char8_t, so its bytes
      // are copied into a plain string for the set and the message.
      const std::u8string own = cli::PathOf(file).filename().u8string();
      // The insertion reports false when the name is already in the set, so the second file of a
      // pair is caught before anything is written.
      if (!seen.insert(std::string(own.begin(), own.end())).second) {
        return cli::UsageError("two files named " + std::string(own.begin(), own.end()) + " would both be written into " + *options.directory);
      }
    }
  }
  // Needed because --format may follow --json-lines and replace the json it set.
  if (options.jsonLines && options.format != "json") return cli::UsageError("--json-lines writes JSON, not --format " + options.format);
  // --opmap is among the common options, so the list test above lets it through and it has to be
  // refused here.
  if (name == "opmap infer" && options.opcodeMapFile) return cli::UsageError("opmap infer finds the map: it takes no --opmap");
  return std::nullopt;
}

// Returns the command's exit status. Parse lets only names of the table through, so after the
// tests the one left is convert, and it needs no test of its own.
int Run(const Options& options) {
  const std::string& name = options.command;
  if (name == "info") return cli::RunInfo(options);
  if (name == "tree") return cli::RunTree(options);
  if (name == "list") return cli::RunList(options);
  if (name == "data") return cli::RunData(options);
  if (name == "save") return cli::RunSave(options);
  if (name == "reencode") return cli::RunReencode(options);
  if (name == "strings export") return cli::RunStringsExport(options);
  if (name == "strings import") return cli::RunStringsImport(options);
  if (name == "set") return cli::RunSet(options);
  if (name == "disasm") return cli::RunDisasm(options);
  if (name == "asm") return cli::RunAsm(options);
  if (name == "decompile") return cli::RunDecompile(options);
  if (name == "opmap infer") return cli::RunOpmapInfer(options);
  return cli::RunConvert(options);
}

}  // namespace

#ifdef _WIN32
// The command line as UTF-8, whatever the console's code page; chunk bytes go out unchanged.
std::vector<std::string> Utf8Arguments() {
  // Rebuilds the arguments from the wide command line, because the narrow argv of main is in the
  // system's code page and can lose characters. Each argument is converted in two calls, the first
  // for the size and the second for the bytes.
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    // The length -1 means a zero-terminated input, so the size includes the zero: "ab" needs 3
    // bytes.
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // A failed conversion returns 0; the minimum of 1 then leaves a single zero, which becomes an
    // empty argument.
    std::string argument(static_cast<std::size_t>(std::max(needed, 1)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, argument.data(), needed, nullptr, nullptr);
    // Cuts off the terminating zero that was converted along with the text, so that comparisons
    // such as word == "-f" work.
    argument.resize(std::strlen(argument.c_str()));
    arguments.push_back(std::move(argument));
  }
  ::LocalFree(wide);
  return arguments;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // Bytes, not text: no newline becomes CR LF on the way out or back on the way in.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // Has to live as long as argv is used, since the pointers below lead into these strings. Both
  // vectors are locals of main, and the strings are not changed after the pointers are taken.
  std::vector<std::string> utf8 = Utf8Arguments();
  std::vector<char*> pointers;
  for (std::string& argument : utf8) pointers.push_back(argument.data());
  // Keeps the rule that argv ends with a null pointer.
  pointers.push_back(nullptr);
  argc = static_cast<int>(utf8.size());
  argv = pointers.data();
#endif
  Options options;
  std::vector<std::string> given;
  // A value means that the run ends here, be it 0 after a help text or the status of a usage
  // error; no value means that the options are ready.
  if (const auto done = Parse(argc, argv, options, given)) return *done;
  // Comes before the map is read, so a command line that does not fit is refused without opening a
  // file.
  if (const auto refused = Check(options, given)) return *refused;
  if (options.opcodeMapFile) {
    // Completes the options with the map, which LoadInput and the commands read from there, so it
    // has to come before Run.
    if (const int failed = cli::ReadOpcodeMapOption(options); failed != 0) return failed;
  }
  const int status = Run(options);
  // The help and version texts, and anything else written to std::cout, must have arrived.
  std::cout.flush();
  // The commands write through stdio as well as std::cout, so both are tested. A write can fail as
  // late as the flush, on a full disk for instance, and then the error replaces the command's own
  // status.
  if (!std::cout || std::fflush(stdout) != 0) return cli::ReportError("cannot write to standard output");
  return status;
}
