/*
 * Feeds one fuzzer input to a part of the library and aborts the process when a stated property
 * fails. Most checks first parse the bytes with Load and return quietly when they are refused, so
 * only loadable chunks reach the property itself. Round trips are judged on serialized bytes
 * rather than on chunk objects, so a difference in the model counts only if it shows in the
 * output. The converter cache in CheckConvertPairs is the one thing here that outlives a call.
 */
#include "tests/fuzz/fuzz_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "analysis/function_names.h"
#include "analysis/opmap_infer.h"
#include "chunk/function_label.h"
#include "chunk/reader.h"
#include "chunk/writer.h"
#include "cli/po.h"
#include "cli/po_import.h"
#include "decompile/decompile.h"
#include "encoding/charset.h"
#include "container/compression.h"
#include "container/identify.h"
#include "container/open.h"
#include "container/xxtea.h"
#include "encoding/code_page_table.h"
#include "encoding/reencode.h"
#include "instructions/annotator.h"
#include "textform/text_form.h"

#ifdef VESKOR_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#endif

namespace veskor::fuzz {
namespace {

// An ordinary function rather than assert, so the argument is evaluated and the test made even
// where NDEBUG is defined. CheckInferOpmap relies on that, since it increments a counter inside
// the argument.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Borrows the bytes without copying them, so the view must not outlive the caller's buffer.
std::string_view View(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Unknown tags are kept, so that what follows them is explored too.
bool Load(std::string_view bytes, chunk::Chunk& chunk) {
  const auto keep = [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
  const chunk::LoadResult result = chunk::LoadChunk(bytes, chunk.header, chunk.root, keep);
  if (!result.ok()) {
    // An offset equal to the size is allowed, because input that ends too early can be refused
    // right at its end.
    Require(!result.reason.empty() && result.offset <= bytes.size());
    // Whatever was built before the refusal is released here, so callers can simply return on
    // false.
    chunk::ReleaseFunctionProto(&chunk.root);
    return false;
  }
  return true;
}

}  // namespace

void CheckLoadChunk(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = View(data, size);
  chunk::Chunk chunk;
  if (!Load(input, chunk)) return;
  // Every byte is kept, those after the main function too, in whichever layout it was read.
  const chunk::ByteString saved = chunk::SerializeChunk(chunk.header, chunk.root);
  Require(saved == input);
  chunk::Chunk again;
  Require(Load(saved, again));
  // The second save must match the first, so loading and saving has reached a fixed point and
  // nothing drifts on a further round.
  Require(chunk::SerializeChunk(again.header, again.root) == saved);
}

void CheckOpenWrapped(const std::uint8_t* data, std::size_t size) {
  // One byte makes the choice and at least one must be left to open.
  if (size < 2) return;
  const std::uint8_t choice = data[0];
  std::string input(View(data + 1, size - 1));
  container::OpenOptions options;
  options.onUnknownTag = [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
  // The remainder picks the way in, and 0 falls to the default, which opens the bytes as they are.
  // Higher bits of the same byte serve as parameters: 61 gives 61 % 6 = 1 and an offset of 61 >> 3
  // = 7.
  switch (choice % 6) {
    case 1:
      options.offset = choice >> 3;
      break;
    case 2:
      options.xxteaKey = "key";
      // The top two bits give a sign of zero to three characters.
      options.xxteaSign = std::string(choice >> 6, 'S');
      break;
    case 3:
      // data[0] is the choice, so the first four bytes of input are data[1] to data[4]; the size
      // test keeps those reads in bounds.
      if (input.size() >= 4) options.signature = std::array<std::uint8_t, 4>{data[1], data[2], data[3], data[4]};
      break;
    case 4:
      // Encrypting here lets any payload reach the decryption path, which random bytes would
      // hardly pass. The sign goes in front after the encryption and so stays in the clear.
      input = "XXTEA" + container::XxteaEncrypt(input, "a key of the game");
      options.xxteaKey = "a key of the game";
      options.xxteaSign = "XXTEA";
      break;
    // The header is built with an explicit length of 10 because it holds zero bytes, at which a
    // plain literal would end. The last argument is 1 for choice 5 (5 >> 3 is 0) and 9 for choice
    // 11 (11 >> 3 is 1).
    case 5:
      input = container::Deflate(input, container::Compression::Gzip, std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10), "",
                                 choice >> 3 & 7 ? 9 : 1);
      break;
    default:
      break;
  }
  chunk::Chunk chunk;
  const container::OpenResult opened = container::OpenChunkBytes(input, options, chunk);
  if (!opened.load.ok()) {
    // A refusal must give its reason and must not report layers that were peeled off on the way.
    Require(!opened.load.reason.empty() && opened.wrapping.empty());
    Require(chunk.root.code.empty() && chunk.root.children.empty() && chunk.root.constantTags.empty());
    // This result is made by hand, not taken from the load above, so IdentifyFile gets the same
    // description of the failure for whatever bytes were refused, and must still find something to
    // say.
    chunk::LoadResult cut;
    cut.status = chunk::LoadStatus::Damaged;
    cut.cutShort = true;
    cut.reading = "instructions";
    Require(!container::IdentifyFile(input, input.size(), cut).empty());
    return;
  }
  // The comparison is with input, not with the fuzzer's data, since two of the cases have replaced
  // input by its encrypted or deflated form.
  const container::Wrapped same = container::WrapChunk(chunk, opened.wrapping);
  Require(same.ok() && same.bytes == input);
  // A root without instructions has no code[0] to edit.
  if (chunk.root.codeCount > 0) {
    // In Lua 5.1's instruction word the low six bits are the opcode and 0x40 is the lowest bit of
    // A. The opcode therefore stays and only A changes: MOVE 0 0 becomes MOVE 1 0.
    chunk.root.code[0] ^= 0x40;  // the same length, another instruction
    const container::Wrapped changed = container::WrapChunk(chunk, opened.wrapping);
    // A chunk at an offset keeps its length, which a compressed one may lose with an edit: the
    // wrap refuses it then, and writes nothing.
    const bool atOffset = std::any_of(opened.wrapping.layers.begin(), opened.wrapping.layers.end(),
                                      [](const container::Layer& layer) { return layer.kind == container::LayerKind::Offset; });
    // An offset layer alone cannot cause the refusal, because the edit keeps the chunk's length;
    // it takes a further layer, hence the test for more than one.
    if (!changed.ok() && atOffset && opened.wrapping.layers.size() > 1) {
      Require(changed.bytes.empty());
      chunk::ReleaseFunctionProto(&chunk.root);
      return;
    }
    Require(changed.ok() && changed.bytes != input);
    chunk::Chunk again;
    const container::OpenResult reopened = container::OpenChunkBytes(changed.bytes, options, again);
    // A chunk whose header misstates its layout was read under the one other layout that reads
    // it, and is written back under it with the header as it was; the edited bytes may read
    // under the header's layout or a third one too, and are then read otherwise or refused.
    const bool guessed = chunk.header.readLayout.has_value();
    // Without a guessed layout the reopening must succeed. With one, the bytes are compared only
    // if they were read under the same layout again, and the first requirement below then holds
    // already.
    if (!guessed || (reopened.load.ok() && again.header.readLayout == chunk.header.readLayout)) {
      Require(reopened.load.ok());
      Require(chunk::SerializeChunk(again.header, again.root) == chunk::SerializeChunk(chunk.header, chunk.root));
    }
    chunk::ReleaseFunctionProto(&again.root);
  }
  chunk::ReleaseFunctionProto(&chunk.root);
}

void CheckAnnotate(const std::uint8_t* data, std::size_t size) {
  chunk::Chunk chunk;
  if (!Load(View(data, size), chunk)) return;
  for (const auto& function : chunk::ListFunctions(chunk.root, 65001)) {
    const auto records = instructions::DecodeFunctionCode(*function.proto, chunk.header, instructions::kStockOpcodeMap);
    // There must be one record per instruction, or the row numbers in jump comments would point at
    // the wrong rows.
    Require(records.size() == function.proto->codeCount);
    for (const auto& record : records) Require(!instructions::FormatInstruction(record).empty());
  }
}

void CheckLabels(const std::uint8_t* data, std::size_t size) {
  chunk::Chunk chunk;
  if (!Load(View(data, size), chunk)) return;
  // UTF-8, GBK, Shift-JIS and GB18030 use characters of different lengths, while the limit on a
  // label counts bytes.
  for (const std::uint32_t codePage : {65001u, 936u, 932u, 54936u}) {
    for (const auto naming : {analysis::Naming::DataFlow, analysis::Naming::LineHeuristic}) {
      const auto functions = analysis::ListFunctions(chunk.root, codePage, naming, instructions::kStockOpcodeMap);
      for (const auto& function : functions) Require(function.label.size() <= chunk::kMaxLabelBytes);
    }
  }
}

void CheckInferOpmap(const std::uint8_t* data, std::size_t size) {
  chunk::Chunk chunk;
  if (!Load(View(data, size), chunk)) return;
  // Gathers the opcode numbers in use independently of the inference, so that its certainties can
  // be judged against the code itself.
  std::array<bool, instructions::kMaxOp + 1> used{};
  // An explicit stack replaces recursion, so deeply nested prototypes cannot exhaust the call
  // stack. The pointers stay valid because the tree is not modified during the walk.
  std::vector<const chunk::FunctionProto*> pending{&chunk.root};
  while (!pending.empty()) {
    const chunk::FunctionProto* proto = pending.back();
    pending.pop_back();
    // Bounded by both the stated count and the stored words, so the index stays inside the vector
    // if they differ.
    for (std::size_t pc = 0; pc < std::min<std::size_t>(proto->codeCount, proto->code.size()); ++pc) {
      // The mask cannot yield more than kMaxOp, which is the last index of used.
      used[proto->code[pc] & instructions::kMaxOp] = true;
    }
    for (const chunk::FunctionProto& child : proto->children) pending.push_back(&child);
  }
  const chunk::Chunk* chunks[] = {&chunk};
  const instructions::NotedOpcodeMap noted = analysis::InferOpcodeMap(chunks);
  std::array<int, instructions::kOpcodeCount> fields{};
  for (std::uint32_t field = 0; field <= instructions::kMaxOp; ++field) {
    const std::uint32_t opcode = noted.map.OpcodeOf(field);
    const bool numbered = opcode < instructions::kOpcodeCount;
    // A second number for the same opcode raises its counter to 2 and aborts. FieldOf must also
    // lead back to this number, so the map works in both directions.
    if (numbered) Require(++fields[opcode] == 1 && noted.map.FieldOf(opcode) == field);
    const instructions::EntryCertainty certainty = noted.certainty[field];
    if (certainty == instructions::EntryCertainty::Certain || certainty == instructions::EntryCertainty::Likely) {
      Require(numbered && used[field]);
    }
    // Unused still means that an opcode was assigned, to a number that the code never contains.
    if (certainty == instructions::EntryCertainty::Unused) Require(numbered && !used[field]);
  }
  chunk::ReleaseFunctionProto(&chunk.root);
}

void CheckConvertPairs(const std::uint8_t* data, std::size_t size) {
  // Two choosing bytes and at least one byte of text, without which back() below would have
  // nothing to read.
  if (size < 3) return;
  const auto& table = encoding::kCodePageTable;
  // The modulo makes any byte a valid choice: with twelve entries, 14 picks entry 2. Source and
  // target may be the same.
  const std::uint32_t source = table[data[0] % table.size()].codePage;
  const std::uint32_t target = table[data[1] % table.size()].codePage;
  // One converter pair per choice, opened once, as a job opens them.
  static std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<encoding::PairConverter>> converters;
  // For a new pair operator[] inserts a null pointer, which the next line fills; later inputs with
  // that pair reuse the converter.
  auto& converter = converters[{source, target}];
  if (!converter) converter = std::make_unique<encoding::PairConverter>(source, target);
  std::string buffer(reinterpret_cast<const char*>(data + 2), size - 2);
  const char last = buffer.back();
  const encoding::StringConversion whole = encoding::ConvertString(buffer, *converter);
  // A string with anything left unconverted must not be reported as changed, so a half-converted
  // text is never passed off as a result.
  Require(whole.unconverted == 0 || !whole.changed);
  encoding::ConvertPairsInPlace(buffer.data(), static_cast<std::uint32_t>(buffer.size()), *converter);
  Require(buffer.size() == size - 2 && buffer.back() == last);
}

void CheckDisassemble(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = View(data, size);
  chunk::Chunk chunk;
  if (!Load(input, chunk)) return;
  // The code page affects how strings appear in the text, but under either one the text must
  // assemble to the same bytes.
  for (const std::uint32_t codePage : {65001u, 936u}) {
    textform::DisassembleOptions options;
    options.codePage = codePage;
    const std::string text = textform::DisassembleToString(chunk, options);
    chunk::Chunk again;
    Require(textform::Assemble(text, again).ok());
    // Comparing with input directly works because a loaded chunk saves to exactly the bytes it was
    // read from, which CheckLoadChunk requires.
    Require(chunk::SerializeChunk(again.header, again.root) == input);
    chunk::ReleaseFunctionProto(&again.root);
  }
  chunk::ReleaseFunctionProto(&chunk.root);
}

void CheckDecompile(const std::uint8_t* data, std::size_t size) {
  chunk::Chunk chunk;
  if (!Load(View(data, size), chunk)) return;
  for (const auto form : {decompile::StringForm::ChunkBytes, decompile::StringForm::Utf8}) {
    decompile::DecompileOptions options;
    options.strings = form;
    const std::string source = decompile::DecompileToString(chunk, options);
#ifdef VESKOR_HAVE_LUA
    // Lua's own compiler, without running anything.
    lua_State* state = luaL_newstate();
    Require(state != nullptr);
    // luaL_loadbuffer only compiles. A nonzero status leaves the error message on top of the
    // stack, where the line below reads it.
    if (luaL_loadbuffer(state, source.data(), source.size(), "decompiled") != 0) {
      // With the variable set, the message and the source are printed before the abort.
      if (std::getenv("VESKOR_FUZZ_SHOW") != nullptr) std::fprintf(stderr, "%s\n----\n%s\n", lua_tostring(state, -1), source.c_str());
      Require(false);
    }
    lua_close(state);
#else
    Require(!source.empty() || chunk.root.codeCount == 0);
#endif
  }
  chunk::ReleaseFunctionProto(&chunk.root);
}

void CheckAssemble(const std::uint8_t* data, std::size_t size) {
  chunk::Chunk chunk;
  const textform::AssembleResult result = textform::Assemble(View(data, size), chunk);
  if (!result.ok()) {
    Require(result.errors.size() <= textform::kMaxAssemblyErrors);
    // Lines and columns count from 1, so a zero would mean an error without a position.
    for (const auto& error : result.errors) Require(!error.message.empty() && error.line > 0 && error.column > 0);
    Require(chunk.root.code.empty() && chunk.root.children.empty());
    return;
  }
  const chunk::ByteString bytes = chunk::SerializeChunk(chunk.header, chunk.root);
  // A text may give the chunk a game's own signature: it loads as that game's chunks are opened.
  chunk::LoadOptions loadOptions;
  loadOptions.onUnknownTag = [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; };
  loadOptions.signature = chunk.header.signature;
  // From here on only the saved bytes count, so nothing of the assembled model can leak into the
  // second half.
  chunk::ReleaseFunctionProto(&chunk.root);
  chunk::Chunk loaded;
  Require(chunk::LoadChunk(bytes, loaded.header, loaded.root, loadOptions).ok());
  textform::DisassembleOptions options;
  // The text is written in the code page that the first text was assembled with, so its strings
  // turn back into the same bytes.
  options.codePage = result.codePage;
  const std::string text = textform::DisassembleToString(loaded, options);
  chunk::ReleaseFunctionProto(&loaded.root);
  chunk::Chunk again;
  Require(textform::Assemble(text, again).ok());
  Require(chunk::SerializeChunk(again.header, again.root) == bytes);
  chunk::ReleaseFunctionProto(&again.root);
}

void CheckReadPo(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = View(data, size);
  // An upper bound, not the exact count: both bytes of a CR LF are counted, so "a\r\nb" has two
  // lines and a bound of 4.
  const std::size_t lines = 2 + static_cast<std::size_t>(std::count_if(input.begin(), input.end(), [](char c) { return c == '\n' || c == '\r'; }));
  po::Translations translations = po::ReadPoTranslations(std::string(input));
  // Runs before the loops, so they check the translations as this call leaves them.
  po::CheckFormats(translations, true);
  for (const po::Problem& problem : translations.problems) Require(problem.line >= 1 && problem.line <= lines && !problem.what.empty());
  for (const po::Translation& t : translations.entries) Require(t.line >= 1 && t.line <= lines);
  // The writer's literal of a text, read back.
  if (input.empty() || input.find('\0') != std::string_view::npos || encoding::ValidUtf8Prefix(input) != input.size()) return;
  // The entry with the empty msgid is the PO header and declares the charset. The one after it
  // carries the same literal on both sides, so each is read back separately.
  const std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgid " + po::PoString(input) +
                         "\nmsgstr " + po::PoString(input) + "\n";
  const po::Translations back = po::ReadPoTranslations(po);
  // The header must not count as an entry, which leaves exactly one.
  Require(back.problems.empty() && back.entries.size() == 1);
  Require(back.entries[0].text == input && back.entries[0].translation == input);
}

}  // namespace veskor::fuzz
