// veskor-cli on chunks whose opcodes are renumbered: every command under --opmap reads them as
// the stock chunk and writes the game's numbering back; bad map files and maps that do not fit
// are refused by line and by place; opmap infer finds a map that reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "chunk/chunk_file.h"
#include "tests/support/cli_shell.h"
#include "tests/support/files.h"
#include "tests/support/listings.h"
#include "tests/support/renumbered.h"

namespace veskor {
namespace {

namespace fs = std::filesystem;

using Outcome = veskor::test::MergedOutcome;
using veskor::test::RunCliMerged;
using veskor::test::WithoutCodes;

Outcome RunCli(const std::string& arguments) { return RunCliMerged(arguments); }

// The process id separates concurrent test programs; tests within one program must choose
// different names.
fs::path Scratch(const std::string& name) {
  return fs::temp_directory_path() / ("veskor-opmap-" + std::to_string(test::ProcessId()) + "-" + name);
}

std::string Fixture(const std::string& relative) { return (fs::path(VESKOR_FIXTURES) / relative).string(); }

// The map file of `map`, written by hand (one line in the other disassemblers' .op form).
std::string MapFileText(const instructions::OpcodeMap& map) {
  std::string text = "# a game's numbering\n";
  for (std::uint32_t opcode = 0; opcode < instructions::kOpcodeCount; ++opcode) {
    // Opcode 5, GETGLOBAL, is the line that gets the .op prefix, so each map written here tests
    // both forms in one file.
    text += (opcode == 5 ? ".op " : "") + std::to_string(map.FieldOf(opcode)) + " " + instructions::OpcodeMnemonic(opcode) + "\n";
  }
  return text;
}

// Writes `stock` renumbered into `map` to `target`.
void WriteRenumbered(const std::string& stock, const instructions::OpcodeMap& map, const fs::path& target) {
  // Renumbers the loaded functions in place and saves them under the header they came with, so
  // layout and number format stay those of the stock file. An ASSERT in here returns from this
  // helper only; the calling test goes on.
  chunk::Chunk loaded;
  ASSERT_TRUE(chunk::LoadChunkFile(stock, loaded).ok()) << stock;
  test::Renumber(loaded.root, map);
  ASSERT_TRUE(chunk::SaveChunkFile(target, loaded.header, loaded.root).ok);
  // The function tree is not freed with the Chunk variable, so it is released by hand once the
  // save no longer needs it.
  chunk::ReleaseFunctionProto(&loaded.root);
}

class OpmapCliTest : public testing::TestWithParam<const char*> {};

TEST_P(OpmapCliTest, RenumberedChunksReadAsStockAndKeepTheirNumbering) {
  // A fixed seed makes the engine give the same sequence on each run, so a failure can be
  // repeated.
  std::mt19937 random(27);
  const instructions::OpcodeMap map = test::RandomOpcodeMap(random);
  const std::string stock = Fixture(GetParam());
  const fs::path renumbered = Scratch("renumbered.luac"), mapFile = Scratch("game.map");
  WriteRenumbered(stock, map, renumbered);
  std::ofstream(mapFile) << MapFileText(map);
  const std::string file = renumbered.string(), withMap = "--opmap " + mapFile.string() + " ";

  // Each command runs on the stock chunk without a map and on the renumbered one with it, and the
  // two outputs must agree apart from the instruction codes. info -f 1 needs a fixture with a
  // second function.
  for (const char* command : {"list", "tree", "data", "info -f 1", "decompile"}) {
    const Outcome expected = RunCli(std::string(command) + " " + stock);
    const Outcome got = RunCli(withMap + command + " " + file);
    EXPECT_EQ(got.status, 0) << command << got.out;
    EXPECT_EQ(WithoutCodes(got.out), WithoutCodes(expected.out)) << command;
  }
  const Outcome bare = RunCli("list " + file);
  // The renumbering is only a warning: without a map, list still succeeds.
  EXPECT_EQ(bare.status, 0);
  // Checked in two pieces, because the text inside the parentheses depends on the chunk.
  EXPECT_NE(bare.out.find(": the opcodes look renumbered ("), std::string::npos) << bare.out.substr(0, 300);
  EXPECT_NE(bare.out.find("); try veskor-cli opmap infer\n"), std::string::npos);

  // save, disasm and asm, set: the bytes stay in the game's numbering.
  const fs::path saved = Scratch("saved.luac"), text = Scratch("text.txt"), assembled = Scratch("asm.luac"),
                 edited = Scratch("set.luac");
  EXPECT_EQ(RunCli(withMap + "save " + file + " " + saved.string()).status, 0);
  EXPECT_EQ(test::ReadFile(saved), test::ReadFile(renumbered));
  EXPECT_EQ(RunCli(withMap + "disasm -o " + text.string() + " " + file).status, 0);
  // The disassembly carries the numbering itself, in .opmap lines.
  EXPECT_NE(test::ReadFile(text).find("\n.opmap " + std::to_string(map.FieldOf(instructions::kOpLoadK)) + " LOADK\n"),
            std::string::npos);
  // No --opmap here on purpose: asm has to take the numbering from the text's own .opmap lines and
  // still arrive at the same bytes.
  const Outcome assembledOutcome = RunCli("asm " + text.string() + " " + assembled.string());
  EXPECT_EQ(assembledOutcome.status, 0) << assembledOutcome.out;
  EXPECT_EQ(test::ReadFile(assembled), test::ReadFile(renumbered));
  // The command line counts instructions from 1, so this edits code[0] below.
  const Outcome set = RunCli(withMap + "set " + file + " " + edited.string() + " -f 0 --instruction 1 LOADNIL,0,0,0");
  EXPECT_EQ(set.status, 0) << set.out;
  chunk::Chunk editedChunk;
  ASSERT_TRUE(chunk::LoadChunkFile(edited, editedChunk).ok());
  // With all operands 0 the instruction word is nothing but its opcode field, the low six bits, so
  // the whole word can be compared with the game's number for LOADNIL.
  EXPECT_EQ(editedChunk.root.code[0], map.FieldOf(instructions::kOpLoadNil)) << "LOADNIL 0 0 in the game's numbering";
  chunk::ReleaseFunctionProto(&editedChunk.root);
  for (const fs::path& scratch : {renumbered, mapFile, saved, text, assembled, edited}) fs::remove(scratch);
}

// The s390x chunk is big-endian, so renumbering, saving and assembling are also checked in the
// other byte order.
INSTANTIATE_TEST_SUITE_P(Fixtures, OpmapCliTest,
                         testing::Values("luac/amd64/opcodes.luac", "luac/amd64/module.s.luac", "luac/s390x/module.luac"));

TEST(OpmapCliTest, BadMapFilesAreRefusedByLine) {
  struct Case {
    const char* text;
    // Starts at the colon because the test puts the path of the map file in front, giving
    // path:line: message.
    const char* error;
  };
  const Case cases[] = {
      {"7 GETGLOBAL\n# fine\n7 SETGLOBAL\n", ":3: number 7 is given twice (first on line 1)"},
      {"1 MOVE\n.op 2 move\n", ":2: MOVE is given twice (first on line 1)"},
      {"64 MOVE\n", ":1: 64 is not an opcode number (0 to 63)"},
      {"3 FOO\n", ":1: FOO is not the name of an opcode"},
      {"0 MOVE\n3\n", ":2: expected a number and an opcode name, as in 7 GETGLOBAL"},
      {"3 MOVE LOADK\n", ":1: unexpected LOADK after MOVE"},
      {"# nothing but a comment\n", ":1: the map numbers no opcode"},
  };
  const fs::path mapFile = Scratch("bad.map"), out = Scratch("bad-out.luac");
  for (const Case& c : cases) {
    // Opening the stream truncates the file, so each case is alone in it, and it closes before the
    // command starts.
    std::ofstream(mapFile) << c.text;
    const Outcome outcome = RunCli("--opmap " + mapFile.string() + " save " + Fixture("luac/amd64/tiny.luac") + " " + out.string());
    EXPECT_EQ(outcome.status, 2) << c.text;
    EXPECT_NE(outcome.out.find(mapFile.string() + c.error + "\n"), std::string::npos) << c.text << outcome.out;
    // The map has to be refused before the save creates its target; the path is the same for all
    // cases, so a file left by one would show here.
    EXPECT_FALSE(fs::exists(out)) << "nothing written";
  }
  fs::remove(mapFile);
}

TEST(OpmapCliTest, AMapThatDoesNotFitIsRefusedWithTheFirstPlace) {
  // LOADK and CLOSURE exchanged: tiny's LOADK 0, k0 reads as a CLOSURE of a child it lacks.
  instructions::OpcodeMap map;
  // Swapping two entries keeps the map one-to-one. It is valid as a map file and can only be
  // refused when it is checked against the chunk.
  map.Swap(instructions::kOpLoadK, instructions::kOpClosure);
  const fs::path mapFile = Scratch("swapped.map");
  std::ofstream(mapFile) << MapFileText(map);
  const std::string tiny = Fixture("luac/amd64/tiny.luac");
  const Outcome outcome = RunCli("--opmap " + mapFile.string() + " list " + tiny);
  EXPECT_EQ(outcome.status, 2);
  // The whole output is compared, so the refusal must be the only thing printed, with no listing
  // before it. Functions count from 0 and rows from 1.
  EXPECT_EQ(outcome.out, "veskor-cli: " + tiny + ": the opcode map " + mapFile.string() +
                             " does not fit the chunk: function 0, row 1: CLOSURE's Bx: function 0 does not exist: "
                             "the function has 0 child functions\n");
  fs::remove(mapFile);
}

TEST(OpmapCliTest, InferFindsAMapThatReadsTheChunks) {
  std::mt19937 random(7);
  const instructions::OpcodeMap map = test::RandomOpcodeMap(random);
  std::vector<fs::path> files;
  std::string names;
  // One map covers chunks of two layouts, amd64 and i386, and infer reads them together.
  for (const char* fixture : {"luac/amd64/opcodes.s.luac", "luac/amd64/module.s.luac", "luac/i386/sjis.luac"}) {
    // The size before the push numbers the files: 0.luac, 1.luac, 2.luac.
    files.push_back(Scratch(std::to_string(files.size()) + ".luac"));
    WriteRenumbered(Fixture(fixture), map, files.back());
    names += " " + files.back().string();
  }
  const fs::path found = Scratch("found.map");
  const Outcome printed = RunCli("opmap infer" + names);
  ASSERT_EQ(printed.status, 0) << printed.out;
  EXPECT_EQ(RunCli("opmap infer -o " + found.string() + names).status, 0);
  // With -o the file must hold exactly what is printed without it.
  EXPECT_EQ(test::ReadFile(found), printed.out);
  // Every opcode has a number; what is marked certain is right.
  std::istringstream lines(printed.out);
  std::size_t entries = 0, certain = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    ++entries;
    std::istringstream words(line);
    std::uint32_t field = 0;
    // An entry reads as number, name, #, certainty. The lone # goes into its own word, and to a
    // map reader the rest of the line is a comment.
    std::string name, hash, certainty;
    words >> field >> name >> hash >> certainty;
    EXPECT_TRUE(certainty == "certain" || certainty == "likely" || certainty == "unused") << line;
    // Only entries marked certain are held to the true map; the others may differ from it, as long
    // as the map still reads the chunks.
    if (certainty == "certain") {
      ++certain;
      EXPECT_EQ(name, instructions::OpcodeMnemonic(map.OpcodeOf(field))) << line;
    }
  }
  EXPECT_EQ(entries, instructions::kOpcodeCount);
  // Keeps the check above from passing emptily: with nothing marked certain, no name would have
  // been compared.
  EXPECT_GE(certain, 10u);
  // The map found reads the chunks: every command takes it.
  const Outcome listed = RunCli("--opmap " + found.string() + " list" + names);
  EXPECT_EQ(listed.status, 0) << listed.out.substr(0, 400);
  // Under a fitting map the warning about renumbered opcodes must be gone.
  EXPECT_EQ(listed.out.find("renumbered"), std::string::npos);
  for (const fs::path& file : files) fs::remove(file);
  fs::remove(found);
}

}  // namespace
}  // namespace veskor
