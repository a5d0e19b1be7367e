// Writing the rebuilt tree as Lua text.
#include "decompile/printer.h"

#include <algorithm>
#include <utility>

#include "decompile/line_map.h"
#include "decompile/literals.h"

namespace veskor::decompile {

using namespace instructions;

bool BuildFunction(const chunk::FunctionProto& proto, const FunctionCode& code, FunctionAst& out,
                   const TopStatementSink& sink = {}, const std::function<void(const FunctionAst&)>& ready = {});

// Functions this long are written statement by statement as they are rebuilt.
constexpr std::uint32_t kStreamedCode = 20000;
// Each function nested in another, and each block around one, costs the parser a level of its
// 200, the main function one and luac5.1's own call one: no deeper function compiles. It also
// bounds how deep writing the text recurses.
constexpr unsigned kDeepestFunction = 198;
// Expressions within expressions, as the printer writes them (the stack holds this many).
constexpr unsigned kDeepestExpression = 200;

namespace {

// The parser's priorities: {left, right} of each binary operator (lparser.c's table).
struct Priority {
  int left, right;
};
constexpr int kUnaryPriority = 8;
constexpr int kAtom = 255;

Priority ArithmeticPriority(std::uint8_t op) {
  switch (op) {
    case kOpAdd: case kOpSub: return {6, 6};
    case kOpMul: case kOpDiv: case kOpMod: return {7, 7};
    case kOpPow: return {10, 9};
    default: return {kAtom, kAtom};
  }
}

const char* ArithmeticText(std::uint8_t op) {
  switch (op) {
    case kOpAdd: return " + ";
    case kOpSub: return " - ";
    case kOpMul: return " * ";
    case kOpDiv: return " / ";
    case kOpMod: return " % ";
    case kOpPow: return " ^ ";
    default: return " ? ";
  }
}

const char* CompareText(std::uint8_t op) {
  switch (static_cast<CompareOp>(op)) {
    case CompareOp::Eq: return " == ";
    case CompareOp::Ne: return " ~= ";
    case CompareOp::Lt: return " < ";
    case CompareOp::Le: return " <= ";
    case CompareOp::Gt: return " > ";
    case CompareOp::Ge: return " >= ";
  }
  return " ? ";
}

}  // namespace

Printer::Printer(const chunk::Chunk& chunk, const DecompileOptions& options, const TextSink& sink)
    : chunk_(chunk), options_(options), sink_(sink), names_(chunk.root, options.opcodeMap) {}

// ---- lines

std::uint32_t Printer::LineOf(std::uint32_t pc) const {
  const Frame& frame = *frames_.back();
  if (!frame.lines || pc >= frame.proto->lineInfoCount) return 0;
  return frame.proto->lineInfo[pc];
}

bool Printer::WantsLine(std::uint32_t pc) const {
  const Frame& frame = *frames_.back();
  // The next function written and this one's end are on fixed lines: a new line is taken only
  // while there are more lines left before them than instructions that may still want one.
  std::int64_t budget = INT64_MAX;
  const auto& closures = frame.code->ClosurePcs();
  const auto next = std::lower_bound(closures.begin(), closures.end(), pc);
  if (next != closures.end()) {
    const std::uint32_t child = static_cast<std::uint32_t>(frame.code->at(*next).bx);
    if (child < frame.proto->childCount) {
      const std::int64_t line = frame.proto->children[child].lineDefined;
      budget = std::min(budget, line - static_cast<std::int64_t>(line_) - (static_cast<std::int64_t>(*next) - pc));
    }
  }
  if (frame.proto != &chunk_.root || options_.function) {
    const std::int64_t line = frame.proto->lastLineDefined;
    budget = std::min(budget, line - static_cast<std::int64_t>(line_) - (static_cast<std::int64_t>(frame.proto->codeCount) - pc));
  }
  if (frame.lines) {
    // The statement's own line, when there are lines up to it.
    const std::uint32_t wanted = LineOf(pc);
    return wanted > line_ && budget > -static_cast<std::int64_t>(frame.proto->codeCount);
  }
  return budget > 0;
}

void Printer::StartLine(std::uint32_t pc, bool keyword) {
  if (lineStart_) return;
  const Frame& frame = *frames_.back();
  if (frame.lines) {
    std::uint32_t wanted = LineOf(pc);
    if (keyword && wanted > line_) wanted = line_ + 1;
    if (wanted > line_) {
      // Never past the line the next function must start on.
      std::uint32_t limit = wanted;
      const auto& closures = frame.code->ClosurePcs();
      const auto next = std::lower_bound(closures.begin(), closures.end(), pc);
      if (next != closures.end()) {
        const auto child = static_cast<std::uint32_t>(frame.code->at(*next).bx);
        if (child < frame.proto->childCount) limit = std::min(limit, frame.proto->children[child].lineDefined);
      }
      if (frame.proto != &chunk_.root || options_.function) limit = std::min(limit, frame.proto->lastLineDefined);
      if (limit > line_) {
        NewlineTo(limit);
        Space();
        return;
      }
    }
    Space();
    return;
  }
  if (WantsLine(pc)) {
    Newline();
  } else {
    Space();
  }
}

void Printer::MarkLine(std::uint32_t pc) {
  if (options_.lineMap != nullptr && pc != kNone) options_.lineMap->Mark(line_, frames_.back()->proto, pc);
}

void Printer::Newline() {
  out_ += '\n';
  ++line_;
  lineStart_ = true;
}

void Printer::NewlineTo(std::uint32_t line) {
  // A line far beyond any source (a damaged chunk's) is not followed.
  constexpr std::uint32_t kFarthestLine = 1u << 24, kLongestGap = 1u << 20;
  if (line > kFarthestLine || line - std::min(line, line_) > kLongestGap) return;
  while (line_ < line) Newline();
}

void Printer::Space() {
  if (!lineStart_) out_ += ' ';
}

void Printer::Word(std::string_view text) {
  if (lineStart_) {
    out_.append(static_cast<std::size_t>(indent_) * 2, ' ');
    lineStart_ = false;
  }
  out_ += text;
}

void Printer::Flush(bool all) {
  const std::size_t ready = all ? out_.size() : static_cast<std::size_t>(checked_.offset - flushed_);
  if (stopped_ || ready == 0 || (!all && ready < (1u << 16))) return;
  if (!sink_(std::string_view(out_).substr(0, ready))) stopped_ = true;
  out_.erase(0, ready);
  flushed_ += ready;
}

// ---- the text as Lua reads it

namespace {

constexpr const char* kSharedExpression = "a value stands in more places than the code computes it";

// An expression with operands comes from an instruction or from a test and its jump, and is
// written twice at most (once more inside the parentheses its priority asks for); a text that
// writes more of them repeats some.
std::uint64_t ExpressionLimit(const chunk::FunctionProto& proto) { return 4 * static_cast<std::uint64_t>(proto.codeCount) + 256; }

// A reason as it stands inside a comment: no bracket that could close or nest it, one line.
std::string CommentText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '[') c = '(';
    if (c == ']') c = ')';
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

// The first name of a function statement's header: f of f, t of t.a:b.
std::string HeaderName(std::string_view header) {
  return std::string(header.substr(0, std::min(header.find('.'), header.find(':'))));
}

}  // namespace

Printer::TextMark Printer::Mark() const {
  return {flushed_ + out_.size(), line_, lineStart_, options_.lineMap != nullptr ? options_.lineMap->Marks().size() : 0};
}

void Printer::Rewind(const TextMark& mark) {
  if (mark.offset < flushed_) return;
  if (options_.lineMap != nullptr) options_.lineMap->DropFrom(mark.marks);
  out_.resize(static_cast<std::size_t>(mark.offset - flushed_));
  line_ = mark.line;
  lineStart_ = mark.lineStart;
}

std::string_view Printer::TextFrom(std::uint64_t offset) const {
  return offset < flushed_ ? std::string_view(out_) : std::string_view(out_).substr(static_cast<std::size_t>(offset - flushed_));
}

std::span<const CheckedFunction> Printer::FunctionsFrom(std::uint64_t offset) const {
  const auto first = std::lower_bound(functions_.begin(), functions_.end(), offset,
                                      [](const CheckedFunction& f, std::uint64_t at) { return f.start < at; });
  return {functions_.data() + (first - functions_.begin()), static_cast<std::size_t>(functions_.end() - first)};
}

void Printer::DropFunctionsFrom(std::uint64_t offset) {
  while (!functions_.empty() && functions_.back().start >= offset) functions_.pop_back();
}

void Printer::CheckMainText(bool all) {
  if (mainStopped_ || !mainCheck_) return;
  const std::uint64_t from = checked_.offset;
  // Checked in pieces of about the size that is sent at once.
  if (!all && Mark().offset - from < (1u << 16)) return;
  const Frame& main = *frames_.front();
  const bool shared = main.expressionsWritten > main.expressionLimit;
  if (!shared && mainCheck_->Statements(TextFrom(from), from, FunctionsFrom(from))) {
    checked_ = Mark();
    functions_.clear();
    Flush();
    return;
  }
  // What was sent stays; where nothing was, the whole text goes.
  mainStopped_ = true;
  ++report_.failed;
  const bool whole = flushed_ <= mainStart_.offset;
  Rewind(whole ? mainStart_ : checked_);
  functions_.clear();
  if (!lineStart_) Newline();
  Word("-- cannot be decompiled: " + (shared ? std::string(kSharedExpression) : "its text would not compile: " + CommentText(mainCheck_->Problem())));
  Newline();
  // After a return nothing more may stand.
  if (whole || !mainCheck_->Ended()) Word("error(\"cannot be decompiled\")");
  checked_ = Mark();
}

// ---- names

std::string Printer::NameOf(const Frame& frame, LocalId id) {
  const LocalInfo& info = frame.ast->locals[id];
  if (info.role == LocalRole::Arg) return "arg";
  if (info.debugIndex != kNone && info.debugIndex < frame.proto->localCount) {
    const std::string_view name = WithoutTerminator(frame.proto->LocalName(info.debugIndex));
    if (IsName(name)) return std::string(name);
  }
  return names_.Next();
}

std::string& Printer::LocalName(LocalId id) {
  Frame& frame = *frames_.back();
  // Hand-made code can name a local that no statement declared; it stands as a name that compiles.
  if (id >= frame.ast->locals.size()) {
    unknownLocal_ = "_";
    return unknownLocal_;
  }
  if (id >= frame.localNames.size()) frame.localNames.resize(std::max<std::size_t>(id + 1, frame.ast->locals.size()));
  // Making a name can name other locals first, which may grow the list: no reference is held.
  if (frame.localNames[id].empty()) {
    std::string made = NameOf(frame, id);
    frame.localNames[id] = std::move(made);
  }
  return frame.localNames[id];
}

// ---- expressions

bool Printer::IsFieldName(ExprId key) const {
  const Frame& frame = *frames_.back();
  const Expr& expr = frame.ast->ast.expr(key);
  if (expr.kind != ExprKind::Constant || frame.proto->constantTags[expr.a] != chunk::kTagString) return false;
  const std::string_view text = frame.proto->ConstantText(expr.a);
  return !text.empty() && IsName(WithoutTerminator(text)) && text.back() == '\0';
}

bool Printer::IsPrefix(ExprId id) const {
  switch (frames_.back()->ast->ast.expr(id).kind) {
    case ExprKind::Local: case ExprKind::Upvalue: case ExprKind::Global: case ExprKind::Index:
    case ExprKind::Call: case ExprKind::Method: case ExprKind::Paren:
      return true;
    default:
      return false;
  }
}

int Printer::LeftPriority(ExprId id) const {
  const Expr& expr = frames_.back()->ast->ast.expr(id);
  switch (expr.kind) {
    case ExprKind::Binary: return ArithmeticPriority(expr.op).left;
    case ExprKind::Concat: return 5;
    case ExprKind::Compare: return 3;
    case ExprKind::And: return 2;
    case ExprKind::Or: return 1;
    default: return kAtom;
  }
}

int Printer::RightPriority(ExprId id) const {
  const Frame& frame = *frames_.back();
  const Expr& expr = frame.ast->ast.expr(id);
  switch (expr.kind) {
    case ExprKind::Binary: return ArithmeticPriority(expr.op).right;
    case ExprKind::Concat: return 4;
    case ExprKind::Compare: return 3;
    case ExprKind::And: return 2;
    case ExprKind::Or: return 1;
    case ExprKind::Unary: return kUnaryPriority;
    case ExprKind::Constant: {
      // A negative number reads as a minus before a numeral.
      if (frame.proto->constantTags[expr.a] != chunk::kTagNumber) return kAtom;
      Frame& mutableFrame = *frames_.back();
      Literal(mutableFrame, expr.a);
      return mutableFrame.numberKinds[expr.a] == NumberLiteral::Negative ? kUnaryPriority : kAtom;
    }
    default: return kAtom;
  }
}

const std::string& Printer::Literal(Frame& frame, std::uint32_t k) const {
  if (frame.literals.empty()) {
    frame.literals.resize(frame.proto->constantCount);
    frame.numberKinds.resize(frame.proto->constantCount, NumberLiteral::Plain);
  }
  std::string& text = frame.literals[k];
  if (!text.empty()) return text;
  if (frame.proto->constantTags[k] == chunk::kTagNumber) {
    frame.numberKinds[k] = AppendNumberLiteral(text, frame.proto->ConstantNumber(k), chunk_.header);
  } else {
    AppendStringLiteral(text, WithoutTerminator(frame.proto->ConstantText(k)), options_.strings, options_.codePage);
  }
  return text;
}

void Printer::WriteConstant(std::uint32_t k) {
  const Frame& frame = *frames_.back();
  switch (frame.proto->constantTags[k]) {
    case chunk::kTagNil: Word("nil"); return;
    case chunk::kTagBoolean: Word(frame.proto->ConstantBool(k) != 0 ? "true" : "false"); return;
    case chunk::kTagNumber: case chunk::kTagString: Word(Literal(*frames_.back(), k)); return;
    default:
      Word("nil --[[ a constant of unknown type ]]");
      return;
  }
}

void Printer::WriteKeyAsField(ExprId key) {
  const Frame& frame = *frames_.back();
  Word(WithoutTerminator(frame.proto->ConstantText(frame.ast->ast.expr(key).a)));
}

void Printer::WriteExpressionList(std::span<const std::uint32_t> list, bool dropTrailingNils) {
  std::size_t count = list.size();
  if (dropTrailingNils) {
    while (count > 1 && frames_.back()->ast->ast.expr(list[count - 1]).kind == ExprKind::Nil) --count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) Word(", ");
    // The values before it (and a call's function and self) stay in registers while it is made.
    const unsigned held = static_cast<unsigned>(std::min<std::size_t>(i + 2, kDeepestExpression));
    heldRegisters_ += held;
    WriteExpr(list[i]);
    heldRegisters_ -= held;
  }
}

void Printer::WriteExpr(ExprId id, int leftLimit, int rightLimit) {
  // Only hand-made code nests this deep; what stands there compiles, and says what it replaces.
  if (exprDepth_ + heldRegisters_ >= kDeepestExpression) {
    Word("(nil --[[ cannot be decompiled: an expression nests too deep ]])");
    return;
  }
  ++exprDepth_;
  WriteExprAt(id, leftLimit, rightLimit);
  --exprDepth_;
}

void Printer::WriteExprAt(ExprId id, int leftLimit, int rightLimit) {
  Frame& frame = *frames_.back();
  // Only hand-made code leaves a value without its expression, or a method looked up and never
  // called: what stands there is no Lua, so the function's text check writes it as one that
  // cannot be decompiled.
  if (id >= frame.ast->ast.Position().exprs ||
      (frame.ast->ast.expr(id).kind == ExprKind::Method && frame.ast->ast.expr(id).count == kMethodPending)) {
    Word("@ a value the code never finishes @");
    return;
  }
  // Leaves are counted with what holds them.
  if (Ast::HasOperands(frame.ast->ast.expr(id).kind) && ++frame.expressionsWritten > frame.expressionLimit) {
    Word("nil");
    return;
  }
  const Ast& ast = frame.ast->ast;
  const Expr& expr = ast.expr(id);
  if (LeftPriority(id) <= leftLimit || RightPriority(id) < rightLimit) {
    Word("(");
    WriteExpr(id);
    Word(")");
    return;
  }
  const auto prefix = [&](ExprId object) {
    if (IsPrefix(object)) {
      WriteExpr(object);
    } else {
      Word("(");
      WriteExpr(object);
      Word(")");
    }
  };
  const auto arguments = [&](const Expr& call) {
    Word("(");
    WriteExpressionList(ast.List(call), false);
    Word(")");
  };
  switch (expr.kind) {
    case ExprKind::Nil: Word("nil"); break;
    case ExprKind::True: Word("true"); break;
    case ExprKind::False: Word("false"); break;
    case ExprKind::Vararg: Word("..."); break;
    case ExprKind::Constant: case ExprKind::NaN: WriteConstant(expr.a); break;
    case ExprKind::Local: Word(LocalName(expr.a)); break;
    case ExprKind::Upvalue:
      // Hand-made code can name an upvalue the function does not have: it stands as a made-up
      // name, which reads and is written as a global.
      if (expr.a >= 1024) {
        Word("_");
        break;
      }
      while (frame.upvalueNames.size() <= expr.a) frame.upvalueNames.push_back(names_.Next());
      Word(frame.upvalueNames[expr.a]);
      break;
    case ExprKind::Global: Word(WithoutTerminator(frame.proto->ConstantText(expr.a))); break;
    case ExprKind::Index:
      prefix(expr.a);
      if (IsFieldName(expr.b)) {
        Word(".");
        WriteKeyAsField(expr.b);
      } else {
        Word("[");
        WriteExpr(expr.b);
        Word("]");
      }
      break;
    case ExprKind::Call:
      prefix(expr.a);
      arguments(expr);
      break;
    case ExprKind::Method:
      prefix(expr.a);
      Word(":");
      Word(WithoutTerminator(frame.proto->ConstantText(expr.b)));
      arguments(expr);
      break;
    case ExprKind::Binary: {
      // A chain of one priority is written in a loop, its first operand first: real code has
      // chains of hundreds (a pattern built of `+`), and each level here would be a call.
      if (!Ast::ContinuesChain(expr, ast.expr(expr.a))) {
        const Priority priority = ArithmeticPriority(expr.op);
        WriteExpr(expr.a, 0, priority.left);
        Word(ArithmeticText(expr.op));
        WriteExpr(expr.b, priority.right, 0);
        break;
      }
      std::vector<ExprId> chain{id};
      while (Ast::ContinuesChain(ast.expr(chain.back()), ast.expr(ast.expr(chain.back()).a))) {
        chain.push_back(ast.expr(chain.back()).a);
        ++frame.expressionsWritten;
      }
      WriteExpr(ast.expr(chain.back()).a, 0, ArithmeticPriority(ast.expr(chain.back()).op).left);
      for (std::size_t i = chain.size(); i-- > 0;) {
        const Expr& link = ast.expr(chain[i]);
        Word(ArithmeticText(link.op));
        WriteExpr(link.b, ArithmeticPriority(link.op).right, 0);
      }
      break;
    }
    case ExprKind::Unary: {
      Word(expr.op == kOpNot ? "not " : expr.op == kOpLen ? "#" : "-");
      // "--" would start a comment.
      if (expr.op == kOpUnm && RightPriority(expr.a) == kUnaryPriority && ast.expr(expr.a).kind != ExprKind::Unary) Word(" ");
      if (expr.op == kOpUnm && ast.expr(expr.a).kind == ExprKind::Unary && ast.expr(expr.a).op == kOpUnm) Word(" ");
      WriteExpr(expr.a, kUnaryPriority, 0);
      break;
    }
    case ExprKind::Concat: {
      const auto operands = ast.List(expr);
      for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) Word(" .. ");
        WriteExpr(operands[i], i > 0 ? 4 : 0, i + 1 < operands.size() ? 5 : 0);
      }
      break;
    }
    case ExprKind::Compare:
      WriteExpr(expr.a, 0, 3);
      Word(CompareText(expr.op));
      WriteExpr(expr.b, 3, 0);
      break;
    case ExprKind::And: case ExprKind::Or: {
      const int priority = expr.kind == ExprKind::And ? 2 : 1;
      WriteExpr(expr.a, 0, priority);
      Word(expr.kind == ExprKind::And ? " and " : " or ");
      WriteExpr(expr.b, priority, 0);
      break;
    }
    case ExprKind::Function: WriteFunctionExpr(expr, nullptr, false, {}); break;
    case ExprKind::Table: WriteTable(expr); break;
    case ExprKind::Paren:
      Word("(");
      WriteExpr(expr.a);
      Word(")");
      break;
  }
}

void Printer::WriteTable(const Expr& expr) {
  const Ast& ast = frames_.back()->ast->ast;
  const auto items = ast.List(expr);
  Word("{");
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (i > 0) Word(", ");
    const ExprId key = items[i], value = items[i + 1];
    if (key == kNone) {
      WriteExpr(value);
    } else if (IsFieldName(key)) {
      WriteKeyAsField(key);
      Word(" = ");
      WriteExpr(value);
    } else {
      Word("[");
      WriteExpr(key);
      Word("] = ");
      WriteExpr(value);
    }
  }
  Word("}");
}

void Printer::WriteFunctionExpr(const Expr& expr, const std::string* selfName, bool method, const std::string& prefix) {
  const Frame& parent = *frames_.back();
  const chunk::FunctionProto& child = parent.proto->children[expr.a];
  std::vector<std::string> upvalues;
  for (const std::uint32_t capture : parent.ast->ast.List(expr)) {
    if (capture == kCaptureSelf) {
      upvalues.push_back(selfName != nullptr ? *selfName : names_.Next());
    } else if ((capture & kCaptureUpvalueBit) != 0) {
      const std::uint32_t index = capture & ~kCaptureUpvalueBit;
      upvalues.push_back(index < parent.upvalueNames.size() ? parent.upvalueNames[index] : names_.Next());
    } else {
      upvalues.push_back(LocalName(capture));
    }
  }
  WriteFunction(child, std::move(upvalues), selfName, method, prefix);
}

void Printer::WriteParameters(Frame& frame, bool method) {
  Word("(");
  bool first = true;
  for (LocalId id = 0; id < frame.ast->locals.size() && frame.ast->locals[id].role == LocalRole::Parameter; ++id) {
    if (id == 0 && method) {
      frame.localNames[id] = "self";
      frame.parameterNames.push_back("self");
      continue;
    }
    if (!first) Word(", ");
    first = false;
    Word(LocalName(id));
    frame.parameterNames.push_back(LocalName(id));
  }
  if ((frame.proto->is_vararg & 2) != 0) {
    if (!first) Word(", ");
    Word("...");
    frame.parameterNames.push_back("arg");
  }
  Word(")");
}

bool Printer::WriteBody(Frame& frame, const std::function<void()>& header) {
  const chunk::FunctionProto& proto = *frame.proto;
  FunctionAst& ast = *frame.ownAst;
  bool opened = false;
  const auto open = [&]() {
    if (opened) return;
    opened = true;
    frame.localNames.resize(ast.locals.size());
    frames_.push_back(&frame);
    header();
  };
  std::size_t streamed = 0;
  bool built = false;
  // The main function, or the one function written alone: its text is checked as it is written.
  const bool main = frames_.empty();
  if (proto.codeCount > kStreamedCode) {
    built = BuildFunction(proto, *frame.code, ast, [&](const FunctionAst&, StmtId id) {
      if (mainStopped_ && main) return;
      WriteStatementInBlock(id, streamed++ > 0);
      if (main) CheckMainText(false);
      if (functionDepth_ <= 1) Flush();
    }, [&](const FunctionAst&) { open(); });
  } else if (functionDepth_ + blockDepth_ > kDeepestFunction) {
    ast.failure = "its functions nest deeper than Lua compiles";
  } else {
    built = BuildFunction(proto, *frame.code, ast);
  }
  if (!built && !opened) {
    // Parameters that the body could not be rebuilt for still get names.
    ast.locals.clear();
    for (std::uint32_t i = 0; i < proto.parameterCount && i < 100; ++i) ast.locals.push_back({kNone, static_cast<std::uint8_t>(i), LocalRole::Parameter});
  }
  open();
  if (built) {
    const auto statements = ast.ast.Statements(ast.body);
    for (std::size_t i = 0; i < statements.size() && !(main && mainStopped_); ++i) {
      WriteStatementInBlock(statements[i], streamed + i > 0);
      if (main) CheckMainText(false);
    }
  }
  return built;
}

void Printer::WriteFunction(const chunk::FunctionProto& proto, std::vector<std::string> upvalueNames,
                            const std::string* selfName, bool method, const std::string& header) {
  static_cast<void>(selfName);
  FunctionCode code(proto, options_.opcodeMap);
  FunctionAst ast;
  Frame frame;
  frame.proto = &proto;
  frame.ast = &ast;
  frame.ownAst = &ast;
  frame.code = &code;
  frame.upvalueNames = std::move(upvalueNames);
  frame.lines = proto.lineInfoCount == proto.codeCount && proto.codeCount > 0;
  frame.expressionLimit = ExpressionLimit(proto);
  ++report_.functions;
  const std::uint64_t names = names_.Position();
  // Registers are each function's own: the body's expressions hold none of the enclosing one's.
  const unsigned enclosingHeld = std::exchange(heldRegisters_, 0);
  TextMark start{}, body{};
  const bool built = WriteBody(frame, [&]() {
    NewlineTo(proto.lineDefined);
    if (!lineStart_ && out_.back() != ' ' && out_.back() != '(') Space();
    start = Mark();
    Word("function");
    MarkLine(0);
    if (!header.empty()) {
      Word(" ");
      Word(header);
    }
    WriteParameters(frame, method);
    body = Mark();
    if (frames_.size() == 1) {
      // The function written alone: its header is the text's, its body checked as the main one.
      mainCheck_ = std::make_unique<SyntaxCheck>(frame.parameterNames, (proto.is_vararg & 2) != 0);
      mainStart_ = checked_ = body;
    }
    ++indent_;
    ++functionDepth_;
  });
  const bool alone = frames_.size() == 1;
  // The body as Lua reads it; one that would not compile is written again as the failure.
  CheckedFunction checked;
  std::string failure = built ? std::string() : ast.failure;
  if (alone) {
    CheckMainText(true);
    if (mainStopped_) failure.clear();
  } else if (built && frame.expressionsWritten > frame.expressionLimit) {
    failure = kSharedExpression;
    Rewind(body);
  } else if (built) {
    SyntaxCheck check(frame.parameterNames, (proto.is_vararg & 2) != 0);
    if (check.Statements(TextFrom(body.offset), body.offset, FunctionsFrom(body.offset))) {
      check.Finish(checked);
    } else {
      failure = "its text would not compile: " + check.Problem();
      Rewind(body);
    }
  }
  DropFunctionsFrom(body.offset);
  if (!failure.empty()) {
    ++report_.failed;
    StartLine(0);
    // After a return nothing more may stand.
    Word("--[[ cannot be decompiled: " + CommentText(failure) + " ]]" +
         (alone && mainCheck_->Ended() ? "" : " error(\"cannot be decompiled\")"));
    checked.freeNames = {"error"};
    checked.levels = 1;
  }
  --functionDepth_;
  --indent_;
  heldRegisters_ = enclosingHeld;
  NewlineTo(proto.lastLineDefined);
  Space();
  MarkLine(proto.codeCount > 0 ? proto.codeCount - 1 : 0);
  Word("end");
  frames_.pop_back();
  checked.start = start.offset;
  checked.end = Mark().offset;
  checked.name = HeaderName(header);
  functions_.push_back(std::move(checked));
  names_.Rewind(names);
}

namespace {

// Function `index` of the pre-order list under `proto` (counting down `index`), or nullptr.
const chunk::FunctionProto* FindFunction(const chunk::FunctionProto& proto, std::uint32_t& index) {
  if (index == 0) return &proto;
  for (std::uint32_t i = 0; i < proto.childCount; ++i) {
    --index;
    if (const chunk::FunctionProto* found = FindFunction(proto.children[i], index)) return found;
  }
  return nullptr;
}

}  // namespace

DecompileReport Printer::WriteChunk() {
  if (options_.function && *options_.function > 0) {
    // One function alone, as the value the chunk returns; its upvalues by their own names.
    std::uint32_t index = *options_.function;
    const chunk::FunctionProto* proto = FindFunction(chunk_.root, index);
    if (proto == nullptr) {
      report_.found = false;
      return report_;
    }
    std::vector<std::string> upvalues;
    for (std::uint32_t i = 0; i < proto->upvalueCount; ++i) {
      const std::string_view name = i < proto->upvalueNameCount ? WithoutTerminator(proto->UpvalueName(i)) : std::string_view();
      upvalues.push_back(IsName(name) ? std::string(name) : names_.Next());
    }
    NewlineTo(proto->lineDefined);
    Space();
    Word("return ");
    WriteFunction(*proto, std::move(upvalues), nullptr, false, {});
    Newline();
    Flush(true);
    return report_;
  }
  const chunk::FunctionProto& root = chunk_.root;
  FunctionCode code(root, options_.opcodeMap);
  FunctionAst ast;
  Frame frame;
  frame.proto = &root;
  frame.ast = &ast;
  frame.ownAst = &ast;
  frame.code = &code;
  frame.lines = root.lineInfoCount == root.codeCount && root.codeCount > 0;
  frame.expressionLimit = ExpressionLimit(root);
  ++report_.functions;
  mainCheck_ = std::make_unique<SyntaxCheck>(std::span<const std::string>(), true);
  const bool built = WriteBody(frame, [this] { MarkLine(0); });
  CheckMainText(true);
  if (!built && !mainStopped_) {
    ++report_.failed;
    if (!lineStart_) Newline();
    Word("-- cannot be decompiled: " + CommentText(ast.failure));
    Newline();
    // After a return nothing more may stand.
    if (!mainCheck_->Ended()) Word("error(\"cannot be decompiled\")");
  }
  frames_.pop_back();
  if (!lineStart_) Newline();
  Flush(true);
  return report_;
}

}  // namespace veskor::decompile
