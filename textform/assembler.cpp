// Reading the text form back into a chunk, line by line. Each function is built as its lines
// come; what needs the whole function (labels, the checks against the stack size and the number
// of children, line info left out) is settled at its .end.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include "chunk/closure_binding.h"
#include "chunk/convert_layout.h"
#include "chunk/number.h"
#include "chunk/reader.h"
#include "chunk/writer.h"
#include "encoding/code_page_table.h"
#include "instructions/opcodes.h"
#include "textform/literals.h"
#include "textform/operands.h"
#include "textform/text_form.h"

namespace veskor::textform {
namespace {

using chunk::FunctionProto;

// Turns the text form of a Lua 5.1 chunk into a chunk::Chunk in one pass over the lines. Each line
// goes to a directive or to the entry of the section its function is in, and fills the innermost
// open Build. An .end pops that Build, settles it in Finish and moves its proto into the parent or
// the root. Settings outside the functions (code page, opcode numbers, header, layout) must come
// before the first .function, since reading the functions depends on them. Errors gather in a list
// while reading goes on, and with one or more errors the caller gets an empty chunk.
enum class Section : std::uint8_t { None, Header, Constants, Code, Locals, UpvalueNames };

// The directives by name, told apart by length first: every line of a function's head is one.
enum class DirectiveName : std::uint8_t { Other, Function, CodePage, OpcodeMap, Header, Layout, Trailing, End, Constants, Code, Locals, UpvalueNames, Source, Lines, Upvalues, Parameters, Vararg, Stack, LineInfo, Word };

// Gives Other for a word that is not in the list, and leaves the message to Directive, which knows
// whether a function is open. The same names serve inside and outside functions, so a name found
// here may still be out of place.
DirectiveName DirectiveNameOf(std::string_view word) {
  struct Known {
    std::string_view text;
    DirectiveName name;
  };
  static constexpr Known kKnown[] = {
      {"function", DirectiveName::Function},
      {"codepage", DirectiveName::CodePage},
      {"opmap", DirectiveName::OpcodeMap},
      {"header", DirectiveName::Header},
      {"layout", DirectiveName::Layout},
      {"trailing", DirectiveName::Trailing},
      {"end", DirectiveName::End},
      {"constants", DirectiveName::Constants},
      {"code", DirectiveName::Code},
      {"locals", DirectiveName::Locals},
      {"upvalue_names", DirectiveName::UpvalueNames},
      {"source", DirectiveName::Source},
      {"lines", DirectiveName::Lines},
      {"upvalues", DirectiveName::Upvalues},
      {"parameters", DirectiveName::Parameters},
      {"vararg", DirectiveName::Vararg},
      {"stack", DirectiveName::Stack},
      {"lineinfo", DirectiveName::LineInfo},
      {"word", DirectiveName::Word},
  };
  for (const Known& known : kKnown) {
    // The length is compared first, so an empty word (a lone '.') matches no entry and word[0] is
    // not read for it.
    if (known.text.size() == word.size() && known.text[0] == word[0] && known.text == word) return known.name;
  }
  return DirectiveName::Other;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }
// Letters, digits, '_' and '.', by byte: every word of the text is scanned through this.
constexpr auto kWordBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c) {
    // Bytes from 0x80 up stay false, so a word ends at the first byte of a non-ASCII character.
    // '.' counts as a word byte, which keeps "1.5" or ".word" in one piece; the places that read
    // labels leave it out themselves.
    table[static_cast<std::size_t>(c)] =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  }
  return table;
}();
// The cast matters where char is signed: byte 0xE6 would be -26 and index before the table.
bool IsWordByte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to 10 letters of a mnemonic, upper-cased, in one integer.
std::uint64_t PackUpper(std::string_view word) {
  // Eight bytes fill the 64-bit result, so a longer word gives 0, and so does an empty one.
  // FindOpcode takes 0 as no match. "move" and "MOVE" both pack to 0x4D4F5645, the first letter in
  // the highest byte used.
  if (word.size() > 8) return 0;
  std::uint64_t packed = 0;
  for (const char c : word) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    packed = (packed << 8) | static_cast<unsigned char>(upper);
  }
  return packed;
}

// The opcodes by the first letter of their mnemonic, each with its letters packed.
struct MnemonicTable {
  struct Entry {
    std::uint64_t packed;
    std::uint8_t opcode;
  };
  std::array<std::vector<Entry>, 26> byLetter;
  MnemonicTable() {
    for (std::size_t op = 0; op < instructions::OpcodeTable.size(); ++op) {
      const char* mnemonic = instructions::OpcodeTable[op].mnemonic;
      // The index needs a mnemonic that begins with a capital letter. A mnemonic over 8 letters is
      // stored with a packed value of 0; FindOpcode refuses 0 before it searches, so such an entry
      // cannot match here and has to be compared as text there.
      byLetter[static_cast<std::size_t>(mnemonic[0] - 'A')].push_back({PackUpper(mnemonic), static_cast<std::uint8_t>(op)});
    }
  }
};

// Finds an opcode by its mnemonic in either case. The result is the opcode's index in OpcodeTable,
// not the number the chunk writes for it: map_.FieldOf makes that step when the word is built.
std::optional<std::uint32_t> FindOpcode(std::string_view word) {
  static const MnemonicTable table;
  // Nine letters do not fit the packed form, so the two names of that length are compared as text.
  // A new mnemonic of nine letters or more would need its own comparison here.
  if (word.size() == 9) {
    char upper[9];
    for (std::size_t i = 0; i < 9; ++i) upper[i] = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 32) : word[i];
    const std::string_view text(upper, 9);
    if (text == "GETGLOBAL") return instructions::kOpGetGlobal;
    if (text == "SETGLOBAL") return instructions::kOpSetGlobal;
    return std::nullopt;
  }
  const std::uint64_t packed = PackUpper(word);
  if (packed == 0) return std::nullopt;
  // Takes the first letter back from the packed value: for "MOVE" a shift by 24 bits leaves 0x4D,
  // 'M'. The size is at least 1 here because an empty word has already been turned away with
  // packed 0. The range check below then keeps a word such as "5x" or "_a" from indexing outside
  // the 26 lists.
  const char first = static_cast<char>(packed >> (8 * (word.size() - 1)));
  if (first < 'A' || first > 'Z') return std::nullopt;
  for (const MnemonicTable::Entry& entry : table.byLetter[static_cast<std::size_t>(first - 'A')]) {
    if (entry.packed == packed) return entry.opcode;
  }
  return std::nullopt;
}

// A name the text gave, for a message: a long one is cut.
std::string Named(std::string_view name) {
  constexpr std::size_t kShown = 64;
  return name.size() <= kShown ? std::string(name) : std::string(name.substr(0, kShown)) + "...";
}

const char* KindText(OperandKind kind) {
  switch (kind) {
    case OperandKind::Plain: return "a number";
    case OperandKind::Register: return "a register number";
    case OperandKind::RK: return "a register number or a constant (kN or a value)";
    case OperandKind::Constant: return "a constant (kN or a value)";
    case OperandKind::Upvalue: return "an upvalue number";
    case OperandKind::Child: return "a child function's number";
    case OperandKind::Jump: return "a label or an offset";
  }
  return "an operand";
}

// One function being built.
struct Build {
  FunctionProto proto;
  unsigned depth = 0;
  std::uint32_t line = 0;  // of its .function
  Section section = Section::None;
  Section parentSection = Section::None;  // what the parent was in when this began
  // Set at .code and left set when another section follows, so .constants stays refused from then
  // on. Operands written as values may have appended constants by then, and a listed kN would no
  // longer be at the index its place in the list gives it.
  bool codeBegun = false;
  bool discard = false;  // a second main function, read for its errors only
  bool stackStated = false, upvaluesStated = false, varargStated = false;
  bool explicitLineInfo = false;
  std::uint32_t explicitLineInfoLine = 0;
  std::uint32_t statedLines = 0;
  std::uint32_t firstStatedLinePc = 0;
  // codeLines, places and proto.code grow together in CodeLine, one entry per word, so one pc
  // indexes all three. Pushing to one without the others would shift errors and line info onto
  // other instructions.
  std::vector<std::uint32_t> codeLines;  // by pc: the [line] stated, else 0
  // By pc: where its line starts in the text, and two flags in the top bits.
  std::vector<std::uint64_t> places;
  // The flags share a word with the line's byte offset, which keeps the low 62 bits. An explicit
  // flag is needed for [line] because [0] can be stated too and looks the same as the 0 stored for
  // no statement.
  static constexpr std::uint64_t kStated = 1ull << 63;     // the line states [line]
  static constexpr std::uint64_t kUnchecked = 1ull << 62;  // a .word, taken as it stands
  static constexpr std::uint64_t kStartBits = kUnchecked - 1;
  bool Stated(std::uint32_t pc) const { return (places[pc] & kStated) != 0; }
  bool Unchecked(std::uint32_t pc) const { return (places[pc] & kUnchecked) != 0; }
  std::size_t LineStart(std::uint32_t pc) const { return static_cast<std::size_t>(places[pc] & kStartBits); }
  // Keys are views into the assembled text, not copies, so the text must stay alive while
  // functions are being built. The value is the number of instructions before the label, which
  // equals the code's size for a label after the last instruction.
  std::unordered_map<std::string_view, std::uint32_t> labels;
  std::unordered_map<std::string_view, std::uint32_t> labelLines;
  struct LabelUse {
    // A use keeps the place it was written as well as the name, because an error about it can
    // arise only at .end, when another line is current. For a local's range pc and field are
    // placeholders, and forLocal has to be looked at before either is used.
    std::uint32_t pc;
    Field field;
    std::string_view name;
    std::uint32_t line;
    std::size_t lineStart, column;
    std::uint32_t local;  // for a local's range: its index; else unused
    bool isLocalEnd;
    bool forLocal;
  };
  std::vector<LabelUse> uses;
  bool constantsIndexed = false;
  // Keys come from ValueKey: the tag byte, then the value's bytes. The map stays empty until the
  // first operand given as a value or by its bytes needs it, so a function that names its
  // constants only by kN does not pay for it.
  std::unordered_map<std::string, std::uint32_t> constantsByValue;

  // Ready for the next function, keeping what the lists have grown to.
  void Reset() {
    // BeginFunction takes finished records from spare_, so each field of Build has to be put back
    // here. A field added to the struct and missed in this list would carry the last function's
    // value into the next one.
    proto = FunctionProto{};
    depth = 0;
    line = 0;
    section = parentSection = Section::None;
    codeBegun = discard = false;
    stackStated = upvaluesStated = varargStated = false;
    explicitLineInfo = false;
    explicitLineInfoLine = statedLines = firstStatedLinePc = 0;
    codeLines.clear();
    places.clear();
    labels.clear();
    labelLines.clear();
    uses.clear();
    constantsIndexed = false;
    constantsByValue.clear();
  }
};

class Assembler {
 public:
  Assembler(std::string_view text, const AssembleOptions& options)
      : text_(text), options_(options), header_(DefaultHeader()) {}

  // What luac5.1 writes on amd64.
  static chunk::ChunkHeader DefaultHeader() {
    chunk::ChunkHeader header;
    header.signature = chunk::kChunkSignature;
    header.version = 0x51;
    header.format = 0;
    header.endianness = 1;
    header.sizeOfInt = 4;
    header.sizeOfSizeT = 8;
    header.sizeOfInstruction = 4;
    header.sizeOfNumber = 8;
    header.integral = 0;
    return header;
  }

  // Feeds the text to Line one line at a time, then checks that nothing was left open. The error
  // list is complete only after that and after the layout check, so sorting and handing it over
  // come last. Whatever the caller's chunk held is released on both outcomes, before the new root
  // is moved in.
  AssembleResult Run(chunk::Chunk& chunk) {
    std::size_t at = 0;
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at = 3;  // a byte-order mark some editors add
    while (at < text_.size() && !stopped_) {
      std::size_t end = text_.find('\n', at);
      if (end == std::string_view::npos) end = text_.size();
      lineStart_ = at;
      line_ = text_.substr(at, end - at);
      // Text with CRLF ends is split at '\n', which leaves the '\r' on the line. Without this it
      // would count as an extra character wherever the end of a line is expected.
      if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
      ++lineNumber_;
      Line();
      at = end + 1;
    }
    if (!stopped_) {
      // An error about the end of the text is placed on the line after the last one read, at
      // column 1. When reading stopped at the error limit the rest of the text was not seen, so
      // nothing is said about its end.
      ++lineNumber_;
      line_ = {};
      if (!builds_.empty()) {
        Error(0, "expected .end of the function begun at line " + std::to_string(builds_.back()->line) +
                     ", found the end of the text");
      } else if (!rootDone_) {
        Error(0, "expected a .function, found the end of the text");
      }
    }
    AssembleResult result;
    // The check writes out root_ and loads it again, so it runs only on a tree built without
    // errors. It can add an error of its own, so it has to come before the list is sorted and
    // moved into the result.
    if (errors_.empty() && header_.readLayout) CheckLayoutReads();
    // The checks that need a whole function run at its .end, after its children's lines: the
    // list goes by line.
    std::stable_sort(errors_.begin(), errors_.end(), [](const AssemblyError& a, const AssemblyError& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    result.errors = std::move(errors_);
    result.stopped = stopped_;
    // The codec exists once a .function has begun, and its page is the one the strings were read
    // with; options_.codePage may have overruled the text's .codepage. Without any function the
    // page of the directive, or UTF-8, is reported.
    result.codePage = codec_ ? codec_->CodePage() : codePage_;
    result.opcodeMap = map_;
    chunk::ReleaseFunctionProto(&chunk.root);
    chunk = chunk::Chunk{};
    if (!result.errors.empty()) {
      chunk::ReleaseFunctionProto(&root_);
      return result;
    }
    chunk.header = header_;
    chunk.root = std::move(root_);
    return result;
  }

 private:
  // ---- Errors and words.

  void Error(std::size_t position, std::string message) {
    if (stopped_) return;
    // Reading stops when an error beyond the limit turns up, not when the limit is reached. A text
    // with exactly kMaxAssemblyErrors errors is therefore reported in full, and its result is not
    // marked as stopped. Run and the loop in Finish look at stopped_ to end early.
    if (errors_.size() == kMaxAssemblyErrors) {
      stopped_ = true;
      return;
    }
    // Columns count bytes from 1. The position is held to the line's length, so an error at the
    // end of a 10-byte line gets column 11 at most, even when a scan went past the end.
    errors_.push_back({lineNumber_, static_cast<std::uint32_t>(std::min(position, line_.size()) + 1), std::move(message)});
  }

  // Returns the first position from p on that holds neither a space nor a tab, or the line's
  // length. It does not step over a ';', so callers ask AtEnd next, which takes a comment as the
  // end.
  std::size_t Skip(std::size_t p) const {
    // Indents and the padding between fields are runs of spaces: eight at a time.
    constexpr std::uint64_t kEightSpaces = 0x2020202020202020ull;
    // Eight bytes are read only while eight are left in the line, so the load stays inside it; the
    // bytewise loop below finishes the rest. memcpy is used because the position need not be
    // aligned.
    for (std::uint64_t eight = 0; p + 8 <= line_.size(); p += 8) {
      std::memcpy(&eight, line_.data() + p, 8);
      // The XOR leaves zero bytes where there were spaces, so the first bit set lies in the first
      // other byte. With two spaces and then 'M' on a little-endian machine, 0x4D ^ 0x20 = 0x6D
      // sits in the third byte, its lowest bit is bit 16, and 16 / 8 moves p on by 2.
      if (const std::uint64_t other = eight ^ kEightSpaces; other != 0) {
        // Up to the first byte that is not a space, then on one by one (a tab is a space too).
        p += static_cast<std::size_t>(std::endian::native == std::endian::little ? std::countr_zero(other)
                                                                                  : std::countl_zero(other)) / 8;
        break;
      }
    }
    while (p < line_.size() && IsSpace(line_[p])) ++p;
    return p;
  }
  bool AtEnd(std::size_t p) const { return p >= line_.size() || line_[p] == ';'; }

  // Quotes what stands at p for the second half of an "expected ..., found ..." message. At most
  // 24 bytes are shown; a string literal is shown with its spaces, other text up to the next
  // space, comma or semicolon. A comma on its own still gives one character, so the quotes are not
  // left empty. Control bytes are written as \xNN to keep the message on one line.
  std::string Found(std::size_t p) const {
    if (AtEnd(p)) return "the end of the line";
    std::size_t end = p;
    if (line_[p] == '"') {
      end = std::min(line_.size(), p + 24);
    } else {
      while (end < line_.size() && !IsSpace(line_[end]) && line_[end] != ',' && line_[end] != ';' && end - p < 24) ++end;
      if (end == p) ++end;
    }
    std::string found = "'";
    for (const char c : line_.substr(p, end - p)) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        found += "\\x";
        found += kHex[byte >> 4];
        found += kHex[byte & 0xF];
      } else {
        found += c;
      }
    }
    return found + "'";
  }

  std::string_view Word(std::size_t& p) const {
    const std::size_t start = p;
    while (p < line_.size() && IsWordByte(line_[p])) ++p;
    return line_.substr(start, p - start);
  }

  // A whole number in decimal or 0x hex, with an optional sign.
  bool ReadInteger(std::size_t& p, std::int64_t& value) const {
    std::size_t i = p;
    // The usual case first: a few decimal digits.
    std::uint64_t quick = 0;
    while (i < line_.size() && IsDigit(line_[i]) && i - p < 12) quick = quick * 10 + static_cast<unsigned>(line_[i++] - '0');
    // "0x1F" stops here after "0", since 'x' is a word byte, and is read again below as 31. A
    // number of 13 digits or more also falls through, because the loop stops at 12 with a digit
    // still ahead.
    if (i > p && (i == line_.size() || !IsWordByte(line_[i]))) {
      value = static_cast<std::int64_t>(quick);
      p = i;
      return true;
    }
    i = p;
    bool negative = false;
    if (i < line_.size() && (line_[i] == '-' || line_[i] == '+')) negative = line_[i++] == '-';
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    if (i + 1 < line_.size() && line_[i] == '0' && (line_[i + 1] == 'x' || line_[i + 1] == 'X')) {
      i += 2;
      for (int d; i < line_.size() && (d = HexDigit(line_[i])) >= 0; ++i, ++digits) {
        // Tested before each further digit, so the magnitude stays below about 2^45 and neither
        // the multiplication nor the conversion to a signed value can overflow. Every limit the
        // callers check is at most 0xFFFFFFFF, so nothing useful is refused here.
        if (magnitude > (1ull << 40)) return false;
        magnitude = magnitude * 16 + static_cast<unsigned>(d);
      }
    } else {
      for (; i < line_.size() && IsDigit(line_[i]); ++i, ++digits) {
        if (magnitude > (1ull << 40)) return false;
        magnitude = magnitude * 10 + static_cast<unsigned>(line_[i] - '0');
      }
    }
    if (digits == 0 || (i < line_.size() && IsWordByte(line_[i]))) return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    p = i;
    return true;
  }

  // A number in [low, high] at p; an error naming `what` otherwise.
  bool ReadBounded(std::size_t& p, std::int64_t low, std::int64_t high, std::string_view what, std::int64_t& value) {
    // The start is kept apart from p because a number that reads well but is out of range has
    // moved p past itself; the message has to name the number, not what follows it.
    p = Skip(p);
    const std::size_t start = p;
    if (!ReadInteger(p, value) || value < low || value > high) {
      Error(start, "expected " + std::string(what) + " from " + std::to_string(low) + " to " + std::to_string(high) + ", found " +
                       Found(start));
      return false;
    }
    return true;
  }

  bool ExpectEnd(std::size_t p) {
    p = Skip(p);
    if (AtEnd(p)) return true;
    Error(p, "expected the end of the line, found " + Found(p));
    return false;
  }

  // ---- Lines.

  Build* Current() { return builds_.empty() ? nullptr : builds_.back().get(); }

  // Empty lines and comment lines end here, yet Run has counted them. Outside a function only
  // header fields can stand without a leading '.'; inside one, the function's own section decides
  // what the line is.
  void Line() {
    std::size_t p = Skip(0);
    if (AtEnd(p)) return;
    Build* build = Current();
    // .word begins like a directive but is an instruction, so in a .code section it goes on to
    // CodeLine. Elsewhere it reaches Directive, which says where it belongs.
    if (line_[p] == '.' && !(build != nullptr && build->section == Section::Code && line_.substr(p, 5) == ".word")) {
      Directive(p);
      return;
    }
    if (build == nullptr) {
      if (section_ == Section::Header) {
        HeaderField(p);
      } else {
        Error(p, "expected a directive (.codepage, .header, .layout, .trailing or .function), found " + Found(p));
      }
      return;
    }
    switch (build->section) {
      case Section::Constants:
        ConstantEntry(*build, p);
        return;
      case Section::Code:
        CodeLine(*build, p);
        return;
      case Section::Locals:
        LocalEntry(*build, p);
        return;
      case Section::UpvalueNames:
        UpvalueNameEntry(*build, p);
        return;
      default:
        Error(p, "expected a directive such as .constants or .code, found " + Found(p));
    }
  }

  // Directives are taken in groups: .function anywhere, then those that stand outside functions,
  // then those of an open function. A known name in the wrong place gets a message saying where it
  // belongs, which is why both groups are recognised in both states.
  void Directive(std::size_t p) {
    const std::size_t start = p;
    ++p;
    const std::string_view name = Word(p);
    const DirectiveName which = DirectiveNameOf(name);
    Build* build = Current();
    if (which == DirectiveName::Function) {
      BeginFunction(start, p);
      return;
    }
    if (build == nullptr) {
      if (which == DirectiveName::CodePage) return CodePageDirective(start, p);
      if (which == DirectiveName::OpcodeMap) return OpcodeMapDirective(start, p);
      if (which == DirectiveName::Header) {
        if (rootBegun_) return Error(start, "expected .header before the first .function");
        section_ = Section::Header;
        ExpectEnd(p);
        return;
      }
      if (which == DirectiveName::Layout) return LayoutDirective(start, p);
      if (which == DirectiveName::Trailing) return TrailingDirective(p);
      if (which == DirectiveName::End) return Error(start, "expected a .function before .end");
      return Error(start, "expected .codepage, .header, .layout, .trailing or .function, found " + Found(start));
    }
    FunctionProto& proto = build->proto;
    if (which == DirectiveName::End) {
      if (ExpectEnd(p)) EndFunction();
      return;
    }
    if (which == DirectiveName::Constants || which == DirectiveName::Code || which == DirectiveName::Locals || which == DirectiveName::UpvalueNames) {
      if (!ExpectEnd(p)) return;
      if (which == DirectiveName::Constants) {
        if (build->codeBegun) return Error(start, "expected .constants before .code: instructions may add constants");
        build->section = Section::Constants;
      } else if (which == DirectiveName::Code) {
        build->section = Section::Code;
        build->codeBegun = true;
      } else {
        build->section = which == DirectiveName::Locals ? Section::Locals : Section::UpvalueNames;
      }
      return;
    }
    if (which == DirectiveName::Source) {
      p = Skip(p);
      std::string stored;
      if (ReadStored(p, stored) && ExpectEnd(p)) {
        if (!StoreFits(proto, stored.size(), start)) return;
        proto.sourceName = proto.Store(stored);
      }
      return;
    }
    if (which == DirectiveName::Lines) {
      std::int64_t first = 0, last = 0;
      if (ReadBounded(p, 0, 0xFFFFFFFF, "a line number", first) && ReadBounded(p, 0, 0xFFFFFFFF, "a line number", last) &&
          ExpectEnd(p)) {
        proto.lineDefined = static_cast<std::uint32_t>(first);
        proto.lastLineDefined = static_cast<std::uint32_t>(last);
      }
      return;
    }
    if (which == DirectiveName::Upvalues || which == DirectiveName::Parameters || which == DirectiveName::Vararg || which == DirectiveName::Stack) {
      // The four counts are bytes in the chunk, hence one range for all. The flags tell Finish not
      // to work out a value that the text gave, even when the text gave 0. Parameters have no flag
      // because nothing is derived for them.
      std::int64_t value = 0;
      if (!ReadBounded(p, 0, 255, "a count", value) || !ExpectEnd(p)) return;
      const auto byte = static_cast<std::uint8_t>(value);
      if (which == DirectiveName::Upvalues) {
        proto.upvalueCount = byte;
        build->upvaluesStated = true;
      } else if (which == DirectiveName::Parameters) {
        proto.parameterCount = byte;
      } else if (which == DirectiveName::Vararg) {
        proto.is_vararg = byte;
        build->varargStated = true;
      } else {
        proto.maxStackSize = byte;
        build->stackStated = true;
      }
      return;
    }
    if (which == DirectiveName::LineInfo) {
      // Several .lineinfo lines add to one list, and the first is the one named if a [line]
      // conflicts with it. A .lineinfo without numbers still counts as stated, so the function
      // keeps empty line info.
      if (!build->explicitLineInfo) build->explicitLineInfoLine = lineNumber_;
      build->explicitLineInfo = true;
      for (p = Skip(p); !AtEnd(p); p = Skip(p)) {
        std::int64_t value = 0;
        if (!ReadBounded(p, 0, 0xFFFFFFFF, "a line number", value)) return;
        proto.lineInfo.push_back(static_cast<std::uint32_t>(value));
      }
      return;
    }
    if (which == DirectiveName::Word) return Error(start, "expected .word inside .code");
    if (which == DirectiveName::CodePage || which == DirectiveName::OpcodeMap || which == DirectiveName::Header || which == DirectiveName::Layout || which == DirectiveName::Trailing) {
      return Error(start, "expected ." + std::string(name) + " outside every function");
    }
    Error(start, "expected a directive of a function (.source .lines .upvalues .parameters .vararg .stack "
                 ".constants .code .lineinfo .locals .upvalue_names .function .end), found " + Found(start));
  }

  void CodePageDirective(std::size_t start, std::size_t p) {
    // The string codec is made from codePage_ at the first .function, so a later change would not
    // reach the strings.
    if (rootBegun_) return Error(start, "expected .codepage before the first .function");
    p = Skip(p);
    const std::size_t at = p;
    while (p < line_.size() && !IsSpace(line_[p]) && line_[p] != ';') ++p;
    const auto codePage = encoding::ParseCodePageName(line_.substr(at, p - at));
    if (!codePage) return Error(at, "expected a code page such as 936 or gbk, found " + Found(at));
    if (ExpectEnd(p)) codePage_ = *codePage;
  }

  // ".opmap N NAME": the chunk writes opcode NAME as N. The lines together replace the numbering
  // the assembler was given.
  void OpcodeMapDirective(std::size_t start, std::size_t p) {
    if (rootBegun_) return Error(start, "expected .opmap before the first .function");
    p = Skip(p);
    const std::size_t numberAt = p;
    std::int64_t field = 0;
    if (!ReadInteger(p, field) || field < 0 || field > instructions::kMaxOp) {
      return Error(numberAt, "expected an opcode number from 0 to 63, found " + Found(numberAt));
    }
    p = Skip(p);
    const std::size_t nameAt = p;
    const auto opcode = FindOpcode(Word(p));
    if (!opcode) return Error(nameAt, "expected an opcode name such as MOVE, found " + Found(nameAt));
    if (!ExpectEnd(p)) return;
    // The given numbering is dropped only once the first .opmap line has read well. From then on
    // an opcode that no line names has no number, and CodeLine refuses an instruction that uses
    // it.
    if (opcodeMapLines_.empty()) map_ = instructions::OpcodeMap::Empty();
    for (const auto& [line, given] : opcodeMapLines_) {
      // Both directions must stay one to one. After "0 MOVE", a line "0 LOADK" is refused at its
      // number and "5 MOVE" at its name; either one would leave a word that could not be turned
      // back into one opcode.
      if (given.first == field || given.second == *opcode) {
        return Error(given.first == field ? numberAt : nameAt,
                     (given.first == field ? "expected a number" : "expected an opcode") +
                         std::string(" not given already, found one given on line ") + std::to_string(line));
      }
    }
    opcodeMapLines_.push_back({lineNumber_, {static_cast<std::uint32_t>(field), *opcode}});
    map_.Assign(static_cast<std::uint32_t>(field), *opcode);
  }

  void LayoutDirective(std::size_t start, std::size_t p) {
    if (rootBegun_) return Error(start, "expected .layout before the first .function");
    p = Skip(p);
    const std::size_t at = p;
    while (p < line_.size() && !IsSpace(line_[p]) && line_[p] != ';') ++p;
    const auto layout = chunk::ParseLayoutName(line_.substr(at, p - at));
    if (!layout) return Error(at, "expected a layout (le32, le64, be32 or be64, then ,int8 or ,number4), found " + Found(at));
    if (!ExpectEnd(p)) return;
    // With a layout given, BeginFunction does not ask whether the header's own layout is
    // supported. The pair is tested after the last line instead, in CheckLayoutReads, and
    // layoutLine_ is kept so that its error can point here.
    header_.readLayout = *layout;
    layoutLine_ = lineNumber_;
  }

  // Adds to what earlier .trailing lines gave, so a long tail can be split over lines, and it may
  // come before or after the main function. Each byte is two digits with space between: "0a FF"
  // adds 0x0A and 0xFF, while "0aFF" is refused.
  void TrailingDirective(std::size_t p) {
    for (p = Skip(p); !AtEnd(p); p = Skip(p)) {
      const int high = HexDigit(line_[p]);
      const int low = p + 1 < line_.size() ? HexDigit(line_[p + 1]) : -1;
      if (high < 0 || low < 0 || (p + 2 < line_.size() && !IsSpace(line_[p + 2]) && line_[p + 2] != ';')) {
        return Error(p, "expected a byte as two hex digits, found " + Found(p));
      }
      header_.trailingBytes += static_cast<char>(high * 16 + low);
      p += 2;
    }
  }

  void HeaderField(std::size_t p) {
    const std::size_t start = p;
    const std::string_view name = Word(p);
    if (name == "signature") {
      std::array<std::uint8_t, 4> bytes{};
      for (std::uint8_t& byte : bytes) {
        std::int64_t value = 0;
        p = Skip(p);
        const int high = p < line_.size() ? HexDigit(line_[p]) : -1;
        const int low = p + 1 < line_.size() ? HexDigit(line_[p + 1]) : -1;
        if (high < 0 || low < 0) return Error(p, "expected four bytes as two hex digits each, found " + Found(p));
        value = high * 16 + low;
        byte = static_cast<std::uint8_t>(value);
        p += 2;
      }
      // The four bytes replace the old signature only when the whole line has read well.
      if (ExpectEnd(p)) header_.signature = bytes;
      return;
    }
    std::uint8_t* field = name == "version"       ? &header_.version
                          : name == "format"      ? &header_.format
                          : name == "endianness"  ? &header_.endianness
                          : name == "int"         ? &header_.sizeOfInt
                          : name == "size_t"      ? &header_.sizeOfSizeT
                          : name == "instruction" ? &header_.sizeOfInstruction
                          : name == "number"      ? &header_.sizeOfNumber
                          : name == "integral"    ? &header_.integral
                                                  : nullptr;
    if (field == nullptr) {
      return Error(start, "expected a header field (signature version format endianness int size_t instruction "
                          "number integral), found " + Found(start));
    }
    std::int64_t value = 0;
    // Any byte is accepted for a field. Whether the fields together make a layout that can be
    // written is asked at the first .function, when all of them are known.
    if (ReadBounded(p, 0, 255, "a byte", value) && ExpectEnd(p)) *field = static_cast<std::uint8_t>(value);
  }

  // ---- Functions.

  void BeginFunction(std::size_t start, std::size_t p) {
    if (!ExpectEnd(p)) return;
    Build* parent = Current();
    bool discard = false;
    if (parent == nullptr && rootBegun_) {
      Error(start, "expected one main function; found a second .function");
      discard = true;
    } else if (parent == nullptr) {
      // From here on the directives that shape the header, the code page and the opcode numbers
      // are refused, and a header section that was open is left.
      rootBegun_ = true;
      section_ = Section::None;
      if (!header_.readLayout) {
        std::string problem;
        if (!chunk::IsSupportedLayout(header_, &problem)) {
          Error(start, "expected a header whose layout can be written (or a .layout line), found " + problem);
          // The rest is read in the usual layout, for its own errors.
          header_ = DefaultHeader();
        }
      }
      // Made once, before any string can be read. A code page in the options wins over the text's
      // .codepage. ReadStored relies on this: it uses codec_ without asking whether it is set.
      codec_.emplace(options_.codePage != 0 ? options_.codePage : codePage_);
    } else if (parent->depth + 1 > chunk::kMaxNestingDepth) {
      Error(start, "expected functions nested at most " + std::to_string(chunk::kMaxNestingDepth) + " deep");
    }
    // A finished function's record is used again: thousands of small functions need no new lists.
    std::unique_ptr<Build> build;
    if (spare_.empty()) {
      build = std::make_unique<Build>();
    } else {
      build = std::move(spare_.back());
      spare_.pop_back();
      build->Reset();
    }
    build->depth = parent == nullptr ? 0 : parent->depth + 1;
    build->discard = discard || (parent != nullptr && parent->discard);
    build->line = lineNumber_;
    build->parentSection = parent == nullptr ? Section::None : parent->section;
    // The parent's section is saved in the child and restored by EndFunction. A function nested in
    // the middle of .code thus lets the parent's instructions go on after its .end without a
    // second .code.
    if (parent != nullptr) parent->section = Section::None;
    builds_.push_back(std::move(build));
  }

  // The Build is popped before Finish runs, so Current() gives the parent afterwards. Children are
  // appended as their .end is reached, which makes their order in the text the child numbers that
  // instructions use.
  void EndFunction() {
    std::unique_ptr<Build> build = std::move(builds_.back());
    builds_.pop_back();
    Finish(*build);
    FunctionProto& proto = build->proto;
    // Only the extra main function itself is dropped. Its children carry the discard flag too, but
    // they have a parent and are attached to it, so the checks on child numbers still work while
    // it is read.
    if (build->discard && build->depth == 0) {
      // the second main function is dropped
    } else if (Build* parent = Current()) {
      parent->proto.children.emplace_back(std::move(proto));
      parent->section = build->parentSection;
    } else {
      root_ = std::move(proto);
      rootDone_ = true;
    }
    ReleaseFunctionProto(&build->proto);
    spare_.push_back(std::move(build));
  }

  // The column of the operand that fills `field` in the instruction on the line at `lineStart`,
  // for an error found after the line was read.
  std::size_t OperandColumn(std::size_t lineStart, std::uint32_t opcode, Field field) const {
    std::size_t end = text_.find('\n', lineStart);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(lineStart, end - lineStart);
    std::size_t p = 0;
    const auto skip = [&] {
      while (p < line.size() && IsSpace(line[p])) ++p;
    };
    skip();
    // Labels before the instruction, then its [line] and its mnemonic.
    while (true) {
      std::size_t q = p;
      while (q < line.size() && IsWordByte(line[q]) && line[q] != '.') ++q;
      if (q == p || q >= line.size() || line[q] != ':') break;
      p = q + 1;
      skip();
    }
    if (p < line.size() && line[p] == '[') {
      while (p < line.size() && line[p] != ']') ++p;
      ++p;
      skip();
    }
    while (p < line.size() && IsWordByte(line[p])) ++p;
    std::vector<std::size_t> starts;
    while (true) {
      skip();
      if (p < line.size() && line[p] == ',') {
        ++p;
        skip();
      }
      if (p >= line.size() || line[p] == ';') break;
      starts.push_back(p);
      bool quoted = false;
      while (p < line.size() && (quoted || (!IsSpace(line[p]) && line[p] != ','))) {
        // Inside quotes a backslash takes the next character with it, so \" does not end the
        // string and a space or comma in the string does not begin a new operand.
        if (line[p] == '\\' && quoted) {
          ++p;
        } else if (line[p] == '"') {
          quoted = !quoted;
        }
        ++p;
      }
    }
    const OperandShape& shortShape = ShortShape(opcode);
    // The shape is picked by the number of operands, short form first, as in Instruction, so that
    // position i means the same field in both.
    const OperandShape shape = starts.size() == shortShape.count ? shortShape : FullShape(opcode);
    for (std::uint8_t i = 0; i < shape.count && i < starts.size(); ++i) {
      if (shape.operands[i].field == field) return starts[i];
    }
    return 0;
  }

  // The number of the line that starts at `start`, counted again for an error.
  std::uint32_t LineNumberAt(std::size_t start) const {
    return static_cast<std::uint32_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(start), '\n') + 1);
  }

  // Error takes its line number and the limit for its column from lineNumber_ and line_, so both
  // are set to the earlier line for the call and put back afterwards. Without that, the lines
  // still to be read would be reported under wrong numbers.
  void ErrorAt(std::uint32_t line, std::size_t lineStart, std::size_t column, std::string message) {
    const std::uint32_t savedLine = lineNumber_;
    const std::string_view savedText = line_;
    lineNumber_ = line;
    std::size_t end = text_.find('\n', lineStart);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(lineStart, end - lineStart);
    Error(column, std::move(message));
    lineNumber_ = savedLine;
    line_ = savedText;
  }

  // Works in a fixed order: counts and derived header values, then labels, then the checks, then
  // line info. The checks decode finished words, so the jumps have to be filled in first. Children
  // are complete by now, since their .end came earlier.
  void Finish(Build& build) {
    FunctionProto& proto = build.proto;
    const std::uint32_t count = proto.code.size();
    proto.codeCount = count;
    proto.constantCount = proto.constantTags.size();
    proto.childCount = proto.children.size();
    proto.localCount = proto.locals.size();
    proto.upvalueNameCount = proto.upvalueNames.size();
    if (!build.upvaluesStated) {
      if (proto.upvalueNameCount > 255) {
        Error(0, "expected .upvalues: a function has at most 255 upvalues");
      }
      proto.upvalueCount = static_cast<std::uint8_t>(std::min<std::uint32_t>(proto.upvalueNameCount, 255));
    }
    // Unstated, the main function gets 2 and a nested one 0. In Lua 5.1 the value 2 is the flag
    // for a function that takes varargs, which a main chunk does.
    if (!build.varargStated) proto.is_vararg = build.depth == 0 ? 2 : 0;
    // Register 255 would ask for a size of 256, one more than the byte can hold, hence the limit
    // before the cast.
    if (!build.stackStated) proto.maxStackSize = static_cast<std::uint8_t>(std::min(255u, LowestStackSize(build)));
    // Labels.
    for (const Build::LabelUse& use : build.uses) {
      const auto found = build.labels.find(use.name);
      const auto fail = [&](std::string message) {
        ErrorAt(use.line, use.lineStart, use.column, std::move(message));
        // A local's use carries pc 0 as a placeholder. Without the test, an unknown label in
        // .locals would take instruction 0 out of the checks, or index an empty list in a function
        // without code.
        if (!use.forLocal) build.places[use.pc] |= Build::kUnchecked;  // its word holds no jump to check
      };
      if (found == build.labels.end()) {
        fail("expected a label of this function, found '" + Named(use.name) + "'");
        continue;
      }
      const std::uint32_t target = found->second;
      if (use.forLocal) {
        (use.isLocalEnd ? proto.locals[use.local].endPc : proto.locals[use.local].startPc) = target;
        continue;
      }
      if (target >= count) {
        fail("expected a label before an instruction, found '" + Named(use.name) + "', which stands after the last one");
        continue;
      }
      // A jump counts from the instruction after it. At pc 3, a label before pc 7 gives 7 - 4 = 3,
      // and one before pc 1 gives 1 - 4 = -3.
      const std::int64_t offset = static_cast<std::int64_t>(target) - (static_cast<std::int64_t>(use.pc) + 1);
      if (offset < FieldMinimum(use.field) || offset > FieldMaximum(use.field)) {
        fail("expected a jump that fits sBx, found one of " + std::to_string(offset) + " rows");
        continue;
      }
      proto.code[use.pc] = WithField(proto.code[use.pc], use.field, static_cast<std::int32_t>(offset));
    }
    // The operands against the function's arrays.
    WordKind kind = WordKind::Instruction;
    for (std::uint32_t pc = 0; pc < count && !stopped_; ++pc) {
      const WordKind here = kind;
      // An open SETLIST takes its block number from the next word, so that word must not be
      // checked as an instruction. A block number that happens to look like an open SETLIST does
      // not start another pair, because only a word read as an instruction can. The kind has to
      // move on before unchecked words are skipped: a SETLIST given as .word claims the next word
      // too.
      kind = here == WordKind::Instruction && IsOpenSetList(proto.code[pc], map_) ? WordKind::BlockNumber : WordKind::Instruction;
      if (build.Unchecked(pc)) continue;
      const instructions::DecodedInstruction instruction = instructions::DecodeInstruction(proto.code[pc], map_);
      for (const InstructionProblem& problem : CheckInstruction(proto, pc, instruction, here)) {
        const std::size_t start = build.LineStart(pc);
        ErrorAt(LineNumberAt(start), start, OperandColumn(start, instruction.opcode, problem.operand.field),
                "expected " + std::string(KindText(problem.operand.kind)) + " that fits, found " + ProblemText(problem));
      }
    }
    // Line info: as stated, else filled from the nearest stated line, else none.
    if (build.explicitLineInfo) {
      if (build.statedLines > 0) {
        const std::size_t start = build.LineStart(build.firstStatedLinePc);
        ErrorAt(LineNumberAt(start), start, 0,
                "expected no [line] on an instruction of a function with .lineinfo (line " +
                    std::to_string(build.explicitLineInfoLine) + ")");
      }
    } else if (build.statedLines > 0) {
      // Instructions before the first stated line take that line, later ones the last line stated
      // before them. With five instructions stating none, 10, none, 12, none, the result is 10,
      // 10, 10, 12, 12. Stated() is asked instead of comparing with 0, so a stated [0] is kept.
      std::uint32_t last = build.codeLines[build.firstStatedLinePc];
      for (std::uint32_t pc = 0; pc < count; ++pc) {
        if (build.Stated(pc)) last = build.codeLines[pc];
        build.codeLines[pc] = last;
      }
      proto.lineInfo.assign(build.codeLines.begin(), build.codeLines.end());
    }
    proto.lineInfoCount = proto.lineInfo.size();
    proto.closureBindings.resize(proto.childCount);
    // The bindings get one slot per child before the call. The numbering goes along because the
    // opcodes in proto.code are already written in it, not in the standard one.
    chunk::BindClosureNames(proto, &map_.Numbering());
  }

  // The stack size the registers the code names need, at least the 2 every function has.
  std::uint32_t LowestStackSize(const Build& build) const {
    std::uint32_t size = 2;
    const FunctionProto& proto = build.proto;
    for (std::uint32_t pc = 0; pc < proto.code.size(); ++pc) {
      if (build.Unchecked(pc)) continue;
      const std::uint32_t word = proto.code[pc];
      const std::uint32_t opcode = instructions::OpcodeOfWord(word, map_);
      const OperandShape shape = FitsShortShape(word, opcode) ? ShortShape(opcode) : FullShape(opcode);
      for (std::uint8_t i = 0; i < shape.count; ++i) {
        const std::int32_t value = FieldValue(word, shape.operands[i].field);
        const OperandKind kind = shape.operands[i].kind;
        if (kind == OperandKind::Register || (kind == OperandKind::RK && value < instructions::kConstantOperandBase)) {
          size = std::max(size, static_cast<std::uint32_t>(value) + 1);
        }
      }
    }
    return size;
  }

  // ---- Strings and constants.

  bool ReadStored(std::size_t& p, std::string& stored) {
    StringLiteral literal = ReadStringLiteral(line_, p, *codec_);
    if (!literal.problem.empty()) {
      Error(literal.problemAt, literal.problem);
      return false;
    }
    p = literal.end;
    stored = literal.Stored();
    return true;
  }

  bool StoreFits(const FunctionProto& proto, std::size_t length, std::size_t at) {
    // The sum is taken in 64 bits so that it cannot wrap around and look small.
    if (static_cast<std::uint64_t>(proto.bytes.size()) + length <= 0xFFFFFFFFu) return true;
    Error(at, "expected one function's strings to stay below 4 GiB");
    return false;
  }

  // A number's text at p: the value, "bits 0x..." or (with a leading #) a value in an operand.
  bool ReadNumber(std::size_t& p, chunk::NumberBytes& bytes) {
    p = Skip(p);
    const std::size_t start = p;
    if (line_.substr(p, 4) == "bits") {
      p = Skip(p + 4);
      const std::size_t at = p;
      const std::size_t width = header_.sizeOfNumber == 4 ? 4 : 8;
      if (line_.substr(p, 2) != "0x" && line_.substr(p, 2) != "0X") {
        Error(at, "expected the bits as 0x and " + std::to_string(2 * width) + " hex digits, found " + Found(at));
        return false;
      }
      p += 2;
      std::uint64_t bits = 0;
      std::size_t digits = 0;
      // Too many digits push the first ones out of the integer, but the count below then refuses
      // the text, so no cut value gets through. The width follows the header: 1.0 is bits
      // 0x3FF0000000000000 with 8-byte numbers and bits 0x3F800000 with 4-byte ones.
      for (int d; p < line_.size() && (d = HexDigit(line_[p])) >= 0; ++p, ++digits) bits = (bits << 4) | static_cast<unsigned>(d);
      if (digits != 2 * width || (p < line_.size() && IsWordByte(line_[p]))) {
        Error(at, "expected the bits as 0x and " + std::to_string(2 * width) + " hex digits (numbers are " +
                      std::to_string(width) + " bytes), found " + Found(at));
        return false;
      }
      bytes = NumberFromBits(bits, header_);
      return true;
    }
    std::size_t end = p;
    while (end < line_.size() && (IsWordByte(line_[end]) || line_[end] == '-' || line_[end] == '+')) ++end;
    const std::string_view text = line_.substr(p, end - p);
    std::string problem;
    const auto encoded = chunk::ParseNumberText(text, header_, chunk::NumberTextRule::Exact, &problem);
    if (!encoded) {
      // A text that is no number at all is named as the tokens around it are.
      if (problem.rfind("expected a number (", 0) == 0) problem = "expected a number (such as 12, -0.5, 1e+300, inf or bits 0x...), found " + Found(start);
      Error(start, problem);
      return false;
    }
    bytes = *encoded;
    p = end;
    return true;
  }

  // The tag comes first so that equal bytes of different types stay apart: true and the string
  // "\x01" have the same payload but not the same key. Numbers are compared by their bytes, so 0
  // and -0 are two constants.
  static std::string ValueKey(std::uint8_t tag, std::string_view payload) {
    std::string key(1, static_cast<char>(tag));
    key += payload;
    return key;
  }

  // Has to build the same bytes as ReadToken puts in a payload, with 4 or 8 bytes for a number as
  // the header says. If the two drifted apart, a value already listed would not be found and would
  // be added again.
  std::string KeyOf(const FunctionProto& proto, std::uint32_t k) const {
    const std::uint8_t tag = proto.constantTags[k];
    switch (tag) {
      case chunk::kTagBoolean: {
        const char value = static_cast<char>(proto.ConstantBool(k));
        return ValueKey(tag, std::string_view(&value, 1));
      }
      case chunk::kTagNumber:
        return ValueKey(tag, std::string_view(reinterpret_cast<const char*>(proto.ConstantNumber(k).data()), header_.sizeOfNumber == 4 ? 4 : 8));
      case chunk::kTagString:
        return ValueKey(tag, proto.ConstantText(k));
      default:
        return ValueKey(tag, {});
    }
  }

  // The index of the constant with this value: the first one that has it, else a new one.
  std::uint32_t ConstantByValue(Build& build, std::uint8_t tag, std::string_view payload) {
    FunctionProto& proto = build.proto;
    if (!build.constantsIndexed) {
      build.constantsIndexed = true;
      // emplace keeps the entry that is there, so of equal constants the first wins: with "a" at
      // k1 and k2, an operand "a" becomes k1.
      for (std::uint32_t k = 0; k < proto.constantTags.size(); ++k) build.constantsByValue.emplace(KeyOf(proto, k), k);
    }
    // The index is entered before the constant is added, so it is the size the list has now. With
    // three constants listed, a new value gets 3, and the Add call below has to append exactly one
    // entry for that to hold.
    const auto [found, added] = build.constantsByValue.emplace(ValueKey(tag, payload), proto.constantTags.size());
    if (!added) return found->second;
    switch (tag) {
      case chunk::kTagNil: return proto.AddConstantTag(chunk::kTagNil);
      case chunk::kTagBoolean: return proto.AddConstantBool(static_cast<std::uint8_t>(payload[0]));
      case chunk::kTagNumber: {
        chunk::NumberBytes bytes{};
        std::memcpy(bytes.data(), payload.data(), payload.size());
        return proto.AddConstantNumber(bytes);
      }
      default:
        return proto.AddConstantString(proto.Store(payload));
    }
  }

  void NoteConstant(Build& build) {
    if (build.constantsIndexed) {
      const std::uint32_t k = build.proto.constantTags.size() - 1;
      build.constantsByValue.emplace(KeyOf(build.proto, k), k);
    }
  }

  // A constant line; one that does not read still takes its index, so that the lines after it
  // are not counted wrong as well.
  void ConstantEntry(Build& build, std::size_t p) {
    const std::uint32_t next = build.proto.constantTags.size();
    ConstantLine(build, p);
    if (build.proto.constantTags.size() == next) build.proto.AddConstantTag(chunk::kTagNil);
  }

  void ConstantLine(Build& build, std::size_t p) {
    FunctionProto& proto = build.proto;
    const std::uint32_t next = proto.constantTags.size();
    // The kN in front is optional and serves as a check: after two constants only k2 is accepted.
    // A digit must follow the 'k' for it to be read as an index.
    if (line_[p] == 'k' && p + 1 < line_.size() && IsDigit(line_[p + 1])) {
      const std::size_t at = p;
      ++p;
      std::int64_t index = 0;
      if (!ReadInteger(p, index) || index != next) {
        return Error(at, "expected k" + std::to_string(next) + " (constants are listed in order), found " + Found(at));
      }
      p = Skip(p);
    }
    const std::size_t typeAt = p;
    const std::string_view type = Word(p);
    if (type == "nil") {
      if (ExpectEnd(p)) proto.AddConstantTag(chunk::kTagNil);
    } else if (type == "boolean") {
      p = Skip(p);
      const std::size_t at = p;
      const std::string_view word = Word(p);
      std::int64_t value = 0;
      if (word == "true" || word == "false") {
        value = word == "true";
      } else {
        // Goes back to the start of the word so that a boolean stored as some other byte, such as
        // 2, can be written as a number and kept as it is.
        p = at;
        if (!ReadBounded(p, 0, 255, "true, false or a byte", value)) return;
      }
      if (ExpectEnd(p)) proto.AddConstantBool(static_cast<std::uint8_t>(value));
    } else if (type == "number") {
      chunk::NumberBytes bytes{};
      if (ReadNumber(p, bytes) && ExpectEnd(p)) proto.AddConstantNumber(bytes);
    } else if (type == "string") {
      p = Skip(p);
      std::string stored;
      if (!ReadStored(p, stored) || !ExpectEnd(p) || !StoreFits(proto, stored.size(), typeAt)) return;
      proto.AddConstantString(proto.Store(stored));
    } else if (type == "tag") {
      std::int64_t tag = 0;
      if (!ReadBounded(p, 0, 255, "a tag", tag) || !ExpectEnd(p)) return;
      // These three types carry a value, and this form has no place to write one. The other tags
      // are stored with the tag alone.
      if (tag == chunk::kTagBoolean || tag == chunk::kTagNumber || tag == chunk::kTagString) {
        return Error(typeAt, "expected a tag without a value (not 1, 3 or 4), found " + std::to_string(tag));
      }
      proto.AddConstantTag(static_cast<std::uint8_t>(tag));
    } else {
      return Error(typeAt, "expected a constant's type (nil, boolean, number, string or tag), found " + Found(typeAt));
    }
    if (proto.constantTags.size() > next) NoteConstant(build);
  }

  // ---- Code.

  void CodeLine(Build& build, std::size_t p) {
    // Labels first: NAME: (one or more).
    while (p < line_.size() && line_[p] != '.' && line_[p] != '[') {
      std::size_t end = p;
      while (end < line_.size() && IsWordByte(line_[end]) && line_[end] != '.') ++end;
      if (end == p || end >= line_.size() || line_[end] != ':') break;
      const std::string_view name = line_.substr(p, end - p);
      // An operand that begins with a digit is read as a number by ReadToken, so a jump could not
      // name such a label.
      if (IsDigit(name[0])) return Error(p, "expected a label that starts with a letter, found '" + Named(name) + "'");
      const auto [found, added] = build.labels.emplace(name, build.proto.code.size());
      if (!added) {
        return Error(p, "expected a new label, found '" + Named(name) + "', defined already at line " +
                            std::to_string(build.labelLines[name]));
      }
      build.labelLines[name] = lineNumber_;
      p = Skip(end + 1);
      if (AtEnd(p)) return;
    }
    FunctionProto& proto = build.proto;
    const std::uint32_t pc = proto.code.size();
    bool lineStated = false;
    std::uint32_t sourceLine = 0;
    if (line_[p] == '[') {
      std::size_t at = p + 1;
      std::int64_t value = 0;
      if (!ReadInteger(at, value) || value < 0 || value > 0xFFFFFFFF || at >= line_.size() || line_[at] != ']') {
        return Error(p, "expected a line number in brackets such as [12], found " + Found(p));
      }
      lineStated = true;
      sourceLine = static_cast<std::uint32_t>(value);
      p = Skip(at + 1);
    }
    const std::size_t mnemonicAt = p;
    const std::string_view mnemonic = Word(p);
    std::uint32_t word = 0;
    bool unchecked = false;
    if (mnemonic == ".word") {
      p = Skip(p);
      std::int64_t value = 0;
      const std::size_t at = p;
      if (!ReadInteger(p, value) || value < 0 || value > 0xFFFFFFFF) {
        return Error(at, "expected the word as a number from 0 to 0xFFFFFFFF, found " + Found(at));
      }
      if (!ExpectEnd(p)) return;
      word = static_cast<std::uint32_t>(value);
      unchecked = true;
    } else {
      const auto opcode = FindOpcode(mnemonic);
      // One that does not read still takes its place, so that the labels after it stay put.
      if (!opcode) {
        Error(mnemonicAt, "expected an instruction (an opcode such as MOVE or LOADK, .word or a label), found " +
                              Found(mnemonicAt));
        unchecked = true;
      } else if (!map_.Numbers(*opcode)) {
        Error(mnemonicAt, "expected an opcode the opcode map gives a number, found " + Found(mnemonicAt));
        unchecked = true;
      } else if (!Instruction(build, *opcode, p, pc, word)) {
        // Instruction fills the word step by step and may fail halfway, so the partial word is
        // thrown away. The flag keeps Finish from checking the 0 left in its place and giving a
        // second error for the same line.
        word = 0;
        unchecked = true;
      }
    }
    if (pc == 0xFFFFFFFFu) return Error(mnemonicAt, "expected fewer instructions");
    proto.code.push_back(word);
    build.codeLines.push_back(sourceLine);
    // The offset is the start of the line in the whole text, not the place of the mnemonic. Finish
    // counts the line number back from it when a check fails.
    build.places.push_back(lineStart_ | (lineStated ? Build::kStated : 0) | (unchecked ? Build::kUnchecked : 0));
    if (lineStated && build.statedLines++ == 0) build.firstStatedLinePc = pc;
  }

  // One operand as written.
  struct Token {
    // Integer and ConstantRef use number, Label uses name, and Value uses tag and payload. The
    // tokens are used again from one instruction to the next, so a field that does not belong to
    // the type may still hold what an earlier operand left in it.
    enum class Type { Integer, ConstantRef, Label, Value } type = Type::Integer;
    std::int64_t number = 0;
    std::string_view name;
    std::uint8_t tag = 0;
    std::string payload;  // a value's bytes: a string's stored bytes, a number's bytes, a boolean's byte
    std::size_t column = 0;
  };

  // The first character decides the type, so "#5" is the constant 5 while "5" is a plain number
  // such as a register. Whether the operand may be of that type is not asked here, since the shape
  // is known only after all operands have been counted.
  bool ReadToken(std::size_t& p, Token& token) {
    token.column = p;
    const char c = line_[p];
    if (c == '"' || line_.substr(p, 4) == "raw\"") {
      std::string stored;
      if (!ReadStored(p, stored)) return false;
      token.type = Token::Type::Value;
      token.tag = chunk::kTagString;
      token.payload = std::move(stored);
      return true;
    }
    if (c == '#') {
      ++p;
      chunk::NumberBytes bytes{};
      if (!ReadNumber(p, bytes)) return false;
      token.type = Token::Type::Value;
      token.tag = chunk::kTagNumber;
      token.payload.assign(reinterpret_cast<const char*>(bytes.data()), header_.sizeOfNumber == 4 ? 4 : 8);
      return true;
    }
    if (c == '-' || c == '+' || IsDigit(c)) {
      if (!ReadInteger(p, token.number)) {
        Error(p, "expected a whole number, found " + Found(p));
        return false;
      }
      token.type = Token::Type::Integer;
      return true;
    }
    const std::size_t start = p;
    while (p < line_.size() && IsWordByte(line_[p]) && line_[p] != '.') ++p;
    token.name = line_.substr(start, p - start);
    if (token.name.empty()) {
      Error(start, "expected an operand, found " + Found(start));
      return false;
    }
    if (token.name == "nil" || token.name == "true" || token.name == "false") {
      token.type = Token::Type::Value;
      token.tag = token.name == "nil" ? chunk::kTagNil : chunk::kTagBoolean;
      // False has to be a string holding one zero byte; assigning the literal "\0" would give an
      // empty one. The single byte matches the key that KeyOf makes for a listed boolean.
      if (token.tag == chunk::kTagBoolean) token.payload = token.name == "true" ? "\x01" : std::string(1, '\0');
      return true;
    }
    // Only a 'k' with nothing but digits after it is an index: k3 is constant 3, while k and k1a
    // are read as labels.
    if (token.name.size() > 1 && token.name[0] == 'k' &&
        std::all_of(token.name.begin() + 1, token.name.end(), IsDigit)) {
      std::size_t at = start + 1;
      if (token.name.size() > 12 || !ReadInteger(at, token.number)) {
        Error(start, "expected a constant index, found " + Found(start));
        return false;
      }
      token.type = Token::Type::ConstantRef;
      return true;
    }
    token.type = Token::Type::Label;
    return true;
  }

  // Reads all operands first, because their number picks the shape, and then writes each into its
  // field. A jump to a label is only noted, since the label may come later in the text. Returning
  // false means the error has been reported.
  bool Instruction(Build& build, std::uint32_t opcode, std::size_t p, std::uint32_t pc, std::uint32_t& word) {
    std::array<Token, 3>& tokens = tokens_;
    std::size_t count = 0;
    p = Skip(p);
    while (!AtEnd(p)) {
      if (count == tokens.size()) {
        Error(p, "expected at most 3 operands, found " + Found(p));
        return false;
      }
      if (!ReadToken(p, tokens[count++])) return false;
      p = Skip(p);
      // Commas are optional, so "MOVE 0 1" and "MOVE 0, 1" are the same; a comma with nothing
      // after it is an error.
      if (p < line_.size() && line_[p] == ',') {
        p = Skip(p + 1);
        if (AtEnd(p)) {
          Error(p, "expected an operand after the comma, found " + Found(p));
          return false;
        }
      }
    }
    const OperandShape& shortShape = ShortShape(opcode);
    const OperandShape fullShape = FullShape(opcode);
    // The short shape is tried first, so it wins when both have the same number of operands. A
    // pointer is used because nullptr then says that neither fits.
    const OperandShape* shape = count == shortShape.count ? &shortShape : count == fullShape.count ? &fullShape : nullptr;
    if (shape == nullptr) {
      std::string expected = ShapeText(opcode, shortShape);
      if (fullShape.count != shortShape.count) expected += " or " + ShapeText(opcode, fullShape);
      // Too few operands point at the end of the line, too many at the first one beyond the short
      // shape. That token exists in the second case because count is then larger than
      // shortShape.count.
      Error(count < shortShape.count ? p : tokens[shortShape.count].column,
            "expected " + expected + ", found " + std::to_string(count) + (count == 1 ? " operand" : " operands"));
      return false;
    }
    word = map_.FieldOf(opcode);
    if (instructions::OpcodeMode(opcode) == instructions::kModeAsBx) {
      // In Lua 5.1 an offset of 0 is stored as 131071, so untouched zero bits would mean a jump of
      // -131071. A label operand leaves this value in place until Finish writes the real offset.
      word = WithField(word, Field::SBx, 0);  // sBx 0 is not the field's zero bits
    }
    for (std::size_t i = 0; i < count; ++i) {
      const Operand& operand = shape->operands[i];
      Token& token = tokens[i];
      std::int64_t value = 0;
      const auto fieldText = [&] { return std::string(FieldName(operand.field)) + " of " + instructions::OpcodeMnemonic(opcode); };
      switch (token.type) {
        case Token::Type::Integer:
          value = token.number;
          // Numbers from 256 up mean constants in an RK field, so one written plainly would
          // silently change from a register into a constant. The text has to say kN for that.
          // Negative numbers are caught by the range check after the switch.
          if (operand.kind == OperandKind::RK && value >= instructions::kConstantOperandBase) {
            Error(token.column, "expected a register below 256 or a constant kN for " + fieldText() + ", found " +
                                    std::to_string(value));
            return false;
          }
          break;
        case Token::Type::ConstantRef:
        case Token::Type::Value: {
          if (operand.kind != OperandKind::RK && operand.kind != OperandKind::Constant) {
            Error(token.column, "expected " + std::string(KindText(operand.kind)) + " for " + fieldText() + ", found " +
                                    (token.type == Token::Type::Value ? "a constant's value" : "a constant"));
            return false;
          }
          // A value may add a constant to the function, so the order of operands in the text
          // decides the indexes of new constants.
          value = token.type == Token::Type::ConstantRef ? token.number : ConstantByValue(build, token.tag, token.payload);
          const std::int64_t limit = operand.kind == OperandKind::RK ? 255 : instructions::kMaxBx;
          if (value > limit) {
            Error(token.column, "expected a constant index up to " + std::to_string(limit) + " for " + fieldText() +
                                    ", found k" + std::to_string(value));
            return false;
          }
          // In an RK field a constant is its index plus 256: k3 is written as 259, while LOADK,
          // which takes a Constant operand, gets plain 3. That leaves indexes up to 255 for RK,
          // hence the smaller limit above.
          if (operand.kind == OperandKind::RK) value += instructions::kConstantOperandBase;
          break;
        }
        case Token::Type::Label:
          if (operand.kind != OperandKind::Jump) {
            Error(token.column, "expected " + std::string(KindText(operand.kind)) + " for " + fieldText() + ", found '" +
                                    Named(token.name) + "'");
            return false;
          }
          build.uses.push_back({pc, operand.field, token.name, lineNumber_, lineStart_, token.column, 0, false, false});
          // The field is left for Finish, so the range check and the write below are skipped; the
          // offset is not known yet.
          continue;
      }
      if (value < FieldMinimum(operand.field) || value > FieldMaximum(operand.field)) {
        Error(token.column, "expected a value from " + std::to_string(FieldMinimum(operand.field)) + " to " +
                                std::to_string(FieldMaximum(operand.field)) + " for " + fieldText() + ", found " +
                                std::to_string(value));
        return false;
      }
      word = WithField(word, operand.field, static_cast<std::int32_t>(value));
    }
    return true;
  }

  // ---- Locals and upvalue names.

  // A position of the code: a number, or a label settled at .end.
  bool ReadPosition(Build& build, std::size_t& p, std::uint32_t& value, std::uint32_t local, bool isEnd) {
    p = Skip(p);
    if (p < line_.size() && (IsDigit(line_[p]) || line_[p] == '-' || line_[p] == '+')) {
      std::int64_t number = 0;
      if (!ReadBounded(p, 0, 0xFFFFFFFF, "a position", number)) return false;
      value = static_cast<std::uint32_t>(number);
      return true;
    }
    const std::size_t start = p;
    while (p < line_.size() && IsWordByte(line_[p]) && line_[p] != '.') ++p;
    if (p == start) {
      Error(start, "expected a position (a number or a label), found " + Found(start));
      return false;
    }
    // The label is tied to the local by index rather than by pointer, because the entry is not in
    // proto.locals yet and the list may still grow. The pc and field given here are placeholders.
    build.uses.push_back({0, Field::A, line_.substr(start, p - start), lineNumber_, lineStart_, start, local, isEnd, true});
    value = 0;
    return true;
  }

  void LocalEntry(Build& build, std::size_t p) {
    FunctionProto& proto = build.proto;
    std::string stored;
    if (!ReadStored(p, stored)) return;
    const auto index = proto.locals.size();
    chunk::LocalVarEntry entry;
    const std::size_t usesBefore = build.uses.size();
    if (!ReadPosition(build, p, entry.startPc, index, false) || !ReadPosition(build, p, entry.endPc, index, true) ||
        !ExpectEnd(p) || !StoreFits(proto, stored.size(), 0)) {
      // Label uses noted for this line name an index that no local took. Left in place, they would
      // change the next local, which gets that index, or write past the end of the list.
      build.uses.resize(usesBefore);
      return;
    }
    entry.name = proto.Store(stored);
    proto.locals.push_back(entry);
  }

  void UpvalueNameEntry(Build& build, std::size_t p) {
    FunctionProto& proto = build.proto;
    std::string stored;
    if (!ReadStored(p, stored) || !ExpectEnd(p) || !StoreFits(proto, stored.size(), 0)) return;
    proto.upvalueNames.push_back({proto.Store(stored)});
  }

  // A chunk whose header states another layout than the one its fields are in is read through
  // the one layout that reads it; the text's must be that one.
  void CheckLayoutReads() {
    const chunk::ByteString bytes = chunk::SerializeChunk(header_, root_);
    chunk::Chunk loaded;
    const chunk::LoadResult result = chunk::LoadChunk(bytes, loaded.header, loaded.root,
                                                      [](std::uint8_t, std::uint64_t) { return chunk::UnknownTagAnswer::Keep; });
    const bool same = result.ok() && loaded.header.readLayout == header_.readLayout;
    chunk::ReleaseFunctionProto(&loaded.root);
    if (same) return;
    // When the header's own layout is the one, the chunk simply reads in it.
    if (result.ok() && !loaded.header.readLayout && chunk::LayoutOf(loaded.header) == *header_.readLayout) {
      // The header already describes the stated layout, so the .layout line adds nothing and the
      // chunk is left as an ordinary one.
      header_.readLayout.reset();
      return;
    }
    lineNumber_ = layoutLine_;
    line_ = {};
    Error(0, "expected a .layout the chunk reads in: with this header " +
                 (result.ok() ? std::string("it reads in another layout") : "it does not read (" + result.reason + ")"));
  }

  std::string_view text_;
  // A reference, so the options must outlive the object, which they do within the single
  // expression in Assemble. It is declared before map_, whose initial value is read through it.
  const AssembleOptions& options_;
  std::string_view line_;
  std::size_t lineStart_ = 0;
  std::uint32_t lineNumber_ = 0;
  std::vector<AssemblyError> errors_;
  bool stopped_ = false;
  Section section_ = Section::None;  // outside every function: the header or nothing
  std::uint32_t codePage_ = platform::CP_UTF8;
  instructions::OpcodeMap map_ = options_.opcodeMap;
  // The .opmap lines read: line number, field value and opcode.
  std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>>> opcodeMapLines_;
  std::uint32_t layoutLine_ = 0;
  chunk::ChunkHeader header_;
  std::optional<StringCodec> codec_;
  // The open functions as a stack, the innermost last. Its size follows the nesting, so it is
  // empty between main functions, which is how Directive and Line tell that they are outside.
  std::vector<std::unique_ptr<Build>> builds_;
  std::vector<std::unique_ptr<Build>> spare_;
  std::array<Token, 3> tokens_;  // the operands of the instruction being read
  bool rootBegun_ = false;
  // Set when the main function's .end is reached. Together with an empty builds_ it tells a
  // complete text from one without any function.
  bool rootDone_ = false;
  FunctionProto root_;
};

}  // namespace

// Each call makes its own Assembler, so nothing carries over from one text to the next except the
// mnemonic table, which does not change once built. The chunk passed in is replaced even when the
// text has errors, so a caller that wants to keep the old one should assemble into another.
AssembleResult Assemble(std::string_view text, chunk::Chunk& chunk, const AssembleOptions& options) {
  return Assembler(text, options).Run(chunk);
}

}  // namespace veskor::textform
