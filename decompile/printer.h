// Writing a rebuilt function as Lua text, as lparser.c reads it: one Write... per statement and
// expression kind, in the grammar's order, parenthesised by the parser's priorities. Each
// function's `function` keyword and `end` go on the lines the chunk gives for them; with line
// information every statement starts on its own line, and statements share a line only where
// the lines left before the next fixed one require it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chunk/model.h"
#include "decompile/builder.h"
#include "decompile/decompile.h"
#include "decompile/names.h"
#include "decompile/syntax.h"

namespace veskor::decompile {

class Printer {
 public:
  Printer(const chunk::Chunk& chunk, const DecompileOptions& options, const TextSink& sink);
  // The main function's body, or with `function` set that function as a statement.
  DecompileReport WriteChunk();

 private:
  struct Frame {
    const chunk::FunctionProto* proto = nullptr;
    const FunctionAst* ast = nullptr;
    FunctionAst* ownAst = nullptr;
    const FunctionCode* code = nullptr;
    std::vector<std::string> localNames;     // by local id, set when declared
    std::vector<std::string> upvalueNames;   // from the parent's captures
    std::vector<std::string> parameterNames; // as the header declares them (self and arg included)
    std::size_t nextClosure = 0;             // the next CLOSURE of the code, for the lines
    bool lines = false;                      // the chunk has the function's line information
    // Expressions written so far, against what the code can hold: more means one value stands
    // in several places of the tree (hand-made code), whose text could grow without bound.
    std::uint64_t expressionsWritten = 0, expressionLimit = 0;
    // Each number and string constant's literal, made when first written.
    std::vector<std::string> literals;
    std::vector<NumberLiteral> numberKinds;
  };
  // The literal of constant k of the frame's function (a number or a string).
  const std::string& Literal(Frame& frame, std::uint32_t k) const;

  void WriteFunction(const chunk::FunctionProto& proto, std::vector<std::string> upvalueNames,
                     const std::string* selfName, bool method, const std::string& header);
  void WriteParameters(Frame& frame, bool method);
  // Rebuilds the frame's function and writes its body after `header`; false when it could not be
  // rebuilt (what was written of it stays). A long function is written as it is rebuilt.
  bool WriteBody(Frame& frame, const std::function<void()>& header);
  void WriteBlock(BlockId block, std::uint32_t endPc);
  // A loop's or a do block's body, indented, and the word that closes it on the line of closePc.
  void WriteBody(BlockId block, std::uint32_t endPc, std::uint32_t closePc, const char* closer);
  void WriteStatementInBlock(StmtId id, bool afterAnother);
  void WriteStatement(StmtId id, bool last);
  void WriteLocal(const Stmt& stmt);
  void WriteAssign(const Stmt& stmt);
  void WriteIf(const Stmt& stmt);
  void WriteFor(const Stmt& stmt);
  void WriteExpressionList(std::span<const std::uint32_t> list, bool dropTrailingNils);
  void WriteExpr(ExprId id, int leftLimit = 0, int rightLimit = 0);
  void WriteExprAt(ExprId id, int leftLimit, int rightLimit);
  void WriteFunctionExpr(const Expr& expr, const std::string* selfName, bool method, const std::string& prefix);
  void WriteTable(const Expr& expr);
  void WriteConstant(std::uint32_t k);
  void WriteKeyAsField(ExprId key);
  bool IsFieldName(ExprId key) const;
  bool IsPrefix(ExprId id) const;
  bool IsFunctionPath(ExprId target) const;
  int LeftPriority(ExprId id) const;
  int RightPriority(ExprId id) const;
  std::string& LocalName(LocalId id);
  std::string NameOf(const Frame& frame, LocalId id);

  // The text as Lua reads it. A function's body is checked when it is written (the main
  // function's statement by statement), each nested function's text taken as checked; text is
  // sent to the sink only once it is checked.
  struct TextMark {
    std::uint64_t offset;  // in the whole output
    std::uint32_t line;
    bool lineStart;
    std::size_t marks;     // the line map's
  };
  TextMark Mark() const;
  void Rewind(const TextMark& mark);
  std::string_view TextFrom(std::uint64_t offset) const;
  std::span<const CheckedFunction> FunctionsFrom(std::uint64_t offset) const;
  void DropFunctionsFrom(std::uint64_t offset);
  // Checks the main function's statements written since the last check, once they are many or
  // with `all`; where they would not compile, the main function's text ends with a comment and
  // a call that errors.
  void CheckMainText(bool all);

  // Lines.
  // Before a statement, which goes on the line of its first instruction where there is one, and
  // before a keyword (else, end, until), which takes a new line when what follows it does.
  void StartLine(std::uint32_t pc, bool keyword = false);
  // Tells the line map that the text from here on was made from pc on.
  void MarkLine(std::uint32_t pc);
  void NewlineTo(std::uint32_t line);
  void Newline();
  void Space();
  void Word(std::string_view text);
  bool WantsLine(std::uint32_t pc) const;
  std::uint32_t LineOf(std::uint32_t pc) const;
  void Flush(bool all = false);

  const chunk::Chunk& chunk_;
  DecompileOptions options_;
  const TextSink& sink_;
  NameSource names_;
  std::vector<Frame*> frames_;
  std::string out_;
  std::uint32_t line_ = 1;
  int indent_ = 0;
  bool lineStart_ = true;
  bool stopped_ = false;
  unsigned functionDepth_ = 0;
  unsigned blockDepth_ = 0;  // blocks open around what is written, in all the functions open
  std::string unknownLocal_;
  unsigned heldRegisters_ = 0;  // registers the expressions being written hold, roughly
  unsigned exprDepth_ = 0;  // WriteExpr calls open, so that hand-made nesting cannot exhaust the stack
  std::uint64_t flushed_ = 0;  // bytes sent to the sink
  TextMark checked_{0, 1, true, 0};
  TextMark mainStart_{0, 1, true, 0};  // where the text CheckMainText reads starts  // the output up to here is checked
  std::vector<CheckedFunction> functions_;  // checked nested functions whose text is not, by start
  std::unique_ptr<SyntaxCheck> mainCheck_;
  bool mainStopped_ = false;  // the main function's text ended at a statement that would not compile
  DecompileReport report_;
};

}  // namespace veskor::decompile
