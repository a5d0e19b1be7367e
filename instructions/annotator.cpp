// Operand texts first, then one short case per opcode group.
#include "instructions/annotator.h"

#include "chunk/number.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace veskor::instructions {
namespace {

using chunk::FunctionProto;

// Copies ordinary bytes in runs and handles the stopping byte in the switch. The scan below stops
// at the same four bytes the switch has cases for, so a byte to be escaped must be added in both
// places; added to the switch alone, it would be swallowed by a run and copied as it is.
void AppendEscaped(std::string& out, const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // The bytes up to the next one that is escaped or ends the text go in one piece.
    std::size_t end = i;
    while (end < length && bytes[end] != '\0' && bytes[end] != '\n' && bytes[end] != '\t' && bytes[end] != '\\') ++end;
    if (end > i) {
      out.append(bytes + i, end - i);
      // The run was copied, so i moves to the byte that stopped it. A run that reached the end has
      // no such byte, and going on would read bytes[length].
      i = end;
      if (i == length) return;
    }
    const char byte = bytes[i];
    switch (byte) {
      case '\0':
        return;  // the text ends at the first zero byte
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += byte;
    }
  }
}

// The longest value, -9223372036854775808, takes 20 characters, so 24 always suffice and the error
// code of to_chars needs no check.
void AppendDecimal(std::string& out, long long value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  out.append(text, end);
}

void AppendNumber(std::string& out, const chunk::NumberBytes& number, const chunk::ChunkHeader& header) {
  const auto value = chunk::NumberValue(number, header);
  if (!value) return;  // no width: an empty text
  char text[40];
  out.append(text, chunk::FormatNumber(*value, text, sizeof text));
}

// `cache` holds formatted numbers by constant index (none: format each time).
template <typename Cache>
bool AppendConstantText(std::string& out, const FunctionProto& proto, std::uint32_t k,
                        const chunk::ChunkHeader& header, Cache cache) {
  // k comes straight from an instruction word, so it is tested against both the stated count and
  // the tags held before it is used as an index.
  if (k >= proto.constantCount || k >= proto.constantTags.size()) return false;
  switch (proto.constantTags[k]) {
    case chunk::kTagNil:
      out += "nil";
      return true;
    case chunk::kTagBoolean:
      out += proto.ConstantBool(k) == 1 ? "True" : "False";
      return true;
    case chunk::kTagNumber:
      // The choice is made at compile time because the other branch dereferences the cache, which
      // would not compile for nullptr.
      if constexpr (std::is_same_v<Cache, std::nullptr_t>) {
        AppendNumber(out, proto.ConstantNumber(k), header);
      } else {
        // Indexes that are equal modulo the size share a slot: with 16 slots, constants 3 and 19
        // both use slot 3 and replace each other.
        auto& slot = (*cache)[k % cache->size()];
        // A fresh slot holds UINT32_MAX, which no valid k reaches because k is below a 32-bit
        // count, so its unset text is never taken for a result.
        if (slot.k != k) {
          std::string text;
          AppendNumber(text, proto.ConstantNumber(k), header);
          slot.k = k;
          // The cap keeps the copy inside the slot's 27 bytes. An empty text is cached too, with
          // length 0.
          slot.length = static_cast<std::uint8_t>(std::min(text.size(), sizeof slot.text));
          std::memcpy(slot.text, text.data(), slot.length);
        }
        out.append(slot.text, slot.length);
      }
      return true;
    case chunk::kTagString: {
      const std::string_view text = proto.ConstantText(k);
      AppendEscaped(out, text.data(), text.size());
      return true;
    }
    default:
      return false;
  }
}

void AppendQuoted(std::string& out, const std::string& text) {
  out += '"';
  out += text;
  out += '"';
}

void AppendOperand(std::string& out, const std::string& text, bool isString) {
  if (isString) {
    AppendQuoted(out, text);
  } else {
    out += text;
  }
}

}  // namespace

// The reserve covers a text without escapes; each escape adds one byte more and may make the
// string grow.
std::string EscapeText(const char* bytes, std::size_t length) {
  std::string out;
  out.reserve(length);
  AppendEscaped(out, bytes, length);
  return out;
}

std::optional<std::string> ConstantText(const FunctionProto& proto, std::uint32_t k,
                                        const chunk::ChunkHeader& header) {
  std::string text;
  if (!AppendConstantText(text, proto, k, header, nullptr)) return std::nullopt;
  return text;
}

bool Annotator::AppendConstant(std::uint32_t k, std::string& out) {
  return AppendConstantText(out, proto_, k, header_, &numberTexts_);
}

// Reads a B or C value that may name a register or a constant: 5 is a register and gives nothing
// present, 258 is constant 2. The buffer is cleared first, so a text from an earlier instruction
// cannot show through, and a constant index out of range also counts as not present.
Annotator::Operand Annotator::OperandText(std::int32_t value, std::string& text) {
  text.clear();
  if (value < kConstantOperandBase) return {};
  const auto k = static_cast<std::uint32_t>(value - kConstantOperandBase);
  if (!AppendConstant(k, text)) return {};
  // The tag can be read without another bounds check because AppendConstant succeeds only for an
  // index it has checked.
  return {true, proto_.constantTags[k] == chunk::kTagString};
}

// Writes the constant sides around the relation, then where control goes. An EQ at pc 4 with A =
// 0, a register in B and the constant string foo in C becomes =="foo" to [7] if true. With two
// registers the relation is left out and only the target remains.
void Annotator::Compare(const DecodedInstruction& instruction, std::uint32_t pc,
                        const char* relation, std::string& out) {
  const Operand left = OperandText(instruction.argB, left_);
  const Operand right = OperandText(instruction.argC, right_);
  if (left.present || right.present) {
    if (left.present) AppendOperand(out, left_, left.isString);
    out += relation;
    if (right.present) AppendOperand(out, right_, right.isString);
    out += ' ';
  }
  // The row after the jump is reached when the comparison's outcome is not A: with A = 1, when
  // it is false.
  out += "to ";
  // The comparison at pc is on row pc + 1 and its jump on pc + 2, so the row after the jump is pc
  // + 3.
  AppendRow(out, static_cast<long long>(pc) + 3);
  out += instruction.argA == 0 ? " if true" : " if false";
}

void Annotator::AppendRow(std::string& out, long long row) const {
  if (style_ == RowStyle::Label) {
    out += 'L';
    AppendDecimal(out, row);
    return;
  }
  out += '[';
  AppendDecimal(out, row);
  out += ']';
}

// The first call scans the whole function and later calls only look up the result. The scan has to
// run from the start, since a word can be told from data only by what comes before it. Stepping
// over each block number also keeps one that looks like a SETLIST from marking the word after it.
bool Annotator::IsSetListBlockNumber(std::uint32_t pc) {
  if (!blockNumbersFound_) {
    blockNumbersFound_ = true;
    const std::uint32_t count = std::min<std::size_t>(proto_.codeCount, proto_.code.size());
    for (std::uint32_t at = 0; at + 1 < count; ++at) {
      const std::uint32_t word = proto_.code[at];
      if (OpcodeOfWord(word, map_) != kOpSetList || ((word >> kPosC) & kMaxC) != 0) continue;
      // Allocated at the first block number found, so in a function without one the vector stays
      // empty and the size test below answers false.
      if (blockNumbers_.empty()) blockNumbers_.assign(count, false);
      blockNumbers_[++at] = true;  // the word after is data, not an instruction
    }
  }
  return pc < blockNumbers_.size() && blockNumbers_[pc];
}

bool Annotator::Annotate(const DecodedInstruction& instruction, std::uint32_t pc,
                         std::string& out) {
  out.clear();
  // pc counts from 0 and rows from 1, so the instruction itself is on row pc + 1 and the next one
  // on pc + 2.
  const long long nextRow = static_cast<long long>(pc) + 2;
  // This test must come before the switch: a block number is plain data, and its low six bits
  // would otherwise be taken for an opcode.
  if (IsSetListBlockNumber(pc)) {
    out += "block number ";
    AppendDecimal(out, instruction.raw);
    if (style_ == RowStyle::Label) {
      out += " of the SETLIST before it";
    } else {
      out += " of the SETLIST at ";
      // The SETLIST is at pc - 1, whose row is pc: a block number at pc 8 names row 8.
      AppendRow(out, pc);
    }
    return true;
  }
  switch (instruction.opcode) {
    case kOpLoadK:
    case kOpGetGlobal:
    case kOpSetGlobal:
      // Bx is a constant index as it stands, without the 256 that marks constants in B and C.
      return AppendConstant(static_cast<std::uint32_t>(instruction.argBx), out);
    case kOpLoadBool:
      // Any B but 0 is true; a C but 0 skips the next row.
      out += instruction.argB != 0 ? "true" : "false";
      if (instruction.argC != 0) {
        out += ", to ";
        AppendRow(out, nextRow + 1);
      }
      return true;
    case kOpGetUpval:
    case kOpSetUpval: {
      const auto index = static_cast<std::uint32_t>(instruction.argB);
      // A function that carries no upvalue names has a count of 0 here, so its upvalue
      // instructions get no comment.
      if (index >= proto_.upvalueNameCount || index >= proto_.upvalueNames.size()) return false;
      const std::string_view name = proto_.UpvalueName(index);
      AppendEscaped(out, name.data(), name.size());
      return true;
    }
    case kOpGetTable: {
      const Operand key = OperandText(instruction.argC, right_);
      if (!key.present) return false;
      AppendOperand(out, right_, key.isString);
      return true;
    }
    case kOpSetTable: {
      const Operand key = OperandText(instruction.argB, left_);
      const Operand value = OperandText(instruction.argC, right_);
      // With the constant strings x and y, both sides give x = "y", the key alone gives "x" and
      // the value alone gives y.
      if (key.present && value.present) {
        out += left_;
        out += " = ";
        AppendOperand(out, right_, value.isString);
      } else if (key.present) {
        AppendQuoted(out, left_);
      } else if (value.present) {
        out += right_;
      } else {
        return false;
      }
      return true;
    }
    case kOpSelf: {
      const Operand method = OperandText(instruction.argC, right_);
      if (!method.present || !method.isString) return false;
      AppendQuoted(out, right_);
      return true;
    }
    case kOpAdd:
    case kOpSub:
    case kOpMul:
    case kOpDiv:
    case kOpMod:
    case kOpPow: {
      // Only C is looked at, so a constant in B alone gives no comment. A C of 259 names constant
      // 3, which is written only if it is a number.
      if (instruction.argC < kConstantOperandBase) return false;
      const auto k = static_cast<std::uint32_t>(instruction.argC - kConstantOperandBase);
      if (k >= proto_.constantCount || proto_.constantTags[k] != chunk::kTagNumber) return false;
      return AppendConstant(k, out);
    }
    case kOpJmp:
    case kOpForPrep:
      out += "to ";
      // The offset counts from the instruction after the jump: at pc 4 the next row is 6, so an
      // offset of -3 names row 3, and -1 names the jump's own row 5.
      AppendRow(out, nextRow + instruction.argBx);
      return true;
    case kOpForLoop:
      out += "to ";
      AppendRow(out, nextRow + instruction.argBx);
      out += " if loop";
      return true;
    case kOpEq:
      Compare(instruction, pc, "==", out);
      return true;
    case kOpLt:
      Compare(instruction, pc, "<", out);
      return true;
    case kOpLe:
      Compare(instruction, pc, "<=", out);
      return true;
    case kOpSetList: {
      // C = 0: the block number is the next code word; the fields it sets start there.
      if (instruction.argC == 0 && pc + 1 < std::min<std::size_t>(proto_.codeCount, proto_.code.size())) {
        // Block numbers count from 1 and each block holds 50 fields, so block 3 starts at index
        // 101, and with B = 20 it ends at 120. Widening the word first keeps the product from
        // wrapping at 32 bits.
        const long long first = (static_cast<long long>(proto_.code[pc + 1]) - 1) * kFieldsPerFlush + 1;
        out += "index ";
        AppendDecimal(out, first);
        out += " to ";
        // B = 0 stores everything up to the top of the stack, so the last index cannot be known
        // from the code.
        if (instruction.argB == 0) {
          out += "Top";
        } else {
          AppendDecimal(out, first + instruction.argB - 1);
        }
        return true;
      }
      out += "index ";
      AppendDecimal(out, instruction.argC);
      out += " to ";
      if (instruction.argB == 0) {
        out += "Top";
      } else {
        AppendDecimal(out, instruction.argB);
      }
      return true;
    }
    default:  // no comment, also for opcode numbers without a row
      return false;
  }
}

// Computes the same rows as Annotate and Compare, and has to change with them, or the row returned
// would differ from the one in the comment. It sees one instruction without its neighbours, so
// keeping SETLIST block numbers out is up to the caller.
std::optional<long long> CommentTargetRow(const DecodedInstruction& instruction, std::uint32_t pc) {
  const long long nextRow = static_cast<long long>(pc) + 2;
  switch (instruction.opcode) {
    case kOpJmp:
    case kOpForPrep:
    case kOpForLoop:
      return nextRow + instruction.argBx;
    case kOpEq:
    case kOpLt:
    case kOpLe:
      return nextRow + 1;
    case kOpLoadBool:
      if (instruction.argC == 0) return std::nullopt;
      return nextRow + 1;
    default:
      return std::nullopt;
  }
}

// Builds a new Annotator, so each call may scan the function for block numbers again;
// DecodeFunctionCode shares one across the whole function.
std::optional<std::string> AnnotateInstruction(const FunctionProto& proto,
                                               const DecodedInstruction& instruction,
                                               const chunk::ChunkHeader& header, std::uint32_t pc,
                                               const OpcodeMap& map) {
  Annotator annotator(proto, header, map);
  std::string comment;
  if (!annotator.Annotate(instruction, pc, comment)) return std::nullopt;
  return comment;
}

// Gives one record per code word, block numbers included, so a record's index is its pc.
std::vector<DecodedInstruction> DecodeFunctionCode(const FunctionProto& proto,
                                                   const chunk::ChunkHeader& header, const OpcodeMap& map) {
  std::vector<DecodedInstruction> records;
  const std::uint32_t count = std::min<std::size_t>(proto.codeCount, proto.code.size());
  records.reserve(count);
  Annotator annotator(proto, header, map);
  std::string comment;
  for (std::uint32_t pc = 0; pc < count; ++pc) {
    DecodedInstruction& record = records.emplace_back(DecodeInstruction(proto.code[pc], map));
    // The text is copied rather than moved, so the buffer keeps its capacity for the next
    // instruction; without a comment the record's own stays empty.
    if (annotator.Annotate(record, pc, comment)) record.comment = comment;
  }
  return records;
}

}  // namespace veskor::instructions
