// Our decoding and comments against what luac5.1 -l prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "chunk/chunk_file.h"
#include "chunk/function_label.h"
#include "instructions/annotator.h"
#include "instructions/opcodes.h"
#include "tests/support/lua_source.h"

namespace veskor::instructions {
namespace {

namespace fs = std::filesystem;

// How luac prints the B and C operands of each opcode (N: not at all).
enum ArgMode { N, U, R, K };
// How much of a mode matters depends on the instruction's format. ABC instructions only ask
// whether it is N, ABx ones only whether B is K, and AsBx ones do not look at it.
struct PrintModes {
  ArgMode b;
  ArgMode c;
};
// Indexed by the stock opcode number, so the order of the entries must not change.
constexpr PrintModes kPrintModes[38] = {
    {R, N}, {K, N}, {U, U}, {R, N}, {U, N}, {K, N}, {R, K}, {K, N}, {U, N}, {K, K},
    {U, U}, {R, K}, {K, K}, {K, K}, {K, K}, {K, K}, {K, K}, {K, K}, {R, N}, {R, N},
    {R, N}, {R, R}, {R, N}, {K, K}, {K, K}, {K, K}, {R, U}, {R, U}, {U, U}, {U, U},
    {U, N}, {R, N}, {R, N}, {N, U}, {U, U}, {N, N}, {U, N}, {U, N},
};

// What luac prints for an instruction: the mnemonic and its operands, a constant as -1-k.
std::string AsLuacPrintsIt(const DecodedInstruction& d) {
  std::ostringstream out;
  out << OpcodeMnemonic(d.opcode) << ' ';
  // Constant operands start at 256 and luac prints them as negative numbers from -1 down: 256
  // becomes -1 and 257 becomes -2.
  const auto operand = [](std::int32_t value) { return value >= 256 ? -1 - (value - 256) : value; };
  switch (OpcodeMode(d.opcode)) {
    case kModeABC:
      // The cast makes the stream write a number even if argA has a character-sized type.
      out << static_cast<int>(d.argA);
      if (kPrintModes[d.opcode].b != N) out << ' ' << operand(d.argB);
      if (kPrintModes[d.opcode].c != N) out << ' ' << operand(d.argC);
      break;
    case kModeABx:
      out << static_cast<int>(d.argA) << ' '
          << (kPrintModes[d.opcode].b == K ? -1 - d.argBx : d.argBx);
      break;
    case kModeAsBx:
      // A JMP has no A operand in the listing, as in "JMP -4".
      if (d.opcode != kOpJmp) out << static_cast<int>(d.argA) << ' ';
      out << d.argBx;
      break;
  }
  return out.str();
}

struct LuacRow {
  std::string instruction;  // "MNEMONIC a b c"
  std::string comment;      // what follows "; ", or empty
};

// Every instruction line of the listing, in the listing's order.
std::vector<LuacRow> LuacListing(const fs::path& path) {
  // -l prints the listing and -p keeps luac from writing an output file.
  const std::string command = "luac5.1 -l -p '" + path.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // This does not stop the function, so the loop below tests the pointer again.
  EXPECT_NE(pipe, nullptr);
  std::vector<LuacRow> rows;
  char line[1024];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    // "\t12\t[3]\tGETGLOBAL\t0 -2\t; x"
    std::istringstream fields(line);
    std::string index, lineNumber, mnemonic, operands;
    // The line starts with a tab, so the first field is empty and the second read into index
    // replaces it with the instruction's number. Function headings and blank lines fail one of
    // these tests and are skipped.
    if (line[0] != '\t' || !std::getline(fields, index, '\t') || !std::getline(fields, index, '\t') ||
        !std::getline(fields, lineNumber, '\t') || lineNumber.empty() || lineNumber[0] != '[') {
      continue;
    }
    std::string comment;
    // luac pads the mnemonic with spaces to align its columns, and these are trimmed below so that
    // rows can be compared as text.
    std::getline(fields, mnemonic, '\t');
    std::getline(fields, operands, '\t');
    // Reads to the end of the line, not to a tab, so a tab inside the comment is kept.
    std::getline(fields, comment);
    while (!mnemonic.empty() && mnemonic.back() == ' ') mnemonic.pop_back();
    while (!operands.empty() && (operands.back() == '\n' || operands.back() == ' ')) operands.pop_back();
    if (comment.rfind("; ", 0) == 0) comment.erase(0, 2);
    while (!comment.empty() && comment.back() == '\n') comment.pop_back();
    rows.push_back({mnemonic + ' ' + operands, comment});
  }
  // A nonzero status means that luac is missing or refused the file, and the rows are then not to
  // be relied on.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return rows;
}

TEST(LuacListingTest, DecodingAgreesWithTheReferenceCompiler) {
  std::size_t compared = 0;
  std::vector<bool> seen(38, false);
  for (const auto& entry : fs::directory_iterator(fs::path(VESKOR_FIXTURES) / "luac/amd64")) {
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunkFile(entry.path(), chunk).ok()) << entry.path();
    std::vector<std::string> ours;
    // The rows are compared as one flat list, so ListFunctions must give the functions in the
    // order in which luac prints them.
    for (const auto& function : chunk::ListFunctions(chunk.root, 65001)) {
      for (std::uint32_t word : function.proto->code) {
        const DecodedInstruction decoded = DecodeInstruction(word, instructions::kStockOpcodeMap);
        seen[decoded.opcode] = true;
        ours.push_back(AsLuacPrintsIt(decoded));
      }
    }
    std::vector<std::string> theirs;
    for (const LuacRow& row : LuacListing(entry.path())) theirs.push_back(row.instruction);
    EXPECT_EQ(ours, theirs) << entry.path();
    compared += ours.size();
  }
  // Without this, an empty fixture directory would pass, as there would be nothing to compare.
  EXPECT_GT(compared, 300u);
  for (std::size_t op = 0; op < seen.size(); ++op) {
    EXPECT_TRUE(seen[op]) << OpcodeMnemonic(static_cast<std::uint32_t>(op)) << " is in no fixture";
  }
}

// The rows our comments name and the upvalues they show, against the listing: where luac says
// "to N" we say the same row; a LOADBOOL with C names the row after the one it skips.
TEST(LuacListingTest, CommentsSayWhatTheCodeDoes) {
  VESKOR_REQUIRE_LUA();
  struct Case {
    const char* source;
    const char* row;  // the first row the listing shows so
    const char* comment;
    bool stripped;
  };
  // For x = a < b the rows are LT, JMP, LOADBOOL 2 0 1, LOADBOOL 2 1 0 and RETURN. JMP 1 is at
  // position 1 and goes to row 1 + 2 + 1 = 4, while the first LOADBOOL skips row 4 and names [5].
  const Case cases[] = {
      {"local a, b\nlocal x = a < b\n", "LOADBOOL 2 0 1", "false, to [5]", false},
      {"local a, b\nlocal x = a < b\n", "LOADBOOL 2 1 0", "true", false},
      {"local a, b\nlocal x = a < b\n", "LT 1 0 1", "to [3] if false", false},
      {"local a, b\nlocal x = a < b\n", "JMP 1", "to [4]", false},
      {"local y = true\n", "LOADBOOL 0 1 0", "true", false},
      {"local y = a == nil\n", "LOADBOOL 0 0 1", "false, to [6]", false},
      {"local u\nfunction f() u = 1 end\n", "SETUPVAL 0 0", "u", false},
      {"local u\nfunction f() return u end\n", "GETUPVAL 0 0", "u", false},
      {"local u\nfunction f() u = 1 end\n", "SETUPVAL 0 0", "", true},
      {"local x\nwhile x do x = nil end\n", "JMP -4", "to [1]", false},
      {"for i = 1, 2 do end\n", "FORPREP 0 0", "to [5]", false},
      {"for i = 1, 2 do end\n", "FORLOOP 0 -1", "to [5] if loop", false},
  };
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  const fs::path file = fs::temp_directory_path() / ("veskor-listing-" + std::to_string(::getpid()) + ".luac");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + c.row);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // luac opens the file.
    std::ofstream(file, std::ios::binary) << test::CompileLua(c.source, c.stripped);
    const std::vector<LuacRow> listing = LuacListing(file);
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunkFile(file, chunk).ok());
    std::vector<std::string> comments;
    for (const auto& function : chunk::ListFunctions(chunk.root, 65001)) {
      for (const DecodedInstruction& record : DecodeFunctionCode(*function.proto, chunk.header, instructions::kStockOpcodeMap)) comments.push_back(record.comment);
    }
    // Equal lengths let one index serve both lists below.
    ASSERT_EQ(comments.size(), listing.size());
    std::size_t at = 0;
    while (at < listing.size() && listing[at].instruction != c.row) ++at;
    ASSERT_LT(at, listing.size()) << "no such row";
    EXPECT_EQ(comments[at], c.comment);
    const std::string& theirs = listing[at].comment;
    if (theirs.rfind("to ", 0) == 0) {
      // Only the start is compared, two characters longer for the brackets: luac's "to 5" must
      // match "to [5]", and the " if loop" that we add is ignored.
      EXPECT_EQ(comments[at].substr(0, theirs.size() + 2), "to [" + theirs.substr(3) + "]");
    }
    // Among these cases only SETUPVAL and GETUPVAL begin with S or G. For an upvalue without a
    // name luac prints "-", where our comment is empty.
    if (c.row[0] == 'S' || c.row[0] == 'G') {
      EXPECT_EQ(comments[at], theirs == "-" ? "" : theirs) << "the upvalue's name";
    }
    chunk::ReleaseFunctionProto(&chunk.root);
  }
  fs::remove(file);
}

}  // namespace
}  // namespace veskor::instructions
