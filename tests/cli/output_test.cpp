// What veskor-cli writes survives batch use: whole lines under xargs -P, one JSON document a
// line, JSON strings that give the bytes back, and messages a terminal can show safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <unordered_set>

#include "tests/chunk/chunk_builder.h"
#include "tests/support/cli_shell.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using veskor::test::Shell;

class OutputTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("veskor-output-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  std::string Chunk(const std::string& name, const veskor::test::ProtoSpec& proto) const {
    std::ofstream(Path(name), std::ios::binary) << veskor::test::BuildChunk(proto);
    return Path(name);
  }
  fs::path folder_;
};

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A row of `list` over several files: "FILE:function\tN\t..." or "FILE:[0001]\t0x0000001E\t...",
// FILE one of `files`.
bool IsWholeListLine(std::string_view line, const std::unordered_set<std::string_view>& files) {
  const std::size_t colon = line.find(".luac:");
  if (colon == std::string_view::npos || files.count(line.substr(0, colon + 5)) == 0) return false;
  const std::string_view row = line.substr(colon + 6);
  if (row.rfind("function\t", 0) == 0) return IsDigits(row.substr(9, row.find('\t', 9) - 9));
  const std::size_t close = row.find(']');
  if (row.empty() || row[0] != '[' || close == std::string_view::npos || close < 5 || !IsDigits(row.substr(1, close - 1))) {
    return false;
  }
  const std::string_view code = row.substr(close + 1);
  return code.size() > 12 && code.substr(0, 3) == "\t0x" && code[11] == '\t' &&
         std::all_of(code.begin() + 3, code.begin() + 11, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Eight programs at a time write into one pipe, as `find | xargs -P 8 veskor-cli list` runs
// them over the corpus of Debian's Lua libraries: every line must come out whole, every JSON
// line must be one whole document.
TEST_F(OutputTest, BatchesUnderXargsNeverSplitALine) {
  const fs::path corpus = fs::path(VESKOR_LUA_CORPUS);
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(corpus / "luac")) {
    if (entry.path().extension() == ".luac") names.push_back(entry.path().string());
  }
  const std::unordered_set<std::string_view> files(names.begin(), names.end());
  ASSERT_GT(files.size(), 1000u);
  const std::string batch = "find " + (corpus / "luac").string() + " -name '*.luac' | xargs -P 8 -n 5 $CLI ";
  const veskor::test::ShellOutcome text = Shell(batch + "list");
  EXPECT_EQ(text.status, 0) << text.err;
  std::size_t rows = 0, torn = 0;
  for (const std::string_view line : Lines(text.out)) {
    ++rows;
    if (!IsWholeListLine(line, files) && torn++ < 3) ADD_FAILURE() << "a torn line: " << std::string(line.substr(0, 200));
  }
  EXPECT_EQ(torn, 0u) << "of " << rows << " lines";
  EXPECT_GT(rows, 1'000'000u);

  // Each line one document: it starts with its file and ends where the document does.
  const veskor::test::ShellOutcome json = Shell(batch + "list --json-lines");
  EXPECT_EQ(json.status, 0) << json.err;
  std::unordered_set<std::string_view> named;
  std::size_t documents = 0;
  torn = 0;
  for (const std::string_view line : Lines(json.out)) {
    ++documents;
    constexpr std::string_view kStart = "{\"file\": \"";
    const std::size_t nameEnd = line.find("\", \"codePage\": ");
    const bool whole = line.substr(0, kStart.size()) == kStart && nameEnd != std::string_view::npos &&
                       files.count(line.substr(kStart.size(), nameEnd - kStart.size())) == 1 && line.ends_with("]}]}");
    if (whole) named.insert(line.substr(kStart.size(), nameEnd - kStart.size()));
    if (!whole && torn++ < 3) ADD_FAILURE() << "a torn document: " << std::string(line.substr(0, 200));
  }
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(documents, files.size());
  EXPECT_EQ(named.size(), files.size()) << "one document a file";
}

TEST_F(OutputTest, JsonLinesHoldOneDocumentAFile) {
  veskor::test::ProtoSpec proto;
  proto.constants = {veskor::test::Str("hello")};
  proto.code = {veskor::test::ABx(1, 0, 0), veskor::test::Abc(30, 0, 1, 0)};
  const std::string a = Chunk("a.luac", proto), b = Chunk("b.luac", proto);
  for (const std::string command : {"info", "info -f 0", "tree", "list", "data"}) {
    const auto lines = Shell("$CLI " + command + " --json-lines " + a + " " + b + " | jq -c '[type, .file]'");
    EXPECT_EQ(lines.out, "[\"object\",\"" + a + "\"]\n[\"object\",\"" + b + "\"]\n") << command << lines.err;
    const auto raw = Shell("$CLI " + command + " --json-lines " + a + " " + b);
    EXPECT_EQ(std::count(raw.out.begin(), raw.out.end(), '\n'), 2) << command << "\n" << raw.out;
    // --json keeps its forms: an array for several files, an object for one.
    EXPECT_EQ(Shell("$CLI " + command + " --json " + a + " " + b + " | jq -c 'type'").out, "\"array\"\n") << command;
    EXPECT_EQ(Shell("$CLI " + command + " --json " + a + " | jq -c 'type'").out, "\"object\"\n") << command;
  }
  const auto strings = Shell("$CLI strings export --json-lines " + a);
  EXPECT_EQ(strings.out.find('\n'), strings.out.size() - 1) << strings.out;
  EXPECT_EQ(Shell("$CLI strings export --json-lines " + a + " | jq -c '.strings[0].text'").out, "\"hello\"\n");
  EXPECT_EQ(Shell("$CLI strings export --json-lines --format tsv " + a).status, 1) << "--json-lines is JSON";
}

// A byte that does not decode and the letters that spell its escape stay apart: the backslash of
// a text is doubled, \xNN always stands for a byte.
TEST_F(OutputTest, JsonStringsGiveTheBytesBack) {
  veskor::test::ProtoSpec proto;
  proto.constants = {veskor::test::Str("\x80"), veskor::test::Str("\\x80"), veskor::test::Str("a\\b"), veskor::test::Str("plain"),
                     veskor::test::Str("\xE4\xBD\xA0\x80\\")};
  proto.locals = {{"\\x41", 0, 0}};
  const std::string chunk = Chunk("bytes.luac", proto);
  const auto values = Shell("$CLI --codepage utf-8 data --json " + chunk +
                            " | jq -c '[.functions[0].constants[].value, .functions[0].locals[0].name]'");
  EXPECT_EQ(values.out, "[\"\\\\x80\",\"\\\\\\\\x80\",\"a\\\\\\\\b\",\"plain\",\"\\\\xE4\\\\xBD\\\\xA0\\\\x80\\\\\\\\\",\"\\\\\\\\x41\"]\n")
      << values.err;
  // The text output quotes strings the same way.
  const auto data = Shell("$CLI --codepage utf-8 data " + chunk);
  EXPECT_NE(data.out.find("Contant\t0\tLUA_TSTRING\t\"\\x80\"\n"), std::string::npos) << data.out;
  EXPECT_NE(data.out.find("Contant\t1\tLUA_TSTRING\t\"\\\\x80\"\n"), std::string::npos) << data.out;
}

// Names and values quoted in messages reach the terminal escaped and cut to a few hundred bytes.
TEST_F(OutputTest, MessagesEscapeControlsAndQuoteLittle) {
  veskor::test::ProtoSpec proto;
  proto.constants = {veskor::test::Str("s")};
  const std::string chunk = Chunk("game.luac", proto);
  const std::string huge(100'000, 'x');
  std::ofstream(Path("big.po"), std::ios::binary) << "msgctxt \"0:k0\"\nmsgid \"" << huge << "\"\nmsgstr \"y\"\n";
  struct Case {
    std::string command;
    std::string says;  // a part of the message, escaped
  };
  const Case cases[] = {
      {"$CLI tree " + Path("x\x1b[31m\x07\xc2\x9b.luac"), "x\\x1B[31m\\x07\\u{9B}.luac"},
      {"$CLI tree " + Path("bad\xff.luac"), "bad\\xFF.luac"},
      {"$CLI set " + chunk + " " + Path("out.luac") + " -f 0 --codepage sjis --constant 0 '한" + huge + "'", "cannot hold \"한xxx"},
      {"$CLI set " + chunk + " " + Path("out.luac") + " -f 0 --instruction 1 $(printf 'MOVE\\033[2J')", "no opcode is called \"MOVE\\x1B[2J\""},
      {"$CLI strings import " + chunk + " " + Path("big.po") + " " + Path("out.luac"), "not \"xxxxx"},
  };
  for (const Case& c : cases) {
    const auto outcome = Shell(c.command);
    EXPECT_NE(outcome.status, 0) << c.command;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err.substr(0, 500);
    for (const std::string_view line : Lines(outcome.err)) {
      EXPECT_LT(line.size(), 500u) << "a message quotes a few hundred bytes at most";
      for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F;
        EXPECT_FALSE(byte < 0x20 || byte == 0x7F || c1 || byte == 0xFF) << "a raw control in: " << std::string(line.substr(0, 200));
      }
    }
    EXPECT_FALSE(fs::exists(Path("out.luac")));
  }
}

}  // namespace
