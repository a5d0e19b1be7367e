// The syntax tree of one function's body as the decompiler rebuilds it: expressions and
// statements in flat arrays, reached by 32-bit ids, with their lists in one side array. The
// printer writes it back as Lua in the grammar's order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace veskor::decompile {

using ExprId = std::uint32_t;
using StmtId = std::uint32_t;
using BlockId = std::uint32_t;
using LocalId = std::uint32_t;
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

enum class ExprKind : std::uint8_t {
  Nil, True, False, Vararg,
  Constant,  // a: constant index (a number or a string)
  Local,     // a: local id
  Upvalue,   // a: upvalue index
  Global,    // a: constant index of the name
  Index,     // a: object, b: key
  Call,      // a: function, list: arguments
  Method,    // a: object, b: constant index of the name, list: arguments
  Binary,    // op: the arithmetic opcode, a, b
  Unary,     // op: UNM, NOT or LEN, a
  Concat,    // list: the operands
  And, Or,   // a, b
  Compare,   // op: a CompareOp, a, b
  Function,  // a: child index, b: pc of its CLOSURE, list: captures (see Capture)
  Table,     // list: items, each (key or kNone, value) as two entries
  Paren,     // a: a call or ... cut to one value
  NaN,       // a constant no literal compiles to (a: constant index)
};

enum class CompareOp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

struct Expr {
  ExprKind kind = ExprKind::Nil;
  std::uint8_t op = 0;
  std::uint16_t flags = 0;
  std::uint32_t a = kNone, b = kNone;
  std::uint32_t first = 0, count = 0;  // a range of the side array
  std::uint32_t depth = 1;             // nesting, counted by Ast::Add
  std::uint32_t nest = 1;              // nesting of every operand, which the printer recurses into
};

// A capture of a child function: from the parent's local (a local id) or upvalue, or of the
// local the function itself is stored in (`local function f` that calls f).
inline constexpr std::uint32_t kCaptureUpvalueBit = 0x80000000u;
inline constexpr std::uint32_t kCaptureSelf = 0x7FFFFFFFu;
// Expr flags of a Function: it captures its own local.
inline constexpr std::uint16_t kFunctionSelf = 1;
// Expr flags of a Call, Method or Vararg cut to one value (CALL C=2, VARARG B=2): where the
// list would take all its values it is written in parentheses.
inline constexpr std::uint16_t kOneValue = 2;
// The count of a Method still waiting for its arguments (SELF before its CALL).
inline constexpr std::uint32_t kMethodPending = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMethodPendingCount = kMethodPending;

enum class StmtKind : std::uint8_t {
  Local,       // a: first local id, b: name count; list: values
  Assign,      // list: targets then values; b: target count
  CallStmt,    // a: the call
  Return,      // list: values
  Break,
  If,          // a: condition, b: then block, c: else block or kNone
  While,       // a: condition or kNone for true, b: body
  Repeat,      // a: body, b: condition
  NumericFor,  // a: the variable's local id, b: body; list: start, limit and step (or 2)
  GenericFor,  // a: first variable's local id, c: variable count, b: body; list: values
  Do,          // b: block
  LocalFunction,  // a: local id, b: the function
  Failed,      // the body that could not be rebuilt (see FunctionAst::failure)
};

struct Stmt {
  StmtKind kind = StmtKind::CallStmt;
  std::uint8_t flags = 0;
  std::uint32_t a = kNone, b = kNone, c = kNone;
  std::uint32_t first = 0, count = 0;
  std::uint32_t pc = kNone;     // the first instruction of the statement, for its line
  std::uint32_t endPc = kNone;  // where its last instruction is (the `end` of a block statement)
};

struct Block {
  std::uint32_t first = 0, count = 0;  // statement ids in the side array
};

class Ast {
 public:
  ExprId Add(const Expr& expr) {
    exprs_.push_back(expr);
    const auto id = static_cast<ExprId>(exprs_.size() - 1);
    if (HasOperands(expr.kind)) Recount(id);
    return id;
  }
  // Whether `left`, the left operand of `expr`, goes on the same chain of operators of one
  // priority (`a + b - c`), written without parentheses and without a level of its own.
  static bool ContinuesChain(const Expr& expr, const Expr& left);
  static bool HasOperands(ExprKind kind) {
    switch (kind) {
      case ExprKind::Index: case ExprKind::Call: case ExprKind::Method: case ExprKind::Binary:
      case ExprKind::Unary: case ExprKind::And: case ExprKind::Or: case ExprKind::Compare:
      case ExprKind::Paren: case ExprKind::Concat: case ExprKind::Table:
        return true;
      default:
        return false;
    }
  }
  ExprId Leaf(ExprKind kind, std::uint32_t a = kNone) {
    Expr expr;
    expr.kind = kind;
    expr.a = a;
    return Add(expr);
  }
  StmtId AddStmt(const Stmt& stmt) {
    stmts_.push_back(stmt);
    return static_cast<StmtId>(stmts_.size() - 1);
  }
  BlockId AddBlock(std::span<const StmtId> statements);
  // Appends ids to the side array; returns where they start.
  std::uint32_t AddList(std::span<const std::uint32_t> ids);

  const Expr& expr(ExprId id) const { return exprs_[id]; }
  Expr& expr(ExprId id) { return exprs_[id]; }
  const Stmt& stmt(StmtId id) const { return stmts_[id]; }
  Stmt& stmt(StmtId id) { return stmts_[id]; }
  const Block& block(BlockId id) const { return blocks_[id]; }
  // A range past the side array (a call whose arguments never came, in hand-made code) is cut to it.
  std::span<const std::uint32_t> List(std::uint32_t first, std::uint32_t count) const {
    if (first >= lists_.size()) return {};
    return {lists_.data() + first, std::min<std::size_t>(count, lists_.size() - first)};
  }
  std::span<const std::uint32_t> List(const Expr& expr) const { return List(expr.first, expr.count); }
  std::span<const std::uint32_t> List(const Stmt& stmt) const { return List(stmt.first, stmt.count); }
  std::span<const StmtId> Statements(BlockId id) const { return List(blocks_[id].first, blocks_[id].count); }

  // What has been added so far, to drop everything added after it.
  struct Mark {
    std::size_t exprs, stmts, blocks, lists;
  };
  Mark Position() const { return {exprs_.size(), stmts_.size(), blocks_.size(), lists_.size()}; }
  void Truncate(const Mark& mark);
  // The nesting of an expression whose list was set after it was added (a table's items).
  void Recount(ExprId id);
  std::size_t Size() const { return exprs_.size() + stmts_.size(); }

 private:
  std::vector<Expr> exprs_;
  std::vector<Stmt> stmts_;
  std::vector<Block> blocks_;
  std::vector<std::uint32_t> lists_;
};

}  // namespace veskor::decompile
