// Reading and writing opcode map files.
#include "instructions/opcode_map.h"

#include <charconv>
#include <string>

#include "chunk/closure_binding.h"

namespace veskor::instructions {
namespace {

// The newline is missing because lines are split before words are read; '\r' is included, so files
// with CRLF line ends read the same.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The next word of `text`, taken off its front.
std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// The whole word has to be a number: 7a, -1 and a value over 32 bits all give nothing. A bare 0x
// is too short for the prefix test, is read as decimal and fails at the x.
std::optional<std::uint32_t> ReadNumber(std::string_view word) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    word.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
  if (word.empty() || error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// Raises ASCII letters only and drops one leading OP_, so op_getglobal is looked up as GETGLOBAL
// and gives 5.
std::optional<std::uint32_t> ReadName(std::string_view word) {
  std::string upper;
  for (const char c : word) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper.rfind("OP_", 0) == 0) upper.erase(0, 3);
  for (const OpcodeInfo& row : OpcodeTable) {
    if (upper == row.mnemonic) return row.number;
  }
  return std::nullopt;
}

// The comment must be exactly one of the words; "certain" with more text after it counts as
// Stated.
EntryCertainty CertaintyOfComment(std::string_view comment) {
  comment = Trim(comment);
  for (const EntryCertainty certainty : {EntryCertainty::Certain, EntryCertainty::Likely, EntryCertainty::Unused}) {
    if (comment == CertaintyWord(certainty)) return certainty;
  }
  return EntryCertainty::Stated;
}

}  // namespace

const char* CertaintyWord(EntryCertainty certainty) {
  switch (certainty) {
    case EntryCertainty::Certain: return "certain";
    case EntryCertainty::Likely: return "likely";
    case EntryCertainty::Unused: return "unused";
    case EntryCertainty::Stated: break;
  }
  return "";
}

// Each line is read on its own and a bad one is noted and skipped, so one pass reports every line
// at fault. Entries from the good lines are in the map even then, so callers have to check ok()
// before using it.
OpcodeMapReading ReadOpcodeMap(std::string_view text) {
  OpcodeMapReading reading;
  // The line that first gave each number and each opcode, for the messages about repeats. Lines
  // count from 1, which leaves 0 to mean not given yet.
  std::array<std::uint32_t, kMaxOp + 1> lineOfField{};
  std::array<std::uint32_t, kOpcodeCount> lineOfOpcode{};
  std::uint32_t lineNumber = 0;
  bool any = false;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    std::string_view comment;
    // The comment is cut off before the words are read, so a line with only a comment has no first
    // word and is skipped.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      comment = line.substr(hash + 1);
      line = line.substr(0, hash);
    }
    std::string_view rest = line;
    std::string_view first = NextWord(rest);
    if (first.empty()) continue;
    const auto fail = [&](std::string message) { reading.errors.push_back({lineNumber, std::move(message)}); };
    if (first == ".op" || first == ".opmap") first = NextWord(rest);
    const std::string_view nameWord = NextWord(rest);
    if (first.empty() || nameWord.empty()) {
      fail("expected a number and an opcode name, as in 7 GETGLOBAL");
      continue;
    }
    if (!Trim(rest).empty()) {
      fail("unexpected " + std::string(NextWord(rest)) + " after " + std::string(nameWord));
      continue;
    }
    const auto field = ReadNumber(first);
    if (!field || *field > kMaxOp) {
      fail(std::string(first) + " is not an opcode number (0 to 63)");
      continue;
    }
    const auto opcode = ReadName(nameWord);
    if (!opcode) {
      fail(std::string(nameWord) + " is not the name of an opcode");
      continue;
    }
    any = true;
    if (lineOfField[*field] != 0) {
      fail("number " + std::to_string(*field) + " is given twice (first on line " + std::to_string(lineOfField[*field]) + ")");
      continue;
    }
    if (lineOfOpcode[*opcode] != 0) {
      fail(std::string(OpcodeMnemonic(*opcode)) + " is given twice (first on line " + std::to_string(lineOfOpcode[*opcode]) + ")");
      continue;
    }
    lineOfField[*field] = lineNumber;
    lineOfOpcode[*opcode] = lineNumber;
    // Assign cannot refuse here: the map started empty, and the checks above have shown both the
    // number and the opcode to be unused.
    reading.noted.map.Assign(*field, *opcode);
    reading.noted.certainty[*field] = CertaintyOfComment(comment);
  }
  if (!any && reading.errors.empty()) reading.errors.push_back({lineNumber == 0 ? 1 : lineNumber, "the map numbers no opcode"});
  return reading;
}

// Writes what ReadOpcodeMap accepts: the heading is a comment, and the certainty words are the
// ones it looks for.
std::string WriteOpcodeMap(const NotedOpcodeMap& noted) {
  std::string text = "# opcode map: the number a chunk writes, the opcode it stands for\n";
  for (std::uint32_t field = 0; field <= kMaxOp; ++field) {
    const std::uint32_t opcode = noted.map.OpcodeOf(field);
    if (opcode >= kOpcodeCount) continue;
    std::string line = std::to_string(field) + ' ' + OpcodeMnemonic(opcode);
    const char* word = CertaintyWord(noted.certainty[field]);
    if (*word != '\0') {
      // Lines the comments up. The longest entry, such as 63 GETGLOBAL, has 12 characters, so
      // padding to 13 always leaves a blank before the '#'.
      line.resize(std::max<std::size_t>(line.size() + 1, 13), ' ');
      line += "# ";
      line += word;
    }
    text += line;
    text += '\n';
  }
  return text;
}

void RebindClosureNames(chunk::FunctionProto& root, const OpcodeMap& map) {
  // Depth first with an explicit stack: nesting is as deep as the reader allows.
  std::vector<chunk::FunctionProto*> pending{&root};
  while (!pending.empty()) {
    chunk::FunctionProto* proto = pending.back();
    pending.pop_back();
    chunk::BindClosureNames(*proto, &map.Numbering());
    // The stack holds pointers into the children vectors, so no such vector may grow or shrink
    // while this loop runs.
    for (chunk::FunctionProto& child : proto->children) pending.push_back(&child);
  }
}

}  // namespace veskor::instructions
