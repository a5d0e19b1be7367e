// What opcode inference reads of a set of chunks: every function's counts, its constants' kinds
// and values, and every instruction word with its place. Shared by the compiler's rules, the
// statistics and the program that counts the statistics on real code.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "chunk/model.h"
#include "instructions/opcodes.h"

namespace veskor::analysis::opmap {

using instructions::kMaxOp;
using instructions::kOpcodeCount;
inline constexpr std::uint32_t kFieldCount = kMaxOp + 1;

// An assignment: the opcode of every field value, kNoOpcode for those without one.
using FieldOpcodes = std::array<std::uint8_t, kFieldCount>;
inline constexpr std::uint8_t kNoOpcode = 0xFF;

enum class ConstantKind : std::uint8_t { Nil, Boolean, Number, String, Other };

// Number constants by what their value suggests about the code that uses them.
enum class NumberClass : std::uint8_t {
  Zero, One, Two, Half, SmallInteger, PowerOfTen, PowerOfTwo, OtherInteger, Negative, Fraction,
};
inline constexpr std::uint32_t kNumberClassCount = 10;

// String constants by whether they could name a global.
enum class StringClass : std::uint8_t { StandardName, Identifier, Text };

// Names of functions by what their arguments usually are: numbers to round, numbers, text,
// tables, conditions; anything else.
enum class CalleeClass : std::uint8_t { Other, Rounding, Mathematics, Text, Table, Assertion };
inline constexpr std::uint32_t kCalleeClassCount = 6;

// What a name says its value is: a truth (`visible`, `is_open`, `hasKey`), a quantity (`width`,
// `max_speed`, `huge`, `floor`), or neither.
enum class ValueName : std::uint8_t { Other, Truth, Quantity };
inline constexpr std::uint32_t kValueNameCount = 3;
ValueName ValueNameOf(std::string_view name);

// Names a function is stored under that say which operator it computes: a metamethod (`__add`)
// or a function of that name (`add`); kNoOperatorName for any other name or none.
enum OperatorName : std::uint8_t {
  kNoOperatorName, kNameAdd, kNameSub, kNameMul, kNameDiv, kNameMod, kNamePow, kNameUnm, kNameLen,
  kNameEq, kNameLt, kNameLe, kNameConcat, kNameNot,
};
inline constexpr std::uint32_t kOperatorNameCount = 14;

struct ConstantInfo {
  ConstantKind kind = ConstantKind::Other;
  std::uint8_t detail = 0;  // a NumberClass for a number, a StringClass for a string
  std::uint8_t callee = 0;  // for a string, the CalleeClass of a function of that name
  std::uint8_t operatorName = 0;  // for a string, its OperatorName
  std::uint8_t valueName = 0;     // for a string, the ValueName of a field, variable or function so named
  bool known = false;  // a number whose value could be read
  double value = 0;    // its value
};

struct FunctionView {
  const std::uint32_t* code = nullptr;
  std::uint32_t count = 0;
  std::uint32_t firstSite = 0;      // index of code[0] among all instructions
  std::uint32_t firstConstant = 0;  // into CodeView::constants
  std::uint32_t constantCount = 0;
  std::uint32_t firstChild = 0;     // into CodeView::childUpvalues
  std::uint32_t childCount = 0;
  std::uint8_t maxStack = 0;
  std::uint8_t upvalues = 0;
  bool vararg = false;
  bool main = false;
  std::uint32_t chunk = 0;  // which of the chunks it is in
  std::uint32_t parent = 0;      // the function it is a child of (itself for a main function)
  std::uint32_t childIndex = 0;  // which child of it
  std::uint8_t nameClass = 0;    // an OperatorName: what the name it is stored under says
};


struct CodeView {
  std::vector<FunctionView> functions;
  std::vector<ConstantInfo> constants;
  std::vector<std::uint8_t> childUpvalues;  // each child's upvalue count, function by function
  std::vector<std::uint32_t> functionOf;    // by instruction
  std::vector<std::uint32_t> words;         // by instruction: its word, as its function's code holds it
  // The instructions whose opcode field holds each value, in order.
  std::array<std::vector<std::uint32_t>, kFieldCount> sitesOf;
  std::uint32_t lastField = kFieldCount;  // the field of the functions' last instructions, if they agree
  // (function, field, A) of every instruction with C = 511, sorted: a SETLIST with C = 0 (its
  // block number in the next word) follows 511 blocks of the same table.
  std::vector<std::uint64_t> lastBlocks;
  // By instruction, the opcodes the rules that look at the word alone let it stand for
  // (OpcodesFittingAlone), opcode n as bit n: worked out once, asked many times.
  std::vector<std::uint64_t> fitsAlone;

  std::uint32_t SiteCount() const { return static_cast<std::uint32_t>(functionOf.size()); }
  const FunctionView& FunctionOf(std::uint32_t site) const { return functions[functionOf[site]]; }
  std::uint32_t Pc(std::uint32_t site) const { return site - FunctionOf(site).firstSite; }
  std::uint32_t Word(std::uint32_t site) const { return words[site]; }
  // The constant k of the site's function, or none (kind Other) when it has no such constant.
  ConstantInfo Constant(const FunctionView& function, std::uint32_t k) const {
    return k < function.constantCount ? constants[function.firstConstant + k] : ConstantInfo{};
  }
  bool HasConstant(const FunctionView& function, std::uint32_t k) const { return k < function.constantCount; }
  std::uint8_t ChildUpvalues(const FunctionView& function, std::uint32_t child) const {
    return childUpvalues[function.firstChild + child];
  }
  static std::uint64_t BlockKey(std::uint32_t function, std::uint32_t field, std::uint32_t a) {
    return (static_cast<std::uint64_t>(function) << 14) | (field << 8) | a;
  }
  bool FollowsLastBlock(std::uint32_t site) const;
  bool FitsAloneAt(std::uint32_t site, std::uint32_t opcode) const { return ((fitsAlone[site] >> opcode) & 1) != 0; }
};

// The view of the chunks' code; each function's nameClass is read from the word after the CLOSURE
// that makes it, where the field CLOSURE must be is plain from the code.
CodeView MakeCodeView(std::span<const chunk::Chunk* const> chunks);

// The fields of a word.
constexpr std::uint32_t FieldOf(std::uint32_t word) { return word & kMaxOp; }
constexpr std::uint32_t ArgA(std::uint32_t word) { return (word >> instructions::kPosA) & instructions::kMaxA; }
constexpr std::uint32_t ArgB(std::uint32_t word) { return word >> instructions::kPosB; }
constexpr std::uint32_t ArgC(std::uint32_t word) { return (word >> instructions::kPosC) & instructions::kMaxC; }
constexpr std::uint32_t ArgBx(std::uint32_t word) { return word >> instructions::kPosBx; }
constexpr std::int32_t ArgSBx(std::uint32_t word) {
  return static_cast<std::int32_t>(word >> instructions::kPosBx) - instructions::kBiasSBx;
}
constexpr bool IsConstantOperand(std::uint32_t value) { return value >= instructions::kConstantOperandBase; }
// ADD, SUB, MUL, DIV, MOD and POW: the same operands, the same rules.
constexpr bool IsArithmetic(std::uint32_t opcode) { return opcode >= instructions::kOpAdd && opcode <= instructions::kOpPow; }

}  // namespace veskor::analysis::opmap
