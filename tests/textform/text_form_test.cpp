// The text form: every chunk comes back byte for byte, on the fixtures in every layout, on odd
// hand-made chunks and on Debian's Lua libraries; texts edited as a person would still give
// chunks that lua5.1 runs.
#include "textform/text_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "chunk/chunk_file.h"
#include "chunk/convert_layout.h"
#include "chunk/reader.h"
#include "chunk/writer.h"
#include "tests/chunk/chunk_builder.h"
#include "tests/support/files.h"
#include "tests/support/lua_source.h"

namespace veskor::textform {
namespace {

namespace fs = std::filesystem;

// Answers Keep for whatever tag it is asked about, so that constants such as Tag(7) and Tag(200)
// get through loading and reach the text.
chunk::UnknownTagHandler Keep() {
  return [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
}

// Loads the bytes and gives their text. The text is a string of its own, so the chunk can be
// released before it is returned. A failed load is recorded but doesn't stop the function, which
// must return a value. The default code page 65001 is UTF-8.
std::string Disassembled(const std::string& bytes, std::uint32_t codePage = 65001) {
  chunk::Chunk chunk;
  const chunk::LoadResult loaded = chunk::LoadChunk(bytes, chunk.header, chunk.root, Keep());
  EXPECT_TRUE(loaded.ok()) << loaded.reason;
  DisassembleOptions options;
  options.codePage = codePage;
  std::string text = DisassembleToString(chunk, options);
  chunk::ReleaseFunctionProto(&chunk.root);
  return text;
}

// One "line:column: message" line per error; empty when there are none.
std::string ErrorsOf(const AssembleResult& result) {
  std::string text;
  for (const AssemblyError& error : result.errors) {
    text += std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message + "\n";
  }
  return text;
}

// The chunk the text makes, or an empty string (with the errors in `errors`).
std::string Assembled(const std::string& text, std::string* errors = nullptr, const AssembleOptions& options = {}) {
  chunk::Chunk chunk;
  const AssembleResult result = Assemble(text, chunk, options);
  // Filled on success as well, so a caller's string never keeps errors from an earlier call.
  if (errors != nullptr) *errors = ErrorsOf(result);
  if (!result.ok()) {
    // A caller that passes no `errors` expects success, so a refusal fails the test here. One that
    // passes it gets the empty string and judges the errors itself.
    if (errors == nullptr) ADD_FAILURE() << ErrorsOf(result);
    return {};
  }
  // The header that came out of the text goes into the writing, which is how an edited header line
  // changes the layout of the result.
  std::string bytes = chunk::SerializeChunk(chunk.header, chunk.root);
  chunk::ReleaseFunctionProto(&chunk.root);
  return bytes;
}

// Checks bytes to text to the same bytes. The code page goes to the disassembly alone: the
// assembler gets default options, so the text itself has to say which code page its letters are
// in.
void ExpectRoundTrip(const std::string& bytes, std::uint32_t codePage = 65001) {
  const std::string text = Disassembled(bytes, codePage);
  EXPECT_EQ(Assembled(text), bytes) << text;
}

std::vector<fs::path> Fixtures() {
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VESKOR_FIXTURES) / "luac")) {
    if (entry.path().extension() == ".luac") paths.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting makes runs and their traces repeatable.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// ---- Byte for byte.

TEST(TextFormRoundTrip, EveryFixtureInEveryLayoutWithAndWithoutTrailingBytes) {
  const auto fixtures = Fixtures();
  // Without this count, an empty or misplaced fixture folder would let the loop pass with nothing
  // tested. It has to be raised when fixtures are added.
  ASSERT_EQ(fixtures.size(), 30u);
  for (const fs::path& path : fixtures) {
    SCOPED_TRACE(path.string());
    const std::string bytes = test::ReadFile(path);
    ExpectRoundTrip(bytes);
    ExpectRoundTrip(bytes, 932);
    // Bytes after the end of the chunk must survive too. The length 7 keeps the two zeros and what
    // follows them, where a plain literal would stop after "pad".
    ExpectRoundTrip(bytes + std::string("pad\0\0\x01\xFF", 7));
    for (const char* layout : {"le32", "be64,int8", "be32,number4", "le64,int8,number4"}) {
      chunk::Chunk chunk;
      // Loaded afresh for each layout because ConvertLayout changes the chunk in place.
      ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
      // number4 is refused for a chunk whose numbers have no exact float: that is convert's rule.
      if (!chunk::ConvertLayout(chunk, *chunk::ParseLayoutName(layout))) {
        // ConvertLayout gives back something that tests true when it refuses, so this runs just
        // for chunks that were converted.
        ExpectRoundTrip(chunk::SerializeChunk(chunk.header, chunk.root));
      }
      chunk::ReleaseFunctionProto(&chunk.root);
    }
  }
}

// Puts values into a chunk that luac would not produce, and expects the same bytes back. Where the
// usual notation can't carry a value exactly, the text has to fall back on a rawer one: .word for
// an instruction, bits for a NaN, raw for a string without its closing zero.
TEST(TextFormRoundTrip, ChunksTheCompilerNeverWrites) {
  using namespace test;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ProtoSpec child;
  child.sourceName = "";  // no source name
  child.code = {Abc(30, 0, 1, 0)};
  child.upvalueNames = {std::string("up\0", 3), ""};
  child.upvalueCount = 1;
  ProtoSpec root;
  // Ten bytes with a zero in the middle and one at the end. The text shows "@odd\x00name": the
  // inner zero is written out, the closing one is implied.
  root.sourceName = std::string("@odd\0name\0", 10);
  root.lineDefined = 7;
  // Above 2147483647, so it comes back right only if line numbers are treated as unsigned.
  root.lastLineDefined = 4000000000u;
  root.maxStackSize = 3;
  // The position in this list is the kN looked for below. Str and RawString differ in the closing
  // zero, so the two empty strings must stay apart: k12 has no bytes at all and shows as none, k13
  // has just its zero and shows as "".
  root.constants = {Tag(7),   Tag(200),         Bool(0),  Bool(1),          Bool(2), Num(-0.0), Num(nan),
                    Num(1e300), Num(5e-324),    Num(-INFINITY), Str(std::string_view("a\0b\n\"\\", 6)), RawString("no zero"),
                    RawString(""), Str(""), Str("\x7f\x01\xC2\x85")};
  std::uint64_t payload = 0x7FF800000000BEEFull;
  double withPayload = 0;
  // Copies the bit pattern, so the low bits of this NaN reach the chunk. Any spelling as plain
  // "nan" would lose them, which is why k15 is expected as bits.
  std::memcpy(&withPayload, &payload, 8);
  root.constants.push_back(Num(withPayload));
  // Jumps store their distance plus 131071, so 0x20000 means +1: from index 2 the target is index
  // 2 + 1 + 1 = 4, the fifth row, shown as L5. LOADK 9 with constant 3 is packed as 1 + 9 * 64 + 3
  // * 16384 = 0xC241; register 9 is past the stack of 3, so the row is written as .word.
  root.code = {
      Abc(0, 1, 2, 0),           // MOVE 1, 2
      Abc(0, 1, 2, 7),           // MOVE with C set: every field
      ABx(22, 3, 0x20000),       // JMP 3, +1: A set
      ABx(1, 9, 3),              // LOADK past the stack
      ABx(1, 0, 99),             // LOADK of a constant that does not exist
      Abc(34, 0, 5, 0),          // SETLIST with C = 0 ...
      0x0000001E,                //   ... and its block number
      ABx(36, 0, 4),             // CLOSURE of a child that does not exist
      ABx(22, 0, 0x3FFFF),       // JMP out of the code
      0x3F,                      // opcode 63
      Abc(4, 0, 3, 0),           // GETUPVAL of an upvalue that does not exist
      Abc(30, 0, 1, 0),          // RETURN 0, 1
  };
  root.lineInfo = {1, 2, 3};  // neither one per instruction nor none
  // Positions inside the code become row labels, counted from 1, so 0 shows as L1. Position 99 has
  // no row and stays a number. The second local ends before it starts, and that order must be
  // kept.
  root.locals = {{"", 0, 99}, {std::string("x\0", 2), 3, 1}};
  root.children = {child, child};
  for (const Layout layout : {Layout{}, Layout{true, 8, 8, 8}, Layout{false, 4, 4, 4}}) {
    SCOPED_TRACE(layout.bigEndian + layout.intSize + layout.numberSize);
    const std::string bytes = BuildChunk(root, layout);
    ExpectRoundTrip(bytes);
    ExpectRoundTrip(bytes + "\n\n", 936);
  }
  // A round trip alone doesn't show that the text is readable, so the spellings themselves are
  // checked as well.
  const std::string text = Disassembled(BuildChunk(root));
  for (const char* line : {"k0      tag 7", "k4      boolean 2", "k5      number -0", "k6      number bits 0x7FF8000000000000",
                           "k9      number -inf", "k10     string \"a\\x00b\\n\\\"\\\\\"", "k11     string raw\"no zero\"",
                           "k12     string none", "k13     string \"\"", "k15     number bits 0x7FF800000000BEEF",
                           "MOVE      1, 2, 7", "JMP       3, L5", ".word     0x0000C241", ".word     0x0000001E",
                           ".word     0x0000003F", ".lineinfo 1 2 3", "none L1 99", "\"x\" L4 L2", ".source      none", "\"up\"",
                           ".source      \"@odd\\x00name\""}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// The header and the fields disagree on the width of size_t. The text must keep both facts: the
// header lines say what the header bytes say, and a .layout line says how the fields are really
// laid out.
TEST(TextFormRoundTrip, AChunkReadInAnotherLayoutThanItsHeaderStates) {
  using namespace test;
  ProtoSpec root;
  root.sourceName = Str("@x.lua").stringBytes;
  root.constants = {Str("hello"), Num(2.5)};
  std::string bytes = BuildChunk(root, Layout{false, 4, 8, 8});
  bytes[8] = 4;  // the header says size_t 4; the fields are 8 bytes wide
  chunk::Chunk chunk;
  ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
  // Set by the loader when it read the fields in another layout than the header states; without it
  // the rest of the test would prove nothing.
  ASSERT_TRUE(chunk.header.readLayout);
  chunk::ReleaseFunctionProto(&chunk.root);
  const std::string text = Disassembled(bytes);
  EXPECT_NE(text.find(".layout le64"), std::string::npos) << text;
  EXPECT_NE(text.find("size_t       4"), std::string::npos) << text;
  EXPECT_EQ(Assembled(text), bytes);
  // Another .layout writes the fields in it; the header bytes stay as the text states them.
  std::string other = text;
  other.replace(other.find(".layout le64"), 12, ".layout be64");
  const std::string converted = Assembled(other);
  ASSERT_FALSE(converted.empty());
  // A Lua 5.1 header is 12 bytes long. These stay as they were although the fields after them are
  // now big-endian.
  EXPECT_EQ(converted.substr(0, 12), bytes.substr(0, 12));
  EXPECT_EQ(Disassembled(converted), other);
}

// A string may be shown as letters only if encoding those letters gives the same bytes again;
// other bytes are written as \xNN. The same constants are therefore read under several code pages,
// and each text must assemble to the same chunk.
TEST(TextFormRoundTrip, StringsShowAsLettersOfTheCodePageOnlyWhereTheyComeBack) {
  using namespace test;
  ProtoSpec root;
  root.constants = {
      Str("\x93\xfa\x96\x7b"),      // 日本 in Shift-JIS: letters in 932, bytes in 65001
      Str("\x95\x5c"),              // 表: a second byte that is a backslash in ASCII
      Str("\x81\x20"),              // a lead byte without its second byte
      Str("\xd6\xd0\xce\xc4"),      // 中文 in GBK
      Str("\xe4\xb8\xad"),          // 中 in UTF-8
      Str("\xa1"),                  // a half-width katakana in 932, nothing alone in 936
  };
  const std::string bytes = BuildChunk(root);
  struct Case {
    std::uint32_t codePage;
    std::vector<std::string> lines;
  };
  // The bytes 95 5C are one letter in 932, but in 65001 they become \x95 and an escaped backslash.
  // In 936 the lone A1 is half a letter and is escaped. Under 52936 the bytes of the GBK string
  // are expected as escapes throughout.
  for (const Case& c : {Case{932, {"string \"日本\"", "string \"表\"", "string \"\\x81 \"", "string \"｡\""}},
                        Case{936, {"string \"中文\"", "string \"\\xA1\""}},
                        Case{65001, {"string \"中\"", "string \"\\x93\\xFA\\x96{\"", "string \"\\x95\\\\\""}},
                        Case{52936, {"string \"\\xD6\\xD0\\xCE\\xC4\""}}}) {
    SCOPED_TRACE(c.codePage);
    const std::string text = Disassembled(bytes, c.codePage);
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(Assembled(text), bytes);
  }
}

TEST(TextFormRoundTrip, DebiansLuaLibrariesInEveryLayout) {
  const fs::path corpus = VESKOR_LUA_CORPUS;
  // Skips without the marker file, so a machine that has no corpus doesn't report a failure.
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::size_t files = 0, instructions = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "luac")) {
    if (entry.path().extension() != ".luac") continue;
    const std::string bytes = test::ReadFile(entry.path());
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok()) << entry.path();
    DisassembleOptions options;
    const std::string text = DisassembleToString(chunk, options);
    // Counts the lines of the text, headings and constants included, and is recorded below as
    // "lines".
    instructions += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    chunk::ReleaseFunctionProto(&chunk.root);
    // No instruction luac5.1 writes needs a .word.
    EXPECT_EQ(text.find(" .word "), std::string::npos) << entry.path();
    EXPECT_EQ(Assembled(text), bytes) << entry.path();
    ++files;
  }
  // Keeps a nearly empty corpus from passing unnoticed.
  EXPECT_GT(files, 2000u);
  RecordProperty("files", static_cast<int>(files));
  RecordProperty("lines", static_cast<int>(instructions));
}

// ---- Hand edits, run by lua5.1.

struct Edited {
  // A disassembly being edited; tests may also change it directly where a plain replacement is not
  // enough.
  std::string text;
  // Replaces the first `from` (after `after`, when given) by `to`; fails the test when missing.
  Edited& Replace(const std::string& from, const std::string& to, const std::string& after = "") {
    const std::size_t start = after.empty() ? 0 : text.find(after);
    // If `after` is missing, `at` becomes npos as well, so both kinds of miss end in the one
    // expectation below.
    const std::size_t at = start == std::string::npos ? start : text.find(from, start);
    EXPECT_NE(at, std::string::npos) << "no " << from << " in\n" << text;
    // std::string::replace throws for npos. With this check a miss is a recorded failure and the
    // text stays unchanged.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return *this;
  }
};

// What lua5.1 prints running the chunk.
std::string RunChunk(const std::string& chunk) {
  // The process id keeps test processes running side by side from overwriting each other's file.
  const fs::path file = fs::temp_directory_path() / ("veskor-text-form-" + std::to_string(test::ProcessId()) + ".luac");
  // Binary mode keeps newline bytes as they are on Windows. The stream is a temporary, closed at
  // the end of this statement, so the file is complete before Lua opens it.
  std::ofstream(file, std::ios::binary) << chunk;
  const std::string out = test::RunLua("dofile('" + file.string() + "')");
  fs::remove(file);
  return out;
}

// A program, a change to its text form, and what it prints before and after. `edit` is applied to
// the stripped text as well as the full one, so it may look only for text that both contain, not
// for line marks or names of locals.
struct HandEdit {
  const char* name;
  const char* source;
  const char* before;  // what the unedited chunk prints
  std::function<void(Edited&)> edit;
  std::string after;
};

void PrintTo(const HandEdit& c, std::ostream* out) { *out << c.name; }

class TextFormHandEdits : public testing::TestWithParam<HandEdit> {};

TEST_P(TextFormHandEdits, RunInLua) {
  VESKOR_REQUIRE_LUA();
  const HandEdit& c = GetParam();
  for (const bool stripped : {false, true}) {
    SCOPED_TRACE(stripped ? "stripped" : "with debug information");
    const std::string bytes = test::CompileLua(c.source, stripped);
    ASSERT_FALSE(bytes.empty());
    // Makes sure that the unedited chunk runs as expected, so a wrong result later is due to the
    // edit or the assembler.
    ASSERT_EQ(RunChunk(bytes), c.before);
    Edited edited{Disassembled(bytes)};
    c.edit(edited);
    const std::string chunk = Assembled(edited.text);
    ASSERT_FALSE(chunk.empty()) << edited.text;
    EXPECT_EQ(RunChunk(chunk), c.after) << edited.text;
  }
}

// The string's length of 17 is 9 for "goodbye, ", 6 for the two letters in UTF-8, 1 for the zero
// byte and 1 for "!". In the loop, adding 100 and taking away 99 gives 1 more in each of three
// rounds, so 6 becomes 9; a jump that had not moved with its label would give another result.
INSTANTIATE_TEST_SUITE_P(
    Edits, TextFormHandEdits,
    testing::Values(
        // print stops at a zero byte; the length counts past it.
        HandEdit{"change_a_string", "local s = 'hello'\nprint(s, #s)\n", "hello\t5\n",
                 [](Edited& e) { e.Replace("string \"hello\"", "string \"goodbye, 世界\\x00!\""); },
                 "goodbye, 世界\t17\n"},
        // Two instructions go in before the loop body's label: the loop's jumps both move.
        HandEdit{"insert_before_a_jump_target", "local x = 0\nfor i = 1, 3 do\n  x = x + i\nend\nprint(x)\n", "6\n",
                 [](Edited& e) {
                   e.Replace("ADD       0, 0, 4", "ADD 0, 0, #100\n        SUB 0, 0, #99\n        ADD 0, 0, 4");
                 },
                 "9\n"},
        HandEdit{"delete_a_body_down_to_return",
                 "local function f(a)\n  print('inside', a)\n  return a * 2\nend\nprint(f(21))\n", "inside\t21\n42\n",
                 [](Edited& e) {
                   // The second .function in the text is the inner function f; the first is the
                   // main one.
                   const std::size_t child = e.text.find(".function", e.text.find(".function") + 1);
                   const std::size_t code = e.text.find(".code", child);
                   const std::size_t next = e.text.find("\n    .", code);
                   // Swaps everything from f's .code up to the next line that has a dot after
                   // exactly four spaces. Nothing is returned any more, so print(f(21)) prints an
                   // empty line.
                   e.text.replace(code, next - code, ".code\n        RETURN 0, 1");
                 },
                 "\n"},
        HandEdit{"add_a_constant_by_value", "print(1)\n", "1\n",
                 [](Edited& e) {
                   e.Replace("LOADK     1, k1", "LOADK 1, \"by value\"");
                   e.Replace("GETGLOBAL 0, k0", "GETGLOBAL 0, \"print\"");  // reuses k0
                 },
                 "by value\n"}),
    [](const testing::TestParamInfo<HandEdit>& param) { return std::string(param.param.name); });

// k0 is "print" and k1 is 1. The new string becomes k2, so k1 keeps its number although no
// instruction loads it now. The absence of k3 shows that "print" written by value found k0 and was
// not added again.
TEST(TextFormEdits, AConstantByValueIsReusedOrAddedAtTheEnd) {
  VESKOR_REQUIRE_LUA();
  const std::string bytes = test::CompileLua("print(1)\n");
  Edited edited{Disassembled(bytes)};
  edited.Replace("LOADK     1, k1", "LOADK 1, \"by value\"").Replace("GETGLOBAL 0, k0", "GETGLOBAL 0, \"print\"");
  const std::string text = Disassembled(Assembled(edited.text));
  EXPECT_NE(text.find("k2      string \"by value\""), std::string::npos) << text;
  EXPECT_NE(text.find("GETGLOBAL 0, k0"), std::string::npos) << text;
  EXPECT_EQ(text.find("k3 "), std::string::npos) << text;
}

TEST(TextFormEdits, InsertedInstructionsTakeTheLineBeforeThem) {
  VESKOR_REQUIRE_LUA();
  const std::string bytes = test::CompileLua("local a = 1\n\nlocal b = 2\nreturn a + b\n");
  Edited edited{Disassembled(bytes)};
  edited.Replace("[3]     LOADK", "        MOVE 2, 0\n        [3] LOADK");
  const std::string text = Disassembled(Assembled(edited.text));
  EXPECT_NE(text.find("[1]     MOVE      2, 0"), std::string::npos) << text;
  // Without any line the function has none, as a stripped chunk.
  const std::string stripped = Disassembled(test::CompileLua("return 1\n", true));
  // With no mark at all there is nothing to take over, and the function must end up with no line
  // table, not one of zeros.
  EXPECT_EQ(stripped.find('['), std::string::npos);
  chunk::Chunk chunk;
  ASSERT_TRUE(Assemble(stripped, chunk).ok());
  EXPECT_EQ(chunk.root.lineInfoCount, 0u);
  chunk::ReleaseFunctionProto(&chunk.root);
}

// The range of a local is written with labels, so inserting code shifts it. Label Ln stands before
// row n, which is position n - 1: L2 and L5 are 1 and 4, and one instruction put in front makes
// them 2 and 5.
TEST(TextFormEdits, LocalsAreWrittenWithLabelsThatMoveWithTheCode) {
  VESKOR_REQUIRE_LUA();
  const std::string bytes = test::CompileLua("local x = 1\nprint(x)\n");
  const std::string text = Disassembled(bytes);
  // x lives from position 1 (row 2) to position 4 (row 5).
  ASSERT_NE(text.find("\"x\" L2 L5"), std::string::npos) << text;
  struct Case {
    const char* name;
    std::function<void(Edited&)> edit;
    std::uint32_t startPc, endPc;
  };
  const Case cases[] = {
      {"unedited", [](Edited&) {}, 1, 4},
      {"an instruction inserted before the first row", [](Edited& e) { e.Replace("    .code\n", "    .code\n        MOVE 1, 0\n"); }, 2, 5},
      {"the labels named by hand, the end after the last row",
       [](Edited& e) {
         e.Replace("    .code\n", "    .code\n    start:\n").Replace("\"x\" L2 L5", "\"x\" start end_of_code");
         // Puts the label after the last row, where it means position 5, the number of
         // instructions. A local may end there, whereas a jump to such a label is refused.
         e.text.insert(e.text.find("    .locals"), "    end_of_code:\n");
       },
       0, 5},
  };
  for (const Case& c : cases) {
    // Starts from a fresh copy, so the cases don't build on each other's edits.
    Edited edited{text};
    c.edit(edited);
    chunk::Chunk chunk;
    const AssembleResult result = Assemble(edited.text, chunk);
    ASSERT_TRUE(result.ok()) << c.name << "\n" << ErrorsOf(result) << edited.text;
    EXPECT_EQ(chunk.root.locals[0].startPc, c.startPc) << c.name;
    EXPECT_EQ(chunk.root.locals[0].endPc, c.endPc) << c.name;
    chunk::ReleaseFunctionProto(&chunk.root);
  }
}

// When the comparison is false, LT skips the JMP and lands on row 3, hence L3. When it is true,
// the JMP goes to row 4, which loads true. The LOADBOOL in row 3 skips row 4 and so names L5.
TEST(TextFormEdits, CommentsNameTheLabelsOfTheRowsTheyMean) {
  VESKOR_REQUIRE_LUA();
  // LT, JMP, LOADBOOL 2 0 1 (skips to row 5), LOADBOOL 2 1 0, RETURN.
  const std::string text = Disassembled(test::CompileLua("local a, b\nlocal x = a < b\n"));
  for (const char* line : {"LT        1, 0, 1           ; to L3 if false\n", "JMP       L4                ; to L4\n",
                           "LOADBOOL  2, 0, 1           ; false, to L5\n", "    L3:\n", "    L5:\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(text.find("to ["), std::string::npos) << "[N] is a source line in the text form";
}

// ---- The header sets the layout.

TEST(TextFormLayout, EditingTheHeaderConvertsAsConvertDoes) {
  VESKOR_REQUIRE_LUA();
  const std::string bytes = test::ReadFile(fs::path(VESKOR_FIXTURES) / "luac/amd64/module.luac");
  struct Case {
    const char* layout;
    std::vector<std::pair<std::string, std::string>> edits;
  };
  // Each edit of the header lines is paired with the layout name that asks ConvertLayout for the
  // same thing, and both ways must give identical bytes. Going to le32,int8 takes two edits, since
  // int grows to 8 while size_t shrinks to 4.
  for (const Case& c : {Case{"be64", {{"endianness   1", "endianness   0"}}},
                        Case{"le32,int8", {{"int          4", "int          8"}, {"size_t       8", "size_t       4"}}}}) {
    SCOPED_TRACE(c.layout);
    Edited edited{Disassembled(bytes)};
    for (const auto& [from, to] : c.edits) edited.Replace(from, to);
    chunk::Chunk chunk;
    ASSERT_TRUE(chunk::LoadChunk(bytes, chunk.header, chunk.root).ok());
    ASSERT_FALSE(chunk::ConvertLayout(chunk, *chunk::ParseLayoutName(c.layout)));
    EXPECT_EQ(Assembled(edited.text), chunk::SerializeChunk(chunk.header, chunk.root));
    chunk::ReleaseFunctionProto(&chunk.root);
  }
  // Numbers of 4 bytes: one without an exact float is named by its line.
  const std::string text = Disassembled(test::CompileLua("return 1.5, 0.1\n"));
  Edited edited{text};
  edited.Replace("number       8", "number       4");
  std::string errors;
  EXPECT_EQ(Assembled(edited.text, &errors), "");
  // Works out the line from the text by counting the newlines before the number. This holds for
  // the edited text as well, because the edit swaps one digit and adds no line.
  const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + text.find("number 0.1"), '\n')) + 1;
  EXPECT_EQ(errors, std::to_string(line) + ":24: expected a number with an exact 4-byte form, found 0.1\n");
}

// ---- The command line.

#ifndef _WIN32
TEST(TextFormCommands, DisasmAndAsmThroughFiles) {
  VESKOR_REQUIRE_LUA();
  const fs::path folder = fs::temp_directory_path() / ("veskor-text-cli-" + std::to_string(test::ProcessId()));
  fs::create_directories(folder);
  const fs::path fixture = fs::path(VESKOR_FIXTURES) / "luac/s390x/sjis.luac";
  const std::string cli = VESKOR_CLI;
  // Gives the raw status of std::system, which is 0 on success but needs WEXITSTATUS for any other
  // exit code. Each run overwrites "err", so its content has to be read before the next run.
  const auto run = [&](const std::string& arguments) {
    return std::system((cli + " " + arguments + " 2>" + (folder / "err").string()).c_str());
  };
  ASSERT_EQ(run("disasm --codepage 932 -o " + (folder / "t.txt").string() + " " + fixture.string()), 0);
  const std::string text = test::ReadFile(folder / "t.txt");
  EXPECT_NE(text.find(".codepage 932"), std::string::npos);
  EXPECT_NE(text.find("テスト"), std::string::npos) << text;
  // No code page is given here: the .codepage line in the text is enough to turn the letters back
  // into the fixture's bytes.
  ASSERT_EQ(run("asm " + (folder / "t.txt").string() + " " + (folder / "out.luac").string()), 0);
  EXPECT_EQ(test::ReadFile(folder / "out.luac"), test::ReadFile(fixture));
  // Errors: each by file, line and column; exit 2; nothing written.
  Edited edited{text};
  // Two separate mistakes, to see that one run reports both. RETURN now has four operands, and the
  // '3' in the expected message is the fourth operand's value, not a count.
  edited.Replace("RETURN    0, 1", "RETURN    0, 1, 2, 3").Replace("GETGLOBAL", "GETGLOBL");
  std::ofstream(folder / "bad.txt", std::ios::binary) << edited.text;
  EXPECT_EQ(WEXITSTATUS(run("asm " + (folder / "bad.txt").string() + " " + (folder / "bad.luac").string())), 2);
  const std::string errors = test::ReadFile(folder / "err");
  EXPECT_NE(errors.find((folder / "bad.txt").string() + ":"), std::string::npos) << errors;
  EXPECT_NE(errors.find("expected at most 3 operands, found '3'"), std::string::npos) << errors;
  EXPECT_NE(errors.find("expected an instruction"), std::string::npos) << errors;
  EXPECT_NE(errors.find("nothing written"), std::string::npos) << errors;
  EXPECT_FALSE(fs::exists(folder / "bad.luac"));
  fs::remove_all(folder);
}
#endif

}  // namespace
}  // namespace veskor::textform
