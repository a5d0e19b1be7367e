// veskor-cli as a user runs it: output, exit status and the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tests/support/files.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/fault_folders.h"
#include "tests/support/lua_source.h"

#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>

namespace {

namespace fs = std::filesystem;

// Runs the built command-line program in a separate process and checks what a user would get: the
// printed text, the exit status and the bytes of the files it leaves. Tests that need only text
// and status go through RunCli; those that need their own redirections, signals or parallel runs
// call popen or posix_spawn themselves. Inputs are stored fixtures or chunks made on the spot and
// written to the temp folder under names carrying the process id, so that simultaneous test runs
// do not meet. No test depends on another's files. The statuses expected throughout are 0 for
// success, 1 for a usage error and 2 for a failure on a file or chunk.
struct Outcome {
  int status;
  std::string out;
};

// Runs the CLI with a shell command line (and environment assignments before it); stderr is
// folded into the output.
Outcome RunCli(const std::string& arguments, const std::string& environment = "") {
  // The environment text must come first: a shell takes NAME=value before the command word as a
  // setting for that one command. Nothing is quoted here, so arguments are split and expanded by
  // the shell, and a path with a space would arrive as two.
  const std::string command = environment + " " + std::string(VESKOR_CLI) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Only after the loop has read to end of file: closing the pipe while the program still writes
  // would end it with SIGPIPE instead of its own status.
  const int status = ::pclose(pipe);
  // WEXITSTATUS means something only after a normal exit; -1 cannot be mistaken for a real status,
  // which lies in 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string Fixture(const std::string& relative) {
  // `relative` must not start with a slash, since joining an absolute path would drop the fixtures
  // folder.
  return (fs::path(VESKOR_FIXTURES) / relative).string();
}

using veskor::test::ReadFile;

TEST(CliTest, TreeShowsIndexesAndIndentedLabels) {
  const Outcome outcome = RunCli("tree " + Fixture("luac/s390x/module.luac"));
  EXPECT_EQ(outcome.status, 0);
  // Two spaces per level of nesting follow the tab: main has none, its direct children two, and
  // function 6, which sits inside function 5, four.
  EXPECT_EQ(outcome.out,
            "0\t全局\n1\t  Inventory:new\n2\t  Inventory:add\n3\t  greet\n4\t  clamp\n"
            "5\t  counter\n6\t    Unknown Function\n");
  // The line heuristic finds a local for the returned closure and gives it the table row.
  const Outcome heuristic = RunCli("tree --line-heuristic " + Fixture("luac/amd64/module.s.luac"));
  EXPECT_EQ(heuristic.out,
            "0\t全局\n1\t  Inventory:new\n2\t  Unknown Function\n3\t  greet\n4\t  Unknown Function\n"
            "5\t  counter\n6\t    Unknown Function\n");
}

// A name or comment with a control byte stays on its row: \n, \t and \xNN, never the byte.
TEST(CliTest, ControlBytesInNamesAndCommentsAreEscaped) {
  // The doubled backslashes leave the escapes for Lua to resolve, so the compiled strings hold the
  // real bytes: 0x0A and 0x01 in the name, 0x0D and 0x1B in the constant.
  const std::string bytes = veskor::test::CompileLua("_G['odd\\nname\\1'] = function() end\nlocal s = 'a\\r\\27[31m'\n");
  const fs::path file = fs::temp_directory_path() / ("veskor-cli-controls-" + std::to_string(::getpid()) + ".luac");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the program opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  const Outcome tree = RunCli("tree " + file.string());
  EXPECT_EQ(tree.out, "0\t全局\n1\t  _G:odd\\nname\\x01\n");
  const Outcome list = RunCli("list " + file.string());
  EXPECT_NE(list.out.find("\ta\\x0D\\x1B[31m\n"), std::string::npos) << list.out;
  // An ESC that got through would be acted on by a terminal, so it must appear nowhere in the
  // listing, not just be absent from the expected row.
  EXPECT_EQ(list.out.find('\x1B'), std::string::npos);
  fs::remove(file);
}

TEST(CliTest, InfoShowsTheHeaderAndTheMainFunctionsCounts) {
  const Outcome outcome = RunCli("info " + Fixture("luac/i386/tiny.luac"));
  EXPECT_EQ(outcome.status, 0);
  // Each entry is a label, a tab and a value, searched for separately, so the test does not fix
  // the order of the rows or forbid others. The size_t of 4 is that of the i386 fixture.
  for (const char* line : {"头部标识：\t\\x1BLua\n", "文件版本：\t0x51\n", "Endian：\t0x01\n",
                           "Size of size_t：\t0x04\n", "Size of number：\t0x08\n",
                           "源文件名：\t@tiny.lua\n", "is_vararg：\t2\n", "代码长度：\t3\n",
                           "上下文长：\t1\n", "函数个数：\t0\n"}) {
    EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "in:\n" << outcome.out;
  }
  // A function asked for by number is named as the tree names it.
  for (const auto& [function, label] : {std::pair<const char*, const char*>{"0", "全局"}, {"2", "Inventory:add"}, {"6", "Unknown Function"}}) {
    const Outcome head = RunCli("info -f " + std::string(function) + " " + Fixture("luac/s390x/module.luac"));
    // Compares the first line only, newline included. With no newline in the output, npos + 1
    // wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(head.out.substr(0, head.out.find('\n') + 1), "function\t" + std::string(function) + "\t" + label + "\n") << head.out;
  }
}

TEST(CliTest, PaddingAndAMisstatedLayoutAreKeptAndSaid) {
  const fs::path folder = fs::temp_directory_path() / ("veskor-cli-padded-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The explicit length 3 is needed: taken as a C string, the padding would end at its first zero
  // byte and nothing would be added.
  std::string bytes = ReadFile(Fixture("luac/amd64/module.luac")) + std::string("\0\0\x1A", 3);
  const fs::path padded = folder / "padded.luac";
  std::ofstream(padded, std::ios::binary) << bytes;
  Outcome outcome = RunCli("info " + padded.string());
  EXPECT_EQ(outcome.status, 0);
  EXPECT_NE(outcome.out.find("尾部字节：\t3\n"), std::string::npos) << outcome.out;

  // Byte 6 of a Lua 5.1 header is the endianness flag, after the four signature bytes, the version
  // and the format. Everything behind it is still little-endian, so header and contents now
  // disagree.
  bytes[6] = '\0';  // says big-endian
  const fs::path lying = folder / "lying.luac";
  std::ofstream(lying, std::ios::binary) << bytes;
  outcome = RunCli("save " + lying.string() + " " + (folder / "out.luac").string());
  EXPECT_EQ(outcome.status, 0);
  // Equality rather than a search: the note about the layout is the only output, and it does not
  // turn the status into a failure.
  EXPECT_EQ(outcome.out, "veskor-cli: " + lying.string() +
                             ": read as little-endian, int 4, size_t 8; the header says big-endian, int 4, size_t 8\n");
  // `bytes` has both the wrong flag and the three padding bytes, so this shows that saving
  // corrects neither.
  EXPECT_EQ(ReadFile(folder / "out.luac"), bytes);
  fs::remove_all(folder);
}

// Standard output that does not take every byte is an error; a reader that stops early is not.
TEST(CliTest, OutputThatCannotBeWrittenIsAnError) {
  const std::string list = std::string(VESKOR_CLI) + " list " + Fixture("luac/amd64/opcodes.luac");
  // The order of redirections matters: stderr is first tied to the pipe, then stdout alone goes to
  // /dev/full, where every write fails with ENOSPC. Reversed, the error message would be lost
  // there too.
  FILE* pipe = ::popen((list + " 2>&1 >/dev/full").c_str(), "r");
  char said[256] = {};
  const std::size_t length = std::fread(said, 1, sizeof said - 1, pipe);
  const int status = ::pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(std::string(said, length), "veskor-cli: cannot write to standard output: No space left on device\n");

  // head leaves after 10 bytes and the program's next writes meet a closed pipe. head's own output
  // is dropped and the stderr of the whole group captured, so any byte read here is a complaint.
  // The exit status is not checked, as a pipeline reports that of its last command, head.
  pipe = ::popen(("(" + list + " | head -c 10 >/dev/null) 2>&1").c_str(), "r");
  const std::size_t quiet = std::fread(said, 1, sizeof said - 1, pipe);
  ::pclose(pipe);
  EXPECT_EQ(quiet, 0u) << std::string(said, quiet);
}

TEST(CliTest, SaveWritesAnUnchangedChunkByteForByte) {
  // Both rounds save to this one path, so the second also shows that an existing file is replaced
  // completely.
  const fs::path out = fs::temp_directory_path() / ("veskor-cli-save-" + std::to_string(::getpid()));
  for (const char* fixture : {"luac/amd64/module.luac", "luac/s390x/module.s.luac"}) {
    const Outcome outcome = RunCli("save " + Fixture(fixture) + " " + out.string());
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(ReadFile(out), ReadFile(Fixture(fixture))) << fixture;
  }
  fs::remove(out);
}

TEST(CliTest, UnknownTagsStopUnlessKept) {
  veskor::test::ProtoSpec root;
  // Lua 5.1 writes constants with tags 0, 1, 3 and 4 (nil, boolean, number, string), so 2 is a tag
  // no compiler puts there. The string before it makes the reader pass one good constant first.
  root.constants = {veskor::test::Str("a"), veskor::test::Tag(2)};
  const std::string bytes = veskor::test::BuildChunk(root);
  // Sums what precedes the bad tag: 12 for the header, 4 for the source name's length, 12 for two
  // line numbers and four single bytes, 8 for the code count and one instruction, 4 for the
  // constant count, and 7 for "a" (tag, 4-byte length, letter, zero). That gives 47.
  const std::size_t tagOffset = 12 + 4 + 12 + 8 + 4 + 7;
  const fs::path damaged = fs::temp_directory_path() / ("veskor-cli-tag-" + std::to_string(::getpid()));
  std::ofstream(damaged, std::ios::binary) << bytes;

  Outcome outcome = RunCli("tree " + damaged.string());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("unknown constant type 2"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("at offset " + std::to_string(tagOffset)), std::string::npos)
      << outcome.out;

  // The option stands before the command here, so this also covers options given ahead of the
  // command name.
  outcome = RunCli("--keep-unknown-tags tree " + damaged.string());
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out, "0\t全局\n");
  fs::remove(damaged);
}

TEST(CliTest, ListShowsTheFourCellsOfEachInstruction) {
  const Outcome outcome = RunCli("list -f 3 " + Fixture("luac/i386/module.luac"));
  EXPECT_EQ(outcome.status, 0);
  // The third cell is the second decoded: 0x000040C1 has opcode 1 in its low six bits, 3 in the
  // next eight (A) and 1 from bit 14 up (Bx), hence LOADK,3,1. In the comment cell a backslash
  // from the string is doubled, so that it cannot be read as the start of an escape.
  EXPECT_EQ(outcome.out,
            "function\t3\tgreet\n"
            "[0001]\t0x00000041\tLOADK,1,0\thello, \n"
            "[0002]\t0x00000080\tMOVE,2,0,0\t\n"
            "[0003]\t0x000040C1\tLOADK,3,1\t\\n\\tsee you\\\\soon\n"
            "[0004]\t0x0080C055\tCONCAT,1,1,3\t\n"
            "[0005]\t0x0100005E\tRETURN,1,2,0\t\n"
            "[0006]\t0x0080001E\tRETURN,0,1,0\t\n");
  const Outcome all = RunCli("list " + Fixture("luac/amd64/module.luac"));
  EXPECT_EQ(all.status, 0);
  // rfind with position 0 tests for a prefix: the listing must open with the main function. The
  // next check finds function 6, so leaving out -f lists nested functions as well.
  EXPECT_EQ(all.out.rfind("function\t0\t全局\n[0001]\t", 0), 0u);
  EXPECT_NE(all.out.find("function\t6\tUnknown Function\n"), std::string::npos);
}

TEST(CliTest, ListConvertsCommentsFromTheAnsiCodePage) {
  // A string constant in GBK: shown as UTF-8 under 936, as \xNN escapes under UTF-8.
  veskor::test::ProtoSpec root;
  root.constants = {veskor::test::Str("\xC8\xD5\xB1\xBE")};
  // Loads constant 0 into register 0, then returns. The LOADK is what brings the string into the
  // comment cell that the checks look at.
  root.code = {veskor::test::ABx(1, 0, 0), 0x0080001E};
  const fs::path chunk = fs::temp_directory_path() / ("veskor-cli-gbk-" + std::to_string(::getpid()));
  std::ofstream(chunk, std::ios::binary) << veskor::test::BuildChunk(root);
  // Two characters this frequent tell GBK even where the statistics need more text.
  Outcome outcome = RunCli("list " + chunk.string());
  EXPECT_NE(outcome.out.find("LOADK,0,0\t日本\n"), std::string::npos) << outcome.out;
  // Two rare ones do not: every byte from 0x80 up stays a byte, none becomes a false letter (D5 B1
  // alone would read as U+0571 in UTF-8).
  root.constants = {veskor::test::Str("\xF7\xFE\xD5\xB1")};
  const fs::path rare = chunk.string() + "-rare";
  std::ofstream(rare, std::ios::binary) << veskor::test::BuildChunk(root);
  outcome = RunCli("list " + rare.string());
  EXPECT_NE(outcome.out.find("LOADK,0,0\t\\xF7\\xFE\\xD5\\xB1\n"), std::string::npos) << outcome.out;
  fs::remove(rare);
  // The code page may come by number, by name in either case, or from the environment. In the last
  // pair the two disagree, and the Chinese reading shows that the option wins over the variable.
  for (const auto& [arguments, environment] : {std::pair<std::string, std::string>{"--codepage 936 ", ""},
                                               {"--codepage GBK ", ""},
                                               {"", "VESKOR_ANSI_CODEPAGE=936"},
                                               {"--codepage gbk ", "VESKOR_ANSI_CODEPAGE=932"}}) {
    outcome = RunCli("list " + arguments + chunk.string(), environment);
    EXPECT_NE(outcome.out.find("LOADK,0,0\t日本\n"), std::string::npos) << arguments << environment << outcome.out;
  }
  outcome = RunCli("list --codepage latin1 " + chunk.string());
  // A bad code page name counts as a usage error, status 1, although the chunk itself is readable.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.out.find("unknown code page latin1; use auto, a number of 51932"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("shift_jis sjis cp932 big5"), std::string::npos) << outcome.out;
  fs::remove(chunk);
}

// Without --codepage the display code page is found from the file's own strings.
TEST(CliTest, TheDisplayCodePageIsDetectedPerFile) {
  const std::string gbk = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9"
                          "\xC2\xB7\xBE\xB6\xCA\xC7\xB7\xF1\xD5\xFD\xC8\xB7\xA3\xAC\xC8\xBB\xBA\xF3\xD6\xD8"
                          "\xCA\xD4\xD2\xBB\xB4\xCE";  // 打开文件失败，请检查路径是否正确，然后重试一次
  const fs::path chunk = fs::temp_directory_path() / ("veskor-cli-detect-" + std::to_string(::getpid()));
  // Here neither an option nor a variable names the code page, so the sentence can come out right
  // only if its bytes were recognised as GBK.
  std::ofstream(chunk, std::ios::binary) << veskor::test::CompileLua("print(" + veskor::test::LuaLiteral(gbk) + ")\n");
  const Outcome outcome = RunCli("list " + chunk.string());
  EXPECT_NE(outcome.out.find("打开文件失败，请检查路径是否正确，然后重试一次"), std::string::npos) << outcome.out;
  fs::remove(chunk);
}

TEST(CliTest, ReencodeConvertsEveryFunctionOrOne) {
  const fs::path out = fs::temp_directory_path() / ("veskor-cli-reencode-" + std::to_string(::getpid()));
  const std::string source = Fixture("luac/s390x/sjis.luac");
  Outcome outcome = RunCli("reencode --from 932 --to 936 " + source + " " + out.string());
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  // Reading the result under 936 is the proof of conversion: strings still in Shift-JIS would not
  // come out as this text.
  outcome = RunCli("list " + out.string(), "VESKOR_ANSI_CODEPAGE=936");
  EXPECT_NE(outcome.out.find("LOADK,0,0\t日本テスト\n"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("LOADK,3,0\tテスト\n"), std::string::npos) << outcome.out;

  // Starts again from the untouched fixture, not from the result above, so function 0 is still
  // Shift-JIS and only function 1 may change.
  outcome = RunCli("reencode -f 1 --from 932 --to 936 " + source + " " + out.string());
  ASSERT_EQ(outcome.status, 0) << outcome.out;
  outcome = RunCli("list " + out.string(), "VESKOR_ANSI_CODEPAGE=936");
  EXPECT_EQ(outcome.out.find("日本テスト"), std::string::npos) << "function 0 kept its Shift-JIS";
  EXPECT_NE(outcome.out.find("LOADK,3,0\tテスト\n"), std::string::npos) << outcome.out;

  outcome = RunCli("reencode --from sjis --to utf-8 " + source + " " + out.string());
  EXPECT_EQ(outcome.out, "veskor-cli: reencode: 3 strings changed, 0 left as they were, 0 characters not converted\n");
  outcome = RunCli("list " + out.string());
  EXPECT_NE(outcome.out.find("LOADK,0,0\t日本テスト\n"), std::string::npos) << "UTF-8, detected" << outcome.out;
  fs::remove(out);
}

// A character with no form in the target is counted and its string kept; --strict writes nothing.
TEST(CliTest, ReencodeSaysWhatDidNotConvert) {
  const fs::path folder = fs::temp_directory_path() / ("veskor-cli-unconverted-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Half-width katakana (B1 B2) have no GBK form; the kanji after them do.
  const std::string bytes = veskor::test::CompileLua("print(\"\\177\\178\")\nprint(\"\\147\\250\")\n");
  std::ofstream(folder / "in.luac", std::ios::binary) << bytes;
  const std::string in = (folder / "in.luac").string(), out = (folder / "out.luac").string();
  Outcome outcome = RunCli("reencode --from 932 --to 936 " + in + " " + out);
  EXPECT_EQ(outcome.status, 0);
  // Constant 0 is the name print, which makes the katakana constant 1. Being ASCII, print is the
  // same in both code pages and is counted neither as changed nor as left.
  EXPECT_EQ(outcome.out, "veskor-cli: reencode: 1 strings changed, 1 left as they were, 2 characters not converted: "
                         "function 0 constant 1\n");
  EXPECT_TRUE(fs::exists(out));
  // The first run's file has to go, or the check after the strict run could not tell an old file
  // from a new one.
  fs::remove(out);
  outcome = RunCli("reencode --strict --from 932 --to 936 " + in + " " + out);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("nothing written"), std::string::npos) << outcome.out;
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(folder);
}

// A save that cannot finish leaves the previous file exactly as it was and says why.
TEST(CliTest, AFailedSaveKeepsThePreviousFile) {
  using Kind = veskor::test::FaultFolder::Kind;
  const std::string old = "the previous file's bytes";
  const fs::path base = fs::temp_directory_path() / ("veskor-cli-faults-" + std::to_string(::getpid()));
  // Every file a command writes goes the same way: the chunk of a save, the text of -o.
  const std::string chunk = Fixture("luac/amd64/module.luac");
  // The lambdas hold `chunk` by reference, which outlives them, and take the target late because
  // it differs for each faulty folder.
  const std::function<std::string(const fs::path&)> commands[] = {
      [&](const fs::path& target) { return "save " + chunk + " " + target.string(); },
      [&](const fs::path& target) { return "disasm -o " + target.string() + " " + chunk; },
      [&](const fs::path& target) { return "strings export -o " + target.string() + " " + chunk; },
  };
  for (const Kind kind : {Kind::ReadOnly, Kind::Full}) {
    const veskor::test::FaultFolder folder(kind, base / (kind == Kind::Full ? "full" : "ro"), "game.luac", old);
    // A kind of fault that could not be set up on this machine is skipped, not failed.
    if (!folder.ready()) continue;
    const fs::path target = folder.path() / "game.luac";
    for (const auto& command : commands) {
      const Outcome outcome = RunCli(command(target));
      EXPECT_EQ(outcome.status, 2) << command(target) << "\n" << outcome.out;
      EXPECT_NE(outcome.out.find(target.string() + ": "), std::string::npos) << outcome.out;
      EXPECT_EQ(ReadFile(target), old) << command(target);
      // Counts the folder's entries after each command: the target alone when read-only, one more
      // when full. Anything beyond that is a partial file the failed command left.
      EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), kind == Kind::Full ? 2 : 1)
          << "no file left beside it";
    }
  }
  // Here the target's name belongs to a directory with something in it. The save must refuse, and
  // the inner folder must survive.
  fs::create_directories(base / "dir" / "game.luac" / "inside");
  const Outcome outcome = RunCli("save " + Fixture("luac/amd64/module.luac") + " " + (base / "dir" / "game.luac").string());
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.out.find("Is a directory"), std::string::npos) << outcome.out;
  EXPECT_TRUE(fs::is_directory(base / "dir" / "game.luac" / "inside"));
  fs::remove_all(base);
}

TEST(CliTest, AKilledSaveLeavesThePreviousFile) {
  const fs::path folder = fs::temp_directory_path() / ("veskor-cli-killed-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // About 80 MB of instructions: the write takes long enough to be cut.
  veskor::test::ProtoSpec root;
  root.code.assign(20'000'000, 0x0080001E);
  const fs::path big = folder / "big.luac";
  std::ofstream(big, std::ios::binary) << veskor::test::BuildChunk(root);
  const fs::path target = folder / "game.luac";
  const std::string old = ReadFile(Fixture("luac/amd64/module.luac"));
  // SIGKILL cannot be caught, so its temporary file stays; the others remove theirs.
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    // Puts the old contents back for each signal. It comes before the watch, so that this write
    // causes no event.
    std::ofstream(target, std::ios::binary) << old;
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch must exist before the program starts; otherwise the temporary file could appear
    // unseen and the read below would wait for an event already past.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    const std::string bigPath = big.string(), targetPath = target.string();
    char* argv[] = {const_cast<char*>(VESKOR_CLI), const_cast<char*>("save"), const_cast<char*>(bigPath.c_str()),
                    const_cast<char*>(targetPath.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, VESKOR_CLI, nullptr, nullptr, argv, environ), 0);
    // The temporary file beside the target appears: end the save then and there.
    alignas(inotify_event) char events[4096];
    bool sawTemporary = false;
    while (!sawTemporary) {
      const ssize_t length = ::read(watch, events, sizeof events);
      if (length <= 0) break;
      // One read can return several events of different lengths, so each step covers the fixed
      // header plus the name length stated in it.
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // The temporary file is known by a dot, the target's name, another dot and then any
        // suffix; other new files in the folder are ignored.
        if (event->len > 0 && std::string_view(event->name).rfind(".game.luac.", 0) == 0) sawTemporary = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(watch);
    EXPECT_TRUE(sawTemporary);
    // A normal exit would mean the save was over before the signal arrived, and the checks below
    // would then prove nothing about an interrupted write.
    ASSERT_TRUE(WIFSIGNALED(status)) << "ended before it finished";
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ReadFile(target), old);
    std::size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(".game.luac.", 0) == 0) {
        ++temporaries;
        // SIGKILL's leftover is removed here, so that the next signal's count starts from zero.
        fs::remove(entry.path());
      }
    }
    EXPECT_EQ(temporaries, signal == SIGKILL ? 1u : 0u);
  }
  fs::remove_all(folder);
}

// Saves into one file under two names (written in place) from many programs at once: each
// takes the file's lock, so the file always ends as one of them wrote it, whole.
TEST(CliTest, SavesInPlaceAtTheSameTimeLeaveOneWholeChunk) {
  const fs::path folder = fs::temp_directory_path() / ("veskor-cli-together-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  constexpr int kWriters = 16, kRounds = 30;
  // Versions of different sizes, so that a write over a longer one would leave its tail.
  std::vector<std::string> versions;
  for (int i = 0; i < kWriters; ++i) {
    veskor::test::ProtoSpec root;
    // Version i repeats RETURN with i in its register field, which starts at bit 6: version 2 is
    // 34,000 times 0x0080009E. As both length and contents differ, a file mixed from two saves
    // equals none of them.
    root.code.assign(static_cast<std::size_t>(20'000 + 7'000 * i), 0x0080001E + (static_cast<std::uint32_t>(i) << 6));
    versions.push_back(veskor::test::BuildChunk(root));
    std::ofstream(folder / ("v" + std::to_string(i) + ".luac"), std::ios::binary) << versions.back();
  }
  const fs::path target = folder / "game.luac";
  std::ofstream(target, std::ios::binary) << versions[0];
  // Replacing the target by renaming a new file over it would split the two names, so the second
  // link is what forces writing in place. The link count of 2 checked at the end shows they still
  // share one file.
  fs::create_hard_link(target, folder / "link.luac");
  int incomplete = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
      const std::string version = (folder / ("v" + std::to_string(i) + ".luac")).string(), targetPath = target.string();
      char* argv[] = {const_cast<char*>(VESKOR_CLI), const_cast<char*>("save"), const_cast<char*>(version.c_str()),
                      const_cast<char*>(targetPath.c_str()), nullptr};
      pid_t child = 0;
      ASSERT_EQ(::posix_spawn(&child, VESKOR_CLI, nullptr, nullptr, argv, environ), 0);
      // The whole group is started before the first wait; waiting inside this loop would run the
      // saves one after another and test no overlap.
      children.push_back(child);
    }
    for (const pid_t child : children) {
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string bytes = ReadFile(target);
    // Which save comes last is not fixed, so any complete version is accepted. Bad rounds are
    // counted rather than stopping the test, so the failure shows how often it happened.
    if (std::find(versions.begin(), versions.end(), bytes) == versions.end()) ++incomplete;
  }
  EXPECT_EQ(incomplete, 0) << "rounds that left a file no save wrote";
  EXPECT_EQ(fs::hard_link_count(target), 2u);
  fs::remove_all(folder);
}

TEST(CliTest, ExitStatusSeparatesUsageFromErrors) {
  struct Case {
    std::string arguments;
    int status;
    // Text that must occur somewhere in the output, not the whole of it.
    std::string says;
  };
  // Functions are numbered from 0, so in a chunk of 7 the last is 6 and `-f 7` is the first number
  // out of range. It gives 2, not 1, because the command line is well formed and only the chunk
  // can tell.
  const std::vector<Case> cases = {
      {"--help", 0, "usage: veskor-cli"},
      {"", 1, "no command given"},
      {"frobnicate x", 1, "unknown command frobnicate"},
      {"tree", 1, "tree takes at least 1 file"},
      {"save onlyone", 1, "save takes 2 files"},
      {"--bogus tree x", 1, "unknown option --bogus"},
      {"tree -f 1 x", 1, "tree takes no -f"},
      {"reencode --from 932 a b", 1, "reencode needs --from CP and --to CP"},
      {"reencode --from 1252 --to 936 a b", 1, "no conversion for code page 1252"},
      {"save --to 936 a b", 1, "save takes no --to"},
      {"list -f x y", 1, "-f needs a function number, not x"},
      {"list -f 7 " + Fixture("luac/amd64/module.luac"), 2, "there is no function 7 (the chunk has 7)"},
      {"tree /nonexistent/file.luac", 2, "/nonexistent/file.luac: No such file or directory"},
      {"info " + Fixture("lua/module.lua"), 2, "signature at offset 0"},
      {"save " + Fixture("luac/amd64/tiny.luac") + " /nonexistent/dir/out.luac", 2,
       "/nonexistent/dir/out.luac"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunCli(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.out;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << c.arguments << "\n" << outcome.out;
    // A usage error is one line and the way to the help, never the whole help.
    if (c.status == 1) {
      // "veskor-cli: " is 12 characters long, so the substring is the rest of the first line: for
      // "no command given" the newline is at 28 and 16 characters are taken. Rebuilding the output
      // from its own first line leaves room for nothing but that line and the hint.
      EXPECT_EQ(outcome.out, "veskor-cli: " + outcome.out.substr(12, outcome.out.find('\n') - 12) + "\ntry 'veskor-cli --help'\n");
    }
  }
}

}  // namespace
