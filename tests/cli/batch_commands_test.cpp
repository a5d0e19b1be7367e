// veskor-cli for batch work: translation through PO files, single edits, layout conversion, JSON
// and the conventions of the command line, each as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/chunk/chunk_builder.h"
#include "tests/cli/cli_session.h"
#include "tests/support/files.h"
#include "tests/support/lua_source.h"

namespace {

namespace fs = std::filesystem;
using veskor::test::Fixture;
using veskor::test::Outcome;
using veskor::test::ReadFile;
using veskor::test::Shell;

using BatchTest = veskor::test::ScratchFolderTest;

// ---- Translation through PO files.

TEST_F(BatchTest, AnExportedPoFileIsValidAndImportsBackUnchanged) {
  // The fixtures come from three machines with different layouts, so the round trip covers both
  // byte orders and both pointer sizes.
  for (const char* fixture : {"luac/amd64/module.luac", "luac/s390x/sjis.luac", "luac/i386/opcodes.s.luac"}) {
    SCOPED_TRACE(fixture);
    Outcome outcome = Shell("$CLI strings export --locals --upvalues -o " + Path("out.po") + " " + Fixture(fixture));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // msgfmt is an independent judge of the PO syntax; its compiled catalogue is thrown away.
    outcome = Shell("msgfmt --check -o /dev/null " + Path("out.po"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    outcome = Shell("$CLI strings import " + Fixture(fixture) + " " + Path("out.po") + " " + Path("back.luac"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Nothing was translated between export and import, so the import must reproduce its input to
    // the byte, locals and upvalues included.
    EXPECT_EQ(ReadFile(Path("back.luac")), ReadFile(Fixture(fixture)));
  }
}

using veskor::test::Translate;

TEST_F(BatchTest, ATranslatedChunkRunsAndPrintsTheTranslation) {
  // The text 'unchanged' gets no translation on purpose: it has to come through both imports as it
  // was compiled.
  const std::string chunk = Compiled("game.luac", "print('Hello, world')\nprint('Goodbye')\nlocal n = 'unchanged'\nprint(n)\n");
  ASSERT_EQ(Shell("$CLI strings export -o " + Path("game.po") + " " + chunk).status, 0);
  std::ofstream(Path("zh.po"), std::ios::binary)
      << Translate(ReadFile(Path("game.po")), {{"Hello, world", "你好，世界"}, {"Goodbye", "再见"}});
  // Into GBK for a Chinese build of the game, and into UTF-8.
  for (const auto& [codePage, iconv] : {std::pair<std::string, std::string>{"gbk", "GBK"}, {"65001", "UTF-8"}}) {
    // --codepage chooses the bytes the translations are stored in, by name (gbk) or by number
    // (65001 is UTF-8). The PO file itself is UTF-8 in both rounds.
    Outcome outcome = Shell("$CLI strings import --codepage " + codePage + " " + chunk + " " + Path("zh.po") + " " + Path("zh.luac"));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The interpreter prints the constant's bytes as they are. Converting them back from the
    // expected encoding gives the same text in both rounds only if the import encoded them that
    // way.
    outcome = Shell("lua5.1 " + Path("zh.luac") + " | iconv -f " + iconv + " -t UTF-8");
    EXPECT_EQ(outcome.out, "你好，世界\n再见\nunchanged\n") << codePage;
  }
}

TEST_F(BatchTest, FuzzyEntriesWaitForFuzzy) {
  const std::string chunk = Compiled("game.luac", "print('Hello')\n");
  ASSERT_EQ(Shell("$CLI strings export -o " + Path("game.po") + " " + chunk).status, 0);
  std::string po = Translate(ReadFile(Path("game.po")), {{"Hello", "Bonjour"}});
  // Replacing zero characters inserts, so the flag gets a line of its own directly above the msgid
  // it belongs to.
  po.replace(po.find("msgid \"Hello\""), 0, "#, fuzzy\n");
  std::ofstream(Path("fr.po"), std::ios::binary) << po;
  ASSERT_EQ(Shell("$CLI strings import " + chunk + " " + Path("fr.po") + " " + Path("out.luac")).status, 0);
  // A fuzzy entry is no error: the import succeeds and writes the chunk with the original text.
  EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, "Hello\n");
  // Starts from the compiled chunk again and not from the last output, so "Bonjour" can come from
  // --fuzzy alone.
  ASSERT_EQ(Shell("$CLI strings import --fuzzy " + chunk + " " + Path("fr.po") + " " + Path("out.luac")).status, 0);
  EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, "Bonjour\n");
}

TEST_F(BatchTest, ImportRefusesWhatDoesNotFitAndListsEveryProblem) {
  const std::string chunk = Compiled("game.luac", "print('Hello')\nprint('World')\n");
  ASSERT_EQ(Shell("$CLI strings export -o " + Path("game.po") + " " + chunk).status, 0);
  std::string po = ReadFile(Path("game.po"));
  // Line numbers of the entries as exported.
  const auto lineOf = [&](const std::string& text) { return 1 + std::count(po.begin(), po.begin() + static_cast<std::ptrdiff_t>(po.find(text)), '\n'); };
  po = Translate(po, {{"Hello", "日本"}});
  // Two entries that cannot match: function 9 does not exist, and 0:k2 exists but holds "World"
  // (print is k0, "Hello" k1). Each adds four lines: a blank one, msgctxt, msgid and msgstr.
  po += "\nmsgctxt \"9:k0\"\nmsgid \"nowhere\"\nmsgstr \"x\"\n";
  po += "\nmsgctxt \"0:k2\"\nmsgid \"Wrong\"\nmsgstr \"y\"\n";
  std::ofstream(Path("bad.po"), std::ios::binary) << po;
  // Both entries are reported at their msgctxt line. The last entry ends on line `lines`, so its
  // msgctxt is at lines - 2; the one before it lies four lines higher, at lines - 6.
  const std::size_t lines = static_cast<std::size_t>(std::count(po.begin(), po.end(), '\n'));
  // Korean has no place in Shift-JIS: the translation cannot be held.
  const std::string korean = std::regex_replace(po, std::regex("msgstr \"日本\""), "msgstr \"한국어\"");
  // The replacement stays inside one line, so line numbers counted in po hold for this file too.
  std::ofstream(Path("korean.po"), std::ios::binary) << korean;
  const Outcome outcome = Shell("$CLI strings import --codepage sjis " + chunk + " " + Path("korean.po") + " " + Path("out.luac"));
  // Status 2 stands for trouble with a file's content; a wrong argument, such as the layout le16
  // further down, ends with 1.
  EXPECT_EQ(outcome.status, 2);
  EXPECT_FALSE(fs::exists(Path("out.luac"))) << "nothing written";
  const std::string file = Path("korean.po");
  // The + 1 goes from the msgid line to the msgstr line below it, where the translation stands.
  EXPECT_NE(outcome.err.find(file + ":" + std::to_string(lineOf("msgid \"Hello\"") + 1) + ": the code page 932 (SHIFT_JIS) cannot hold the translation \"한국어\""),
            std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(file + ":" + std::to_string(lines - 6) + ": the chunk has no string 9:k0"), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(file + ":" + std::to_string(lines - 2) + ": the chunk's string 0:k2 is \"World\" now, not \"Wrong\""),
            std::string::npos) << outcome.err;

  std::ofstream(Path("broken.po"), std::ios::binary) << "msgid \"a\"\nmsgstr \"b\nmsgctxt \"x\"\n";
  const Outcome broken = Shell("$CLI strings import " + chunk + " " + Path("broken.po") + " " + Path("out.luac"));
  EXPECT_EQ(broken.status, 2);
  EXPECT_NE(broken.err.find(Path("broken.po") + ":2: msgstr: the string is not closed on its line"), std::string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(Path("out.luac")));
}

TEST_F(BatchTest, StringsThatDoNotDecodeAreMarkedAndLeftAlone) {
  // Bytes that are no UTF-8 (C8 C9): no text, so the msgid shows the bytes and the import skips them.
  const std::string chunk = Compiled("gbk.luac", "print('\\200\\201')\n");
  // Lua's escapes are decimal: \200\201 are the bytes C8 C9. C8 opens a two-byte UTF-8 sequence,
  // but C9 is no continuation byte, so the text does not decode.
  const Outcome outcome = Shell("$CLI strings export --codepage utf-8 " + chunk);
  ASSERT_EQ(outcome.status, 0);
  // Four backslashes here are two in the file, because PO doubles a backslash; the msgid read back
  // is the plain text \xC8\xC9.
  EXPECT_NE(outcome.out.find("#: 0:k1\n#, veskor-bytes\nmsgctxt \"bytes\"\nmsgid \"\\\\xC8\\\\xC9\"\n"), std::string::npos) << outcome.out;
  // Fills in a translation although the entry is marked as bytes. The import has to succeed all
  // the same and leave the chunk identical.
  std::ofstream(Path("po"), std::ios::binary) << Translate(outcome.out, {{"\\\\xC8\\\\xC9", "changed"}});
  ASSERT_EQ(Shell("$CLI strings import " + chunk + " " + Path("po") + " " + Path("out.luac")).status, 0);
  EXPECT_EQ(ReadFile(Path("out.luac")), ReadFile(chunk));
}

TEST_F(BatchTest, TheSameTableAsTsvAndJson) {
  const std::string chunk = Compiled("game.luac", "local greeting = 'tab\\there'\nprint(greeting)\n");
  // --places gives one row for each place instead of one for each text, --all adds strings used as
  // names such as print, and --locals adds the l0 row. The tab inside the text is written as \t so
  // that it cannot be taken for a column break.
  Outcome tsv = Shell("$CLI strings export --format tsv --places --all --locals " + chunk);
  EXPECT_EQ(tsv.out,
            "context\tfunction\tlabel\tkind\tindex\tdecoded\ttext\ttranslation\n"
            "0:k0\t0\t全局\tconstant\t0\tyes\ttab\\there\t\n"
            "0:k1\t0\t全局\tconstant\t1\tyes\tprint\t\n"
            "0:l0\t0\t全局\tlocal\t0\tyes\tgreeting\t\n");
  const Outcome json = Shell("$CLI strings export --json --places --all " + chunk + " | jq -c '.strings[0]'");
  // The JSON keys carry the names of the TSV columns. The tab appears as \t here too, this time as
  // JSON's own escape.
  EXPECT_EQ(json.out, "{\"context\":\"0:k0\",\"function\":0,\"label\":\"全局\",\"kind\":\"constant\",\"index\":0,\"decoded\":true,\"text\":\"tab\\there\",\"translation\":\"\"}\n");
  // One row per text by default: print is a name, the local is left out.
  tsv = Shell("$CLI strings export --format tsv " + chunk);
  EXPECT_EQ(tsv.out, "places\tdecoded\ttext\ttranslation\n0:k0\tyes\ttab\\there\t\n");
}

// ---- Single edits.

TEST_F(BatchTest, SetTakesEveryFormOfAValue) {
  // Rows: 1 LOADK 0 0, 2 LOADK 1 1, 3 LOADBOOL 2 1 0, 4 GETGLOBAL 3 2, 5-7 MOVE, 8 CALL, 9 RETURN;
  // constants 0 100, 1 "hero", 2 "print"; the locals hp name alive.
  const std::string chunk = Compiled("game.luac", "local hp, name, alive = 100, 'hero', true\nprint(hp, name, alive)\n");
  // edits is pasted into the shell command as it stands, so its quotes are the shell's; prints is
  // what the edited chunk must print when it runs.
  struct Case {
    std::string edits;
    std::string prints;
  };
  // Row 3 sets register 2, alive. In Lua 5.1's encoding the opcode is the low 6 bits, A the next
  // 8, and B starts at bit 23: 0x00800082 is opcode 2 (LOADBOOL) with A 2 and B 1, the row as
  // compiled. 0x82 has B 0 and so stores false. 'JMP L4' goes to the very next row and leaves
  // register 2 unset, hence nil. The spelling varies as well: commas or spaces, lower case, a
  // trailing comment, blanks around a number.
  const std::vector<Case> cases = {
      {"--constant 0 250.5 --constant 1 勇者 --local 0 health --instruction 3 LOADBOOL,2,0,0", "250.5\t勇者\tfalse\n"},
      {"--instruction 3 0x00800082", "100\thero\ttrue\n"},
      {"--instruction 3 0x82", "100\thero\tfalse\n"},
      {"--instruction 3 'LOADBOOL 2, 0, 0'", "100\thero\tfalse\n"},
      {"--instruction 3 'loadk 2, k1   ; as disasm writes it'", "100\thero\thero\n"},
      {"--instruction 3 'JMP L4'", "100\thero\tnil\n"},
      {"--constant 0 -0.5", "-0.5\thero\ttrue\n"},
      {"--constant 0 1e3", "1000\thero\ttrue\n"},
      {"--constant 0 ' 0x10 '", "16\thero\ttrue\n"},
      {"--constant 0 inf", "inf\thero\ttrue\n"},
  };
  for (const Case& c : cases) {
    // Each case edits the compiled chunk afresh and overwrites out.luac, so no case builds on the
    // one before.
    const Outcome outcome = Shell("$CLI set " + chunk + " " + Path("out.luac") + " -f 0 " + c.edits);
    ASSERT_EQ(outcome.status, 0) << c.edits << "\n" << outcome.err;
    // Running the result proves that the edit took effect and that the interpreter still accepts
    // the chunk.
    EXPECT_EQ(Shell("lua5.1 " + Path("out.luac")).out, c.prints) << c.edits;
  }
  // The names of locals do not show when the chunk runs, so they are read through data. The last
  // case left the locals alone, so its output still says hp.
  EXPECT_NE(Shell("$CLI data " + Path("out.luac")).out.find("Local\t0\tLUA_TSTRING\t\"hp\""), std::string::npos);
  Shell("$CLI set " + chunk + " " + Path("out.luac") + " -f 0 --local 0 health");
  EXPECT_NE(Shell("$CLI data " + Path("out.luac")).out.find("Local\t0\tLUA_TSTRING\t\"health\""), std::string::npos);
}

TEST_F(BatchTest, SetRefusesEditsThatDoNotFitAndWritesNothing) {
  // 9 rows, a stack of 7, 3 constants, no upvalues, no child functions.
  const std::string chunk = Compiled("game.luac", "local hp, name, alive = 100, 'hero', true\nprint(hp, name, alive)\n");
  // says is the start of the message behind "veskor-cli: "; it may stop short of the full text.
  struct Case {
    std::string edits;
    std::string says;
  };
  // Limits follow from the fields and the function. A has 8 bits, so 256 is too much; sBx has 18
  // bits with a bias of 131071, giving -131071 to 131072. Opcode 38 (0x26) is one past Lua 5.1's
  // last, 37. A jump lands on its own row + 1 + sBx: row 1 with sBx 9 gives 11, beyond row 9.
  // Register 7 is the first outside a stack of 7. 1e999 overflows a double. The last case pairs a
  // valid edit with an invalid one, and the valid one must not be written either.
  const std::vector<Case> cases = {
      {"--instruction 1 ZZ", "--instruction 1: no opcode is called \"ZZ\" (a code word is 0x and 1 to 8 hex digits)"},
      {"--instruction 1 ''", "--instruction 1: expected a code word (0x and 1 to 8 hex digits) or an instruction"},
      {"--instruction 1 0x1G", "--instruction 1: expected a code word, 0x and 1 to 8 hex digits, found '0x1G'"},
      {"--instruction 1 0x100000000", "--instruction 1: expected a code word, 0x and 1 to 8 hex digits, found '0x100000000'"},
      {"--instruction 1 -1", "--instruction 1: expected a code word (0x and 1 to 8 hex digits) or an instruction"},
      {"--instruction 1 ffffffffffffffffff", "--instruction 1: no opcode is called \"ffffffffffffffffff\""},
      {"--instruction 1 MOVE", "--instruction 1: expected MOVE A, B or MOVE A, B, C, found 0 operands"},
      {"--instruction 1 JMP,99999", "--instruction 1: expected JMP,A,sBx, found 1 operand"},
      {"--instruction 1 JMP,0,200000", "--instruction 1: sBx of JMP: 200000 does not fit (-131071 to 131072)"},
      {"--instruction 1 MOVE,256,0,0", "--instruction 1: A of MOVE: 256 does not fit (0 to 255)"},
      {"--instruction 1 FROB,1,2", "--instruction 1: no opcode is called \"FROB\""},
      {"--instruction 1 0x00000026", "--instruction 1: opcode 38 names no instruction"},
      {"--instruction 1 LOADK,0,7", "--instruction 1: Bx: constant k7 does not exist: the function has 3 constants"},
      {"--instruction 1 'GETTABLE 0, 0, k3'", "--instruction 1: C: constant k3 does not exist: the function has 3 constants"},
      {"--instruction 1 MOVE,7,0,0", "--instruction 1: A: register 7 is not below the stack size 7"},
      {"--instruction 1 GETUPVAL,0,0,0", "--instruction 1: B: upvalue 0 is not below the upvalue count 0"},
      {"--instruction 1 CLOSURE,0,0", "--instruction 1: Bx: function 0 does not exist: the function has 0 child functions"},
      {"--instruction 1 JMP,0,9", "--instruction 1: sBx: the jump lands on row 11, outside the code (rows 1 to 9)"},
      {"--instruction 9 'JMP L10'", "--instruction 9: sBx: the jump lands on row 10, outside the code (rows 1 to 9)"},
      {"--instruction 0 MOVE,0,0,0", "--instruction 0: there is no row 0; rows count from 1 and the function has 9 rows"},
      {"--instruction 10 MOVE,0,0,0", "--instruction 10: there is no row 10; rows count from 1 and the function has 9 rows"},
      {"--constant 0 abc", "--constant 0: a number is a number text such as 12, -0.5, 1e3, 0x10 or inf, not \"abc\""},
      {"--constant 0 12abc", "--constant 0: a number is a number text"},
      {"--constant 0 ''", "--constant 0: a number is a number text"},
      {"--constant 0 1e999", "--constant 0: a number is a number text"},
      {"--constant 99 x", "--constant 99: there is no 99 (the function has"},
      {"--local 5 x", "--local 5: there is no 5"},
      {"--upvalue 0 x", "--upvalue 0: there is no 0"},
      {"--constant 1 x --constant 99 y", "--constant 99: there is no 99"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Shell("$CLI set " + chunk + " " + Path("out.luac") + " -f 0 " + c.edits);
    // EXPECT and not ASSERT, so that one wrong message does not hide the cases after it.
    EXPECT_EQ(outcome.status, 1) << c.edits;
    EXPECT_NE(outcome.err.find("veskor-cli: " + c.says), std::string::npos) << c.edits << "\n" << outcome.err;
    EXPECT_FALSE(fs::exists(Path("out.luac"))) << c.edits;
  }
  // A boolean constant takes true or false only; text the code page cannot hold is refused; a
  // number too large for 4 bytes too.
  const std::string booleans = Path("bool.luac");
  veskor::test::ProtoSpec proto;
  // One constant of each type, at the indexes the edits below use: 0 boolean, 1 string, 2 nil, 3
  // number.
  proto.constants = {veskor::test::Bool(1), veskor::test::Str("s"), veskor::test::Nil(), veskor::test::Num(1)};
  // The last 4 is the size of a number. A 4-byte float ends near 3.4e38, so 1e300 does not fit
  // although it is a valid double.
  std::ofstream(booleans, std::ios::binary) << veskor::test::BuildChunk(proto, {false, 4, 4, 4});
  for (const auto& [edit, says] : {std::pair<std::string, std::string>{"--constant 0 maybe", "--constant 0: a boolean is true or false, not \"maybe\""},
                                   {"--constant 2 x", "--constant 2: constant 2 is nil"},
                                   {"--codepage sjis --constant 1 한국어", "--constant 1: the code page 932 cannot hold \"한국어\""},
                                   {"--constant 3 1e300", "--constant 3: \"1e300\" is too large for a number of 4 bytes"}}) {
    const Outcome outcome = Shell("$CLI set " + booleans + " " + Path("out.luac") + " -f 0 " + edit);
    EXPECT_EQ(outcome.status, 1) << edit;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
  }
  // The words for a boolean are taken in any case. Infinity has a 4-byte form, so inf is accepted
  // where 1e300 was refused.
  ASSERT_EQ(Shell("$CLI set " + booleans + " " + Path("out.luac") + " -f 0 --constant 0 FALSE --constant 3 inf").status, 0);
  const std::string data = Shell("$CLI data " + Path("out.luac")).out;
  EXPECT_NE(data.find("Contant\t0\tLUA_TBOOLEAN\tFalse"), std::string::npos) << data;
  EXPECT_NE(data.find("Contant\t3\tLUA_TNUMBER\tinf"), std::string::npos) << data;
}

// ---- Layout conversion.

TEST_F(BatchTest, ConvertingGivesWhatTheOtherCompilersWrite) {
  // from and to name fixture folders, each holding the same sources compiled on another machine;
  // layout is the one that machine uses.
  struct Case {
    const char* from;
    const char* layout;
    const char* to;
  };
  // All six directions between the three machines: amd64 is le64, i386 is le32 and s390x is be64.
  // Byte order and size_t width thus change separately as well as together.
  const Case cases[] = {{"amd64", "le32", "i386"}, {"amd64", "be64", "s390x"}, {"i386", "le64", "amd64"},
                        {"s390x", "le64", "amd64"}, {"i386", "be64", "s390x"}, {"s390x", "le32", "i386"}};
  for (const Case& c : cases) {
    for (const char* name : {"module", "module.s", "opcodes", "sjis.s", "tiny"}) {
      const std::string from = Fixture(std::string("luac/") + c.from + "/" + name + ".luac");
      const Outcome outcome = Shell("$CLI convert --layout " + std::string(c.layout) + " " + from + " " + Path("out.luac"));
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      // The expected file was compiled and not converted, so one field left in the old width or
      // byte order shows as a difference.
      EXPECT_EQ(ReadFile(Path("out.luac")), ReadFile(Fixture(std::string("luac/") + c.to + "/" + name + ".luac")))
          << c.from << " to " << c.layout << ": " << name;
    }
  }
}

TEST_F(BatchTest, NumbersBecomeFourBytesOnlyWhenExact) {
  // 1.5, -2 and 0.25 are short sums of powers of two and lose nothing in 4 bytes. 0.1 is no such
  // sum, so the 4-byte form would hold another value.
  const std::string exact = Compiled("exact.luac", "print(1.5, -2, 0.25)\n");
  Outcome outcome = Shell("$CLI convert --layout le32,number4 " + exact + " " + Path("out.luac"));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Shell("$CLI info " + Path("out.luac") + " | grep number").out, "Size of number：\t0x04\n");
  EXPECT_NE(Shell("$CLI data " + Path("out.luac")).out.find("LUA_TNUMBER\t0.25"), std::string::npos);
  const std::string inexact = Compiled("inexact.luac", "print(1.5, 0.1)\n");
  outcome = Shell("$CLI convert --layout le32,number4 " + inexact + " " + Path("no.luac"));
  EXPECT_EQ(outcome.status, 2);
  // print is constant 0 and 1.5 is constant 1, so the message has to point at 2. The conversion
  // stops instead of rounding.
  EXPECT_NE(outcome.err.find("function 0 constant 2: 0.1 has no exact 4-byte form; nothing written"), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(Path("no.luac")));
  // le16 is no layout at all, which is an error in the arguments: status 1, not the 2 of a chunk
  // that cannot be converted.
  outcome = Shell("$CLI convert --layout le16 " + exact + " " + Path("no.luac"));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("use le32, le64, be32 or be64"), std::string::npos);
}

// ---- Integer numbers.

// The numbers of `data`'s rows, in order.
std::vector<std::string> NumberRows(const std::string& data) {
  std::vector<std::string> numbers;
  std::istringstream lines(data);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("\tLUA_TNUMBER\t");
    // 13 is the length of the searched text: 11 characters of LUA_TNUMBER and a tab on either
    // side. What follows is the number as printed, kept as text so that its formatting is compared
    // too.
    if (at != std::string::npos) numbers.push_back(line.substr(at + 13));
  }
  return numbers;
}

TEST_F(BatchTest, IntegerChunksMadeFromFixturesRoundTripByteForByte) {
  for (const char* arch : {"amd64", "i386", "s390x"}) {
    for (const char* name : {"module", "module.s", "opcodes", "opcodes.s", "tiny", "sjis"}) {
      const std::string fixture = Fixture(std::string("luac/") + arch + "/" + name + ".luac");
      // The first letter of the folder picks the machine's own layout: s390x be64, i386 le32,
      // amd64 le64. Only the kind of number changes, so converting back can give the fixture
      // again.
      const std::string layout = std::string(arch[0] == 's' ? "be64" : arch[0] == 'i' ? "le32" : "le64") + ",integer";
      Outcome outcome = Shell("$CLI convert --layout " + layout + " " + fixture + " " + Path("int.luac"));
      // Whether a fixture converts depends on its numbers. One with a fraction is skipped after
      // checking that the refusal gives the reason.
      if (outcome.status != 0) {
        // Only a number that is not whole is refused, by name; nothing is written.
        EXPECT_NE(outcome.err.find("is not a whole number, as an 8-byte integer must be; nothing written"), std::string::npos)
            << fixture << ": " << outcome.err;
        EXPECT_FALSE(fs::exists(Path("int.luac")));
        continue;
      }
      const std::string integers = ReadFile(Path("int.luac"));
      // Byte 11 is the last of Lua 5.1's 12-byte header and says whether numbers are integers.
      EXPECT_EQ(integers[11], 1) << "integral";
      // The integer chunk has to print its numbers exactly as the one with doubles does.
      EXPECT_EQ(NumberRows(Shell("$CLI data " + Path("int.luac")).out), NumberRows(Shell("$CLI data " + fixture).out)) << fixture;
      // Three ways back follow: a plain save, disassembly and assembly, and conversion to doubles.
      // The first two must give the integer chunk again, the last the fixture.
      ASSERT_EQ(Shell("$CLI save " + Path("int.luac") + " " + Path("saved.luac")).status, 0);
      EXPECT_EQ(ReadFile(Path("saved.luac")), integers) << fixture;
      ASSERT_EQ(Shell("$CLI disasm -o " + Path("int.txt") + " " + Path("int.luac")).status, 0);
      outcome = Shell("$CLI asm " + Path("int.txt") + " " + Path("asm.luac"));
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(ReadFile(Path("asm.luac")), integers) << fixture;
      // substr(0, 4) cuts "le64,integer" down to "le64", so the option becomes "le64,real".
      ASSERT_EQ(Shell("$CLI convert --layout " + layout.substr(0, 4) + ",real " + Path("int.luac") + " " + Path("back.luac")).status, 0);
      EXPECT_EQ(ReadFile(Path("back.luac")), ReadFile(fixture)) << fixture << ": back to the compiler's doubles";
      // The next round reuses the name. A file left here would fail the check that a refused
      // conversion writes nothing.
      fs::remove(Path("int.luac"));
    }
  }
}

TEST_F(BatchTest, IntegerValuesAreTheSourcesAndEditsWriteIntegers) {
  // The values sit on limits: the two ends of a signed 4-byte integer, then 1e15, which is beyond
  // them, and 9007199254740992, which is 2 to the 53rd, the point up to which a double holds each
  // whole number.
  const char* source = "local a, b, c, d = 0, -7, 2147483647, -2147483648\nlocal e, f = 1e15, 9007199254740992\nprint(a + 100000)\n";
  const std::string chunk = Compiled("n.luac", source);
  ASSERT_EQ(Shell("$CLI convert --layout le64,integer " + chunk + " " + Path("int8.luac")).status, 0);
  // The constant print lies between the last two numbers but has no number row, so it is absent
  // here. 1e15 must come out in full digits.
  EXPECT_EQ(NumberRows(Shell("$CLI data " + Path("int8.luac")).out),
            (std::vector<std::string>{"0", "-7", "2147483647", "-2147483648", "1000000000000000", "9007199254740992", "100000"}));
  // The closing brace in the search text makes sure that the number ends there, without a fraction
  // or an exponent.
  EXPECT_NE(Shell("$CLI data --json " + Path("int8.luac")).out.find("\"value\": 9007199254740992}"), std::string::npos);
  // 4-byte integers refuse what does not fit, by name, and write nothing.
  Outcome outcome = Shell("$CLI convert --layout le64,number4 " + Path("int8.luac") + " " + Path("int4.luac"));
  EXPECT_EQ(outcome.status, 2);
  // Constants 2 and 3 are the largest and the smallest 4-byte integer and still fit, so the first
  // one refused is constant 4, 1e15.
  EXPECT_NE(outcome.err.find("function 0 constant 4: 1000000000000000 does not fit a 4-byte integer; nothing written"), std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(Path("int4.luac")));
  // set writes the integer the compiler would have written: a chunk compiled with -7 in 0's place.
  const std::string other = Compiled("m.luac", std::string(source).replace(std::string(source).find("0, -7"), 5, "5, -7"));
  // The second source differs from the first in its first number alone, 5 for 0, so setting
  // constant 0 to 5 must make the two chunks equal byte for byte.
  ASSERT_EQ(Shell("$CLI convert --layout le64,integer " + other + " " + Path("other8.luac")).status, 0);
  ASSERT_EQ(Shell("$CLI set " + Path("int8.luac") + " " + Path("set.luac") + " -f 0 --constant 0 5").status, 0);
  EXPECT_EQ(ReadFile(Path("set.luac")), ReadFile(Path("other8.luac")));
  struct Refusal {
    const char* value;
    const char* says;
  };
  // 9223372036854775808 is 2 to the 63rd, one more than the largest signed 8-byte integer.
  for (const Refusal& r : {Refusal{"2.5", "--constant 0: 2.5 is not a whole number (the chunk's numbers are 8-byte integers)"},
                           Refusal{"9223372036854775808", "--constant 0: 9223372036854775808 does not fit an 8-byte integer"}}) {
    outcome = Shell("$CLI set " + Path("int8.luac") + " " + Path("no.luac") + " -f 0 --constant 0 " + r.value);
    // rfind with position 0 can match at the start only, so this asks whether the message begins
    // with the text.
    EXPECT_EQ(outcome.err.rfind(std::string("veskor-cli: ") + r.says, 0), 0u) << outcome.err;
    EXPECT_FALSE(fs::exists(Path("no.luac")));
  }
}

// ---- Files from the wild.

TEST_F(BatchTest, WrapperOptionsOpenAndSaveFilesFromTheWild) {
  // The script writes the sample files into a folder of this test, so nothing wrapped has to be
  // kept among the fixtures.
  ASSERT_EQ(Shell("python3 " VESKOR_SOURCE_DIR "/scripts/wild-files " + Path("wild")).status, 0);
  const std::string wild = Path("wild") + "/";
  struct Case {
    const char* options;
    const char* file;
    const char* wrapping;  // the info line, or nothing when it does not open
    const char* says;      // on stderr
  };
  // "%s" marks the place of the folder, which is known only at run time. An empty wrapping and a
  // null one differ: the empty one means that the file opens without a wrapping line, null that
  // the command must fail. The signature 1b4c7542 ends in 42 where Lua's own, ESC "Lua", ends in
  // 61.
  const Case cases[] = {
      {"", "plain.gz", "gzip", "veskor-cli: " "%s" "plain.gz: unwrapped from gzip\n"},
      {"--xxtea-key secret --xxtea-sign XXTEA", "plain.xxtea", "XXTEA with the sign \"XXTEA\"", "unwrapped from XXTEA"},
      {"--xxtea-key wrong --xxtea-sign XXTEA", "plain.xxtea", nullptr, "plain.xxtea: the key does not decrypt this file\n"},
      {"--offset 16", "container.bin", "offset 16", "unwrapped from offset 16"},
      {"--signature 1b4c7542", "signature.luac", "", "the signature is 1B 4C 75 42, not ESC \"Lua\" (as asked)"},
      {"--signature 1B4C75", "signature.luac", nullptr, "--signature needs four bytes as 8 hex digits"},
      {"--offset -1", "container.bin", nullptr, "--offset needs a byte offset, a whole number"},
      {"--xxtea-sign XXTEA", "plain.xxtea", nullptr, "--xxtea-sign needs --xxtea-key KEY"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Shell("$CLI info " + std::string(c.options) + " " + wild + c.file);
    std::string says = c.says;
    if (const std::size_t at = says.find("%s"); at != std::string::npos) says.replace(at, 2, wild);
    EXPECT_NE(outcome.err.find(says), std::string::npos) << c.options << " " << c.file << ": " << outcome.err;
    // Tested before *c.wrapping is read below. A file that did not open has nothing to save, so
    // the round ends here.
    if (c.wrapping == nullptr) {
      EXPECT_NE(outcome.status, 0) << c.options << " " << c.file;
      continue;
    }
    EXPECT_EQ(outcome.status, 0) << c.options << " " << c.file << ": " << outcome.err;
    if (*c.wrapping != '\0') {
      EXPECT_NE(outcome.out.find(std::string("封装：\t") + c.wrapping + "\n"), std::string::npos) << outcome.out;
    } else {
      EXPECT_EQ(outcome.out.find("封装："), std::string::npos) << "a plain chunk has no wrapping line";
    }
    // Saved unchanged: the very bytes; with -o OUT in place of OUT: the chunk alone.
    ASSERT_EQ(Shell("$CLI save " + std::string(c.options) + " " + wild + c.file + " " + Path("same")).status, 0);
    EXPECT_EQ(ReadFile(Path("same")), ReadFile(wild + c.file)) << c.file;
    ASSERT_EQ(Shell("$CLI save " + std::string(c.options) + " " + wild + c.file + " -o " + Path("alone.luac")).status, 0);
    // The chunk's bytes (a chunk inside another file keeps what followed it as its trailing bytes).
    const std::string plain = ReadFile(wild + "plain.luac");
    // The first four bytes are left out because signature.luac has another signature there. The
    // length stops the comparison at the end of the plain chunk, before trailing bytes that came
    // from the file around it.
    EXPECT_EQ(ReadFile(Path("alone.luac")).substr(4, plain.size() - 4), plain.substr(4)) << c.file;
  }
  // A chunk at an offset that grows is not written into the file around it.
  const Outcome grown = Shell("$CLI set --offset 16 " + wild + "container.bin " + Path("grown.bin") + " -f 0 --constant 0 longer-than-hello");
  // Without -o the result is the whole container with the chunk put back in its place, and that
  // place cannot grow. The new string is longer, so the command must refuse instead of overwriting
  // what follows.
  EXPECT_EQ(grown.status, 2);
  EXPECT_NE(grown.err.find("it no longer fits its place in the file; save it as a chunk of its own with -o OUT; nothing written"),
            std::string::npos)
      << grown.err;
  EXPECT_FALSE(fs::exists(Path("grown.bin")));
}

// ---- Conventions.

TEST_F(BatchTest, JsonDocumentsHoldExactValues) {
  const std::string chunk = Compiled("game.luac", "x = {0.1, 1e300, -0.0, 'a\\nb\\1'}\nfunction f() end\n");
  Outcome outcome = Shell("$CLI data --json " + chunk + " | jq -c '[.functions[0].constants[] | .value]'");
  EXPECT_EQ(outcome.out, "[\"x\",0.1,1e+300,-0,\"a\\nb\\u0001\",\"f\"]\n") << outcome.err;
  outcome = Shell("$CLI tree --json " + chunk + " | jq -c '.functions'");
  // depth gives the nesting: the main function is at 0 and f, defined inside it, at 1.
  EXPECT_EQ(outcome.out, "[{\"index\":0,\"depth\":0,\"label\":\"全局\"},{\"index\":1,\"depth\":1,\"label\":\"f\"}]\n");
  outcome = Shell("$CLI list --json -f 1 " + chunk + " | jq -c '.functions[0].instructions[0]'");
  // 8388638 is 0x0080001E: opcode 30 (RETURN) in the low 6 bits, and B 1 from bit 23. pc counts
  // from 0 here, while the rows of set --instruction count from 1.
  EXPECT_EQ(outcome.out, "{\"pc\":0,\"code\":8388638,\"text\":\"RETURN,0,1,0\",\"comment\":null}\n");
  outcome = Shell("$CLI info --json " + chunk + " " + chunk + " | jq -c '[.[] | .header.sizeOfSizeT, .trailingBytes]'");
  // The filter flattens the array: 8 and 0 for the first file, the same pair for the second.
  EXPECT_EQ(outcome.out, "[8,0,8,0]\n") << "several files: an array";
  outcome = Shell("$CLI info --json -f 1 " + chunk + " | jq -c '.function | [.label, .codeCount]'");
  // With one file the document is the object itself, and -f adds its function member.
  EXPECT_EQ(outcome.out, "[\"f\",1]\n");
}

TEST_F(BatchTest, SeveralFilesAreNamedOnEveryLine) {
  const std::string a = Fixture("luac/amd64/tiny.luac"), b = Fixture("luac/i386/tiny.luac");
  const Outcome outcome = Shell("$CLI tree " + a + " " + b);
  // The path goes in front of each line, as grep does it, so the output of several files can still
  // be told apart.
  EXPECT_EQ(outcome.out, a + ":0\t全局\n" + b + ":0\t全局\n");
  const Outcome missing = Shell("$CLI tree " + a + " /nonexistent.luac");
  EXPECT_EQ(missing.status, 2) << "the missing file is an error; the others are still shown";
  EXPECT_EQ(missing.out, a + ":0\t全局\n");
}

TEST_F(BatchTest, DashIsStandardInputAndOutput) {
  const std::string fixture = Fixture("luac/amd64/module.luac");
  EXPECT_EQ(Shell("$CLI tree - < " + fixture).out, Shell("$CLI tree " + fixture).out);
  // The status of a pipeline is that of its last command, so 0 means that cmp found no difference.
  EXPECT_EQ(Shell("$CLI save - - < " + fixture + " | cmp - " + fixture).status, 0);
  // Copies the fixture to a file called "-f" and works inside that folder, since a path in front
  // of the name would hide the dash. Without the -- the name would be read as the option -f.
  EXPECT_EQ(Shell("cp " + fixture + " " + Path("-f") + " && cd " + folder_.string() + " && $CLI tree -- -f").out,
            Shell("$CLI tree " + fixture).out)
      << "after --, a name that starts with a dash is a file";
}

TEST_F(BatchTest, HelpVersionAndUsageErrors) {
  EXPECT_EQ(Shell("$CLI --version").out, "veskor-cli " VESKOR_VERSION "\n");
  Outcome outcome = Shell("$CLI convert --help");
  EXPECT_EQ(outcome.status, 0);
  // Matches at position 0 only: the help has to open with its usage line, not just contain it.
  EXPECT_EQ(outcome.out.rfind("usage: veskor-cli convert --layout L IN OUT\n", 0), 0u) << outcome.out;
  outcome = Shell("$CLI strings import --help");
  EXPECT_EQ(outcome.out.rfind("usage: veskor-cli strings import", 0), 0u);
  outcome = Shell("$CLI --help");
  EXPECT_NE(outcome.out.find("strings export FILE"), std::string::npos);
  outcome = Shell("$CLI list --layout le32 x");
  EXPECT_EQ(outcome.status, 1);
  // The whole of stderr is compared. There is no file x, so the option must be rejected before a
  // file is opened, or another message would appear.
  EXPECT_EQ(outcome.err, "veskor-cli: list takes no --layout\ntry 'veskor-cli --help'\n");
  outcome = Shell("$CLI set a b --constant 1 x");
  // As above, neither a nor b exists; the missing -f has to be noticed first.
  EXPECT_EQ(outcome.err, "veskor-cli: set needs -f N, the function to edit\ntry 'veskor-cli --help'\n");
}

TEST_F(BatchTest, SourceGivenForAChunkGetsAHint) {
  const Outcome outcome = Shell("$CLI list " + Fixture("lua/module.lua"));
  EXPECT_EQ(outcome.status, 2);
  EXPECT_NE(outcome.err.find("this looks like Lua source; compile it with luac5.1 first"), std::string::npos) << outcome.err;
  // The length is 3 control bytes and 12 characters of text.
  std::ofstream(Path("junk.bin"), std::ios::binary) << std::string("\x01\x02\x03 binary junk", 15);
  // The hint is for text that resembles source. Binary data that is no chunk must fail without it.
  EXPECT_EQ(Shell("$CLI list " + Path("junk.bin")).err.find("looks like Lua source"), std::string::npos);
}

// No C0 control but newline and tab, no DEL and no C1 control (U+009B is CSI) in any output.
std::string RawControlIn(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // UTF-8 writes U+0080 to U+009F as C2 80 to C2 9F, so CSI is C2 9B, while C2 A0, the no-break
    // space, passes. Looking for the pair matters: a lone byte from 80 to 9F is also part of many
    // ordinary characters, such as the Chinese labels.
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F || c1) return "a raw control at byte " + std::to_string(i);
  }
  // An empty result means that nothing was found. The test compares with "" so that a failure
  // prints the position.
  return {};
}

TEST_F(BatchTest, NoCommandWritesControlBytesRaw) {
  // ESC, BEL and CSI (U+009B, as UTF-8) in a function's name, a constant and a local.
  const std::string chunk = Compiled("ctl.luac", "_G['a\\27[2J\\194\\155b'] = function() local s = '\\7\\27]0;x\\7\\194\\155' end\n");
  // The commands cover both the text and the JSON output, since each has its own way to escape. In
  // the source, \27 is ESC, \7 BEL and \194\155 the two bytes of U+009B.
  for (const char* command : {"info", "info -f 1", "tree", "list", "data", "strings export --locals", "strings export --format tsv",
                              "strings export --json", "disasm"}) {
    const Outcome outcome = Shell("$CLI --codepage utf-8 " + std::string(command) + " " + chunk);
    EXPECT_EQ(outcome.status, 0) << command;
    EXPECT_EQ(RawControlIn(outcome.out), "") << command << "\n" << outcome.out;
  }
  const Outcome list = Shell("$CLI --codepage utf-8 list -f 1 " + chunk);
  EXPECT_NE(list.out.find("\\x07\\x1B]0;x\\x07\\u{9B}"), std::string::npos) << list.out;
  const Outcome tree = Shell("$CLI --codepage utf-8 tree " + chunk);
  // The label is made from the assignment _G['...'] = function, so text from the chunk reaches the
  // tree by this way too and needs the same escapes.
  EXPECT_NE(tree.out.find("_G:a\\x1B[2J\\u{9B}b"), std::string::npos) << tree.out;
}

}  // namespace
