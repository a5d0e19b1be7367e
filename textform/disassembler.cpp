// Writing a chunk as text: the header, then every function depth first with its head fields,
// constants, code (labels at jump targets, each instruction with its comment), line info,
// locals and upvalue names.
#include <array>
#include <charconv>
#include <cstring>

#include "chunk/function_label.h"
#include "chunk/model.h"
#include "chunk/reader.h"
#include "instructions/annotator.h"
#include "instructions/opcodes.h"
#include "platform/codepage/codepage.h"
#include "platform/codepage/terminal_text.h"
#include "textform/literals.h"
#include "textform/operands.h"
#include "textform/text_form.h"

namespace veskor::textform {
namespace {

using chunk::FunctionProto;
using instructions::kMaxOp;

// Flush passes text on once at least 1 MiB has gathered, so the sink is called per piece rather
// than per line. Flush is called after whole lines, so a piece ends with a newline and can run
// somewhat past this size.
constexpr std::size_t kPieceBytes = 1 << 20;
constexpr char kHex[] = "0123456789ABCDEF";

// How one instruction is written: Short with the operands of its short shape, Full with those of
// its full shape, Word as a raw .word number. WriteCode's first pass picks the form and its second
// pass reads it back.
enum class Form : std::uint8_t { Short, Full, Word };

// "00" to "99": numbers are written two digits at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    // The two digits of i stand at 2 * i and 2 * i + 1, so 47 is found at indexes 94 and 95.
    // DigitsBefore copies both with one memcpy.
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The digits of a number, backwards from `end`; returns where they start.
char* DigitsBefore(char* end, std::uint64_t value) {
  // Takes two digits per turn from the low end: 12345 puts down "45", then "23", and leaves 1 for
  // the single digit below. Zero skips the loop and still gives "0". The caller needs up to 20
  // bytes free before `end`.
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * value], 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

void AppendDecimal(std::string& out, std::int64_t value) {
  if (value >= 0 && value < 10) {
    out += static_cast<char>('0' + value);  // most head fields and counts
    return;
  }
  char text[24];
  char* end = text + sizeof text;
  const bool negative = value < 0;
  // The magnitude is taken in unsigned arithmetic because negating the smallest int64 as a signed
  // value would overflow. The 24 bytes hold the longest case, a sign and 19 digits, with room to
  // spare.
  char* start = DigitsBefore(end, negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  if (negative) *--start = '-';
  out.append(start, static_cast<std::size_t>(end - start));
}

// Spaces to copy from: a row's indent and padding are taken from here in one piece.
constexpr std::size_t kSpaceRun = 64;
constexpr char kSpaces[kSpaceRun + 1] = "                                                                ";

// Writes `count` spaces at `out`, which has room for at least kSpaceRun more bytes than that.
char* PutSpaceRun(char* out, std::size_t count) {
  // A count of 5 still stores all 64 spaces and returns out + 5; what the caller writes next
  // covers the surplus. That is why the buffer must reach kSpaceRun bytes past the requested
  // count.
  if (count <= kSpaceRun) {
    std::memcpy(out, kSpaces, kSpaceRun);  // a fixed size: a few stores, no call
  } else {
    std::memset(out, ' ', count);
  }
  return out + count;
}

// The opcode names' lengths, counted once.
constexpr auto kMnemonicLengths = [] {
  std::array<std::uint8_t, kMaxOp + 1> lengths{};
  for (std::uint32_t op = 0; op <= kMaxOp; ++op) {
    lengths[op] = static_cast<std::uint8_t>(std::char_traits<char>::length(instructions::OpcodeMnemonic(op)));
  }
  return lengths;
}();

// The opcodes whose comments name a row, by bit.
constexpr std::uint64_t kRowComments = [] {
  std::uint64_t bits = 0;
  for (const std::uint32_t op : {instructions::kOpLoadBool, instructions::kOpJmp, instructions::kOpEq, instructions::kOpLt,
                                 instructions::kOpLe, instructions::kOpForLoop, instructions::kOpForPrep}) {
    // The opcode number is the bit index, so an opcode listed here must be below 64. WriteCode
    // tests the mask by shifting it right by the opcode.
    bits |= std::uint64_t{1} << op;
  }
  return bits;
}();

void Pad(std::string& out, std::size_t lineStart, std::size_t column) {
  // Columns count from lineStart, not from the start of the whole output. Text that already
  // reaches the column still gets one space, so two fields cannot run together: "    size_t" is 10
  // long and gets 7 spaces to reach column 17.
  const std::size_t length = out.size() - lineStart;
  out.append(length < column ? column - length : 1, ' ');
}

class Disassembler {
 public:
  // The chunk, the options and the sink are held by reference, so all three must outlive Run.
  Disassembler(const chunk::Chunk& chunk, const DisassembleOptions& options,
               const std::function<bool(std::string_view)>& sink)
      : chunk_(chunk), options_(options), sink_(sink), codec_(options.codePage) {
    out_.reserve(kPieceBytes + (kPieceBytes >> 4));  // a piece and the line that passes its end
  }

  // The root is function 0 and takes its label from the options, hence the empty one here. The
  // result is false once the sink has refused a piece.
  bool Run() {
    WriteHeader();
    WriteFunction(chunk_.root, 0, {});
    Flush(true);
    return ok_;
  }

 private:
  void Flush(bool all = false) {
    if (!all && out_.size() < kPieceBytes) return;
    // After the sink returns false it is not called again. The walk still goes on, but the text is
    // cleared as before, so memory stays bounded and Run reports the failure at the end.
    if (ok_ && !out_.empty()) ok_ = sink_(out_);
    out_.clear();
  }

  // Text of the chunk's code page as UTF-8, with no control character raw: nothing in it ends the
  // line or reaches a terminal as a command.
  void AppendShown(std::string_view bytes) {
    // Only the part appended from here on is escaped; the newlines already in out_ must stay as
    // they are.
    const std::size_t start = out_.size();
    platform::AppendBytesAsUtf8Escaped(out_, bytes, options_.codePage);
    platform::EscapeControls(out_, start);
  }

  void AppendComment(std::string_view bytes) {
    out_ += "; ";
    AppendShown(bytes);
  }

  // With `hex` set, the value must fit a byte, since each half indexes kHex directly: 0x51 gives
  // '5' and '1'. A null note leaves the line without a comment.
  void HeaderField(const char* name, unsigned value, bool hex = false, const char* note = nullptr) {
    const std::size_t start = out_.size();
    out_ += "    ";
    out_ += name;
    Pad(out_, start, 17);
    if (hex) {
      out_ += "0x";
      out_ += kHex[value >> 4];
      out_ += kHex[value & 0xF];
    } else {
      AppendDecimal(out_, value);
    }
    if (note != nullptr) {
      Pad(out_, start, 30);
      out_ += "; ";
      out_ += note;
    }
    out_ += '\n';
  }

  void WriteHeader() {
    const chunk::ChunkHeader& header = chunk_.header;
    out_ += "; A Lua 5.1 chunk as text; veskor-cli asm makes the chunk of it again.\n";
    out_ += ".codepage ";
    AppendDecimal(out_, options_.codePage);
    out_ += '\n';
    WriteOpcodeMap();
    out_ += ".header\n    signature    ";
    for (std::size_t i = 0; i < header.signature.size(); ++i) {
      if (i > 0) out_ += ' ';
      out_ += kHex[header.signature[i] >> 4];
      out_ += kHex[header.signature[i] & 0xF];
    }
    out_ += '\n';
    HeaderField("version", header.version, true);
    HeaderField("format", header.format);
    HeaderField("endianness", header.endianness, false,
                header.endianness == 1 ? "little-endian" : header.endianness == 0 ? "big-endian" : nullptr);
    HeaderField("int", header.sizeOfInt);
    HeaderField("size_t", header.sizeOfSizeT);
    HeaderField("instruction", header.sizeOfInstruction);
    HeaderField("number", header.sizeOfNumber);
    HeaderField("integral", header.integral, false, header.integral == 0 ? "floating point" : nullptr);
    // Written only when the reader recorded a layout of its own. A little-endian layout with
    // 8-byte size_t and 8-byte int becomes "le64,int8"; the int and number sizes appear only when
    // they are 8 and 4.
    if (header.readLayout) {
      const chunk::ChunkLayout& layout = *header.readLayout;
      out_ += ".layout ";
      out_ += layout.bigEndian ? "be" : "le";
      out_ += layout.sizeTSize == 8 ? "64" : "32";
      if (layout.intSize == 8) out_ += ",int8";
      if (layout.numberSize == 4) out_ += ",number4";
      out_ += "                 ; the layout the fields are in, not the one the header states\n";
    }
    const std::string_view trailing = header.trailingBytes;
    // The leftover bytes go out as rows of up to 32, so 40 bytes give a row of 32 and a row of 8.
    // With none, no .trailing line is written.
    for (std::size_t at = 0; at < trailing.size(); at += 32) {
      out_ += ".trailing";
      for (std::size_t i = at; i < trailing.size() && i < at + 32; ++i) {
        const auto byte = static_cast<unsigned char>(trailing[i]);
        out_ += ' ';
        out_ += kHex[byte >> 4];
        out_ += kHex[byte & 0xF];
      }
      out_ += '\n';
      Flush();
    }
  }

  // A renumbered chunk's numbering, so that the assembler writes the same numbers back.
  void WriteOpcodeMap() {
    // A stock numbering writes no .opmap lines at all. Otherwise there is one line for each field
    // number whose opcode has a row in the table; other numbers are passed over because they have
    // no mnemonic to print.
    if (map_.IsStock()) return;
    for (std::uint32_t field = 0; field <= kMaxOp; ++field) {
      const std::uint32_t opcode = map_.OpcodeOf(field);
      if (!instructions::HasOpcodeRow(opcode)) continue;
      out_ += ".opmap ";
      AppendDecimal(out_, field);
      out_ += ' ';
      out_ += instructions::OpcodeMnemonic(opcode);
      out_ += '\n';
    }
  }

  void Indent(unsigned depth) { out_.append(4 * depth, ' '); }

  // A head field's name padded to its value's column; the value is a byte.
  void HeadField(unsigned depth, std::string_view name, std::uint8_t value) {
    Indent(depth + 1);
    char text[kSpaceRun + 32];  // the name, its padding, up to three digits and the newline
    std::memcpy(text, name.data(), name.size());
    // The name may be at most 13 characters, or the unsigned subtraction would wrap to a huge
    // count. The longest one passed in, ".parameters", has 11 and gets 2 spaces.
    char* out = PutSpaceRun(text + name.size(), 13 - name.size());
    // Leading zeros are left out by testing the value, not the digit: 205 writes '2', then 205 /
    // 10 % 10 = 0, then '5', while 7 writes one digit.
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    *out++ = '\n';
    out_.append(text, static_cast<std::size_t>(out - text));
  }

  // Whether every operand of the word stays inside its field's array; a word that does not is
  // written as a number.
  static bool Checks(const FunctionProto& proto, std::uint32_t pc, std::uint32_t word, const OperandShape& shape) {
    for (std::uint8_t i = 0; i < shape.count; ++i) {
      if (!OperandFits(proto, pc, word, shape.operands[i])) return false;
    }
    return true;
  }

  // Writes straight to `out` with no end to check against, so the caller must have left room for
  // the sign and digits. Returns the position after the last one.
  static char* PutDecimal(char* out, std::int64_t value) {
    if (value < 0) {
      *out++ = '-';
      value = -value;
    }
    // Registers, constants and most line numbers are short.
    if (value < 10) {
      *out++ = static_cast<char>('0' + value);
      return out;
    }
    if (value < 100) {
      *out++ = static_cast<char>('0' + value / 10);
      *out++ = static_cast<char>('0' + value % 10);
      return out;
    }
    char digits[24];
    char* end = digits + sizeof digits;
    const char* start = DigitsBefore(end, static_cast<std::uint64_t>(value));
    const auto length = static_cast<std::size_t>(end - start);
    std::memcpy(out, start, length);
    return out + length;
  }

  // Pad's rule for a raw buffer: at least one space, even past the column. PutSpaceRun's surplus
  // stores apply here too, so `out` needs that slack behind it.
  static char* PutSpaces(char* out, char* lineStart, std::size_t column) {
    const auto length = static_cast<std::size_t>(out - lineStart);
    return PutSpaceRun(out, length < column ? column - length : 1);
  }

  // Writes the spelling that OperandValue in instruction_text.cpp reads back. An RK field of 257
  // is constant k1, since constants start at 256. A jump at pc 3 with offset 2 is L7: the offset
  // counts from the next instruction, index 4, so it lands on index 6, which is row 7.
  static char* PutOperand(char* out, std::uint32_t pc, std::uint32_t word, const Operand& operand) {
    const std::int32_t value = FieldValue(word, operand.field);
    switch (operand.kind) {
      case OperandKind::RK:
        if (value >= instructions::kConstantOperandBase) {
          *out++ = 'k';
          return PutDecimal(out, value - instructions::kConstantOperandBase);
        }
        break;
      case OperandKind::Constant:
        *out++ = 'k';
        break;
      case OperandKind::Jump:
        *out++ = 'L';
        return PutDecimal(out, static_cast<std::int64_t>(pc) + 2 + value);  // the target's row
      default:
        break;
    }
    return PutDecimal(out, value);
  }

  // Marks the label at `position` (from 0) when the code has one there: a row of the code, or
  // the end of it.
  void MarkLabel(std::int64_t position) {
    // Positions outside the code are dropped without complaint, since a local's range comes from
    // the chunk as it stands. The index equal to the instruction count is allowed, as targets_ has
    // one entry more than the code.
    if (position >= 0 && static_cast<std::uint64_t>(position) < targets_.size()) targets_[static_cast<std::size_t>(position)] = 1;
  }

  // A local's start or end: the label there, so that code inserted before it moves it along.
  void AppendPosition(std::uint32_t position) {
    // Labels count from 1, so position 0 is L1. With 10 instructions, position 10 is L11, the
    // label after the last row, while 11 has no label and is written as the bare number. It relies
    // on targets_ still belonging to this function.
    if (position < targets_.size()) {
      out_ += 'L';
      AppendDecimal(out_, static_cast<std::int64_t>(position) + 1);
    } else {
      AppendDecimal(out_, position);
    }
  }

  void WriteCode(const FunctionProto& proto, unsigned depth) {
    // Works in two passes. The first chooses each row's form and marks the labels, the second
    // writes. They can't be merged, because a backward jump or a local's range can put a label on
    // a row that would already have been written.
    const std::uint32_t count = proto.codeCount;
    forms_.assign(count, Form::Short);
    // A label can stand at each row and after the last: at every jump target, every row a
    // comment names and every local's start and end.
    targets_.assign(static_cast<std::size_t>(count) + 1, 0);
    for (std::uint32_t i = 0; i < proto.localCount; ++i) {
      MarkLabel(proto.locals[i].startPc);
      MarkLabel(proto.locals[i].endPc);
    }
    for (std::uint32_t pc = 0; pc < count; ++pc) {
      const std::uint32_t word = proto.code[pc];
      const std::uint32_t opcode = instructions::OpcodeOfWord(word, map_);
      if ((kRowComments >> opcode) & 1) {
        // Rows count from 1 and targets_ from 0, hence the minus one. This comes before the form
        // is chosen, so a row that ends up as .word still gets a label for the row its comment
        // names.
        if (const auto row = instructions::CommentTargetRow(instructions::DecodeInstruction(word, map_), pc)) MarkLabel(*row - 1);
      }
      // Without a row in the opcode table there is no mnemonic or shape to write, so the word goes
      // out as a number.
      if (!instructions::HasOpcodeRow(opcode)) {
        forms_[pc] = Form::Word;
        continue;
      }
      const bool fits = FitsShortShape(word, opcode);
      const OperandShape& shape = fits ? ShortShape(opcode) : FullShape(opcode);
      if (!Checks(proto, pc, word, shape)) {
        forms_[pc] = Form::Word;
        continue;
      }
      forms_[pc] = fits ? Form::Short : Form::Full;
      for (std::uint8_t i = 0; i < shape.count; ++i) {
        if (shape.operands[i].kind == OperandKind::Jump) {
          // Uses the same arithmetic as PutOperand: pc 3 with offset 2 marks index 6, whose label
          // is L7. There is no range test here; the step relies on Checks having already turned
          // away a word whose jump leaves the code.
          targets_[pc + 1 + FieldValue(word, shape.operands[i].field)] = 1;
        }
      }
      // The word after a SETLIST with C = 0 is the block number, data rather than code.
      if (opcode == instructions::kOpSetList && FieldValue(word, Field::C) == 0 && pc + 1 < count) {
        // Moving pc on keeps the loop from decoding the block number as an instruction, which
        // could mark labels that nothing refers to. A SETLIST in the last row has no following
        // word and is left alone.
        forms_[++pc] = Form::Word;
      }
    }
    // Line numbers stand in brackets beside the rows only when there is exactly one for each
    // instruction. Any other nonzero count is written by WriteFunction as .lineinfo rows.
    const bool lines = proto.lineInfoCount == count && count > 0;
    instructions::Annotator annotator(proto, chunk_.header, map_, instructions::RowStyle::Label);
    std::string comment;
    Indent(depth + 1);
    out_ += ".code\n";
    // Each line's fields are put together here, then the comment follows.
    const std::size_t indent = 4 * depth + 8;
    // The buffer holds a label line and the row after it: two indents, 200 bytes for the fields,
    // and two kSpaceRun lengths for PutSpaceRun's surplus. At depth 0 the indent is 8, giving 344
    // bytes. It grows with depth and is not shrunk again.
    if (line_.size() < 2 * indent + 200 + 2 * kSpaceRun) line_.assign(2 * indent + 200 + 2 * kSpaceRun, ' ');
    for (std::uint32_t pc = 0; pc < count; ++pc) {
      char* const start = line_.data();
      char* out = start;
      if (targets_[pc]) {
        out = PutSpaceRun(out, indent - 4);
        *out++ = 'L';
        out = PutDecimal(out, pc + 1);
        *out++ = ':';
        *out++ = '\n';
      }
      // Columns are measured from here, after the label line. Measured from `start`, a labelled
      // row would count its label as part of its width and lose its alignment.
      char* const rowStart = out;
      out = PutSpaceRun(out, indent);
      if (lines) {
        *out++ = '[';
        out = PutDecimal(out, proto.lineInfo[pc]);
        *out++ = ']';
        out = PutSpaces(out, rowStart, indent + 8);
      }
      const std::uint32_t word = proto.code[pc];
      const std::uint32_t opcode = instructions::OpcodeOfWord(word, map_);
      if (forms_[pc] == Form::Word) {
        std::memcpy(out, ".word     0x", 12);
        out += 12;
        // All eight digits are written, highest first, so leading zeros stay: 0x1E comes out as
        // 0x0000001E.
        for (int digit = 7; digit >= 0; --digit) *out++ = kHex[(word >> (4 * digit)) & 0xF];
      } else {
        const std::size_t length = kMnemonicLengths[opcode];
        std::memcpy(out, instructions::OpcodeMnemonic(opcode), length);
        out += length;
        out = PutSpaces(out, out - length, 10);
        const OperandShape& shape = forms_[pc] == Form::Short ? ShortShape(opcode) : FullShape(opcode);
        for (std::uint8_t i = 0; i < shape.count; ++i) {
          if (i > 0) {
            *out++ = ',';
            *out++ = ' ';
          }
          out = PutOperand(out, pc, word, shape.operands[i]);
        }
      }
      // Asked for each row in order, .word rows included. The text passes through AppendComment
      // because it can carry bytes from the chunk's strings, which must not break the line.
      if (annotator.Annotate(instructions::DecodeInstruction(word, map_), pc, comment)) {
        out = PutSpaces(out, rowStart, indent + 36);
        out_.append(start, static_cast<std::size_t>(out - start));
        AppendComment(comment);
        out_ += '\n';
      } else {
        *out++ = '\n';
        out_.append(start, static_cast<std::size_t>(out - start));
      }
      Flush();
    }
    // The label after the last row has no instruction to stand before. It is needed when, for
    // example, a local's range ends at the instruction count; for 10 instructions it is "L11:".
    if (targets_[count]) {
      out_.append(indent - 4, ' ');
      out_ += 'L';
      AppendDecimal(out_, static_cast<std::int64_t>(count) + 1);
      out_ += ":\n";
    }
  }

  // The labels of a function's children, as the tree shows them.
  std::vector<chunk::ByteString> ChildLabels(const FunctionProto& proto) const {
    // Data flow naming works on the whole parent at once and returns the labels together. The line
    // heuristic composes one label per child, and with any other naming each child gets an empty
    // label.
    if (options_.naming == analysis::Naming::DataFlow) return analysis::NameChildren(proto, options_.codePage, map_);
    std::vector<chunk::ByteString> labels;
    for (std::uint32_t i = 0; i < proto.children.size(); ++i) {
      labels.push_back(options_.naming == analysis::Naming::LineHeuristic ? chunk::ComposeFunctionLabel(proto, i, options_.codePage)
                                                                          : chunk::ByteString());
    }
    return labels;
  }

  void WriteFunction(const FunctionProto& proto, unsigned depth, std::string_view label) {
    // The number is taken before the children are visited, so functions are numbered in the order
    // they appear: the root is 0, its first child 1, and that child's own children come before the
    // root's second child.
    const std::size_t index = next_++;
    Indent(depth);
    out_ += ".function";
    out_.append(22, ' ');
    out_ += "; function ";
    AppendDecimal(out_, static_cast<std::int64_t>(index));
    out_ += ": ";
    if (index == 0) {
      out_ += options_.rootLabel;
    } else {
      AppendShown(label);
    }
    out_ += '\n';
    Indent(depth + 1);
    out_ += ".source      ";
    codec_.AppendStored(out_, proto.Text(proto.sourceName));
    out_ += '\n';
    Indent(depth + 1);
    out_ += ".lines       ";
    AppendDecimal(out_, proto.lineDefined);
    out_ += ' ';
    AppendDecimal(out_, proto.lastLineDefined);
    out_ += '\n';
    HeadField(depth, ".upvalues", proto.upvalueCount);
    HeadField(depth, ".parameters", proto.parameterCount);
    HeadField(depth, ".vararg", proto.is_vararg);
    HeadField(depth, ".stack", proto.maxStackSize);
    if (proto.constantCount > 0) {
      Indent(depth + 1);
      out_ += ".constants\n";
    }
    for (std::uint32_t k = 0; k < proto.constantCount; ++k) {
      const std::size_t start = out_.size();
      Indent(depth + 2);
      out_ += 'k';
      AppendDecimal(out_, k);
      Pad(out_, start, 4 * depth + 16);
      switch (const std::uint8_t tag = proto.constantTags[k]) {
        case chunk::kTagNil:
          out_ += "nil";
          break;
        case chunk::kTagBoolean: {
          const std::uint8_t value = proto.ConstantBool(k);
          out_ += "boolean ";
          // Only 0 and 1 have words. Another byte, such as 2, is written as "boolean 2", so the
          // stored value isn't lost.
          if (value <= 1) {
            out_ += value == 1 ? "true" : "false";
          } else {
            AppendDecimal(out_, value);
          }
          break;
        }
        case chunk::kTagNumber:
          out_ += "number ";
          AppendNumber(out_, proto.ConstantNumber(k), chunk_.header);
          break;
        case chunk::kTagString:
          out_ += "string ";
          codec_.AppendStored(out_, proto.ConstantText(k));
          break;
        default:
          // An unknown tag has no value this code could write, so the tag's number stands alone.
          out_ += "tag ";
          AppendDecimal(out_, tag);
      }
      out_ += '\n';
      Flush();
    }
    WriteCode(proto, depth);
    // Reached when the line numbers don't match the instructions one to one, so they can't stand
    // beside the rows. They are listed 16 to a line instead.
    if (proto.lineInfoCount != proto.codeCount && proto.lineInfoCount > 0) {
      for (std::uint32_t at = 0; at < proto.lineInfoCount; at += 16) {
        Indent(depth + 1);
        out_ += ".lineinfo";
        for (std::uint32_t i = at; i < proto.lineInfoCount && i < at + 16; ++i) {
          out_ += ' ';
          AppendDecimal(out_, proto.lineInfo[i]);
        }
        out_ += '\n';
        Flush();
      }
    }
    if (proto.localCount > 0) {
      Indent(depth + 1);
      out_ += ".locals\n";
    }
    // The locals must be written before the children. Each child's WriteCode refills targets_,
    // which AppendPosition consults for this function's code size.
    for (std::uint32_t i = 0; i < proto.localCount; ++i) {
      Indent(depth + 2);
      codec_.AppendStored(out_, proto.LocalName(i));
      out_ += ' ';
      AppendPosition(proto.locals[i].startPc);
      out_ += ' ';
      AppendPosition(proto.locals[i].endPc);
      out_ += '\n';
      Flush();
    }
    if (proto.upvalueNameCount > 0) {
      Indent(depth + 1);
      out_ += ".upvalue_names\n";
    }
    for (std::uint32_t i = 0; i < proto.upvalueNameCount; ++i) {
      Indent(depth + 2);
      codec_.AppendStored(out_, proto.UpvalueName(i));
      out_ += '\n';
    }
    if (!proto.children.empty()) {
      const std::vector<chunk::ByteString> labels = ChildLabels(proto);
      for (std::uint32_t i = 0; i < proto.children.size(); ++i) {
        // The labels may be fewer than the children; a child without one is still written, with an
        // empty label.
        WriteFunction(proto.children[i], depth + 1, i < labels.size() ? std::string_view(labels[i]) : std::string_view());
      }
    }
    Indent(depth);
    out_ += ".end\n";
    Flush();
  }

  const chunk::Chunk& chunk_;
  const DisassembleOptions& options_;
  // Initialised from options_, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const instructions::OpcodeMap& map_ = options_.opcodeMap;
  const std::function<bool(std::string_view)>& sink_;
  StringCodec codec_;
  std::string line_;  // one instruction's fields are put together here
  std::size_t next_ = 0;
  std::string out_;
  bool ok_ = true;
  // forms_ and targets_ are shared by all functions and refilled by each WriteCode call, which
  // reuses their storage. Their contents describe the function whose code was written last.
  std::vector<Form> forms_;
  std::vector<std::uint8_t> targets_;
};

}  // namespace

// Returns false when the sink refused a piece. The view handed to the sink points into a buffer
// that is cleared right after the call, so a sink that needs the text later must copy it.
bool Disassemble(const chunk::Chunk& chunk, const DisassembleOptions& options,
                 const std::function<bool(std::string_view)>& sink) {
  return Disassembler(chunk, options, sink).Run();
}

std::string DisassembleToString(const chunk::Chunk& chunk, const DisassembleOptions& options) {
  std::string text;
  // This sink accepts each piece, so the result of Disassemble can't be false and is not looked
  // at.
  Disassemble(chunk, options, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace veskor::textform
