// The same code decompiles to the same source in every layout a chunk comes in: the i386 and
// s390x compilers' output (4-byte size_t, big-endian), the same chunk converted to integer or
// 4-byte numbers, and its opcodes renumbered and read through the map. Only an integer chunk's
// numbers may be written otherwise (120000000 where a double is written 1.2e+08).
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chunk/convert_layout.h"
#include "chunk/number.h"
#include "chunk/reader.h"
#include "decompile/decompile.h"
#include "decompile/literals.h"
#include "tests/support/files.h"
#include "tests/support/lua_corpus.h"
#include "tests/support/renumbered.h"

namespace veskor::decompile {
namespace {

namespace fs = std::filesystem;

fs::path CorpusFolder() { return test::LuaCorpusFolder(); }

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text with every numeral written as the double it reads as, "%.17g": 1.2e+08 and
// 120000000 both become 120000000. Names stay whole (x1e5 is no numeral).
std::string NumeralsAsValues(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (IsNameCharacter(text[i]) && !(text[i] >= '0' && text[i] <= '9')) {
      while (i < text.size() && IsNameCharacter(text[i])) out += text[i++];
    } else if (text[i] >= '0' && text[i] <= '9') {
      const std::size_t start = i;
      while (i < text.size() && (IsNameCharacter(text[i]) || text[i] == '.' ||
                                 ((text[i] == '+' || text[i] == '-') && (text[i - 1] == 'e' || text[i - 1] == 'E')))) {
        ++i;
      }
      char value[40];
      std::snprintf(value, sizeof value, "%.17g", std::strtod(text.substr(start, i - start).c_str(), nullptr));
      out += value;
    } else {
      out += text[i++];
    }
  }
  return out;
}

struct Loaded {
  chunk::Chunk chunk;
  bool ok = false;
  Loaded() = default;
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ~Loaded() {
    if (ok) chunk::ReleaseFunctionProto(&chunk.root);
  }
  bool Load(const fs::path& file) {
    ok = chunk::LoadChunk(test::ReadFile(file), chunk.header, chunk.root).ok();
    return ok;
  }
};

// One layout: where its chunk comes from (the file of another compiler, or the amd64 chunk
// changed in place), and whether its numbers are integers.
struct Layout {
  const char* name;
  const char* folder;  // luac/<folder>/, or null: the amd64 chunk converted by `change`
  std::function<bool(chunk::Chunk&, DecompileOptions&)> change;
  bool integers = false;
};

bool Convert(chunk::Chunk& chunk, const char* name) {
  chunk::NumberKindChoice kind = chunk::NumberKindChoice::Keep;
  const std::optional<chunk::ChunkLayout> layout = chunk::ParseLayoutName(name, &kind);
  // A number with no exact form in the layout is refused; that chunk has no such form.
  return layout && !chunk::ConvertLayout(chunk, *layout, kind);
}

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = [] {
    std::vector<Layout> all = {{"i386", "i386", nullptr}, {"s390x", "s390x", nullptr}};
    for (const char* name : {"le64,integer", "be32,integer,number4", "le32,integer"}) {
      all.push_back({name, nullptr, [name](chunk::Chunk& c, DecompileOptions&) { return Convert(c, name); }, true});
    }
    for (const char* name : {"le32,number4", "be64,int8", "be32,int8,number4"}) {
      all.push_back({name, nullptr, [name](chunk::Chunk& c, DecompileOptions&) { return Convert(c, name); }});
    }
    all.push_back({"renumbered", nullptr, [](chunk::Chunk& c, DecompileOptions& options) {
                     std::mt19937 random(24);
                     options.opcodeMap = test::RandomOpcodeMap(random);
                     test::Renumber(c.root, options.opcodeMap);
                     return true;
                   }});
    all.push_back({"renumbered s390x", "s390x", [](chunk::Chunk& c, DecompileOptions& options) {
                     std::mt19937 random(27);
                     options.opcodeMap = test::RandomOpcodeMap(random);
                     test::Renumber(c.root, options.opcodeMap);
                     return true;
                   }});
    return all;
  }();
  return layouts;
}

// Every layout's source of `amd64` (in luac/amd64/ under `root`) against the amd64 chunk's, with
// `base` options; a line per difference in `faults`. Returns how many layouts were compared.
std::size_t CompareLayouts(const fs::path& root, const std::string& amd64, const DecompileOptions& base,
                           std::vector<std::string>& faults) {
  Loaded stock;
  if (!stock.Load(root / "amd64" / amd64)) {
    faults.push_back(amd64 + ": does not load");
    return 0;
  }
  const std::string want = DecompileToString(stock.chunk, base);
  std::size_t compared = 0;
  for (const Layout& layout : Layouts()) {
    Loaded other;
    if (!other.Load(root / (layout.folder != nullptr ? layout.folder : "amd64") / amd64)) {
      faults.push_back(amd64 + " " + layout.name + ": does not load");
      continue;
    }
    DecompileOptions options = base;
    if (layout.change && !layout.change(other.chunk, options)) continue;
    const std::string got = DecompileToString(other.chunk, options);
    const bool same = layout.integers ? NumeralsAsValues(got) == NumeralsAsValues(want) : got == want;
    ++compared;
    if (!same) faults.push_back(amd64 + " " + layout.name + (base.function ? " -f " + std::to_string(*base.function) : ""));
  }
  return compared;
}

std::uint32_t CountFunctions(const chunk::FunctionProto& proto) {
  std::uint32_t count = 1;
  for (std::uint32_t i = 0; i < proto.childCount; ++i) count += CountFunctions(proto.children[i]);
  return count;
}

TEST(DecompileLayoutsTest, NumeralsAsValuesReadsOnlyNumerals) {
  EXPECT_EQ(NumeralsAsValues("x = 1.2e+08 + y1e5 - 1e-05"), NumeralsAsValues("x = 120000000 + y1e5 - 0.00001"));
  EXPECT_NE(NumeralsAsValues("x = 1.5"), NumeralsAsValues("x = 1"));
  EXPECT_NE(NumeralsAsValues("t.a1 = 2"), NumeralsAsValues("t.a2 = 2"));
}

// A 4-byte number's literal, read as the compiler reads it (into a double, then rounded to 4
// bytes), gives its bits back, and stays short where it can.
TEST(DecompileLayoutsTest, FourByteNumbersReadBackThroughADouble) {
  chunk::ChunkHeader header;
  header.endianness = 1;
  header.sizeOfNumber = 4;
  const auto literal = [&](float value) {
    std::string text;
    AppendNumberLiteral(text, chunk::EncodeNumber(value, header), header);
    return text;
  };
  struct Case {
    std::uint32_t bits;
    const char* text;  // the literal, where its form matters
  };
  const Case cases[] = {
      {0x3dcccccd, "0.1"},       {0x3f000000, "0.5"},
      {0x15ae43fd, nullptr},     // shortest "7.038531e-26" reads as the next float up
      {0x00000001, nullptr},     {0x7f7fffff, nullptr},
      {0x4b7fffff, "16777215"},  {0x80000000, "-0"},
  };
  for (const Case& c : cases) {
    const float value = std::bit_cast<float>(c.bits);
    const std::string text = literal(value);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(std::strtod(text.c_str(), nullptr))), c.bits) << text;
  }
  // A stride through every bit pattern of the finite floats.
  for (std::uint64_t bits = 0; bits < 0x7f800000; bits += 65537) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    const std::string text = literal(value);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(std::strtod(text.c_str(), nullptr))), bits) << text;
  }
}

// The fixtures, every function alone as well as the whole chunk, strings as bytes and decoded.
TEST(DecompileLayoutsTest, FixturesGiveTheSameSourceInEveryLayout) {
  const fs::path root = fs::path(VESKOR_FIXTURES) / "luac";
  std::vector<std::string> faults;
  std::size_t integerForms = 0;
  for (const char* name : {"module", "opcodes", "panels", "sjis", "tiny"}) {
    for (const char* variant : {".luac", ".s.luac"}) {
      const std::string file = std::string(name) + variant;
      Loaded stock;
      ASSERT_TRUE(stock.Load(root / "amd64" / file)) << file;
      for (const StringForm form : {StringForm::ChunkBytes, StringForm::Utf8}) {
        DecompileOptions options;
        options.strings = form;
        options.codePage = std::string(name) == "sjis" ? 932 : 936;
        const std::uint32_t functions = CountFunctions(stock.chunk.root);
        for (std::uint32_t n = 0; n <= functions; ++n) {
          if (n > 0) options.function = n - 1;
          const std::size_t compared = CompareLayouts(root, file, options, faults);
          EXPECT_GE(compared, 5u) << file;
          integerForms += compared == Layouts().size();
        }
      }
    }
  }
  EXPECT_GT(integerForms, 0u) << "some fixture has only whole numbers";
  for (const std::string& fault : faults) ADD_FAILURE() << "not the amd64 source: " << fault;
}

// Every file of the corpus, with and without debug information.
TEST(DecompileLayoutsTest, CorpusGivesTheSameSourceInEveryLayout) {
  const fs::path corpus = CorpusFolder();
  if (!fs::exists(corpus / ".complete")) GTEST_SKIP() << "no corpus at " << corpus << " (scripts/lua-corpus makes it)";
  std::vector<std::string> files;
  std::ifstream list(corpus / "sources.txt");
  for (std::string source; std::getline(list, source);) {
    const std::string base = fs::path(source).replace_extension().string();
    files.push_back(base + ".luac");
    files.push_back(base + ".s.luac");
  }
  std::vector<std::string> faults;
  std::size_t compared = 0;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    workers.emplace_back([&] {
      std::vector<std::string> mine;
      std::size_t count = 0;
      for (std::size_t i; (i = next++) < files.size();) count += CompareLayouts(corpus / "luac", files[i], {}, mine);
      const std::lock_guard<std::mutex> guard(lock);
      faults.insert(faults.end(), mine.begin(), mine.end());
      compared += count;
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_GT(files.size(), 400u);
  EXPECT_GT(compared, files.size() * 4);
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << "not the amd64 source: " << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " files and layouts differ";
}

}  // namespace
}  // namespace veskor::decompile
