// The syntax tree's arrays.
#include "decompile/ast.h"

#include <algorithm>

#include "instructions/opcodes.h"

namespace veskor::decompile {

namespace {

// Operators of one priority, left-associative: a chain of them the printer writes in a loop.
int ChainClass(std::uint8_t op) {
  switch (op) {
    case instructions::kOpAdd: case instructions::kOpSub: return 1;
    case instructions::kOpMul: case instructions::kOpDiv: case instructions::kOpMod: return 2;
    default: return 0;
  }
}

}  // namespace

bool Ast::ContinuesChain(const Expr& expr, const Expr& left) {
  return expr.kind == ExprKind::Binary && left.kind == ExprKind::Binary && ChainClass(expr.op) != 0 && ChainClass(expr.op) == ChainClass(left.op);
}

void Ast::Recount(ExprId id) {
  // The parser's levels: a left operand and a prefix's object cost none, what it reads again
  // with expr() or subexpr() (a right operand, an argument, a key, an operand of `..`) one.
  Expr& expr = exprs_[id];
  if (!HasOperands(expr.kind)) return;
  std::uint32_t deepest = 1, nest = 1;
  const auto take = [&](std::uint32_t child, std::uint32_t cost, std::uint32_t nestCost = 1) {
    if (child >= exprs_.size() || child == id) return;
    deepest = std::max(deepest, exprs_[child].depth + cost);
    nest = std::max(nest, exprs_[child].nest + nestCost);
  };
  switch (expr.kind) {
    case ExprKind::Unary: case ExprKind::Paren: take(expr.a, 1); break;
    case ExprKind::Index: case ExprKind::Binary: case ExprKind::And: case ExprKind::Or: case ExprKind::Compare:
      take(expr.a, 0, expr.a < exprs_.size() && ContinuesChain(expr, exprs_[expr.a]) ? 0 : 1);
      take(expr.b, 1);
      break;
    default: break;
  }
  if (expr.kind == ExprKind::Call || expr.kind == ExprKind::Method) take(expr.a, 0);
  if ((expr.kind == ExprKind::Call || expr.kind == ExprKind::Method || expr.kind == ExprKind::Concat || expr.kind == ExprKind::Table) &&
      expr.count != kMethodPendingCount && expr.first + static_cast<std::uint64_t>(expr.count) <= lists_.size()) {
    for (std::uint32_t i = 0; i < expr.count; ++i) take(lists_[expr.first + i], expr.kind == ExprKind::Concat ? i : 1);
  }
  expr.depth = deepest;
  expr.nest = nest;
}

BlockId Ast::AddBlock(std::span<const StmtId> statements) {
  Block block;
  block.first = AddList(statements);
  block.count = static_cast<std::uint32_t>(statements.size());
  blocks_.push_back(block);
  return static_cast<BlockId>(blocks_.size() - 1);
}

std::uint32_t Ast::AddList(std::span<const std::uint32_t> ids) {
  const auto first = static_cast<std::uint32_t>(lists_.size());
  lists_.insert(lists_.end(), ids.begin(), ids.end());
  return first;
}

void Ast::Truncate(const Mark& mark) {
  exprs_.resize(mark.exprs);
  stmts_.resize(mark.stmts);
  blocks_.resize(mark.blocks);
  lists_.resize(mark.lists);
}

}  // namespace veskor::decompile
