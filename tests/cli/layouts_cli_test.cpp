// veskor-cli on renumbered chunks of every layout, bare and wrapped, as a user brings them:
// opmap infer finds the same map as on an amd64 chunk, and list, save and decompile under it
// read them as the stock chunk and write the game's numbering back. Cut and damaged chunks end in
// a message, and decompile -o leaves no file behind a failure. An integer-number chunk infers as
// its real twin does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_shell.h"
#include "tests/support/files.h"
#include "tests/support/listings.h"
#include "tests/support/lua_source.h"

namespace veskor {
namespace {

namespace fs = std::filesystem;

using test::Shell;
using test::WithoutCodes;
using test::ShellOutcome;

// Files of concurrent test programs differ by the process id; within one program the caller has to
// pass a distinct name, or a later file overwrites an earlier one.
fs::path Scratch(const std::string& name) {
  return fs::temp_directory_path() / ("veskor-layouts-" + std::to_string(test::ProcessId()) + "-" + name);
}

std::string Fixture(const std::string& relative) { return (fs::path(VESKOR_FIXTURES) / relative).string(); }

// A game's numbering: each opcode moved on by 11, mod 38.
std::string MapFileText() {
  // The position of a name is its stock opcode number, so the order matters: MOVE is 0, GETGLOBAL
  // 5, VARARG 37.
  static const char* const kNames[] = {"MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE",
                                       "SETGLOBAL", "SETUPVAL", "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL",
                                       "DIV", "MOD", "POW", "UNM", "NOT", "LEN", "CONCAT", "JMP", "EQ", "LT", "LE",
                                       "TEST", "TESTSET", "CALL", "TAILCALL", "RETURN", "FORLOOP", "FORPREP",
                                       "TFORLOOP", "SETLIST", "CLOSE", "CLOSURE", "VARARG"};
  std::string text;
  // Writes one "number NAME" line per opcode. MOVE gets 11, TESTSET (27) wraps to 0 and VARARG
  // (37) gets 10. A shift mod 38 gives each opcode its own number, so the map can be undone.
  for (int opcode = 0; opcode < 38; ++opcode) text += std::to_string((opcode + 11) % 38) + " " + kNames[opcode] + "\n";
  return text;
}

// How a chunk reaches the user: as it is, gzipped, or behind 16 bytes of another file.
struct Wrapping {
  const char* name;
  // Reads the chunk on standard input and writes the wrapped file to standard output.
  const char* wrap;     // a shell filter from the chunk to the file
  // Pasted straight in front of a file name, so a non-empty value ends in a space.
  const char* options;  // what the commands need to open it
};

// The offset prefix is 4 bytes of PAK0, 4 octal escapes and 8 bytes of HEADER.., which makes the
// 16 that its option skips. gzip -n leaves name and time out of the header, so the same chunk
// gives the same bytes, which the comparison after a save relies on.
constexpr Wrapping kWrappings[] = {
    {"bare", "cat", ""},
    {"gzip", "gzip -c -n", ""},
    {"offset", "printf 'PAK0\\001\\002\\003\\004HEADER..'; cat", "--offset 16 "},
};

constexpr const char* kLayouts[] = {"amd64", "i386", "s390x"};
constexpr const char* kChunks[] = {"module.luac", "panels.s.luac", "opcodes.luac", "sjis.luac"};

// SetUp writes the game's map once per test; Renumbered builds chunks under it, and TearDown
// removes the map and each path handed to Keep, even when an assertion ended the test early.
class LayoutsCliTest : public testing::Test {
 protected:
  void SetUp() override {
    map_ = Scratch("game.map");
    // The unnamed stream closes at the end of the statement, so the map is complete on disk before
    // a command reads it.
    std::ofstream(map_) << MapFileText();
  }
  void TearDown() override {
    for (const fs::path& file : scratch_) fs::remove(file);
    fs::remove(map_);
  }
  // `stock` renumbered into the game's map (disassembled, and assembled under the map) and wrapped.
  fs::path Renumbered(const std::string& stock, const Wrapping& wrapping, const std::string& name) {
    // The three paths are registered before the commands run, so a failure halfway still leaves
    // nothing behind.
    const fs::path text = Keep(Scratch(name + ".txt")), chunk = Keep(Scratch(name + ".luac")),
                   file = Keep(Scratch(name + "." + wrapping.name));
    // The && chain stops at the first failing step. The braces make the filter one unit: for the
    // offset wrapping, printf writes the prefix and cat then copies the chunk from the shared
    // input, both into the same file.
    const ShellOutcome made = Shell("$CLI disasm -o " + text.string() + " " + stock + " && $CLI asm --opmap " +
                                    map_.string() + " " + text.string() + " " + chunk.string() + " && " +
                                    "{ " + wrapping.wrap + "; } < " + chunk.string() + " > " + file.string());
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this method
    // returns a path.
    EXPECT_EQ(made.status, 0) << made.err;
    return file;
  }
  // Hands the path back so that it can wrap an expression. The file need not exist yet, or ever,
  // and may be listed twice: fs::remove just returns false for a missing one.
  fs::path Keep(const fs::path& file) {
    scratch_.push_back(file);
    return file;
  }
  fs::path map_;
  std::vector<fs::path> scratch_;
};

TEST_F(LayoutsCliTest, RenumberedChunksOfEveryLayoutReadAsStockBareOrWrapped) {
  std::string amd64Names;
  // Each name brings its own leading space, so the list can directly follow a command.
  for (const char* name : kChunks) amd64Names += " " + Renumbered(Fixture(std::string("luac/amd64/") + name), kWrappings[0], name).string();
  // The reference for the nine layout and wrapping pairs below: the map inferred from the four
  // bare amd64 chunks together.
  const ShellOutcome expectedMap = Shell("$CLI opmap infer" + amd64Names);
  ASSERT_EQ(expectedMap.status, 0) << expectedMap.err;
  const std::string withMap = "$CLI --opmap " + map_.string() + " ";

  for (const char* layout : kLayouts) {
    for (const Wrapping& wrapping : kWrappings) {
      const std::string where = std::string(layout) + " " + wrapping.name;
      std::string names;
      for (const char* name : kChunks) {
        const std::string stock = Fixture(std::string("luac/") + layout + "/" + name);
        // Layout, wrapping and chunk all go into the name, because the four files of a pair must
        // still exist side by side when infer reads them after the inner loop.
        const fs::path file = Renumbered(stock, wrapping, std::string(layout) + "-" + wrapping.name + "-" + name);
        names += " " + file.string();
        const std::string opened = wrapping.options + file.string();

        // Without the map the command has to warn on standard error.
        EXPECT_NE(Shell("$CLI list " + opened).err.find("the opcodes look renumbered"), std::string::npos) << where << " " << name;
        const ShellOutcome listed = Shell(withMap + "list " + opened);
        EXPECT_EQ(listed.status, 0) << where << " " << name << listed.err;
        // The instruction words differ between the two numberings, so both listings pass through
        // WithoutCodes before they are compared.
        EXPECT_EQ(WithoutCodes(listed.out), WithoutCodes(Shell("$CLI list " + stock).out)) << where << " " << name;

        const ShellOutcome source = Shell(withMap + "decompile " + opened);
        EXPECT_EQ(source.status, 0) << where << " " << name << source.err;
        // Compared with the amd64 stock chunk whatever the layout, so the source must not depend
        // on word size or byte order.
        EXPECT_EQ(source.out, Shell("$CLI decompile " + Fixture(std::string("luac/amd64/") + name)).out) << where << " " << name;

        const fs::path saved = Keep(Scratch(std::string(layout) + "-" + wrapping.name + "-saved-" + name));
        const ShellOutcome save = Shell(withMap + "save " + opened + " " + saved.string());
        EXPECT_EQ(save.status, 0) << where << " " << name << save.err;
        // The comparison is with the wrapped file, not the bare chunk: a save has to reproduce the
        // gzip stream or the 16 bytes in front as well.
        EXPECT_EQ(test::ReadFile(saved), test::ReadFile(file)) << where << " " << name << ": saved in the game's numbering";
      }
      // The options are given once and have to hold for all four files.
      const ShellOutcome inferred = Shell("$CLI opmap infer " + std::string(wrapping.options) + names);
      EXPECT_EQ(inferred.status, 0) << where << inferred.err;
      EXPECT_EQ(inferred.out, expectedMap.out) << where;
    }
  }
}

// Numbers tell DIV from MUL and MOD from the rest (x % 2 == 0, t[#t + 1]): an integer chunk's
// are the same values as its compiler's doubles.
TEST_F(LayoutsCliTest, IntegerNumberChunksInferAsTheirRealTwin) {
  // The loop body gives infer arithmetic to tell apart: MOD, ADD, MUL, DIV, POW and SUB, then the
  // unary LEN, UNM and NOT.
  const std::string source =
      "local t = {}\n"
      "for i = 1, 10 do\n"
      "  if i % 2 == 0 then t[#t + 1] = i * 3 end\n"
      "  local h, p = i / 4, i ^ 2\n"
      "  t[i] = h - p\n"
      "  local q = -i\n"
      "  local r = not q\n"
      "end\n"
      "return t\n";
  const fs::path stock = Keep(Scratch("idioms.luac"));
  std::ofstream(stock, std::ios::binary) << test::CompileLua(source, true);
  // Renumbered takes a path, so the compiled source goes through a file first.
  const fs::path real = Renumbered(stock.string(), kWrappings[0], "idioms-renumbered");
  const ShellOutcome expected = Shell("$CLI opmap infer " + real.string());
  ASSERT_EQ(expected.status, 0) << expected.err;
  for (const char* layout : {"le64,integer", "be32,integer,number4"}) {
    const fs::path integers = Keep(Scratch(std::string("idioms-") + layout));
    // The conversion starts from the renumbered chunk and is given no map. Infer must then find
    // the same map, so the game's numbering has to survive the change of number format.
    ASSERT_EQ(Shell("$CLI convert --layout " + std::string(layout) + " " + real.string() + " " + integers.string()).status, 0);
    const ShellOutcome inferred = Shell("$CLI opmap infer " + integers.string());
    EXPECT_EQ(inferred.status, 0) << layout << inferred.err;
    EXPECT_EQ(inferred.out, expected.out) << layout;
  }
}

TEST_F(LayoutsCliTest, CutAndDamagedChunksEndInAMessage) {
  struct Case {
    const char* what;
    const char* filter;  // from the renumbered chunk to the damaged file
    const char* message;
  };
  // The cuts fall at different depths, from 10 bytes to all but the last one (head -c -1). The
  // gzip case cuts the compressed stream, not the chunk. The last filter drains its input and
  // writes Lua source in its place.
  const Case cases[] = {
      {"cut in the header", "head -c 10", "cut short"},
      {"cut in the constants", "head -c 300", "cut short"},
      {"cut before the last byte", "head -c -1", "cut short"},
      {"a gzip stream cut short", "gzip -c -n | head -c 200", "gzip"},
      {"Lua source, not a chunk", "cat > /dev/null; printf 'print(1)\\n'", "compile it with luac5.1 first"},
  };
  for (const char* layout : kLayouts) {
    const fs::path chunk = Renumbered(Fixture(std::string("luac/") + layout + "/module.luac"), kWrappings[0], std::string(layout) + "-module");
    for (const Case& c : cases) {
      // Each case reuses this path, and the redirection below truncates it first.
      const fs::path damaged = Keep(Scratch(std::string(layout) + "-damaged.luac"));
      ASSERT_EQ(Shell("{ " + std::string(c.filter) + "; } < " + chunk.string() + " > " + damaged.string()).status, 0);
      for (const std::string& command : {std::string("opmap infer "), "--opmap " + map_.string() + " decompile ", std::string("decompile ")}) {
        // timeout ends a command that hangs with status 124, which fails the check for 2 instead
        // of blocking the test run.
        const ShellOutcome outcome = Shell("timeout 20 $CLI " + command + damaged.string());
        EXPECT_EQ(outcome.status, 2) << layout << " " << c.what << ": " << command << outcome.err;
        EXPECT_NE(outcome.err.find(damaged.string() + ": "), std::string::npos) << layout << " " << c.what << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << layout << " " << c.what << outcome.err;
        // Nothing may reach standard output before the failure, not even a part of the result.
        EXPECT_EQ(outcome.out, "") << layout << " " << c.what << ": " << command;
      }
    }
  }
}

TEST_F(LayoutsCliTest, DecompileWritesLikeASave) {
  const fs::path target = Keep(Scratch("kept.lua")), cut = Keep(Scratch("cut.luac"));
  const std::string module = Fixture("luac/s390x/module.luac");
  ASSERT_EQ(Shell("head -c 200 " + module + " > " + cut.string()).status, 0);
  std::ofstream(target) << "-- the user's own file\n";
  for (const std::string& arguments : {"decompile -o " + target.string() + " " + cut.string(),
                                      "decompile -f 99 -o " + target.string() + " " + module}) {
    const ShellOutcome failed = Shell("$CLI " + arguments);
    EXPECT_EQ(failed.status, 2) << arguments;
    EXPECT_EQ(test::ReadFile(target), "-- the user's own file\n") << arguments;
  }
  // The same failure with a target that does not exist yet must not create it.
  const fs::path fresh = Keep(Scratch("fresh.lua"));
  EXPECT_EQ(Shell("$CLI decompile -f 99 -o " + fresh.string() + " " + module).status, 2);
  EXPECT_FALSE(fs::exists(fresh)) << "no file behind a failure";
  const ShellOutcome written = Shell("$CLI decompile -o " + target.string() + " " + module);
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(test::ReadFile(target), Shell("$CLI decompile " + module).out);
  // On Linux each write to /dev/full fails for lack of space, so this checks that an output error
  // is reported and not lost.
  EXPECT_EQ(Shell("$CLI decompile -o /dev/full " + module).status, 2);
}

TEST_F(LayoutsCliTest, AFunctionNumberThatIsNoneIsRefused) {
  const std::string module = Fixture("luac/i386/module.luac");
  // These catch lenient parsing: 1x has a valid start, 4294967296 is 2^32 and would become
  // function 0 if cut to 32 bits, and '' reaches the program as an empty argument.
  for (const char* number : {"-1", "abc", "1x", "0x1", "+1", "1.0", "99999999999999999999", "4294967296", "''"}) {
    const ShellOutcome outcome = Shell("$CLI decompile -f " + std::string(number) + " " + module);
    EXPECT_EQ(outcome.status, 1) << number;
    EXPECT_NE(outcome.err.find("-f needs a function number, not "), std::string::npos) << number << outcome.err;
    EXPECT_EQ(outcome.out, "") << number;
  }
  // A well-formed number past the last function is a different failure: status 2 after reading the
  // chunk, not the status 1 of a bad argument.
  const ShellOutcome past = Shell("$CLI decompile -f 7 " + module);
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.err.find("there is no function 7"), std::string::npos) << past.err;
}

}  // namespace
}  // namespace veskor
