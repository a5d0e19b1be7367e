// The syntax tree's arrays.
#include "decompile/ast.h"

#include <algorithm>

namespace veskor::decompile {

void Ast::Recount(ExprId id) {
  // The parser's levels: a left operand and a prefix's object cost none, what it reads again
  // with expr() or subexpr() (a right operand, an argument, a key, an operand of `..`) one.
  Expr& expr = exprs_[id];
  if (!HasOperands(expr.kind)) return;
  std::uint32_t deepest = 1, nest = 1;
  const auto take = [&](std::uint32_t child, std::uint32_t cost) {
    if (child >= exprs_.size() || child == id) return;
    deepest = std::max(deepest, exprs_[child].depth + cost);
    nest = std::max(nest, exprs_[child].nest + 1);
  };
  switch (expr.kind) {
    case ExprKind::Unary: case ExprKind::Paren: take(expr.a, 1); break;
    case ExprKind::Index: case ExprKind::Binary: case ExprKind::And: case ExprKind::Or: case ExprKind::Compare:
      take(expr.a, 0);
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
