// The syntax tree's arrays.
#include "decompile/ast.h"

namespace veskor::decompile {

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
