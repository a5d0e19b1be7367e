// The search walks the model once; texts are decoded only where the query could be found in
// them, and instructions are formatted and annotated as the code page would show them.
#include "analysis/search.h"

#include <algorithm>
#include <cwctype>

#include "instructions/annotator.h"
#include "platform/codepage/codepage.h"

namespace veskor::analysis {
namespace {

// Stored bytes up to the first zero byte, as the pages show them.
std::string_view TextOf(std::string_view held) { return held.substr(0, held.find('\0')); }

// Each char becomes one UTF-16 unit with no decoding, so only plain ASCII comes out as the same
// characters.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Collects the hits of one query into the caller's vector. Text does the matching for text
// queries: Bytes and the row loop of Code only prepare strings for it. The query and the vector
// are held by reference, so both must outlive the searcher.
class Searcher {
 public:
  Searcher(const SearchQuery& query, std::uint32_t codePage, std::size_t limit, std::vector<SearchHit>& hits)
      : query_(query), codePage_(codePage), limit_(limit), hits_(hits), word_(ParseCodeWord(query.text)) {}

  bool Full() const { return hits_.size() >= limit_; }

  void Text(std::uint32_t function, HitPlace place, std::uint32_t index, std::u16string text) {
    // An empty query would be found at position 0 of every text, so it matches nothing instead.
    if (Full() || query_.codeWord || query_.text.empty()) return;
    if (text.find(query_.text) != std::u16string::npos) hits_.push_back({function, place, index, std::move(text)});
  }

  void Bytes(std::uint32_t function, HitPlace place, std::uint32_t index, std::string_view bytes) {
    // Repeats the tests of Text so that nothing is decoded when no hit could come of it.
    if (Full() || query_.codeWord || query_.text.empty()) return;
    const std::string_view text = TextOf(bytes);
    if (text.empty()) return;
    const auto decoded = platform::BytesToText(text, codePage_);
    // Bytes that do not decode in the code page give no hit.
    if (decoded) Text(function, place, index, *decoded);
  }

  void Code(std::uint32_t function, const chunk::FunctionProto& proto, const chunk::ChunkHeader& header,
            const instructions::OpcodeMap& map) {
    if (Full()) return;
    if (query_.codeWord) {
      if (!word_) return;
      // The smaller of the two counts keeps the index inside the stored words.
      const std::uint32_t count = std::min<std::size_t>(proto.codeCount, proto.code.size());
      for (std::uint32_t pc = 0; pc < count && !Full(); ++pc) {
        // The raw word is compared, so the opcode map affects only how a hit is displayed.
        if (proto.code[pc] == *word_) {
          hits_.push_back({function, HitPlace::Instruction, pc, Ascii(instructions::FormatInstruction(instructions::DecodeInstruction(proto.code[pc], map)))});
        }
      }
      return;
    }
    if (query_.text.empty()) return;
    const auto rows = instructions::DecodeFunctionCode(proto, header, map);
    for (std::uint32_t pc = 0; pc < rows.size() && !Full(); ++pc) {
      std::u16string row = Ascii(instructions::FormatInstruction(rows[pc]));
      if (!rows[pc].comment.empty()) {
        const auto comment = platform::BytesToText(rows[pc].comment, codePage_);
        // The comment joins the row before matching, so a query may span the separator.
        row += u"  ; ";
        row += comment ? *comment : Ascii(platform::BytesToUtf8Escaped(rows[pc].comment, codePage_));
      }
      Text(function, HitPlace::Instruction, pc, std::move(row));
    }
  }

 private:
  const SearchQuery& query_;
  std::uint32_t codePage_;
  std::size_t limit_;
  std::vector<SearchHit>& hits_;
  std::optional<std::uint32_t> word_;
};

}  // namespace

std::optional<std::uint32_t> ParseCodeWord(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) text.remove_prefix(2);
  // Checked after the prefix is gone: eight hex digits fill exactly 32 bits, so the loop below
  // cannot overflow. A bare "0x" keeps its prefix and fails at the x.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char16_t c : text) {
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) return std::nullopt;
    // For "1E" the value goes 1, then 1 * 16 + 14 = 30.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::vector<SearchHit> FindInChunk(const std::vector<chunk::FunctionListEntry>& functions,
                                   const chunk::ChunkHeader& header, const instructions::OpcodeMap& map,
                                   const SearchQuery& query, std::uint32_t codePage, std::size_t limit) {
  std::vector<SearchHit> hits;
  Searcher searcher(query, codePage, limit, hits);
  // A limit of 0 is full from the start and returns no hits.
  for (std::uint32_t f = 0; f < functions.size() && !searcher.Full(); ++f) {
    const chunk::FunctionProto& proto = *functions[f].proto;
    searcher.Bytes(f, HitPlace::Label, 0, functions[f].label);
    searcher.Code(f, proto, header, map);
    // Constants of other kinds are skipped but still counted, so k stays the index into the whole
    // constant table.
    for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) {
      if (proto.constantTags[k] == chunk::kTagString) searcher.Bytes(f, HitPlace::Constant, k, proto.ConstantText(k));
    }
    // These loops need no limit test of their own, since Bytes returns at once when the hits are
    // full.
    for (std::uint32_t i = 0; i < proto.locals.size(); ++i) searcher.Bytes(f, HitPlace::Local, i, proto.LocalName(i));
    for (std::uint32_t i = 0; i < proto.upvalueNames.size(); ++i) searcher.Bytes(f, HitPlace::Upvalue, i, proto.UpvalueName(i));
  }
  return hits;
}

}  // namespace veskor::analysis
