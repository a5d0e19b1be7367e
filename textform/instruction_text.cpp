/*
 * Turns one typed instruction into its 32-bit code word, or into a message saying what was
 * expected and what was found. ReadInstruction drops the comment, hands 0x text to ReadCodeWord,
 * and otherwise looks up the mnemonic, splits the operands at commas and picks the shape that
 * matches their number. OperandValue then turns each operand into a field value, which is range
 * checked before it is put into the word. The first problem ends the reading, so a result holds
 * either a word or a problem.
 */
#include "textform/instruction_text.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "textform/operands.h"

namespace veskor::textform {
namespace {

using instructions::kConstantOperandBase;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Quotes the user's text for a message, cut to 40 bytes so that a long line can't swamp it.
std::string Show(std::string_view text) { return "'" + std::string(text.substr(0, 40)) + (text.size() > 40 ? "...'" : "'"); }

// A decimal whole number with an optional sign, the whole text.
std::optional<std::int64_t> ReadWhole(std::string_view text) {
  // std::from_chars takes a minus sign but not a plus, so the plus is removed first.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12a" stops at 'a' and is refused, as are an empty text
  // and a value too large for 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

TypedInstruction Problem(std::string text) { return {std::nullopt, std::move(text)}; }

TypedInstruction ReadCodeWord(std::string_view text) {
  // The caller has already matched the two characters of the 0x prefix.
  const std::string_view digits = text.substr(2);
  std::uint32_t word = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), word, 16);
  // The digits are counted as well as parsed, so nine digits are refused even when the leading
  // ones are zeros and the value would fit.
  if (digits.empty() || digits.size() > 8 || error != std::errc() || end != digits.data() + digits.size() ||
      digits[0] == '-' || digits[0] == '+') {
    return Problem("expected a code word, 0x and 1 to 8 hex digits, found " + Show(text));
  }
  return {word, {}};
}

// Empty parts are kept: "1,,2" gives three, and an empty text gives one. The operand count
// therefore stays true to the commas, and the empty part is refused later as a missing number.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(Trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// The value an operand of the text form stands for in its field: a number, kN for a constant,
// L and a row for a jump.
std::optional<std::int64_t> OperandValue(std::string_view token, const Operand& operand, std::uint32_t pc,
                                         const std::string& name, std::string& problem) {
  const bool constant = operand.kind == OperandKind::RK || operand.kind == OperandKind::Constant;
  if (token.size() > 1 && (token[0] == 'k' || token[0] == 'K') && constant) {
    const auto index = ReadWhole(token.substr(1));
    // An RK field keeps the numbers from 256 up for constants, so it reaches only k0 to k255; a
    // constant with the wider Bx field to itself may go up to kMaxBx.
    const std::int64_t limit = operand.kind == OperandKind::RK ? kConstantOperandBase - 1 : instructions::kMaxBx;
    if (!index || *index < 0 || *index > limit) {
      problem = name + ": expected a constant k0 to k" + std::to_string(limit) + ", found " + Show(token);
      return std::nullopt;
    }
    // k1 becomes 257 in an RK field but stays 1 in a plain constant field.
    return operand.kind == OperandKind::RK ? *index + kConstantOperandBase : *index;
  }
  if (token.size() > 1 && (token[0] == 'L' || token[0] == 'l') && operand.kind == OperandKind::Jump) {
    const auto row = ReadWhole(token.substr(1));
    if (!row || *row < 1) {
      problem = name + ": expected L and the row the jump lands on, found " + Show(token);
      return std::nullopt;
    }
    // The inverse of PutOperand in disassembler.cpp: L12 typed for pc 3 gives 12 - 2 - 3 = 7, and
    // 3 + 2 + 7 is row 12 again.
    return *row - 2 - static_cast<std::int64_t>(pc);  // from the next instruction on
  }
  const auto value = ReadWhole(token);
  if (!value) {
    problem = name + ": expected a whole number" + (constant ? std::string(" or a constant kN") : std::string()) +
              (operand.kind == OperandKind::Jump ? std::string(" or L and a row") : std::string()) + ", found " + Show(token);
    return std::nullopt;
  }
  // Without this, a bare 257 would quietly mean constant k1. In the text form a constant has to be
  // written with its k.
  if (operand.kind == OperandKind::RK && *value >= kConstantOperandBase) {
    problem = name + ": expected a register below 256 or a constant kN, found " + std::to_string(*value);
    return std::nullopt;
  }
  return value;
}

}  // namespace

TypedInstruction ReadInstruction(std::string_view text, std::uint32_t pc, const instructions::OpcodeMap& map) {
  const std::size_t comment = text.find(';');
  text = Trim(text.substr(0, comment));
  if (text.empty()) return Problem("expected a code word (0x and 1 to 8 hex digits) or an instruction (LOADK,0,1 or LOADK 0, k1), found nothing");
  if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return ReadCodeWord(text);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ',' && !IsBlank(text[end])) ++end;
  std::string mnemonic(text.substr(0, end));
  for (char& c : mnemonic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::optional<std::uint32_t> opcode;
  for (const instructions::OpcodeInfo& row : instructions::OpcodeTable) {
    if (mnemonic == row.mnemonic) opcode = row.number;
  }
  if (!opcode && !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return Problem("expected a code word (0x and 1 to 8 hex digits) or an instruction (LOADK,0,1 or LOADK 0, k1), found " +
                   Show(text));
  }
  if (!opcode) {
    return Problem("no opcode is called \"" + std::string(text.substr(0, std::min<std::size_t>(end, 40))) +
                   "\" (a code word is 0x and 1 to 8 hex digits)");
  }
  if (!map.Numbers(*opcode)) return Problem("the opcode map gives " + mnemonic + " no number");
  // A comma right after the mnemonic marks the listing's form: "LOADK,0,1" is a listing, "LOADK 0,
  // k1" the text form.
  const bool listing = end < text.size() && text[end] == ',';
  const std::string_view rest = Trim(text.substr(listing ? end + 1 : end));
  std::vector<std::string_view> tokens;
  // SplitAtCommas returns one part even for empty text, so a bare mnemonic must skip it to count
  // as having no operands.
  if (listing || !rest.empty()) tokens = SplitAtCommas(rest);
  const OperandShape& shortShape = ShortShape(*opcode);
  const OperandShape& fullShape = FullShape(*opcode);
  // The listing writes every field of the mode; the text form its short form or every field.
  const OperandShape* shape = tokens.size() == fullShape.count                  ? &fullShape
                              : !listing && tokens.size() == shortShape.count ? &shortShape
                                                                              : nullptr;
  if (shape == nullptr) {
    std::string expected;
    if (listing) {
      expected = mnemonic;
      for (std::uint8_t i = 0; i < fullShape.count; ++i) expected += std::string(",") + FieldName(fullShape.operands[i].field);
    } else {
      expected = ShapeText(*opcode, shortShape);
      if (fullShape.count != shortShape.count) expected += " or " + ShapeText(*opcode, fullShape);
    }
    return Problem("expected " + expected + ", found " + std::to_string(tokens.size()) +
                   (tokens.size() == 1 ? " operand" : " operands"));
  }
  std::uint32_t word = map.FieldOf(*opcode);
  // Lua 5.1 stores sBx with a bias, so zero bits would mean the most negative jump rather than 0.
  // Setting it first gives the right default when the short shape leaves the field out; other
  // omitted fields stay 0.
  if (instructions::OpcodeMode(*opcode) == instructions::kModeAsBx) word = WithField(word, Field::SBx, 0);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Operand& operand = shape->operands[i];
    const std::string name = std::string(FieldName(operand.field)) + " of " + mnemonic;
    std::string problem;
    // The listing shows the fields' numbers as they stand; only the text form names constants and rows.
    const Operand asWritten = listing ? Operand{operand.field, OperandKind::Plain} : operand;
    const auto value = OperandValue(tokens[i], asWritten, pc, name, problem);
    if (!value) return Problem(problem);
    // Must come before the cast to 32 bits below, which could otherwise turn an oversized number
    // into one that seems to fit.
    if (*value < FieldMinimum(operand.field) || *value > FieldMaximum(operand.field)) {
      return Problem(name + ": " + std::to_string(*value) + " does not fit (" + std::to_string(FieldMinimum(operand.field)) +
                     " to " + std::to_string(FieldMaximum(operand.field)) + ")");
    }
    word = WithField(word, operand.field, static_cast<std::int32_t>(*value));
  }
  return {word, {}};
}

}  // namespace veskor::textform
