// Writing statements: each kind as the grammar has it.
#include "decompile/literals.h"
#include "decompile/printer.h"

namespace veskor::decompile {

using namespace instructions;

namespace {

// Whether the statement's text starts with "(": after another statement it would read as a
// call of that one's last expression, so a ";" goes between them.
bool StartsWithParen(const Ast& ast, const Stmt& stmt, bool (*isName)(ExprKind)) {
  // Follows the leftmost expression down to what the text begins with. For `("x"):rep(3)` the walk
  // goes from the Method to its receiver, a Constant; that is no name, so the answer is true. For
  // `a.b()` it ends at the name a, and the answer is false.
  ExprId first = kNone;
  if (stmt.kind == StmtKind::CallStmt) first = stmt.a;
  if (stmt.kind == StmtKind::Assign && stmt.count > 0) first = ast.List(stmt)[0];
  while (first != kNone) {
    const Expr& expr = ast.expr(first);
    if (expr.kind == ExprKind::Paren) return true;
    if (expr.kind == ExprKind::Index || expr.kind == ExprKind::Call || expr.kind == ExprKind::Method) {
      first = expr.a;
      continue;
    }
    return !isName(expr.kind);
  }
  return false;
}

bool IsNameKind(ExprKind kind) { return kind == ExprKind::Local || kind == ExprKind::Upvalue || kind == ExprKind::Global; }

}  // namespace

void Printer::WriteStatementInBlock(StmtId id, bool afterAnother) {
  const Ast& ast = frames_.back()->ast->ast;
  // Written before WriteStatement starts the new line, so the ";" closes the previous statement.
  // The first statement of a block gets none, as Lua 5.1 has no empty statement.
  if (afterAnother && StartsWithParen(ast, ast.stmt(id), IsNameKind)) Word(";");
  WriteStatement(id, false);
}

void Printer::WriteBlock(BlockId block, std::uint32_t endPc) {
  static_cast<void>(endPc);
  const Ast& ast = frames_.back()->ast->ast;
  const auto statements = ast.Statements(block);
  ++blockDepth_;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    WriteStatementInBlock(statements[i], i > 0);
    // Only the main function's text may leave early; a nested function's text is checked as a
    // whole first.
    if (functionDepth_ == 0) Flush();
  }
  --blockDepth_;
}

void Printer::WriteBody(BlockId block, std::uint32_t endPc, std::uint32_t closePc, const char* closer) {
  ++indent_;
  WriteBlock(block, endPc);
  --indent_;
  // The indent is already back, so the closing word lines up with the statement that opened the
  // block.
  StartLine(closePc, true);
  Word(closer);
}

bool Printer::IsFunctionPath(ExprId target) const {
  const Expr& expr = frames_.back()->ast->ast.expr(target);
  if (IsNameKind(expr.kind)) return true;
  // The grammar allows only names joined by dots after `function`, so `a.b.c` passes, while a call
  // or a computed key anywhere in the path fails the whole target.
  return expr.kind == ExprKind::Index && IsFieldName(expr.b) && IsFunctionPath(expr.a);
}

void Printer::WriteLocal(const Stmt& stmt) {
  Frame& frame = *frames_.back();
  const Ast& ast = frame.ast->ast;
  const auto values = ast.List(stmt);
  // `local function f` has f in scope inside its own body and `local f = function` does not, so
  // the flag picks the form: swapping them would change what the body's f refers to.
  if (stmt.b == 1 && values.size() == 1 && ast.expr(values[0]).kind == ExprKind::Function &&
      (ast.expr(values[0]).flags & kFunctionSelf) != 0) {
    // A copy, because LocalName returns a reference and the name is needed while the whole nested
    // function is written.
    std::string name = LocalName(stmt.a);
    Word("local ");
    WriteFunctionExpr(ast.expr(values[0]), &name, false, name);
    return;
  }
  Word("local ");
  for (std::uint32_t i = 0; i < stmt.b; ++i) {
    if (i > 0) Word(", ");
    Word(LocalName(stmt.a + i));
  }
  // Nils the names take are not written (the compiler loads them alike); extra values are.
  std::size_t count = values.size();
  while (count > 0 && count <= stmt.b && ast.expr(values[count - 1]).kind == ExprKind::Nil) --count;
  // With two names and two nils the count falls to 0, which leaves a bare `local a, b`.
  if (count == 0) return;
  Word(" = ");
  WriteExpressionList(values.first(count), false);
}

void Printer::WriteAssign(const Stmt& stmt) {
  const Frame& frame = *frames_.back();
  const Ast& ast = frame.ast->ast;
  const auto list = ast.List(stmt);
  // The list holds the targets first, then the values: `a, b = c, d` is stored as a, b, c, d with
  // stmt.b 2.
  const auto targets = list.first(stmt.b);
  const auto values = list.subspan(stmt.b);
  if (targets.size() == 1 && values.size() == 1 && ast.expr(values[0]).kind == ExprKind::Function &&
      (ast.expr(values[0]).flags & kFunctionSelf) == 0 && IsFunctionPath(targets[0])) {
    // function a.b.c(...), or a.b:c(...) where the function's first parameter is self.
    const Expr& function = ast.expr(values[0]);
    const chunk::FunctionProto& child = frame.proto->children[function.a];
    const Expr& target = ast.expr(targets[0]);
    // The colon form declares self implicitly, so it is used only when the chunk names the first
    // parameter self. Without local names the function keeps the dotted path and an explicit
    // parameter.
    bool method = target.kind == ExprKind::Index && child.parameterCount > 0 && child.localCount > 0 &&
                  WithoutTerminator(child.LocalName(0)) == "self" && child.locals[0].startPc == 0;
    // The path is written into a scratch piece: the `function` keyword goes first, on its line.
    std::string saved;
    saved.swap(out_);
    const bool savedStart = lineStart_;
    lineStart_ = false;
    if (method) {
      WriteExpr(target.a);
      Word(":");
      WriteKeyAsField(target.b);
    } else {
      WriteExpr(targets[0]);
    }
    std::string path;
    // Two swaps: the scratch text moves to path, then the output written before it comes back.
    // lineStart_ is restored with it, since it describes the end of that output.
    path.swap(out_);
    out_.swap(saved);
    lineStart_ = savedStart;
    WriteFunctionExpr(function, nullptr, method, path);
    return;
  }
  WriteExpressionList(targets, false);
  Word(" = ");
  WriteExpressionList(values, false);
}

void Printer::WriteIf(const Stmt& first) {
  const Ast& ast = frames_.back()->ast->ast;
  // An elseif chain is walked in this loop, not by recursion, so its length adds no call depth and
  // all its branches share one `end`.
  const Stmt* stmt = &first;
  Word("if ");
  for (;;) {
    WriteExpr(stmt->a);
    Word(" then");
    ++indent_;
    WriteBlock(stmt->b, stmt->endPc);
    --indent_;
    if (stmt->c == kNone) break;
    const auto elseStatements = ast.Statements(stmt->c);
    // Only an else block holding a single If can become `elseif`; with another statement beside
    // it, that statement would have no place.
    if (elseStatements.size() == 1 && ast.stmt(elseStatements[0]).kind == StmtKind::If) {
      stmt = &ast.stmt(elseStatements[0]);
      StartLine(stmt->pc, true);
      Word("elseif ");
      continue;
    }
    // An empty else block has no first instruction to take its line from, so the end of the If
    // stands in.
    StartLine(elseStatements.empty() ? stmt->endPc : ast.stmt(elseStatements[0]).pc, true);
    Word("else");
    ++indent_;
    WriteBlock(stmt->c, stmt->endPc);
    --indent_;
    break;
  }
  // Uses first, as stmt may by now point at the last elseif.
  StartLine(first.endPc, true);
  Word("end");
}

void Printer::WriteFor(const Stmt& stmt) {
  Frame& frame = *frames_.back();
  const Ast& ast = frame.ast->ast;
  const auto values = ast.List(stmt);
  Word("for ");
  if (stmt.kind == StmtKind::NumericFor) {
    Word(LocalName(stmt.a));
    Word(" = ");
    std::size_t count = values.size();
    // The step the compiler puts in when none is written: the number 1.
    if (count == 3) {
      const Expr& step = ast.expr(values[2]);
      // The tag is tested before the constant is read as a number. The literal's text is then
      // compared, so `for i = 1, 10, 1` is written as `for i = 1, 10`, while a step of 2 stays.
      if (step.kind == ExprKind::Constant && frame.proto->constantTags[step.a] == chunk::kTagNumber) {
        std::string text;
        AppendNumberLiteral(text, frame.proto->ConstantNumber(step.a), chunk_.header);
        if (text == "1") count = 2;
      }
    }
    WriteExpressionList(values.first(count), false);
  } else {
    // The loop's names are locals with consecutive ids, stmt.c of them from stmt.a on.
    for (std::uint32_t i = 0; i < stmt.c; ++i) {
      if (i > 0) Word(", ");
      Word(LocalName(stmt.a + i));
    }
    Word(" in ");
    // A generic for fills its three hidden values with nil where the list is short, so trailing
    // nils can go: `next, t, nil` reads the same as `next, t`.
    WriteExpressionList(values, true);
  }
  Word(" do");
  WriteBody(stmt.b, stmt.endPc, stmt.endPc + 1, "end");
}

void Printer::WriteStatement(StmtId id, bool last) {
  static_cast<void>(last);
  const Frame& frame = *frames_.back();
  const Ast& ast = frame.ast->ast;
  const Stmt& stmt = ast.stmt(id);
  // A statement without an instruction of its own passes 0 here, so kNone is not used as a
  // position in the code.
  StartLine(stmt.pc == kNone ? 0 : stmt.pc);
  MarkLine(stmt.pc);
  switch (stmt.kind) {
    case StmtKind::Local: WriteLocal(stmt); break;
    case StmtKind::Assign: WriteAssign(stmt); break;
    case StmtKind::CallStmt: WriteExpr(stmt.a); break;
    case StmtKind::Return:
      Word("return");
      if (stmt.count > 0) {
        Word(" ");
        WriteExpressionList(ast.List(stmt), false);
      }
      break;
    case StmtKind::Break: Word("break"); break;
    case StmtKind::If: WriteIf(stmt); break;
    case StmtKind::While:
      Word("while ");
      // A loop without a condition expression is an endless one.
      if (stmt.a == kNone) {
        Word("true");
      } else {
        WriteExpr(stmt.a);
      }
      Word(" do");
      WriteBody(stmt.b, stmt.endPc, stmt.endPc + 1, "end");
      break;
    case StmtKind::Repeat:
      Word("repeat");
      // The closer carries its own space because the condition follows on from it, after the
      // body's indent has ended.
      WriteBody(stmt.a, stmt.endPc, stmt.endPc, "until ");
      WriteExpr(stmt.b);
      break;
    case StmtKind::NumericFor: case StmtKind::GenericFor: WriteFor(stmt); break;
    case StmtKind::Do:
      Word("do");
      WriteBody(stmt.b, stmt.endPc, stmt.endPc == kNone ? 0 : stmt.endPc, "end");
      break;
    case StmtKind::LocalFunction: case StmtKind::Failed: break;
  }
}

}  // namespace veskor::decompile
